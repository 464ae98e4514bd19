// vxtypeinfo: what an in-process COM class tells of itself, read as a host
// reads it.
//
//   vxtypeinfo --register NAME.DLL     self-registration of a server library
//   vxtypeinfo --unregister NAME.DLL
//   vxtypeinfo PROGID [RECORD...]      creates the class by ProgID and prints
//                                      its type information
//
// For a class: its interface's description (IDispatch::GetTypeInfo(0)) and
// the values of its properties without arguments, the containing library and whether LoadRegTypeLib answers that library, the
// default source interface by IProvideClassInfo2 and by walking the coclass
// of IProvideClassInfo, then each named record as found by name in the
// library (FindName, one wanted; TKIND_RECORD) with its record information.
// Exit status 0, 1 for a failure (said on standard error), 2 for usage.
#include <cstdio>
#include <string>

#include "platform/com/classinfo.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/guidtext.h"
#include "platform/com/recinfo.h"
#include "platform/com/typeinfo.h"
#include "platform/module/module.h"

namespace {
// Accepts null as empty text, so callers need not check names that a failed call left unset. Units
// outside ASCII print as '?'.
std::string text(BSTR s) {
  std::string out;
  for (uint32_t i = 0; s && i < SysStringLen(s); ++i) out.push_back(s[i] < 0x80 ? char(s[i]) : '?');
  return out;
}
// Widens byte by byte without decoding, which suits ASCII names.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string guid(const GUID& g) {
  char t[39];
  guidFormat(g, t);
  return t;
}
// Returns the exit status for a failure, so a caller can report and leave in one statement. The
// message stays apart from the description on standard output.
int fail(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "vxtypeinfo: %s (0x%08X)\n", what.c_str(), unsigned(hr));
  return 1;
}

// MEMBERID_NIL asks for the name of the type itself, not of a member. If the call fails, name is
// still null and the result is empty.
std::string typeName(ITypeInfo* info) {
  BSTR name = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  std::string s = text(name);
  SysFreeString(name);
  return s;
}

// Any kind other than the three listed prints as "putref".
const char* kindText(int32_t kind) {
  switch (kind) {
    case INVOKE_FUNC: return "method";
    case INVOKE_PROPERTYGET: return "get";
    case INVOKE_PROPERTYPUT: return "put";
    default: return "putref";
  }
}

// Prints a heading and one line per function, such as "  2 method Fill(items, count)". A function
// whose description cannot be had is skipped, so there may be fewer lines than the heading counts.
void printInterface(ITypeInfo* info) {
  TYPEATTR* a = nullptr;
  if (FAILED(info->GetTypeAttr(&a))) return;
  std::printf("interface %s %s%s, %u members\n", guid(a->guid).c_str(), typeName(info).c_str(),
              (a->wTypeFlags & TYPEFLAG_FDUAL) ? " dual" : "", unsigned(a->cFuncs));
  for (uint32_t i = 0; i < a->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // Slot 0 takes the member's name and the rest its parameters, so at most 15 parameter names
    // are shown.
    BSTR names[16] = {};
    uint32_t n = 0;
    info->GetNames(f->memid, names, 16, &n);
    std::string line = "  " + std::to_string(f->memid) + " " + kindText(f->invkind) + " " + text(names[0]) + "(";
    for (uint32_t p = 1; p < n; ++p) line += (p > 1 ? ", " : "") + text(names[p]);
    std::printf("%s)\n", line.c_str());
    // The names now belong to the caller and are freed one by one, while the description goes back
    // to the type information that lent it.
    for (uint32_t p = 0; p < n; ++p) SysFreeString(names[p]);
    info->ReleaseFuncDesc(f);
  }
  // Released after the loop, because cFuncs is read from it on each pass.
  info->ReleaseTypeAttr(a);
}

