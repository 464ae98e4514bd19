// The service database: the manager's and the services' handles over the
// registry keys of the services.
#include <memory>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The pointer borrows from s. With a temporary, as in wide(svcKeyPath(name)), it holds only until
// the end of the full call, so it must not be stored.
LPCWSTR wide(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
// A null pointer gives an empty string, so a caller for whom null and empty differ has to test the
// pointer itself, as ChangeServiceConfigW does.
std::u16string text(LPCWSTR p) { return p ? std::u16string(reinterpret_cast<const char16_t*>(p)) : std::u16string(); }

// Keeps the low 20 bits as asked and adds the specific rights each generic bit stands for.
// SC_GENERIC_WRITE alone yields create but not connect, so such a handle can pass CreateServiceW
// and is denied by OpenServiceW.
DWORD mapManagerAccess(DWORD access) {
  DWORD out = access & 0x000FFFFF;
  if (access & SC_GENERIC_ALL) out |= SC_MANAGER_ALL_ACCESS;
  if (access & SC_GENERIC_READ) out |= SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
  if (access & SC_GENERIC_WRITE) out |= SC_MANAGER_CREATE_SERVICE;
  if (access & SC_GENERIC_EXECUTE) out |= SC_MANAGER_CONNECT;
  return out;
}
// The same mapping for service handles. The result is stored in the object, and object() later
// checks each call against it.
DWORD mapServiceAccess(DWORD access) {
  DWORD out = access & 0x000FFFFF;
  if (access & SC_GENERIC_ALL) out |= SERVICE_ALL_ACCESS;
  if (access & SC_GENERIC_READ) out |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE;
  if (access & SC_GENERIC_WRITE) out |= SERVICE_CHANGE_CONFIG;
  if (access & SC_GENERIC_EXECUTE)
    out |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL;
  return out;
}

// Resolves a handle for a caller that needs the given rights. On failure the last error is already
// set, so callers just return. The shared pointer keeps the object alive while the caller works
// with it.
std::shared_ptr<SVC_OBJECT_T> object(SC_HANDLE h, uint32_t kind, DWORD right) {
  auto o = platHandleGet<SVC_OBJECT_T>(h, kind);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit of right must have been granted, not just one of them.
  if ((o->access & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return o;
}

// The name becomes a single component of a registry path, so a separator would address another
// key. The 256 limit also keeps names within the 260-character buffer of storedName.
bool validName(const std::u16string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

LSTATUS setText(HKEY key, const char16_t* name, const std::u16string& value, DWORD type = REG_SZ) {
  // The registry counts bytes and the ending NUL belongs to the data: "abc" is stored as (3 + 1) *
  // 2 = 8 bytes.
  return RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name), 0, type,
                        reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
}
LSTATUS setDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        4);
}
// A list of NUL-ended names ended by an empty one, as REG_MULTI_SZ data.
std::u16string multiText(LPCWSTR list) {
  std::u16string out;
  if (!list) return out;
  const char16_t* p = reinterpret_cast<const char16_t*>(list);
  // For "a", "bc" and the closing empty name, this yields a, NUL, b, c, NUL. The NUL that ends the
  // whole list is left to setMulti.
  while (*p) {
    std::u16string one(p);
    out += one;
    out += u'\0';
    p += one.size() + 1;
  }
  return out;
}
LSTATUS setMulti(HKEY key, const char16_t* name, const std::u16string& list) {
  std::u16string data = list;
  data += u'\0';
  // An empty list would hold one NUL only; a second one makes it a well-formed double-NUL ending
  // of 4 bytes.
  if (data.size() == 1) data += u'\0';
  return RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name), 0, REG_MULTI_SZ,
                        reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size() * 2));
}

// Lets a function set the last error and return FALSE in one statement.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}
}  // namespace

std::u16string svcKeyPath(const std::u16string& name) { return u"SYSTEM\\CurrentControlSet\\Services\\" + name; }

