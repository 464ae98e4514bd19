// The server as a service and as a local server: the real halyardserver
// registered, installed, started, asked and stopped as processes, in private
// registry, service, endpoint, pipe and event-log directories.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/com/comclass.h"
#include "platform/com/guidtext.h"
#include "platform/eventlog/eventlog.h"
#include "platform/module/module.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "tests/support/serversandbox.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The same text is the service name, its key under Services and its event-log source. SERVICE
// repeats it in UTF-16 for the wide calls, so the two must change together.
const char SOURCE[] = "Visual Morvex 12.0 Web Application Server";
const std::u16string SERVICE = u"Visual Morvex 12.0 Web Application Server";
const char APPID[] = "AppID\\{CC92D55B-32ED-46E5-92BD-04502E5096EE}";
const char CLASS_KEY[] = "CLSID\\{57B33186-6CC2-4995-8A63-C2509286AE24}";
const char SERVER_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
// Only reinterprets the string's own buffer: the pointer is good while the string lives unchanged,
// so keep the string in a variable if it must last beyond one call.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

// The fallback is relative, so without VX_BUILD_DIR the tests depend on the directory they are run
// from.
std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// Any failure to open the key counts as absent, not only a missing key.
bool keyExists(HKEY root, const std::string& path) {
  HKEY k = 0;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}
std::string text(HKEY root, const std::string& path, const char* value) {
  HKEY k = 0;
  char buf[1024] = {};
  // One byte less than the buffer is offered, so data stored without a terminator still ends in
  // the zero the buffer was filled with.
  DWORD type = 0, size = sizeof buf - 1;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != 0) return "<no key>";
  if (RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != 0) std::strcpy(buf, "<none>");
  RegCloseKey(k);
  return buf;
}
// Returns 0xDEAD when the key cannot be opened. The query's result is not looked at: a missing
// value leaves the same marker in `v`, which matches none of the numbers the tests expect.
DWORD dword(HKEY root, const std::string& path, const char* value) {
  HKEY k = 0;
  DWORD v = 0xDEAD, type = 0, size = 4;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != 0) return 0xDEAD;
  RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return v;
}
std::string serviceKey() { return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(SOURCE); }

class ServerService : public ::testing::Test {
 protected:
  fs::path dir;
  // The process of a server started outside the service manager, for TearDown to kill. It must
  // stay at -1 or below 1 when there is none: kill() with -1 would signal every process it may
  // reach.
  pid_t localServer = -1;

