// The metadata class as the development environment meets it: created by
// ProgID from the registered component over a workspace whose base
// database mtdtool built, connected to a code data structure and to the
// editor control, and called through IDispatch by DISPID.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "ComHost.h"
#include "com/CodeMetadata.h"
#include "ide/editctl/EditorHost.h"
#include "platform/registry/registry.h"

namespace {

using namespace comhost;
using namespace codemere;

// Compared whole against the error text of failed calls, so rewording the component's message
// breaks several tests here.
const char NOT_OPEN[] = "Meta database is not open, use OpenDatabase() to open a database";
const char NOT_OBJECT[] = "Invalid node handle, must be cdsNodeType_Object CDS node";
// Drive C: stands for the test's root directory: what Write puts at ws/W.pkg is seen by the
// component as C:\ws\W.pkg.
const char WS[] = "C:\\ws\\WS.mtd";

// cB inherits DoIt and the help topic from cA and adds Own. The queries rely on this to tell
// inherited members from a class's own, so a change here shifts the expected lists below.
const char WORKSPACE[] =
    "{ HelpTopic = base.hlp }\n"
    "Class cA\n"
    "  Procedure DoIt\n"
    "  End_Procedure\n"
    "End_Class\n"
    "Class cB is a cA\n"
    "  Procedure Own\n"
    "  End_Procedure\n"
    "End_Class\n";

// Leaves one top-level class once MYSYM is decided: cOn when it is true, cOff when it is false.
const char CONDITIONAL[] =
    "#IFDEF MYSYM\n"
    "Class cOn\n"
    "End_Class\n"
    "#ELSE\n"
    "Class cOff\n"
    "End_Class\n"
    "#ENDIF\n";

// A record of the component for an out argument, passed by reference.
template <class R>
struct OutRecord {
  // Holds a reference that the destructor releases.
  IRecordInfo* info = nullptr;
  // Zeroed, so a record the component never filled has null strings and can still be cleared.
  R record{};
  // Uses EXPECT because a fatal ASSERT returns from its function and cannot be used in a
  // constructor.
  explicit OutRecord(const GUID& guid) {
    EXPECT_EQ(GetRecordInfoFromGuids(cds::LIBID_Codemere, 12, 0, 0, guid, &info), S_OK);
  }
  // The strings and arrays inside the record are freed first, since that needs the record info
  // released right after.
  ~OutRecord() {
    info->RecordClear(&record);
    info->Release();
  }
  // The variant borrows both pointers and adds no reference, so it is valid only while this object
  // lives. Filling it again through a later call writes into the same record.
  VARIANT Ref() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_RECORD;
    v.pvRecord = &record;
    v.pRecInfo = info;
    return v;
  }
};

