/*
 * Hands out class objects for the classes in a server's table and writes or deletes their registry
 * entries. A request finds its row by CLSID and gets a factory that passes each creation to that
 * row's create function. Registration and unregistration walk the same rows and build their paths
 * under HKEY_CLASSES_ROOT with the same helpers. The keys written and the keys deleted are
 * separate lists, so a key added to one must be added to the other.
 */
#include "platform/com/inprocserver.h"

#include <new>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/guidtext.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  ClassFactory(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row) : server_(server), row_(row) {
    // Paired with the unlock in the destructor, so the server stays locked while the factory
    // lives. Locks taken through LockServer are extra and need unlocks of their own.
    server_.lock();
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // `outer` goes through unchecked, so accepting or refusing aggregation is up to the row's
    // create function.
    return row_.create(outer, iid, out);
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock) server_.lock();
    else server_.unlock();
    return S_OK;
  }

 private:
  friend class ComObject<ClassFactory, IClassFactory>;
  ~ClassFactory() { server_.unlock(); }
  // References, not copies: the server description and its class rows must outlive every factory.
  const INPROC_SERVER_T& server_;
  const INPROC_CLASS_T& row_;
};

std::string clsidText(REFCLSID clsid) {
  char text[39];
  guidFormat(clsid, text);
  return text;
}
std::string clsidKey(const INPROC_CLASS_T& row) { return "CLSID\\" + clsidText(*row.clsid); }
std::string progId(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row) {
  return std::string(server.progIdPrefix) + row.name;
}
std::string description(const INPROC_CLASS_T& row) { return std::string(row.name) + " Object"; }

HRESULT fromStatus(LSTATUS status) {
  // Wraps a Win32 error code as a failure HRESULT: status 5 (access denied) becomes 0x80070005.
  return status == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (uint32_t(status) & 0xFFFFu));
}

// Creates HKEY_CLASSES_ROOT\path and sets its value `name` (null: the default) to `text`.
HRESULT writeText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = 0;
  LSTATUS s = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return fromStatus(s);
  // The size includes the terminating zero that REG_SZ data carries: a text of 5 characters is
  // written as 6 bytes.
  s = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(key);
  return fromStatus(s);
}

HRESULT registerClass(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row) {
  const std::string clsid = clsidText(*row.clsid);
  const std::string plain = progId(server, row);
  const std::string versioned = inprocVersionedProgId(server, row);
  struct Value {
    std::string path;
    const char* name;
    std::string text;
  };
  // The CLSID key names both ProgIDs, each ProgID leads back to the CLSID, and CurVer leads from
  // the plain one to the versioned one. With prefix "Lib.", name "Shape" and suffix ".1" these are
  // "Lib.Shape" and "Lib.Shape.1".
  const Value values[] = {
      {clsidKey(row), nullptr, description(row)},
      {clsidKey(row) + "\\InprocServer32", nullptr, server.fileName},
      {clsidKey(row) + "\\InprocServer32", "ThreadingModel", server.threadingModel},
      {clsidKey(row) + "\\ProgID", nullptr, versioned},
      {clsidKey(row) + "\\VersionIndependentProgID", nullptr, plain},
      {versioned, nullptr, description(row)},
      {versioned + "\\CLSID", nullptr, clsid},
      {plain, nullptr, description(row)},
      {plain + "\\CLSID", nullptr, clsid},
      {plain + "\\CurVer", nullptr, versioned},
  };
  for (const Value& v : values) {
    HRESULT hr = writeText(v.path, v.name, v.text);
    // Values written before the failure stay in place; inprocRegister removes them.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Deepest keys first, so that each key is empty when it goes; a key that
// holds keys of others stays.
void unregisterClass(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row) {
  const std::string plain = progId(server, row);
  const std::string versioned = inprocVersionedProgId(server, row);
  const std::vector<std::string> keys = {clsidKey(row) + "\\InprocServer32",
                                         clsidKey(row) + "\\ProgID",
                                         clsidKey(row) + "\\VersionIndependentProgID",
                                         clsidKey(row),
                                         versioned + "\\CLSID",
                                         versioned,
                                         plain + "\\CLSID",
                                         plain + "\\CurVer",
                                         plain};
  // Results are ignored, so a key that is absent does not stop the rest from being deleted. This
  // lets the function clean up after a registration that ended halfway.
  for (const std::string& k : keys) RegDeleteKeyA(HKEY_CLASSES_ROOT, k.c_str());
}

}  // namespace

const INPROC_CLASS_T* inprocFindClass(const INPROC_SERVER_T& server, REFCLSID clsid) {
  for (std::uint32_t i = 0; i < *server.classCount; ++i)
    if (*server.classes[i].clsid == clsid) return &server.classes[i];
  return nullptr;
}

HRESULT inprocGetClassObject(const INPROC_SERVER_T& server, REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const INPROC_CLASS_T* row = inprocFindClass(server, clsid);
  if (!row) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(server, *row);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  // Drops the creating reference. After a successful query the caller's reference keeps the
  // factory alive; after a failed one the factory is destroyed here, which also gives back its
  // server lock.
  factory->Release();
  return hr;
}

std::string inprocVersionedProgId(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row) {
  return progId(server, row) + server.versionSuffix;
}

HRESULT inprocRegister(const INPROC_SERVER_T& server) {
  for (std::uint32_t i = 0; i < *server.classCount; ++i) {
    HRESULT hr = registerClass(server, server.classes[i]);
    if (FAILED(hr)) {
      // Covers all rows, including those not reached, so a failed run over an existing
      // registration deletes the earlier keys too.
      inprocUnregister(server);
      return hr;
    }
  }
  return S_OK;
}

void inprocUnregister(const INPROC_SERVER_T& server) {
  for (std::uint32_t i = 0; i < *server.classCount; ++i) unregisterClass(server, server.classes[i]);
}
