// The server's registration: the command line's switches, the AppID and the
// statistics class's entries, the service's installation and removal, its
// automatic start and description, and the event source.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/server/CHalyardServerModule.h"
#include "platform/com/comerror.h"
#include "platform/msgsink/msgsink.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char CLSID_TEXT[] = "{57B33186-6CC2-4995-8A63-C2509286AE24}";
const char LIBID_TEXT[] = "{437FBE87-967D-4C48-94E5-F8A7ED433E3C}";
const char CLASS_NAME[] = "ServerStatInfo Class";
const char PROGID[] = "HalyardServer.ServerStatInfo.12.0";
const char VERSIONLESS_PROGID[] = "HalyardServer.ServerStatInfo";
const char16_t DESCRIPTION[] = u"Application Server providing access to Web Applications and Web Services";
const char EVENT_SOURCES[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The Windows limit of 260 characters less the terminating null.
constexpr size_t MAX_PATH_CHARS = 259;
constexpr int STOP_WAIT_MS = 30000;

LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
// Keeps ASCII and turns each other UTF-16 unit into one "?", so a character made of a surrogate
// pair gives two.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += char(*text < 0x80 ? *text : '?');
  return out;
}
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Packs a Win32 error into an HRESULT: 0 stays S_OK, and 5 (access denied) becomes 0x80070005.
// Only the low 16 bits of the error are kept.
HRESULT fromWin32(LSTATUS e) { return e == 0 ? S_OK : HRESULT(int32_t((DWORD(e) & 0xFFFF) | 0x80070000u)); }

void messageBox(const char* text) {
  std::string caption = narrow(HALYARD_SERVICE_NAME);
  platMessageBox(text, caption.c_str(), MB_OK);
}

// The program's full path; empty when it is longer than a Windows path.
std::string programPath() {
  char buf[4096];
  // readlink writes no terminating null, so the string is built from the returned length. The
  // buffer is far larger than the limit, so a path that is too long is seen as such and not taken
  // in a cut form.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0 || size_t(n) > MAX_PATH_CHARS) return {};
  return std::string(buf, size_t(n));
}

