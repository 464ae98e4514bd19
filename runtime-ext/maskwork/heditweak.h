// The window system, the drawing layer, the clipboard and the clock live in
// the runtime, which loads this library: the masked-entry window binds them
// weakly, so the library also loads without them (it then registers no
// class, and no window of it can exist).
#pragma once
#include "platform/clipboard/clipboard.h"
#include "platform/clock/clock.h"
#include "platform/gdi/wingdi.h"
#include "platform/globalmem/globalmem.h"
#include "platform/user/winuser.h"

#define HE_WEAK(f) extern decltype(f) f __attribute__((weak))
HE_WEAK(RegisterClassA);
HE_WEAK(GetClassInfoA);
HE_WEAK(GetWindowLongA);
HE_WEAK(SetWindowLongA);
HE_WEAK(SendMessageA);
HE_WEAK(PostMessageA);
HE_WEAK(DefWindowProcA);
HE_WEAK(GetFocus);
HE_WEAK(SetFocus);
HE_WEAK(GetParent);
HE_WEAK(InvalidateRect);
HE_WEAK(UpdateWindow);
HE_WEAK(GetClientRect);
HE_WEAK(GetWindowRect);
HE_WEAK(CreateWindowExA);
HE_WEAK(DestroyWindow);
HE_WEAK(MoveWindow);
HE_WEAK(EnableWindow);
HE_WEAK(IsWindowEnabled);
HE_WEAK(IsWindow);
HE_WEAK(SetTimer);
HE_WEAK(KillTimer);
HE_WEAK(SetCapture);
HE_WEAK(ReleaseCapture);
HE_WEAK(GetCapture);
HE_WEAK(GetKeyState);
HE_WEAK(CreateCaret);
HE_WEAK(DestroyCaret);
HE_WEAK(SetCaretPos);
HE_WEAK(ShowCaret);
HE_WEAK(HideCaret);
HE_WEAK(MessageBeep);
HE_WEAK(SetCursor);
HE_WEAK(LoadCursorA);
HE_WEAK(GetSystemMetrics);
HE_WEAK(SetScrollInfo);
HE_WEAK(GetDC);
HE_WEAK(ReleaseDC);
HE_WEAK(BeginPaint);
HE_WEAK(EndPaint);
HE_WEAK(SelectObject);
HE_WEAK(GetStockObject);
HE_WEAK(FillRect);
HE_WEAK(CreateSolidBrush);
HE_WEAK(DeleteObject);
HE_WEAK(SetTextColor);
HE_WEAK(SetBkMode);
HE_WEAK(TextOutA);
HE_WEAK(GetSysColor);
HE_WEAK(IntersectClipRect);
HE_WEAK(SaveDC);
HE_WEAK(RestoreDC);
HE_WEAK(GetTextMetricsA);
HE_WEAK(GetTextExtentPoint32A);
HE_WEAK(OpenClipboard);
HE_WEAK(CloseClipboard);
HE_WEAK(EmptyClipboard);
HE_WEAK(SetClipboardData);
HE_WEAK(GetClipboardData);
HE_WEAK(GlobalAlloc);
HE_WEAK(GlobalLock);
HE_WEAK(GlobalUnlock);
HE_WEAK(GlobalFree);
HE_WEAK(platWallClockNow);
#undef HE_WEAK
