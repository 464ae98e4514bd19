// The service manager: the database in a private registry, and real daemons
// (vxsvcprobe) started, asked and stopped in a private service directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// Drives the service API from the client's side against real probe daemons and checks what they
// leave behind: registry values, PID and socket files, and the probe's log. The fixture points the
// environment at a fresh temporary directory before it opens the manager, and the daemons inherit
// that environment. Tests install the probe under one name, start it, wait for a state and
// compare. Some take the place of a caller or daemon themselves, with hand-written PID files, raw
// sockets or forked children. The last test needs no service and checks only the reading of
// process start times.
const std::u16string NAME = u"Probe Service";
// Borrows the string's buffer, so the string must outlive the call. A temporary made in the call's
// own argument does.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// Gives each test its own registry, service directory and log, with helpers that look at the
// service from outside the daemon.
class Service : public ::testing::Test {
 protected:
  fs::path dir;
  SC_HANDLE manager = 0;

  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vxsvcXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    // These variables also reach the daemons, because platServiceSpawnDaemon passes on this
    // process's environment.
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
    setenv("SVCPROBE_LOG", (dir / "probe.log").c_str(), 1);
    // Variables outlive a test in the same process, so a mode set by an earlier one is cleared
    // here.
    unsetenv("SVCPROBE_MODE");
    unsetenv("VX_SERVICE_NAME");
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, 0u);
  }
  // Every daemon a test started ends with it.
  void TearDown() override {
    if (fs::exists(dir / "service"))
      for (auto& e : fs::directory_iterator(dir / "service")) {
        int pid = 0;
        // A stale PID file is skipped: its number may now belong to an unrelated process, and
        // svcPidFileLive tells them apart by start time.
        if (e.path().extension() == ".pid" && svcPidFileLive(e.path(), &pid)) ::kill(pid, SIGKILL);
      }
    CloseServiceHandle(manager);
    fs::remove_all(dir);
  }

  // The dependency list is a sequence of strings closed by an empty one, so its length is given
  // explicitly: five letters and two nulls make 7 units.
  SC_HANDLE install(const std::string& image, DWORD access = SERVICE_ALL_ACCESS) {
    std::u16string path = svcWide(image);
    return CreateServiceW(manager, W(NAME), W(NAME), access, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, W(path), nullptr, nullptr, W(std::u16string(u"RPCSS\0", 7)),
                          nullptr, nullptr);
  }
  // The quotes keep the path one word when the build directory's name has blanks.
  SC_HANDLE installProbe() { return install("\"" + buildDir() + "/bin/probe/vxsvcprobe\""); }

  // Should the query fail, the zeroed status gives 0, which is no service state, so a comparison
  // with a real state fails too.
  DWORD state(SC_HANDLE service) {
    SERVICE_STATUS s{};
    EXPECT_TRUE(QueryServiceStatus(service, &s));
    return s.dwCurrentState;
  }
  // Waits (bounded) until the service reports `wanted`.
  bool waitFor(SC_HANDLE service, DWORD wanted) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (state(service) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A log that was never written reads as empty, which tests use to show that no probe ran.
  std::string probeLog() {
    std::ifstream f(dir / "probe.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The blank in the service's name becomes an underscore, as in svcFilePaths.
  fs::path pidFile() { return dir / "service" / "Probe_Service.pid"; }
  fs::path socketFile() { return dir / "service" / "Probe_Service.ctl"; }

  // Starts from 0xDEAD, a value no test expects, so a key that cannot be opened is not mistaken
  // for a stored 0.
  DWORD readDword(const char16_t* value) {
    HKEY key = 0;
    DWORD v = 0xDEAD, type = 0, size = 4;
    std::u16string path = svcKeyPath(NAME);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ, &key) != 0) return 0xDEAD;
    RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(value), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
  std::u16string readText(const char16_t* value) {
    HKEY key = 0;
    char16_t buf[512] = {};
    DWORD type = 0, size = sizeof buf - 2;
    std::u16string path = svcKeyPath(NAME);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ, &key) != 0) return u"<no key>";
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(value), nullptr, &type, reinterpret_cast<BYTE*>(buf),
                         &size) != 0)
      buf[0] = 0;
    RegCloseKey(key);
    // The size is in bytes and counts the last null. A dependency list of 14 bytes is 7 units, and
    // 6 are returned, which keeps the null that ends its first string.
    return std::u16string(buf, size / 2 ? size / 2 - 1 : 0);
  }
};