  // The private directories are passed on through the environment, so they must be set before a
  // test forks or starts anything: the children inherit them.
  void SetUp() override {
    dir = serversandbox::make("halyardsvc-", buildDir() + "/lib");
    ASSERT_FALSE(dir.empty());
    setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
    setenv("VX_SERVICE_SYSTEMD_DIR", dir.c_str(), 1);
    // A value left in the caller's environment would otherwise reach every process the test
    // starts.
    unsetenv("VX_SERVICE_NAME");
    // The key is left empty, but it has to be there: without it the service logs "Unable to query
    // configuration information" and stops.
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SERVER_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    RegCloseKey(k);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  // Whatever server a test started ends with it.
  void TearDown() override {
    // The iterator would throw on a missing directory, and tests that never install a service may
    // not have one.
    if (fs::exists(dir / "service"))
      for (auto& e : fs::directory_iterator(dir / "service")) {
        int pid = 0;
        // The pid is signalled only while its file is reported live, so a number left behind by an
        // ended process is not used.
        if (e.path().extension() == ".pid" && svcPidFileLive(e.path(), &pid)) ::kill(pid, SIGKILL);
      }
    // Processes are killed before the sandbox is removed, because they work in its directories.
    if (localServer > 0 && platServiceProcessAlive(localServer)) ::kill(localServer, SIGKILL);
    CoUninitialize();
    unsetenv("VX_SERVICE_DIR");
    unsetenv("VX_SERVICE_SYSTEMD_DIR");
    serversandbox::remove(dir);
  }

  // Runs halyardserver with `args`; its exit code and standard output.
  int run(std::vector<std::string> args, std::string* out = nullptr) {
    // Each run overwrites the same file. A file rather than a pipe lets the parent simply wait: a
    // daemon left running by the command cannot hold up the reading by keeping a pipe's end open.
    std::string file = (dir / "out.txt").string();
    pid_t p = ::fork();
    if (p == 0) {
      std::string exe = buildDir() + "/bin/halyardserver";
      // execv wants mutable, null-terminated pointers. They point into `exe` and the by-value
      // `args`, which both live until the call.
      std::vector<char*> argv{exe.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      FILE* f = std::freopen(file.c_str(), "w", stdout);
      (void)f;
      ::execv(exe.c_str(), argv.data());
      // Reached only if the program could not be executed. _exit keeps the child from running the
      // test program's own exit handlers, and 127 is the shell's code for a command not found.
      _exit(127);
    }
    int status = 0;
    ::waitpid(p, &status, 0);
    if (out) {
      std::ifstream f(file);
      std::stringstream s;
      s << f.rdbuf();
      *out = s.str();
    }
    // An exit status keeps only the low eight bits, so larger error codes must be masked by the
    // caller. Death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Turns the source's records into "id text" lines with the first string only. Other ids are
  // dropped, so tests can compare the whole list exactly. The id prints as unsigned decimal:
  // 0xC0000135 becomes 3221225781. If nothing can be read the list is empty.
  std::vector<std::string> events() {
    std::vector<PLAT_EVENT_RECORD_T> records;
    platEventLogRead(SOURCE, &records);
    std::vector<std::string> out;
    for (auto& r : records)
      if (r.eventId == 1 || r.eventId == 0 || r.eventId == 0xC0000135)
        out.push_back(std::to_string(r.eventId) + " " + (r.strings.empty() ? "" : r.strings[0]));
    return out;
  }
  // Polls for up to 30 seconds, since the events are written by another process. It is content
  // with more than `count`, so callers compare the exact list afterwards.
  bool waitForEvents(size_t count) {
    for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
      if (events().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The file name is the service name with its blanks turned into underscores.
  fs::path serviceFile(const char* ext) { return dir / "service" / ("Visual_Morvex_12.0_Web_Application_Server" + std::string(ext)); }
};

// Follows one registry through install, local-server registration and removal. Each step starts
// from what the previous one left, so the order of the runs matters.
TEST_F(ServerService, TheSwitchesRegisterInstallAndRemove) {
  // Whatever their case and lead-in, "Service" installs; "Services" is no switch.
  for (const char* sw : {"/SERVICE", "-service"}) {
    SCOPED_TRACE(sw);
    // The second pass installs over the first one, so this also covers installing when the service
    // already exists.
    EXPECT_EQ(run({sw}), 0);
    // In the Windows numbering, start 2 is automatic and type 16 is a service with a process of
    // its own.
    EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, serviceKey(), "Start"), 2u);
    EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, serviceKey(), "Type"), 16u);
    EXPECT_EQ(text(HKEY_LOCAL_MACHINE, serviceKey(), "Description"),
              "Application Server providing access to Web Applications and Web Services");
    // ImagePath is quoted whatever the path. LocalServer32 below is expected bare, which holds
    // only while the build path has no blank.
    EXPECT_EQ(text(HKEY_LOCAL_MACHINE, serviceKey(), "ImagePath"), "\"" + fs::canonical(buildDir() + "/bin/halyardserver").string() + "\"");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, APPID, "LocalService"), SOURCE);
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, APPID, nullptr), "HalyardServer");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, std::string(CLASS_KEY) + "\\LocalServer32", nullptr),
              fs::canonical(buildDir() + "/bin/halyardserver").string());
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, "HalyardServer.ServerStatInfo\\CurVer", nullptr), "HalyardServer.ServerStatInfo.12.0");
    std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + std::string(SOURCE);
    // 7 is error (1), warning (2) and information (4) together.
    EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, source, "TypesSupported"), 7u);
    EXPECT_TRUE(fs::exists(dir / "Visual_Morvex_12.0_Web_Application_Server.service"));
  }
  std::ifstream unit(dir / "Visual_Morvex_12.0_Web_Application_Server.service");
  std::stringstream u;
  u << unit.rdbuf();
  EXPECT_NE(u.str().find("Type=simple\n"), std::string::npos);
  // The leading quote is the one that closes the program's path, so the switch must follow
  // directly after the quoted path.
  EXPECT_NE(u.str().find("\" --foreground\n"), std::string::npos);

  // The first pass wins: the local server only, and the service is gone.
  EXPECT_EQ(run({"-RegServer", "-Service"}), 0);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, serviceKey()));
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, APPID, "LocalService"), "<none>");
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, CLASS_KEY));
  EXPECT_FALSE(fs::exists(dir / "Visual_Morvex_12.0_Web_Application_Server.service"));

  // Without a service the class entries still go; the parents stay.
  EXPECT_EQ(run({"/UnregServer"}), 0);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, CLASS_KEY));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, APPID));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "HalyardServer.ServerStatInfo"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "AppID"));

  // "Services" runs the server, which finds no AppID: the registry's error.
  EXPECT_EQ(run({"-Services"}), int(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, serviceKey()));
}

