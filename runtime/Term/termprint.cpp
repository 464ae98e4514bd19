// Printing a window's client area, or the whole screen, as a bitmap on the
// default printer. Captures come from the window layer; the printer is the
// "Device" entry of the profile's "windows" section. This system has no
// printer device contexts, so a bitmap that reaches that step answers "no
// printer" (6).
#include <cmath>
#include <cstring>
#include <string>

#include "platform/globalmem/globalmem.h"
#include "platform/profile/profile.h"
#include "platform/user/winuser.h"
#include "runtime/gui/winbitmap.h"
#include "termdialogs.h"
#include "termgraphics.h"
#include "vmstate.h"

namespace {
enum : uint32_t { DIB_HEADER_MIN = 40, DEVICE_TEXT_SIZE = 256 };

const char* documentName() { return prog.name; }

// The default printer's name, driver and port ("name,driver,port", blanks
// after a comma skipped); false when no printer is set or a part is missing.
struct PRINTER_T {
  std::string name, driver, port;
};
bool defaultPrinter(PRINTER_T* p) {
  char text[DEVICE_TEXT_SIZE] = {0};
  GetProfileStringA("windows", "Device", "", text, sizeof text);
  std::string parts[3];
  int i = 0;
  for (const char* c = text; *c && i < 3; ++c) {
    if (*c == ',') {
      ++i;
      while (c[1] == ' ') ++c;
    } else {
      parts[i] += *c;
    }
  }
  p->name = parts[0];
  p->driver = parts[1];
  p->port = parts[2];
  return !p->name.empty() && !p->driver.empty() && !p->port.empty();
}

int32_t readLong(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
}  // namespace

TERM_PRINT_RECT_T termPrintDestination(int32_t mode, double xFactor, double yFactor, int32_t bitmapWidth,
                                       int32_t bitmapHeight, int32_t pageWidth, int32_t pageHeight,
                                       int32_t xResolution, int32_t yResolution) {
  if (mode == PRINT_MODE_PAGE_WIDTH) {
    double across = double(bitmapWidth) * double(xResolution);
    double h = across != 0 ? double(pageWidth) * bitmapHeight * yResolution / across : 0;
    return {pageWidth, int32_t(h)};
  }
  if (mode == PRINT_MODE_FACTORS)
    return {int32_t(std::lround(bitmapWidth * xFactor)), int32_t(std::lround(bitmapHeight * yFactor))};
  return {pageWidth, pageHeight};
}

int32_t termPrintBitmap(uint32_t dib, int32_t, double, double, const char*) {
  if (!dib) return PRINT_NO_BITMAP;
  const uint8_t* bits = static_cast<const uint8_t*>(GlobalLock(dib));
  if (!bits) return PRINT_LOCK_FAILED;
  bool header = GlobalSize(dib) >= DIB_HEADER_MIN && readLong(bits) >= int32_t(DIB_HEADER_MIN);
  GlobalUnlock(dib);
  if (!header) return PRINT_LOCK_FAILED;
  // The default printer is named in the profile; making its device context
  // from driver, name and port is where this system stops, as it has no
  // printer driver layer: named or not, there is no printer to draw on.
  PRINTER_T printer;
  defaultPrinter(&printer);
  return PRINT_NO_PRINTER;
}

int termPrintScreen(void* windowHandle) {
  HWND window = HWND(reinterpret_cast<uintptr_t>(windowHandle));
  if (window) {
    int32_t result = PRINT_NO_WINDOW;
    if (IsWindow(window)) {
      SetWindowPos(window, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
      MSG msg;
      while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      HGLOBAL dib = bmpCopyWindowToDib(window, GUI_CAPTURE_CLIENT);
      if (!dib) {
        result = PRINT_CAPTURE_FAILED;
      } else {
        result = termPrintBitmap(dib, PRINT_MODE_PAGE_WIDTH, 0, 0, documentName());
        bmpFreeGlobal(dib);
      }
    }
    return result ? -1 : 0;
  }
  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HGLOBAL dib = bmpCopyScreenRectToDib(&screen);
  if (!dib) return -1;
  int32_t result = termPrintBitmap(dib, PRINT_MODE_PAGE_WIDTH, 0, 0, documentName());
  bmpFreeGlobal(dib);
  return result ? PRINT_SCREEN_FAILED : 0;
}

int gfxPrint() { return termPrintScreen(reinterpret_cast<void*>(uintptr_t(gfxState.window))); }