// A value as text: scalars and texts converted, records as their type's
// name and fields.
std::string valueText(VARIANT* v) {
  // Both pointers are used below, so a record value lacking either goes to the plain conversion
  // instead.
  if (v->vt == VT_RECORD && v->pRecInfo && v->pvRecord) {
    BSTR name = nullptr;
    v->pRecInfo->GetName(&name);
    std::string out = "record " + text(name) + " {";
    SysFreeString(name);
    ULONG count = 0;
    // With no array the call reports just the number of fields; the second call fetches the names.
    v->pRecInfo->GetFieldNames(&count, nullptr);
    BSTR names[64] = {};
    // count tells the next call how much room names has, so it must be cut to 64 first. Fields
    // beyond that are not printed.
    if (count > 64) count = 64;
    v->pRecInfo->GetFieldNames(&count, names);
    for (ULONG i = 0; i < count; ++i) {
      VARIANT field;
      VariantInit(&field);
      v->pRecInfo->GetField(v->pvRecord, names[i], &field);
      // Calls itself, so a nested record prints as "record Inner {...}" inside the outer braces.
      out += (i ? ", " : "") + text(names[i]) + " " + valueText(&field);
      VariantClear(&field);
      SysFreeString(names[i]);
    }
    return out + "}";
  }
  VARIANT t;
  VariantInit(&t);
  // Converts into a separate variant and leaves the caller's value as it was. A value with no text
  // form prints as its type number in angle brackets.
  if (FAILED(VariantChangeType(&t, v, 0, VT_BSTR))) return "<type " + std::to_string(v->vt) + ">";
  std::string out = text(t.bstrVal);
  VariantClear(&t);
  return out;
}

// Each property of the interface that takes no argument, read through
// IDispatch by the DISPID its description gives.
void printProperties(IDispatch* object, ITypeInfo* info) {
  TYPEATTR* a = nullptr;
  if (FAILED(info->GetTypeAttr(&a))) return;
  for (uint32_t i = 0; i < a->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // The put of a property is a separate function with the same DISPID, hence the test of the
    // kind. A getter that wants arguments cannot be called with the empty list below.
    if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0) {
      BSTR name = nullptr;
      uint32_t n = 0;
      info->GetNames(f->memid, &name, 1, &n);
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      VARIANT result;
      VariantInit(&result);
      // This runs the object's own getter. A failure is printed in place of the value and the loop
      // goes on to the next property.
      HRESULT hr = object->Invoke(f->memid, IUnknown::IID_, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
      std::printf("property %s = %s\n", text(name).c_str(),
                  SUCCEEDED(hr) ? valueText(&result).c_str() : ("<failed " + std::to_string(hr) + ">").c_str());
      // The result may own a text, an object or a record, so it is cleared even after its text has
      // been printed.
      VariantClear(&result);
      SysFreeString(name);
    }
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(a);
}

// The default source as FindDefaultSource finds it: IProvideClassInfo2 first,
// then the coclass's [default, source] interface.
void printSources(IUnknown* object) {
  IProvideClassInfo2* info2 = nullptr;
  if (SUCCEEDED(object->QueryInterface(IProvideClassInfo2::IID_, reinterpret_cast<void**>(&info2)))) {
    GUID source{};
    HRESULT hr = info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    std::printf("source by class information 2: %s\n", SUCCEEDED(hr) ? guid(source).c_str() : "none");
    info2->Release();
  }
  IProvideClassInfo* info = nullptr;
  if (FAILED(object->QueryInterface(IProvideClassInfo::IID_, reinterpret_cast<void**>(&info)))) return;
  ITypeInfo* coclass = nullptr;
  HRESULT hr = info->GetClassInfo(&coclass);
  // The coclass description holds its own reference, so the provider can go before the result is
  // examined.
  info->Release();
  if (FAILED(hr)) {
    std::printf("class information: none (0x%08X)\n", unsigned(hr));
    return;
  }
  TYPEATTR* a = nullptr;
  if (FAILED(hr = coclass->GetTypeAttr(&a))) {
    std::printf("class information: no attributes (0x%08X)\n", unsigned(hr));
    coclass->Release();
    return;
  }
  std::printf("coclass %s %s, %u interfaces\n", guid(a->guid).c_str(), typeName(coclass).c_str(),
              unsigned(a->cImplTypes));
  // Stays all zero unless a matching interface turns up; the last line takes that to mean "none".
  GUID source{};
  for (uint32_t i = 0; i < a->cImplTypes; ++i) {
    int32_t flags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* impl = nullptr;
    coclass->GetImplTypeFlags(i, &flags);
    // An implemented interface is reached in two steps, from index to reference handle to type
    // information. One that cannot be resolved is passed over.
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, &impl))) continue;
    TYPEATTR* ia = nullptr;
    if (FAILED(impl->GetTypeAttr(&ia))) {
      impl->Release();
      continue;
    }
    std::printf("  implements %s %s flags %d\n", guid(ia->guid).c_str(), typeName(impl).c_str(), int(flags));
    // Needs the default and source flags together, with neither restricted nor default-vtable set.
    // Flags 3 qualify; 1, the default incoming interface, and 7 do not. If several qualify, the
    // last one is reported.
    if ((flags & 3) == 3 && !(flags & 0xC)) source = ia->guid;
    impl->ReleaseTypeAttr(ia);
    impl->Release();
  }
  std::printf("source by coclass: %s\n", source == GUID{} ? "none" : guid(source).c_str());
  coclass->ReleaseTypeAttr(a);
  coclass->Release();
}

