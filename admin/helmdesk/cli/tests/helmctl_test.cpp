// helmctl as a user runs it: the program started as a process on a private
// registry, service directory and endpoint, against the real halyardserver
// installed and started as the service, with webchild as the application's
// program and an endpoint session opened with the server's transport.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/MessageProtocol.h"
#include "admin/helmdesk/cli/tests/helmctlrun.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/com/comclass.h"
#include "platform/fileio/platfile.h"
#include "platform/module/module.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/service/winsvc.h"
#include "tests/support/serversandbox.h"

// Drives helmctl against a real halyardserver that runs in a sandbox directory with its own
// registry, service directory and endpoint. A test usually writes registry records, installs and
// starts the service, opens a client session over the endpoint, and then compares what helmctl
// prints with what the registry and that client see. Settings reach the child processes through
// the environment, so they must be in place before a program starts. Counts that settle after a
// command returns are polled with a time limit, and the fixture ends a service daemon that is
// still running.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Milliseconds. It bounds the opening of the endpoint, each message read and each polling loop, so
// a server that hangs fails the test after 15 seconds instead of blocking it.
constexpr DWORD WAIT_MS = 15000;
const char ENDPOINT[] = "\\\\.\\pipe\\HalyardServerEndPoint120";

// Falls back to "build" relative to the working directory, so the tests can also be started by
// hand from the directory that holds the build.
std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
std::string appKey(const std::string& name) { return std::string(helm::APPLICATIONS_KEY) + "\\" + name; }
// Creates the key with its missing parents, or opens it if it is there. The size counts the
// terminating zero, as REG_SZ data requires: "Shop" is written as 5 bytes. A failed ASSERT leaves
// just this helper; the calling test goes on, marked as failed.
void setText(const std::string& path, const char* name, const std::string& value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(k);
}
void setDword(const std::string& path, const char* name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
}
// 0xDEAD stands for a missing key or value. It lets a test tell an absent Disable from one written
// as 0, which a default of 0 would hide.
DWORD readDword(const std::string& path, const char* name) {
  HKEY k = 0;
  DWORD v = 0xDEAD, type = 0, size = 4;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return 0xDEAD;
  RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return v;
}
// Opens without creating, so that checking for a key cannot bring it into being.
bool keyExists(const std::string& path) {
  HKEY k = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

// One endpoint connection with an open session.
class Endpoint {
 public:
  // The same descriptor serves for reading and writing. Members are destroyed in reverse order, so
  // the transporter goes before the descriptor it works on.
  explicit Endpoint(int fd) : fd_(fd), t_(fd, fd, nullptr, WAIT_MS, WAIT_MS, nullptr) {}
  // Returns a full-size message buffer, or an empty vector when the read throws, as on a time-out
  // or a closed connection. Callers therefore test empty() before they look at the record.
  std::vector<BYTE> Read() {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    try {
      t_.ReadMessage(r.data(), WAIT_MS);
    } catch (...) {
      return {};
    }
    return r;
  }
  // Opens the session and starts a request that the program leaves waiting
  // on its form question.
  bool OpenBusy(const std::u16string& app, const std::u16string& id, const std::u16string& address = u"10.0.0.7") {
    MSG_OPEN_SESSION_T open;
    CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
    // copy adds no terminating zero and does not check the field's size, so callers must pass
    // texts shorter than the fields of the message.
    app.copy(open.application, app.size());
    id.copy(open.sessionId, id.size());
    address.copy(open.clientAddress, address.size());
    t_.SendMessage(&open);
    std::vector<BYTE> opened = Read();
    // The open must be answered and accepted before a request is sent; a refused session ends here
    // with false.
    if (opened.empty() || !recordCompleteOk(opened.data())) return false;
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
    t_.SendMessage(r.data());
    // A reply means the program has reached its question. It is never answered here, so the
    // session and its process stay in place for the test to list and to end.
    return !Read().empty();
  }

 private:
  CDescriptor fd_;
  CMessageTransporter t_;
};

class Helmctl : public ::testing::Test {
 protected:
  fs::path dir;
  // Stays null in tests that do not call InstallShop; TearDown frees it only when it was loaded.
  void* library = nullptr;

  void SetUp() override {
    dir = serversandbox::make("helmctl-", buildDir() + "/lib");
    ASSERT_FALSE(dir.empty());
    setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
    setenv("VX_SERVICE_SYSTEMD_DIR", dir.c_str(), 1);
    // Values inherited from the developer's shell would change the service's name or start a real
    // help viewer.
    unsetenv("VX_SERVICE_NAME");
    unsetenv("VX_HELP_VIEWER");
    // Timeouts in the private registry, written before any test starts the service, so that ending
    // a busy program takes about a second rather than the default five.
    setDword(helm::SERVER_KEY, "TransactionTimeout", 5000);
    setDword(helm::SERVER_KEY, "MessageTimeout", 5000);
    setDword(helm::SERVER_KEY, "GracefulTerminate", 1000);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  // Whatever service daemon a test started ends with it.
  void TearDown() override {
    // directory_iterator throws when the directory is missing, as it is in tests that never
    // install the service.
    if (fs::exists(dir / "service"))
      for (auto& e : fs::directory_iterator(dir / "service")) {
        int pid = 0;
        // The pid is used only when its file names a live process. Without that check pid could
        // still be 0, and kill would then signal the test's own process group.
        if (e.path().extension() == ".pid" && svcPidFileLive(e.path(), &pid)) ::kill(pid, SIGKILL);
      }
    // The module is released while COM is still initialized, and the directory is removed last,
    // after the daemon that uses it has been killed.
    if (library) platFreeModule(library);
    CoUninitialize();
    for (const char* v : {"VX_SERVICE_DIR", "VX_SERVICE_SYSTEMD_DIR", "VX_HELP_VIEWER"}) unsetenv(v);
    serversandbox::remove(dir);
  }

  // Runs a program; its exit code, standard output and standard error.
  int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    return runProgram(dir, std::move(args), out, err);
  }
  int helmctl(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    // The program is put in front of the words by its full build path, so a helmctl installed
    // elsewhere on PATH is not picked up.
    args.insert(args.begin(), buildDir() + "/bin/helmctl");
    return run(args, out, err);
  }
  // The command is refused with `reason`.
  void expectRefused(std::vector<std::string> args, const std::string& reason) {
    std::string err;
    EXPECT_EQ(helmctl(args, nullptr, &err), 1) << args[0];
    // The whole of standard error is compared, so an additional message fails the check as well.
    EXPECT_EQ(err, "Not available now: " + reason + "\n") << args[0];
  }

  // The application Shop run by webchild, with its event log; the client
  // session class registered; the server installed as the service.
  void InstallShop() {
    std::string script = (dir / "Shop.script").string();
    // The stream is a temporary that ends with the statement, so the script is flushed and closed
    // before any program reads it.
    std::ofstream(script) << "DoProcess form never\n";
    setText(appKey("Shop"), "ProgramPath", buildDir() + "/bin/webchild");
    setText(appKey("Shop"), "ProgramParameters", script + " " + (dir / "Shop.childlog").string());
    setText(appKey("Shop"), "LogFile", (dir / "Shop.evt").string());
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
    // Installs the service but does not start it: the first status afterwards is "stopped", and
    // tests that need the server start it themselves.
    ASSERT_EQ(run({buildDir() + "/bin/halyardserver", "-Service"}), 0);
  }
  // The value of a statistics row, polled until it is `want` (bounded).
  std::string statUntil(const std::string& row, const std::string& want) {
    std::string value;
    // Each round runs helmctl stats anew. The last value seen is returned even when time runs out,
    // so the caller's comparison reports what the server really said.
    for (auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS); Clock::now() < end;) {
      std::string out;
      if (helmctl({"stats", "Shop"}, &out) == 0) {
        // The newline in front ties the name to the start of a line. With "Current Sessions" (16
        // characters) found at 10, the value starts at 10 + 16 + 2 = 28; with the next newline at
        // 29, one character is taken.
        size_t at = out.find("\n" + row + "\t");
        value = at == std::string::npos ? "<none>" : out.substr(at + row.size() + 2, out.find('\n', at + 1) - at - row.size() - 2);
        if (value == want) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return value;
  }
};

TEST_F(Helmctl, TheServiceAndTheApplicationCommandsOfTheRealServer) {
  InstallShop();
  std::string out, err;
  EXPECT_EQ(helmctl({"service", "status"}, &out), 0);
  EXPECT_EQ(out, "stopped\n");
  EXPECT_EQ(helmctl({"apps"}, &out), 0);
  EXPECT_EQ(out, "Shop\tenabled\n");
  // With the service stopped.
  expectRefused({"service", "stop"}, "the service is stopped");
  expectRefused({"service", "restart"}, "the service is stopped");
  expectRefused({"app", "stop", "Shop"}, "the service is stopped");
  expectRefused({"app", "start", "Shop"}, "the service is stopped");
  expectRefused({"clear-events", "Shop"}, "the service is stopped");
  expectRefused({"sessions", "Shop"}, "the service is stopped");

  EXPECT_EQ(helmctl({"service", "start"}), 0);
  EXPECT_EQ(helmctl({"service", "status"}, &out), 0);
  EXPECT_EQ(out, "running\n");
  expectRefused({"service", "start"}, "the service is running");
  expectRefused({"app", "start", "Shop"}, "the application is enabled");
  // With the service running, an unknown application or session is the reason given; with it
  // stopped, the stopped service was the reason.
  expectRefused({"app", "stop", "Nowhere"}, "no application");
  expectRefused({"terminate", "Shop", "S9"}, "no session 'S9'");

  EXPECT_EQ(helmctl({"app", "stop", "Shop"}, &out, &err), 0) << err;
  // Stopping an application is recorded in the registry by its Disable value, which the apps
  // listing then shows; starting it writes 0 back.
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 1u);
  // Polled, since the processes may still be ending when the stop command returns.
  EXPECT_EQ(statUntil("Current Processes", "0"), "0");
  expectRefused({"app", "stop", "Shop"}, "the application is disabled");
  expectRefused({"app", "restart", "Shop"}, "the application is disabled");
  EXPECT_EQ(helmctl({"apps"}, &out), 0);
  EXPECT_EQ(out, "Shop\tdisabled\n");
  EXPECT_EQ(helmctl({"app", "start", "Shop"}), 0);
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 0u);
  EXPECT_EQ(helmctl({"app", "restart", "Shop"}), 0);
  // A restart must leave the application enabled; a leftover 1 would keep it stopped.
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 0u);

  EXPECT_EQ(helmctl({"service", "restart"}), 0);
  EXPECT_EQ(helmctl({"service", "status"}, &out), 0);
  EXPECT_EQ(out, "running\n");
  EXPECT_EQ(helmctl({"service", "stop"}), 0);
  EXPECT_EQ(helmctl({"service", "status"}, &out), 0);
  EXPECT_EQ(out, "stopped\n");
  // A stopped server leaves no endpoint socket behind in the sandbox.
  EXPECT_FALSE(fs::exists(serversandbox::endpointSocket(dir)));
}

