// The server program end to end: the real halyardserver started as a
// process with private registry, endpoint, pipe and event-log directories;
// endpoints connect to its socket with the ASP endpoint's transport; web
// applications run webchild.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/variant.h"
#include "platform/eventlog/eventlog.h"
#include "platform/module/module.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD WAIT_MS = 15000;   // bound of every wait for the server
const char ENDPOINT[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
const std::u16string APPS_KEY = SERVER_KEY + u"\\Web Applications";
const char SHUTTING_DOWN_DENIAL[] =
    "Session denied. The Visual Morvex Web Application Server service is currently shutting down.";

std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string n(const std::u16string& s) { return std::string(s.begin(), s.end()); }
LPCWSTR wide(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

HKEY createKey(const std::u16string& path) {
  HKEY k = 0;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  return k;
}
void setValue(const std::u16string& path, const std::u16string& name, DWORD value) {
  HKEY k = createKey(path);
  EXPECT_EQ(RegSetValueExW(k, wide(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
  RegCloseKey(k);
}
void setValue(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  HKEY k = createKey(path);
  EXPECT_EQ(RegSetValueExW(k, wide(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           DWORD((text.size() + 1) * 2)),
            0);
  RegCloseKey(k);
}

// One endpoint connection to the server.
class Client {
 public:
  explicit Client(int fd) : fd_(fd), t_(fd, fd, nullptr, WAIT_MS, WAIT_MS, nullptr) {}
  bool connected() const { return fd_.IsValid(); }
  CMessageTransporter& t() { return t_; }
  // The next record, or an empty one when the server closed the connection.
  std::vector<BYTE> Read(DWORD timeOut = WAIT_MS) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    try {
      t_.ReadMessage(r.data(), timeOut);
    } catch (const CMessageTransporter::CPipeClosedException&) {
      return {};
    } catch (const CHalyardServerIOException&) {
      return {};
    }
    return r;
  }
  void Open(const std::u16string& application, const std::u16string& sessionId = u"S1") {
    MSG_OPEN_SESSION_T open;
    CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
    application.copy(open.application, std::min<size_t>(application.size(), 255));
    sessionId.copy(open.sessionId, sessionId.size());
    std::u16string(u"10.0.0.7").copy(open.clientAddress, 8);
    t_.SendMessage(&open);
  }
  // DoProcess of the web application: MSG_COMPLETE after answering the
  // program's form-value requests with `form`.
  std::vector<BYTE> DoProcess(const std::function<std::u16string(const std::u16string&)>& form = {}) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
    int32_t v = 5;
    std::memcpy(r.data() + 112, &v, 4);
    std::memcpy(r.data() + 116, u"go", 4);
    t_.SendMessage(r.data());
    for (;;) {
      std::vector<BYTE> got = Read();
      if (got.empty() || recordMessageId(got.data()) == MSG_COMPLETE) return got;
      if (DWORD length = recordBlobLength(got.data())) t_.ReadBlob(length);
      if (recordReplyExpected(got.data()))
        t_.SendComplete(true, form ? form(recordTextField(got.data(), 112, 255)) : u"");
    }
  }
  // A request without fields (MSG_ATTACH_SESSION, MSG_DETACH_SESSION): its
  // MSG_COMPLETE, the runtime's requests on the way answered ok 1.
  std::vector<BYTE> Ask(DWORD id) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), id, true, u"wbpo");
    t_.SendMessage(r.data());
    for (;;) {
      std::vector<BYTE> got = Read();
      if (got.empty() || recordMessageId(got.data()) == MSG_COMPLETE) return got;
      if (DWORD length = recordBlobLength(got.data())) t_.ReadBlob(length);
      if (recordReplyExpected(got.data())) t_.SendComplete(true);
    }
  }
  void End() {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_END_SESSION, false, u"wbpo");
    t_.SendMessage(r.data());
  }
  int fd() const { return fd_.Get(); }

 private:
  CDescriptor fd_;
  CMessageTransporter t_;
};

bool isOk(const std::vector<BYTE>& r) { return !r.empty() && recordCompleteOk(r.data()); }
std::string textOf(const std::vector<BYTE>& r) { return r.empty() ? "<closed>" : n(recordCompleteText(r.data())); }

