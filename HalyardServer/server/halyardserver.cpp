// halyardserver --foreground: runs the web application server until SIGTERM
// or SIGINT; exit code 0 after an orderly stop, 1 when start-up failed.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "HalyardServer/server/CHalyardServerModule.h"
#include "platform/process/winprocess.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"

#ifndef VX_BUILD_ID
#define VX_BUILD_ID "unknown"
#endif

namespace {
const char USAGE[] =
    "usage: halyardserver --foreground\n"
    "Runs the Visual Morvex web application server until SIGTERM or SIGINT.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  int saved = errno;
  char c = 1;
  (void)!::write(stopPipe[1], &c, 1);
  errno = saved;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("halyardserver (Visual Morvex) 12.0, build %s\n", VX_BUILD_ID);
    return 0;
  }
  if (argc != 2 || std::strcmp(argv[1], "--foreground") != 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  const DWORD serviceThread = GetCurrentThreadId();
  // The thread's queue is made before any stop request can be posted to it.
  MSG first;
  PeekMessageA(&first, 0, 0, 0, PM_NOREMOVE);
  // The stop request: a signal becomes the quit message of the loop.
  std::thread stopper([serviceThread] {
    char c;
    for (;;) {
      ssize_t r = ::read(stopPipe[0], &c, 1);
      if (r < 0 && errno == EINTR) continue;
      if (r == 1 && c == 1)
        for (int tries = 0; tries < 500 && !PostThreadMessageA(serviceThread, WM_QUIT, 0, 0); tries++)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;   // c == 0: the loop has ended already
    }
  });

  int code = 1;
  {
    CHalyardServerModule module;
    module.SetServiceThread(serviceThread);
    if (module.InitServer()) {
      MSG msg;
      while (GetMessageA(&msg, 0, 0, 0) > 0) DispatchMessageA(&msg);
      module.StopServer();
      code = 0;
    }
  }
  char done = 0;
  (void)!::write(stopPipe[1], &done, 1);
  stopper.join();
  return code;
}
