// The exports of the in-process server: its class object, whether it may be
// unloaded, and its self-registration.
#include <atomic>
#include <string>

#include "CHalyardServerClientSession.h"
#include "platform/com/guidtext.h"
#include "platform/com/inprocserver.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
// Atomic because COM may create and release objects and factories on different threads.
std::atomic<std::uint32_t> moduleLocks{0};

const INPROC_CLASS_T CLASS_TABLE[] = {
    {&CLSID_HalyardServerClientSession, "ClientSession", CHalyardServerClientSession::Create},
};
const std::uint32_t CLASS_COUNT = 1;

const INPROC_SERVER_T SERVER = {"HOOKWELL.DLL", "HalyardServer.", ".12.0", "Apartment",
                                CLASS_TABLE,    &CLASS_COUNT,     hookwellLock, hookwellUnlock};

std::string classKey() {
  // Room for the 38 characters of a GUID in braces and the NUL.
  char text[39];
  guidFormat(CLSID_HalyardServerClientSession, text);
  return std::string("CLSID\\") + text;
}

HRESULT fromStatus(LSTATUS s) {
  // Packs a Win32 status into an HRESULT of facility 7: status 5 becomes 0x80070005.
  return s == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (uint32_t(s) & 0xFFFFu));
}

// Creates HKEY_CLASSES_ROOT\path and sets its default text (none: only the key).
HRESULT writeKey(const std::string& path, const char* text) {
  HKEY key = 0;
  LSTATUS s = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return fromStatus(s);
  // The null value name means the key's default value, and the size counts the NUL, as REG_SZ data
  // should. A failure here is kept in s and returned after the key is closed.
  if (text) s = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
  RegCloseKey(key);
  return fromStatus(s);
}
}  // namespace

void hookwellLock() { ++moduleLocks; }
void hookwellUnlock() { --moduleLocks; }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" HRESULT DllCanUnloadNow() { return moduleLocks == 0 ? S_OK : S_FALSE; }

// The class's keys, its friendly name on the class and ProgID keys, and the
// "Programmable" mark.
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = inprocRegister(SERVER);
  if (FAILED(hr)) return hr;
  const std::string names[] = {classKey(), HOOKWELL_PROGID, HOOKWELL_PROGID_PLAIN};
  // After the first failure the remaining writes are skipped, so hr keeps the first error.
  for (const std::string& k : names)
    if (SUCCEEDED(hr)) hr = writeKey(k, HOOKWELL_FRIENDLY_NAME);
  if (SUCCEEDED(hr)) hr = writeKey(classKey() + "\\Programmable", nullptr);
  // Undoes a partial registration. "Programmable" goes first because RegDeleteKeyA refuses a key
  // that still has subkeys. The results of the clean-up are ignored, so the caller gets the error
  // that caused it.
  if (FAILED(hr)) {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey() + "\\Programmable").c_str());
    inprocUnregister(SERVER);
  }
  return hr;
}

// Answers S_OK even when keys are already gone, so unregistering twice is no error.
extern "C" HRESULT DllUnregisterServer() {
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey() + "\\Programmable").c_str());
  inprocUnregister(SERVER);
  return S_OK;
}
