// IWamAdmin over the store: applications recorded on their keys.
#include <cstring>

#include "platform/com/comobject.h"
#include "platform/metabase/mbclasses.h"
#include "platform/metabase/mbstore.h"

namespace {
// How long an application call waits for another handle on its key.
constexpr DWORD APP_KEY_TIMEOUT_MS = 60000;

MB_VALUE_T modeValue(DWORD id, DWORD mode) {
  MB_VALUE_T v;
  v.id = id;
  v.attributes = METADATA_NO_ATTRIBUTES;
  v.userType = IIS_MD_UT_WAM;
  v.dataType = DWORD_METADATA;
  v.data.assign(reinterpret_cast<const uint8_t*>(&mode), reinterpret_cast<const uint8_t*>(&mode) + 4);
  return v;
}

// Runs `change` on the key of `path`, holding it open for writing.
HRESULT onKey(LPCWSTR path, const std::function<bool(MB_KEY_T& key)>& change) {
  std::vector<std::u16string> names;
  if (!path) return MB_E_INVALID_PARAMETER;
  if (!mbSplitPath(path, names)) return MB_E_INVALID_NAME;
  METADATA_HANDLE handle = 0;
  HRESULT hr = mbOpenKey(names, METADATA_PERMISSION_WRITE, APP_KEY_TIMEOUT_MS, &handle);
  if (FAILED(hr)) return hr;
  hr = mbStoreChange([&](MB_KEY_T& root, bool& changed) -> HRESULT {
    MB_KEY_T* k = mbFind(root, names);
    if (!k) return MB_E_PATH_NOT_FOUND;
    changed = change(*k);
    return S_OK;
  });
  mbCloseKey(handle);
  return hr;
}

// Removes the application of `key` (and of the keys below when recursive),
// keeping its mode as recoverable when asked.
bool removeApplications(MB_KEY_T& key, bool recursive, bool recoverable) {
  bool changed = false;
  if (const MB_VALUE_T* mode = key.value(MB_APP_MODE)) {
    DWORD m = 0;
    if (mode->data.size() == 4) std::memcpy(&m, mode->data.data(), 4);
    key.removeValue(MB_APP_MODE);
    if (recoverable) key.setValue(modeValue(MB_APP_RECOVERABLE_MODE, m));
    changed = true;
  }
  if (recursive)
    for (auto& c : key.children) changed = removeApplications(*c, true, recoverable) || changed;
  return changed;
}

class CWamAdmin final : public ComObject<CWamAdmin, IWamAdmin> {
 public:
  CWamAdmin() { mbModuleLock(); }
  ~CWamAdmin() { mbModuleUnlock(); }

  HRESULT AppCreate(LPCWSTR path, BOOL inProcess) override {
    return onKey(path, [&](MB_KEY_T& key) {
      key.setValue(modeValue(MB_APP_MODE, inProcess ? MB_APP_INPROC : MB_APP_OUTPROC));
      key.removeValue(MB_APP_RECOVERABLE_MODE);
      return true;
    });
  }
  HRESULT AppDelete(LPCWSTR path, BOOL recursive) override {
    return onKey(path, [&](MB_KEY_T& key) { return removeApplications(key, recursive, false); });
  }
  HRESULT AppDeleteRecoverable(LPCWSTR path, BOOL recursive) override {
    return onKey(path, [&](MB_KEY_T& key) { return removeApplications(key, recursive, true); });
  }
};
}  // namespace

HRESULT mbCreateWamAdmin(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CWamAdmin* object = new CWamAdmin;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}
