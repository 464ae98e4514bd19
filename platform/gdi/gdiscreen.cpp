// The virtual screen: a surface for each top-level window, the overlay of
// the screen's own DC, their composition in z-order, snapshots, and the
// display library that shows the screen.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/gdi/gdipresent.h"
#include "platform/gdi/gdiengine.h"
#include "platform/gdi/gdipriv.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/module/module.h"
#include "platform/user/userinput.h"

namespace {
// Keeps a pixel surface for each top-level window plus an overlay, and paints them over the
// desktop colour into one composed picture when the screen is read. Drawing reports changed areas
// through gdiScreenChanged, which grows a single dirty rectangle; platGdiFlushDisplay takes that
// rectangle and passes it to the presenter. The presenter, opened from a module by
// gdiDisplayStartOnce, can fetch pixels through hostRead and sends input back through hostMouse
// and hostKey. All of this shares the one SCREEN_T, and composing needs the lock held.
int screenW() { return GetSystemMetrics(SM_CXSCREEN); }
int screenH() { return GetSystemMetrics(SM_CYSCREEN); }

// A window and its screen rectangle at one moment; platGdiFlushDisplay compares two such lists to
// notice changes that involve no painting.
struct PLACED_T {
  HWND hwnd;
  RECT rect;
};
struct SCREEN_T {
  // Holds entries for destroyed windows until the next compose() drops them.
  std::map<HWND, std::unique_ptr<SURFACE_T>> surfaces;
  std::unique_ptr<SURFACE_T> overlay;
  std::unique_ptr<SURFACE_T> composed;
  // One bounding rectangle for all pending changes; zero width means that nothing is pending.
  RECT dirty{0, 0, 0, 0};
  std::vector<PLACED_T> lastPlaced;
  // The display.
  bool displayTried = false;
  void* module = nullptr;
  VX_PRESENTER_T* presenter = nullptr;
};
SCREEN_T& screen() {
  // Allocated once and not freed, so it stays valid while other static objects are destroyed at
  // exit.
  static auto* s = new SCREEN_T;
  return *s;
}

void unite(RECT& d, const RECT& r) {
  // Skips empty and inverted rectangles, such as gdiScreenChanged gets from clipping an area that
  // lies off the screen.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (d.right <= d.left) d = r;
  else UnionRect(&d, &d, &r);
}

// Top-level windows that show, bottom first; lock held.
std::vector<PLACED_T> placed() {
  std::vector<PLACED_T> out;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w) || IsIconic(w)) continue;
    RECT r;
    GetWindowRect(w, &r);
    // GetWindow walks from the topmost window down; inserting at the front turns that into
    // painting order.
    out.insert(out.begin(), PLACED_T{w, r});
  }
  return out;
}

// Composes the screen; lock held.
SURFACE_T& compose() {
  SCREEN_T& s = screen();
  if (!s.composed) s.composed = std::make_unique<SURFACE_T>(screenW(), screenH());
  // Frees the surfaces of windows that no longer exist. This runs before the painting loop, where
  // gdiWindowSurface may add entries to the same map.
  for (auto it = s.surfaces.begin(); it != s.surfaces.end();)
    it = IsWindow(it->first) ? std::next(it) : s.surfaces.erase(it);
  cairo_t* cr = gdiEngine().cairo_create(s.composed->cairo());
  COLORREF desk = GetSysColor(COLOR_DESKTOP);
  gdiEngine().cairo_set_source_rgb(cr, GetRValue(desk) / 255.0, GetGValue(desk) / 255.0, GetBValue(desk) / 255.0);
  // The opaque desktop colour covers the whole previous picture, so nothing of the last
  // composition shows through.
  gdiEngine().cairo_paint(cr);
  for (const PLACED_T& p : placed()) {
    SURFACE_T* w = gdiWindowSurface(p.hwnd);
    if (!w) continue;
    gdiEngine().cairo_set_source_surface(cr, w->cairo(), p.rect.left, p.rect.top);
    // The filled area is the surface's size, not the window's, since a surface stops at 4096
    // pixels a side.
    gdiEngine().cairo_rectangle(cr, p.rect.left, p.rect.top, w->width, w->height);
    gdiEngine().cairo_fill(cr);
  }
  if (s.overlay) {
    gdiEngine().cairo_set_source_surface(cr, s.overlay->cairo(), 0, 0);
    gdiEngine().cairo_paint(cr);
  }
  gdiEngine().cairo_destroy(cr);
  // cairo must finish its pending drawing before the pixels are read directly through at().
  gdiEngine().cairo_surface_flush(s.composed->cairo());
  return *s.composed;
}

