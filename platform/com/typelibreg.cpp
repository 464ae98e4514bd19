// Type libraries kept in the process under their LIBID and version, their
// registry keys, and records from type descriptions.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/guidtext.h"
#include "platform/com/recinfo.h"
#include "platform/com/typeinfo.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
struct KEPT_T {
  GUID libid;
  uint16_t major, minor;
  ITypeLib* lib;  // one reference
};

// `lock` guards `libs`, where a LIBID and version occur at most once because keep replaces a
// matching entry.
struct KEPT_LIBS_T {
  std::mutex lock;
  std::vector<KEPT_T> libs;
};
// Kept for the whole process (never destroyed), as the record registry is.
KEPT_LIBS_T& kept() {
  static KEPT_LIBS_T* k = new KEPT_LIBS_T;
  return *k;
}

std::string narrow(LPCOLESTR text) {
  std::string s;
  // Characters up to 0xFF keep their value as one byte, others become '?'; null gives an empty
  // text.
  for (; text && *text; ++text) s.push_back(*text < 0x100 ? char(*text) : '?');
  return s;
}

std::string libKey(REFGUID libid) {
  char text[39];
  guidFormat(libid, text);
  return std::string("TypeLib\\") + text;
}

std::string versionKey(REFGUID libid, uint16_t major, uint16_t minor) {
  char version[16];
  // Both numbers are hexadecimal: version 1.10 becomes "1.a". The longest text, "ffff.ffff", takes
  // 10 of the 16 bytes with its null.
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return libKey(libid) + "\\" + version;
}

bool writeText(const std::string& path, const std::string& text) {
  HKEY key = 0;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS s = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD(text.size() + 1));
  RegCloseKey(key);
  return s == ERROR_SUCCESS;
}

bool keyExists(const std::string& path) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Deepest first; the LIBID's key goes only once no version is left in it.
void removeKeys(REFGUID libid, uint16_t major, uint16_t minor) {
  const std::string v = versionKey(libid, major, minor);
  // RegDeleteKeyA refuses a key that has subkeys, which sets the order. Results are ignored, as a
  // partly written registration or one without a path lacks some of these keys.
  for (const std::string& k : {v + "\\0\\win32", v + "\\0", v + "\\FLAGS", v + "\\HELPDIR", v, libKey(libid)})
    RegDeleteKeyA(HKEY_CLASSES_ROOT, k.c_str());
}

// The VARTYPE of a field's type description, with the record it names;
// false for a type a record cannot hold.
bool fieldType(ITypeInfo* info, const TYPEDESC& td, VARTYPE* vt, ITypeInfo** record) {
  if (td.vt == VT_SAFEARRAY) {
    // One VARTYPE has a single VT_ARRAY bit, so an array of arrays cannot be expressed. An array
    // of VT_I4 gives 0x2003, and an array of records gives VT_ARRAY | VT_RECORD with `record` set
    // by the inner call.
    if (!td.lptdesc || td.lptdesc->vt == VT_SAFEARRAY) return false;
    if (!fieldType(info, *td.lptdesc, vt, record)) return false;
    *vt |= VT_ARRAY;
    return true;
  }
  if (td.vt == VT_USERDEFINED) {
    // The reference received here passes to the caller, which releases it. That the type is a
    // record is checked by registerRecord.
    if (FAILED(info->GetRefTypeInfo(td.hreftype, record))) return false;
    *vt = VT_RECORD;
    return true;
  }
  *vt = td.vt;
  return true;
}

constexpr int RECORD_NESTING_MAX = 32;

