// The parse-tree class as the development environment meets it: created by
// ProgID from the loaded component, listened to through its connection
// point, edited node by node, parsed, merged, swapped and connected to the
// editor control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "com/CodeDataStructure.h"
#include "ide/editctl/EditorHost.h"
#include "platform/com/classinfo.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/module/module.h"

namespace fs = std::filesystem;
using namespace codemere;

namespace {

// Each UTF-16 unit is cut to one char, so this suits the ASCII texts of the tests. A null BSTR
// reads as an empty string, which makes null and empty look the same in the recorded events.
std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s);
  return out;
}

// A temporary Text lives until the end of the full expression, so `Text("cC")` can be passed
// straight to a call and is freed after the call returns. The conversion lends the pointer and
// gives no ownership away.
struct Text {  // a BSTR owned by the test
  BSTR b;
  explicit Text(const char* s) : b(nullptr) {
    std::u16string w(s, s + std::char_traits<char>::length(s));
    b = SysAllocString(w.c_str());
  }
  ~Text() { SysFreeString(b); }
  operator BSTR() const { return b; }
};

// The error text of the last failed call (expects DISP_E_EXCEPTION).
std::string errorOf(HRESULT hr) {
  // Another result is turned into its number, so a comparison with an expected text fails and
  // shows the code; success reads as "hr 0". GetErrorInfo takes the error object off the thread,
  // so the text can be read once, directly after the failing call.
  if (hr != DISP_E_EXCEPTION) return "hr " + std::to_string(hr);
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) != S_OK || !error) return "<no error info>";
  BSTR description = nullptr;
  error->GetDescription(&description);
  std::string text = narrow(description);
  SysFreeString(description);
  error->Release();
  return text;
}

// A node record of the component (class, procedure or use statement).
struct Record {
  VARIANT v;
  // The node records used here begin with their name as a BSTR, and the constructor writes the
  // name through that first field. SysAllocString makes a second copy because the temporary Text
  // frees its own. The VARIANT owns the record and the record info, and VariantClear in the
  // destructor gives both up.
  Record(const GUID& kind, const char* name) {
    VariantInit(&v);
    IRecordInfo* info = nullptr;
    EXPECT_EQ(GetRecordInfoFromGuids(cds::LIBID_Codemere, 12, 0, 0, kind, &info), S_OK);
    v.vt = VT_RECORD;
    v.pRecInfo = info;
    v.pvRecord = info->RecordCreate();
    *static_cast<BSTR*>(v.pvRecord) = SysAllocString(Text(name).b);
  }
  ~Record() { VariantClear(&v); }
};
// The name is read in place through the first field and the variant is left uncleared, so this
// also works on a record that an event only lends.
std::string recordName(const VARIANT& v) {
  return v.vt == VT_RECORD ? narrow(*static_cast<BSTR*>(v.pvRecord)) : "<no record>";
}

// Records every event as "<name> <args> @<state seen inside>"; it may fail
// and may act on each event.
struct Sink final : ComObject<Sink, _ICodeDataStructureEvents> {
  // A plain pointer without a reference: the connection point holds the sink, so a counted pointer
  // back to the object would form a cycle and keep both alive. While it is null, the state in the
  // recorded line stays -1.
  ICodeDataStructure* cds = nullptr;
  std::vector<std::string> got;
  HRESULT answer = S_OK;
  std::function<void(DISPID, DISPPARAMS*)> act;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  // The line is built from the event name, the arguments and the state the object reports at that
  // moment. An id outside 1 to 10, or a call that is no method call, is recorded as "?" instead of
  // indexing past the names.
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t kind, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    static const char* names[] = {"",         "FileNameChanged", "Create",      "AfterCreate", "Update", "AfterUpdate",
                                  "Delete",   "AfterDelete",     "Begin",       "End",         "EndParse"};
    std::string line = kind == DISPATCH_METHOD && id >= 1 && id <= 10 ? names[id] : "?";
    // DISPPARAMS holds the arguments last first, so counting down restores their declared order.
    // The test before the decrement also copes with an event without arguments, such as Begin.
    for (uint32_t i = p->cArgs; i-- > 0;) {  // natural order
      const VARIANT& a = p->rgvarg[i];
      if (a.vt == VT_I4) line += " " + std::to_string(a.lVal);
      else if (a.vt == VT_BOOL) line += " b" + std::to_string(a.boolVal);
      else if (a.vt == VT_BSTR) line += " '" + narrow(a.bstrVal) + "'";
      else if (a.vt == VT_RECORD) line += " old=" + recordName(a);
      else if (a.vt == (VT_ARRAY | VT_I4)) line += " ids" + std::to_string(a.parray->rgsabound[0].cElements);
      else line += " vt" + std::to_string(a.vt);
    }
    int32_t state = -1;
    // Asking from inside the handler is what tells a before-event from an after-event: in the
    // expected lines Create, Update and Delete show @2, and their After partners show @0 again.
    if (cds) cds->GetCurrentState(&state);
    // The line is stored before `act` runs. Events caused by `act` therefore follow the event that
    // triggered them, and the nested sequences expected below depend on that.
    got.push_back(line + " @" + std::to_string(state));
    if (act) act(id, p);
    return answer;
  }
  // Reading empties the list, so the next expectation sees just the events fired since this call.
  std::vector<std::string> take() { return std::exchange(got, {}); }
};

template <class I>
I* query(IUnknown* from) {
  void* out = nullptr;
  EXPECT_EQ(from->QueryInterface(I::IID_, &out), S_OK);
  return static_cast<I*>(out);
}

ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

std::string H(OLE_HANDLE h) { return std::to_string(int32_t(h)); }

