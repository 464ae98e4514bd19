/*
 * Finds classes through the registry and keeps their server libraries loaded. A class request
 * reads the server name stored for the CLSID, finds or loads that library in one process-wide
 * table and asks its DllGetClassObject. The table's lock is held across loading, calls into
 * libraries and unloading, which is why it must be recursive. The ProgID conversions only read the
 * registry and leave the table alone.
 */
#include "platform/com/classreg.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guidtext.h"
#include "platform/module/module.h"
#include "platform/module/winmodule.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr size_t PROGID_MAX = 39;

struct LIBRARY_T {
  std::string file;  // the Linux file name, one entry per library
  void* module;
  DLL_CAN_UNLOAD_NOW_T canUnloadNow;
};
// Recursive: a library's DllGetClassObject may create classes of its own.
struct LIBRARY_TABLE_T {
  std::recursive_mutex lock;
  std::vector<LIBRARY_T> libraries;
  std::vector<HMODULE> autoFree;  // loaded by name, freed when unused
};
LIBRARY_TABLE_T& libraryTable() {
  static LIBRARY_TABLE_T table;
  return table;
}

// The default text value of HKEY_CLASSES_ROOT\path; false when missing or
// not a text.
bool classesText(const std::string& path, std::string* out) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query fetches only type and size, the second the data. A value of another type or of
  // size zero counts as missing.
  bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0;
  std::vector<char> data(size + 1);
  ok = ok && RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                 ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return false;
  // The stored text need not end in a zero, so the buffer has one spare byte for it.
  data[size] = 0;
  *out = data.data();
  return true;
}

std::string clsidKey(REFCLSID clsid) {
  // 38 characters for the braced GUID and one for the terminator.
  char text[39];
  guidFormat(clsid, text);
  return std::string("CLSID\\") + text;
}

// A library name without a directory or drive.
bool plainName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos;
}

// ASCII text of a wide ProgID that is well formed, else false.
bool progIdText(LPCOLESTR progId, std::string* out) {
  if (!progId || !*progId) return false;
  out->clear();
  for (const OLECHAR* p = progId; *p; ++p) {
    // The length is tested before the push, so 39 characters pass and a 40th fails. A backslash
    // would add a level to the registry path, and the ASCII limit keeps the narrowing below
    // lossless.
    if (*p <= 0x20 || *p >= 0x7F || *p == '\\' || out->size() == PROGID_MAX) return false;
    out->push_back(char(*p));
  }
  return true;
}

// The library's entry, loading it when needed; lock held.
LIBRARY_T* libraryOf(const std::string& name, HRESULT* hr) {
  char file[256];
  if (!plainName(name) || !platModuleFileName(name.c_str(), file, sizeof file)) {
    *hr = CO_E_DLLNOTFOUND;
    return nullptr;
  }
  LIBRARY_TABLE_T& t = libraryTable();
  // Entries are compared by resolved file name, so two registered names that lead to the same file
  // share one entry.
  for (LIBRARY_T& l : t.libraries)
    if (l.file == file) return &l;
  void* module = platLoadModule(name.c_str());
  if (!module) {
    *hr = CO_E_DLLNOTFOUND;
    return nullptr;
  }
  // Checked once at load, so that every entry in the table has this export and
  // comRegistryClassObject can call it without a test.
  if (!platModuleSymbol(module, "DllGetClassObject")) {
    platFreeModule(module);
    *hr = CO_E_ERRORINDLL;
    return nullptr;
  }
  auto canUnload = reinterpret_cast<DLL_CAN_UNLOAD_NOW_T>(platModuleSymbol(module, "DllCanUnloadNow"));
  t.libraries.push_back({file, module, canUnload});
  // Points into the vector, so it holds only until the table next changes.
  return &t.libraries.back();
}
}  // namespace

HRESULT comRegistryClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  std::string server;
  if (!classesText(clsidKey(clsid) + "\\InprocServer32", &server)) return REGDB_E_CLASSNOTREG;
  LIBRARY_TABLE_T& t = libraryTable();
  // Held until the library has answered, so that CoFreeUnusedLibraries on another thread cannot
  // unload it between lookup and call.
  std::lock_guard<std::recursive_mutex> hold(t.lock);
  HRESULT hr = S_OK;
  LIBRARY_T* library = libraryOf(server, &hr);
  if (!library) return hr;
  // Fetched before the call: the library may load others from inside it, which can move the
  // entries, so library must not be used afterwards.
  auto get = reinterpret_cast<DLL_GET_CLASS_OBJECT_T>(platModuleSymbol(library->module, "DllGetClassObject"));
  return get(clsid, iid, out);
}

void CoFreeUnusedLibraries() {
  LIBRARY_TABLE_T& t = libraryTable();
  std::lock_guard<std::recursive_mutex> hold(t.lock);
  for (size_t i = 0; i < t.libraries.size();) {
    // A copy, because the module is still needed after the erase. Erasing moves the next entry to
    // index i, so i advances only when an entry stays.
    LIBRARY_T l = t.libraries[i];
    if (l.canUnloadNow && l.canUnloadNow() == S_OK) {
      t.libraries.erase(t.libraries.begin() + long(i));
      platFreeModule(l.module);
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < t.autoFree.size();) {
    HMODULE m = t.autoFree[i];
    auto canUnload = reinterpret_cast<DLL_CAN_UNLOAD_NOW_T>(GetProcAddress(m, "DllCanUnloadNow"));
    if (canUnload && canUnload() == S_OK) {
      t.autoFree.erase(t.autoFree.begin() + long(i));
      FreeLibrary(m);
    } else {
      ++i;
    }
  }
}

void comAutoFreeLibrary(uint32_t module) {
  LIBRARY_TABLE_T& t = libraryTable();
  std::lock_guard<std::recursive_mutex> hold(t.lock);
  // Duplicates are kept: a module handed over twice gets one FreeLibrary for each entry.
  t.autoFree.push_back(module);
}

uint32_t platComLoadedLibraries() {
  LIBRARY_TABLE_T& t = libraryTable();
  std::lock_guard<std::recursive_mutex> hold(t.lock);
  // Modules in autoFree are not counted.
  return uint32_t(t.libraries.size());
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!out) return E_INVALIDARG;
  *out = CLSID{};
  std::string name, text;
  if (!progIdText(progId, &name) || !classesText(name + "\\CLSID", &text) || !guidParse(text.c_str(), out))
    return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  if (!text) {
    *out = CLSID{};
    return S_OK;
  }
  // The brace alone decides: a malformed GUID in braces is not retried as a ProgID.
  if (text[0] == '{') return IIDFromString(text, out);
  return CLSIDFromProgID(text, out);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::string name;
  if (!classesText(clsidKey(clsid) + "\\ProgID", &name)) return REGDB_E_CLASSNOTREG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  // Runs through name.size() to copy the terminator too. The unsigned cast stops sign extension:
  // byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i <= name.size(); ++i) (*out)[i] = OLECHAR(static_cast<unsigned char>(name[i]));
  return S_OK;
}
