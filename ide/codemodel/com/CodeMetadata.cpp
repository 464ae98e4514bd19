/*
 * Answers questions about classes, methods, files and errors from a metadata database that the
 * objects of the process share by name. An object holds one database and at most one attached code
 * data structure, whose tree it registers in the database as the live content of its file; the
 * event sink renews that registration when the tree or its file name changes. Queries run inside
 * open(), which requires a database, holds it for the call and first has followMovedTrees bring
 * the registrations up to date. OpenDatabase therefore comes before any query, while Connect may
 * come before or after it. Automation calls reach the same methods through the dispatch table.
 */
#include "com/CodeMetadata.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cds/Nodes.h"
#include "cmd/ClassQueries.h"
#include "cmd/MetadataArchive.h"
#include "cmd/ObjectQueries.h"
#include "com/CodeDataStructure.h"
#include "com/ComError.h"
#include "com/DispatchArgs.h"
#include "com/DispatchTable.h"
#include "com/Module.h"
#include "com/NodeRecords.h"
#include "platform/com/classinfo.h"
#include "platform/com/comref.h"
#include "platform/com/connpoint.h"
#include "platform/fileio/platfile.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

// Answered by QueryInterface with the object itself: how the component
// knows its own metadata objects behind an interface pointer.
constexpr IID IID_CodeMetadataSelf = {0x3C61F0A2, 0x58E4, 0x4B7D, {0x92, 0x0B, 0x6A, 0x1F, 0xD3, 0x47, 0xC8, 0x25}};

constexpr char NOT_OPEN[] = "Meta database is not open, use OpenDatabase() to open a database";
constexpr char ALREADY_OPEN[] =
    "Meta database is already open, cannot create system base metadata database with an open workspace database";
constexpr char NOT_OBJECT_NODE[] = "Invalid node handle, must be cdsNodeType_Object CDS node";
constexpr char BASE_DATABASE[] = "BaseMetadata.mtd";
// Put into the error text of CreateBaseMetadataDatabase as a fixed value, whatever the platform
// call itself answered.
constexpr std::uint32_t ERROR_ACCESS_DENIED_CODE = 5;

using Database = cmd::CVMXCodeMetadataDatabase;
using DatabaseRef = std::shared_ptr<Database>;

// GetDatabase calls this outside method(), so there the exception reaches the C++ caller directly.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// The databases open in the process, by the name they were opened under
// (compared byte for byte). An entry goes when only the table and one
// object hold its database.
std::map<std::string, DatabaseRef>& openDatabases() {
  static std::map<std::string, DatabaseRef> table;
  return table;
}

// Whether a file that exists is no metadata database at all (its header is
// not one), so that opening it must not write over it.
bool notADatabase(const std::string& name) {
  // A name with no file behind it answers false, which lets OpenDatabase go on to construct a
  // database under it. A directory answers false as well and is left to the constructor.
  if (platFileKind(name.c_str()) != PLAT_KIND_FILE) return false;
  int fd = platOpenFile(name.c_str(), PLAT_READ, PLAT_SHARE_READ);
  // A file that cannot be opened is not judged here; the Database constructor meets the same file
  // next.
  if (fd < 0) return false;
  std::string bytes(cmd::ARCHIVE_HEADER_SIZE, '\0');
  std::int32_t got = platReadFile(fd, bytes.data(), std::uint32_t(bytes.size()));
  platCloseFile(fd);
  // Covers an empty file, one shorter than the header, and a failed read with a negative count.
  if (got < std::int32_t(bytes.size())) return true;
  cmd::FileMap files;
  cds::parser::ConditionalSymbols symbols;
  try {
    // The reader gets the header bytes alone, so even a real database may make it throw for the
    // rest that is not there. That is why the kind of error has to be looked at below.
    cmd::ReadMetadataArchive(bytes, files, symbols);
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    // The three complaints about the header are recognised by their text, so these strings have to
    // match what ReadMetadataArchive throws, letter for letter. Any other runtime_error means the
    // header was accepted, and the file counts as a database.
    return what == "invalid signature" || what == "unsupported version" || what == "incompatible native format";
  }
  return false;
}

class CodeMetadata;

// Every metadata object of the process, so that a database read by one of
// them first drops the trees that the others registered and no longer hold.
std::set<CodeMetadata*>& metadataObjects() {
  // Plain pointers without references: the constructor enters an object and the destructor removes
  // it.
  static std::set<CodeMetadata*> objects;
  return objects;
}

// Throws instead of answering null; the caller releases the reference it gets. A lookup that
// reports success but gives nothing is raised as E_UNEXPECTED.
IRecordInfo* recordInfo(REFGUID guid) {
  HRESULT hr = S_OK;
  IRecordInfo* info = cds::ComponentRecordInfo(guid, &hr);
  if (!info) throw utils::CComError(FAILED(hr) ? hr : E_UNEXPECTED);
  return info;
}

// A record built aside and handed over whole, or cleared when building fails.
template <class R>
struct PendingRecord {
  // Starts zeroed, so that the destructor can clear a record of which only some fields were filled
  // when an exception came.
  R record{};
  IRecordInfo* info;
  explicit PendingRecord(REFGUID guid) : info(recordInfo(guid)) {}
  // Runs after success as well, when handTo has already emptied the record and there is nothing
  // left to free.
  ~PendingRecord() {
    info->RecordClear(&record);
    info->Release();
  }
  // A plain copy moves the strings and arrays to the target, and emptying the source keeps the
  // destructor from freeing them a second time. What the target held before is not freed here, so
  // it has to come in empty, as recordOut sees to.
  void handTo(R* target) {
    *target = record;
    record = R{};
  }
};

// A new VT_RECORD array of `count` records of `guid`.
SAFEARRAY* recordArray(REFGUID guid, std::size_t count) {
  // A count of 0 still gives an array without elements, not null, so a query that finds nothing
  // answers an empty list.
  IRecordInfo* info = recordInfo(guid);
  SAFEARRAYBOUND bound{std::uint32_t(count), 0};
  SAFEARRAY* array = SafeArrayCreateEx(VT_RECORD, 1, &bound, info);
  info->Release();
  if (!array) throw utils::CComError(E_OUTOFMEMORY);
  return array;
}

// Owns an array while its elements are filled: when a text conversion throws halfway, the array
// goes together with the strings already stored in it.
struct ArrayHolder {
  SAFEARRAY* array;
  ~ArrayHolder() {
    if (array) SafeArrayDestroy(array);
  }
  // After this the destructor finds null and leaves the array to the new owner.
  SAFEARRAY* release() { return std::exchange(array, nullptr); }
};

// True is 1 here and not the -1 of VARIANT_TRUE, so readers should compare with zero.
VARIANT_BOOL flag(bool value) { return value ? 1 : 0; }