void printRecord(ITypeLib* lib, const std::string& name) {
  // FindName takes a writable buffer, so it gets a copy of the name.
  std::u16string buffer = wide(name);
  ITypeInfo* found = nullptr;
  MEMBERID id = MEMBERID_NIL;
  // Goes in as the number of matches wanted and comes back as the number found; a successful call
  // can therefore still mean "not found".
  uint16_t count = 1;
  if (FAILED(lib->FindName(buffer.data(), 0, &found, &id, &count)) || count == 0) {
    std::printf("record %s: not in the type library\n", name.c_str());
    return;
  }
  ITypeInfo2* info2 = nullptr;
  // Starts as a kind that is not a record, so a type without ITypeInfo2 falls into the "not a
  // record" branch.
  TYPEKIND kind = TKIND_ENUM;
  if (SUCCEEDED(found->QueryInterface(ITypeInfo2::IID_, reinterpret_cast<void**>(&info2)))) {
    info2->GetTypeKind(&kind);
    info2->Release();
  }
  IRecordInfo* record = nullptr;
  // A name can also match a member of some type, in which case id is no longer MEMBERID_NIL.
  // Record information is requested last, once the type is known to be a record.
  if (kind != TKIND_RECORD || id != MEMBERID_NIL || FAILED(GetRecordInfoFromTypeInfo(found, &record))) {
    std::printf("record %s: not a record\n", name.c_str());
    found->Release();
    return;
  }
  found->Release();
  BSTR recordName = nullptr;
  ULONG size = 0, fields = 0;
  record->GetName(&recordName);
  record->GetSize(&size);
  record->GetFieldNames(&fields, nullptr);
  std::string line = "record " + text(recordName) + " size " + std::to_string(size) + ":";
  BSTR names[64] = {};
  if (fields > 64) fields = 64;
  record->GetFieldNames(&fields, names);
  // The comma makes both steps the loop's body: each name is freed as soon as it has been copied
  // into the line.
  for (ULONG i = 0; i < fields; ++i) line += " " + text(names[i]), SysFreeString(names[i]);
  std::printf("%s\n", line.c_str());
  SysFreeString(recordName);
  record->Release();
}

