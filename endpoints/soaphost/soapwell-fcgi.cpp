// soapwell-fcgi: the FastCGI host of the web-service extension. The web
// server starts it with the listening socket as its standard input; it loads
// the extension library SOAPWELL.DLL (libsoapwell.so, from the library
// directories), asks it for its version once, and runs a fixed pool of
// threads that each take the next request and run it through the extension.
// SIGTERM or SIGINT stops it: no new request is taken, the ones running end,
// the extension is terminated and the exit code is 0. Start-up failures are
// written to the standard error and exit with 1.
//
// Settings: VX_HTTPEXT_THREADS (1 to 256, default 8), VX_HTTP_MAX_BODY (the
// longest body in KiB, default 4096; longer ones get 413 without the
// extension).
#include <fcgiapp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "FcgiRequest.h"
#include "platform/httpext/httpext.h"
#include "platform/module/module.h"

namespace {
constexpr int LISTEN_SOCKET = 0;

struct HOST_STATE_T {
  PFN_HTTPEXTENSIONPROC proc = nullptr;
  uint64_t maxBody = 0;
  std::atomic<bool> stopping{false};
};
HOST_STATE_T host;

// A whole decimal number of the setting within [low, high], else `def`.
long setting(const char* name, long def, long low, long high) {
  const char* text = std::getenv(name);
  if (!text || !*text) return def;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end || value < low || value > high) {
    std::fprintf(stderr, "soapwell-fcgi: %s=%s is not a number from %ld to %ld; %ld is used\n", name, text, low,
                 high, def);
    return def;
  }
  return value;
}

void worker() {
  FCGX_Request request;
  if (FCGX_InitRequest(&request, LISTEN_SOCKET, 0) != 0) return;
  while (!host.stopping.load() && FCGX_Accept_r(&request) == 0) {
    {
      CFcgiRequest run(&request);
      run.Run(host.proc, host.maxBody);
    }
    FCGX_Finish_r(&request);
  }
  FCGX_Free(&request, 1);
}
}  // namespace

int main() {
  // The stop signals are taken by the main thread alone; a client that goes
  // away is a failed write, not the end of the process.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  void* module = platLoadModule("SOAPWELL.DLL");
  if (!module) {
    std::fprintf(stderr, "soapwell-fcgi: the extension library libsoapwell.so is not in the library directories\n");
    return 1;
  }
  auto getVersion = reinterpret_cast<PFN_GETEXTENSIONVERSION>(platModuleSymbol(module, "GetExtensionVersion"));
  auto terminate = reinterpret_cast<PFN_TERMINATEEXTENSION>(platModuleSymbol(module, "TerminateExtension"));
  host.proc = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(platModuleSymbol(module, "HttpExtensionProc"));
  if (!getVersion || !terminate || !host.proc) {
    std::fprintf(stderr, "soapwell-fcgi: the extension library lacks an export of the extension interface\n");
    return 1;
  }
  HSE_VERSION_INFO version{};
  if (!getVersion(&version)) {
    std::fprintf(stderr, "soapwell-fcgi: the extension refused to start\n");
    return 1;
  }
  host.maxBody = uint64_t(setting("VX_HTTP_MAX_BODY", 4096, 0, 1L << 21)) * 1024;
  long threads = setting("VX_HTTPEXT_THREADS", 8, 1, 256);
  if (FCGX_Init() != 0) {
    std::fprintf(stderr, "soapwell-fcgi: the FastCGI library did not start\n");
    return 1;
  }

  std::vector<std::thread> pool;
  for (long i = 0; i < threads; i++) pool.emplace_back(worker);

  int sig = 0;
  while (sigwait(&stops, &sig) != 0) {
  }
  host.stopping.store(true);
  // Wakes the threads waiting for a connection; a thread running a request
  // finishes it first.
  FCGX_ShutdownPending();
  shutdown(LISTEN_SOCKET, SHUT_RDWR);
  for (std::thread& t : pool) t.join();
  terminate(HSE_TERM_MUST_UNLOAD);
  platFreeModule(module);
  return 0;
}
