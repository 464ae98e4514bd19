// soapwell-fcgi as a process of its own, started the way the web server
// starts it (its listening socket as standard input): it stops on SIGTERM
// after terminating the extension, and refuses to start without one. The
// test web server's script leaves no host behind, even one whose lighttpd
// was killed. A FastCGI client of the test's own sends what lighttpd never
// would (a body length that is no number, a body shorter than its length).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Host : public ::testing::Test {
 protected:
  fs::path build, tmp;
  int listener = -1;
  pid_t pid = -1;

  void SetUp() override {
    const char* b = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(b, nullptr);
    build = b;
    char tmpl[] = "/tmp/vxhostXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp = tmpl;
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (tmp / "host.sock").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (listener >= 0) close(listener);
    fs::remove_all(tmp);
  }

  void start(const std::string& libraryPath) {
    std::vector<std::string> env = {"VX_LIBRARY_PATH=" + libraryPath,
                                    "VX_ECHO_TERMINATED=" + (tmp / "terminated").string(),
                                    "VX_HTTPEXT_THREADS=3"};
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (build / "bin" / "soapwell-fcgi").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, listener, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (tmp / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // True once the host runs its request threads, which it starts after its
  // main thread has taken the stop signals for itself (before that SIGTERM
  // would end it unhandled); waits at most two minutes.
  bool takesStopSignals() {
    for (int i = 0; i < 1200; i++) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0 && std::stoi(line.substr(8)) > 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The exit code, waiting at most two minutes; -1 when it did not end or
  // ended by a signal.
  int waitExit() {
    int status = 0;
    for (int i = 0; i < 1200; i++) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
};

TEST_F(Host, StopsOnSigtermAfterTerminatingTheExtension) {
  start((build / "lib" / "echoext").string());
  ASSERT_TRUE(takesStopSignals());
  // A peer that closes at once is a request that never came.
  int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), len), 0);
  close(peer);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(waitExit(), 0) << readText(tmp / "stderr");
  EXPECT_EQ(readText(tmp / "terminated"), "terminated\n");
}