// Each test starts with a base database that holds cObject and a workspace directory whose sources
// have not been parsed. Objects made through Create are kept in owned. A test that releases one
// itself must also take it off that list, or it would be released twice.
class Metadata : public ComHost {
 protected:
  void SetUp() override {
    ComHost::SetUp();
    HKEY key = 0;
    // Opening a new workspace database starts from the base database found under this root
    // directory, in Lib. Without the value or the file, Open would answer false.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char prod[] = "C:\\prod\\";
    // sizeof counts the terminating null, which a REG_SZ value has to include.
    ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(prod), sizeof prod), 0);
    RegCloseKey(key);
    // The one class of the base database. It is why cObject comes first in the class lists
    // expected below.
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    fs::create_directories(root / "prod/Lib");
    // VX_BUILD_DIR must be set in the environment, because a std::string cannot be built from a
    // null pointer.
    const std::string tool = std::string(std::getenv("VX_BUILD_DIR")) + "/bin/mtdtool";
    // The single quotes keep the shell from eating the backslashes. A non-zero exit status ends
    // the set-up, and the test body is then not run.
    ASSERT_EQ(std::system((tool + " base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd' >/dev/null").c_str()),
              0);
    Write("ws/W.pkg", WORKSPACE);
    // A second W.pkg outside the usual search path, so that the full path found for W shows which
    // search path a database uses.
    Write("other/W.pkg", "Class cElsewhere\nEnd_Class\n");
  }

  // Calls DISPID 1 with the database name and the source search path. The object stays in owned,
  // so the caller does not release it.
  ICodeMetadata* Open(const std::string& file = WS, const std::string& path = "C:\\ws") {
    auto* m = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
    VARIANT result;
    VariantInit(&result);
    Text f(file), p(path);
    EXPECT_EQ(Call(m, 1, {Str(f), Str(p)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    // The component answers true as 1 and not as VARIANT_TRUE, which is -1, so the tests compare
    // with 1 throughout.
    EXPECT_EQ(result.boolVal, 1);
    return m;
  }
  // Answers "<null>" for a null string, so a file that is not found cannot be mistaken for one
  // with an empty path.
  std::string FullPath(ICodeMetadata* m, const std::string& file) {
    VARIANT result;
    VariantInit(&result);
    Text f(file);
    EXPECT_EQ(Call(m, 17, {Str(f)}, &result), S_OK);
    std::string text = result.vt == VT_BSTR && result.bstrVal ? Narrow(result.bstrVal) : "<null>";
    VariantClear(&result);
    return text;
  }
  // The name may lack its extension: W finds W.pkg on the search path. A failed ASSERT leaves only
  // this helper, and the test goes on.
  void ParseFile(ICodeMetadata* m, const std::string& file) {
    Text f(file);
    ASSERT_EQ(Call(m, 2, {Str(f)}), S_OK);
  }
  // GetClasses(public, normal) through dispid 3.
  std::vector<std::string> Classes(ICodeMetadata* m) {
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(m, 3, {I4(cmd::intfPublic), I4(cmd::ctNormal)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_ARRAY | VT_BSTR);
    // The array is read only when the type is right. After a failed check, the union may hold
    // something that is no array pointer.
    std::vector<std::string> names = Texts(result.vt == (VT_ARRAY | VT_BSTR) ? result.parray : nullptr);
    VariantClear(&result);
    return names;
  }
  // Without text the tree gets a file name and no parse, which suits tests that fill it from the
  // editor. With text, the source comes from the string and the file on disk is not what gets
  // parsed.
  ICodeDataStructure* Tree(const std::string& fileName, const char* text = nullptr) {
    auto* cds = Create<ICodeDataStructure>(u"Codemere.CodeDataStructure");
    Text name(fileName);
    EXPECT_EQ(cds->put_FileName(name), S_OK);
    if (text) {
      VARIANT_BOOL done = 0;
      EXPECT_EQ(cds->ParseString(Text(text), 0, 0, &done), S_OK);
      EXPECT_EQ(done, 1);
    }
    return cds;
  }
  // Releases just the interface queried here. The attachment itself lasts until Disconnect or
  // another change of connection.
  void Connect(ICodeMetadata* m, IUnknown* cds) {
    auto* connection = Query<ICDSConnection>(m);
    EXPECT_EQ(connection->Connect(cds), S_OK);
    connection->Release();
  }
  // Handle 0 stands for the root when asking for the first child, and it marks the end when it
  // comes back as the next sibling.
  std::vector<std::string> TopNames(ICodeDataStructure* cds) {
    std::vector<std::string> names;
    OLE_HANDLE h = 0;
    EXPECT_EQ(cds->GetFirstChild(0, &h), S_OK);
    while (h) {
      BSTR name = nullptr;
      cds->GetNodeName(h, &name);
      names.push_back(Narrow(name));
      // The name is the caller's to free, once for each node.
      SysFreeString(name);
      EXPECT_EQ(cds->GetNextSibling(h, &h), S_OK);
    }
    return names;
  }
  // Answers -2 when no boolean came back, as after a failed call. That value differs from 0, 1 and
  // VARIANT_TRUE.
  VARIANT_BOOL ParseEditor(ICodeDataStructure* cds, HRESULT expect = S_OK) {
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(cds, 19, {Bool(false), I4(0)}, &result), expect);
    return result.vt == VT_BOOL ? result.boolVal : -2;
  }
};

TEST_F(Metadata, RegisteredClassAndItsInterfaces) {
  CLSID versioned{};
  EXPECT_EQ(CLSIDFromProgID(u"Codemere.CodeMetadata.12.0", &versioned), S_OK);
  // The versioned ProgID must lead to the same class as the plain one used by Create.
  EXPECT_TRUE(versioned == CLSID_CodeMetadata);
  auto* m = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
  auto* support = Keep(Query<ISupportErrorInfo>(m));
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ICodeMetadata::IID_), S_OK);
  // Rich error information is promised for the main interface alone, so failures of ICDSConnection
  // carry just their HRESULT.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ICDSConnection::IID_), S_FALSE);
  Keep(Query<IProvideClassInfo>(m));
  auto* connection = Keep(Query<ICDSConnection>(m));
  EXPECT_EQ(connection->Connect(nullptr), E_INVALIDARG);
  EXPECT_EQ(connection->Connect(m), E_INVALIDARG);  // no code data structure
  auto* tree = Keep(Query<ICDSConnection>(Tree("C:\\ws\\E.pkg")));
  // Both sides offer ICDSConnection, yet databases can be swapped only between two metadata
  // objects.
  EXPECT_EQ(connection->Swap(tree), E_INVALIDARG);
  // Disconnecting with nothing attached counts as success.
  EXPECT_EQ(connection->Disconnect(), S_OK);
  void* aggregated = nullptr;
  // m serves merely as some outer object. Any non-null outer must be refused.
  EXPECT_EQ(CoCreateInstance(CLSID_CodeMetadata, m, CLSCTX_INPROC_SERVER, IUnknown::IID_, &aggregated),
            CLASS_E_NOAGGREGATION);
}

TEST_F(Metadata, OneNameSharesOneDatabaseAndAnotherCaseOpensASecond) {
  ICodeMetadata* first = Open();
  // The name matches the first exactly, so the open database is shared and C:\other is ignored.
  ICodeMetadata* second = Open(WS, "C:\\other");
  // Names are compared with their case, so this spelling gets a database of its own, and with it
  // its own search path.
  ICodeMetadata* third = Open("c:\\ws\\ws.mtd", "C:\\other");
  EXPECT_EQ(FullPath(first, "W"), std::string("C:\\ws\\W.pkg"));
  EXPECT_EQ(FullPath(second, "W"), std::string("C:\\ws\\W.pkg"));  // its search path was not used
  EXPECT_EQ(FullPath(third, "W"), std::string("C:\\other\\W.pkg"));
  EXPECT_EQ(FullPath(first, "Missing"), "<null>");

  // Swap exchanges the databases only.
  auto* a = Keep(Query<ICDSConnection>(first));
  auto* c = Keep(Query<ICDSConnection>(third));
  // The search path belongs to the database, so after the swap each object finds W where the other
  // one did before.
  EXPECT_EQ(a->Swap(c), S_OK);
  EXPECT_EQ(FullPath(first, "W"), std::string("C:\\other\\W.pkg"));
  EXPECT_EQ(FullPath(third, "W"), std::string("C:\\ws\\W.pkg"));
}