// ---- The display's host side ----
void hostRead(int x, int y, int w, int h, uint32_t* out, int stride) {
  GDI_LOCK;
  // The full screen is composed anew for each read, however small the area asked for.
  SURFACE_T& c = compose();
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      int sx = x + i, sy = y + j;
      // The stride counts pixels, not bytes. Points outside the screen read as 0: with x = -2 the
      // first two columns are black. The top byte is masked off.
      out[size_t(j) * stride + i] = (sx >= 0 && sy >= 0 && sx < c.width && sy < c.height) ? (c.at(sx, sy) & 0xFFFFFF) : 0;
    }
}
void hostMouse(int x, int y, unsigned button, int down) {
  // Buttons 1, 2 and 4 become left, right and middle; any other value is passed on as key 0.
  UINT vk = button == 1 ? UINT(VK_LBUTTON) : button == 2 ? UINT(VK_RBUTTON) : button == 4 ? UINT(VK_MBUTTON) : 0u;
  platUserMouse(x, y, vk, down != 0);
}
void hostKey(unsigned vkey, int down) { platUserKey(vkey, down != 0); }
// The presenter is given this object's address, so it has to outlive the presenter. Width and
// height stay 0 until gdiDisplayStartOnce fills them in.
VX_PRESENT_HOST_T HOST = {VX_PRESENT_VERSION, 0, 0, hostRead, hostMouse, hostKey};
}  // namespace

// Returns the window's surface, creating it on first use and replacing it when the window's size
// has changed. The pointer goes stale when the surface is replaced, dropped by compose() or
// cleared by platGdiResetScreen, so fetch it again instead of storing it.
SURFACE_T* gdiWindowSurface(HWND top) {
  RECT r;
  if (!GetWindowRect(top, &r)) return nullptr;
  // A window far larger than any screen draws into a surface of at most 4096 x 4096.
  int w = std::clamp<int>(r.right - r.left, 1, 4096), h = std::clamp<int>(r.bottom - r.top, 1, 4096);
  auto& slot = screen().surfaces[top];
  if (!slot || slot->width != w || slot->height != h) {
    auto next = std::make_unique<SURFACE_T>(w, h);
    // Keeps the picture common to both sizes: going from 200 x 100 to 150 x 120 copies 150 pixels
    // in each of the first 100 rows, at 4 bytes a pixel.
    if (slot)
      for (int y = 0; y < std::min(h, slot->height); y++)
        std::memcpy(&next->at(0, y), &slot->at(0, y), size_t(std::min(w, slot->width)) * 4);
    slot = std::move(next);
  }
  return slot.get();
}

SURFACE_T* gdiOverlay() {
  SCREEN_T& s = screen();
  if (!s.overlay) s.overlay = std::make_unique<SURFACE_T>(screenW(), screenH(), true);
  return s.overlay.get();
}

void gdiScreenChanged(const RECT& r) {
  // Clips to the screen: an area from -50 to 100 across is recorded as 0 to 100.
  RECT c{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(screenW(), r.right), std::min<LONG>(screenH(), r.bottom)};
  unite(screen().dirty, c);
}