class Server : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  pid_t pid = -1;
  void* library = nullptr;

  std::string savedTz;
  bool hadTz = false;

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) hadTz = true, savedTz = tz;
    char tmpl[] = "/tmp/halyardserver-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directory(dir / "pipes");
    ::chmod((dir / "pipes").c_str(), 0700);
    std::filesystem::create_directory(dir / "endpoint");
    ::chmod((dir / "endpoint").c_str(), 0755);
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
    setenv("MXPIPEDIR", (dir / "pipes").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (dir / "endpoint").c_str(), 1);
    setenv("VX_LIBRARY_PATH", (buildDir() + "/lib").c_str(), 1);
    setValue(SERVER_KEY, u"TransactionTimeout", 5000);
    setValue(SERVER_KEY, u"MessageTimeout", 5000);
    setValue(SERVER_KEY, u"GracefulTerminate", 1000);
    // webchild creates the client session class: registered in this registry.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (library) platFreeModule(library);
    CoUninitialize();
    for (const char* v : {"VX_REGISTRY_DIR", "VX_EVENTLOG_DIR", "MXPIPEDIR", "VX_ENDPOINT_DIR", "VX_LIBRARY_PATH",
                          "VX_HALYARD_MAINTENANCE_MS", "VX_WALL_CLOCK_FILE"})
      unsetenv(v);
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    std::filesystem::remove_all(dir);
  }

  // A web application run by webchild with the given script.
  void Application(const std::u16string& name, const std::string& script) {
    std::string file = (dir / (n(name) + ".script")).string();
    std::ofstream(file) << script;
    setValue(APPS_KEY + u"\\" + name, u"ProgramPath", w(buildDir() + "/bin/webchild"));
    setValue(APPS_KEY + u"\\" + name, u"ProgramParameters", w(file + " " + (dir / (n(name) + ".log")).string()));
  }

  static pid_t Spawn() {
    pid_t p = ::fork();
    if (p == 0) {
      std::string exe = buildDir() + "/bin/halyardserver";
      ::execl(exe.c_str(), exe.c_str(), "--foreground", static_cast<char*>(nullptr));
      _exit(127);
    }
    return p;
  }
  // Exit code of `p` within the bound, or -1 (the process is then killed).
  static int WaitExit(pid_t p, DWORD ms = WAIT_MS) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (Clock::now() < end) {
      pid_t r = ::waitpid(p, &status, WNOHANG);
      if (r == p) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
    return -1;
  }
  // Starts the server and waits until its endpoint socket is in place;
  // over a stale socket file, until a connection is taken.
  void StartServer(bool overStale = false) {
    pid = Spawn();
    auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (Clock::now() < end) {
      if (!overStale && std::filesystem::exists(dir / "endpoint" / "HalyardServerEndPoint120")) return;
      if (overStale) {
        CDescriptor probe(platEndpointOpen(ENDPOINT, nullptr, 0));
        if (probe.IsValid()) return;
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the server ended at start-up";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "no endpoint socket";
  }
  std::unique_ptr<Client> Connect() {
    int fd = platEndpointOpen(ENDPOINT, nullptr, WAIT_MS);
    EXPECT_GE(fd, 0) << "cannot connect: " << GetLastError();
    return std::make_unique<Client>(fd);
  }
  // A client whose session is open (MSG_COMPLETE ok 1).
  std::unique_ptr<Client> Session(const std::u16string& application, const std::u16string& id) {
    auto c = Connect();
    c->Open(application, id);
    std::vector<BYTE> opened = c->Read();
    EXPECT_TRUE(isOk(opened)) << textOf(opened);
    return c;
  }
  // The server's children (its runtime processes).
  std::vector<pid_t> Children() const {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
        out.push_back(std::stoi(name));
    }
    return out;
  }
  // SIGTERM; the exit code.
  int StopServer() {
    ::kill(pid, SIGTERM);
    int code = WaitExit(pid);
    pid = -1;
    return code;
  }
  // Whether a process still runs (a zombie of a reparented child counts as
  // ended).
  static bool Alive(pid_t p) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
  }
  std::vector<std::vector<std::string>> Events(DWORD id) {
    std::vector<PLAT_EVENT_RECORD_T> all;
    platEventLogRead(n(SERVER_EVENT_SOURCE).c_str(), &all);
    std::vector<std::vector<std::string>> out;
    for (const PLAT_EVENT_RECORD_T& e : all)
      if (e.eventId == id) out.push_back(e.strings);
    return out;
  }
  // Waits (bounded) until `id` has been written `count` times.
  bool WaitEvent(DWORD id, size_t count = 1, DWORD ms = WAIT_MS) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (Events(id).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

std::u16string formAnswer(const std::u16string& name) { return name == u"city" ? u"Paris" : u"75001"; }

TEST_F(Server, RelaysADoProcessToTheRuntimeAndStopsWithNoChildLeft) {
  Application(u"Shop", "DoProcess form city\nDoProcess form zip\nDoProcess number 9\n");
  StartServer();
  auto c = Session(u"Shop", u"S1");
  std::vector<BYTE> done = c->DoProcess(formAnswer);
  ASSERT_TRUE(isOk(done)) << textOf(done);
  EXPECT_EQ(textOf(done), "9");
  std::vector<pid_t> children = Children();
  EXPECT_EQ(children.size(), 1u);
  c->End();
  EXPECT_EQ(StopServer(), 0);
  for (pid_t p : children) EXPECT_FALSE(Alive(p)) << "runtime process " << p << " left running";
  EXPECT_FALSE(std::filesystem::exists(dir / "endpoint" / "HalyardServerEndPoint120"));
}

TEST_F(Server, BadFirstMessagesAreClosedWithTheirEventAndTheNextClientIsServed) {
  Application(u"Shop", "DoProcess number 1\n");
  StartServer();
  {
    // A client that connects and goes.
    auto gone = Connect();
  }
  {
    // MSG_HELLO first: no answer, closed.
    auto c = Connect();
    std::vector<BYTE> hello(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(hello.data(), MSG_HELLO, true);
    c->t().SendMessage(hello.data());
    EXPECT_TRUE(c->Read().empty());
    ASSERT_TRUE(WaitEvent(EVT_INTERNAL_ERROR));
    EXPECT_EQ(Events(EVT_INTERNAL_ERROR)[0], std::vector<std::string>{"Bad request message from endpoint"});
  }
  {
    // Half a record, then the client goes.
    auto c = Connect();
    std::vector<BYTE> open(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(open.data(), MSG_OPEN_SESSION, true);
    ASSERT_EQ(::send(c->fd(), open.data(), 300, MSG_NOSIGNAL), 300);
  }
  {
    // A name of 255 characters without its NUL: the first 254 are the name.
    auto c = Connect();
    c->Open(std::u16string(255, u'x'));
    std::vector<BYTE> r = c->Read();
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r).substr(0, 32), "Invalid Web Application: " + std::string(7, 'x'));
    EXPECT_NE(textOf(r).find(std::string(200, 'x')), std::string::npos);
    EXPECT_EQ(textOf(r).find(std::string(255, 'x')), std::string::npos);
    EXPECT_TRUE(c->Read().empty());
  }
  auto c = Session(u"Shop", u"S2");
  EXPECT_TRUE(isOk(c->DoProcess()));
  c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, AClientThatSendsNothingIsClosedAfterFiveSeconds) {
  StartServer();
  auto c = Connect();
  auto start = Clock::now();
  EXPECT_TRUE(c->Read(WAIT_MS).empty());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4500));
  ASSERT_TRUE(WaitEvent(EVT_MESSAGE_TIMEOUT));
  std::vector<std::string> texts = Events(EVT_MESSAGE_TIMEOUT)[0];
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "N/A");
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, RefusalsBeforeTheSessionAreAnsweredAndLogged) {
  Application(u"Shop", "DoProcess number 1\n");
  Application(u"Closed", "DoProcess number 1\n");
  setValue(APPS_KEY + u"\\Closed", u"Disable", 1);
  StartServer();
  {
    auto c = Connect();
    c->Open(u"shop");
    std::vector<BYTE> r = c->Read();
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r),
              "Invalid Web Application: shop. Please verify that the spelling is correct and that the specific Web "
              "Application has been correctly configured.");
    ASSERT_TRUE(WaitEvent(EVT_INVALID_WEB_APPLICATION));
    EXPECT_EQ(Events(EVT_INVALID_WEB_APPLICATION)[0].at(0), "shop");
  }
  {
    auto c = Connect();
    c->Open(u"Closed");
    std::vector<BYTE> r = c->Read();
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r).rfind("Session denied. Web Application 'Closed' is not started. ", 0), 0u) << textOf(r);
    ASSERT_TRUE(WaitEvent(EVT_SESSION_DENIED));
    std::vector<std::string> texts = Events(EVT_SESSION_DENIED)[0];
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Closed");
    EXPECT_EQ(texts[1], "N/A");
    EXPECT_EQ(texts[2], "10.0.0.7");
  }
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, MaxSessionsOneRefusesTheSecondUntilTheFirstEnds) {
  Application(u"Shop", "DoProcess number 1\n");
  setValue(SERVER_KEY, u"MaxSessions", 1);
  StartServer();
  auto first = Session(u"Shop", u"S1");
  {
    auto c = Connect();
    c->Open(u"Shop", u"S2");
    std::vector<BYTE> r = c->Read();
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r), "Session denied. Maximum concurrent sessions reached. Check the 'Max concurrent sessions' "
                         "option in Visual Morvex Web Application Server Administrator");
  }
  first->End();
  EXPECT_TRUE(first->Read().empty());   // the session has ended
  auto second = Session(u"Shop", u"S3");
  EXPECT_TRUE(isOk(second->DoProcess()));
  second->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, MaxSessionsZeroAdmitsTwentyAtOnce) {
  Application(u"Shop", "DoProcess number 1\n");
  StartServer();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 20; i++) clients.push_back(Session(u"Shop", u"S" + w(std::to_string(i))));
  for (auto& c : clients) EXPECT_TRUE(isOk(c->DoProcess()));
  for (auto& c : clients) c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, ManyClientsAtOnceAreAllServed) {
  Application(u"Shop", "DoProcess number 7\n");
  StartServer();
  constexpr int CLIENTS = 16, REQUESTS = 200;
  std::vector<int> served(CLIENTS, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < CLIENTS; i++)
    threads.emplace_back([&, i] {
      auto c = Session(u"Shop", u"S" + w(std::to_string(i)));
      for (int k = 0; k < REQUESTS; k++) {
        std::vector<BYTE> r = c->DoProcess();
        if (!isOk(r) || textOf(r) != "7") break;
        served[i]++;
      }
      c->End();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < CLIENTS; i++) EXPECT_EQ(served[i], REQUESTS) << "client " << i;
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, StartUpFailuresEndWithExitCodeOne) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> undo;
    DWORD extraEvent;   // written before the start-up error, or 0
    const char* text;
  };
  const Case cases[] = {
      {"no server key",
       [&] { setenv("VX_REGISTRY_DIR", (dir / "empty-registry").c_str(), 1); },
       [&] { setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1); }, 0,
       "Unable to query configuration information"},
      {"an endpoint directory that others may write to",
       [&] { ::chmod((dir / "endpoint").c_str(), 0777); },
       [&] { ::chmod((dir / "endpoint").c_str(), 0755); }, EVT_ENDPOINT_SOURCE_FAILED,
       "Failed to initialize endpoint subsystem"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    pid_t p = Spawn();
    EXPECT_EQ(WaitExit(p), 1);
    c.undo();
    ASSERT_TRUE(WaitEvent(EVT_SERVICE_START_ERROR, ++seen, 1000));
    EXPECT_EQ(Events(EVT_SERVICE_START_ERROR).back(), std::vector<std::string>{c.text});
    if (c.extraEvent) EXPECT_FALSE(Events(c.extraEvent).empty());
  }
}

