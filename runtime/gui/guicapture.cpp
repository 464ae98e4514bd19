// Least forms of the capture services: no display to capture.
#include "guicapture.h"

#include "platform/globalmem/globalmem.h"

// Answers capture requests with a null handle and reports a client size of zero by zero unless the
// window exists and its rectangle can be read.
HGLOBAL bmpCopyWindowToDib(HWND, int32_t) { return 0; }
HGLOBAL bmpCopyScreenRectToDib(const RECT*) { return 0; }
HGLOBAL bmpFreeGlobal(HGLOBAL block) {
  if (block) GlobalFree(block);
  return 0;
}

void guiScaledClientSize(HWND window, int32_t* height, int32_t* width) {
  RECT r{0, 0, 0, 0};
  if (!window || !IsWindow(window) || !GetClientRect(window, &r)) r = RECT{0, 0, 0, 0};
  *height = r.bottom - r.top;
  *width = r.right - r.left;
}
