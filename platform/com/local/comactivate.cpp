// Starting the server of a local class that is not running: its service,
// or its program with "-Embedding", and a bounded wait for the class.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/com/guidtext.h"
#include "platform/com/local/comlocal.h"
#include "platform/pipe/vxpipe.h"
#include "platform/process/winprocess.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE_ = HRESULT(int32_t(0x80080005u));
constexpr int CLASS_WAIT_MS = 30000;

// A text value of an HKCR key; empty when missing.
std::string readText(const std::string& path, const char* value) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  char buf[1024] = {};
  // One byte is held back, so the zeroed last byte ends the text even when the stored value has no
  // terminator; a value over 1023 bytes fails the query and reads as empty.
  DWORD type = 0, size = sizeof buf - 1;
  LSTATUS rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(buf);
}

// Tells a missing key from one without a usable value; readText gives back an empty text for both.
bool keyExists(const std::string& path) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Probes with a real connection, closed before anything is sent, so the server sees a client that
// comes and leaves at once.
bool classListens(const std::string& pipe) {
  int fd = platEndpointOpen(pipe.c_str(), nullptr, 1000);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Waits for the class while `alive` says its server may still come.
template <class ALIVE>
HRESULT waitForClass(const std::string& pipe, ALIVE alive) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLASS_WAIT_MS);
  while (std::chrono::steady_clock::now() < end) {
    if (classListens(pipe)) return S_OK;
    // The server may have begun to listen between the failed probe and this check, so one last
    // probe decides.
    if (!alive()) return classListens(pipe) ? S_OK : CO_E_SERVER_EXEC_FAILURE_;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return CO_E_SERVER_EXEC_FAILURE_;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

HRESULT startService(const std::string& name, const std::string& pipe) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return CO_E_SERVER_EXEC_FAILURE_;
  std::u16string n = wide(name);
  SC_HANDLE service = OpenServiceW(manager, reinterpret_cast<LPCWSTR>(n.c_str()), SERVICE_START | SERVICE_QUERY_STATUS);
  HRESULT hr = CO_E_SERVER_EXEC_FAILURE_;
  // A service that is already running, perhaps started by another client a moment ago, counts as
  // started: only its pipe is still waited for.
  if (service && (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING))
    hr = waitForClass(pipe, [&] {
      SERVICE_STATUS s{};
      // A service that is still starting counts as alive; a failed query ends the wait just as a
      // stopped service does.
      return QueryServiceStatus(service, &s) && s.dwCurrentState != SERVICE_STOPPED;
    });
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return hr;
}

HRESULT startProgram(const std::string& commandLine, const std::string& pipe) {
  std::vector<std::string> words = platSplitWindowsCommandLine(commandLine.c_str());
  if (words.empty() || words[0].empty()) return CO_E_SERVER_EXEC_FAILURE_;
  words.push_back("-Embedding");
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not grow from here on; that is why
  // the switch is appended first.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pid = 0;
  // A client that is itself a service does not hand its service name on.
  if (platServiceSpawnDaemon(argv.data(), "VX_SERVICE_NAME=", &pid) != ERROR_SUCCESS) return CO_E_SERVER_EXEC_FAILURE_;
  return waitForClass(pipe, [pid] { return platServiceProcessAlive(pid); });
}
}  // namespace

HRESULT comLocalActivate(REFCLSID clsid) {
  char text[39];
  guidFormat(clsid, text);
  std::string classKey = std::string("CLSID\\") + text;
  // Must equal what pipeName in comlocal.cpp builds, since the server listens under that name.
  std::string pipe = std::string("\\\\.\\pipe\\com-") + text;
  std::string appId = readText(classKey, "AppID");
  std::string service = appId.empty() ? std::string() : readText("AppID\\" + appId, "LocalService");
  // A named service takes precedence and there is no fallback: if it fails to start, LocalServer32
  // is not tried.
  if (!service.empty()) return startService(service, pipe);
  std::string program = readText(classKey + "\\LocalServer32", nullptr);
  if (!program.empty()) return startProgram(program, pipe);
  // A LocalServer32 key without program text is a class that is registered but cannot be started;
  // without the key the class counts as not registered.
  return keyExists(classKey + "\\LocalServer32") ? CO_E_SERVER_EXEC_FAILURE_ : REGDB_E_CLASSNOTREG;
}