// The exit code of "status" carries the answer too: 0 for running and 3 for stopped, as init
// scripts do.
TEST_F(ServerService, StartStatusAndStopRunTheServiceDaemon) {
  ASSERT_EQ(run({"-Service"}), 0);
  std::string out;
  EXPECT_EQ(run({"status"}, &out), 3);
  EXPECT_EQ(out, "stopped\n");
  ASSERT_EQ(run({"start"}), 0);
  EXPECT_EQ(run({"status"}, &out), 0);
  EXPECT_EQ(out, "running\n");
  EXPECT_TRUE(fs::exists(serversandbox::endpointSocket(dir)));
  EXPECT_TRUE(fs::exists(serviceFile(".pid")));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(events(), std::vector<std::string>{"1 Service started"});

  // A control the server does not know is logged and changes nothing.
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = OpenServiceW(m, W(SERVICE), SERVICE_ALL_ACCESS);
  SERVICE_STATUS st{};
  // 200 lies in the range 128 to 255 that Windows leaves to services for their own controls, so
  // the manager hands it to the handler instead of rejecting it.
  EXPECT_TRUE(ControlService(s, 200, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  CloseServiceHandle(s);
  CloseServiceHandle(m);

  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(run({"status"}, &out), 3);
  EXPECT_EQ(out, "stopped\n");
  // Read without waiting, so this also requires "stop" to return only once the service has logged
  // its end. The same goes for the files checked below.
  EXPECT_EQ(events(), (std::vector<std::string>{"1 Service started", "0 Bad service request", "1 Service stopped"}));
  EXPECT_FALSE(fs::exists(serviceFile(".pid")));
  EXPECT_FALSE(fs::exists(serviceFile(".ctl")));
  EXPECT_FALSE(fs::exists(serversandbox::endpointSocket(dir)));
}

// The failure shows in the exit code of "start" and in the event log, but not in the service's
// status, whose exit code stays 0.
TEST_F(ServerService, AServiceWithoutItsServerKeyStopsWithExitCodeZero) {
  ASSERT_EQ(run({"-Service"}), 0);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, SERVER_KEY), 0);
  EXPECT_EQ(run({"start"}), 1);
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = OpenServiceW(m, W(SERVICE), SERVICE_ALL_ACCESS);
  SERVICE_STATUS st{};
  // The pid file goes when the service has ended; asking earlier could still catch a state on the
  // way to stopped.
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && fs::exists(serviceFile(".pid"));)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, 0u);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  EXPECT_EQ(events(), std::vector<std::string>{"3221225781 Unable to query configuration information"});
}

TEST_F(ServerService, RunByHandTheServiceProgramFindsNoServiceManager) {
  ASSERT_EQ(run({"-Service"}), 0);
  // The error is 1063, or 0x427, of which the exit status keeps 0x27, that is 39.
  EXPECT_EQ(run({}), int(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) & 0xFF);
}