// Objects of other classes behind the class's interfaces: refused.
#define NI override { return E_NOTIMPL; }
// This class answers both interfaces, so QueryInterface on it succeeds and a refusal can't come
// from a missing interface. The merge and swap tests use it to show that an object of another
// class is turned down even though it has the right interfaces.
struct ForeignTree final : ComObject<ForeignTree, ICodeDataStructure, ICDSConnection> {
  HRESULT GetTypeInfoCount(uint32_t*) NI
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) NI
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) NI
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) NI
  HRESULT get_FileName(BSTR*) NI
  HRESULT put_FileName(BSTR) NI
  HRESULT InsertNodeBefore(OLE_HANDLE, VARIANT, int32_t, OLE_HANDLE*) NI
  HRESULT AppendChildNode(OLE_HANDLE, VARIANT, int32_t, OLE_HANDLE*) NI
  HRESULT DeleteNode(OLE_HANDLE, int32_t) NI
  HRESULT UpdateNode(OLE_HANDLE, VARIANT, int32_t) NI
  HRESULT GetNode(OLE_HANDLE, VARIANT*) NI
  HRESULT GetNodeType(OLE_HANDLE, int32_t*) NI
  HRESULT GetParent(OLE_HANDLE, OLE_HANDLE*) NI
  HRESULT GetFirstChild(OLE_HANDLE, OLE_HANDLE*) NI
  HRESULT GetLastChild(OLE_HANDLE, OLE_HANDLE*) NI
  HRESULT GetNextSibling(OLE_HANDLE, OLE_HANDLE*) NI
  HRESULT GetPreviousSibling(OLE_HANDLE, OLE_HANDLE*) NI
  HRESULT GetNodeFromLine(int32_t, OLE_HANDLE*) NI
  HRESULT GetNodeName(OLE_HANDLE, BSTR*) NI
  HRESULT UpdateNodeName(OLE_HANDLE, BSTR, int32_t) NI
  HRESULT BeginTransaction() NI
  HRESULT EndTransaction() NI
  HRESULT ParseFile(BSTR, VARIANT_BOOL, int32_t, VARIANT_BOOL*) NI
  HRESULT ParseEditorBuffer(VARIANT_BOOL, int32_t, VARIANT_BOOL*) NI
  HRESULT ParseString(BSTR, VARIANT_BOOL, int32_t, VARIANT_BOOL*) NI
  HRESULT GetNodeStartLine(OLE_HANDLE, int32_t*) NI
  HRESULT SetNodeStartLine(OLE_HANDLE, int32_t) NI
  HRESULT GetNodeEndHeaderLine(OLE_HANDLE, int32_t*) NI
  HRESULT SetNodeEndHeaderLine(OLE_HANDLE, int32_t) NI
  HRESULT GetNodeStartFooterLine(OLE_HANDLE, int32_t*) NI
  HRESULT SetNodeStartFooterLine(OLE_HANDLE, int32_t) NI
  HRESULT GetNodeEndLine(OLE_HANDLE, int32_t*) NI
  HRESULT SetNodeEndLine(OLE_HANDLE, int32_t) NI
  HRESULT InsertDeletedNodeBefore(OLE_HANDLE, OLE_HANDLE, int32_t, OLE_HANDLE*) NI
  HRESULT AppendDeletedChildNode(OLE_HANDLE, OLE_HANDLE, int32_t, OLE_HANDLE*) NI
  HRESULT GetCurrentState(int32_t*) NI
  HRESULT MergeDocument(OLE_HANDLE, ICodeDataStructure*, int32_t, int32_t, SAFEARRAY**) NI
  HRESULT MergeDocumentBeforeNode(OLE_HANDLE, ICodeDataStructure*, int32_t, int32_t, SAFEARRAY**) NI
  HRESULT IsNonLeafNode(OLE_HANDLE, VARIANT_BOOL*) NI
  HRESULT GetNodeLineData(OLE_HANDLE, SAFEARRAY**) NI
  HRESULT RestoreNodeLineData(OLE_HANDLE, SAFEARRAY*) NI
  HRESULT Connect(IUnknown*) NI
  HRESULT Disconnect() NI
  HRESULT Swap(ICDSConnection*) NI
};
#undef NI

// Each test gets a fresh registry directory and a newly loaded component. The helpers put what
// they create into `owned`, so a test that stops at a failed ASSERT still has its objects released
// in TearDown.
class CdsHost : public ::testing::Test {
 protected:
  fs::path dir;
  void* library = nullptr;
  std::vector<IUnknown*> owned;

  // The environment is set before COM starts and the module is loaded, because the library is then
  // found by its bare name and registers itself into the temporary directory. VX_BUILD_DIR must
  // already be set: its value goes straight into a std::string, which needs a non-null pointer.
  void SetUp() override {
    char tmpl[] = "/tmp/vxcdsXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("CODEMERE.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
  }
  // This runs even when SetUp stopped early, hence the test for a null library. Objects are
  // released newest first and before the module is freed, because the code of their Release lives
  // in it. The directory and the variables go last, once COM is shut down.
  void TearDown() override {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    owned.clear();
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  template <class T>
  T* keep(T* object) {
    // The list takes over the one reference the caller holds and adds none. Anything passed in
    // must not be released by the test as well, unless it is first removed from the list.
    owned.push_back(object);
    return object;
  }
  // Going through the ProgID rather than the known CLSID makes each test depend on the
  // registration done in SetUp. The returned pointer belongs to the fixture.
  ICodeDataStructure* create() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Codemere.CodeDataStructure", &clsid), S_OK);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ICodeDataStructure::IID_, &out), S_OK);
    return keep(static_cast<ICodeDataStructure*>(out));
  }
  // The container and the point are needed just for Advise and are released at once; the
  // connection itself keeps the sink in use. The cookie is dropped because no test disconnects a
  // sink. Sinks are called in the order of these calls, which the delivery tests rely on.
  Sink* listen(ICodeDataStructure* cds) {
    auto* sink = keep(new Sink);
    sink->cds = cds;
    auto* container = query<IConnectionPointContainer>(cds);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(_ICodeDataStructureEvents::IID_, &point), S_OK);
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<_ICodeDataStructureEvents*>(sink), &cookie), S_OK);
    point->Release();
    container->Release();
    return sink;
  }
  // Inserting before handle 0 appends at the end of the top level, so successive calls give
  // siblings in call order. The start line is set in a second step and is left unassigned for the
  // default of -1.
  OLE_HANDLE insert(ICodeDataStructure* cds, const GUID& kind, const char* name, int32_t startLine = -1) {
    Record r(kind, name);
    OLE_HANDLE h = 0;
    EXPECT_EQ(cds->InsertNodeBefore(0, r.v, 0, &h), S_OK);
    if (startLine >= 0) {
      EXPECT_EQ(cds->SetNodeStartLine(h, startLine), S_OK);
    }
    return h;
  }
  // The preset of -2 is no line number, so a call that succeeds without writing its result shows
  // up in the comparison.
  int32_t startLine(ICodeDataStructure* cds, OLE_HANDLE h) {
    int32_t line = -2;
    EXPECT_EQ(cds->GetNodeStartLine(h, &line), S_OK);
    return line;
  }
  int32_t state(ICodeDataStructure* cds) {
    int32_t s = -1;
    cds->GetCurrentState(&s);
    return s;
  }
  // True when no transaction is open (EndTransaction is refused for that reason).
  bool noTransaction(ICodeDataStructure* cds) {
    // This is not a pure question: if a transaction is open, the call closes it and answers false,
    // as the text is then "hr 0". Use it only where the transaction is expected to be over.
    return errorOf(cds->EndTransaction()) == "Invalid use of EndTransaction without corresponding BeginTransaction";
  }
  // `done` starts as 7, neither true nor false here, so a parse that leaves its result unwritten
  // is noticed. `expect` concerns the HRESULT; whether the parse was carried through is the
  // returned value.
  VARIANT_BOOL parse(ICodeDataStructure* cds, const char* text, bool abort = false, HRESULT expect = S_OK) {
    VARIANT_BOOL done = 7;
    EXPECT_EQ(cds->ParseString(Text(text), abort ? 1 : 0, 0, &done), expect);
    return done;
  }
};