// Registers the record described by `info` (a TKIND_RECORD description) and
// the records it holds with the record registry, and gives its record
// information. A record whose GUID another library (or another version of
// this one) registered before answers that registration when the layouts
// agree.
HRESULT registerRecord(ITypeInfo* info, const TLIBATTR& lib, int depth, IRecordInfo** out) {
  // Depth starts at 0, so 33 levels are accepted; the limit ends the recursion for records that
  // refer to themselves.
  if (depth > RECORD_NESTING_MAX) return E_INVALIDARG;
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  if (attr->typekind != TKIND_RECORD) {
    info->ReleaseTypeAttr(attr);
    return E_INVALIDARG;
  }
  BSTR typeName = nullptr;
  hr = info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
  std::vector<std::string> names;
  // Sized once, because `fields` keeps pointers into it.
  std::vector<GUID> guids(attr->cVars);
  std::vector<RECORD_FIELD_T> fields;
  for (uint32_t i = 0; SUCCEEDED(hr) && i < attr->cVars; ++i) {
    VARDESC* var = nullptr;
    hr = info->GetVarDesc(i, &var);
    if (FAILED(hr)) break;
    BSTR fieldName = nullptr;
    uint32_t got = 0;
    hr = info->GetNames(var->memid, &fieldName, 1, &got);
    names.push_back(SUCCEEDED(hr) && got == 1 ? narrow(fieldName) : std::string());
    SysFreeString(fieldName);
    VARTYPE vt = VT_EMPTY;
    ITypeInfo* nested = nullptr;
    if (SUCCEEDED(hr) && !fieldType(info, var->elemdescVar.tdesc, &vt, &nested)) hr = E_INVALIDARG;
    // Registers the nested record before the one that holds it. Its record information is released
    // at once, since only the registration and the GUID are needed here.
    if (nested) {
      TYPEATTR* na = nullptr;
      IRecordInfo* inner = nullptr;
      if (SUCCEEDED(hr)) hr = registerRecord(nested, lib, depth + 1, &inner);
      if (inner) inner->Release();
      if (SUCCEEDED(hr)) hr = nested->GetTypeAttr(&na);
      if (SUCCEEDED(hr)) guids[i] = na->guid, nested->ReleaseTypeAttr(na);
      nested->Release();
    }
    // `nested` is already released and serves only as a flag. The name waits until the loop is
    // over, as `names` may still move its strings while it grows.
    fields.push_back({nullptr, vt, var->oInst, nested ? &guids[i] : nullptr});
    info->ReleaseVarDesc(var);
  }
  if (SUCCEEDED(hr)) {
    for (size_t i = 0; i < fields.size(); ++i) fields[i].name = names[i].c_str();
    std::string name = narrow(typeName);
    RECORD_DESC_T desc{lib.guid,         lib.wMajorVerNum, lib.wMinorVerNum,      attr->guid,
                       name.c_str(),     attr->cbSizeInstance, fields.data(), uint32_t(fields.size())};
    hr = platRecordRegister(desc);
    if (SUCCEEDED(hr))
      hr = GetRecordInfoFromGuids(lib.guid, lib.wMajorVerNum, lib.wMinorVerNum, 0, attr->guid, out);
    // Covers a failed registration as well as a failed lookup; when no agreeing layout is found,
    // the earlier failure is returned.
    if (FAILED(hr) && SUCCEEDED(platRecordOfLayout(desc, out))) hr = S_OK;
  }
  SysFreeString(typeName);
  info->ReleaseTypeAttr(attr);
  return hr;
}
}  // namespace

namespace {
// Keeps the library under its version, letting go one kept there before.
HRESULT keep(ITypeLib* lib, const TLIBATTR& a) {
  KEPT_LIBS_T& k = kept();
  ITypeLib* old = nullptr;
  // Taken before the old reference goes, so keeping the library that is already kept never drops
  // its count to zero.
  lib->AddRef();
  {
    std::lock_guard<std::mutex> hold(k.lock);
    for (KEPT_T& e : k.libs)
      if (e.libid == a.guid && e.major == a.wMajorVerNum && e.minor == a.wMinorVerNum) {
        old = e.lib;
        e.lib = lib;
        break;
      }
    if (!old) k.libs.push_back({a.guid, a.wMajorVerNum, a.wMinorVerNum, lib});
  }
  if (old) old->Release();  // outside the lock: it may free a library
  return S_OK;
}
}  // namespace