// Takes the target fields one by one because the class and the method record are separate structs
// that share these members but no base. The fields are overwritten without freeing, so they must
// be empty on entry.
void copySymbol(const cmd::SymbolInfo& from, BSTR& file, std::int32_t& line, BSTR& name,
                std::int32_t& visibility, BSTR& description, VARIANT_BOOL& obsolete) {
  file = utils::ToBSTR(from.file);
  line = from.line;
  name = utils::ToBSTR(from.name);
  visibility = from.visibility;
  description = utils::ToBSTR(from.description);
  obsolete = flag(from.obsolete);
}

// Expects a zeroed record. Each text is a fresh allocation that belongs to the record; if one of
// them throws, the caller's PendingRecord frees those made before it.
void copyClass(cds::tClassMetadata& to, const cmd::ClassInfo& from) {
  copySymbol(from, to.file, to.line, to.name, to.Visibility, to.description, to.obsolete);
  to.superClass = utils::ToBSTR(from.superClass);
  to.mixinClasses = utils::StringVectorToSafeArray(from.mixinClasses);
  to.ClassType = from.classType;
  to.classLibrary = utils::ToBSTR(from.classLibrary);
  to.designerClass = utils::ToBSTR(from.designerClass);
  to.dataAware = flag(from.dataAware);
  to.dataBindable = flag(from.dataBindable);
  to.ddoHost = flag(from.ddoHost);
  to.helpTopic = utils::ToBSTR(from.helpTopic);
  to.compositeClass = utils::ToBSTR(from.compositeClass);
  to.columnBased = flag(from.columnBased);
  to.clsid = utils::ToBSTR(from.clsid);
  to.noDoc = flag(from.noDoc);
  to.ddClass = flag(from.ddClass);
  to.ComponentType = from.componentType;
}

// Needs a zeroed record for the same reason as copyClass. The return type is written into the
// nested record in place, while the parameters become an array of their own.
void copyMethod(cds::tMethodMetadata& to, const cmd::MethodMetadata& from) {
  copySymbol(from, to.file, to.line, to.name, to.Visibility, to.description, to.obsolete);
  to.namePrefix = from.namePrefix;
  to.MethodType = from.methodType;
  to.isGlobal = flag(from.isGlobal);
  to.isOverloaded = flag(from.isOverloaded);
  to.category = utils::ToBSTR(from.category);
  to.noDoc = flag(from.noDoc);
  to.initialValue = utils::ToBSTR(from.initialValue);
  to.columnBased = flag(from.columnBased);
  to.enumList = utils::ToBSTR(from.enumList);
  to.propertyType = utils::ToBSTR(from.propertyType);
  to.foldedProperty = flag(from.foldedProperty);
  to.designTime = flag(from.designTime);
  to.itemParameter = from.itemParameter;
  to.published = flag(from.published);
  cds::DataTypeToRecord(to.returnType, from.returnType);
  to.parameters = cds::ParametersToRecordArray(from.parameters);
}

template <class Names>
SAFEARRAY* textArray(const Names& names) {
  // The copy into a vector lets sets and scopes use the same conversion; the names keep the order
  // of their container.
  return utils::StringVectorToSafeArray(std::vector<std::string>(names.begin(), names.end()));
}

// The classes of one visibility and type with the files their records name.
class ClassFilePairs : public cmd::CMetadataQuery, public cmd::CFileVisitor {
 public:
  ClassFilePairs(cmd::Visibility visibility, cmd::ClassType classType, Database& database,
                 const std::string* fileName)
      : CMetadataQuery(database, fileName, true), visibility(visibility), classType(classType) {}
  // The file of a pair comes from the class's own record, not from the key of the entry being
  // visited. Nothing removes duplicates, so a class name found in two files gives two pairs.
  void Visit(cmd::FileEntry& entry) override {
    for (const auto& [name, cls] : entry.second.classes)
      if (cls.visibility == visibility && cls.classType == classType) result.emplace_back(name, cls.file);
  }
  const cmd::Visibility visibility;
  const cmd::ClassType classType;
  std::vector<std::pair<std::string, std::string>> result;
};

// The keys of the files of one component type.
class ComponentFiles : public cmd::CNameSetQuery, public cmd::CFileVisitor {
 public:
  ComponentFiles(cmd::ComponentType componentType, Database& database, const std::string* fileName)
      : CNameSetQuery(database, fileName, true), componentType(componentType) {}
  void Visit(cmd::FileEntry& entry) override {
    // Collects the key the database files the entry under, not a full path.
    if (entry.second.componentType == componentType) result.insert(entry.first);
  }
  const cmd::ComponentType componentType;
};

class CodeMetadata;
using Self = CodeMetadata;