const char GOOD[] = "Class cA\n  Procedure P\n  End_Procedure\nEnd_Class\nUse x\n";
// Class cB begins while cA is still open, and this gives the parse its error.
const char BROKEN[] = "Class cA\n  Procedure P\n  End_Procedure\nClass cB\nEnd_Class\n";

TEST_F(CdsHost, RegisteredClassAndItsInterfaces) {
  CLSID versioned{};
  // The versioned ProgID must lead to the same class as the plain one that create() uses.
  EXPECT_EQ(CLSIDFromProgID(u"Codemere.CodeDataStructure.12.0", &versioned), S_OK);
  EXPECT_TRUE(versioned == CLSID_CodeDataStructure);
  ICodeDataStructure* cds = create();
  auto* info = keep(query<IProvideClassInfo2>(cds));
  GUID source{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == _ICodeDataStructureEvents::IID_);
  auto* support = keep(query<ISupportErrorInfo>(cds));
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ICodeDataStructure::IID_), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ICDSConnection::IID_), S_FALSE);
  // The query itself is the check: it expects S_OK, and keep() just disposes of the reference.
  keep(query<ICDSConnection>(cds));
  auto* container = keep(query<IConnectionPointContainer>(cds));
  IConnectionPoint* point = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(IPropertyNotifySink::IID_, &point), S_OK);
  keep(point);

  // Aggregated: the outer object gets the inner unknown, which answers
  // the class's interfaces; their reference counts are the outer's.
  struct Outer final : ComObject<Outer, IDispatch> {
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
      return E_NOTIMPL;
    }
  };
  // While an outer object is given, creation may ask for IUnknown alone, because that inner
  // unknown is the one interface not passed on to the outer object. Asking for ICodeDataStructure
  // directly is therefore refused with E_INVALIDARG.
  auto* outer = keep(new Outer);
  void* inner = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_CodeDataStructure, outer, CLSCTX_INPROC_SERVER, ICodeDataStructure::IID_, &inner),
            E_INVALIDARG);
  ASSERT_EQ(CoCreateInstance(CLSID_CodeDataStructure, outer, CLSCTX_INPROC_SERVER, IUnknown::IID_, &inner), S_OK);
  auto* innerUnknown = static_cast<IUnknown*>(inner);
  void* face = nullptr;
  ASSERT_EQ(innerUnknown->QueryInterface(ICodeDataStructure::IID_, &face), S_OK);
  // The count already includes the reference that QueryInterface placed on the outer object for
  // `face`. One AddRef through the inner interface must raise it by one, and two Releases then
  // give back both. The inner unknown goes last, since it keeps the aggregated object alive.
  const ULONG outerBefore = references(outer);
  auto* aggregated = static_cast<ICodeDataStructure*>(face);
  aggregated->AddRef();
  EXPECT_EQ(references(outer), outerBefore + 1);
  aggregated->Release();
  aggregated->Release();  // the reference QueryInterface gave the outer
  innerUnknown->Release();
}

TEST_F(CdsHost, InsertsFireTheirEventsInsideOneTransaction) {
  ICodeDataStructure* cds = create();
  Sink* sink = listen(cds);
  std::string insideCreate;
  sink->act = [&](DISPID id, DISPPARAMS* p) {
    // Arguments are stored in reverse, so for Create with handle and reason the handle is in
    // rgvarg[1]. The delete is tried in state 2 and must be refused; the recorded events show no
    // extra Begin or End for that attempt.
    if (id == DISPID_OnCreateNode) insideCreate = errorOf(cds->DeleteNode(OLE_HANDLE(p->rgvarg[1].lVal), 0));
  };
  OLE_HANDLE a = insert(cds, cds::GUID_tClassNode, "cA");
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(a) + " 0 @2",
                                                    "AfterCreate " + H(a) + " 0 @0", "End @0"}));
  EXPECT_EQ(insideCreate, "Invalid use of DeleteNode in current state");
  VARIANT got;
  VariantInit(&got);
  ASSERT_EQ(cds->GetNode(a, &got), S_OK);
  EXPECT_EQ(recordName(got), "cA");
  VariantClear(&got);

  // Transactions nest and only the outermost pair fires: two BeginTransaction calls, an insert
  // with its own transaction and two EndTransaction calls give one Begin and one End. Without the
  // counting, the insert's End would come while the caller's transaction is still open.
  ASSERT_EQ(cds->BeginTransaction(), S_OK);
  ASSERT_EQ(cds->BeginTransaction(), S_OK);
  OLE_HANDLE b = insert(cds, cds::GUID_tUseNode, "x");
  EXPECT_EQ(cds->EndTransaction(), S_OK);
  EXPECT_EQ(cds->EndTransaction(), S_OK);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(b) + " 0 @2",
                                                    "AfterCreate " + H(b) + " 0 @0", "End @0"}));
  EXPECT_TRUE(noTransaction(cds));

  // The calls are stored as lambdas so that each one runs inside the loop, where its error text
  // and events can be read right after it. These arguments are checked within the transaction, so
  // a refusal fires Begin and End with nothing between them and must leave no transaction open.
  struct Refusal {
    const char* what;
    std::function<HRESULT()> call;
    std::string text;
  };
  Record use(cds::GUID_tUseNode, "y");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  OLE_HANDLE out = 0;
  const Refusal refusals[] = {
      {"append under a leaf", [&] { return cds->AppendChildNode(b, use.v, 0, &out); },
       "Invalid parent handle, must be a non-leaf CDS node"},
      {"no record", [&] { return cds->InsertNodeBefore(0, number, 0, &out); },
       "Invalid argument, must be a CDS node struct"},
      {"made-up handle", [&] { return cds->InsertNodeBefore(a + 999, use.v, 0, &out); }, "Invalid CDS node handle"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(errorOf(r.call()), r.text) << r.what;
    EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "End @0"})) << r.what;
    EXPECT_TRUE(noTransaction(cds)) << r.what;
  }
  OLE_HANDLE first = 0;
  ASSERT_EQ(cds->GetFirstChild(0, &first), S_OK);
  // `third` starts as 1 because the expected answer is 0: an end of the sibling chain that was not
  // written would otherwise look right.
  OLE_HANDLE second = 0, third = 1;
  ASSERT_EQ(cds->GetNextSibling(first, &second), S_OK);
  ASSERT_EQ(cds->GetNextSibling(second, &third), S_OK);
  EXPECT_EQ(std::vector<OLE_HANDLE>({first, second, third}), std::vector<OLE_HANDLE>({a, b, 0}));

  // A change made by a sink after the create runs inside the open transaction.
  sink->act = [&](DISPID id, DISPPARAMS* p) {
    // In the after-event the state is back to 0, so the delete is allowed. It joins the
    // transaction of the insert, hence its events come before the single End. The insert still
    // succeeds and returns a handle, though the node behind it is already deleted.
    if (id == DISPID_OnAfterCreateNode) {
      EXPECT_EQ(cds->DeleteNode(OLE_HANDLE(p->rgvarg[1].lVal), 0), S_OK);
    }
  };
  OLE_HANDLE c = insert(cds, cds::GUID_tUseNode, "z");
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(c) + " 0 @2",
                                                    "AfterCreate " + H(c) + " 0 @0", "Delete " + H(c) + " 0 @2",
                                                    "AfterDelete " + H(c) + " 0 @0", "End @0"}));
  EXPECT_EQ(errorOf(cds->GetNodeType(c, &number.lVal)), "Invalid CDS node handle");
}