TEST_F(Server, ASecondServerOnTheSameEndpointRefusesToStart) {
  Application(u"Shop", "DoProcess number 1\n");
  StartServer();
  pid_t second = Spawn();
  EXPECT_EQ(WaitExit(second), 1);
  EXPECT_TRUE(WaitEvent(EVT_ENDPOINT_SOURCE_FAILED));
  // The first still serves.
  auto c = Session(u"Shop", u"S1");
  EXPECT_TRUE(isOk(c->DoProcess()));
  c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, TheEndpointNameLockIsTheServersAlone) {
  // A lock file that other accounts may open could be locked by any of them
  // (a lock needs only read access) and keep the server from starting.
  StartServer();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "endpoint" / "HalyardServerEndPoint120.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, AStaleSocketOfADeadServerIsReplaced) {
  Application(u"Shop", "DoProcess number 1\n");
  StartServer();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
  ASSERT_TRUE(std::filesystem::exists(dir / "endpoint" / "HalyardServerEndPoint120"));
  StartServer(true);
  auto c = Session(u"Shop", u"S1");
  EXPECT_TRUE(isOk(c->DoProcess()));
  c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, SlaveNodeWithoutListenStillStarts) {
  Application(u"Shop", "DoProcess number 1\n");
  setValue(SERVER_KEY, u"EnableSlaveNode", 1);
  StartServer();
  auto c = Session(u"Shop", u"S1");
  EXPECT_TRUE(isOk(c->DoProcess()));
  c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, StopEndsWaitingSessionsWithTheShuttingDownAnswer) {
  // The program waits in each request until the server stops it.
  Application(u"Shop", "DoProcess form never\n");
  StartServer();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; i++) {
    clients.push_back(Session(u"Shop", u"S" + w(std::to_string(i))));
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
    clients.back()->t().SendMessage(r.data());
    // The program's form request: left unanswered.
    std::vector<BYTE> asked = clients.back()->Read();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(recordMessageId(asked.data()), DWORD(MSG_HTML_FORM_VALUE));
  }
  std::vector<pid_t> children = Children();
  EXPECT_EQ(children.size(), 3u);
  // A client still waiting to send its first message: the stop ends it.
  auto silent = Connect();
  ::kill(pid, SIGTERM);
  for (auto& c : clients) {
    std::vector<BYTE> r = c->Read();
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r), "The service is currently shutting down.");
  }
  // A new client during or after the stop: the denial, or no socket.
  int fd = platEndpointOpen(ENDPOINT, nullptr, 1000);
  if (fd >= 0) {
    Client late(fd);
    late.Open(u"Shop", u"S9");
    std::vector<BYTE> r = late.Read();
    if (!r.empty()) EXPECT_EQ(textOf(r), SHUTTING_DOWN_DENIAL);
  }
  EXPECT_EQ(WaitExit(pid), 0);
  pid = -1;
  for (pid_t p : children) EXPECT_FALSE(Alive(p)) << "runtime process " << p << " left running";
  EXPECT_TRUE(silent->Read().empty());
  EXPECT_TRUE(Events(EVT_MESSAGE_TIMEOUT).empty());   // ended by the stop, not by its time-out
}