void gdiDisplayStartOnce() {
  SCREEN_T& s = screen();
  if (s.displayTried) return;
  // Set before the attempt, so a failed start isn't repeated on later calls. platGdiDisplayStop
  // leaves it set, so a stopped display isn't reopened either.
  s.displayTried = true;
  const char* display = std::getenv("DISPLAY");
  const char* setting = std::getenv("VX_DISPLAY");
  if (!display || !*display || (setting && std::strcmp(setting, "none") == 0)) return;
  // The size has to be in place before open() is handed HOST.
  HOST.width = screenW();
  HOST.height = screenH();
  s.module = platLoadModule("VXX11");
  if (!s.module) return;
  auto open = reinterpret_cast<VX_PRESENTER_OPEN_FN>(platModuleSymbol(s.module, "vxPresenterOpen"));
  s.presenter = open ? open(&HOST, nullptr) : nullptr;
  // Covers both a missing entry point and a presenter that would not open; the module is unloaded
  // so that no half-started display remains.
  if (!s.presenter) {
    platFreeModule(s.module);
    s.module = nullptr;
    return;
  }
  // Makes the first flush show the whole screen.
  s.dirty = RECT{0, 0, screenW(), screenH()};
}

// ---- Calls ----

bool platGdiCapture(HWND hwnd, std::vector<uint32_t>* px, int* width, int* height) {
  GDI_LOCK;
  if (!px) return false;
  SURFACE_T* src;
  int x0 = 0, y0 = 0, w = screenW(), h = screenH();
  if (!hwnd) {
    src = &compose();
  } else {
    if (!IsWindow(hwnd)) return false;
    // Only top-level windows have surfaces, so a child is found by climbing to its top-level
    // ancestor.
    HWND top = hwnd;
    while (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    src = gdiWindowSurface(top);
    RECT tr, wr;
    GetWindowRect(top, &tr);
    GetWindowRect(hwnd, &wr);
    // The offset of the window within its ancestor's surface: a child at (110, 70) in a window at
    // (100, 50) is read from (10, 20).
    x0 = wr.left - tr.left;
    y0 = wr.top - tr.top;
    w = wr.right - wr.left;
    h = wr.bottom - wr.top;
  }
  if (!src) return false;
  // Filled with 0 first, so any part that lies outside the surface stays black.
  px->assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int sx = x0 + x, sy = y0 + y;
      if (sx >= 0 && sy >= 0 && sx < src->width && sy < src->height) (*px)[size_t(y) * w + x] = src->at(sx, sy) & 0xFFFFFF;
    }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool platGdiSnapshot(HWND hwnd, const char* path) {
  std::vector<uint32_t> px;
  int w, h;
  // The capture sets w and h only on success; the order of the tests keeps them from being read
  // unset.
  if (!path || !platGdiCapture(hwnd, &px, &w, &h) || w <= 0 || h <= 0) return false;
  cairo_surface_t* s = gdiEngine().cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  auto* data = reinterpret_cast<uint32_t*>(gdiEngine().cairo_image_surface_get_data(s));
  // cairo gives the stride in bytes, and a row may be longer than w pixels because of padding.
  int stride = gdiEngine().cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) data[size_t(y) * stride + x] = 0xFF000000u | px[size_t(y) * w + x];
  // cairo has to be told that the pixels were written behind its back before it encodes them.
  gdiEngine().cairo_surface_mark_dirty(s);
  bool ok = gdiEngine().cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  gdiEngine().cairo_surface_destroy(s);
  return ok;
}

bool platGdiMatchesPng(HWND hwnd, const char* path, long* differing) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  bool have = platGdiCapture(hwnd, &px, &w, &h);
  // Begins with all pixels counted as differing; the count restarts from 0 only once the file has
  // loaded with the same size.
  long diff = long(w) * h;
  cairo_surface_t* g = path ? gdiEngine().cairo_image_surface_create_from_png(path) : nullptr;
  if (have && g && gdiEngine().cairo_surface_status(g) == CAIRO_STATUS_SUCCESS && gdiEngine().cairo_image_surface_get_width(g) == w &&
      gdiEngine().cairo_image_surface_get_height(g) == h) {
    gdiEngine().cairo_surface_flush(g);
    auto* data = reinterpret_cast<const uint32_t*>(gdiEngine().cairo_image_surface_get_data(g));
    int stride = gdiEngine().cairo_image_surface_get_stride(g) / 4;
    diff = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if ((data[size_t(y) * stride + x] & 0xFFFFFF) != px[size_t(y) * w + x]) diff++;
  }
  // On a failed load cairo returns an error surface rather than null, so it is released here as
  // well.
  if (g) gdiEngine().cairo_surface_destroy(g);
  if (differing) *differing = diff;
  // A failed capture leaves the size, and so diff, at 0, which is why have is tested too.
  return have && diff == 0;
}