// Follows one service's key from creation through a change of configuration to deletion, reading
// the registry directly rather than through the service API.
TEST_F(Service, TheDatabaseKeepsOneKeyPerService) {
  SC_HANDLE s = install("\"/opt/x y/server\"");
  ASSERT_NE(s, 0u);
  EXPECT_EQ(readText(u"DisplayName"), NAME);
  EXPECT_EQ(readText(u"ImagePath"), u"\"/opt/x y/server\"");
  // The install passed no account, so this is the default.
  EXPECT_EQ(readText(u"ObjectName"), u"LocalSystem");
  EXPECT_EQ(readText(u"DependOnService"), std::u16string(u"RPCSS\0", 6));
  // The numbers are the stored forms of the install's constants: 16 is an own-process service, 3 a
  // demand start and 1 normal error control.
  EXPECT_EQ(readDword(u"Type"), 16u);
  EXPECT_EQ(readDword(u"Start"), 3u);
  EXPECT_EQ(readDword(u"ErrorControl"), 1u);
  // The same name again is refused, even with another image.
  EXPECT_EQ(install("/other"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

  // Only the start type changes; the description comes and goes.
  EXPECT_TRUE(ChangeServiceConfigW(s, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  // SERVICE_AUTO_START is stored as 2. The type and image below must be untouched, since
  // SERVICE_NO_CHANGE and null mean keep.
  EXPECT_EQ(readDword(u"Start"), 2u);
  EXPECT_EQ(readDword(u"Type"), 16u);
  EXPECT_EQ(readText(u"ImagePath"), u"\"/opt/x y/server\"");
  std::u16string text = u"What it does";
  SERVICE_DESCRIPTIONW d{const_cast<LPWSTR>(W(text))};
  EXPECT_TRUE(ChangeServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, &d));
  EXPECT_EQ(readText(u"Description"), text);

  // This second handle has the status right only, to show that rights belong to the handle and not
  // to the service.
  SC_HANDLE again = OpenServiceW(manager, W(NAME), SERVICE_QUERY_STATUS);
  ASSERT_NE(again, 0u);
  EXPECT_FALSE(DeleteService(again));   // opened without the right to delete
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteService(s));
  // The name is gone at once, although two handles to the service are still open.
  EXPECT_EQ(OpenServiceW(manager, W(NAME), SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_TRUE(CloseServiceHandle(again));
  EXPECT_TRUE(CloseServiceHandle(s));
  // A closed handle must not be accepted a second time.
  EXPECT_FALSE(CloseServiceHandle(s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Covers the refusals that come before any key is made: bad service names, another machine, an
// unknown database and a manager without the right to create.
TEST_F(Service, BadNamesAndManagersAreRefused) {
  struct {
    std::u16string name;
  } cases[] = {{u""}, {u"a/b"}, {u"a\\b"}, {std::u16string(u"a\nb")}};
  for (auto& c : cases) {
    EXPECT_EQ(CreateServiceW(manager, W(c.name), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, W(std::u16string(u"/bin/true")), nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_NAME);
  }
  // A machine name is refused, while "ServicesActive" below is accepted as the database's name.
  EXPECT_EQ(OpenSCManagerW(W(std::u16string(u"\\\\other")), nullptr, SC_MANAGER_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(OpenSCManagerW(nullptr, W(std::u16string(u"Elsewhere")), SC_MANAGER_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
  // Connecting is allowed with this right alone, so the failure that follows comes from the
  // missing right to create.
  SC_HANDLE reader = OpenSCManagerW(nullptr, W(std::u16string(u"ServicesActive")), SC_MANAGER_CONNECT);
  ASSERT_NE(reader, 0u);
  EXPECT_EQ(CreateServiceW(reader, W(NAME), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, W(std::u16string(u"/bin/true")), nullptr,
                           nullptr, nullptr, nullptr, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(reader);
}

// An installed service with no process behind it must answer status queries with success and
// controls with an error.
TEST_F(Service, WithoutADaemonTheServiceIsStopped) {
  SC_HANDLE s = installProbe();
  ASSERT_NE(s, 0u);
  EXPECT_EQ(state(s), SERVICE_STOPPED);
  SERVICE_STATUS st{};
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  // ControlService fills in the status even when it fails, so the caller still learns that the
  // service is stopped.
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  // A program run by hand has no service manager to talk to.
  static char16_t name[] = u"x";
  // The table takes a pointer to writable text, hence the array above, and a pair of nulls ends
  // it.
  SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<LPWSTR>(name), [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  CloseServiceHandle(s);
}

// Takes one daemon through its whole life. The log at the end shows which controls reached the
// handler.
TEST_F(Service, ADaemonRunsAnswersItsControlsAndStops) {
  SC_HANDLE s = installProbe();
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  // StartServiceW returns once the dispatcher answers, which can be before the service reports
  // running.
  ASSERT_TRUE(waitFor(s, SERVICE_RUNNING));
  EXPECT_TRUE(fs::exists(pidFile()));
  EXPECT_TRUE(fs::exists(socketFile()));
  // The live PID file stops a second start before any process is made.
  EXPECT_FALSE(StartServiceW(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  // Controls 200 and 17 differ by range: 128 to 255 belong to the service itself, and 17 is
  // outside both that range and the named controls.
  struct {
    DWORD control;
    bool ok;
    DWORD error;
  } cases[] = {
      {SERVICE_CONTROL_INTERROGATE, true, 0},
      {200, true, 0},   // a control of the service's own reaches its handler
      {SERVICE_CONTROL_PAUSE, false, ERROR_INVALID_SERVICE_CONTROL},
      {SERVICE_CONTROL_CONTINUE, false, ERROR_INVALID_SERVICE_CONTROL},
      {SERVICE_CONTROL_SHUTDOWN, false, ERROR_INVALID_SERVICE_CONTROL},
      {17, false, ERROR_INVALID_SERVICE_CONTROL},
  };
  for (auto& c : cases) {
    SERVICE_STATUS st{};
    EXPECT_EQ(bool(ControlService(s, c.control, &st)), c.ok) << c.control;
    if (!c.ok) EXPECT_EQ(GetLastError(), c.error) << c.control;
    // A refused control still brings back the daemon's current status, so the state is checked in
    // every case.
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING) << c.control;
  }
  SERVICE_STATUS st{};
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  // The status after the handler: stop pending, or stopped when the service
  // was quicker.
  EXPECT_TRUE(st.dwCurrentState == SERVICE_STOP_PENDING || st.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(waitFor(s, SERVICE_STOPPED));
  // The files may go a little after the stopped status is seen, so their removal gets a wait of
  // its own.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(pidFile()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(pidFile()));
  EXPECT_FALSE(fs::exists(socketFile()));
  // Interrogate is control 4 and stop is 1. The four refused controls left no line, so they never
  // reached the handler.
  EXPECT_EQ(probeLog(), "running 0\ncontrol 4\ncontrol 200\ncontrol 1\nstopped 0\n");
  CloseServiceHandle(s);
}

// In this mode the probe does not accept stop at first. A SIGTERM that comes too early must be
// neither lost nor fatal, and takes effect once stop is accepted.
TEST_F(Service, SigtermIsTheStopControlOnceTheServiceAcceptsIt) {
  setenv("SVCPROBE_MODE", "noaccept", 1);
  SC_HANDLE s = installProbe();
  ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(waitFor(s, SERVICE_RUNNING));
  int pid = 0;
  ASSERT_TRUE(svcPidFileLive(pidFile(), &pid));
  SERVICE_STATUS st{};
  // The ordinary stop control is refused in the same state, and unlike the signal it is not kept
  // for later.
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Gives the signal time to do harm, since a check made at once could pass before the daemon had
  // seen it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(state(s), SERVICE_RUNNING);   // held until stop is accepted
  // After this control the probe accepts stop, and the held signal then ends it without another
  // request.
  EXPECT_TRUE(ControlService(s, 200, &st));
  EXPECT_TRUE(waitFor(s, SERVICE_STOPPED));
  // There is one stop line only: it comes from the signal, after control 200, and the refused
  // request left none.
  EXPECT_EQ(probeLog(), "running 0\ncontrol 200\ncontrol 1\nstopped 0\n");
  CloseServiceHandle(s);
}

TEST_F(Service, ARelativeServiceDirectoryIsRefused) {
  // The daemon would make its files under "/", where no caller looks.
  SC_HANDLE s = installProbe();
  ASSERT_NE(s, 0u);
  setenv("VX_SERVICE_DIR", "service", 1);
  EXPECT_FALSE(StartServiceW(s, 0, nullptr));
  // svcFilePaths fails before anything is spawned, so the error speaks of the path and not of the
  // program.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A status query does not report the unusable directory; it succeeds and says stopped.
  EXPECT_EQ(state(s), SERVICE_STOPPED);
  char out[256];
  EXPECT_EQ(platServiceDirectory(out, sizeof out), -1);
  setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
  // The empty log shows that the probe was not run at all.
  EXPECT_EQ(probeLog(), "");
  EXPECT_FALSE(fs::exists("/service/Probe_Service.pid"));
  CloseServiceHandle(s);
}

// The two cases fail at different points: one program runs but never serves, the other cannot be
// executed.
TEST_F(Service, ImagesThatCannotServeAreReported) {
  struct {
    std::string image;
    DWORD error;
  } cases[] = {
      {"/bin/false", ERROR_PROCESS_ABORTED},
      {"\"" + buildDir() + "/bin/probe/no such program\"", ERROR_FILE_NOT_FOUND},
  };
  for (auto& c : cases) {
    SC_HANDLE s = install(c.image);
    ASSERT_NE(s, 0u);
    EXPECT_FALSE(StartServiceW(s, 0, nullptr)) << c.image;
    EXPECT_EQ(GetLastError(), c.error) << c.image;
    // Both cases use the same service name, so the key must go before the next install.
    EXPECT_TRUE(DeleteService(s));
    CloseServiceHandle(s);
  }
}

// Plants PID files and a socket that a client must not believe, then checks that a real start gets
// past such leftovers.
TEST_F(Service, APidFileIsTrustedOnlyForItsOwnLiveProcess) {
  SC_HANDLE s = installProbe();
  fs::create_directories(dir / "service");
  // Without the 0700 mode the directory itself would be refused, and every query below would say
  // stopped for the wrong reason.
  fs::permissions(dir / "service", fs::perms::owner_all, fs::perm_options::replace);
  // A live process (this one) with another start time, and a dead one.
  unsigned long long start = 0;
  ASSERT_TRUE(svcProcessStartTime(int(::getpid()), &start));
  // A child that has exited and been reaped supplies a process ID that was real but is no longer
  // alive.
  pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  // Each text fails at a different check: the start time is off by one, the process is gone, the
  // format is wrong, or the file is empty.
  const std::string files[] = {std::to_string(::getpid()) + " " + std::to_string(start + 1) + "\n",
                               std::to_string(dead) + " 1\n", "garbage", ""};
  for (auto& content : files) {
    std::ofstream(pidFile()) << content;
    EXPECT_EQ(state(s), SERVICE_STOPPED) << content;
  }
  // A socket under the PID file's name that is not the file's process is
  // never asked.
  std::ofstream(pidFile()) << ::getpid() << " " << start << "\n";
  // The child plays a false daemon that answers every request with running. The PID file names the
  // parent, so the socket's peer is the wrong process.
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketFile().c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      SVC_ANSWER_T answer{};
      answer.status.dwCurrentState = SERVICE_RUNNING;
      SVC_REQUEST_T r;
      (void)!::recv(c, &r, sizeof r, MSG_WAITALL);
      (void)!::send(c, &answer, sizeof answer, MSG_NOSIGNAL);
      ::close(c);
    }
  }
  while (!fs::exists(socketFile())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The parent is alive but the socket is not its own, so svcAsk reports start pending and not the
  // child's answer.
  EXPECT_NE(state(s), SERVICE_RUNNING);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Killing the child leaves its socket file behind, so it is removed here.
  fs::remove(socketFile());
  // The stale file is replaced by a daemon that starts.
  std::ofstream(pidFile()) << dead << " 1\n";
  EXPECT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(waitFor(s, SERVICE_RUNNING));
  SERVICE_STATUS st{};
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_TRUE(waitFor(s, SERVICE_STOPPED));
  CloseServiceHandle(s);
}

// Sends requests the daemon cannot use and leaves each connection open while a proper client asks.
// One bad peer must not block the others.
TEST_F(Service, DamagedRequestsLeaveTheDaemonAnswering) {
  SC_HANDLE s = installProbe();
  ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(waitFor(s, SERVICE_RUNNING));
  // Connects directly, since svcAsk can send only well-formed requests.
  auto connectPeer = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketFile().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  // A full request is 12 bytes, three 32-bit fields, so the first two cases are too short and the
  // last two are complete but invalid. The explicit lengths keep the zero bytes inside the
  // strings.
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a truncated request", std::string("VXSC", 4)},
      {"a wrong magic", std::string(12, 'x')},
      {"an unknown operation", std::string("VXSC\x09\0\0\0\0\0\0\0", 12)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connectPeer();
    if (!c.bytes.empty()) ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
    // The peer holds its connection open; the daemon still answers others.
    SERVICE_STATUS st{};
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    ::close(fd);
  }
  SERVICE_STATUS st{};
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_TRUE(waitFor(s, SERVICE_STOPPED));
  CloseServiceHandle(s);
}

// Tries to stop the service from a second account, first through the API and then by writing to
// the socket with the client's own checks left out.
TEST_F(Service, AControlFromAnotherAccountIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a second account";
  SC_HANDLE s = installProbe();
  ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(waitFor(s, SERVICE_RUNNING));
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Exit code 2
    // makes a failed switch fail the test instead of passing as a refusal.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE t = OpenServiceW(m, W(NAME), SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    // Either the service is not found in a registry this account cannot
    // read, or its daemon is not reached: never stopped.
    _exit(t && ControlService(t, SERVICE_CONTROL_STOP, &st) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // With the files opened to it, the other account reaches the socket; the
  // daemon itself refuses it unanswered.
  ::chmod(dir.c_str(), 0711);
  ::chmod((dir / "service").c_str(), 0711);
  ::chmod(socketFile().c_str(), 0666);
  child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    // svcAsk would refuse a directory that belongs to another user, so a raw socket is needed to
    // test the daemon's own check.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketFile().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
    SVC_REQUEST_T r{SVC_MAGIC, SVC_OP_CONTROL, SERVICE_CONTROL_STOP};
    (void)!::send(fd, &r, sizeof r, MSG_NOSIGNAL);
    SVC_ANSWER_T answer{};
    // Any byte received counts as an answer and fails the test; a closed connection gives 0 or an
    // error and passes.
    _exit(::recv(fd, &answer, sizeof answer, MSG_WAITALL) > 0 ? 1 : 0);
  }
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::chmod((dir / "service").c_str(), 0700);
  // The directory is back to 0700 by now. With 0711 the client would refuse it and report stopped
  // even though the daemon runs.
  EXPECT_EQ(state(s), SERVICE_RUNNING);
  // No control line means that neither attempt reached the handler.
  EXPECT_EQ(probeLog(), "running 0\n");
  CloseServiceHandle(s);
}
}  // namespace

namespace {
TEST_F(Service, ANameInAnotherLetterCaseIsTheSameService) {
  // Started under another case, it is the one daemon under the one name.
  SC_HANDLE s = installProbe();
  ASSERT_NE(s, 0u);
  std::u16string lower = u"probe service";
  // The service was installed as "Probe Service", and this handle is opened by the lower-case
  // name.
  SC_HANDLE other = OpenServiceW(manager, W(lower), SERVICE_ALL_ACCESS);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(StartServiceW(other, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(waitFor(s, SERVICE_RUNNING));
  // The file bears the installed spelling although the start came through the other one. Two
  // spellings would mean two PID files and so two daemons.
  EXPECT_TRUE(fs::exists(pidFile()));
  EXPECT_FALSE(StartServiceW(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  SERVICE_STATUS st{};
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  // The stop went through one handle and is seen through the other, as both lead to the same
  // daemon.
  EXPECT_TRUE(waitFor(other, SERVICE_STOPPED));
  CloseServiceHandle(other);
  CloseServiceHandle(s);
}
}  // namespace

namespace {
// Starts twelve daemons at once over a PID file that names a dead process. However they
// interleave, exactly one may take the file over.
TEST_F(Service, DaemonsStartedTogetherOverAStaleFileLeaveOne) {
  SC_HANDLE s = installProbe();
  ASSERT_NE(s, 0u);
  fs::create_directories(dir / "service");
  fs::permissions(dir / "service", fs::perms::owner_all, fs::perm_options::replace);
  std::string exe = buildDir() + "/bin/probe/vxsvcprobe";
  // The spawn is called directly, because StartServiceW checks the PID file first and could turn
  // some of the starters away.
  char* argv[] = {exe.data(), nullptr};
  std::string env = "VX_SERVICE_NAME=" + svcNarrow(NAME);
  // The outcome depends on timing, so the race is run three times, each over a new stale file.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    pid_t dead = ::fork();
    if (dead == 0) _exit(0);
    ::waitpid(dead, nullptr, 0);
    std::ofstream(pidFile()) << dead << " 1\n";
    // Sized in advance, because each thread writes its process ID through a reference to its own
    // element.
    std::vector<int> daemons(12);
    {
      // All starters are joined before anything is counted, so every element is final by then.
      std::vector<std::thread> starters;
      for (int& pid : daemons) starters.emplace_back([&] { platServiceSpawnDaemon(argv, env.c_str(), &pid); });
      for (auto& t : starters) t.join();
    }
    // All but one find the file taken and end.
    auto alive = [&] {
      int n = 0;
      // An ID of 0, from a spawn that failed, counts as not alive.
      for (int pid : daemons) n += platServiceProcessAlive(pid);
      return n;
    };
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         alive() > 1 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(alive(), 1);
    int owner = 0;
    // The one left over may still be starting, so its state is waited for before the PID file is
    // read.
    EXPECT_TRUE(waitFor(s, SERVICE_RUNNING));
    EXPECT_TRUE(svcPidFileLive(pidFile(), &owner));
    EXPECT_TRUE(platServiceProcessAlive(owner));
    for (int pid : daemons) ::kill(pid, SIGKILL);
    // The killed daemons must be gone before the next round writes its stale file and counts
    // again.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         alive() > 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CloseServiceHandle(s);
}
}  // namespace

namespace {
// Guards the word splitting in svcProcessStartTime: with state shared between threads, one call
// could pick up the words of another's line.
TEST(ServiceProcesses, StartTimesAreReadRightFromManyThreadsAtOnce) {
  // Several callers (a client's threads asking a service) read process
  // start times together; each gets its own process's.
  pid_t child = ::fork();
  // The child only sleeps, which gives the readers a second live process to ask about.
  if (child == 0) {
    ::pause();
    _exit(0);
  }
  // The expected values are read before any thread starts, with no other reader to disturb them.
  unsigned long long mine = 0, its = 0;
  ASSERT_TRUE(svcProcessStartTime(int(::getpid()), &mine));
  ASSERT_TRUE(svcProcessStartTime(int(child), &its));
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  // Even threads read this process and odd ones the child, so two different lines are being split
  // at the same time, 2000 times in each thread.
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      int pid = t % 2 ? int(child) : int(::getpid());
      unsigned long long want = t % 2 ? its : mine;
      for (int i = 0; i < 2000; ++i) {
        unsigned long long got = 0;
        // Mismatches are only counted here and judged once, after the join.
        if (!svcProcessStartTime(pid, &got) || got != want) ++wrong;
      }
    });
  for (auto& r : readers) r.join();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(wrong.load(), 0);
}
}  // namespace
