// The exports of libtracewell.so: its class table of one class, the
// self-registration and the unload test.
#include "com/Module.h"

#include <atomic>
#include <string>
#include <vector>

#include "com/CDebuggerEngine.h"
#include "com/DebuggerIds.h"
#include "platform/codepage/codepage.h"
#include "platform/com/guidtext.h"
#include "platform/com/inprocserver.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace tracewell {
namespace {
// Atomic so that counts from different threads are not lost.
std::atomic<uint32_t> moduleLocks{0};

const INPROC_CLASS_T CLASSES[] = {{&CLSID_DebuggerEngine, "DebuggerEngine", CDebuggerEngine::CreateInstance}};
const uint32_t CLASS_COUNT = 1;
// Prefix, class name and suffix join to the ProgID "VMXDebugger.DebuggerEngine.12.0"; nameClass
// also uses the form without ".12.0".
const INPROC_SERVER_T SERVER = {"libtracewell.so", "VMXDebugger.", ".12.0", "Apartment",
                                CLASSES,           &CLASS_COUNT,  ModuleLock, ModuleUnlock};

const char FRIENDLY_NAME[] = "CDebuggerEngine Object";

// The class's keys carry the friendly name of the class.
HRESULT nameClass() {
  // A GUID in braces takes 38 characters, plus the terminator.
  char clsid[39];
  guidFormat(CLSID_DebuggerEngine, clsid);
  const std::string keys[] = {std::string("CLSID\\") + clsid, inprocVersionedProgId(SERVER, CLASSES[0]),
                              std::string(SERVER.progIdPrefix) + CLASSES[0].name};
  for (const std::string& k : keys) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, k.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return E_FAIL;
    // The null value name sets the key's default value. The size counts the terminator, as REG_SZ
    // data should: 22 characters give 23 bytes.
    LSTATUS s = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(FRIENDLY_NAME),
                               DWORD(sizeof FRIENDLY_NAME));
    // Closed before the status is tested, so a failed write does not leak the handle.
    RegCloseKey(key);
    if (s != ERROR_SUCCESS) return E_FAIL;
  }
  return S_OK;
}

// The factory's reference goes when the library is unloaded.
struct KeptEngine {
  ~KeptEngine() { CDebuggerEngine::ReleaseKept(); }
} keptEngine;
}  // namespace

void ModuleLock() { ++moduleLocks; }
void ModuleUnlock() { --moduleLocks; }
uint32_t ModuleLockCount() { return moduleLocks; }

std::string AnsiFromBstr(const OLECHAR* text) {
  if (!text || !*text) return "";
  // Up to the terminator: the engine's texts hold no NUL.
  uint32_t len = uint32_t(std::char_traits<char16_t>::length(text));
  // The first call only measures and the second fills the buffer. Passing the length explicitly
  // keeps the terminator out of the count, so n is exactly the string's size.
  int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text), int(len), nullptr, 0, nullptr, nullptr);
  // A failed conversion gives the same empty text as an empty input.
  if (n <= 0) return "";
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text), int(len), out.data(), n, nullptr, nullptr);
  return out;
}

BSTR BstrFromAnsi(const std::string& text) {
  // Empty text becomes an allocated BSTR of length 0, not a null one; converting zero bytes would
  // count as an error.
  if (text.empty()) return SysAllocStringLen(nullptr, 0);
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  // A failed conversion also yields an empty BSTR, so null means only that allocation failed. The
  // caller frees the result.
  BSTR out = SysAllocStringLen(nullptr, uint32_t(n > 0 ? n : 0));
  if (out && n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), reinterpret_cast<LPWSTR>(out), n);
  return out;
}

BSTR BstrFromAnsi(const char* text) { return text ? BstrFromAnsi(std::string(text)) : nullptr; }
}  // namespace tracewell

using namespace tracewell;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // S_FALSE is a success code, so callers must compare with S_OK instead of using SUCCEEDED.
  return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HRESULT hr = inprocRegister(SERVER);
  // The condition stores nameClass's result in hr, so its failure is both returned and answered by
  // removing the registration just made. If inprocRegister itself fails, neither call here runs.
  if (SUCCEEDED(hr) && FAILED(hr = nameClass())) inprocUnregister(SERVER);
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  inprocUnregister(SERVER);
  return S_OK;
}