// The service's file name: blanks become "_".
std::string fileName(const char16_t* name) {
  std::string out = narrow(name);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

// Sets the text value (null name: the default value) of HKCR `path`.
LSTATUS setText(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = 0;
  // Opens the key when it exists and creates it otherwise, so registering again overwrites the
  // earlier value.
  LSTATUS rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The stored size includes the terminating null, as REG_SZ data should.
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(key);
  return rc;
}

// Removes a key with everything below it; a missing key is no failure.
LSTATUS deleteTree(HKEY root, const std::string& path) {
  HKEY key = 0;
  LSTATUS rc = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  // The names are collected before anything is deleted. Deleting during the enumeration would
  // shift the indexes and skip keys.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Set anew for each key, because the call replaces the buffer size with the length of the name
    // it found.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, size);
  }
  RegCloseKey(key);
  for (auto& c : children)
    if ((rc = deleteTree(root, path + "\\" + c)) != ERROR_SUCCESS) return rc;
  // RegDeleteKeyA refuses a key that still has subkeys, which is why the children go first. A key
  // that vanished in the meantime counts as deleted.
  rc = RegDeleteKeyA(root, path.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

bool keyEmpty(HKEY root, const std::string& path) {
  HKEY key = 0;
  // A key that cannot be opened is reported as not empty, so the caller leaves it alone.
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD subKeys = 0, values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return subKeys == 0 && values == 0;
}

// The unit file of the boot start, in VX_SERVICE_SYSTEMD_DIR when it is set.
std::string unitFile() {
  const char* dir = std::getenv("VX_SERVICE_SYSTEMD_DIR");
  // An unset or empty variable gives an empty path, which the callers take to mean that there is
  // no unit file to write or remove.
  if (!dir || !*dir) return {};
  return std::string(dir) + "/" + fileName(HALYARD_SERVICE_NAME) + ".service";
}

// Writes a complete ".new" file and then renames it over the old one, so a reader finds the old
// unit or the new one, never half of it. A failure removes the temporary file and is not reported;
// the installation still counts as done.
void writeUnitFile(const std::string& program) {
  std::string path = unitFile();
  if (path.empty()) return;
  std::string exec;
  // Escapes for a quoted ExecStart: systemd expands "%" sequences, so "/opt/50%/server" is written
  // as "/opt/50%%/server", and quotes and backslashes get a backslash in front.
  for (char c : program) exec += c == '%' ? std::string("%%") : c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  std::string temp = path + ".new";
  {
    std::ofstream f(temp, std::ios::trunc);
    f << "[Unit]\n"
      << "Description=" << narrow(HALYARD_SERVICE_NAME) << "\n"
      << "After=network.target\n\n"
      << "[Service]\n"
      << "Type=simple\n"
      << "ExecStart=\"" << exec << "\" --foreground\n\n"
      << "[Install]\n"
      << "WantedBy=multi-user.target\n";
    // The stream remembers earlier errors, so this one test also catches a failed open or a failed
    // write above.
    if (!f.flush()) {
      std::filesystem::remove(temp);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

bool iequals(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The words that follow a "-" or "/" anywhere in the command line.
std::vector<std::string> switchWords(const std::string& line) {
  // A word runs to the next blank or tab, and the scan goes on inside it. "/usr/bin/x -Service"
  // gives "usr/bin/x", "bin/x", "x" and "Service", and "--RegServer" gives both "-RegServer" and
  // "RegServer", so the double dash works too. Callers compare whole words, which keeps the path
  // pieces from matching a switch by part.
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '-' && line[i] != '/') continue;
    size_t end = line.find_first_of(" \t", i + 1);
    words.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
  }
  return words;
}
}  // namespace

bool CHalyardServerModule::ParseCommandLine(const std::string& commandLine, HRESULT* result) {
  *result = S_OK;
  // Two passes set the precedence. The first takes whichever of UnregServer and RegServer comes
  // first on the line; Service is looked for when neither is there, so "-Service -RegServer"
  // registers a local server.
  std::vector<std::string> words = switchWords(commandLine);
  for (auto& w : words) {
    if (iequals(w, "UnregServer")) {
      *result = UnregisterClassEntries();
      // The second step runs only when the first succeeded, so the result is that of the first
      // step that failed.
      if (SUCCEEDED(*result)) *result = UnregisterAppId();
      return false;
    }
    if (iequals(w, "RegServer")) {
      *result = RegisterAppId(false);
      if (SUCCEEDED(*result)) *result = RegisterClassEntries();
      return false;
    }
  }
  for (auto& w : words)
    if (iequals(w, "Service")) {
      *result = RegisterAppId(true);
      if (SUCCEEDED(*result)) *result = RegisterClassEntries();
      return false;
    }
  return true;
}

HRESULT CHalyardServerModule::RegisterAppId(bool service) {
  // An installed service is removed first in both modes, so changing to a local server leaves no
  // service behind and a new installation picks up the current program path.
  if (isInstalled() && !uninstall()) return E_FAIL;
  std::string appIdKey = std::string("AppID\\") + HALYARD_APPID;
  LSTATUS rc = setText(HKEY_CLASSES_ROOT, appIdKey, nullptr, "HalyardServer");
  // Maps the executable's name to the AppID.
  if (rc == ERROR_SUCCESS) rc = setText(HKEY_CLASSES_ROOT, "AppID\\HalyardServer.EXE", "AppID", HALYARD_APPID);
  if (rc != ERROR_SUCCESS) return fromWin32(rc);
  HKEY appIds = 0, key = 0;
  rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID", 0, KEY_WRITE, &appIds);
  if (rc != ERROR_SUCCESS) return fromWin32(rc);
  rc = RegCreateKeyExA(appIds, HALYARD_APPID, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegCloseKey(appIds);
  if (rc != ERROR_SUCCESS) return fromWin32(rc);
  // Start chooses service mode when this value exists. It is cleared first, so a local-server
  // registration loses the mark of an earlier service one. A missing value is normal, so the
  // result is not looked at.
  RegDeleteValueA(key, "LocalService");
  if (service) {
    // The size is in bytes and includes the null: the name has 41 characters, so (41 + 1) * 2 =
    // 84.
    rc = RegSetValueExW(key, wide(u"LocalService"), 0, REG_SZ, reinterpret_cast<const BYTE*>(HALYARD_SERVICE_NAME),
                        DWORD((std::char_traits<char16_t>::length(HALYARD_SERVICE_NAME) + 1) * 2));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return fromWin32(rc);
    if (!install()) return E_FAIL;
  } else {
    RegCloseKey(key);
  }
  // Reached in both modes. Without an installed service the call finds nothing to open and changes
  // nothing.
  SetAutoStartAndDescription();
  RegisterEventLogSource();
  return S_OK;
}

HRESULT CHalyardServerModule::UnregisterAppId() {
  // The service goes before the registry entries; if it cannot be removed, the entries stay so
  // that the two still match.
  if (isInstalled() && !uninstall()) return E_FAIL;
  std::string appIdKey = std::string("AppID\\") + HALYARD_APPID;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, appIdKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, "LocalService");
    RegCloseKey(key);
  }
  LSTATUS rc = deleteTree(HKEY_CLASSES_ROOT, appIdKey);
  if (rc == ERROR_SUCCESS) rc = deleteTree(HKEY_CLASSES_ROOT, "AppID\\HalyardServer.EXE");
  return fromWin32(rc);
}

HRESULT CHalyardServerModule::RegisterClassEntries() {
  std::string program = programPath();
  if (program.empty()) return E_FAIL;
  // A path with blanks is quoted, so that the command line names it whole.
  std::string server = program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
  std::string clsid = std::string("CLSID\\") + CLSID_TEXT;
  std::string lib = std::string("TypeLib\\") + LIBID_TEXT + "\\12.0";
  // Each row is a key under HKCR, a value name (null for the default value) and its text.
  // LocalServer32 holds a command line and takes the quoted path, while the type library's win32
  // entry names a file and takes the plain one.
  const struct {
    std::string key;
    const char* value;
    std::string data;
  } entries[] = {
      {PROGID, nullptr, CLASS_NAME},
      {std::string(PROGID) + "\\CLSID", nullptr, CLSID_TEXT},
      {VERSIONLESS_PROGID, nullptr, CLASS_NAME},
      {std::string(VERSIONLESS_PROGID) + "\\CLSID", nullptr, CLSID_TEXT},
      {std::string(VERSIONLESS_PROGID) + "\\CurVer", nullptr, PROGID},
      {clsid, nullptr, CLASS_NAME},
      {clsid, "AppID", HALYARD_APPID},
      {clsid + "\\ProgID", nullptr, PROGID},
      {clsid + "\\VersionIndependentProgID", nullptr, VERSIONLESS_PROGID},
      {clsid + "\\LocalServer32", nullptr, server},
      {clsid + "\\TypeLib", nullptr, LIBID_TEXT},
      {clsid + "\\Version", nullptr, "12.0"},
      {lib, nullptr, "HalyardServer 12.0 Type Library"},
      {lib + "\\0\\win32", nullptr, program},
      {lib + "\\FLAGS", nullptr, "0"},
      {lib + "\\HELPDIR", nullptr, std::filesystem::path(program).parent_path().string()},
  };
  // Stops at the first failure and leaves the rows already written; registering again writes them
  // over.
  for (auto& e : entries)
    if (LSTATUS rc = setText(HKEY_CLASSES_ROOT, e.key, e.value, e.data); rc != ERROR_SUCCESS) return fromWin32(rc);
  // This key carries no value; its presence is the whole entry, so it is created here and not
  // through the table.
  HKEY key = 0;
  LSTATUS rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, (clsid + "\\Programmable").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return fromWin32(rc);
}

HRESULT CHalyardServerModule::UnregisterClassEntries() {
  std::string libKey = std::string("TypeLib\\") + LIBID_TEXT;
  // Of the type library only the 12.0 branch is deleted here, because other versions may be
  // registered under the same identifier.
  for (const std::string& key : {std::string(PROGID), std::string(VERSIONLESS_PROGID),
                                 std::string("CLSID\\") + CLSID_TEXT, libKey + "\\12.0"})
    if (LSTATUS rc = deleteTree(HKEY_CLASSES_ROOT, key); rc != ERROR_SUCCESS) return fromWin32(rc);
  // The library's own key goes when nothing is left in it, neither a subkey nor a value.
  if (keyEmpty(HKEY_CLASSES_ROOT, libKey)) RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
  return S_OK;
}

bool CHalyardServerModule::isInstalled() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // A service manager that cannot be opened gives the same answer as a service that is not there.
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, wide(HALYARD_SERVICE_NAME), SERVICE_QUERY_CONFIG);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != 0;
}