// Holds its database by shared pointer, one counted reference to the attached object, and a
// registration that says which tree it last entered, where and under what name. The registration
// may fall behind after a swap on either side; treeMoved notices this and followMovedTrees repairs
// it before the next read.
class CodeMetadata final : public DualInterface<CodeMetadata, ICodeMetadata>,
                           public ICDSConnection,
                           public IProvideClassInfo,
                           public ISupportErrorInfo,
                           public cmd::CodeMetadataView {
 public:
  static const DispMember<CodeMetadata> DISPATCH[25];

  // The sink needs its owner before Connect can advise it, as every event is passed on through
  // that pointer.
  CodeMetadata() {
    sink_.owner = this;
    metadataObjects().insert(this);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Answers the address as a CodeMetadata pointer, the type FromInterface casts it back to. With
    // several bases an interface pointer can have a different address, so handing out one of those
    // here would break that cast.
    if (iid == IID_CodeMetadataSelf) *out = this;
    else if (comIidMatches<ICodeMetadata>(iid)) *out = static_cast<ICodeMetadata*>(this);
    else if (iid == ICDSConnection::IID_) *out = static_cast<ICDSConnection*>(this);
    else if (iid == IProvideClassInfo::IID_) *out = static_cast<IProvideClassInfo*>(this);
    else if (iid == ISupportErrorInfo::IID_) *out = static_cast<ISupportErrorInfo*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  // Raising the count again before the clean-up lets callees take and drop references: the count
  // goes 1, 2, 1 and does not reach 0 a second time, which would delete the object twice. The
  // answer comes from the local copy because the object is gone by then.
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) {
      ++count_;  // the final clean-up calls out with this object as a sink
      finalRelease();
      delete this;
    }
    return left;
  }

  // The object behind an interface of this class (one reference the caller
  // releases), or null.
  static CodeMetadata* FromInterface(IUnknown* object) {
    void* self = nullptr;
    // The private id is the test: an object of another class does not know it and yields null, as
    // a null argument does.
    if (!object || FAILED(object->QueryInterface(IID_CodeMetadataSelf, &self))) return nullptr;
    return static_cast<CodeMetadata*>(self);
  }
  const DatabaseRef& database() const { return db_; }

  // cmd::CodeMetadataView
  cmd::CVMXCodeMetadataDatabase& GetDatabase() override {
    // The entry for C++ callers, with the same checks as open() but without its hold: the
    // reference is good only while some owner keeps the database.
    if (!db_) fail(NOT_OPEN);
    followMovedTrees(db_);
    return *db_;
  }
  const std::string* GetAttachedFileName() override {
    // Null means nothing is attached. An attached object without a name gives a pointer to an
    // empty text, which callers have to tell apart, as GetMetadataErrors does.
    if (!attached_) return nullptr;
    // The name is read anew at each call into one member, so the next call overwrites the text
    // behind a pointer given out earlier.
    attachedName_ = cdsFileName();
    return &attachedName_;
  }

  // ICodeMetadata
  HRESULT OpenDatabase(BSTR databaseFile, BSTR searchPath, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    *result = 0;
    return method([&]() -> HRESULT {
      // Both texts are converted before anything changes, so a failing conversion leaves the
      // present database open.
      const std::string name = utils::ToString(databaseFile), path = utils::ToString(searchPath);
      // The old database is let go before the new one is looked for, so a failed open leaves this
      // object with none. Reopening the same name loads it afresh if this object was its last
      // user, and otherwise finds the shared one again.
      if (db_) {
        detachDocument();
        releaseDatabase();
      }
      auto& table = openDatabases();
      auto found = table.find(name);
      if (found != table.end()) {
        // A shared database is taken as it is; the search path of this call is not applied to it.
        db_ = found->second;
      } else {
        // No name names no file the database could be kept in.
        if (name.empty() || notADatabase(name)) return S_OK;
        DatabaseRef fresh;
        // A database that cannot be constructed is reported by the answer 0 with S_OK, not by an
        // error.
        try {
          fresh = std::make_shared<Database>(name, path);
        } catch (const std::exception&) {
          return S_OK;
        }
        // From here the table and this object are the two holders that releaseDatabase counts on.
        table.emplace(name, fresh);
        db_ = fresh;
      }
      // A structure connected before the database was opened gets its tree registered now.
      attachDocument();
      *result = 1;
      return S_OK;
    });
  }
  HRESULT ParseFile(BSTR file) override {
    return open([&](Database& db) {
      db.ParseFile(utils::ToString(file));
      return S_OK;
    });
  }
  HRESULT GetClasses(cmd::Visibility visibility, cmd::ClassType classType, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      cmd::CClassNameFilter query(visibility, classType, db, GetAttachedFileName(), true);
      // The query is passed twice because it plays both parts: it supplies the scope and, as the
      // visitor, collects the matches.
      cmd::WalkScope(query, query);
      *result = utils::StringVectorToSafeArray(query.result);
      return S_OK;
    });
  }
  HRESULT GetClassMetadata(BSTR className, cds::tClassMetadata* out, VARIANT_BOOL* result) override {
    // A null file name makes scopeOf choose the attached file and the project's scope. The two
    // other short forms below work the same way.
    return GetClassMetadataEx(nullptr, className, out, result);
  }
  HRESULT GetClassMethods(BSTR className, cmd::MethodPrefix prefix, cmd::MethodType methodType,
                          cmd::Visibility visibility, VARIANT_BOOL inherited, SAFEARRAY** result) override {
    return GetClassMethodsEx(nullptr, className, prefix, methodType, visibility, inherited, result);
  }
  HRESULT GetClassMethodMetadata(BSTR className, BSTR methodName, cmd::MethodPrefix prefix,
                                 cds::tMethodMetadata* out, VARIANT_BOOL* result) override {
    return GetClassMethodMetadataEx(nullptr, className, methodName, prefix, out, result);
  }
  HRESULT GetClassesEx(cmd::Visibility visibility, cmd::ClassType classType, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      ClassFilePairs query(visibility, classType, db, GetAttachedFileName());
      cmd::WalkScope(query, query);
      // Exactly one element per match, and all of them are filled below. The holder frees the
      // array if a conversion throws on the way.
      ArrayHolder array{recordArray(cds::GUID_tClassFilePair, query.result.size())};
      auto* pairs = static_cast<cds::tClassFilePair*>(array.array->pvData);
      for (std::size_t i = 0; i < query.result.size(); ++i) {
        pairs[i].className = utils::ToBSTR(query.result[i].first);
        pairs[i].FileName = utils::ToBSTR(query.result[i].second);
      }
      *result = array.release();
      return S_OK;
    });
  }
  HRESULT GetClassMetadataEx(BSTR fileName, BSTR className, cds::tClassMetadata* out,
                             VARIANT_BOOL* result) override {
    if (!result || !out) return E_POINTER;
    return open([&](Database& db) {
      *result = 0;
      // Whatever is thrown in here, by the query or while the record is built, becomes the answer
      // 0 with S_OK. The caller's record is untouched then, since it is written in one step at the
      // end. A database that is not open fails earlier, in open(), and is still reported as an
      // error.
      try {
        Scoped scope = scopeOf(fileName);
        cmd::CClassMetadataQuery query(utils::ToString(className), db, scope.name(), scope.project);
        const cmd::ClassInfo& found = query.Execute();
        PendingRecord<cds::tClassMetadata> record(cds::GUID_tClassMetadata);
        copyClass(record.record, found);
        record.handTo(out);
        *result = 1;
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT GetClassMethodsEx(BSTR fileName, BSTR className, cmd::MethodPrefix prefix, cmd::MethodType methodType,
                            cmd::Visibility visibility, VARIANT_BOOL inherited, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      Scoped scope = scopeOf(fileName);
      // Nothing is caught here, unlike in the metadata queries: an exception leaves the body for
      // ComMethod instead of turning into an empty list.
      cmd::CClassMethodsQuery query(utils::ToString(className), prefix, methodType, visibility, inherited != 0, db,
                                    scope.name(), scope.project);
      *result = textArray(query.Execute());
      return S_OK;
    });
  }
  HRESULT GetClassMethodMetadataEx(BSTR fileName, BSTR className, BSTR methodName, cmd::MethodPrefix prefix,
                                   cds::tMethodMetadata* out, VARIANT_BOOL* result) override {
    if (!result || !out) return E_POINTER;
    return open([&](Database& db) {
      *result = 0;
      try {
        Scoped scope = scopeOf(fileName);
        cmd::CClassMethodMetadataQuery query(utils::ToString(className), utils::ToString(methodName), prefix, db,
                                             scope.name(), scope.project);
        // handMethod writes `out` last, so an exception before that leaves it as it was.
        handMethod(query.Execute(), out);
        *result = 1;
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT GetObjectMethods(OLE_HANDLE hNode, cmd::MethodPrefix prefix, cmd::MethodType methodType,
                           cmd::Visibility visibility, VARIANT_BOOL inherited, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      // A node handle has a meaning only within the attached tree, so without one there is nothing
      // to look it up in.
      if (!attached_)
        fail("No CDS object attached. GetObjectMethods() can not be used without attached CDS object.");
      // A handle that is not an object node ends the call with an exception here, whereas
      // GetObjectMethodMetadata answers 0 for it.
      auto [document, object] = objectNode(hNode);
      cmd::CObjectMethodsQuery query(*document, *object, prefix, methodType, visibility, inherited != 0, db,
                                     GetAttachedFileName(), true);
      *result = textArray(query.Execute());
      return S_OK;
    });
  }
  HRESULT GetObjectMethodMetadata(OLE_HANDLE hNode, BSTR methodName, cmd::MethodPrefix prefix,
                                  cds::tMethodMetadata* out, VARIANT_BOOL* result) override {
    if (!result || !out) return E_POINTER;
    return open([&](Database& db) {
      *result = 0;
      // Tested outside the try block, so that a missing attachment is reported as an error; a bad
      // handle falls under the catch below and gives 0.
      if (!attached_)
        fail("No CDS object attached. GetObjectMethodMetadata() can not be used without attached CDS object.");
      try {
        auto [document, object] = objectNode(hNode);
        cmd::CObjectMethodMetadataQuery query(*document, *object, utils::ToString(methodName), prefix, db,
                                              GetAttachedFileName(), true);
        handMethod(query.Execute(), out);
        *result = 1;
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT GetComponentFiles(cmd::ComponentType componentType, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      ComponentFiles query(componentType, db, GetAttachedFileName());
      cmd::WalkScope(query, query);
      *result = textArray(query.result);
      return S_OK;
    });
  }
  HRESULT GetFileDependencies(BSTR file, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      const std::string name = utils::ToString(file);
      cmd::CMetadataQuery query(db, &name, false);
      // Without a scope the result is not written at all and keeps what the caller put there. The
      // dispatch entry presets it to null to recognise this case.
      if (const cmd::Scope* scope = query.GetScope()) *result = textArray(*scope);
      return S_OK;
    });
  }
  HRESULT GetFullPath(BSTR file, BSTR* result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      *result = nullptr;
      // A path that cannot be found leaves the null string set above, and the call still succeeds.
      try {
        *result = utils::ToBSTR(db.GetFullPath(utils::ToString(file)).first);
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT SetCurrentProject(BSTR file) override {
    return open([&](Database& db) {
      db.SetCurrentProject(utils::ToString(file));
      return S_OK;
    });
  }
  HRESULT IsFileWithinWorkspace(BSTR file, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      *result = 0;
      // A file counts as inside when the lookup gives a path that is not empty; a lookup that
      // throws means outside.
      try {
        *result = flag(!db.GetFullPath(utils::ToString(file)).first.empty());
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT CreateBaseMetadataDatabase(BSTR file) override {
    return method([&]() -> HRESULT {
      // Refused while this object has a database open; databases that other objects hold are not
      // looked at.
      if (db_) fail(ALREADY_OPEN);
      // The new base database is complete before it takes the old one's
      // place: a source that does not parse, or a save that fails, leaves
      // the old file as it was.
      Database fresh;
      fresh.ParseBaseFile(utils::ToString(file));
      // A read-only old file has its attributes set to normal; only when
      // that fails is it tried once more, and one that still may not be
      // replaced is reported.
      if (platFileKind(BASE_DATABASE) == PLAT_KIND_FILE && !platIsWritable(BASE_DATABASE) &&
          platSetNormalAttributes(BASE_DATABASE) != 0 && !platIsWritable(BASE_DATABASE)) {
        // With the two constants the text is 64 characters long and ends in 0x5.
        char text[160];
        std::snprintf(text, sizeof text, "Unable to delete existing file: %s, error code 0x%x", BASE_DATABASE,
                      ERROR_ACCESS_DENIED_CODE);
        fail(text);
      }
      // The new database is only saved: it is not entered in the table of open databases and does
      // not become this object's database.
      fresh.Save(BASE_DATABASE);
      return S_OK;
    });
  }
  HRESULT GetCurrentFileMode(cmd::cmdFileMode* result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      *result = cmd::CMD_FILE_MODE_FOREIGN;
      // The foreign mode set above stands for a missing attachment, a missing name and a file the
      // database does not hold.
      if (!attached_) return S_OK;
      const std::string name = cdsFileName();
      if (name.empty()) return S_OK;
      // Has to precede the lookup, so that a file whose tree is still waiting to be taken in is
      // not judged by its old state.
      db.Synchronize(&name);
      if (!db.FindFileInfo(name)) return S_OK;
      // The result is the highest mode, by enum value, among the file and its dependencies that
      // the database knows, and at least this one. The numeric order of cmdFileMode therefore
      // decides which mode wins.
      cmd::cmdFileMode mode = cmd::CMD_FILE_MODE_AUTONOMOUS;
      if (const cmd::Scope* scope = db.GetFileDependencies(name, false))
        for (const std::string& key : *scope)
          if (const cmd::FileInfo* info = db.FindFileInfo(key)) mode = std::max(mode, info->fileMode);
      *result = mode;
      return S_OK;
    });
  }
  HRESULT ResetSearchPath(BSTR searchPath) override {
    return open([&](Database& db) {
      db.ResetSearchPath(utils::ToString(searchPath));
      return S_OK;
    });
  }
  HRESULT IsFileWithinCurrentProject(BSTR file, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      *result = 0;
      try {
        // Done before the current project is looked up, so that the lookup and the scope below
        // reflect the latest state.
        db.Synchronize(GetAttachedFileName());
        // Without a current project, or with one the database does not hold, no file can belong to
        // it and the answer stays 0.
        if (db.currentProject.empty() || !db.FindFileInfo(db.currentProject)) return S_OK;
        // GetFullPath answers a pair: the second part is the key that scopes are made of, the
        // first is the path that GetFullPath and IsFileWithinWorkspace use.
        const std::string key = db.GetFullPath(utils::ToString(file)).second;
        const cmd::Scope* scope = db.GetFileDependencies(db.currentProject, false);
        *result = flag(scope && scope->count(key));
      } catch (const std::exception&) {
      }
      return S_OK;
    });
  }
  HRESULT GetFileComponentType(BSTR file, cmd::ComponentType* result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      *result = db.GetFileComponentType(utils::ToString(file));
      return S_OK;
    });
  }
  HRESULT SetConditionalParse(SAFEARRAY* condParse) override {
    return open([&](Database& db) {
      // A null array leaves this empty, and the call then replaces the present symbols with none.
      cds::parser::ConditionalSymbols symbols;
      if (condParse) {
        IRecordInfo* element = nullptr;
        GUID kind{};
        // The GUID alone is not enough: the loop below steps through the raw data as
        // tConditionalParse, so the element size has to agree as well.
        bool ours = SUCCEEDED(SafeArrayGetRecordInfo(condParse, &element)) && SUCCEEDED(element->GetGuid(&kind)) &&
                    kind == cds::GUID_tConditionalParse && condParse->cbElements == sizeof(cds::tConditionalParse);
        // Released before the test, as failing below throws and would otherwise lose the
        // reference. It is null when the array carries no record type.
        if (element) element->Release();
        if (!ours) fail("Invalid argument, must be an array of tConditionalParse records");
        const std::uint32_t count = utils::SafeArrayReadCount(condParse, VT_RECORD);
        const auto* items = static_cast<const cds::tConditionalParse*>(condParse->pvData);
        for (std::uint32_t i = 0; i < count; ++i)
          symbols.emplace(utils::ToString(items[i].symbol), items[i].condition != 0);  // the first one stays
      }
      db.SetConditionalParse(symbols);
      return S_OK;
    });
  }
  HRESULT GetMetadataErrors(VARIANT_BOOL warnings, VARIANT_BOOL recursive, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    return open([&](Database& db) {
      std::map<std::string, std::vector<cmd::MetadataError>> found;  // byte-wise order
      const std::string* name = GetAttachedFileName();
      if (name && !name->empty()) {  // the empty name is no file's
        cmd::CMetadataQuery query(db, name, false);
        // Adds a file only if errors are left after the filter. A file with two warnings and no
        // error is missing from the answer without `warnings`, and appears with two entries with
        // it.
        auto keep = [&](const std::string& key, const cmd::FileInfo& info) {
          std::vector<cmd::MetadataError> kept;
          for (const cmd::MetadataError& e : info.errors)
            if (warnings || e.errorType == cmd::cmdErrType_Error) kept.push_back(e);
          if (!kept.empty()) found[key] = std::move(kept);
        };
        if (recursive) {
          if (const cmd::Scope* scope = db.GetFileDependencies(*name, false))
            for (const std::string& key : *scope)
              if (const cmd::FileInfo* info = db.FindFileInfo(key)) keep(key, *info);
        } else {
          // The iterator gives the key under which the database holds the file, so the answer
          // names it as the recursive case does, whatever spelling the attached object uses.
          auto entry = db.FindFile(*name);
          if (entry != db.files.end()) keep(entry->first, entry->second);
        }
      }
      // One element per file found, so a call without an attached name answers an empty array and
      // not null.
      ArrayHolder array{recordArray(cds::GUID_tMetadataErrorFile, found.size())};
      auto* out = static_cast<cds::tMetadataErrorFile*>(array.array->pvData);
      for (const auto& [key, errors] : found) {
        out->file = utils::ToBSTR(key);
        // The inner array is hung into the outer record before it is filled, so that the holder
        // frees both if a description cannot be converted.
        out->errors = recordArray(cds::GUID_tMetadataError, errors.size());
        auto* e = static_cast<cds::tMetadataError*>(out->errors->pvData);
        for (const cmd::MetadataError& error : errors) {
          e->errorType = error.errorType;
          e->line = error.line;
          e->description = utils::ToBSTR(error.description);
          ++e;
        }
        // Moves in step with the map; the outer array was sized from it, so the pointer ends just
        // behind the last record.
        ++out;
      }
      *result = array.release();
      return S_OK;
    });
  }
  HRESULT RefreshCurrentProject(VARIANT_BOOL forceRefresh) override {
    return open([&](Database& db) {
      db.RefreshCurrentProject(forceRefresh != 0);
      return S_OK;
    });
  }

  // ICDSConnection
  HRESULT Connect(IUnknown* object) override {
    if (!object) return E_INVALIDARG;
    void* found = nullptr;
    // Tested before the present attachment is touched, so an unsuitable object leaves that one
    // connected.
    if (FAILED(object->QueryInterface(ICodeDataStructure::IID_, &found)) || !found) return E_INVALIDARG;
    // Takes over the reference from the query and frees it if the body throws. It also keeps the
    // object alive when the same one is connected again, as disconnect() drops the old reference
    // first.
    ComRef<ICodeDataStructure> cds = ComRef<ICodeDataStructure>::Adopt(static_cast<ICodeDataStructure*>(found));
    return method([&]() -> HRESULT {
      disconnect();
      // From here the reference belongs to attached_ and is given back in unhook().
      attached_ = cds.detach();
      attachDocument();
      // An object that offers no event point still counts as connected; advised_ stays false, and
      // unhook() then has nothing to unadvise.
      advised_ = advise(true);
      return S_OK;
    });
  }
  HRESULT Disconnect() override {
    return method([&]() -> HRESULT {
      disconnect();
      return S_OK;
    });
  }
  HRESULT Swap(ICDSConnection* other) override {
    CodeMetadata* peer = FromInterface(other);
    if (!peer) return E_INVALIDARG;
    // Only the databases change places; attached objects, sinks and registrations stay where they
    // are. The registrations then point at the other database, which treeMoved notices before the
    // next read. Swapping an object with itself changes nothing.
    std::swap(db_, peer->db_);
    // Gives back the reference that FromInterface took.
    peer->Release();
    return S_OK;
  }

  // IProvideClassInfo: there is no type information in this COM layer.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == ICodeMetadata::IID_ ? S_OK : S_FALSE; }

 private:
  // The sink of the attached object's events. It counts no references: the
  // object unadvises it before it goes.
  struct EventSink final : _ICodeDataStructureEvents {
    CodeMetadata* owner = nullptr;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (!comIidMatches<_ICodeDataStructureEvents>(iid)) return E_NOINTERFACE;
      *out = static_cast<_ICodeDataStructureEvents*>(this);
      return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
      if (count) *count = 0;
      return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
      if (info) *info = nullptr;
      return DISP_E_BADINDEX;
    }
    // The sink is reached by DISPID through Invoke, so it has no names to offer.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
      // S_OK is the answer whatever happens, since onEvent keeps its exceptions to itself; a
      // failure here does not disturb the object that fires.
      owner->onEvent(id, params);
      return S_OK;
    }
  };

  struct Scoped {
    // A copy of the name and not the pointer from GetAttachedFileName, so a later read of the
    // attached name cannot change it under a running query.
    std::optional<std::string> file;
    bool project = true;
    // Points into this object, so the Scoped must outlive the query that is given the pointer.
    const std::string* name() const { return file ? &*file : nullptr; }
  };
  // The scope of a class query: the named file, else the attached one with
  // the project's scope.
  Scoped scopeOf(BSTR fileName) {
    Scoped scope;
    // Only a null BSTR means that no file was named; an allocated empty text counts as a name and
    // turns the project's scope off.
    if (fileName) {
      scope.file = utils::ToString(fileName);
      scope.project = false;
    } else if (const std::string* attached = GetAttachedFileName()) {
      scope.file = *attached;
    }
    return scope;
  }

  ~CodeMetadata() { metadataObjects().erase(this); }

  void finalRelease() {
    // Release has no way to report a failure, so exceptions end here. The database goes last,
    // because disconnect() still needs it to take the registered tree out.
    try {
      disconnect();
    } catch (...) {
    }
    releaseDatabase();
  }

  template <class Body>
  HRESULT method(Body&& body) {
    return ComMethod(CLSID_CodeMetadata, body);
  }
  // The frame of the methods that need an open database; the database is
  // held for the call.
  template <class Body>
  HRESULT open(Body&& body) {
    return method([&]() -> HRESULT {
      if (!db_) fail(NOT_OPEN);
      // If a call made from the body leads to this object dropping or swapping its database, the
      // running query still has the one it began with.
      DatabaseRef held = db_;
      // Has to run before the body reads anything: a registered tree may have been freed with
      // another code data structure since the last call.
      followMovedTrees(held);
      return body(*held);
    });
  }

  void handMethod(const cmd::MethodMetadata& method, cds::tMethodMetadata* out) {
    // The record is complete before `out` is written; a failure while copying clears the partial
    // one.
    PendingRecord<cds::tMethodMetadata> record(cds::GUID_tMethodMetadata);
    copyMethod(record.record, method);
    record.handTo(out);
  }

  // The attached tree and its object node of that handle.
  std::pair<cds::CDocument*, const cds::ObjectNode*> objectNode(OLE_HANDLE h) {
    cds::CDocument* document = CodeDataStructureDocument(attached_);
    // An attached object of another class has no tree that can be reached here and gets the same
    // message as a wrong handle.
    if (!document) fail(NOT_OBJECT_NODE);
    cds::Node* node = document->GetNodeFromHandle(h);
    // The cast gives null both for a node of another kind and for a null node, so one test covers
    // the two.
    auto* object = dynamic_cast<const cds::ObjectNode*>(node);
    if (!object) fail(NOT_OBJECT_NODE);
    return {document, object};
  }

  // The attached object's FileName, "" when none is attached or it is null.
  std::string cdsFileName() {
    if (!attached_) return {};
    BSTR name = nullptr;
    // A failing getter is treated like a missing name, so callers need to test for the empty text
    // alone.
    if (FAILED(attached_->get_FileName(&name))) return {};
    std::string text;
    try {
      text = utils::ToString(name);
    } catch (...) {
      // The getter's string belongs to this method, so it is freed on the way out of a failed
      // conversion too.
      SysFreeString(name);
      throw;
    }
    SysFreeString(name);
    return text;
  }

  // Registers the attached tree as the live tree of its file (which is
  // rebuilt from it at the next query); an attached object of another class
  // only has its file invalidated. A tree registered before under another
  // name, for another tree or in another database is forgotten first.
  void attachDocument() {
    // Called from OpenDatabase as well as from Connect: whichever comes second finds both parts
    // present and does the registration.
    if (!attached_ || !db_) return;
    const std::string name = cdsFileName();
    // A tree without a name cannot be filed. Once the attached object reports a name through its
    // event, this method runs again.
    if (name.empty()) return;
    if (cds::CDocument* document = CodeDataStructureDocument(attached_)) {
      if (registration_.document &&
          (registration_.document != document || registration_.name != name || registration_.database.lock() != db_))
        unregisterTree();
      // Also called for a tree that is already registered: this renewal is how
      // invalidateAttachedFile asks for the file to be rebuilt.
      db_->AttachDocument(name, document);
      registration_ = {db_, document, name};
    }
  }
  void detachDocument() {
    // Comes before the test, as the registration may sit in a database that is no longer this
    // object's own.
    unregisterTree();
    if (!attached_ || !db_) return;
    const std::string name = cdsFileName();
    // Covers the file's present name, which can differ from the one the tree was registered under.
    if (!name.empty()) db_->DetachDocument(name);
  }
  // The database that holds the registered tree forgets it.
  void unregisterTree() {
    // The member is emptied before the database is called, so a second call finds nothing to do.
    const Registration old = std::exchange(registration_, Registration{});
    if (!old.document) return;
    // A database that is already gone has nothing to forget, and the lock gives null for it.
    if (DatabaseRef database = old.database.lock()) database->DetachDocument(old.name);
  }
  // Whether the tree registered is no longer the attached object's tree
  // under its name in this object's database: the attached code data
  // structure swapped trees (and names) with another, whose release frees
  // the registered tree, or this object swapped databases.
  bool treeMoved() {
    if (!registration_.document) return false;
    // The test for an attachment comes first because the later ones use it; the name comes last
    // because it needs a call to the attached object.
    return !attached_ || registration_.database.lock() != db_ ||
           CodeDataStructureDocument(attached_) != registration_.document || cdsFileName() != registration_.name;
  }
  // Before a database is read, every metadata object whose tree moved takes
  // it out of the database that holds it and registers the tree it holds
  // now, so that no database reads a tree that may be gone; all are taken
  // out before any is registered again, as two trees may have changed
  // places.
  static void followMovedTrees(const DatabaseRef& database) {
    // A copy is walked because the loops call out to the attached objects, and a change to the set
    // must not upset the iteration.
    const std::vector<CodeMetadata*> objects(metadataObjects().begin(), metadataObjects().end());
    std::vector<CodeMetadata*> moved;
    for (CodeMetadata* object : objects)
      if ((object->db_ == database || object->registration_.database.lock() == database) && object->treeMoved()) {
        // The object may belong here by its present database or just by its registration, which
        // after a Swap can still lie in the other one.
        object->unregisterTree();
        moved.push_back(object);
      }
    // Suppose X had tree 1 as file a, Y had tree 2 as file b, and their structures swapped. If X
    // registered tree 2 as b before Y was taken out, Y's removal of b would wipe out X's new
    // entry. With all removals done first, X ends with b and Y with a.
    for (CodeMetadata* object : moved) object->attachDocument();
  }
  // The tree changed: its file is rebuilt at the next query.
  void invalidateAttachedFile() {
    if (!attached_ || !db_) return;
    const std::string name = cdsFileName();
    if (name.empty()) return;
    // A tree of the component's own class is registered again and read live; for any other object
    // only the name can be marked.
    if (CodeDataStructureDocument(attached_)) attachDocument();
    else db_->InvalidateFile(name);
  }

  void onEvent(DISPID id, DISPPARAMS* params) {
    if (!db_ || !params) return;
    // An exception must not travel through Invoke into the object that fires the event.
    try {
      if (id == DISPID_OnFileNameChanged && params->cArgs == 2) {
        const VARIANT& old = params->rgvarg[1];  // arguments come in reverse order
        if (old.vt == VT_BSTR) {
          // The attached object already answers its new name by now or soon will, so the old one
          // has to come from the event itself.
          const std::string oldName = utils::ToString(old.bstrVal);
          if (!oldName.empty()) db_->DetachDocument(oldName);
        }
        // Files the tree under its new name; if it was registered under the old one,
        // attachDocument removes that registration too.
        attachDocument();
      } else if (id == DISPID_OnEndTransaction || id == DISPID_OnEndParse) {
        // The events of single nodes are ignored: a transaction with many changes leads to one
        // invalidation, at its end.
        invalidateAttachedFile();
      }
    } catch (const std::exception&) {
    }
  }

  // Advises (true) or unadvises the sink on the attached object's events.
  bool advise(bool on) {
    IConnectionPointContainer* container = nullptr;
    // An object without connection points is no error; the caller just learns that no sink is
    // connected.
    if (FAILED(attached_->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&container))) ||
        !container)
      return false;
    IConnectionPoint* point = nullptr;
    bool done = false;
    if (SUCCEEDED(container->FindConnectionPoint(_ICodeDataStructureEvents::IID_, &point)) && point) {
      // Advise fills in the cookie that the later Unadvise has to present, so it is kept with the
      // object.
      if (on) done = SUCCEEDED(point->Advise(static_cast<_ICodeDataStructureEvents*>(&sink_), &cookie_));
      else done = SUCCEEDED(point->Unadvise(cookie_));
      point->Release();
    }
    container->Release();
    return done;
  }

  void disconnect() {
    if (!attached_) return;
    try {
      // Comes before unhook(), since finding the file name needs the attached object.
      detachDocument();
    } catch (...) {
      // The attachment ends even when the database could not be told, so a failed call does not
      // leave a half-connected object behind; the error is still passed on.
      unhook();
      throw;
    }
    unhook();
  }
  void unhook() {
    // Must happen while attached_ is set, as advise() goes through it. The sink counts no
    // references, so an event point left with it would call into a deleted object.
    if (advised_) advise(false);
    advised_ = false;
    cookie_ = 0;
    // Cleared before the release, so that anything the release calls back into sees an object with
    // no attachment.
    ICodeDataStructure* previous = std::exchange(attached_, nullptr);
    previous->Release();
  }

  // Lets go of the database; its table entry goes when only the table and
  // this object hold it.
  void releaseDatabase() {
    if (!db_) return;
    auto& table = openDatabases();
    // With two objects on one database the count is 3 and the entry stays for the other; when that
    // one lets go it is 2, and the entry is removed. The search is by database because the object
    // does not keep the name it was opened under.
    if (db_.use_count() == 2)
      for (auto it = table.begin(); it != table.end(); ++it)
        if (it->second == db_) {
          table.erase(it);
          // The erased iterator must not be advanced, and one database has one entry.
          break;
        }
    // When the entry was erased above, this drops the last reference and the database is destroyed
    // here.
    db_.reset();
  }

  // Starts with the creator's reference, which CreateCodeMetadata drops after its query.
  std::atomic<ULONG> count_{1};
  ModuleLockHolder lock_;
  DatabaseRef db_;
  // One counted reference, taken in Connect and given back in unhook().
  ICodeDataStructure* attached_ = nullptr;
  bool advised_ = false;
  // Has a meaning only while advised_ is true.
  std::uint32_t cookie_ = 0;
  std::string attachedName_;
  // The tree last registered as the attached file's live tree: the
  // database, the tree and the name it was registered under.
  struct Registration {
    // Weak, so that a registration neither keeps a database alive nor counts in the test for two
    // holders in releaseDatabase.
    std::weak_ptr<Database> database;
    // Used for comparison and never followed, since the tree may have been freed by its owner.
    cds::CDocument* document = nullptr;
    std::string name;
  };
  Registration registration_;
  EventSink sink_;
};

}  // namespace