TEST_F(CdsHost, DeletedNodeComesBackOnceWithItsLines) {
  ICodeDataStructure* cds = create();
  OLE_HANDLE a = insert(cds, cds::GUID_tClassNode, "cA", 7);
  Sink* sink = listen(cds);
  ASSERT_EQ(cds->DeleteNode(a, 0), S_OK);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Delete " + H(a) + " 0 @2",
                                                    "AfterDelete " + H(a) + " 0 @0", "End @0"}));
  VARIANT got;
  VariantInit(&got);
  EXPECT_EQ(errorOf(cds->GetNode(a, &got)), "Invalid CDS node handle");
  EXPECT_EQ(errorOf(cds->GetNodeFromLine(7, &a)), "Invalid CDS node handle");  // the line still names it
  OLE_HANDLE back = 0;
  ASSERT_EQ(cds->InsertDeletedNodeBefore(0, a, CDSUPDATE_FROM_UNDO, &back), S_OK);
  EXPECT_EQ(back, a);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(a) + " 2 @2",
                                                    "AfterCreate " + H(a) + " 2 @0", "End @0"}));
  EXPECT_EQ(startLine(cds, a), 7);
  // The node is in the tree again and no longer among the deleted ones, so a second restore finds
  // nothing under this handle.
  EXPECT_EQ(errorOf(cds->InsertDeletedNodeBefore(0, a, 0, &back)), "Invalid CDS node handle");
  EXPECT_TRUE(noTransaction(cds));
}

// The before-event and the after-event both get the record as it was before the change, plus the
// four line ids of a class node. A sink can thus compare or undo in either one. The last argument
// of the update is passed through, shown as 1 and then 0.
TEST_F(CdsHost, UpdatesHandTheOldRecordAndTheSnapshot) {
  ICodeDataStructure* cds = create();
  OLE_HANDLE a = insert(cds, cds::GUID_tClassNode, "cA", 3);
  Sink* sink = listen(cds);
  Record procedure(cds::GUID_tProcedureNode, "P");
  // A class node can't become a procedure: the record must be of the node's own kind. The refusal
  // comes inside the transaction, so Begin and End fire without an Update.
  EXPECT_EQ(errorOf(cds->UpdateNode(a, procedure.v, 0)),
            "Incompatible node type update, node data is not compatible with the actual node type");
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "End @0"}));
  Record renamed(cds::GUID_tClassNode, "cB");
  ASSERT_EQ(cds->UpdateNode(a, renamed.v, 1), S_OK);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Update " + H(a) + " old=cA ids4 1 @2",
                                                    "AfterUpdate " + H(a) + " old=cA ids4 1 @0", "End @0"}));
  ASSERT_EQ(cds->UpdateNodeName(a, Text("cC"), 0), S_OK);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Update " + H(a) + " old=cB ids4 0 @2",
                                                    "AfterUpdate " + H(a) + " old=cB ids4 0 @0", "End @0"}));
  BSTR name = nullptr;
  ASSERT_EQ(cds->GetNodeName(a, &name), S_OK);
  EXPECT_EQ(narrow(name), "cC");
  SysFreeString(name);
  // An update replaces the record alone; the start line set before both updates is unchanged.
  EXPECT_EQ(startLine(cds, a), 3);
}

TEST_F(CdsHost, ReadOnlyMethodsAndTheirTexts) {
  ICodeDataStructure* cds = create();
  OLE_HANDLE none = 9;
  // Handle 0 stands for the root. It can be asked for its children and is returned as the parent
  // of a top-level node, but asking for its own parent is an error.
  EXPECT_EQ(cds->GetFirstChild(0, &none), S_OK);
  EXPECT_EQ(none, 0u);
  OLE_HANDLE cls = insert(cds, cds::GUID_tClassNode, "cA");
  Record use(cds::GUID_tUseNode, "x");
  OLE_HANDLE leaf = 0;
  ASSERT_EQ(cds->AppendChildNode(cls, use.v, 0, &leaf), S_OK);
  OLE_HANDLE h = 9;
  EXPECT_EQ(cds->GetParent(cls, &h), S_OK);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(cds->GetParent(leaf, &h), S_OK);
  EXPECT_EQ(h, cls);
  // A leaf answers 0 with success, just like a non-leaf without children. IsNonLeafNode is the
  // call that tells the two apart.
  EXPECT_EQ(cds->GetFirstChild(leaf, &h), S_OK);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(errorOf(cds->GetParent(0, &h)), "Invalid CDS node handle");
  VARIANT_BOOL nonLeaf = 7;
  EXPECT_EQ(cds->IsNonLeafNode(cls, &nonLeaf), S_OK);
  EXPECT_EQ(nonLeaf, 1);

  int32_t line = 0;
  struct LineCase {
    HRESULT (ICodeDataStructure::*get)(OLE_HANDLE, int32_t*);
    OLE_HANDLE node;
    const char* text;
  };
  const LineCase lines[] = {
      {&ICodeDataStructure::GetNodeStartLine, leaf, "Node has no start line assigned"},
      {&ICodeDataStructure::GetNodeEndHeaderLine, cls, "Node has no end header line assigned"},
      {&ICodeDataStructure::GetNodeStartFooterLine, cls, "Node has no start footer line assigned"},
      {&ICodeDataStructure::GetNodeEndLine, cls, "Node has no end line assigned"},
      {&ICodeDataStructure::GetNodeEndHeaderLine, leaf, "Invalid node type, must be a non-leaf CDS node"},
      {&ICodeDataStructure::GetNodeStartFooterLine, leaf, "Invalid node type, must be a non-leaf CDS node"},
  };
  // A leaf has no header or footer, so for those lines it is refused by its type, while a class
  // node without a value gets the "not assigned" text. The type is therefore checked before the
  // value.
  for (const LineCase& c : lines) EXPECT_EQ(errorOf((cds->*c.get)(c.node, &line)), c.text);
  ASSERT_EQ(cds->SetNodeStartLine(cls, 10), S_OK);
  ASSERT_EQ(cds->SetNodeEndHeaderLine(cls, 10), S_OK);
  ASSERT_EQ(cds->SetNodeStartFooterLine(cls, 12), S_OK);
  ASSERT_EQ(cds->SetNodeEndLine(cls, 13), S_OK);
  EXPECT_EQ(cds->GetNodeStartFooterLine(cls, &line), S_OK);
  EXPECT_EQ(line, 12);
  EXPECT_EQ(cds->GetNodeFromLine(11, &h), S_OK);
  EXPECT_EQ(h, cls);

  // The snapshot belongs to the caller and holds one element per line of the node, four for a
  // class. Its size is what ties it to a kind of node, so the leaf refuses it, and a null array is
  // refused with the same text.
  SAFEARRAY* snapshot = nullptr;
  ASSERT_EQ(cds->GetNodeLineData(cls, &snapshot), S_OK);
  EXPECT_EQ(snapshot->rgsabound[0].cElements, 4u);
  EXPECT_EQ(errorOf(cds->RestoreNodeLineData(leaf, snapshot)),
            "Invalid CDS node line data, unexpected line data array size");
  EXPECT_EQ(errorOf(cds->RestoreNodeLineData(cls, nullptr)),
            "Invalid CDS node line data, unexpected line data array size");
  // The start line is moved to 20 first, so that reading 10 afterwards proves the restore wrote it
  // back.
  ASSERT_EQ(cds->SetNodeStartLine(cls, 20), S_OK);
  EXPECT_EQ(cds->RestoreNodeLineData(cls, snapshot), S_OK);
  EXPECT_EQ(startLine(cds, cls), 10);
  SafeArrayDestroy(snapshot);
}

