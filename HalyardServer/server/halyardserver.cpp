// halyardserver: the web application server.
//   halyardserver [-RegServer | -UnregServer | -Service | -Embedding]
//       registration switches, or the server as its registration says: the
//       installed service (run by the service manager) or a local server
//       that ends when its last client has gone;
//   halyardserver start | stop | status    the installed service;
//   halyardserver --foreground             the server until SIGTERM or SIGINT.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "HalyardServer/server/CHalyardServerModule.h"
#include "platform/com/comclass.h"
#include "platform/process/winprocess.h"
#include "platform/service/winsvc.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

#ifndef VX_BUILD_ID
#define VX_BUILD_ID "unknown"
#endif

namespace {
// Only --help prints this to stdout and exits with 0. An unknown "--" word prints it to stderr and
// exits with 2.
const char USAGE[] =
    "usage: halyardserver [-RegServer | -UnregServer | -Service]\n"
    "       halyardserver start | stop | status\n"
    "       halyardserver --foreground\n"
    "Runs the Visual Morvex web application server.\n"
    "  -RegServer     register the server as a local COM server (no service)\n"
    "  -UnregServer   remove the service and the registration\n"
    "  -Service       register the server and install it as a service\n"
    "  start, stop    start or stop the installed service\n"
    "  status         show the service's state (exit code 0 running, 3 not)\n"
    "  --foreground   run until SIGTERM or SIGINT\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

// Bounds the wait after a start as well as the one after a stop.
constexpr int STOP_WAIT_S = 120;   // the service's time to stop all it runs

// Read end, then write end, of the pipe from the signal handler to the StopSignals thread. It is
// global because a handler gets no argument of its own. Byte 1 asks for a stop; byte 0 only ends
// the thread.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed. It only writes a byte, and the StopSignals
// thread does the posting.
void onStopSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  char c = 1;
  (void)!::write(stopPipe[1], &c, 1);
  errno = saved;
}

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue pending";
    case SERVICE_PAUSE_PENDING: return "pause pending";
    case SERVICE_PAUSED: return "paused";
  }
  return "unknown";
}

// Takes the last error before printing, since output could change it. The 1 it returns serves
// callers directly as the exit code.
int fail(const char* what) {
  DWORD e = GetLastError();
  std::fprintf(stderr, "halyardserver: %s (error %u)\n", what, unsigned(e));
  return 1;
}

// start, stop and status of the installed service.
int serviceCommand(const char* command) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return fail("cannot open the service manager");
  SC_HANDLE service = OpenServiceW(manager, reinterpret_cast<LPCWSTR>(HALYARD_SERVICE_NAME),
                                   SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) {
    // For status, 4 tells "not installed" from the 3 of an installed service that is not running.
    int code = std::strcmp(command, "status") == 0 ? 4 : 1;
    std::fprintf(stderr, "halyardserver: the service is not installed (run halyardserver -Service)\n");
    CloseServiceHandle(manager);
    return code;
  }
  int code = 0;
  SERVICE_STATUS status{};
  if (std::strcmp(command, "status") == 0) {
    QueryServiceStatus(service, &status);
    std::printf("%s\n", stateName(status.dwCurrentState));
    // Pending and paused states count as not running and give 3 too.
    code = status.dwCurrentState == SERVICE_RUNNING ? 0 : 3;
  } else if (std::strcmp(command, "start") == 0) {
    if (!StartServiceW(service, 0, nullptr)) {
      DWORD e = GetLastError();
      // Starting a service that already runs counts as success, so start can be repeated.
      code = e == ERROR_SERVICE_ALREADY_RUNNING ? 0
             : e == ERROR_PROCESS_ABORTED     ? fail("the service ended during its start (see the event log)")
                                              : fail("the service did not start");
    } else {
      // Started: running once its start-up is done, or stopped when it failed.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_WAIT_S);
      // Polls every 20 ms until the state leaves "start pending", a query fails or the time is up.
      // The steady clock keeps the bound unaffected by changes of the system time.
      while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (status.dwCurrentState != SERVICE_RUNNING) {
        std::fprintf(stderr, "halyardserver: the service stopped during its start (see the event log)\n");
        code = 1;
      }
    }
  } else {
    // A service that is not active is no error: the loop below then finds it stopped and the code
    // stays 0.
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      code = fail("the service cannot be stopped now");
    } else {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_WAIT_S);
      while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (status.dwCurrentState != SERVICE_STOPPED) code = fail("the service did not stop in time");
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return code;
}