// Fails only when the class is not found or cannot be created. From then on, whatever is absent is
// printed as part of the description and the status is 0.
int describe(const std::string& progId, int recordCount, char** records) {
  CLSID clsid{};
  std::u16string id = wide(progId);
  HRESULT hr = CLSIDFromProgID(id.c_str(), &clsid);
  if (FAILED(hr)) return fail("no class " + progId, hr);
  IDispatch* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return fail("cannot create " + progId, hr);
  std::printf("class %s %s\n", guid(clsid).c_str(), progId.c_str());
  ITypeInfo* info = nullptr;
  ITypeLib* lib = nullptr;
  hr = object->GetTypeInfo(0, 0x409, &info);
  if (SUCCEEDED(hr)) {
    printInterface(info);
    printProperties(object, info);
    // Reuses hr, so the test below covers both an object without type information and type
    // information without a library. In either case lib is still null.
    hr = info->GetContainingTypeLib(&lib, nullptr);
    info->Release();
  }
  // la is declared in the second condition and so remains in scope in the last branch, which
  // releases it.
  if (FAILED(hr)) {
    std::printf("type library: none (0x%08X)\n", unsigned(hr));
  } else if (TLIBATTR* la = nullptr; FAILED(hr = lib->GetLibAttr(&la))) {
    std::printf("type library: no attributes (0x%08X)\n", unsigned(hr));
  } else {
    BSTR name = nullptr, doc = nullptr;
    lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    ITypeLib* registered = nullptr;
    // Asks by the library's own GUID and version. Getting the very same object back, compared by
    // pointer, counts as "kept in the process"; an equal library at another address does not.
    HRESULT reg = LoadRegTypeLib(la->guid, la->wMajorVerNum, la->wMinorVerNum, 0, &registered);
    std::printf("library %s %u.%u %s \"%s\", %u types, %s\n", guid(la->guid).c_str(), unsigned(la->wMajorVerNum),
                unsigned(la->wMinorVerNum), text(name).c_str(), text(doc).c_str(), unsigned(lib->GetTypeInfoCount()),
                SUCCEEDED(reg) && registered == lib ? "kept in the process" : "not kept in the process");
    // LoadRegTypeLib adds a reference of its own, separate from the one in lib.
    if (registered) registered->Release();
    SysFreeString(name);
    SysFreeString(doc);
    lib->ReleaseTLibAttr(la);
  }
  // Works from the object and not from lib, so sources are reported even when there is no type
  // library.
  printSources(object);
  for (int i = 0; i < recordCount; ++i) {
    if (lib) printRecord(lib, records[i]);
    else std::printf("record %s: no type library\n", records[i]);
  }
  if (lib) lib->Release();
  object->Release();
  return 0;
}

// Loads the library, calls an export that takes no arguments and returns an HRESULT, and unloads
// it again. A missing export counts as a failure with CO_E_ERRORINDLL.
int selfRegister(const char* library, const char* exportName) {
  void* module = platLoadModule(library);
  if (!module) return fail(std::string("cannot load ") + library, E_FAIL);
  auto f = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(module, exportName));
  HRESULT hr = f ? f() : CO_E_ERRORINDLL;
  // Must follow the call, since f points into the module, and comes before the result is tested so
  // that both outcomes unload it.
  platFreeModule(module);
  if (FAILED(hr)) return fail(std::string(exportName) + " of " + library + " failed", hr);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // An option takes exactly one library name, while a ProgID may be followed by any number of
  // records. Checking argc first keeps argv[1] from being read when it is absent.
  if (argc < 2 || (argv[1][0] == '-' && argc != 3)) {
    std::fprintf(stderr, "usage: vxtypeinfo --register|--unregister NAME.DLL\n       vxtypeinfo PROGID [RECORD...]\n");
    return 2;
  }
  // Tests for a negative value because S_FALSE, which is positive, means COM was already started
  // on this thread.
  if (CoInitialize(nullptr) < 0) return fail("COM does not start", E_FAIL);
  std::string first = argv[1];
  // An unknown option with one argument passes the check above and ends here with status 2.
  int rc = first == "--register"     ? selfRegister(argv[2], "DllRegisterServer")
           : first == "--unregister" ? selfRegister(argv[2], "DllUnregisterServer")
           : first[0] == '-'         ? 2
                                     : describe(first, argc - 2, argv + 2);
  // Writes out the buffered description before COM is shut down.
  std::fflush(stdout);
  CoUninitialize();
  return rc;
}