TEST_F(CdsHost, FileNameChangesFireOnceTheTextDiffers) {
  ICodeDataStructure* cds = create();
  Sink* sink = listen(cds);
  struct Case {
    const char* set;  // null: a null BSTR
    std::vector<std::string> events;
  };
  // The cases build on each other: each one starts with the name the previous one left. Names are
  // compared by their text, with case counting and null equal to empty, so setting the same text
  // through a new BSTR fires nothing.
  const Case cases[] = {
      {"", {}},  // null to empty: equal
      {"main.src", {"FileNameChanged '' 'main.src' @0"}},
      {"main.src", {}},  // the same text in another BSTR
      {"MAIN.src", {"FileNameChanged 'main.src' 'MAIN.src' @0"}},
      {"", {"FileNameChanged 'MAIN.src' '' @0"}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    BSTR value = c.set ? SysAllocString(Text(c.set).b) : nullptr;
    EXPECT_EQ(cds->put_FileName(value), S_OK);
    SysFreeString(value);
    EXPECT_EQ(sink->take(), c.events) << (c.set ? c.set : "null");
  }
  // The variable gets a non-null value so that the null expected afterwards must have been written
  // by the call. An unset name is returned as a null BSTR with S_OK.
  BSTR got = reinterpret_cast<BSTR>(&got);  // an out-parameter: overwritten
  EXPECT_EQ(cds->get_FileName(&got), S_OK);
  EXPECT_EQ(got, nullptr);

  // A sink that renames again while the change is delivered: the sinks
  // after it still get the texts of the first change.
  Sink* second = listen(cds);
  bool renamed = false;
  sink->act = [&](DISPID id, DISPPARAMS*) {
    // The flag lets the sink rename once; without it the nested change would call the sink again.
    if (id == DISPID_OnFileNameChanged && !std::exchange(renamed, true)) {
      EXPECT_EQ(cds->put_FileName(Text("b.src")), S_OK);
    }
  };
  EXPECT_EQ(cds->put_FileName(Text("a.src")), S_OK);
  // The nested change is delivered to both sinks before the outer delivery reaches the second one.
  // That sink therefore hears of "a.src" to "b.src" first, and then of the older change with its
  // own texts, not with the current name.
  EXPECT_EQ(second->take(), (std::vector<std::string>{"FileNameChanged 'a.src' 'b.src' @0",
                                                      "FileNameChanged '' 'a.src' @0"}));
}

TEST_F(CdsHost, DeliveryEndsAtAFailingSink) {
  ICodeDataStructure* cds = create();
  Sink* first = listen(cds);
  Sink* second = listen(cds);
  first->answer = E_FAIL;
  // The sink's failure ends the delivery but is not passed to the caller, and the transaction is
  // open all the same. The second sink misses Begin and later gets End, so a sink can't count on
  // seeing the two in pairs.
  EXPECT_EQ(cds->BeginTransaction(), S_OK);
  EXPECT_EQ(first->take(), std::vector<std::string>{"Begin @0"});
  EXPECT_TRUE(second->got.empty());
  first->answer = S_OK;
  EXPECT_EQ(cds->EndTransaction(), S_OK);
  EXPECT_EQ(second->take(), std::vector<std::string>{"End @0"});
}

TEST_F(CdsHost, MergesMoveTheOtherTreeWithShiftedLines) {
  ICodeDataStructure* cds = create();
  ICodeDataStructure* other = create();
  OLE_HANDLE a = insert(other, cds::GUID_tClassNode, "cA", 0);
  OLE_HANDLE b = insert(other, cds::GUID_tUseNode, "x", 5);
  Sink* sink = listen(cds);
  Sink* otherSink = listen(other);
  // The returned array lists the handles of the merged top-level nodes in tree order and must be
  // destroyed by the caller.
  SAFEARRAY* merged = nullptr;
  ASSERT_EQ(cds->MergeDocument(0, other, 10, 0, &merged), S_OK);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->rgsabound[0].cElements, 2u);
  const auto* handles = static_cast<const OLE_HANDLE*>(merged->pvData);
  EXPECT_EQ(handles[0], a);
  EXPECT_EQ(handles[1], b);
  SafeArrayDestroy(merged);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(a) + " 4 @2",
                                                    "AfterCreate " + H(a) + " 4 @0", "Create " + H(b) + " 4 @2",
                                                    "AfterCreate " + H(b) + " 4 @0", "End @0"}));
  EXPECT_TRUE(otherSink->got.empty());
  EXPECT_EQ(startLine(cds, a), 10);
  EXPECT_EQ(startLine(cds, b), 15);
  OLE_HANDLE h = 9;
  EXPECT_EQ(other->GetFirstChild(0, &h), S_OK);
  EXPECT_EQ(h, 0u);
  int32_t kind = 0;
  EXPECT_EQ(errorOf(other->GetNodeType(a, &kind)), "Invalid CDS node handle");

  // Before a node, with a negative offset: the moved nodes lose their line ids.
  OLE_HANDLE c = insert(other, cds::GUID_tUseNode, "y", 2);
  ASSERT_EQ(cds->MergeDocumentBeforeNode(b, other, -1, 1, &merged), S_OK);
  SafeArrayDestroy(merged);
  sink->take();
  EXPECT_EQ(cds->GetPreviousSibling(b, &h), S_OK);
  EXPECT_EQ(h, c);
  int32_t line = 0;
  EXPECT_EQ(errorOf(cds->GetNodeStartLine(c, &line)), "Node has no start line assigned");

  struct Refusal {
    const char* what;
    std::function<HRESULT()> call;
    std::string text;  // empty: E_INVALIDARG and no event
  };
  auto* connection = keep(query<ICDSConnection>(cds));
  // The object has two COM interfaces as bases, so its conversion to the IUnknown that `owned`
  // stores would be ambiguous. The cast settles which of the two is used.
  ICodeDataStructure* foreign = keep(static_cast<ICodeDataStructure*>(new ForeignTree));
  auto* foreignConnection = keep(query<ICDSConnection>(foreign));
  const Refusal refusals[] = {
      {"another class", [&] { return cds->MergeDocument(0, foreign, 0, 0, &merged); },
       "Invalid parent handle, must be a non-leaf CDS node"},
      {"another class before a node", [&] { return cds->MergeDocumentBeforeNode(b, foreign, 0, 0, &merged); },
       "Invalid parent handle, must be a non-leaf CDS node"},
      {"null", [&] { return cds->MergeDocument(0, nullptr, 0, 0, &merged); }, ""},
      {"itself", [&] { return cds->MergeDocument(0, cds, 0, 0, &merged); },
       "Unable to merge a code data structure into itself"},
      {"under a leaf", [&] { return cds->MergeDocument(b, other, 0, 0, &merged); },
       "Invalid parent handle, must be a non-leaf CDS node"},
      {"before the root", [&] { return cds->MergeDocumentBeforeNode(0, other, 0, 0, &merged); },
       "Invalid CDS node handle"},
  };
  for (const Refusal& r : refusals) {
    // The result is kept because the call may run once only and the error text can be taken once.
    // A null source is refused before the transaction begins and fires nothing; the other refusals
    // come inside it.
    HRESULT hr = r.call();
    if (r.text.empty()) {
      EXPECT_EQ(hr, E_INVALIDARG) << r.what;
      EXPECT_TRUE(sink->take().empty()) << r.what;
    } else {
      EXPECT_EQ(errorOf(hr), r.text) << r.what;
      EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "End @0"})) << r.what;
    }
    // `merged` still holds the address of the array destroyed above, so null here proves that the
    // refused call cleared its out-parameter.
    EXPECT_EQ(merged, nullptr) << r.what;
  }
  EXPECT_EQ(connection->Swap(nullptr), E_INVALIDARG);
  EXPECT_EQ(connection->Swap(foreignConnection), E_INVALIDARG);
}