namespace {
// The upper case of a character as the registry's code page has it.
char16_t upper(char16_t c) {
  // In the Latin-1 range lower case sits 0x20 above upper case, so 0xE9 becomes 0xC9. 0xF7 is the
  // division sign, not a letter, and stays as it is.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  // These three letters directly follow their capitals, such as 0x161 after 0x160.
  if (c == 0x161 || c == 0x153 || c == 0x17E) return char16_t(c - 1);
  // The capital of this letter lies outside Latin-1, so no offset rule covers it.
  if (c == 0xFF) return 0x178;
  return c;
}

// The name of a service as the database keeps it, found by any letter case:
// the daemon's files and its handler go by that one name.
bool storedName(const std::u16string& name, std::u16string* stored) {
  HKEY services = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(u"SYSTEM\\CurrentControlSet\\Services"), 0, KEY_READ, &services) !=
      ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    char16_t buf[260] = {};
    // In: the buffer's capacity; out: the name's length without the NUL. It must be set afresh for
    // each key, or a short name would shrink the room for the next.
    DWORD size = 260;
    if (RegEnumKeyExW(services, i, reinterpret_cast<LPWSTR>(buf), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    std::u16string candidate(buf, size);
    if (svcSameName(candidate, name)) {
      *stored = candidate;
      found = true;
    }
  }
  RegCloseKey(services);
  return found;
}
}  // namespace

