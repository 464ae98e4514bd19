// The exports of the in-process server PAGEWELL.DLL: the class objects of
// its two classes, whether it may be unloaded, and its self-registration.
#include <string>

#include "endpoints/pagewell/CHalyardServerAspSession.h"
#include "endpoints/pagewell/CWebBusinessProcess.h"
#include "platform/com/guidtext.h"
#include "platform/com/inprocserver.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

uint32_t pagewellLockCount();

namespace {
const INPROC_CLASS_T CLASS_TABLE[] = {
    {&CLSID_HalyardServerAspSession, "Session", CHalyardServerAspSession::Create},
    {&CLSID_WebBusinessProcess, "WebBusinessProcess", CWebBusinessProcess::Create},
};
const std::uint32_t CLASS_COUNT = 2;

const INPROC_SERVER_T SERVER = {PAGEWELL_FILE, "HalyardServer.", ".12.0", "Apartment",
                                CLASS_TABLE,   &CLASS_COUNT,     pagewellLock, pagewellUnlock};

std::string braced(const GUID& g) {
  char text[39];
  guidFormat(g, text);
  return text;
}

HRESULT fromStatus(LSTATUS s) {
  return s == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (uint32_t(s) & 0xFFFFu));
}

// Creates HKEY_CLASSES_ROOT\path and sets its value `name` (null: the
// default value) to `text` (null: only the key).
HRESULT writeKey(const std::string& path, const char* text, const char* name = nullptr) {
  HKEY key = 0;
  LSTATUS s = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return fromStatus(s);
  if (text) s = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
  RegCloseKey(key);
  return fromStatus(s);
}

struct FRIENDLY_T {
  const CLSID* clsid;
  const char* progId;
  const char* plainProgId;
  const char* friendlyName;
};
const FRIENDLY_T FRIENDLY[] = {
    {&CLSID_HalyardServerAspSession, ASP_SESSION_PROGID, ASP_SESSION_PROGID_PLAIN, ASP_SESSION_FRIENDLY_NAME},
    {&CLSID_WebBusinessProcess, WBP_PROGID, WBP_PROGID_PLAIN, WBP_FRIENDLY_NAME},
};

void removeAppId() {
  RegDeleteKeyA(HKEY_CLASSES_ROOT, ("AppID\\" PAGEWELL_MODULE_ENTRY));
  RegDeleteKeyA(HKEY_CLASSES_ROOT, ("AppID\\" + braced(APPID_Pagewell)).c_str());
}
}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" HRESULT DllCanUnloadNow() { return pagewellLockCount() == 0 ? S_OK : S_FALSE; }

// Both classes, their friendly names on the class and ProgID keys, the
// library's AppID named "Pagewell" (each class names it) and the module
// entry under AppID that points to it.
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = inprocRegister(SERVER);
  if (FAILED(hr)) return hr;
  const std::string appId = braced(APPID_Pagewell);
  for (const FRIENDLY_T& f : FRIENDLY) {
    const std::string classKey = "CLSID\\" + braced(*f.clsid);
    for (const std::string& k : {classKey, std::string(f.progId), std::string(f.plainProgId)})
      if (SUCCEEDED(hr)) hr = writeKey(k, f.friendlyName);
    if (SUCCEEDED(hr)) hr = writeKey(classKey, appId.c_str(), "AppID");
  }
  if (SUCCEEDED(hr)) hr = writeKey("AppID\\" + appId, PAGEWELL_APPID_NAME);
  if (SUCCEEDED(hr)) hr = writeKey("AppID\\" PAGEWELL_MODULE_ENTRY, appId.c_str(), "AppID");
  if (FAILED(hr)) {
    removeAppId();
    inprocUnregister(SERVER);
  }
  return hr;
}

extern "C" HRESULT DllUnregisterServer() {
  removeAppId();
  inprocUnregister(SERVER);
  return S_OK;
}
