// The private place in which an endpoint test runs a real web application
// server: a temporary folder with the session pipes (0700), the endpoint
// directory (0755), the product's Bin folder, the registry and the event
// log, named through the environment that the server, its programs and the
// endpoint libraries read.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace serversandbox {
namespace fs = std::filesystem;

inline const char* const VARIABLES[] = {"VX_REGISTRY_DIR", "VX_EVENTLOG_DIR", "MXPIPEDIR", "VX_ENDPOINT_DIR",
                                        "VX_LIBRARY_PATH"};

// A new folder "/tmp/<prefix>XXXXXX" set up as above, with libraries loaded
// from `libraryDir`; an empty path when it cannot be made.
inline fs::path make(const char* prefix, const std::string& libraryDir) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  fs::path dir = tmpl;
  fs::create_directory(dir / "pipes");
  ::chmod((dir / "pipes").c_str(), 0700);
  fs::create_directory(dir / "endpoint");
  ::chmod((dir / "endpoint").c_str(), 0755);
  fs::create_directories(dir / "product" / "Bin");  // the programs' working directory
  setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
  setenv("MXPIPEDIR", (dir / "pipes").c_str(), 1);
  setenv("VX_ENDPOINT_DIR", (dir / "endpoint").c_str(), 1);
  setenv("VX_LIBRARY_PATH", libraryDir.c_str(), 1);
  return dir;
}

// The environment as it was and the folder gone.
inline void remove(const fs::path& dir) {
  for (const char* v : VARIABLES) unsetenv(v);
  if (!dir.empty()) fs::remove_all(dir);
}

inline fs::path endpointSocket(const fs::path& dir) { return dir / "endpoint" / "HalyardServerEndPoint120"; }

// Starts `binDir`/halyardserver in the foreground; true once its endpoint
// socket takes calls, within `seconds`. The child's id is in `pid` either way.
inline bool startServer(const std::string& binDir, const fs::path& dir, int seconds, pid_t* pid) {
  *pid = ::fork();
  if (*pid == 0) {
    std::string exe = binDir + "/halyardserver";
    ::execl(exe.c_str(), exe.c_str(), "--foreground", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(endpointSocket(dir))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Kills a server `startServer` left running and reaps it.
inline void killServer(pid_t* pid) {
  if (*pid > 0) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  }
  *pid = -1;
}
}  // namespace serversandbox