TEST_F(Helmctl, SessionsProcessesEventsTerminateAndClearThroughTheRealServer) {
  InstallShop();
  ASSERT_EQ(helmctl({"service", "start"}), 0);
  int fd = platEndpointOpen(ENDPOINT, nullptr, WAIT_MS);
  ASSERT_GE(fd, 0);
  auto endpoint = std::make_unique<Endpoint>(fd);
  ASSERT_TRUE(endpoint->OpenBusy(u"Shop", u"S1"));

  std::string out, err;
  EXPECT_EQ(helmctl({"sessions", "Shop"}, &out, &err), 0) << err;
  EXPECT_EQ(out.substr(0, out.find('\n')), "Session ID\tIP Address\tClient Messages\tServer Messages\tTime\tLast Accessed");
  // Skips the heading line and compares 12 characters: "S1", a tab, the 8 of the address and
  // another tab. The columns after that hold counts and times that vary.
  EXPECT_EQ(out.substr(out.find('\n') + 1, 12), "S1\t10.0.0.7\t");
  EXPECT_EQ(helmctl({"processes", "Shop", "--sort", "time", "--desc"}, &out), 0);
  // Two newlines are the heading and one row: the single busy session has one process.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_EQ(out.substr(out.find('\n') + 1, 4), "N/A\t");
  EXPECT_EQ(statUntil("Current Sessions", "1"), "1");

  EXPECT_EQ(helmctl({"events", "Shop"}, &out, &err), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), "Time\tSession ID\tIP Address\tType\tDescription");
  EXPECT_NE(out.find("\tS1\t10.0.0.7\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\tSession Started\n"), std::string::npos) << out;

  EXPECT_EQ(helmctl({"terminate", "Shop", "S1"}, &out, &err), 0) << err;
  // The client is still connected, and its next read brings a record that is not a success: that
  // is how it learns that its session was ended.
  std::vector<BYTE> ended = endpoint->Read();
  ASSERT_FALSE(ended.empty());
  EXPECT_FALSE(recordCompleteOk(ended.data()));
  EXPECT_EQ(statUntil("Current Sessions", "0"), "0");
  EXPECT_EQ(statUntil("Current Processes", "0"), "0");

  // Stopping the application ends its sessions and processes.
  fd = platEndpointOpen(ENDPOINT, nullptr, WAIT_MS);
  ASSERT_GE(fd, 0);
  // The new connection is built before the old one is released by the assignment.
  endpoint = std::make_unique<Endpoint>(fd);
  ASSERT_TRUE(endpoint->OpenBusy(u"Shop", u"S2"));
  EXPECT_EQ(statUntil("Current Processes", "1"), "1");
  EXPECT_EQ(helmctl({"app", "stop", "Shop"}, &out, &err), 0) << err;
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 1u);
  EXPECT_EQ(statUntil("Current Processes", "0"), "0");
  EXPECT_EQ(helmctl({"app", "start", "Shop"}), 0);
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 0u);

  expectRefused({"clear-events", "Nowhere"}, "no application");
  EXPECT_EQ(helmctl({"clear-events", "Shop"}, &out, &err), 0) << err;
  EXPECT_EQ(helmctl({"events", "Shop"}, &out), 0);
  // The heading is still printed when the log is empty, so a cleared log gives exactly one line.
  EXPECT_EQ(out, "Time\tSession ID\tIP Address\tType\tDescription\n");
  EXPECT_EQ(helmctl({"service", "stop"}), 0);
}