// The thread that turns SIGTERM and SIGINT into the quit message of `thread`.
class StopSignals {
 public:
  // `thread` must already have its message queue. If the pipe cannot be made, no handler is
  // installed and no thread starts, so the signals keep their former action.
  explicit StopSignals(DWORD thread) {
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Installed only once the pipe exists, as the handler writes to it at once. Without SA_RESTART
    // a signal can interrupt a blocking read, hence the EINTR retry in the thread.
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    stopper_ = std::thread([thread] {
      char c;
      for (;;) {
        ssize_t r = ::read(stopPipe[0], &c, 1);
        if (r < 0 && errno == EINTR) continue;
        // The post is retried up to 500 times, 10 ms apart, so for about 5 seconds. The thread
        // then returns, and bytes of later signals stay unread.
        if (r == 1 && c == 1)
          for (int tries = 0; tries < 500 && !PostThreadMessageA(thread, WM_QUIT, 0, 0); tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;   // c == 0: the loop has ended already
      }
    });
  }
  // Byte 0 wakes a thread still blocked in read; one that has already handled a signal leaves it
  // unread. The join is needed because destroying a joinable std::thread ends the program.
  ~StopSignals() {
    if (!stopper_.joinable()) return;
    char done = 0;
    (void)!::write(stopPipe[1], &done, 1);
    stopper_.join();
  }

 private:
  std::thread stopper_;
};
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
  if (argc == 2 && (std::strcmp(argv[1], "start") == 0 || std::strcmp(argv[1], "stop") == 0 ||
                    std::strcmp(argv[1], "status") == 0))
    return serviceCommand(argv[1]);
  // A write to a connection closed by its peer then fails with EPIPE instead of killing the
  // server.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::strcmp(argv[1], "--foreground") == 0) {
    // The thread's queue is made before any stop request can be posted to it.
    MSG first;
    PeekMessageA(&first, 0, 0, 0, PM_NOREMOVE);
    // Declared before the module, so it is destroyed after it: a signal during the shutdown still
    // goes to the handler.
    StopSignals signals(GetCurrentThreadId());
    if (FAILED(CoInitialize(nullptr))) return 1;
    int code;
    {
      // The inner block destroys the module before CoUninitialize runs.
      CHalyardServerModule module;
      module.Run(CHalyardServerModule::MODE_FOREGROUND);
      code = module.GetState() == 2 ? 0 : 1;
    }
    CoUninitialize();
    return code;
  }
  // Also catches known words with extra arguments: "--foreground x" has argc 3, matches nothing
  // above and ends here.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--", 2) == 0) {
      std::fputs(USAGE, stderr);
      return 2;
    }
  // The Windows command line: the words after the program.
  std::string line;
  // Joined with single spaces: "-Service" and "x" give "-Service x", and no arguments give an
  // empty line.
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  CHalyardServerModule module;
  HRESULT hr = S_OK;
  // False means there is nothing to run, and hr becomes the exit code.
  if (!module.ParseCommandLine(line, &hr)) return int(hr);
  const char* serviceName = std::getenv("VX_SERVICE_NAME");
  // An empty VX_SERVICE_NAME counts as unset.
  if (!serviceName || !*serviceName) {
    // By hand or through COM: SIGTERM and SIGINT end the local server in
    // order too.
    MSG first;
    PeekMessageA(&first, 0, 0, 0, PM_NOREMOVE);
    StopSignals signals(GetCurrentThreadId());
    int code = module.Start();
    // Compared before the process exits, because the exit status keeps only the low eight bits:
    // 1063 would show as 39.
    if (code == int(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT))
      std::fputs("halyardserver: installed as a service, it runs through \"halyardserver start\"\n", stderr);
    else if (code == int(ERROR_FILE_NOT_FOUND))
      std::fputs("halyardserver: not registered (halyardserver -RegServer or -Service), or run it with --foreground\n",
                 stderr);
    return code;
  }
  // Under a service name no StopSignals is made, so SIGTERM and SIGINT are not turned into WM_QUIT
  // here.
  return module.Start();
}
