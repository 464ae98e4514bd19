// Round trips of MSG_DO_PROCESS from an endpoint through a running
// halyardserver to one webchild and back, with one session and with eight
// at once, beside a plain Unix-socket echo peer (624 bytes out, 624 back).
#include <benchmark/benchmark.h>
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
#include <mutex>
#include <string>
#include <thread>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"

namespace {

// Measures request and reply latency across processes. The first benchmark thread to arrive builds
// the shared server; each thread then opens its own endpoint and session, and times one request at
// a time, waiting for each reply before the next send. The socket pair benchmark keeps that
// lockstep pattern with a thread as its peer, so the gap between the two shows what the server and
// its child add.
constexpr DWORD WAIT_MS = 15000;
const char ENDPOINT[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";

// Follows the link to the running executable, so the server and webchild are looked for beside it
// whatever the current directory is.
std::string binDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }
// Widens byte by byte, which is right for ASCII text only.
std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void setValue(const std::u16string& path, const std::u16string& name, const void* data, DWORD size, DWORD type) {
  HKEY k = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &k, nullptr) != 0)
    return;
  RegSetValueExW(k, reinterpret_cast<LPCWSTR>(name.c_str()), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}
void setText(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "Bench" gives (5 + 1) * 2 = 12.
  setValue(path, name, text.c_str(), DWORD((text.size() + 1) * 2), REG_SZ);
}

// One halyardserver for the whole run, with a private registry and
// directories; stopped with SIGTERM at exit.
class ServerProcess {
 public:
  static ServerProcess& Get() {
    static ServerProcess server;
    return server;
  }
  bool ok() const { return pid_ > 0; }
  ~ServerProcess() {
    // The wait comes before the directories are removed, so the server has ended by the time its
    // registry and pipes go.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

 private:
  // Leaves pid_ at -1 on a failed registration or a server that does not come up in time; ok() and
  // the destructor both go by that. The registry values must be written before the fork, since the
  // server starts right after it.
  ServerProcess() {
    char tmpl[] = "/tmp/bench-halyard-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directory(dir_ / "pipes");
    ::chmod((dir_ / "pipes").c_str(), 0700);
    std::filesystem::create_directory(dir_ / "endpoint");
    ::chmod((dir_ / "endpoint").c_str(), 0755);
    // Set before the module is loaded and the server forked, so that this process and the child,
    // which inherits the environment, use the same private directories.
    setenv("VX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    setenv("VX_EVENTLOG_DIR", (dir_ / "events").c_str(), 1);
    setenv("MXPIPEDIR", (dir_ / "pipes").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (dir_ / "endpoint").c_str(), 1);
    std::string bin = binDir();
    setenv("VX_LIBRARY_PATH", (std::filesystem::path(bin).parent_path() / "lib").c_str(), 1);
    CoInitialize(nullptr);
    void* library = platLoadModule("HOOKWELL.DLL");
    auto reg = library ? reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != S_OK) return;
    std::ofstream(dir_ / "script.txt") << "DoProcess number 1\n";
    DWORD timeout = 5000;
    setValue(SERVER_KEY, u"MessageTimeout", &timeout, 4, REG_DWORD);
    std::u16string app = SERVER_KEY + u"\\Web Applications\\Bench";
    setText(app, u"ProgramPath", w(bin + "/webchild"));
    setText(app, u"ProgramParameters", w((dir_ / "script.txt").string() + " /dev/null"));
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string exe = bin + "/halyardserver";
      ::execl(exe.c_str(), exe.c_str(), "--foreground", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Start-up is taken as done when the endpoint's file appears, looked for every 10 ms for up to
    // 15 seconds. After that the child is killed and reaped.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(dir_ / "endpoint" / "HalyardServerEndPoint120")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

void halyardDoProcess(benchmark::State& state) {
  static std::mutex start;
  {
    std::lock_guard<std::mutex> hold(start);
    if (!ServerProcess::Get().ok()) {
      state.SkipWithError("halyardserver did not start");
      // After SkipWithError this loop runs no iterations, but entering it still takes the thread
      // through the library's start and stop points, which the other threads share.
      for (auto _ : state) {}
      return;
    }
  }
  CDescriptor pipe(platEndpointOpen(ENDPOINT, nullptr, WAIT_MS));
  CMessageTransporter t(pipe.Get(), pipe.Get(), nullptr, WAIT_MS, WAIT_MS, nullptr);
  alignas(4) BYTE record[MESSAGE_BUFFER_SIZE] = {};
  alignas(4) BYTE reply[MESSAGE_BUFFER_SIZE];
  MSG_OPEN_SESSION_T open;
  CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
  // copy writes the five characters and no terminator; the rest of the field stays as InitMessage
  // left it.
  std::u16string(u"Bench").copy(open.application, 5);
  // Thread 0 opens session "B0" and thread 7 "B7", so sessions running at once have different ids.
  std::u16string id = w("B" + std::to_string(state.thread_index()));
  id.copy(open.sessionId, id.size());
  bool opened = false;
  try {
    t.SendMessage(&open);
    t.ReadMessage(reply, WAIT_MS);
    opened = recordCompleteOk(reply);
  } catch (...) {
  }
  if (!opened) {
    state.SkipWithError("the session did not open");
    for (auto _ : state) {}
    return;
  }
  // Filled once and sent unchanged each time; replies go to a separate buffer, so they do not
  // overwrite it.
  CMessageTransporter::InitMessage(record, MSG_DO_PROCESS, true, u"wbpo");
  for (auto _ : state) {
    t.SendMessage(record);
    t.ReadMessage(reply, WAIT_MS);
    if (recordMessageId(reply) != MSG_COMPLETE || !recordCompleteOk(reply)) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  // Each thread counts its own round trips and the library adds them up.
  state.SetItemsProcessed(state.iterations());
  CMessageTransporter::InitMessage(record, MSG_END_SESSION, false, u"wbpo");
  try {
    t.SendMessage(record);
  } catch (...) {
  }
}
// Real time is used because the work is done in other processes while this thread waits, which its
// own CPU time would not show.
BENCHMARK(halyardDoProcess)->Threads(1)->Threads(8)->UseRealTime();

// The same exchange with a peer that only echoes each 624-byte record.
void unixEcho624(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    for (auto _ : state) {}
    return;
  }
  std::thread peer([fd = fds[1]] {
    char buffer[624];
    for (;;) {
      // A stream socket may hand over a record in pieces, so the peer gathers all 624 bytes before
      // it answers.
      size_t got = 0;
      while (got < sizeof buffer) {
        ssize_t r = ::read(fd, buffer + got, sizeof buffer - got);
        if (r <= 0) return;
        got += size_t(r);
      }
      if (::send(fd, buffer, sizeof buffer, MSG_NOSIGNAL) != ssize_t(sizeof buffer)) return;
    }
  });
  char out[624] = {1}, in[624];
  for (auto _ : state) {
    ::send(fds[0], out, sizeof out, MSG_NOSIGNAL);
    size_t got = 0;
    while (got < sizeof in) {
      ssize_t r = ::read(fds[0], in + got, sizeof in - got);
      if (r <= 0) break;
      got += size_t(r);
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::shutdown(fds[0], SHUT_RDWR);
  // The shutdown before this ends the peer's blocked read with 0, so its thread returns; without
  // it the join would wait forever.
  peer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(unixEcho624)->UseRealTime();

}  // namespace