TEST_F(ServerService, AComClientStartsTheStoppedService) {
  ASSERT_EQ(run({"-Service"}), 0);
  void* p = nullptr;
  // Nothing has run "start" here, so the activation itself has to bring the service up.
  ASSERT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p), S_OK);
  auto* stats = static_cast<IDispatch*>(p);
  DISPID id = 0;
  std::u16string name = u"GetHalyardInfo";
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(name.data())};
  // The interface id is a reserved argument that must be null, hence the empty IID.
  EXPECT_EQ(stats->GetIDsOfNames(IID{}, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_STAT_GET_INFO);
  stats->Release();
  std::string out;
  // Shows that the object came from the service and not from a separate local server.
  EXPECT_EQ(run({"status"}, &out), 0);
  EXPECT_EQ(run({"stop"}), 0);
}

TEST_F(ServerService, ALocalServerEndsFiveSecondsAfterItsLastClient) {
  ASSERT_EQ(run({"-RegServer"}), 0);
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p), S_OK);
  // The server started with "-Embedding": its process, for the clean-up.
  char guid[39];
  // 39 holds the 38 characters of a GUID in braces and the terminator.
  guidFormat(CLSID_ServerStatInfo, guid);
  std::string pipe = std::string("\\\\.\\pipe\\com-") + guid;
  // The connection serves only to learn which process is at the other end of the class's pipe.
  int fd = platEndpointOpen(pipe.c_str(), nullptr, 1000);
  ASSERT_GE(fd, 0);
  PLAT_PIPE_PEER_T peer{};
  ASSERT_EQ(platPipePeer(fd, &peer), 0);
  ::close(fd);
  localServer = pid_t(peer.pid);
  std::ifstream cmdline("/proc/" + std::to_string(localServer) + "/cmdline");
  // The arguments in cmdline are separated by zero bytes. Reading by iterator keeps them all, and
  // find() on a std::string does not stop at them.
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(args.find(std::string("-Embedding")), std::string::npos);

  // Held for longer than the idle time: it stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  EXPECT_TRUE(platServiceProcessAlive(localServer));
  // Taken before Release, so the measured time cannot come out shorter than the server's own idle
  // time, which the check for 5000 ms relies on.
  auto released = Clock::now();
  static_cast<IDispatch*>(p)->Release();
  while (platServiceProcessAlive(localServer) && Clock::now() - released < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platServiceProcessAlive(localServer));
  EXPECT_GE(Clock::now() - released, std::chrono::milliseconds(5000));
  EXPECT_TRUE(events().empty());   // no service events in local-server mode
}
}  // namespace

namespace {
TEST_F(ServerService, TheAdministrationSwitchesAnApplicationOfTheRunningService) {
  const std::string apps = std::string(SERVER_KEY) + "\\Web Applications\\Shop";
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, apps.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  std::string program = buildDir() + "/bin/webchild";
  // The size of a REG_SZ value counts its terminator.
  RegSetValueExA(k, "ProgramPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()), DWORD(program.size() + 1));
  RegCloseKey(k);
  ASSERT_EQ(run({"-Service"}), 0);
  ASSERT_EQ(run({"start"}), 0);
  // The statistics class the stop asks is the running service's.
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p), S_OK);
  static_cast<IDispatch*>(p)->Release();

  void* library = platLoadModule("HOOKWELL.DLL");
  ASSERT_NE(library, nullptr);
  auto start = reinterpret_cast<int32_t (*)(const char*)>(platModuleSymbol(library, "StartWebApplication"));
  auto stop = reinterpret_cast<int32_t (*)(const char*)>(platModuleSymbol(library, "StopWebApplication"));
  ASSERT_TRUE(start && stop);
  // No process of it runs: the server's statistics say so at the first query.
  EXPECT_EQ(stop("Shop"), 1);
  // Stopping and starting are seen through the Disable value: 1 after the stop, 0 after the start.
  EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, apps, "Disable"), 1u);
  EXPECT_EQ(start("Shop"), 1);
  EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, apps, "Disable"), 0u);
  // An unknown application is refused with 0, and the attempt must not create a key for it.
  EXPECT_EQ(stop("Nowhere"), 0);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, std::string(SERVER_KEY) + "\\Web Applications\\Nowhere"));
  // `start` and `stop` point into the library, so it is freed only after their last call.
  platFreeModule(library);
  std::string out;
  EXPECT_EQ(run({"status"}, &out), 0);
  EXPECT_EQ(run({"stop"}), 0);
}
}  // namespace