TEST_F(CdsHost, ParsesReplaceTheTreeAndSetTheState) {
  ICodeDataStructure* cds = create();
  OLE_HANDLE deleted = insert(cds, cds::GUID_tUseNode, "gone");
  ASSERT_EQ(cds->DeleteNode(deleted, 0), S_OK);
  Sink* sink = listen(cds);

  // Errors do not stop a parse unless abort is asked for: the new tree is taken over, the result
  // is 1, and the state becomes limited. EndParse reports the errors as b1 and arrives when the
  // new state is already set.
  EXPECT_EQ(parse(cds, BROKEN), 1);
  EXPECT_EQ(state(cds), CDS_STATE_LIMITED);
  EXPECT_EQ(sink->take(), std::vector<std::string>{"EndParse b1 0 @1"});
  OLE_HANDLE out = 0;
  // In the limited state the tree can't be changed by inserting, restoring or merging.
  EXPECT_EQ(errorOf(cds->AppendDeletedChildNode(0, deleted, 0, &out)), "Invalid use of AppendDeletedChildNode in current state");
  Record use(cds::GUID_tUseNode, "x");
  EXPECT_EQ(errorOf(cds->InsertNodeBefore(0, use.v, 0, &out)), "Invalid use of InsertNodeBefore in current state");
  SAFEARRAY* merged = nullptr;
  // The state is tested before the arguments, since handle 1 and merging the object into itself
  // would otherwise give other errors. The text names MergeDocument although the call is
  // MergeDocumentBeforeNode.
  EXPECT_EQ(errorOf(cds->MergeDocumentBeforeNode(1, cds, 0, 0, &merged)), "Invalid use of MergeDocument in current state");
  OLE_HANDLE first = 0;
  ASSERT_EQ(cds->GetFirstChild(0, &first), S_OK);
  EXPECT_EQ(cds->SetNodeStartLine(first, 0), S_OK);  // lines stay writable

  EXPECT_EQ(parse(cds, GOOD, true), 1);  // aborts only on errors
  EXPECT_EQ(state(cds), CDS_STATE_NORMAL);
  sink->take();
  ASSERT_EQ(cds->GetFirstChild(0, &first), S_OK);
  // An aborted parse keeps the old tree and fires no EndParse, but the state still becomes
  // limited. The object then holds the intact earlier tree and yet refuses changes until a parse
  // without errors.
  EXPECT_EQ(parse(cds, BROKEN, true), 0);
  EXPECT_EQ(state(cds), CDS_STATE_LIMITED);
  EXPECT_TRUE(sink->take().empty());
  BSTR name = nullptr;
  ASSERT_EQ(cds->GetNodeName(first, &name), S_OK);  // the old tree stays
  EXPECT_EQ(narrow(name), "cA");
  SysFreeString(name);

  EXPECT_EQ(parse(cds, GOOD), 1);
  EXPECT_EQ(state(cds), CDS_STATE_NORMAL);
  EXPECT_EQ(sink->take(), std::vector<std::string>{"EndParse b0 0 @0"});
  // A completed parse ends the life of the old handles, and that includes nodes deleted earlier:
  // the one set aside before the first parse can't be restored. This time the state allows the
  // call, so the refusal is about the handle and fires Begin and End.
  EXPECT_EQ(errorOf(cds->GetNodeName(first, &name)), "Invalid CDS node handle");
  EXPECT_EQ(errorOf(cds->AppendDeletedChildNode(0, deleted, 0, &out)), "Invalid CDS node handle");
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "End @0"}));
  ASSERT_EQ(cds->GetFirstChild(0, &first), S_OK);
  EXPECT_EQ(startLine(cds, first), 0);
  int32_t end = 0;
  EXPECT_EQ(cds->GetNodeEndLine(first, &end), S_OK);
  EXPECT_EQ(end, 3);

  VARIANT_BOOL done = 7;
  const std::string missing = (dir / "missing.src").string();
  // A file that can't be opened is an error of the call, not a parse with errors: the result is 0
  // and the state stays as it was.
  EXPECT_EQ(errorOf(cds->ParseFile(Text(missing.c_str()), 0, 0, &done)), "Unable to open input file: " + missing);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(state(cds), CDS_STATE_NORMAL);
  // A null text is parsed as an empty one and replaces the tree with nothing. The third argument,
  // 2, comes back unchanged in EndParse.
  EXPECT_EQ(cds->ParseString(nullptr, 0, 2, &done), S_OK);  // nothing to parse: an empty tree
  EXPECT_EQ(done, 1);
  EXPECT_EQ(sink->take(), std::vector<std::string>{"EndParse b0 2 @0"});
  EXPECT_EQ(cds->GetFirstChild(0, &first), S_OK);
  EXPECT_EQ(first, 0u);

  // Inside a before-event the parses are refused too.
  std::string inside;
  sink->act = [&](DISPID id, DISPPARAMS*) {
    // Create arrives while the change is still under way. A parse at this point would replace the
    // tree the insert is working on, so it is refused, unlike in an after-event.
    if (id == DISPID_OnCreateNode) inside = errorOf(cds->ParseString(Text(GOOD), 0, 0, &done));
  };
  insert(cds, cds::GUID_tUseNode, "y");
  EXPECT_EQ(inside, "Invalid use of ParseString in current state");
}