namespace {

template <class E>
E Enum(Args& a, std::uint32_t pos) {
  // The number is cast as it comes; the callers test a.hr() after reading their arguments.
  return static_cast<E>(a.I4(pos));
}

// An out-record argument: the method writes a record aside; only when it
// answers true does the record replace what the caller's record held.
template <class R, class Call>
HRESULT recordOut(Args& a, std::uint32_t pos, REFGUID guid, VARIANT* result, Call&& call) {
  void* target = a.RecordRef(pos, guid);
  // The argument errors collect in `a`, so this test also covers what the caller read before; that
  // is why the entries using recordOut have no test of their own.
  if (FAILED(a.hr())) return a.hr();
  R record{};
  VARIANT_BOOL out = 0;
  HRESULT hr = call(&record, &out);
  IRecordInfo* info = cds::ComponentRecordInfo(guid);
  if (SUCCEEDED(hr) && out && info) {
    // The old strings of the caller's record are freed first, then the plain copy hands over the
    // new ones. The local record must not be cleared after that.
    info->RecordClear(target);
    *static_cast<R*>(target) = record;
  } else if (info) {
    // Not handed over, so whatever the method left in the record is freed here.
    info->RecordClear(&record);
  }
  if (info) info->Release();
  return answerBool(hr, result, out);
}

HRESULT textsResult(HRESULT hr, VARIANT* result, SAFEARRAY* array) { return answerArray(hr, result, VT_BSTR, array); }

// A method of one text argument and no result.
template <auto Method>
HRESULT textCall(Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
  // The method is a template argument, so each use becomes a plain function with the signature the
  // table needs.
  Args a(p, e, 1);
  BSTR text = a.Text(0);
  return FAILED(a.hr()) ? a.hr() : (self.*Method)(text);
}

// A method of one text argument that answers an `Out` through its last
// parameter, handed to the caller by `Answer`.
template <class Out, auto Method, auto Answer>
HRESULT textQuery(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 1);
  BSTR text = a.Text(0);
  if (FAILED(a.hr())) return a.hr();
  Out out{};
  HRESULT hr = (self.*Method)(text, &out);
  // Called on failure too: `hr` goes along, and `out` is still zero if the method wrote nothing.
  return Answer(hr, result, out);
}

}  // namespace