TEST_F(Metadata, FilesThatCannotBeLoadedLeaveNoDatabase) {
  Write("ws/Bad.mtd", "this is no metadata database at all, only text");
  auto* m = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
  VARIANT result;
  VariantInit(&result);
  Text bad("C:\\ws\\Bad.mtd"), path("C:\\ws");
  // A file that cannot be loaded is reported as a false result with S_OK, not as a failed call.
  EXPECT_EQ(Call(m, 1, {Str(bad), Str(path)}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(ErrorOf(Call(m, 3, {I4(1), I4(0)}, &result)), NOT_OPEN);
  // An empty variant in place of a string argument reaches the method as a null string.
  VARIANT none;
  VariantInit(&none);
  EXPECT_EQ(Call(m, 1, {none, Str(path)}, &result), S_OK);  // a null name
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(ErrorOf(Call(m, 3, {I4(1), I4(0)}, &result)), NOT_OPEN);
  // The object goes before the file is read back, so a write during its destruction would show as
  // well.
  m->Release();
  // m was the one object created so far. Its pointer must leave the list because it has just been
  // released.
  owned.clear();
  EXPECT_EQ(Bytes("ws/Bad.mtd"), "this is no metadata database at all, only text");

  // Without a base database to start from, a new workspace cannot be opened.
  fs::remove(root / "prod/Lib/BaseMetadata.mtd");
  m = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
  Text fresh("C:\\ws\\New.mtd");
  EXPECT_EQ(Call(m, 1, {Str(fresh), Str(path)}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 0);
  // Inside this test the name hides the Query function template, which is therefore not used from
  // here on.
  struct Query {
    DISPID id;
    std::vector<VARIANT> args;
  };
  Text w("W");
  // One call for each kind of query, to show that each checks for an open database before it looks
  // at its arguments.
  for (const Query& q : std::vector<Query>{{2, {Str(w)}}, {3, {I4(1), I4(0)}}, {16, {Str(w)}}, {17, {Str(w)}},
                                           {21, {}}, {27, {Bool(true), Bool(true)}}})
    EXPECT_EQ(ErrorOf(Call(m, q.id, q.args, &result)), NOT_OPEN) << "dispid " << q.id;
  // A failed open must not leave a new file behind.
  EXPECT_FALSE(fs::exists(root / "ws/New.mtd"));
}

TEST_F(Metadata, ClassQueries) {
  ICodeMetadata* m = Open();
  ParseFile(m, "W");
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cA", "cB"}));

  VARIANT result;
  VariantInit(&result);
  Text unknown("cNone"), known("cB");
  OutRecord<cds::tClassMetadata> untouched(cds::GUID_tClassMetadata);
  // A marker value: a lookup that finds nothing must leave the caller's record as it was, so 4711
  // has to survive the call.
  untouched.record.line = 4711;
  VARIANT ref = untouched.Ref();
  EXPECT_EQ(Call(m, 4, {Str(unknown), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(untouched.record.line, 4711);
  EXPECT_EQ(untouched.record.name, nullptr);
  VARIANT none;
  VariantInit(&none);
  EXPECT_EQ(Call(m, 4, {none, ref}, &result), S_OK);  // a null name names no class
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(untouched.record.line, 4711);
  // Unlike the lookup above, which answers false, listing the methods of an unknown class is an
  // error. The null name shows up as nothing after the colon.
  EXPECT_EQ(ErrorOf(Call(m, 5, {none, I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic), Bool(true)}, &result)),
            "Class not found: ");

  OutRecord<cds::tClassMetadata> found(cds::GUID_tClassMetadata);
  ref = found.Ref();
  EXPECT_EQ(Call(m, 4, {Str(known), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(Narrow(found.record.name), "cB");
  EXPECT_EQ(Narrow(found.record.superClass), "cA");
  EXPECT_EQ(Narrow(found.record.helpTopic), "base.hlp");  // inherited from cA
  EXPECT_EQ(Narrow(found.record.file), "W.pkg");
  EXPECT_EQ(found.record.obsolete, 0);

  EXPECT_EQ(ErrorOf(Call(m, 5, {Str(unknown), I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic), Bool(true)},
                         &result)),
            "Class not found: cNone");
  EXPECT_EQ(Call(m, 5, {Str(known), I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic), Bool(true)}, &result),
            S_OK);
  // DoIt comes from cA and Own from cB itself, because the last argument asks for inherited
  // methods too.
  EXPECT_EQ(Texts(result.parray), (std::vector<std::string>{"DoIt", "Own"}));
  VariantClear(&result);

  OutRecord<cds::tMethodMetadata> method(cds::GUID_tMethodMetadata);
  Text doIt("DoIt");
  ref = method.Ref();
  EXPECT_EQ(Call(m, 6, {Str(known), Str(doIt), I4(cmd::mpMsg), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(Narrow(method.record.name), "DoIt");
  EXPECT_EQ(method.record.namePrefix, cmd::mpMsg);
  ASSERT_NE(method.record.parameters, nullptr);
  // A method without parameters has an array of no elements, not a null array.
  EXPECT_EQ(method.record.parameters->rgsabound[0].cElements, 0u);

  // The class and the file its record names.
  EXPECT_EQ(Call(m, 7, {I4(cmd::intfPublic), I4(cmd::ctNormal)}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  ASSERT_EQ(result.parray->rgsabound[0].cElements, 3u);
  auto* pairs = static_cast<cds::tClassFilePair*>(result.parray->pvData);
  EXPECT_EQ(Narrow(pairs[0].FileName), "");  // the base record's file
  EXPECT_EQ(Narrow(pairs[2].className), "cB");
  EXPECT_EQ(Narrow(pairs[2].FileName), "W.pkg");
  // Frees the array that pairs points into, so pairs must not be read after this.
  VariantClear(&result);

  // In the scope of a named file: one that declares the class, and one
  // whose scope does not hold it.
  Write("ws/Lone.pkg", "Class cLone\nEnd_Class\n");
  ParseFile(m, "Lone");
  Text w("W"), lone("Lone");
  // DISPID 9 asks the same as DISPID 5, but within the scope of the named file, here with
  // inheritance switched off.
  EXPECT_EQ(Call(m, 9, {Str(w), Str(known), I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic), Bool(false)},
                 &result),
            S_OK);
  EXPECT_EQ(Texts(result.parray), std::vector<std::string>{"Own"});  // not inherited
  VariantClear(&result);
  // The database does hold cB. It is not found because Lone does not use W, so W's classes are
  // outside its scope.
  EXPECT_EQ(ErrorOf(Call(m, 9, {Str(lone), Str(known), I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic),
                                Bool(true)},
                         &result)),
            "Class not found: cB");
  OutRecord<cds::tMethodMetadata> scoped(cds::GUID_tMethodMetadata);
  ref = scoped.Ref();
  EXPECT_EQ(Call(m, 10, {Str(w), Str(known), Str(doIt), I4(cmd::mpMsg), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(Narrow(scoped.record.name), "DoIt");
  EXPECT_EQ(Narrow(scoped.record.file), "W.pkg");
  // The record was filled by the call before, so a fresh marker is needed to prove that the failed
  // lookup writes nothing.
  scoped.record.line = 4711;
  EXPECT_EQ(Call(m, 10, {Str(lone), Str(known), Str(doIt), I4(cmd::mpMsg), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(scoped.record.line, 4711);
}

// A tree attached under a file the database does not hold (outside the
// search path) has an empty scope: the class lists find nothing, not every
// class of the database.
TEST_F(Metadata, ClassListsOfAFileTheDatabaseDoesNotHoldAreEmpty) {
  ICodeMetadata* m = Open();
  ParseFile(m, "W");
  ASSERT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cA", "cB"}));
  // C:\other is not on the search path C:\ws given to Open, so the database does not take this
  // file in, though it exists on disk.
  Connect(m, Tree("C:\\other\\W.pkg", "Class cEdited\nEnd_Class\n"));
  EXPECT_EQ(Classes(m), std::vector<std::string>{});
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(m, 7, {I4(cmd::intfPublic), I4(cmd::ctNormal)}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  // Finding nothing gives an array of no elements, which a caller can walk without a special case.
  EXPECT_EQ(result.parray->rgsabound[0].cElements, 0u);
  VariantClear(&result);
}

TEST_F(Metadata, ObjectMethodsNeedAnObjectNodeOfTheAttachedTree) {
  ICodeMetadata* m = Open();
  VARIANT result;
  VariantInit(&result);
  // The handle travels as a signed 32-bit integer, since that is what the VT_I4 argument holds.
  // Each call writes into the result shared with the test.
  auto methods = [&](OLE_HANDLE h) {
    return Call(m, 13, {I4(int32_t(h)), I4(cmd::mpMsg), I4(cmd::mtMethod), I4(cmd::intfPublic), Bool(true)},
                &result);
  };
  EXPECT_EQ(ErrorOf(methods(1)),
            "No CDS object attached. GetObjectMethods() can not be used without attached CDS object.");
  // The file on disk is empty, so whatever the queries find for E must come from the attached
  // tree.
  Write("ws/E.pkg", "");
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg",
                                 "Use W\n"
                                 "Class cE\n"
                                 "End_Class\n"
                                 "Object oMain is a cB\n"
                                 "  Procedure Local\n"
                                 "  End_Procedure\n"
                                 "End_Object\n");
  Connect(m, cds);
  OLE_HANDLE use = 0, cls = 0, object = 0;
  // The top-level nodes come in source order: the Use line, the class, then the object.
  ASSERT_EQ(cds->GetFirstChild(0, &use), S_OK);
  ASSERT_EQ(cds->GetNextSibling(use, &cls), S_OK);
  ASSERT_EQ(cds->GetNextSibling(cls, &object), S_OK);
  EXPECT_EQ(ErrorOf(methods(cls)), NOT_OBJECT);
  EXPECT_EQ(ErrorOf(methods(object + 4096)), "Invalid CDS node handle");
  // A handle that is valid in one tree must be refused by an object attached to another, instead
  // of being read as some node of its own tree.
  ICodeDataStructure* another = Tree("C:\\ws\\G.pkg", "Object oOther is a cB\nEnd_Object\n");
  OLE_HANDLE foreign = 0;
  ASSERT_EQ(another->GetFirstChild(0, &foreign), S_OK);
  EXPECT_EQ(ErrorOf(methods(foreign)), "Invalid CDS node handle");
  ASSERT_EQ(methods(object), S_OK);
  // Local is declared in the object, Own in its class cB, and DoIt in cA, so the lookup follows
  // the whole chain.
  EXPECT_EQ(Texts(result.parray), (std::vector<std::string>{"DoIt", "Local", "Own"}));
  VariantClear(&result);

  OutRecord<cds::tMethodMetadata> method(cds::GUID_tMethodMetadata);
  Text local("Local");
  VARIANT ref = method.Ref();
  // Asking for one method on a class node answers false, whereas the list of methods above treats
  // the same node as an error.
  EXPECT_EQ(Call(m, 14, {I4(int32_t(cls)), Str(local), I4(cmd::mpMsg), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 0);
  EXPECT_EQ(Call(m, 14, {I4(int32_t(object)), Str(local), I4(cmd::mpMsg), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(Narrow(method.record.name), "Local");
}

TEST_F(Metadata, FileModesAndDependencies) {
  ICodeMetadata* m = Open();
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(m, 21, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, cmd::CMD_FILE_MODE_FOREIGN);  // nothing attached
  Connect(m, Tree("C:\\ws\\Nowhere.pkg"));
  EXPECT_EQ(Call(m, 21, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, cmd::CMD_FILE_MODE_FOREIGN);  // not held

  // A file not held leaves the result as the caller passed it.
  Text nowhere("Nowhere"), w("W");
  // The variant goes in holding 77 to show that the component writes no result, not even an empty
  // one.
  result = I4(77);
  EXPECT_EQ(Call(m, 16, {Str(nowhere)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 77);
  // An address that is compared but never followed. It shows that the out pointer itself is left
  // alone on a direct interface call, too.
  SAFEARRAY* sentinel = reinterpret_cast<SAFEARRAY*>(0x1234);
  SAFEARRAY* out = sentinel;
  EXPECT_EQ(m->GetFileDependencies(nowhere, &out), S_OK);
  EXPECT_EQ(out, sentinel);

  ParseFile(m, "W");
  EXPECT_EQ(Call(m, 16, {Str(w)}, &result), S_OK);
  // The empty name is the base database's own record, which has no source file. It is listed along
  // with the file itself.
  EXPECT_EQ(Texts(result.parray), (std::vector<std::string>{"", "W.pkg"}));
  VariantClear(&result);

  Write("ws/E.pkg", "");
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg", "Use W\nClass cE is a cA\nEnd_Class\n");
  Connect(m, cds);
  EXPECT_EQ(Call(m, 21, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, cmd::CMD_FILE_MODE_AUTONOMOUS);
}

TEST_F(Metadata, MetadataErrorsOfTheAttachedFile) {
  ICodeMetadata* m = Open();
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(m, 27, {Bool(true), Bool(true)}, &result), S_OK);  // nothing attached: none
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  EXPECT_EQ(result.parray->rgsabound[0].cElements, 0u);
  VariantClear(&result);

  Write("ws/E.pkg", "");
  // cMissing is declared nowhere, so the error comes from checking the superclass and not from a
  // syntax fault.
  Connect(m, Tree("C:\\ws\\E.pkg", "Class cE is a cMissing\nEnd_Class\n"));
  EXPECT_EQ(Call(m, 27, {Bool(true), Bool(false)}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  ASSERT_EQ(result.parray->rgsabound[0].cElements, 1u);
  auto* file = static_cast<cds::tMetadataErrorFile*>(result.parray->pvData);
  EXPECT_EQ(Narrow(file->file), "E.pkg");
  ASSERT_NE(file->errors, nullptr);
  // Each file entry carries its own array of errors. The test asks for at least one and reads the
  // first.
  ASSERT_GE(file->errors->rgsabound[0].cElements, 1u);
  auto* error = static_cast<cds::tMetadataError*>(file->errors->pvData);
  EXPECT_EQ(error->line, 0);  // lines counted from 0
  EXPECT_NE(Narrow(error->description).find("cMissing"), std::string::npos) << Narrow(error->description);
  VariantClear(&result);
}

TEST_F(Metadata, ConditionalSymbolsSteerTheEditorParse) {
  ICodeMetadata* m = Open();
  editctl::EditorHost host;
  host.LoadText(CONDITIONAL);
  // The tree is never connected to m in this test. The symbols reach its parse through the
  // metadata object that the editor holds.
  host.SetCodeMetadata(m);
  Write("ws/E.pkg", "");
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg");
  auto* connection = Keep(Query<ICDSConnection>(cds));
  ASSERT_EQ(connection->Connect(host.Control()), S_OK);

  IRecordInfo* info = nullptr;
  ASSERT_EQ(GetRecordInfoFromGuids(cds::LIBID_Codemere, 12, 0, 0, cds::GUID_tConditionalParse, &info), S_OK);
  // Builds the record array by hand. The array owns the strings put into it, so destroying it
  // frees them.
  auto symbols = [&](std::vector<std::pair<const char*, bool>> items) {
    SAFEARRAYBOUND bound{uint32_t(items.size()), 0};
    SAFEARRAY* a = SafeArrayCreateEx(VT_RECORD, 1, &bound, info);
    auto* r = static_cast<cds::tConditionalParse*>(a->pvData);
    for (size_t i = 0; i < items.size(); ++i) {
      r[i].symbol = SysAllocString(Text(items[i].first).b);
      r[i].condition = items[i].second ? -1 : 0;
    }
    return a;
  };
  // A null array is sent as an empty variant, which clears the symbols. The array is destroyed
  // straight after the call, so the later parses show that the component does not depend on it.
  auto set = [&](SAFEARRAY* a) {
    VARIANT v;
    VariantInit(&v);
    if (a) {
      v.vt = VT_ARRAY | VT_RECORD;
      v.parray = a;
    }
    HRESULT hr = Call(m, 26, {v});
    if (a) SafeArrayDestroy(a);
    return hr;
  };
  ASSERT_EQ(set(symbols({{"MYSYM", true}})), S_OK);
  EXPECT_EQ(ParseEditor(cds), 1);
  EXPECT_EQ(TopNames(cds), std::vector<std::string>{"cOn"});
  // Symbols are matched without regard to case, so these two name the same one. The false entry
  // comes first and wins, which leaves cOff.
  ASSERT_EQ(set(symbols({{"MYSYM", false}, {"mysym", true}})), S_OK);  // the first stays
  EXPECT_EQ(ParseEditor(cds), 1);
  EXPECT_EQ(TopNames(cds), std::vector<std::string>{"cOff"});
  ASSERT_EQ(set(nullptr), S_OK);  // cleared: the symbol is undecided
  EXPECT_EQ(ParseEditor(cds), 1);
  // With the symbol undecided, the parse must not settle on the #ELSE branch as if the symbol were
  // false.
  EXPECT_NE(TopNames(cds), std::vector<std::string>{"cOff"});
  info->Release();

  // An array of anything else is refused.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_EQ(m->SetConditionalParse(numbers), DISP_E_EXCEPTION);
  SafeArrayDestroy(numbers);
  // The host is a local and goes before the tree, which owned keeps longer, so the tree has to let
  // go of the control first.
  connection->Disconnect();
}

TEST_F(Metadata, EditorEditsReachTheDatabaseWithoutASave) {
  ICodeMetadata* m = Open();
  editctl::EditorHost host;
  host.LoadText("Class cFirst\nEnd_Class\n");
  host.SetCodeMetadata(m);
  // Disk and editor hold different classes, so the class list tells which text the database has
  // read.
  Write("ws/E.pkg", "Class cOnDisk\nEnd_Class\n");
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg");
  auto* connection = Keep(Query<ICDSConnection>(cds));
  ASSERT_EQ(connection->Connect(host.Control()), S_OK);
  Connect(m, cds);
  EXPECT_EQ(ParseEditor(cds), 1);
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cFirst"}));
  host.LoadText("Class cSecond\nEnd_Class\n");
  EXPECT_EQ(ParseEditor(cds), 1);
  // The second parse replaces the first one's records: cFirst is gone and not merely joined by
  // cSecond.
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cSecond"}));
  EXPECT_EQ(Bytes("ws/E.pkg"), "Class cOnDisk\nEnd_Class\n");

  // An edit through the tree's own methods ends a transaction.
  OLE_HANDLE h = 0;
  ASSERT_EQ(cds->GetFirstChild(0, &h), S_OK);
  ASSERT_EQ(cds->UpdateNodeName(h, Text("cRenamed"), 0), S_OK);
  // No parse follows the rename. The change has to reach the database from the tree edit alone.
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cRenamed"}));
  connection->Disconnect();
}

TEST_F(Metadata, EditorParseKnowsTheWorkspaceTypes) {
  ICodeMetadata* m = Open();
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg");
  EXPECT_EQ(ParseEditor(cds, DISP_E_EXCEPTION), -2);
  // The null pointer is reported before the missing connection. ErrorOf answers "hr" and the
  // number here, where no error text was given.
  EXPECT_EQ(ErrorOf(cds->ParseEditorBuffer(0, 0, nullptr)), "hr " + std::to_string(E_POINTER));
  // Starts at 7 so that the 0 below proves the failing call resets its result.
  VARIANT_BOOL done = 7;
  EXPECT_EQ(ErrorOf(cds->ParseEditorBuffer(0, 0, &done)), "Code Data Structure is not connected to editor buffer");
  EXPECT_EQ(done, 0);

  editctl::EditorHost host;
  host.LoadText("String sName\n");
  auto* connection = Keep(Query<ICDSConnection>(cds));
  ASSERT_EQ(connection->Connect(host.Control()), S_OK);
  // Answers -1 when the tree has no top-level node, so an empty tree does not pass for one of the
  // node kinds.
  auto firstKind = [&] {
    OLE_HANDLE h = 0;
    int32_t kind = -1;
    if (cds->GetFirstChild(0, &h) == S_OK && h) cds->GetNodeType(h, &kind);
    return kind;
  };
  EXPECT_EQ(ParseEditor(cds), 1);  // no metadata object: no type names
  EXPECT_NE(firstKind(), int32_t(cds::cdsNodeType_VariableDeclaration));
  host.SetCodeMetadata(m);
  EXPECT_EQ(ParseEditor(cds), 1);
  EXPECT_EQ(firstKind(), int32_t(cds::cdsNodeType_VariableDeclaration));
  // Parsing a string does not consult the editor's metadata object, so the same text yields no
  // variable declaration although the host still has one.
  ASSERT_EQ(cds->ParseString(Text("String sName\n"), 0, 0, &done), S_OK);
  EXPECT_NE(firstKind(), int32_t(cds::cdsNodeType_VariableDeclaration));

  // A metadata object of another class is refused and changes nothing.
  host.SetCodeMetadata(cds);
  EXPECT_EQ(ErrorOf(cds->ParseEditorBuffer(0, 0, &done)), "The editor's metadata object is not a CodeMetadata object");
  EXPECT_EQ(done, 0);
  host.SetCodeMetadata(nullptr);
  connection->Disconnect();
}

TEST_F(Metadata, BaseDatabaseIsReplacedOnlyWhenTheNewOneIsComplete) {
  const fs::path before = fs::current_path();
  fs::create_directories(root / "cwd");
  // The base database is created in the current directory, which belongs to the whole process. The
  // last line of the test sets it back.
  fs::current_path(root / "cwd");
  Write("cwd/BaseMetadata.mtd", "old base");
  Text source("C:\\prod\\Base.pkg"), missing("C:\\prod\\Missing.pkg");

  ICodeMetadata* open = Open();
  // Refused by state: an object with an open workspace cannot build a base database, and the old
  // file must stay untouched.
  EXPECT_EQ(ErrorOf(Call(open, 20, {Str(source)})),
            "Meta database is already open, cannot create system base metadata database with an open workspace "
            "database");
  EXPECT_EQ(Bytes("cwd/BaseMetadata.mtd"), "old base");

  auto* m = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
  // The source is missing, so the build fails before the old database is given up.
  EXPECT_EQ(Call(m, 20, {Str(missing)}), DISP_E_EXCEPTION);
  EXPECT_EQ(Bytes("cwd/BaseMetadata.mtd"), "old base");
  EXPECT_EQ(ErrorOf(Call(m, 3, {I4(1), I4(0)})), NOT_OPEN);

  // A read-only old file has its attributes set to normal and is replaced;
  // one whose attributes its user may not set (another user's) stays and is
  // reported. The superuser may write every file, so a superuser runs the
  // call in a child process under another user.
  const bool superuser = geteuid() == 0;
  const uid_t user = superuser ? 65534 : geteuid();
  // Answers whether the call ended with the expected text. A check that failed inside the child
  // would not reach the parent's test result, so the outcome travels as the exit status.
  auto createAsUser = [&](const std::string& expected) {
    if (!superuser) return ErrorOf(Call(m, 20, {Str(source)})) == expected;
    // The other user must be able to pass through the root and read the sources, and to create and
    // delete files in cwd.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "cwd", fs::perms::all);
    pid_t child = fork();
    if (child == 0) {
      // A child that hangs is ended by the signal. WIFEXITED is then false, and the call counts as
      // failed.
      alarm(60);
      // The group is changed first, because after setuid the process would no longer be allowed to
      // change it.
      if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
      // _exit ends the child without running the parent's clean-up or flushing its buffered output
      // a second time.
      _exit(ErrorOf(Call(m, 20, {Str(source)})) == expected ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // The text ErrorOf gives for success, so both outcomes can be compared in the same way.
  const std::string replaced = ErrorOf(S_OK);
  if (superuser) {
    // The file still belongs to the superuser. The directory lets the other user delete it, but
    // changing its attributes is denied, and that is the error expected.
    fs::permissions(root / "cwd/BaseMetadata.mtd", fs::perms::owner_read);
    EXPECT_TRUE(createAsUser("Unable to delete existing file: BaseMetadata.mtd, error code 0x5"));
    EXPECT_EQ(Bytes("cwd/BaseMetadata.mtd"), "old base");
    // Now the file belongs to the calling user, who may make it writable again, so the same call
    // goes through.
    ASSERT_EQ(chown((root / "cwd/BaseMetadata.mtd").c_str(), user, user), 0);
  }
  fs::permissions(root / "cwd/BaseMetadata.mtd", fs::perms::owner_read);
  EXPECT_TRUE(createAsUser(replaced));
  EXPECT_NE(Bytes("cwd/BaseMetadata.mtd"), "old base");
  // The old content is put back so that the plain call below, in this process, has something to
  // replace as well.
  Write("cwd/BaseMetadata.mtd", "old base");

  EXPECT_EQ(Call(m, 20, {Str(source)}), S_OK);
  // Just the first 35 bytes are compared with the database mtdtool built, so a difference further
  // on does not fail the test.
  EXPECT_EQ(Bytes("cwd/BaseMetadata.mtd").substr(0, 35), Bytes("prod/Lib/BaseMetadata.mtd").substr(0, 35));
  EXPECT_NE(Bytes("cwd/BaseMetadata.mtd"), "old base");
  EXPECT_EQ(ErrorOf(Call(m, 3, {I4(1), I4(0)})), NOT_OPEN);  // it keeps no database
  fs::current_path(before);
}

TEST_F(Metadata, WorkspaceFileQueries) {
  // The component type is declared on the class, and V merely contains an object of that class.
  // The queries below must derive V's type from it.
  Write("ws/View.pkg", "{ ComponentType = VWClass }\nClass cView\nEnd_Class\n");
  Write("ws/V.pkg", "Use View\nObject oView is a cView\nEnd_Object\n");
  Write("ws/X.pkg", "Class cX\nEnd_Class\n");
  ICodeMetadata* m = Open();
  ParseFile(m, "V");
  ParseFile(m, "X");
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(m, 15, {I4(cmd::cmpntVWClass)}, &result), S_OK);
  // View.pkg, which declares the class, is not listed. V.pkg is, because it holds the object.
  EXPECT_EQ(Texts(result.parray), std::vector<std::string>{"V.pkg"});
  VariantClear(&result);
  Text v("V"), w("W"), x("X"), missing("Missing");
  EXPECT_EQ(Call(m, 25, {Str(v)}, &result), S_OK);
  EXPECT_EQ(result.lVal, cmd::cmpntVWClass);
  // An unknown file is an error here, while DISPID 19 below answers false for the same name.
  EXPECT_EQ(Call(m, 25, {Str(missing)}, &result), DISP_E_EXCEPTION);

  struct Case {
    DISPID id;
    // A reference, so the texts passed to check must outlive the list of cases. They are locals of
    // the test.
    const Text& file;
    VARIANT_BOOL expected;
  };
  auto check = [&](std::vector<Case> cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(Call(m, c.id, {Str(c.file)}, &result), S_OK);
      EXPECT_EQ(result.boolVal, c.expected) << "dispid " << c.id << " " << Narrow(c.file.b);
    }
  };
  Text outside("C:\\other\\W.pkg");
  check({{19, w, 1}, {19, missing, 0}, {19, outside, 0}, {24, w, 0}});  // no current project yet
  EXPECT_EQ(FullPath(m, "C:\\other\\W.pkg"), "<null>");
  Text project("V");
  ASSERT_EQ(Call(m, 18, {Str(project)}), S_OK);
  Text view("View");
  // With V as the current project, V itself and the View it uses belong to it. X is in the
  // database, but V does not use it.
  check({{24, view, 1}, {24, v, 1}, {24, x, 0}, {24, missing, 0}});
  EXPECT_EQ(Call(m, 28, {Bool(true)}), S_OK);
  Text path("C:\\other");
  EXPECT_EQ(Call(m, 23, {Str(path)}), S_OK);
  // The new search path takes effect at once: W resolves to the copy that could not be reached
  // before.
  EXPECT_EQ(FullPath(m, "W"), "C:\\other\\W.pkg");
}

TEST_F(Metadata, ErrorsOfTheDependenciesWhenRecursive) {
  Write("ws/Bad.pkg", "Class cBad is a cMissing\nEnd_Class\n");
  Write("ws/E.pkg", "");
  ICodeMetadata* m = Open();
  Connect(m, Tree("C:\\ws\\E.pkg", "Use Bad\nClass cE\nEnd_Class\n"));
  VARIANT result;
  VariantInit(&result);
  // Lists the files that have errors. The names are copied before the variant is cleared, since
  // they live in its array.
  auto files = [&](bool recursive) {
    std::vector<std::string> names;
    EXPECT_EQ(Call(m, 27, {Bool(true), Bool(recursive)}, &result), S_OK);
    auto* f = static_cast<cds::tMetadataErrorFile*>(result.parray->pvData);
    for (uint32_t i = 0; i < result.parray->rgsabound[0].cElements; ++i) names.push_back(Narrow(f[i].file));
    VariantClear(&result);
    return names;
  };
  // E itself has no fault. Bad's missing superclass is reported only when the dependencies are
  // included.
  EXPECT_EQ(files(false), std::vector<std::string>{});
  EXPECT_EQ(files(true), std::vector<std::string>{"Bad.pkg"});
}

TEST_F(Metadata, RenamedTreeMovesToItsNewFile) {
  Write("ws/E.pkg", "Class cDiskE\nEnd_Class\n");
  Write("ws/F.pkg", "Class cDiskF\nEnd_Class\n");
  ICodeMetadata* m = Open();
  ICodeDataStructure* cds = Tree("C:\\ws\\E.pkg", "Class cLive\nEnd_Class\n");
  Connect(m, cds);
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cLive"}));
  // The tree stays attached and keeps its content, so the database must now take it as F. cLive is
  // expected below, not the cDiskF on disk.
  ASSERT_EQ(cds->put_FileName(Text("C:\\ws\\F.pkg")), S_OK);
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cLive"}));
  // The old file is read from disk again.
  Text e("C:\\ws\\E.pkg");
  OutRecord<cds::tClassMetadata> record(cds::GUID_tClassMetadata);
  VARIANT ref = record.Ref(), result;
  VariantInit(&result);
  ParseFile(m, "E");
  // The temporary Text lives until the whole call expression ends, so its string is valid during
  // the call.
  EXPECT_EQ(Call(m, 8, {Str(e), Str(Text("cDiskE")), ref}, &result), S_OK);
  EXPECT_EQ(result.boolVal, 1);
  auto* connection = Keep(Query<ICDSConnection>(m));
  EXPECT_EQ(connection->Disconnect(), S_OK);
  EXPECT_EQ(Call(m, 21, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, cmd::CMD_FILE_MODE_FOREIGN);
}

TEST_F(Metadata, TreeSwappedAwayIsForgotten) {
  Write("ws/E.pkg", "");
  Write("ws/F.pkg", "");
  ICodeMetadata* m = Open();
  ICodeDataStructure* a = Tree("C:\\ws\\E.pkg", "Class cMine\nEnd_Class\n");
  Connect(m, a);
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cMine"}));
  // Trees and names change places; the other object, with the tree first
  // registered, goes.
  auto* b = Create<ICodeDataStructure>(u"Codemere.CodeDataStructure");
  ASSERT_EQ(b->put_FileName(Text("C:\\ws\\F.pkg")), S_OK);
  VARIANT_BOOL done = 0;
  ASSERT_EQ(b->ParseString(Text("Class cTheirs\nEnd_Class\n"), 0, 0, &done), S_OK);
  auto* connection = Query<ICDSConnection>(a);
  // a stays attached to m but now holds the other tree and the name F, so m's next answer must
  // follow the new content.
  ASSERT_EQ(connection->Swap(Keep(Query<ICDSConnection>(b))), S_OK);
  connection->Release();
  // The list compares IUnknown pointers, hence the cast. The entry has to go before the release,
  // or b would be released again later.
  owned.erase(std::find(owned.begin(), owned.end(), static_cast<IUnknown*>(b)));
  b->Release();
  EXPECT_EQ(Classes(m), (std::vector<std::string>{"cObject", "cTheirs"}));
  Text e("E");
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(m, 16, {Str(e)}, &result), S_OK);  // E is read from its file again
  EXPECT_EQ(Texts(result.parray), (std::vector<std::string>{"", "E.pkg"}));
  VariantClear(&result);
}

// A tree registered as E's live tree can leave its metadata object's hands
// and be freed: its code data structure swaps trees with another that then
// goes, or the metadata object swaps databases and lets the tree go. No
// database reads that tree again, whichever object reads the database: E
// comes from its file once it is invalidated.
TEST_F(Metadata, TreeThatLeftItsObjectIsNeverReadAgain) {
  Write("ws/E.pkg", "Class cDiskE\nEnd_Class\n");
  Write("ws/F.pkg", "");
  // Drops the reference that owned stood for, so the object can be freed in the middle of the
  // test.
  auto release = [&](IUnknown* object) {
    owned.erase(std::find(owned.begin(), owned.end(), object));
    object->Release();
  };
  auto swap = [&](IUnknown* one, IUnknown* other) {
    auto* a = Query<ICDSConnection>(one);
    auto* b = Query<ICDSConnection>(other);
    EXPECT_EQ(a->Swap(b), S_OK);
    a->Release();
    b->Release();
  };
  auto disconnect = [&](IUnknown* object) {
    auto* connection = Query<ICDSConnection>(object);
    EXPECT_EQ(connection->Disconnect(), S_OK);
    connection->Release();
  };
  const std::vector<std::string> live{"cObject", "cLive"};
  struct Case {
    const char* what;
    std::function<ICodeMetadata*()> leave;  // answers the object that reads the database next
  };
  // Each case uses its own database names. Objects that open the same name share one database, so
  // a reused name could carry records from one case into the next.
  const Case cases[] = {
      {"the trees swapped, then the object disconnected",
       [&] {
         ICodeMetadata* m = Open("C:\\ws\\L1.mtd");
         ICodeDataStructure* a = Tree("C:\\ws\\E.pkg", "Class cLive\nEnd_Class\n");
         Connect(m, a);
         EXPECT_EQ(Classes(m), live);
         ICodeDataStructure* b = Tree("C:\\ws\\F.pkg", "Class cTheirs\nEnd_Class\n");
         swap(a, b);
         disconnect(m);
         release(b);
         return m;
       }},
      {"the trees swapped, the database read by a second object",
       [&] {
         ICodeMetadata* m = Open("C:\\ws\\L2.mtd");
         // Shares the database of m but has no tree attached, so it could meet the freed tree only
         // through the shared records.
         ICodeMetadata* second = Open("C:\\ws\\L2.mtd");
         ICodeDataStructure* a = Tree("C:\\ws\\E.pkg", "Class cLive\nEnd_Class\n");
         Connect(m, a);
         EXPECT_EQ(Classes(m), live);
         ICodeDataStructure* b = Tree("C:\\ws\\F.pkg", "Class cTheirs\nEnd_Class\n");
         swap(a, b);
         release(b);
         return second;
       }},
      {"the metadata objects swapped databases, then the tree went",
       [&] {
         ICodeMetadata* m = Open("C:\\ws\\L3.mtd");
         ICodeMetadata* other = Open("C:\\ws\\L3b.mtd");
         ICodeDataStructure* a = Tree("C:\\ws\\E.pkg", "Class cLive\nEnd_Class\n");
         Connect(m, a);
         EXPECT_EQ(Classes(m), live);
         swap(m, other);
         EXPECT_EQ(Classes(m), live);  // the tree went with its object into its new database
         disconnect(m);
         release(a);
         // Holds the database in which the tree was first registered, though it never had the tree
         // attached itself.
         return other;
       }},
  };
  IRecordInfo* info = nullptr;
  ASSERT_EQ(GetRecordInfoFromGuids(cds::LIBID_Codemere, 12, 0, 0, cds::GUID_tConditionalParse, &info), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ICodeMetadata* reader = c.leave();
    // Other symbols invalidate every record.
    SAFEARRAYBOUND bound{1, 0};
    SAFEARRAY* symbols = SafeArrayCreateEx(VT_RECORD, 1, &bound, info);
    auto* symbol = static_cast<cds::tConditionalParse*>(symbols->pvData);
    // No source here mentions this symbol. A changed set of symbols is enough to make the records
    // stale, so E has to be read again.
    symbol->symbol = SysAllocString(u"OTHER");
    symbol->condition = 1;
    EXPECT_EQ(reader->SetConditionalParse(symbols), S_OK);
    SafeArrayDestroy(symbols);
    // The class on disk must be found and the one from the departed tree must not, which shows
    // that E was read from its file.
    for (auto [name, held] : {std::pair{"cDiskE", 1}, std::pair{"cLive", 0}}) {
      OutRecord<cds::tClassMetadata> record(cds::GUID_tClassMetadata);
      VARIANT ref = record.Ref(), result;
      VariantInit(&result);
      Text e("C:\\ws\\E.pkg"), cls(name);
      EXPECT_EQ(Call(reader, 8, {Str(e), Str(cls), ref}, &result), S_OK);
      EXPECT_EQ(result.boolVal, held) << name;
    }
  }
  info->Release();
}

}  // namespace
