// StartWebApplication and StopWebApplication as the administration program
// calls them from libhookwell.so: the application's "Disable" value, and the
// wait on the statistics class of a running service (here a service with a
// scripted statistics class, started through the service manager).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/comclass.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "tests/support/serversandbox.h"

namespace {
namespace fs = std::filesystem;
const std::u16string SERVICE = u"Visual Morvex 12.0 Web Application Server";
const char APPS_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications";
// The returned pointer borrows the string's own buffer, so the string must outlive every use of
// it.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
// Nothing checks this signature against the exported functions, because the symbols are cast to it
// after lookup.
typedef int32_t (*SWITCH_FN)(const char*);

// Gives each test its own sandbox, with the service installed but stopped. A test sets up an
// application key, calls runService if it needs a live service, calls start or stop through the
// library's exports, then checks the result through disable() and queries().
class WebApplication : public ::testing::Test {
 protected:
  fs::path dir;
  void* library = nullptr;
  SWITCH_FN start = nullptr, stop = nullptr;

  void SetUp() override {
    std::string build = std::getenv("VX_BUILD_DIR") ? std::getenv("VX_BUILD_DIR") : "build";
    dir = serversandbox::make("hookwellapp-", build + "/lib");
    ASSERT_FALSE(dir.empty());
    setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
    setenv("FAKESTAT_LOG", (dir / "queries.log").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    start = reinterpret_cast<SWITCH_FN>(platModuleSymbol(library, "StartWebApplication"));
    stop = reinterpret_cast<SWITCH_FN>(platModuleSymbol(library, "StopWebApplication"));
    ASSERT_TRUE(start && stop);
    // The service, installed and stopped.
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::u16string image = svcWide("\"" + build + "/bin/probe/fakestatservice\"");
    SC_HANDLE s = CreateServiceW(m, W(SERVICE), W(SERVICE), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, W(image), nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(s, 0u);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
  }
  // Runs even when an assertion in SetUp failed, hence the null check on the library. A service
  // the test left running is killed first, while VX_SERVICE_DIR is still set and the sandbox still
  // exists.
  void TearDown() override {
    int pid = 0;
    std::string pidFile;
    if (svcFilePaths(SERVICE, &pidFile, nullptr) && svcPidFileLive(pidFile, &pid)) ::kill(pid, SIGKILL);
    if (library) platFreeModule(library);
    CoUninitialize();
    unsetenv("VX_SERVICE_DIR");
    unsetenv("FAKESTAT_LOG");
    unsetenv("FAKESTAT_COUNTS");
    serversandbox::remove(dir);
  }

  // Starts the service with its statistics class answering `counts`.
  void runService(const char* counts) {
    // Set before StartServiceW so that the new service process can find its script in the
    // environment.
    setenv("FAKESTAT_COUNTS", counts, 1);
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceW(m, W(SERVICE), SERVICE_ALL_ACCESS);
    ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
    SERVICE_STATUS st{};
    // Polls every 10 ms for at most 2000 rounds, about 20 seconds, and leaves early if the query
    // fails. The check after the loop reports the last state seen.
    for (int i = 0; i < 2000 && QueryServiceStatus(s, &st) && st.dwCurrentState != SERVICE_RUNNING; ++i)
      ::usleep(10000);
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
  }
  // Called explicitly between cases, not by the test framework. The result of ControlService is
  // ignored since a "failstop" service may already be stopping by itself; the state reached is
  // what counts. Removing the log makes the next case count from zero.
  void TearDownService() {
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceW(m, W(SERVICE), SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    ControlService(s, SERVICE_CONTROL_STOP, &st);
    for (int i = 0; i < 2000 && QueryServiceStatus(s, &st) && st.dwCurrentState != SERVICE_STOPPED; ++i)
      ::usleep(10000);
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    fs::remove(dir / "queries.log");
  }
  // RegCreateKeyExA opens the key if it already exists, so a repeated call simply resets the
  // value.
  void application(const char* name, DWORD disable) {
    HKEY k = 0;
    std::string path = std::string(APPS_KEY) + "\\" + name;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    RegSetValueExA(k, "Disable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disable), 4);
    RegCloseKey(k);
  }
  // Returns 0xDEAD when the key cannot be opened, which no test confuses with a real 0 or 1. It
  // opens and never creates, otherwise the missing-key test would spoil its own evidence.
  DWORD disable(const char* name) {
    HKEY k = 0;
    DWORD v = 0xDEAD, type = 0, size = 4;
    std::string path = std::string(APPS_KEY) + "\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return 0xDEAD;
    RegQueryValueExA(k, "Disable", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return v;
  }
  // A log that doesn't exist reads as zero queries. Each line must also name the Shop application.
  int queries() {
    std::ifstream f(dir / "queries.log");
    int n = 0;
    for (std::string line; std::getline(f, line);) {
      EXPECT_EQ(line, "query Shop");
      ++n;
    }
    return n;
  }
};

TEST_F(WebApplication, AMissingKeyIsNeverCreated) {
  // With the service running, the zero query count shows that the missing key alone ends the call.
  runService("0");
  EXPECT_EQ(start("Nowhere"), 0);
  EXPECT_EQ(stop("Nowhere"), 0);
  EXPECT_EQ(disable("Nowhere"), 0xDEADu);
  EXPECT_EQ(queries(), 0);
}

TEST_F(WebApplication, StartingWritesDisableZero) {
  application("Shop", 1);
  EXPECT_EQ(start("Shop"), 1);
  EXPECT_EQ(disable("Shop"), 0u);
}

TEST_F(WebApplication, StoppingWithTheServiceStoppedSucceedsAtOnce) {
  application("Shop", 0);
  EXPECT_EQ(stop("Shop"), 1);
  EXPECT_EQ(disable("Shop"), 1u);
  EXPECT_EQ(queries(), 0);
}

TEST_F(WebApplication, StoppingWaitsForTheLastProcess) {
  struct {
    const char* counts;
    int32_t result;
    int queries;
  } cases[] = {
      {"0", 1, 1},             // gone within the first wait: one query
      {"2,1,1,1,0", 1, 5},     // the last process ends after about 3.5 s
      {"fail", 0, 1},          // the statistics call fails while the service runs
      {"failstop", 1, 1},      // it fails as the service stops
      {"3", 0, 10},            // never stops: ten queries
  };
  // Each query takes the next count: "2,1,1,1,0" reaches 0 on the fifth, while "3" stays above 0
  // until the tenth query gives up.
  for (auto& c : cases) {
    SCOPED_TRACE(c.counts);
    application("Shop", 0);
    runService(c.counts);
    EXPECT_EQ(stop("Shop"), c.result);
    // Disable stays 1 even when stop returns 0, so a failed wait does not undo the write.
    EXPECT_EQ(disable("Shop"), 1u);
    EXPECT_EQ(queries(), c.queries);
    // The service ends for the next case.
    TearDownService();
  }
}
}  // namespace