// The entries read their arguments by position, test a.hr() once and call the typed method. The
// ids leave out 11, 12 and 22, so 25 entries reach up to 28; an id is what compiled callers hold
// and cannot be renumbered to close a gap.
const DispMember<CodeMetadata> CodeMetadata::DISPATCH[25] = {
    {"OpenDatabase", 1, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       // The count covers the arguments proper; the method's last parameter travels back as the
       // result VARIANT.
       Args a(p, e, 2);
       BSTR file = a.Text(0), path = a.Text(1);
       if (FAILED(a.hr())) return a.hr();
       VARIANT_BOOL out = 0;
       HRESULT hr = self.OpenDatabase(file, path, &out);
       return answerBool(hr, result, out);
     }},
    {"ParseFile", 2, DISPATCH_METHOD, textCall<&Self::ParseFile>},
    {"GetClasses", 3, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 2);
       auto visibility = Enum<cmd::Visibility>(a, 0);
       auto classType = Enum<cmd::ClassType>(a, 1);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetClasses(visibility, classType, &out);
       return textsResult(hr, result, out);
     }},
    {"GetClassMetadata", 4, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 2);
       BSTR name = a.Text(0);
       return recordOut<cds::tClassMetadata>(a, 1, cds::GUID_tClassMetadata, result, [&](auto* r, auto* out) {
         return self.GetClassMetadata(name, r, out);
       });
     }},
    {"GetClassMethods", 5, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 5);
       BSTR name = a.Text(0);
       auto prefix = Enum<cmd::MethodPrefix>(a, 1);
       auto type = Enum<cmd::MethodType>(a, 2);
       auto visibility = Enum<cmd::Visibility>(a, 3);
       VARIANT_BOOL inherited = a.Bool(4);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetClassMethods(name, prefix, type, visibility, inherited, &out);
       return textsResult(hr, result, out);
     }},
    {"GetClassMethodMetadata", 6, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 4);
       BSTR name = a.Text(0), method = a.Text(1);
       auto prefix = Enum<cmd::MethodPrefix>(a, 2);
       return recordOut<cds::tMethodMetadata>(a, 3, cds::GUID_tMethodMetadata, result, [&](auto* r, auto* out) {
         return self.GetClassMethodMetadata(name, method, prefix, r, out);
       });
     }},
    {"GetClassesEx", 7, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 2);
       auto visibility = Enum<cmd::Visibility>(a, 0);
       auto classType = Enum<cmd::ClassType>(a, 1);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetClassesEx(visibility, classType, &out);
       // The elements are tClassFilePair records, so the array type differs from the text lists
       // around it.
       return answerArray(hr, result, VT_RECORD, out);
     }},
    {"GetClassMetadataEx", 8, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 3);
       BSTR file = a.Text(0), name = a.Text(1);
       return recordOut<cds::tClassMetadata>(a, 2, cds::GUID_tClassMetadata, result, [&](auto* r, auto* out) {
         return self.GetClassMetadataEx(file, name, r, out);
       });
     }},
    {"GetClassMethodsEx", 9, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 6);
       BSTR file = a.Text(0), name = a.Text(1);
       auto prefix = Enum<cmd::MethodPrefix>(a, 2);
       auto type = Enum<cmd::MethodType>(a, 3);
       auto visibility = Enum<cmd::Visibility>(a, 4);
       VARIANT_BOOL inherited = a.Bool(5);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetClassMethodsEx(file, name, prefix, type, visibility, inherited, &out);
       return textsResult(hr, result, out);
     }},
    {"GetClassMethodMetadataEx", 10, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 5);
       BSTR file = a.Text(0), name = a.Text(1), method = a.Text(2);
       auto prefix = Enum<cmd::MethodPrefix>(a, 3);
       return recordOut<cds::tMethodMetadata>(a, 4, cds::GUID_tMethodMetadata, result, [&](auto* r, auto* out) {
         return self.GetClassMethodMetadataEx(file, name, method, prefix, r, out);
       });
     }},
    {"GetObjectMethods", 13, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 5);
       OLE_HANDLE h = a.Handle(0);
       auto prefix = Enum<cmd::MethodPrefix>(a, 1);
       auto type = Enum<cmd::MethodType>(a, 2);
       auto visibility = Enum<cmd::Visibility>(a, 3);
       VARIANT_BOOL inherited = a.Bool(4);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetObjectMethods(h, prefix, type, visibility, inherited, &out);
       return textsResult(hr, result, out);
     }},
    {"GetObjectMethodMetadata", 14, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 4);
       OLE_HANDLE h = a.Handle(0);
       BSTR method = a.Text(1);
       auto prefix = Enum<cmd::MethodPrefix>(a, 2);
       return recordOut<cds::tMethodMetadata>(a, 3, cds::GUID_tMethodMetadata, result, [&](auto* r, auto* out) {
         return self.GetObjectMethodMetadata(h, method, prefix, r, out);
       });
     }},
    {"GetComponentFiles", 15, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       auto type = Enum<cmd::ComponentType>(a, 0);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetComponentFiles(type, &out);
       return textsResult(hr, result, out);
     }},
    {"GetFileDependencies", 16, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       BSTR file = a.Text(0);
       if (FAILED(a.hr())) return a.hr();
       // Null has to be set here: the method leaves it alone for a file without a scope, and the
       // test below relies on that.
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetFileDependencies(file, &out);
       if (SUCCEEDED(hr) && !out) return hr;  // a file not held: the result stays as passed
       return textsResult(hr, result, out);
     }},
    {"GetFullPath", 17, DISPATCH_METHOD, textQuery<BSTR, &Self::GetFullPath, answerText>},
    {"SetCurrentProject", 18, DISPATCH_METHOD, textCall<&Self::SetCurrentProject>},
    {"IsFileWithinWorkspace", 19, DISPATCH_METHOD, textQuery<VARIANT_BOOL, &Self::IsFileWithinWorkspace, answerBool>},
    {"CreateBaseMetadataDatabase", 20, DISPATCH_METHOD, textCall<&Self::CreateBaseMetadataDatabase>},
    {"GetCurrentFileMode", 21, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 0);
       if (FAILED(a.hr())) return a.hr();
       cmd::cmdFileMode out = cmd::CMD_FILE_MODE_FOREIGN;
       HRESULT hr = self.GetCurrentFileMode(&out);
       return answerI4(hr, result, out);
     }},
    {"ResetSearchPath", 23, DISPATCH_METHOD, textCall<&Self::ResetSearchPath>},
    {"IsFileWithinCurrentProject", 24, DISPATCH_METHOD, textQuery<VARIANT_BOOL, &Self::IsFileWithinCurrentProject, answerBool>},
    {"GetFileComponentType", 25, DISPATCH_METHOD, textQuery<cmd::ComponentType, &Self::GetFileComponentType, answerI4>},
    {"SetConditionalParse", 26, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 1);
       // Checks for an array of records; whether they are of the right record type is settled in
       // SetConditionalParse.
       SAFEARRAY* symbols = a.Array(0, VT_RECORD);
       return FAILED(a.hr()) ? a.hr() : self.SetConditionalParse(symbols);
     }},
    {"GetMetadataErrors", 27, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 2);
       VARIANT_BOOL warnings = a.Bool(0), recursive = a.Bool(1);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.GetMetadataErrors(warnings, recursive, &out);
       return answerArray(hr, result, VT_RECORD, out);
     }},
    {"RefreshCurrentProject", 28, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 1);
       VARIANT_BOOL force = a.Bool(0);
       return FAILED(a.hr()) ? a.hr() : self.RefreshCurrentProject(force);
     }},
};