TEST_F(Server, ARegistryChangeOfDisableIsFollowedAtOnce) {
  Application(u"Shop", "DoProcess number 1\n");
  // No periodic pass during the test: only the change notification can
  // bring the refusal.
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  { auto c = Session(u"Shop", u"S1"); c->End(); }
  setValue(APPS_KEY + u"\\Shop", u"Disable", 1);
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  std::string text;
  while (Clock::now() < end) {
    auto c = Connect();
    c->Open(u"Shop", u"S2");
    std::vector<BYTE> r = c->Read();
    text = textOf(r);
    // A session that opens while the change lands is ended by the stop of
    // its application ("shutting down"); the next one is refused.
    if (text.rfind("Session denied.", 0) == 0) break;
    if (isOk(r)) c->End();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(text.rfind("Session denied. Web Application 'Shop' is not started.", 0), 0u) << text;
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(Server, AKilledRuntimeEndsItsRequestAndTheNextSessionGetsANewProcess) {
  Application(u"Shop", "DoProcess form never\n");
  StartServer();
  auto c = Session(u"Shop", u"S1");
  std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
  CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
  c->t().SendMessage(r.data());
  ASSERT_FALSE(c->Read().empty());   // the program asks its form value
  std::vector<pid_t> children = Children();
  ASSERT_EQ(children.size(), 1u);
  ::kill(children[0], SIGKILL);
  std::vector<BYTE> answer = c->Read();
  EXPECT_FALSE(isOk(answer)) << textOf(answer);
  auto next = Session(u"Shop", u"S2");
  std::vector<pid_t> now = Children();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], children[0]);
  next->End();
  EXPECT_EQ(StopServer(), 0);
}

