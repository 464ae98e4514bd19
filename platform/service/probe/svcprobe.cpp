// vxsvcprobe: a service that reports running and accepts stop. Each control
// it gets is appended to $SVCPROBE_LOG as "control N". With SVCPROBE_MODE
// "nohandler" the entry returns at once; "noaccept" runs without accepting
// stop until a user control 200 comes; "slowstop" stays stop pending for
// two seconds after the stop control.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/service/winsvc.h"
#include "platform/wintypes/lasterror.h"

namespace {
SERVICE_STATUS_HANDLE statusHandle = 0;
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::mutex lock;
std::condition_variable changed;
bool stopping = false;

void note(const char* text, unsigned value) {
  if (const char* log = std::getenv("SVCPROBE_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s %u\n", text, value);
      std::fclose(f);
    }
  }
}

void report(DWORD state, DWORD accepted) {
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  SetServiceStatus(statusHandle, &status);
}

void handler(DWORD control) {
  note("control", control);
  std::lock_guard<std::mutex> hold(lock);
  if (control == SERVICE_CONTROL_STOP) {
    report(SERVICE_STOP_PENDING, 0);
    stopping = true;
    changed.notify_all();
  } else if (control == 200) {
    report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  }
}

void serviceMain(DWORD, LPWSTR* argv) {
  const char* mode = std::getenv("SVCPROBE_MODE");
  if (mode && std::strcmp(mode, "nohandler") == 0) return;
  statusHandle = RegisterServiceCtrlHandlerW(argv[0], handler);
  if (!statusHandle) return;
  {
    std::unique_lock<std::mutex> hold(lock);
    report(SERVICE_RUNNING, mode && std::strcmp(mode, "noaccept") == 0 ? 0 : SERVICE_ACCEPT_STOP);
    note("running", 0);
    changed.wait(hold, [] { return stopping; });
    if (mode && std::strcmp(mode, "slowstop") == 0) {
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      hold.lock();
    }
    status.dwWin32ExitCode = 7;
    report(SERVICE_STOPPED, 0);
  }
  note("stopped", 0);
}
}  // namespace

int main() {
  static char16_t name[] = u"probe";
  SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<LPWSTR>(name), serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    note("dispatcher", GetLastError());
    return int(GetLastError());
  }
  return 0;
}