// Folding maps one character to one character, so names of different lengths can never match.
bool svcSameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD access) {
  // Only the local machine is served, given as null or an empty name.
  if (!text(machineName).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string db = text(databaseName);
  if (!db.empty() && db != u"ServicesActive" && db != u"ServicesFailed") {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return 0;
  }
  auto o = std::make_shared<SVC_OBJECT_T>();
  o->access = mapManagerAccess(access);
  return platHandleNew(SVC_HK_MANAGER, o);
}

// Creating the registry key doubles as the test for an existing service; the settings are then
// written as its values. The unnamed parameters are ignored.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR, DWORD* tagId,
                         LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR) {
  if (!object(manager, SVC_HK_MANAGER, SC_MANAGER_CREATE_SERVICE)) return 0;
  std::u16string name = text(serviceName);
  if (!validName(name)) {
    SetLastError(ERROR_INVALID_SERVICE_NAME);
    return 0;
  }
  if (text(binaryPathName).empty() || startType > SERVICE_DISABLED || errorControl > 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (tagId) *tagId = 0;
  HKEY key = 0;
  DWORD disposition = 0;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(svcKeyPath(name)), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &key, &disposition);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return 0;
  }
  // The key belongs to a service already there, so it is closed with its values untouched.
  if (disposition == REG_OPENED_EXISTING_KEY) {
    RegCloseKey(key);
    SetLastError(ERROR_SERVICE_EXISTS);
    return 0;
  }
  std::u16string display = text(displayName).empty() ? name : text(displayName);
  std::u16string account = text(serviceStartName).empty() ? u"LocalSystem" : text(serviceStartName);
  // The first failure stops all later writes and its code is kept for the rollback below.
  if (rc == 0) rc = setText(key, u"DisplayName", display);
  if (rc == 0) rc = setText(key, u"ImagePath", text(binaryPathName), REG_EXPAND_SZ);
  if (rc == 0) rc = setDword(key, u"Type", serviceType);
  if (rc == 0) rc = setDword(key, u"Start", startType);
  if (rc == 0) rc = setDword(key, u"ErrorControl", errorControl);
  if (rc == 0 && dependencies) rc = setMulti(key, u"DependOnService", multiText(dependencies));
  if (rc == 0) rc = setText(key, u"ObjectName", account);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    // A half-written key left behind would make the next attempt fail with ERROR_SERVICE_EXISTS.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(svcKeyPath(name)));
    SetLastError(rc);
    return 0;
  }
  auto o = std::make_shared<SVC_OBJECT_T>();
  o->name = name;
  o->access = mapServiceAccess(access);
  return platHandleNew(SVC_HK_SERVICE, o);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access) {
  if (!object(manager, SVC_HK_MANAGER, SC_MANAGER_CONNECT)) return 0;
  std::u16string name;
  // A malformed name is reported like an unknown one. The object then keeps the stored spelling:
  // opening "PROBE" gives "probe" if that is the key's name.
  if (!validName(text(serviceName)) || !storedName(text(serviceName), &name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  auto o = std::make_shared<SVC_OBJECT_T>();
  o->name = name;
  o->access = mapServiceAccess(access);
  return platHandleNew(SVC_HK_SERVICE, o);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  // Both kinds of handle are closed here, so the kind is looked up first and passed on.
  uint32_t kind = platHandleKind(handle);
  if (kind != SVC_HK_MANAGER && kind != SVC_HK_SERVICE) return fail(ERROR_INVALID_HANDLE);
  return platHandleClose(handle, kind) ? TRUE : FALSE;
}

BOOL DeleteService(SC_HANDLE service) {
  auto o = object(service, SVC_HK_SERVICE, SERVICE_DELETE);
  if (!o) return FALSE;
  LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(svcKeyPath(o->name)));
  // Handles hold just the name, so the key may already have been deleted through another handle.
  if (rc == ERROR_FILE_NOT_FOUND) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (rc != ERROR_SUCCESS) return fail(rc);
  return TRUE;
}

namespace {
// The open key of a service for changing its settings.
HKEY openForChange(SC_HANDLE service) {
  auto o = object(service, SVC_HK_SERVICE, SERVICE_CHANGE_CONFIG);
  if (!o) return 0;
  HKEY key = 0;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(svcKeyPath(o->name)), 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : rc);
    return 0;
  }
  return key;
}
}  // namespace

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR, DWORD* tagId, LPCWSTR dependencies,
                          LPCWSTR serviceStartName, LPCWSTR, LPCWSTR displayName) {
  // SERVICE_NO_CHANGE is the largest DWORD and would fail the range test, so it is exempted first.
  // Checking before the key is opened means a bad argument changes nothing.
  if ((startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) ||
      (errorControl != SERVICE_NO_CHANGE && errorControl > 3))
    return fail(ERROR_INVALID_PARAMETER);
  HKEY key = openForChange(service);
  if (!key) return FALSE;
  if (tagId) *tagId = 0;
  LSTATUS rc = ERROR_SUCCESS;
  if (serviceType != SERVICE_NO_CHANGE) rc = setDword(key, u"Type", serviceType);
  if (rc == 0 && startType != SERVICE_NO_CHANGE) rc = setDword(key, u"Start", startType);
  if (rc == 0 && errorControl != SERVICE_NO_CHANGE) rc = setDword(key, u"ErrorControl", errorControl);
  // A null pointer leaves the setting alone, while an empty string is written as given.
  if (rc == 0 && binaryPathName) rc = setText(key, u"ImagePath", text(binaryPathName), REG_EXPAND_SZ);
  if (rc == 0 && dependencies) rc = setMulti(key, u"DependOnService", multiText(dependencies));
  if (rc == 0 && serviceStartName) rc = setText(key, u"ObjectName", text(serviceStartName));
  if (rc == 0 && displayName) rc = setText(key, u"DisplayName", text(displayName));
  RegCloseKey(key);
  // The error is set after RegCloseKey, so closing the key cannot disturb it.
  return rc == ERROR_SUCCESS ? TRUE : fail(rc);
}

BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, void* info) {
  if (infoLevel != SERVICE_CONFIG_DESCRIPTION) return fail(ERROR_INVALID_PARAMETER);
  if (!info) return fail(ERROR_INVALID_ADDRESS);
  HKEY key = openForChange(service);
  if (!key) return FALSE;
  std::u16string description = text(static_cast<SERVICE_DESCRIPTIONW*>(info)->lpDescription);
  // An empty description is kept as no value at all.
  LSTATUS rc = description.empty() ? RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(u"Description"))
                                   : setText(key, u"Description", description);
  RegCloseKey(key);
  // Clearing a description that was never set counts as success; the same code from setText would
  // still be an error.
  if (rc == ERROR_FILE_NOT_FOUND && description.empty()) rc = ERROR_SUCCESS;
  return rc == ERROR_SUCCESS ? TRUE : fail(rc);
}