// One FastCGI request from a client of the test's own: the parameters, the
// body bytes sent and the host's standard output until the request ends.
std::string fastCgiRequest(const fs::path& socketPath, const std::vector<std::pair<std::string, std::string>>& params,
                           const std::string& body) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "(no socket)";
  timeval limit{120, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = socketPath.string();
  std::copy(path.begin(), path.end(), addr.sun_path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "(no connection)";
  }
  std::string out;
  auto record = [&out](int type, const std::string& content) {
    out += char(1);
    out += char(type);
    out += '\0';
    out += char(1);  // request id 1
    out += char(content.size() >> 8);
    out += char(content.size() & 0xff);
    out += '\0';
    out += '\0';
    out += content;
  };
  auto length = [](std::string& to, size_t n) {
    if (n < 128) {
      to += char(n);
    } else {
      to += char(0x80 | (n >> 24));
      to += char(n >> 16);
      to += char(n >> 8);
      to += char(n);
    }
  };
  record(1, std::string("\0\1\0\0\0\0\0\0", 8));  // responder, connection closed after the request
  std::string pairs;
  for (const auto& [name, value] : params) {
    length(pairs, name.size());
    length(pairs, value.size());
    pairs += name + value;
  }
  record(4, pairs);
  record(4, "");
  if (!body.empty()) record(5, body);
  record(5, "");
  for (size_t at = 0; at < out.size();) {
    ssize_t n = write(fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  // Standard output records until the end of the request.
  std::string in, stdoutText;
  char buffer[4096];
  for (;;) {
    while (in.size() >= 8) {
      size_t len = (size_t(uint8_t(in[4])) << 8) | uint8_t(in[5]);
      size_t whole = 8 + len + uint8_t(in[6]);
      if (in.size() < whole) break;
      int type = in[1];
      if (type == 6) stdoutText += in.substr(8, len);
      in.erase(0, whole);
      if (type == 3) {
        close(fd);
        return stdoutText;
      }
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    in.append(buffer, size_t(n));
  }
  close(fd);
  return stdoutText + "(cut)";
}

TEST_F(Host, BodyLengthsLighttpdWouldNotSend) {
  start((build / "lib" / "echoext").string());
  ASSERT_TRUE(takesStopSignals());
  sockaddr_un addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  fs::path socketPath = addr.sun_path;
  const std::string REFUSED = "Status: 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  const std::string TOO_LONG =
      "Status: 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* contentLength;  // null: none
    std::string body;
    std::string answer;  // the whole output, or what it must contain
  } cases[] = {
      {"abc", "", REFUSED},
      {"-1", "", REFUSED},
      {"+5", "hello", REFUSED},
      {" 5", "hello", REFUSED},
      {"5x", "hello", REFUSED},
      {"99999999999999999999999", "", REFUSED},
      {"4194305", "", TOO_LONG},       // one byte over 4 MiB
      {"4294967296", "", TOO_LONG},
      {nullptr, "", "total=0\n"},
      {"", "", "total=0\n"},
      {"5", "hello", "bodylen=5\nbody:\nhello"},
      // A body that ends before its length: the extension reads what came.
      {"100", "short", "total=100\navailable=5\n"},
      {"70000", std::string(50000, 'z'), "bodylen=50000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> params = {
        {"REQUEST_METHOD", "POST"}, {"SCRIPT_NAME", "/e.wso"}, {"SCRIPT_FILENAME", "/srv/e.wso"}};
    if (c.contentLength) params.push_back({"CONTENT_LENGTH", c.contentLength});
    std::string answer = fastCgiRequest(socketPath, params, c.body);
    const char* shown = c.contentLength ? c.contentLength : "(none)";
    if (c.answer.rfind("Status:", 0) == 0) {
      EXPECT_EQ(answer, c.answer) << shown;
    } else {
      EXPECT_EQ(answer.rfind("Status: 200 OK\r\n", 0), 0u) << shown << answer.substr(0, 200);
      EXPECT_NE(answer.find(c.answer), std::string::npos) << shown << answer.substr(0, 400);
    }
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(waitExit(), 0) << readText(tmp / "stderr");
}

TEST_F(Host, MissingExtensionLibraryFailsToStart) {
  fs::create_directory(tmp / "empty");
  start((tmp / "empty").string());
  EXPECT_EQ(waitExit(), 1);
  EXPECT_NE(readText(tmp / "stderr").find("libsoapwell.so is not in the library directories"), std::string::npos)
      << readText(tmp / "stderr");
}

// True while the process runs (a zombie left to a parent that does not reap
// it has ended).
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(") ");
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The running processes whose environment names `dir`.
std::vector<pid_t> processesOf(const fs::path& dir) {
  std::vector<pid_t> found;
  std::string mark = dir.string() + "/";
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = readText(e.path() / "environ");
    if (env.find(mark) != std::string::npos && running(pid_t(std::stol(name)))) found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

// Runs the test web server's script with `args`; its exit code.
int webserverScript(const std::vector<std::string>& args) {
  const char* source = std::getenv("VX_SOURCE_DIR");
  if (!source) return -1;
  std::vector<std::string> argv = {"bash", (fs::path(source) / "tests" / "support" / "webserver").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, cargv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Host, WebServerStopLeavesNoHostOfAKilledServer) {
  fs::path state = tmp / "state";
  ASSERT_EQ(webserverScript({"start", state.string(), build.string()}), 0);
  fs::path dir = readText(state / "server").substr(0, readText(state / "server").find('\n'));
  pid_t server = pid_t(std::stol(readText(dir / "lighttpd.pid.own")));
  // lighttpd starts the host with the server's directories in its
  // environment.
  std::vector<pid_t> hosts;
  for (int i = 0; i < 1200 && hosts.empty(); i++) {
    hosts = processesOf(dir);
    std::erase(hosts, server);
    if (hosts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(hosts.empty());
  ASSERT_EQ(kill(server, SIGKILL), 0);
  EXPECT_EQ(webserverScript({"stop", state.string()}), 0);
  for (pid_t h : hosts) EXPECT_FALSE(running(h)) << h;
  EXPECT_FALSE(fs::exists(dir));
  // Whatever a failed stop left running is ended here, not left to the
  // machine.
  for (pid_t left : processesOf(dir)) kill(left, SIGKILL);
}

}  // namespace