void platGdiResetScreen() {
  GDI_LOCK;
  SCREEN_T& s = screen();
  s.surfaces.clear();
  s.overlay.reset();
  s.dirty = RECT{0, 0, screenW(), screenH()};
}

void platGdiOverlayRead(int x, int y, int w, int h, std::vector<uint32_t>* pixels) {
  GDI_LOCK;
  if (!pixels) return;
  pixels->assign(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), 0);
  SURFACE_T* o = gdiOverlay();
  if (!o->ok()) return;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      int sx = x + i, sy = y + j;
      // Unlike platGdiCapture this keeps the top byte, so platGdiOverlayWrite can restore
      // transparent pixels exactly.
      if (sx >= 0 && sy >= 0 && sx < o->width && sy < o->height) (*pixels)[size_t(j) * size_t(w) + size_t(i)] = o->at(sx, sy);
    }
}

void platGdiOverlayWrite(int x, int y, int w, int h, const std::vector<uint32_t>& pixels) {
  GDI_LOCK;
  // Too few pixels for w x h means that nothing is written, not a partial picture.
  if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h)) return;
  SURFACE_T* o = gdiOverlay();
  if (!o->ok()) return;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      int sx = x + i, sy = y + j;
      if (sx >= 0 && sy >= 0 && sx < o->width && sy < o->height) o->at(sx, sy) = pixels[size_t(j) * size_t(w) + size_t(i)];
    }
  o->flush();
  // Marks the area as changed so that the next flush shows the restored pixels.
  gdiScreenChanged(RECT{x, y, x + w, y + h});
}

bool platGdiDisplayActive() {
  gdiState();
  return screen().presenter != nullptr;
}

void platGdiFlushDisplay() {
  VX_PRESENTER_T* p;
  RECT d;
  {
    GDI_LOCK;
    SCREEN_T& s = screen();
    p = s.presenter;
    if (!p) return;
    // A window that moved, showed or hid changes the screen without painting.
    std::vector<PLACED_T> now = placed();
    // The lists are compared in z-order, so two windows trading places count as a change even if
    // neither moved.
    bool moved = now.size() != s.lastPlaced.size();
    for (size_t i = 0; !moved && i < now.size(); i++)
      moved = now[i].hwnd != s.lastPlaced[i].hwnd || !EqualRect(&now[i].rect, &s.lastPlaced[i].rect);
    if (moved) s.dirty = RECT{0, 0, screenW(), screenH()};
    s.lastPlaced = std::move(now);
    // Taken and cleared under one lock, so changes reported from here on collect for the next
    // flush.
    d = s.dirty;
    s.dirty = RECT{0, 0, 0, 0};
  }
  // Called after the lock is released, because hostRead, through which the presenter gets its
  // pixels, takes the lock itself.
  if (d.right > d.left && d.bottom > d.top) p->show(p, d.left, d.top, d.right - d.left, d.bottom - d.top);
}

void platGdiPollDisplay() {
  VX_PRESENTER_T* p = screen().presenter;
  if (!p) return;
  // Input is handled first, so what it changes on the screen is shown by the flush that follows.
  p->poll(p);
  platGdiFlushDisplay();
}

bool platGdiDisplayReadBack(std::vector<uint32_t>* px) {
  VX_PRESENTER_T* p = screen().presenter;
  if (!p || !px) return false;
  // The buffer must hold the full screen before readBack, which is given just a bare pointer to
  // it.
  px->assign(size_t(screenW()) * screenH(), 0);
  return p->readBack(p, px->data()) != 0;
}

bool platGdiDisplayClick(int x, int y) {
  VX_PRESENTER_T* p = screen().presenter;
  return p && p->click(p, x, y, 1) != 0;
}

void platGdiDisplayStop() {
  SCREEN_T& s = screen();
  // The presenter is closed before its module is unloaded, since the code of close() lives there.
  if (s.presenter) s.presenter->close(s.presenter);
  s.presenter = nullptr;
  if (s.module) platFreeModule(s.module);
  s.module = nullptr;
}
