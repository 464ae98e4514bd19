/*
 * Gives each test freshly reset window and screen state, then undoes it afterwards. Messages to
 * the test window class pass through one static log and hook, so both are cleared in setup. Memory
 * DCs, bitmaps and the temp directory are remembered as made and released at teardown.
 */
#include "platform/gdi/tests/gdifixture.h"

#include <cstdlib>
#include <filesystem>

std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> GdiTest::proc;
std::vector<UINT> GdiTest::log;

namespace {
LRESULT testProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Logged before the hook runs, so handled messages appear too.
  GdiTest::log.push_back(m);
  LRESULT r = 0;
  if (GdiTest::proc && GdiTest::proc(h, m, wp, lp, &r)) return r;
  return DefWindowProcA(h, m, wp, lp);
}
}  // namespace

void GdiTest::SetUp() {
  platUserReset();
  platGdiResetScreen();
  platGdiSetFixedFonts(true);
  proc = nullptr;
  log.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = testProc;
  wc.hInstance = 0x1234;
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  wc.lpszClassName = "GdiTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
}

void GdiTest::TearDown() {
  // DCs go first: DeleteObject answers FALSE for a bitmap still selected into one.
  for (HDC d : dcs_) DeleteDC(d);
  for (HBITMAP b : bitmaps_) DeleteObject(b);
  proc = nullptr;
  platUserReset();
  platGdiResetScreen();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

HWND GdiTest::make(DWORD style, HWND parent, int x, int y, int cx, int cy, HMENU menu, DWORD exStyle) {
  return CreateWindowExA(exStyle, "GdiTest", "Test", style, x, y, cx, cy, parent, menu, 0x1234, nullptr);
}

HDC GdiTest::memDc(int w, int h, COLORREF fill) {
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, since a new memory DC holds a monochrome bitmap.
  HBITMAP b = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(0, screen);
  SelectObject(dc, b);
  HBRUSH br = CreateSolidBrush(fill);
  RECT r{0, 0, w, h};
  FillRect(dc, &r, br);
  DeleteObject(br);
  dcs_.push_back(dc);
  bitmaps_.push_back(b);
  return dc;
}

COLORREF GdiTest::shot(HWND hwnd, int x, int y) {
  std::vector<uint32_t> p;
  int w = 0, h = 0;
  if (!platGdiCapture(hwnd, &p, &w, &h) || x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
  // Captured pixels keep red high, COLORREF keeps it low: 0xFF8000 becomes 0x0080FF.
  uint32_t v = p[size_t(y) * w + x];
  return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
}

std::string GdiTest::temp(const char* name) {
  if (dir_.empty()) {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/gditestXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  return dir_ + "/" + name;
}
