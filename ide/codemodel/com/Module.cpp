#include "com/Module.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "com/ComError.h"
#include "com/ComRecords.h"
#include "platform/com/classreg.h"
#include "platform/com/comobject.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guidtext.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {
constexpr char SERVER_NAME[] = "CODEMERE.DLL";
constexpr char THREADING_MODEL[] = "Apartment";

std::atomic<std::uint32_t> moduleLocks{0};

// The component's records are known from the moment the library is loaded.
const HRESULT recordsAtLoad = cds::RegisterComponentRecords();

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  explicit ClassFactory(const ClassRow& row) : row_(row) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return row_.create(outer, iid, out);
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock) ModuleLock();
    else ModuleUnlock();
    return S_OK;
  }

 private:
  friend class ComObject<ClassFactory, IClassFactory>;
  ~ClassFactory() = default;
  const ClassRow& row_;
  ModuleLockHolder lock_;
};

std::string clsidText(REFCLSID clsid) {
  char text[39];
  guidFormat(clsid, text);
  return text;
}
std::string clsidKey(const ClassRow& row) { return "CLSID\\" + clsidText(*row.clsid); }
std::string progId(const ClassRow& row) { return std::string("Codemere.") + row.name; }
std::string versionedProgId(const ClassRow& row) { return progId(row) + ".12.0"; }
std::string description(const ClassRow& row) { return std::string(row.name) + " Object"; }

HRESULT fromStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (uint32_t(status) & 0xFFFFu));
}

// Creates HKEY_CLASSES_ROOT\path and sets its value `name` (null: the default) to `text`.
HRESULT writeText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = 0;
  LSTATUS s = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return fromStatus(s);
  s = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(key);
  return fromStatus(s);
}

// The keys of one class, each below the ones before it in the list.
std::vector<std::string> classKeys(const ClassRow& row) {
  return {clsidKey(row),
          clsidKey(row) + "\\InprocServer32",
          clsidKey(row) + "\\ProgID",
          clsidKey(row) + "\\VersionIndependentProgID",
          versionedProgId(row),
          versionedProgId(row) + "\\CLSID",
          progId(row),
          progId(row) + "\\CLSID",
          progId(row) + "\\CurVer"};
}

HRESULT registerClass(const ClassRow& row) {
  const std::string clsid = clsidText(*row.clsid);
  struct Value {
    std::string path;
    const char* name;
    std::string text;
  };
  const Value values[] = {
      {clsidKey(row), nullptr, description(row)},
      {clsidKey(row) + "\\InprocServer32", nullptr, SERVER_NAME},
      {clsidKey(row) + "\\InprocServer32", "ThreadingModel", THREADING_MODEL},
      {clsidKey(row) + "\\ProgID", nullptr, versionedProgId(row)},
      {clsidKey(row) + "\\VersionIndependentProgID", nullptr, progId(row)},
      {versionedProgId(row), nullptr, description(row)},
      {versionedProgId(row) + "\\CLSID", nullptr, clsid},
      {progId(row), nullptr, description(row)},
      {progId(row) + "\\CLSID", nullptr, clsid},
      {progId(row) + "\\CurVer", nullptr, versionedProgId(row)},
  };
  for (const Value& v : values) {
    HRESULT hr = writeText(v.path, v.name, v.text);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void unregisterClass(const ClassRow& row) {
  std::vector<std::string> keys = classKeys(row);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) RegDeleteKeyA(HKEY_CLASSES_ROOT, it->c_str());
}

// The exports call these, never each other: in a host that also links
// another server exporting the same names, a call by name could reach that
// server's export instead.
void unregisterAll() {
  for (std::uint32_t i = 0; i < CLASS_COUNT; ++i) unregisterClass(CLASS_TABLE[i]);
}

HRESULT registerAll() {
  for (std::uint32_t i = 0; i < CLASS_COUNT; ++i) {
    HRESULT hr = registerClass(CLASS_TABLE[i]);
    if (FAILED(hr)) {
      unregisterAll();
      return hr;
    }
  }
  return S_OK;
}
}  // namespace

const ClassRow* FindClass(REFCLSID clsid) {
  for (std::uint32_t i = 0; i < CLASS_COUNT; ++i)
    if (*CLASS_TABLE[i].clsid == clsid) return &CLASS_TABLE[i];
  return nullptr;
}

void ModuleLock() { ++moduleLocks; }
void ModuleUnlock() { --moduleLocks; }
std::uint32_t ModuleLockCount() { return moduleLocks; }

HRESULT ReportError(REFCLSID clsid, const std::string& text) {
  std::u16string source;
  LPOLESTR registered = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &registered))) {
    source = registered;
    CoTaskMemFree(registered);
  } else if (const ClassRow* row = FindClass(clsid)) {
    std::string p = versionedProgId(*row);
    source.assign(p.begin(), p.end());
  }
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return DISP_E_EXCEPTION;
  BSTR descriptionText = nullptr;
  try {
    descriptionText = utils::ToBSTR(text);
  } catch (const utils::CComError&) {
  }
  create->SetGUID(GUID{});
  create->SetSource(source.c_str());
  create->SetDescription(descriptionText ? descriptionText : u"");
  create->SetHelpFile(nullptr);
  create->SetHelpContext(0);
  SysFreeString(descriptionText);
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info))) {
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}

}  // namespace codemere

using namespace codemere;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ClassRow* row = FindClass(clsid);
  if (!row) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(*row);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() {
  (void)recordsAtLoad;
  return ModuleLockCount() == 0 && cds::ComponentRecordsInUse() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT DllRegisterServer() { return registerAll(); }

extern "C" HRESULT DllUnregisterServer() {
  unregisterAll();
  return S_OK;
}