namespace {
TEST_F(ServerService, AServiceUnderAnotherNameHasNoHandler) {
  // The program's AppID says it is the service, but the service manager
  // started it under another name: its handler cannot be registered.
  ASSERT_EQ(run({"-Service"}), 0);
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::u16string other = u"Another Service";
  std::u16string image = svcWide("\"" + fs::canonical(buildDir() + "/bin/halyardserver").string() + "\"");
  // The same program under a second name. The AppID written by "-Service" still names the first.
  SC_HANDLE s = CreateServiceW(m, W(other), W(other), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, W(image), nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(s, 0u);
  StartServiceW(s, 0, nullptr);   // it may end before its dispatcher is asked
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(events(), std::vector<std::string>{"3221225781 Handler not installed"});
  std::string pidFile;
  ASSERT_TRUE(svcFilePaths(other, &pidFile, nullptr));
  // The process must end by itself, so the wait comes before the service is deleted.
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && fs::exists(pidFile);)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(pidFile));
  DeleteService(s);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}
}  // namespace

namespace {
TEST_F(ServerService, TheServiceRefusesComClientsOfOtherAccounts) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a second account";
  ASSERT_EQ(run({"-Service"}), 0);
  ASSERT_EQ(run({"start"}), 0);
  // The other account reaches the endpoint directory (the sandbox is
  // private otherwise).
  ::chmod(dir.c_str(), 0711);
  // The result travels through a pipe because an exit status is too narrow for an HRESULT.
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Stays in place if the account cannot be changed, so the test then fails instead of asking
    // from the original account.
    HRESULT hr = E_UNEXPECTED;
    // The group goes first: once setuid has given up root, setgid would no longer be allowed.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      void* p = nullptr;
      hr = CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p);
    }
    (void)!::write(answer[1], &hr, sizeof hr);
    _exit(0);
  }
  ::close(answer[1]);
  HRESULT hr = S_OK;
  // The parent has closed its writing end, so a child that died without an answer gives a short
  // read here instead of a hang.
  EXPECT_EQ(::read(answer[0], &hr, sizeof hr), ssize_t(sizeof hr));
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  // The refusal must not harm the service: its own account is still served afterwards.
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p), S_OK);
  static_cast<IDispatch*>(p)->Release();
  EXPECT_EQ(run({"stop"}), 0);
}
}  // namespace

namespace {
TEST_F(ServerService, AServiceKeptInAnotherLetterCaseIsTheServerItself) {
  // Service names go without regard to case: the server installed under a
  // lower-case name registers its handler and is asked under its own name.
  ASSERT_EQ(run({"-Service"}), 0);
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = OpenServiceW(m, W(SERVICE), SERVICE_ALL_ACCESS);
  // The first entry has to go, since two names that differ only in case would be the same service.
  // The registration's AppID stays and keeps the original spelling.
  ASSERT_TRUE(DeleteService(s));
  CloseServiceHandle(s);
  std::u16string lower = u"visual morvex 12.0 web application server";
  std::u16string image = svcWide("\"" + fs::canonical(buildDir() + "/bin/halyardserver").string() + "\"");
  s = CreateServiceW(m, W(lower), W(lower), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                     SERVICE_ERROR_NORMAL, W(image), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(s, 0u);
  // Started under the name as the database keeps it.
  EXPECT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  std::string out;
  // Each round runs the program anew and goes by its exit code, which is 0 once the service is
  // running.
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && run({"status"}) != 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(run({"status"}, &out), 0);
  EXPECT_EQ(out, "running\n");
  EXPECT_EQ(run({"start"}), 0);   // already running: one daemon
  EXPECT_EQ(run({"stop"}), 0);
  // A single "Service started" proves that the second "start" launched nothing.
  EXPECT_EQ(events(), (std::vector<std::string>{"1 Service started", "1 Service stopped"}));
}
}  // namespace

namespace {
TEST_F(ServerService, ALocalServerInAFolderWithABlankIsStartedWhole) {
  fs::create_directory(dir / "with blank");
  fs::path program = dir / "with blank" / "halyardserver";
  std::error_code ec;
  // A hard link gives the program a path of its own, which a symbolic link would not: /proc would
  // show the target. The copy is for a sandbox on another file system, where linking fails.
  fs::create_hard_link(fs::canonical(buildDir() + "/bin/halyardserver"), program, ec);
  if (ec) fs::copy_file(buildDir() + "/bin/halyardserver", program);
  pid_t p = ::fork();
  if (p == 0) {
    ::execl(program.c_str(), program.c_str(), "-RegServer", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ::waitpid(p, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // With a blank in the path the command is quoted, unlike the bare path in the first test.
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, std::string(CLASS_KEY) + "\\LocalServer32", nullptr),
            "\"" + program.string() + "\"");
  void* obj = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &obj), S_OK);
  char guid[39];
  guidFormat(CLSID_ServerStatInfo, guid);
  int fd = platEndpointOpen((std::string("\\\\.\\pipe\\com-") + guid).c_str(), nullptr, 1000);
  ASSERT_GE(fd, 0);
  PLAT_PIPE_PEER_T peer{};
  EXPECT_EQ(platPipePeer(fd, &peer), 0);
  ::close(fd);
  localServer = pid_t(peer.pid);
  // The link names the file really executed; a command cut at the blank would have looked for a
  // program called "with".
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(localServer) + "/exe"), program);
  static_cast<IDispatch*>(obj)->Release();
}
}  // namespace

