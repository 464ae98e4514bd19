// vxuidemo: a window with a caption, a menu bar, a drawn child and a button
// face, shown on the X display (DISPLAY set, VX_DISPLAY not "none"). A click
// in the child moves its mark; closing the window or the time limit ends it.
//
//   vxuidemo [SECONDS [SNAPSHOT.png]]
// SECONDS defaults to 30 (0 runs until the window is closed); SNAPSHOT.png
// receives the screen as it was at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/module/module.h"
#include "platform/user/userinput.h"

namespace {
POINT mark{60, 40};
HWND child = 0;

LRESULT childProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT c;
      GetClientRect(h, &c);
      HBRUSH sky = CreateSolidBrush(RGB(0, 64, 160));
      FillRect(dc, &c, sky);
      DeleteObject(sky);
      HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(90, 140, 220));
      SelectObject(dc, hatch);
      SetBkMode(dc, TRANSPARENT);
      Ellipse(dc, mark.x - 20, mark.y - 20, mark.x + 20, mark.y + 20);
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      DeleteObject(hatch);
      SetTextColor(dc, RGB(255, 255, 0));
      DrawTextA(dc, "Click here", -1, &c, DT_SINGLELINE | DT_CENTER | DT_BOTTOM);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      mark = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      InvalidateRect(h, nullptr, TRUE);
      return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

LRESULT mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      const char* title = "Visual Morvex window layer on the virtual screen";
      TextOutA(dc, 16, 8, title, int(std::strlen(title)));
      RECT button{260, 150, 360, 176};
      DrawFrameControl(dc, &button, DFC_BUTTON, DFCS_BUTTONPUSH);
      DrawTextA(dc, "&Close", -1, &button, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
      RECT check{260, 110, 380, 130};
      DrawFrameControl(dc, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT button{260, 150, 360, 176};
      if (PtInRect(&button, p)) DestroyWindow(h);
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  // The display library lies in the build's library directory beside bin/.
  platUseLibrariesBesideProgram();
  WNDCLASSA wc{};
  wc.lpfnWndProc = mainProc;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = "VxDemo";
  RegisterClassA(&wc);
  wc.lpfnWndProc = childProc;
  wc.hbrBackground = 0;
  wc.lpszClassName = "VxDemoChild";
  RegisterClassA(&wc);
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "&File");
  AppendMenuA(menu, MF_STRING, 2, "&View");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 3, "&Help");
  HWND top = CreateWindowExA(0, "VxDemo", "vxuidemo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 120, 90, 400, 260, 0,
                             menu, 0, nullptr);
  child = CreateWindowExA(WS_EX_CLIENTEDGE, "VxDemoChild", "", WS_CHILD | WS_VISIBLE, 16, 32, 220, 150, top, 0, 0,
                          nullptr);
  ShowWindow(top, SW_SHOW);
  UpdateWindow(top);
  std::printf("vxuidemo: %s\n", platGdiDisplayActive() ? "showing on the X display" : "headless (no display)");
  uint64_t end = seconds > 0 ? platClockNow() + uint64_t(seconds) * 1000 : UINT64_MAX;
  MSG msg;
  while (platClockNow() < end) {
    if (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  if (argc > 2 && !platGdiSnapshot(0, argv[2])) std::fprintf(stderr, "vxuidemo: cannot write %s\n", argv[2]);
  platGdiDisplayStop();
  return 0;
}