// A sink that parses during a change replaces the tree under it: the change
// touches no destroyed node and its transaction still closes.
TEST_F(CdsHost, SinkThatReplacesTheTreeMidChange) {
  ICodeDataStructure* cds = create();
  OLE_HANDLE a = insert(cds, cds::GUID_tUseNode, "x");
  Sink* sink = listen(cds);
  VARIANT_BOOL done = 0;
  sink->act = [&](DISPID id, DISPPARAMS*) {
    if (id == DISPID_OnAfterDeleteNode) {
      EXPECT_EQ(cds->ParseString(Text(GOOD), 0, 0, &done), S_OK);
    }
  };
  // The delete was carried out and both its events fired, but the sink's parse then threw away the
  // deleted node. The call finds the handle gone and reports an error, and End still closes the
  // transaction after EndParse.
  EXPECT_EQ(errorOf(cds->DeleteNode(a, 0)), "Invalid CDS node handle");
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Delete " + H(a) + " 0 @2",
                                                    "AfterDelete " + H(a) + " 0 @0", "EndParse b0 0 @0", "End @0"}));
  EXPECT_TRUE(noTransaction(cds));

  sink->act = [&](DISPID id, DISPPARAMS*) {
    if (id == DISPID_OnAfterCreateNode) {
      EXPECT_EQ(cds->ParseString(Text(BROKEN), 0, 0, &done), S_OK);
    }
  };
  Record use(cds::GUID_tUseNode, "y");
  OLE_HANDLE b = 0;
  // The insert succeeds although its node went with the old tree, so `b` is a handle that is
  // already out of use. End shows state 1 because the sink's parse had errors.
  EXPECT_EQ(cds->InsertNodeBefore(0, use.v, 0, &b), S_OK);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(b) + " 0 @2",
                                                    "AfterCreate " + H(b) + " 0 @0", "EndParse b1 0 @1", "End @1"}));
  EXPECT_EQ(state(cds), CDS_STATE_LIMITED);
  // The handler is removed first; the clean parse that follows brings the object back to the
  // normal state, which the merge needs in order to start.
  sink->act = nullptr;
  EXPECT_EQ(parse(cds, GOOD), 1);
  EXPECT_TRUE(noTransaction(cds));

  // A merge stops once a sink has left the object limited; what is not
  // merged yet stays in the other object.
  ICodeDataStructure* other = create();
  // Two top-level nodes make the stop visible: the first is moved and its after-event leaves the
  // object limited, so the merge checks the state again before the second.
  OLE_HANDLE first = insert(other, cds::GUID_tUseNode, "first");
  OLE_HANDLE second = insert(other, cds::GUID_tUseNode, "second");
  sink->take();
  sink->act = [&](DISPID id, DISPPARAMS*) {
    if (id == DISPID_OnAfterCreateNode) {
      EXPECT_EQ(cds->ParseString(Text(BROKEN), 0, 0, &done), S_OK);
    }
  };
  SAFEARRAY* merged = nullptr;
  EXPECT_EQ(errorOf(cds->MergeDocument(0, other, 0, 0, &merged)), "Invalid use of MergeDocument in current state");
  // No handles are returned for a merge that stopped halfway, even though one node had already
  // left the other object.
  EXPECT_EQ(merged, nullptr);
  EXPECT_EQ(sink->take(), (std::vector<std::string>{"Begin @0", "Create " + H(first) + " 4 @2",
                                                    "AfterCreate " + H(first) + " 4 @0", "EndParse b1 0 @1",
                                                    "End @1"}));
  EXPECT_EQ(state(cds), CDS_STATE_LIMITED);
  OLE_HANDLE left = 0;
  ASSERT_EQ(other->GetFirstChild(0, &left), S_OK);
  EXPECT_EQ(left, second);
}

TEST_F(CdsHost, ConnectedEditorCarriesTheLines) {
  editctl::EditorHost host;
  const std::string text = "Use a\nClass cA\nEnd_Class\n";
  host.LoadText(text);
  IEditorControl* editor = host.Control();
  // Counts are compared with this starting value, as the host may hold references of its own.
  const ULONG before = references(editor);
  ICodeDataStructure* cds = create();
  auto* connection = keep(query<ICDSConnection>(cds));
  EXPECT_EQ(connection->Connect(nullptr), E_INVALIDARG);
  // The object is a valid COM object but offers no editor interface, so it is refused in the same
  // way as null.
  EXPECT_EQ(connection->Connect(cds), E_INVALIDARG);  // no editor interface
  host.ClearCalls();
  ASSERT_EQ(connection->Connect(editor), S_OK);
  using editctl::EditorCall;
  using editctl::EditorOp;
  EXPECT_EQ(host.MarkerCalls(), std::vector<EditorCall>{{EditorOp::ClearLineMarkers}});

  host.ClearCalls();
  EXPECT_EQ(parse(cds, text.c_str()), 1);
  std::vector<EditorCall> markers = host.MarkerCalls();
  // The markers are cleared twice before the new ones are set. The new ones are written in
  // strictly rising line order, so no line is set twice.
  ASSERT_GE(markers.size(), 3u);
  EXPECT_EQ(markers[0].op, EditorOp::ClearLineMarkers);
  EXPECT_EQ(markers[1].op, EditorOp::ClearLineMarkers);
  for (std::size_t i = 2; i < markers.size(); ++i) {
    EXPECT_EQ(markers[i].op, EditorOp::SetLineMarker);
    if (i > 2) {
      EXPECT_LT(markers[i - 1].a, markers[i].a);
    }
  }
  OLE_HANDLE use = 0, cls = 0;
  ASSERT_EQ(cds->GetFirstChild(0, &use), S_OK);
  ASSERT_EQ(cds->GetNextSibling(use, &cls), S_OK);
  EXPECT_EQ(startLine(cds, cls), 1);
  ASSERT_TRUE(host.SetCaret(0, 5));
  host.Type("\nx\ny");  // two lines typed above the class
  EXPECT_EQ(startLine(cds, cls), 3);

  ASSERT_EQ(connection->Connect(editor), S_OK);  // the same editor again: emptied
  EXPECT_EQ(cds->GetFirstChild(0, &use), S_OK);
  EXPECT_EQ(use, 0u);
  EXPECT_EQ(references(editor), before + 2);  // the object's and its line map's
  host.ClearCalls();
  ASSERT_EQ(connection->Disconnect(), S_OK);
  // Disconnecting gives back both references and leaves the markers in the editor as they are.
  EXPECT_TRUE(host.MarkerCalls().empty());
  EXPECT_EQ(references(editor), before);
  ASSERT_EQ(connection->Connect(editor), S_OK);
  host.ClearCalls();
  // Both entries leave the list before the Release calls, or TearDown would release them again.
  // The object is destroyed while still connected, and it too must return its editor references
  // without touching the markers.
  owned.erase(std::find(owned.begin(), owned.end(), connection));
  connection->Release();
  owned.erase(std::find(owned.begin(), owned.end(), cds));
  cds->Release();
  EXPECT_TRUE(host.MarkerCalls().empty());
  EXPECT_EQ(references(editor), before);
}