// The process id of the runtime process that served a DoProcess whose
// script answers "pid", or -1.
pid_t servedBy(const std::vector<BYTE>& done) { return isOk(done) ? pid_t(std::stol(textOf(done))) : -1; }

// Waits (bounded) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class PooledServer : public Server {
 protected:
  void Pooled(const std::string& script, DWORD minPool, DWORD maxPool) {
    Application(u"Shop", script);
    setValue(APPS_KEY + u"\\Shop", u"UseConnectorPool", 1);
    setValue(APPS_KEY + u"\\Shop", u"MinPool", minPool);
    setValue(APPS_KEY + u"\\Shop", u"MaxPool", maxPool);
  }
  // The server's children once there are `count` of them.
  std::vector<pid_t> ChildrenWhen(size_t count) {
    std::vector<pid_t> now;
    EXPECT_TRUE(eventually([&] { return (now = Children()).size() == count; })) << now.size() << " children";
    return now;
  }
};

TEST_F(PooledServer, FourSessionsShareTwoPooledProcesses) {
  Pooled("DoProcess pid\n", 2, 2);
  // No maintenance pass during the test: the pool stays as it was filled.
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  std::vector<pid_t> pooled = ChildrenWhen(2);
  constexpr int SESSIONS = 4, ROUNDS = 50;
  std::mutex m;
  std::set<pid_t> held, seen;
  std::vector<int> served(SESSIONS, 0);
  std::atomic<int> doubleLent{0}, mostHeld{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < SESSIONS; i++)
    threads.emplace_back([&, i] {
      auto c = Session(u"Shop", u"S" + w(std::to_string(i)));
      for (int k = 0; k < ROUNDS; k++) {
        if (!isOk(c->Ask(MSG_ATTACH_SESSION))) break;
        pid_t p = servedBy(c->DoProcess());
        if (p < 0) break;
        {
          std::lock_guard<std::mutex> hold(m);
          if (!held.insert(p).second) doubleLent++;
          seen.insert(p);
          mostHeld = std::max<int>(mostHeld, int(held.size()));
        }
        // A second request of the same attachment reaches the same process.
        pid_t again = servedBy(c->DoProcess());
        {
          std::lock_guard<std::mutex> hold(m);
          held.erase(p);
        }
        if (again != p || !isOk(c->Ask(MSG_DETACH_SESSION))) break;
        served[i]++;
      }
      c->End();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < SESSIONS; i++) EXPECT_EQ(served[i], ROUNDS) << "session " << i;
  EXPECT_EQ(doubleLent, 0);
  EXPECT_LE(mostHeld, 2);
  EXPECT_EQ(seen, std::set<pid_t>(pooled.begin(), pooled.end()));
  std::vector<pid_t> after = Children();
  EXPECT_EQ(std::set<pid_t>(after.begin(), after.end()), seen);   // none ended, none more
  EXPECT_EQ(StopServer(), 0);
  for (pid_t p : pooled) EXPECT_FALSE(Alive(p)) << "runtime process " << p << " left running";
}

TEST_F(PooledServer, APooledProcessKilledMidRequestIsNotLentAgain) {
  Pooled("DoProcess form hold\nDoProcess pid\n", 1, 1);
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  auto c = Session(u"Shop", u"S1");
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  pid_t victim = servedBy(c->DoProcess());
  ASSERT_GT(victim, 0);
  // The next request waits for its form value while its process dies.
  std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
  CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
  c->t().SendMessage(r.data());
  std::vector<BYTE> asked = c->Read();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(recordMessageId(asked.data()), DWORD(MSG_HTML_FORM_VALUE));
  ::kill(victim, SIGKILL);
  std::vector<BYTE> answer = c->Read();
  EXPECT_FALSE(isOk(answer));
  EXPECT_EQ(textOf(answer), "An error occurred during processing.");
  // MaxPool 1: had the dead process gone back, the next attach would get it.
  auto next = Session(u"Shop", u"S2");
  ASSERT_TRUE(isOk(next->Ask(MSG_ATTACH_SESSION)));
  pid_t fresh = servedBy(next->DoProcess());
  EXPECT_GT(fresh, 0);
  EXPECT_NE(fresh, victim);
  EXPECT_TRUE(Alive(fresh));
  EXPECT_TRUE(isOk(next->Ask(MSG_DETACH_SESSION)));
  next->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(PooledServer, SwitchingThePoolOffLeavesASessionWithItsOwnProcessForGood) {
  Pooled("DoProcess pid\n", 2, 2);
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  std::vector<pid_t> pooled = ChildrenWhen(2);
  auto c = Session(u"Shop", u"S1");
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  pid_t lent = servedBy(c->DoProcess());
  ASSERT_GT(lent, 0);
  pid_t idle = pooled[0] == lent ? pooled[1] : pooled[0];
  // The change is followed at once: the idle process goes with the pass
  // that follows the refresh.
  setValue(APPS_KEY + u"\\Shop", u"UseConnectorPool", 0);
  EXPECT_TRUE(eventually([&] { return !Alive(idle); }));
  EXPECT_TRUE(isOk(c->Ask(MSG_DETACH_SESSION)));
  EXPECT_TRUE(eventually([&] { return !Alive(lent); }));   // given back to a pool that is off
  // Refused by the pool, the session starts a process of its own.
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  pid_t own = servedBy(c->DoProcess());
  EXPECT_GT(own, 0);
  EXPECT_NE(own, lent);
  EXPECT_EQ(Children(), std::vector<pid_t>{own});
  EXPECT_TRUE(isOk(c->Ask(MSG_DETACH_SESSION)));   // answered by the server: it keeps its process
  EXPECT_EQ(servedBy(c->DoProcess()), own);
  // The pool comes back on; this session stays with its own process.
  setValue(APPS_KEY + u"\\Shop", u"UseConnectorPool", 1);
  ChildrenWhen(3);
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  EXPECT_EQ(servedBy(c->DoProcess()), own);
  // A new session borrows again.
  auto d = Session(u"Shop", u"S2");
  ASSERT_TRUE(isOk(d->Ask(MSG_ATTACH_SESSION)));
  pid_t borrowed = servedBy(d->DoProcess());
  EXPECT_NE(borrowed, own);
  EXPECT_TRUE(isOk(d->Ask(MSG_DETACH_SESSION)));
  d->End();
  c->End();
  EXPECT_TRUE(eventually([&] { return !Alive(own); }));   // its session's end ends it
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(PooledServer, ADailyPurgeReplacesTheIdleProcessesAtItsTime) {
  // The server's wall clock is the test's file; local time is UTC.
  std::string clock = (dir / "clock").string();
  auto setClock = [&](int64_t seconds) {   // replaced whole: never read half written
    std::ofstream(clock + ".new", std::ios::trunc) << seconds << "\n";
    std::filesystem::rename(clock + ".new", clock);
  };
  const int64_t before = 1798426780;   // 2026-12-28 02:59:40 UTC
  setClock(before);
  setenv("VX_WALL_CLOCK_FILE", clock.c_str(), 1);
  setenv("TZ", "UTC0", 1);
  Pooled("DoProcess pid\n", 1, 1);
  setValue(APPS_KEY + u"\\Shop", u"PurgePoolDaily", u"3:00:00");
  setenv("VX_HALYARD_MAINTENANCE_MS", "50", 1);
  StartServer();
  std::vector<pid_t> first = ChildrenWhen(1);
  auto c = Session(u"Shop", u"S1");
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  EXPECT_EQ(servedBy(c->DoProcess()), first[0]);
  EXPECT_TRUE(isOk(c->Ask(MSG_DETACH_SESSION)));
  setClock(before + 21);   // 03:00:01
  EXPECT_TRUE(eventually([&] { return !Alive(first[0]); }));
  // The next attach is served by a new process: the refill's, or one of
  // its own when it comes while the refill still starts.
  ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
  pid_t fresh = servedBy(c->DoProcess());
  EXPECT_GT(fresh, 0);
  EXPECT_NE(fresh, first[0]);
  EXPECT_TRUE(Alive(fresh));
  EXPECT_TRUE(isOk(c->Ask(MSG_DETACH_SESSION)));
  c->End();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(PooledServer, APooledProgramThatDoesNotStartAnswersEachAttach) {
  Pooled("DoProcess pid\n", 1, 1);
  setValue(APPS_KEY + u"\\Shop", u"ProgramPath", w((dir / "missing.exe").string()));
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  // The fill at start-up and the maintenance thread's first pass: once each.
  ASSERT_TRUE(WaitEvent(EVT_CREATE_CHILD_FAILED, 2));
  auto c = Session(u"Shop", u"S1");
  for (int i = 0; i < 3; i++) {   // more than MaxPool: the failed start gave its slot back
    std::vector<BYTE> r = c->Ask(MSG_ATTACH_SESSION);
    ASSERT_FALSE(r.empty());
    EXPECT_FALSE(isOk(r));
    EXPECT_EQ(textOf(r), "");
  }
  ASSERT_TRUE(WaitEvent(EVT_CREATE_CHILD_FAILED, 5));
  std::vector<std::string> logged = Events(EVT_CREATE_CHILD_FAILED).back();
  ASSERT_GE(logged.size(), 4u);
  EXPECT_EQ(logged[0], "Shop");
  EXPECT_EQ(logged[1], "N/A");
  EXPECT_EQ(logged[2], "N/A");
  EXPECT_EQ(logged[3], (dir / "missing.exe").string());
  EXPECT_TRUE(Children().empty());
  c->End();
  EXPECT_EQ(StopServer(), 0);
  EXPECT_EQ(Events(EVT_CREATE_CHILD_FAILED).size(), 5u);   // no start is tried on its own
}

TEST_F(PooledServer, ABorrowerWaitingForTheOnlyProcessIsAnsweredAtTheStop) {
  Pooled("DoProcess pid\n", 1, 1);
  setenv("VX_HALYARD_MAINTENANCE_MS", "3600000", 1);
  StartServer();
  pid_t pooled = ChildrenWhen(1).at(0);
  auto holder = Session(u"Shop", u"A");
  ASSERT_TRUE(isOk(holder->Ask(MSG_ATTACH_SESSION)));
  // The second attach waits for the process the first holds (or, when the
  // stop comes first, meets the stop itself): the same answer either way.
  auto waiter = Session(u"Shop", u"B");
  std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
  CMessageTransporter::InitMessage(r.data(), MSG_ATTACH_SESSION, true, u"wbpo");
  waiter->t().SendMessage(r.data());
  ::kill(pid, SIGTERM);
  EXPECT_EQ(textOf(holder->Read()), "The service is currently shutting down.");
  EXPECT_EQ(textOf(waiter->Read()), "The service is currently shutting down.");
  EXPECT_EQ(WaitExit(pid), 0);
  pid = -1;
  EXPECT_FALSE(Alive(pooled));
}

TEST_F(PooledServer, TheStopDoesNotWaitForAPooledProgramThatNeverAnswers) {
  // The program runs but never connects: each pooled start would wait the
  // whole transaction time-out, far beyond the bound of the stop below.
  Application(u"Shop", "DoProcess pid\n");
  setValue(SERVER_KEY, u"TransactionTimeout", 120000);
  StartServer();
  // Added while the server runs: its pool fills on the maintenance thread.
  setValue(APPS_KEY + u"\\Late", u"ProgramPath", u"/bin/sleep");
  setValue(APPS_KEY + u"\\Late", u"ProgramParameters", u"1000");
  setValue(APPS_KEY + u"\\Late", u"UseConnectorPool", 1);
  setValue(APPS_KEY + u"\\Late", u"MinPool", 1);
  pid_t starting = ChildrenWhen(1).at(0);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);   // within WAIT_MS: the start gave up
  pid = -1;
  EXPECT_FALSE(Alive(starting));
  if (Alive(starting)) ::kill(starting, SIGKILL);   // left by a failed stop: not for the next tests
}

}  // namespace

namespace {
// A sink of the statistics events: each event's dispid and arguments in call order.
class StatRecorder final : public ComObject<StatRecorder, IDispatch> {
 public:
  struct EVENT_T {
    DISPID id;
    std::vector<std::u16string> texts;
    std::vector<uint32_t> counts;
    std::vector<double> dates;
  };
  std::vector<EVENT_T> events;
  HRESULT answer = S_OK;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == DIID_IServerStatInfoEvents_12_0) return ComObject::QueryInterface(IDispatch::IID_, out);
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override { *n = 0; return S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    EVENT_T e{id, {}, {}, {}};
    EXPECT_EQ(lcid, 0x0400u);
    for (uint32_t i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_BSTR) e.texts.emplace_back(v.bstrVal, SysStringLen(v.bstrVal));
      else if (v.vt == VT_UI4) e.counts.push_back(v.ulVal);
      else if (v.vt == VT_R8) e.dates.push_back(v.dblVal);
      else ADD_FAILURE() << "argument type " << v.vt;
    }
    events.push_back(e);
    return answer;
  }

 private:
  friend class ComObject<StatRecorder, IDispatch>;
  ~StatRecorder() = default;
};

VARIANT statText(const std::u16string& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), uint32_t(s.size()));
  return v;
}
// A method of the statistics class with text arguments, first to last.
HRESULT statCall(IDispatch* d, DISPID id, std::vector<std::u16string> texts) {
  std::vector<VARIANT> args;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) args.push_back(statText(*it));
  DISPPARAMS params{args.data(), nullptr, uint32_t(args.size()), 0};
  HRESULT hr = d->Invoke(id, IID{}, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}