bool CHalyardServerModule::install() {
  // An existing service is left as it is. RegisterAppId has removed an old one before it calls
  // this.
  if (isInstalled()) return true;
  std::string program = programPath();
  if (program.empty()) return false;
  // Always quoted, so that a blank in the path does not split the program's name from the rest of
  // the command line.
  std::u16string image = widen("\"" + program + "\"");
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    messageBox("Could not open Service Manager");
    return false;
  }
  // Created for start on demand; SetAutoStartAndDescription changes that to automatic later. The
  // dependency list must end with two nulls: the written one and the one that closes the literal.
  SC_HANDLE service = CreateServiceW(manager, wide(HALYARD_SERVICE_NAME), wide(HALYARD_SERVICE_NAME),
                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                     SERVICE_ERROR_NORMAL, wide(image.c_str()), nullptr, nullptr,
                                     wide(u"RPCSS\0"), nullptr, nullptr);
  if (!service) {
    CloseServiceHandle(manager);
    messageBox("Could not start service");
    return false;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Written once the service exists, so a failed creation leaves no unit file.
  writeUnitFile(program);
  return true;
}

bool CHalyardServerModule::uninstall() {
  if (!isInstalled()) return true;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    messageBox("Could not open Service Manager");
    return false;
  }
  SC_HANDLE service = OpenServiceW(manager, wide(HALYARD_SERVICE_NAME), SERVICE_STOP | SERVICE_DELETE |
                                                                           SERVICE_QUERY_STATUS);
  if (!service) {
    CloseServiceHandle(manager);
    messageBox("Could not open service");
    return false;
  }
  SERVICE_STATUS status{};
  bool stopping = ControlService(service, SERVICE_CONTROL_STOP, &status);
  if (!stopping) {
    // Read at once, before another call can replace the error. A service that was not running goes
    // straight to deletion without a message; any other failure shows one, and the deletion is
    // still tried.
    DWORD error = GetLastError();
    // A service that is stopping already is waited for as well.
    stopping = error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && status.dwCurrentState == SERVICE_STOP_PENDING;
    if (!stopping && error != ERROR_SERVICE_NOT_ACTIVE) messageBox("Could not stop service");
  }
  if (stopping) {
    // The daemon is given its time to stop before its entry goes.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_WAIT_MS);
    // Asks every 20 ms and ends when the service has stopped, the query fails or 30 seconds are
    // over. The deletion below follows in all three cases.
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool deleted = DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!deleted) {
    messageBox("Could not delete service");
    return false;
  }
  // The unit file goes only after the service entry is deleted, so a failed removal keeps both.
  // The error code form does not throw, and a missing file is no failure.
  if (std::string unit = unitFile(); !unit.empty()) {
    std::error_code ec;
    std::filesystem::remove(unit, ec);
  }
  return true;
}

void CHalyardServerModule::SetAutoStartAndDescription() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    messageBox("Could not open Service Manager");
    return;
  }
  SC_HANDLE service = OpenServiceW(manager, wide(HALYARD_SERVICE_NAME), SERVICE_ALL_ACCESS);
  if (service) {
    // SERVICE_NO_CHANGE and the null pointers keep the other settings, so this changes the start
    // type alone.
    ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(wide(DESCRIPTION))};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// Has no result to give: each failure just ends it, and the registration that called it still
// succeeds.
void CHalyardServerModule::RegisterEventLogSource() {
  std::string program = programPath();
  if (program.empty()) return;
  HKEY sources = 0, key = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, EVENT_SOURCES, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sources,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The key's name must be the source name under which events are reported, which is the service
  // name.
  LSTATUS rc = RegCreateKeyExW(sources, wide(HALYARD_SERVICE_NAME), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr);
  RegCloseKey(sources);
  if (rc != ERROR_SUCCESS) return;
  // The sum of the three event type bits, 1 + 2 + 4.
  DWORD types = 7;   // error, warning, information
  // The program is named as its own message file: event viewers look up the message texts in it.
  RegSetValueExA(key, "EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                 DWORD(program.size() + 1));
  RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  RegCloseKey(key);
}