HRESULT CreateCodeMetadata(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The object counts its own references and delegates none, so it cannot live inside an outer
  // one.
  if (outer) return CLASS_E_NOAGGREGATION;
  CodeMetadata* object = nullptr;
  try {
    object = new CodeMetadata();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The cast names one of several IUnknown bases, without which the call would be ambiguous.
  HRESULT hr = static_cast<ICodeMetadata*>(object)->QueryInterface(iid, out);
  static_cast<ICodeMetadata*>(object)->Release();
  return hr;
}

cmd::CodeMetadataView* CodeMetadataViewOf(IUnknown* object, IUnknown** holder) {
  if (holder) *holder = nullptr;
  CodeMetadata* self = CodeMetadata::FromInterface(object);
  if (!self) return nullptr;
  // The reference from FromInterface passes to the holder, and the caller releases it when done
  // with the view. Without a holder it is dropped at once, and the view is good only while the
  // caller keeps the object alive by other means.
  if (holder) *holder = static_cast<ICodeMetadata*>(self);
  else static_cast<ICodeMetadata*>(self)->Release();
  return self;
}

std::shared_ptr<cmd::CVMXCodeMetadataDatabase> CodeMetadataDatabaseOf(IUnknown* object) {
  CodeMetadata* self = CodeMetadata::FromInterface(object);
  if (!self) throw std::runtime_error("The editor's metadata object is not a CodeMetadata object");
  // Copied before the release, which may delete the object. It is null when no database is open,
  // so callers have to test it. While a caller holds it the count is above two, and
  // releaseDatabase leaves the table entry in place.
  std::shared_ptr<cmd::CVMXCodeMetadataDatabase> database = self->database();
  static_cast<ICodeMetadata*>(self)->Release();
  return database;
}

}  // namespace codemere