TEST_F(CdsHost, SwapExchangesTreesButNotEditors) {
  editctl::EditorHost host;
  host.LoadText("l0\nl1\nl2\nl3\n");
  ICodeDataStructure* a = create();
  ICodeDataStructure* b = create();
  auto* ca = keep(query<ICDSConnection>(a));
  auto* cb = keep(query<ICDSConnection>(b));
  // Connecting comes before the parse because it empties the tree.
  ASSERT_EQ(ca->Connect(host.Control()), S_OK);
  ASSERT_EQ(a->put_FileName(Text("a.src")), S_OK);
  EXPECT_EQ(parse(a, BROKEN), 1);
  ASSERT_EQ(b->put_FileName(Text("b.src")), S_OK);
  OLE_HANDLE node = insert(b, cds::GUID_tUseNode, "x", 2);
  // The sinks are connected after the setup, so an event in either list would come from the swap,
  // which is expected to fire none.
  Sink* sa = listen(a);
  Sink* sb = listen(b);

  // The file name and the parse state travel with the tree: `a` becomes "b.src" in the normal
  // state, and `b` takes over the limited one. The editor connection stays with the object it was
  // made on.
  ASSERT_EQ(ca->Swap(cb), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(a->get_FileName(&name), S_OK);
  EXPECT_EQ(narrow(name), "b.src");
  SysFreeString(name);
  ASSERT_EQ(b->get_FileName(&name), S_OK);
  EXPECT_EQ(narrow(name), "a.src");
  SysFreeString(name);
  EXPECT_EQ(state(a), CDS_STATE_NORMAL);
  EXPECT_EQ(state(b), CDS_STATE_LIMITED);
  EXPECT_TRUE(sa->got.empty());
  EXPECT_TRUE(sb->got.empty());
  // The tree that came over is looked up in a's editor now.
  host.ClearCalls();
  ASSERT_EQ(a->SetNodeStartLine(node, 3), S_OK);
  EXPECT_FALSE(host.MarkerCalls().empty());
  EXPECT_EQ(startLine(a, node), 3);
  host.ClearCalls();
  OLE_HANDLE first = 0;
  ASSERT_EQ(b->GetFirstChild(0, &first), S_OK);
  // This tree had its lines in the editor before the swap. Its new owner has no editor, so setting
  // a line must succeed without a marker call.
  ASSERT_EQ(b->SetNodeStartLine(first, 1), S_OK);
  EXPECT_TRUE(host.MarkerCalls().empty());
}

// A script-style client: names looked up, calls made through Invoke.
TEST_F(CdsHost, ScriptClientParsesWalksAndEdits) {
  const fs::path file = dir / "small.src";
  std::ofstream(file) << "Use first\nClass cOne\nEnd_Class\n";
  ICodeDataStructure* cds = create();
  auto id = [&](const char16_t* name) {
    // GetIDsOfNames takes a non-const string pointer, hence the cast. The caller below asks for
    // "parsefile" in lower case, so names are matched without regard to case.
    LPOLESTR n = const_cast<LPOLESTR>(name);
    DISPID d = DISPID_UNKNOWN;
    EXPECT_EQ(cds->GetIDsOfNames(IID{}, &n, 1, 0, &d), S_OK) << narrow(name);
    return d;
  };
  auto call = [&](const char16_t* name, std::vector<VARIANT> args, VARIANT* result) {
    // The arguments are given here in their declared order, unlike the reversed array that a sink
    // receives.
    return platDispCall(cds, id(name), DISPATCH_METHOD, args.data(), uint32_t(args.size()), result, nullptr, nullptr);
  };
  auto i4 = [](int32_t n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  };
  Text path(file.string().c_str());
  VARIANT fileArg;
  VariantInit(&fileArg);
  fileArg.vt = VT_BSTR;
  // The variant borrows the string from `path`, so it is not cleared; clearing it would free the
  // text a second time.
  fileArg.bstrVal = path;
  VARIANT result;
  VariantInit(&result);
  // The abort flag is passed as a VT_I4, as a script might, and is converted to the declared
  // boolean. The parse result, an out-parameter in C++, comes back as the return value.
  ASSERT_EQ(call(u"parsefile", {fileArg, i4(0), i4(0)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);

  std::vector<std::string> names;
  ASSERT_EQ(call(u"GetFirstChild", {i4(0)}, &result), S_OK);
  while (result.lVal != 0) {
    // The handle is copied out because `result` is overwritten by the GetNextSibling call at the
    // end of the loop. A handle of 0 ends the walk.
    const int32_t h = result.lVal;
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(call(u"GetNodeName", {i4(h)}, &name), S_OK);
    names.push_back(narrow(name.bstrVal));
    VariantClear(&name);
    // The second node is renamed after its old name was collected, so the list still ends with
    // "cOne". The walk goes on from the same handle, which the rename leaves valid.
    if (names.size() == 2) {
      Text renamed("cTwo");
      VARIANT text;
      VariantInit(&text);
      text.vt = VT_BSTR;
      text.bstrVal = renamed;
      ASSERT_EQ(call(u"UpdateNodeName", {i4(h), text, i4(0)}, nullptr), S_OK);
      ASSERT_EQ(call(u"GetNodeName", {i4(h)}, &name), S_OK);
      EXPECT_EQ(narrow(name.bstrVal), "cTwo");
      VariantClear(&name);
    }
    ASSERT_EQ(call(u"GetNextSibling", {i4(h)}, &result), S_OK);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first", "cOne"}));
  EXPECT_EQ(call(u"GetNodeName", {i4(12345)}, &result), DISP_E_EXCEPTION);
  LPOLESTR unknown = const_cast<LPOLESTR>(u"GetNodeNames");  // a misspelt name
  // The preset of 5 shows that a failed lookup writes DISPID_UNKNOWN rather than leaving the old
  // value.
  DISPID unknownId = 5;
  EXPECT_EQ(cds->GetIDsOfNames(IID{}, &unknown, 1, 0, &unknownId), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(unknownId, DISPID_UNKNOWN);
  VARIANT put;
  VariantInit(&put);
  put.vt = VT_BSTR;
  put.bstrVal = path;
  ASSERT_EQ(platDispCall(cds, id(u"FileName"), DISPATCH_PROPERTYPUT, &put, 1, nullptr, nullptr, nullptr), S_OK);
  // The property is written by its looked-up name and read back by its number, 1, so both must
  // lead to the same member. The returned BSTR belongs to `result` and is freed by VariantClear.
  ASSERT_EQ(platDispCall(cds, 1, DISPATCH_PROPERTYGET, nullptr, 0, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(result.bstrVal), file.string());
  VariantClear(&result);
}

}  // namespace
