// A second process with a window, for the tests: waits the milliseconds of
// its first argument, makes a top-level window of class "PeerWindow", writes
// its handle to "peer-<pid>.hwnd" in the window directory and runs its
// message loop until the window closes. Its windows are shared. WM_USER
// answers wParam + lParam; WM_COPYDATA keeps the bytes and dwData, and
// WM_USER + 1 sends them back as WM_COPYDATA to the window in wParam.
// With "thread" it makes no window and does not share: its main thread
// waits for input and takes thread messages until WM_QUIT, then exits with
// the quit code plus the wParam + lParam of each WM_APP it took.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "platform/user/windir.h"
#include "platform/user/winuser.h"

namespace {
std::string kept;
uintptr_t keptData = 0;

LRESULT peerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return LRESULT(wp + lp);
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    kept.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    keptData = cds->dwData;
    return 1;
  }
  if (m == WM_USER + 1) {
    COPYDATASTRUCT cds{keptData, DWORD(kept.size()), kept.data()};
    return SendMessageA(HWND(wp), WM_COPYDATA, WPARAM(h), LPARAM(reinterpret_cast<uintptr_t>(&cds)));
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "thread") {
    // It waits as the runtime's pump does: for input, then takes what came.
    MSG msg;
    unsigned sum = 0;
    for (;;) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return int((msg.wParam + sum) & 0x7F);
        if (msg.message == WM_APP && !msg.hwnd) sum += unsigned(msg.wParam + msg.lParam);
      }
    }
  }
  if (argc > 1) Sleep(DWORD(std::strtoul(argv[1], nullptr, 10)));
  if (!platWindowsShare(TRUE)) return 5;
  WNDCLASSA wc{};
  wc.lpfnWndProc = peerProc;
  wc.lpszClassName = "PeerWindow";
  if (!RegisterClassA(&wc)) return 2;
  HWND h = CreateWindowExA(0, "PeerWindow", "peer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  if (!h) return 3;
  std::string dir;
  if (!platWindowDirectory(&dir)) return 4;
  std::string path = dir + "/peer-" + std::to_string(getpid()) + ".hwnd";
  std::string tmp = path + ".new";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "%u\n", unsigned(h));
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
  MSG msg;
  while (GetMessageA(&msg, 0, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