TEST_F(Helmctl, AClientsTextsCannotBreakTheListLines) {
  InstallShop();
  ASSERT_EQ(helmctl({"service", "start"}), 0);
  int fd = platEndpointOpen(ENDPOINT, nullptr, WAIT_MS);
  ASSERT_GE(fd, 0);
  Endpoint endpoint(fd);
  // The client chooses this address text, and it holds the two characters that separate rows and
  // columns, a backslash and a control character.
  ASSERT_TRUE(endpoint.OpenBusy(u"Shop", u"S1", u"1.2.3.4\nS9\t\\\x01"));
  std::string out, err;
  ASSERT_EQ(helmctl({"sessions", "Shop"}, &out, &err), 0) << err;
  EXPECT_EQ(out.substr(out.find('\n') + 1, 23), "S1\t1.2.3.4\\nS9\\t\\\\\\x01\t") << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  ASSERT_EQ(helmctl({"events", "Shop"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("\tS1\t1.2.3.4\\nS9\\t\\\\\\x01\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nS9"), std::string::npos) << out;
  EXPECT_EQ(helmctl({"service", "stop"}), 0);
}

TEST_F(Helmctl, WithoutTheWebApplicationLibraryStartAndStopFail) {
  InstallShop();
  ASSERT_EQ(helmctl({"service", "start"}), 0);
  const char* held = std::getenv("VX_LIBRARY_PATH");
  // Copied at once, because the setenv that follows may invalidate the pointer getenv returned.
  const std::string libraries = held ? held : "";
  // Changed after the service was started, so it affects the helmctl runs below and not the server
  // already running.
  setenv("VX_LIBRARY_PATH", (dir / "nolib").c_str(), 1);
  const std::string said = std::string(helm::TITLE) + ": The Web Application commands cannot be loaded from HOOKWELL.DLL\n";
  std::string err;
  EXPECT_EQ(helmctl({"--retry", "3", "app", "stop", "Shop"}, nullptr, &err), 1);
  EXPECT_EQ(err, said);
  EXPECT_EQ(helmctl({"app", "restart", "Shop"}, nullptr, &err), 1);
  EXPECT_EQ(err, said);
  // Written directly, since start is refused for an enabled application and would never get as far
  // as loading the library.
  setDword(appKey("Shop"), "Disable", 1);
  EXPECT_EQ(helmctl({"app", "start", "Shop"}, nullptr, &err), 1);
  EXPECT_EQ(err, said);
  // The failed start must not mark the application as enabled: Disable keeps its 1.
  EXPECT_EQ(readDword(appKey("Shop"), "Disable"), 1u);
  setenv("VX_LIBRARY_PATH", libraries.c_str(), 1);
  EXPECT_EQ(helmctl({"service", "stop"}), 0);
}

TEST_F(Helmctl, DeleteAsksAndRemovesTheWholeConfiguration) {
  // Writing below the Nodes keys also creates the application's key above them, so Shop exists
  // although it has no program.
  setText(appKey("Shop") + "\\Nodes\\10.0.0.1", "x", "");
  setDword(appKey("Shop") + "\\Nodes\\10.0.0.2", "Port", 8000);
  std::string err;
  // Without --yes the question goes to standard error and counts as declined: exit code 1, with
  // the nodes still there.
  EXPECT_EQ(helmctl({"app", "delete", "Shop"}, nullptr, &err), 1);
  EXPECT_EQ(err, "Visual Morvex Web Application Server Administrator: Are you sure you want to delete the Web "
                 "Application configuration 'Shop'?\n");
  EXPECT_TRUE(keyExists(appKey("Shop") + "\\Nodes\\10.0.0.2"));
  EXPECT_EQ(helmctl({"--yes", "app", "delete", "Shop"}), 0);
  // The key goes together with its subkeys, while the parent key that holds the applications
  // remains.
  EXPECT_FALSE(keyExists(appKey("Shop")));
  EXPECT_TRUE(keyExists(helm::APPLICATIONS_KEY));
  expectRefused({"--yes", "app", "delete", "Shop"}, "no application");
}

TEST_F(Helmctl, BadNamesAndUsageEndWithExitCodeTwoBeforeTheRegistry) {
  // Empty names, a name with a backslash and one of 256 characters are rejected, as are unknown
  // words, a missing command, a retry count that is not a number and options that do not fit their
  // command.
  const std::vector<std::vector<std::string>> cases = {
      {"app", "stop", ""},     {"app", "delete", "Sales\\Orders"}, {"stats", std::string(256, 'a')},
      {"terminate", "", "S1"}, {"app", "frobnicate", "Shop"},      {"nothing"},
      {},                      {"--retry", "x", "apps"},           {"sessions", "Shop", "--sort", "Colour"},
      {"help", "/Nope.htm"},   {"stats", "Shop", "--desc"},        {"service"},
  };
  for (const auto& args : cases) {
    std::string err;
    EXPECT_EQ(helmctl(args, nullptr, &err), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.find("usage: helmctl"), std::string::npos);
  }
  // None of them made the applications' key.
  EXPECT_FALSE(keyExists(helm::APPLICATIONS_KEY));
}

TEST_F(Helmctl, HelpIsRecordedAndShownByTheConfiguredViewer) {
  std::string out, err;
  EXPECT_EQ(helmctl({"help", "/General_Properties.htm"}, &out, &err), 0);
  // With no root directory recorded, the path starts at Help\. The topic is joined to the second
  // file's name by "::".
  EXPECT_EQ(err, "Help: Help\\VisualMorvex.chm\nHelp: Administrator.chm::/General_Properties.htm\n");

  // The value ends in a backslash and is put directly in front of Help\VisualMorvex.chm.
  setText(helm::DEFAULTS_KEY, "VMXRootDir", "C:\\Morvex\\");
  fs::path viewer = dir / "viewer.sh", seen = dir / "seen.txt";
  // Both viewers may run at once: each writes its line in one append.
  std::ofstream(viewer) << "#!/bin/sh\nline=$(for a in \"$@\"; do printf '[%s]' \"$a\"; done)\n"
                        << "printf '%s\\n' \"$line\" >> '" << seen.string() << "'\n";
  ::chmod(viewer.c_str(), 0755);
  setenv("VX_HELP_VIEWER", viewer.c_str(), 1);
  EXPECT_EQ(helmctl({"help"}, &out, &err), 0);
  EXPECT_EQ(err, "Help: C:\\Morvex\\Help\\VisualMorvex.chm\nHelp: Administrator.chm\n");
  std::string lines;
  // The viewers may still be running when helmctl returns, so the file is read again until both
  // lines are there.
  for (auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS); Clock::now() < end;) {
    lines = readAll(seen);
    if (std::count(lines.begin(), lines.end(), '\n') == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char mapped[PLAT_PATH_MAX];
  // A viewer gets the path in the form the host's file system uses, so the expected text is mapped
  // in the same way. The brackets written by the script show where an argument begins and ends.
  ASSERT_EQ(platMapName("C:\\Morvex\\Help\\VisualMorvex.chm", mapped, sizeof mapped), 0);
  EXPECT_NE(lines.find("[" + std::string(mapped) + "]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[Administrator.chm]\n"), std::string::npos) << lines;
}

TEST_F(Helmctl, AnUnreadableRegistryEndsInAMessage) {
  fs::create_directories(dir / "registry");
  // Replaces the content of the registry file, which SetUp's own values may already have created,
  // with text that cannot be parsed.
  std::ofstream(dir / "registry" / "hklm.reg") << "this is no registry file\n";
  std::string err;
  EXPECT_EQ(helmctl({"apps"}, nullptr, &err), 1);
  // rfind with position 0 tests whether the message starts with this text; the reason that follows
  // the colon is left open.
  EXPECT_EQ(err.rfind("Visual Morvex 12.0 Web Application Server Administrator: The Web Applications cannot be read "
                      "from the registry: ", 0), 0u) << err;
}

TEST_F(Helmctl, TheRefreshIntervalOfTheServerKey) {
  std::string out;
  // SetUp has made the server key but not this value, so a missing value prints as 0.
  EXPECT_EQ(helmctl({"refresh-interval"}, &out), 0);
  EXPECT_EQ(out, "0\n");
  setDword(helm::SERVER_KEY, "RefreshInterval", 7);
  // Each run reads the registry afresh, so the change shows without any service running.
  EXPECT_EQ(helmctl({"refresh-interval"}, &out), 0);
  EXPECT_EQ(out, "7\n");
}
}  // namespace
