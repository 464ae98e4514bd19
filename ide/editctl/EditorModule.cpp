#include "ide/editctl/EditorModule.h"

#include <atomic>
#include <string>
#include <vector>

#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorList.h"
#include "ide/editctl/EditorPosition.h"
#include "ide/editctl/EditorRange.h"
#include "platform/com/comobject.h"
#include "platform/com/guidtext.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace editctl {

const ClassRow CLASS_TABLE[] = {
    {&CLSID_EditorRange, "EditorRange", CreateObject<EditorRange>},
    {&CLSID_EditorPosition, "EditorPosition", CreateObject<EditorPosition>},
    {&CLSID_EditorList, "EditorList", CreateObject<EditorList>},
};
const uint32_t CLASS_COUNT = uint32_t(sizeof CLASS_TABLE / sizeof CLASS_TABLE[0]);

namespace {
constexpr char SERVER_NAME[] = "VXEDITCTL.DLL";
constexpr char PROGID_PREFIX[] = "Vxeditctl.";

std::atomic<uint32_t> moduleLocks{0};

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

const ClassRow* findClass(REFCLSID clsid) {
  for (uint32_t i = 0; i < CLASS_COUNT; ++i)
    if (*CLASS_TABLE[i].clsid == clsid) return &CLASS_TABLE[i];
  return nullptr;
}

std::string clsidText(REFCLSID clsid) {
  char text[39];
  guidFormat(clsid, text);
  return text;
}
std::string clsidKey(const ClassRow& row) { return "CLSID\\" + clsidText(*row.clsid); }
std::string progId(const ClassRow& row) { return std::string(PROGID_PREFIX) + row.name; }
std::string versionedProgId(const ClassRow& row) { return progId(row) + ".12.0"; }
std::string description(const ClassRow& row) { return std::string(row.name) + " Object"; }

HRESULT fromStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (uint32_t(status) & 0xFFFFu));
}

HRESULT writeText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = 0;
  LSTATUS s = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return fromStatus(s);
  s = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(key);
  return fromStatus(s);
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
      {clsidKey(row) + "\\InprocServer32", "ThreadingModel", "Apartment"},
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

// Deepest keys first, so that each key is empty when it goes; a key that
// holds keys of others stays.
void unregisterClass(const ClassRow& row) {
  const std::vector<std::string> keys = {clsidKey(row) + "\\InprocServer32",
                                         clsidKey(row) + "\\ProgID",
                                         clsidKey(row) + "\\VersionIndependentProgID",
                                         clsidKey(row),
                                         versionedProgId(row) + "\\CLSID",
                                         versionedProgId(row),
                                         progId(row) + "\\CLSID",
                                         progId(row) + "\\CurVer",
                                         progId(row)};
  for (const std::string& k : keys) RegDeleteKeyA(HKEY_CLASSES_ROOT, k.c_str());
}

// The exports call these, never each other: a host that links another
// server exporting the same names must not reach that one's.
void unregisterAll() {
  for (uint32_t i = 0; i < CLASS_COUNT; ++i) unregisterClass(CLASS_TABLE[i]);
}

HRESULT registerAll() {
  for (uint32_t i = 0; i < CLASS_COUNT; ++i) {
    HRESULT hr = registerClass(CLASS_TABLE[i]);
    if (FAILED(hr)) {
      unregisterAll();
      return hr;
    }
  }
  return S_OK;
}
}  // namespace

void ModuleLock() { ++moduleLocks; }
void ModuleUnlock() { --moduleLocks; }
uint32_t ModuleLockCount() { return moduleLocks; }

}  // namespace editctl

using namespace editctl;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ClassRow* row = findClass(clsid);
  if (!row) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(*row);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }
extern "C" HRESULT DllRegisterServer() { return registerAll(); }
extern "C" HRESULT DllUnregisterServer() {
  unregisterAll();
  return S_OK;
}
