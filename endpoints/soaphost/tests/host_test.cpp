// soapwell-fcgi as a process of its own, started the way the web server
// starts it (its listening socket as standard input): it stops on SIGTERM
// after terminating the extension, and refuses to start without one. The
// test web server's script leaves no host behind, even one whose lighttpd
// was killed.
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