// Keeps the library for LoadRegTypeLib in this process without writing registry keys.
HRESULT platTypeLibKeep(ITypeLib* lib) {
  if (!lib) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  return keep(lib, a);
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) {
  if (!lib) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  const std::string v = versionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
  // The version key's text is the help text, or the name when there is none. The chain stops at
  // the first failed write, and the library is kept only after all keys are written.
  bool ok = writeText(v, narrow(doc && *doc ? doc : name)) && writeText(v + "\\FLAGS", "0") &&
            writeText(v + "\\HELPDIR", narrow(helpDir)) && (!path || writeText(v + "\\0\\win32", narrow(path)));
  SysFreeString(name);
  SysFreeString(doc);
  if (!ok) {
    removeKeys(a.guid, a.wMajorVerNum, a.wMinorVerNum);
    return TYPE_E_REGISTRYACCESS;
  }
  return keep(lib, a);
}

HRESULT UnRegisterTypeLib(REFGUID libid, uint16_t major, uint16_t minor, LCID, SYSKIND) {
  KEPT_LIBS_T& k = kept();
  ITypeLib* gone = nullptr;
  {
    std::lock_guard<std::mutex> hold(k.lock);
    for (size_t i = 0; i < k.libs.size(); ++i)
      if (k.libs[i].libid == libid && k.libs[i].major == major && k.libs[i].minor == minor) {
        gone = k.libs[i].lib;
        k.libs.erase(k.libs.begin() + long(i));
        break;
      }
  }
  // Registry work happens after the lock is released. A library kept by platTypeLibKeep gets no
  // keys from it, and keys may exist without a kept library, so either one counts as registered.
  bool registered = keyExists(versionKey(libid, major, minor));
  if (registered) removeKeys(libid, major, minor);
  if (gone) gone->Release();
  return gone || registered ? S_OK : TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor, LCID, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  KEPT_LIBS_T& k = kept();
  // Held until AddRef is done: `best` points into the vector, and UnRegisterTypeLib could
  // otherwise release the last reference.
  std::lock_guard<std::mutex> hold(k.lock);
  const KEPT_T* best = nullptr;
  // Same major, minor at least the one asked for, and the highest of those: with 1.0, 1.2 and 1.5
  // kept, a request for 1.1 gets 1.5. The registry is not read.
  for (const KEPT_T& e : k.libs)
    if (e.libid == libid && e.major == major && e.minor >= minor && (!best || e.minor > best->minor)) best = &e;
  if (!best) return TYPE_E_LIBNOTREGISTERED;
  best->lib->AddRef();
  *out = best->lib;
  return S_OK;
}

// No library is read from a file: a call with a non-null `out` gets null there and
// TYPE_E_CANTLOADLIBRARY.
HRESULT LoadTypeLib(LPCOLESTR, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return TYPE_E_CANTLOADLIBRARY;
}

HRESULT GetRecordInfoFromTypeInfo(ITypeInfo* info, IRecordInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!info) return E_INVALIDARG;
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  const GUID guid = attr->guid;
  const bool record = attr->typekind == TKIND_RECORD;
  info->ReleaseTypeAttr(attr);
  if (!record) return E_INVALIDARG;
  ITypeLib* lib = nullptr;
  hr = info->GetContainingTypeLib(&lib, nullptr);
  if (FAILED(hr)) return hr;
  TLIBATTR* la = nullptr;
  hr = lib->GetLibAttr(&la);
  if (FAILED(hr)) {
    lib->Release();
    return hr;
  }
  const TLIBATTR libAttr = *la;
  lib->ReleaseTLibAttr(la);
  lib->Release();
  // An existing registration under this library and version answers first; only without one is the
  // record registered from its description.
  hr = GetRecordInfoFromGuids(libAttr.guid, libAttr.wMajorVerNum, libAttr.wMinorVerNum, 0, guid, out);
  if (SUCCEEDED(hr)) return hr;
  return registerRecord(info, libAttr, 0, out);
}