// GetHalyardInfo into eight counts and two dates.
HRESULT statInfo(IDispatch* d, const std::u16string& app, uint32_t counts[8], double dates[2]) {
  std::vector<VARIANT> args(11);
  for (uint32_t i = 0; i < 8; ++i) {
    VARIANT& v = args[10 - (i + 1)];
    v.vt = VT_UI4 | VT_BYREF;
    v.byref = &counts[i];
  }
  for (uint32_t i = 0; i < 2; ++i) {
    VARIANT& v = args[10 - (i + 9)];
    v.vt = VT_R8 | VT_BYREF;
    v.byref = &dates[i];
  }
  args[10] = statText(app);
  DISPPARAMS params{args.data(), nullptr, 11, 0};
  HRESULT hr = d->Invoke(DISPID_STAT_GET_INFO, IID{}, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&args[10]);
  return hr;
}
}  // namespace

TEST_F(Server, TheStatisticsClassReportsAndSteersTheRunningServer) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p), REGDB_E_CLASSNOTREG);
  Application(u"Shop", "DoProcess form never\n");
  StartServer();
  HRESULT hr = E_FAIL;
  for (auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS); FAILED(hr) && Clock::now() < end;) {
    // The class's own dual interface, as its clients ask for it.
    hr = CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerStatInfo_12_0, &p);
    if (FAILED(hr)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(hr, S_OK);
  auto* stats = static_cast<IDispatch*>(p);
  auto* sink = new StatRecorder;
  auto* failing = new StatRecorder;
  failing->answer = E_FAIL;
  void* c = nullptr;
  ASSERT_EQ(stats->QueryInterface(IConnectionPointContainer::IID_, &c), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(static_cast<IConnectionPointContainer*>(c)->FindConnectionPoint(DIID_IServerStatInfoEvents_12_0, &point),
            S_OK);
  static_cast<IConnectionPointContainer*>(c)->Release();
  uint32_t cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(point->Advise(failing, &cookie1), S_OK);
  ASSERT_EQ(point->Advise(sink, &cookie2), S_OK);

  // No session yet: nothing fired.
  EXPECT_EQ(statCall(stats, DISPID_STAT_ENUM_SESSIONS, {u"Shop"}), S_OK);
  EXPECT_TRUE(sink->events.empty());

  std::vector<std::unique_ptr<Client>> clients;
  for (const char16_t* id : {u"S2", u"S1"}) {
    clients.push_back(Session(u"Shop", id));
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
    clients.back()->t().SendMessage(r.data());
    ASSERT_FALSE(clients.back()->Read().empty());  // the program's form request, left waiting
  }

  uint32_t counts[8];
  double dates[2] = {-1, -1};
  std::fill(counts, counts + 8, 777u);
  EXPECT_EQ(statInfo(stats, u"Nope", counts, dates), S_FALSE);
  EXPECT_EQ(counts[0], 777u);
  EXPECT_EQ(dates[0], -1);
  EXPECT_EQ(statInfo(stats, u"Shop", counts, dates), S_OK);
  EXPECT_EQ(counts[0], 2u);  // current sessions
  EXPECT_EQ(counts[2], 2u);  // total sessions
  EXPECT_EQ(counts[3], 2u);  // current processes: one per session
  EXPECT_GT(dates[0], 40000.0);

  // Sessions in id order, to both sinks, before the answer.
  EXPECT_EQ(statCall(stats, DISPID_STAT_ENUM_SESSIONS, {u"Shop"}), S_OK);
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(failing->events.size(), 2u);
  EXPECT_EQ(sink->events[0].id, DISPID_EVENT_SESSION_INFO);
  EXPECT_EQ(sink->events[0].texts, (std::vector<std::u16string>{u"Shop", u"S1", sink->events[0].texts[2]}));
  EXPECT_EQ(sink->events[1].texts[1], u"S2");
  EXPECT_EQ(sink->events[0].counts.size(), 2u);
  EXPECT_EQ(sink->events[0].dates.size(), 2u);
  sink->events.clear();

  EXPECT_EQ(statCall(stats, DISPID_STAT_ENUM_PROCESSES, {u"Shop"}), S_OK);
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].counts[0], 0u);  // index
  EXPECT_EQ(sink->events[1].counts[0], 1u);
  EXPECT_EQ(sink->events[0].texts[0], u"N/A");
  sink->events.clear();

  // No event log configured.
  EXPECT_EQ(statCall(stats, DISPID_STAT_ENUM_EVENT_LOG, {u"Shop"}), S_FALSE);
  EXPECT_EQ(statCall(stats, DISPID_STAT_CLEAR_EVENT_LOG, {u"Shop"}), S_FALSE);

  EXPECT_EQ(statCall(stats, DISPID_STAT_TERMINATE_SESSION, {u"Shop", u"nobody"}), S_OK);
  EXPECT_EQ(statCall(stats, DISPID_STAT_TERMINATE_SESSION, {u"Shop", u"S1"}), S_OK);
  std::vector<BYTE> ended = clients[1]->Read();
  EXPECT_FALSE(isOk(ended));
  EXPECT_EQ(textOf(ended), "The service is currently shutting down.");

  // After the stop, the held object is disconnected.
  EXPECT_EQ(StopServer(), 0);
  EXPECT_EQ(statCall(stats, DISPID_STAT_ENUM_SESSIONS, {u"Shop"}), RPC_E_DISCONNECTED);
  point->Release();
  stats->Release();
  sink->Release();
  failing->Release();
}