namespace {
TEST_F(ServerService, SigtermEndsALocalServerInOrder) {
  ASSERT_EQ(run({"-RegServer"}), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    pid_t p = ::fork();
    if (p == 0) {
      std::string exe = buildDir() + "/bin/halyardserver";
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Noted at once, so that TearDown ends the server if an assertion leaves the test early.
    localServer = p;
    // The socket is the sign that the server is up; a signal sent sooner could arrive before it is
    // ready to end in order.
    for (auto end = Clock::now() + std::chrono::seconds(30);
         Clock::now() < end && !fs::exists(serversandbox::endpointSocket(dir));)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(serversandbox::endpointSocket(dir)));
    ::kill(p, sig);
    int status = 0;
    ::waitpid(p, &status, 0);
    // Once waited for, the pid may be given to another process, so TearDown must not see it.
    localServer = -1;
    // A server that simply died of the signal would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The second pass needs this as well: a socket left behind would end its wait before the new
    // server is up.
    EXPECT_FALSE(fs::exists(serversandbox::endpointSocket(dir)));
  }
}
}  // namespace

namespace {
TEST_F(ServerService, InstallingAnewWaitsForTheOldServiceToStop) {
  // An older service under the server's name that takes its time to stop:
  // the new installation waits for its end, so that the new one starts.
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::u16string image = svcWide("\"" + buildDir() + "/bin/probe/vxsvcprobe\"");
  SC_HANDLE s = CreateServiceW(m, W(SERVICE), W(SERVICE), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, W(image), nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(s, 0u);
  // The probe inherits the mode when it is started. It is unset right after, so the server runs
  // below do not get it.
  setenv("SVCPROBE_MODE", "slowstop", 1);
  EXPECT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  unsetenv("SVCPROBE_MODE");
  SERVICE_STATUS st{};
  for (auto end = Clock::now() + std::chrono::seconds(30);
       Clock::now() < end && QueryServiceStatus(s, &st) && st.dwCurrentState != SERVICE_RUNNING;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  // Proves that the old service is still stopping when the installation begins; had it already
  // stopped, there would be nothing to wait for.
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOP_PENDING);
  // On Windows a deleted service lasts until its last handle is closed, so these must not stay
  // open during the installation.
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  EXPECT_EQ(run({"-Service"}), 0);
  EXPECT_EQ(run({"start"}), 0);
  std::string out;
  EXPECT_EQ(run({"status"}, &out), 0);
  EXPECT_EQ(out, "running\n");
  EXPECT_EQ(events(), std::vector<std::string>{"1 Service started"});
  EXPECT_EQ(run({"stop"}), 0);
}
}  // namespace
