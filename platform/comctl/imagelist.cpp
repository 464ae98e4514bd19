// Image lists: pictures of one size kept as colours with a transparency
// mask, drawn through the drawing layer, and the drag image on the screen.
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"

// Holds pictures of one size as plain pixel arrays and draws them pixel by pixel. Bitmaps and
// icons are read into COLORREF pixels by readBitmap, transparency is folded into the pixels as
// kOpen, and drawing or icon making starts from those arrays. A handle is the list's own pointer,
// entered in a locked set at creation and looked up there before use. Dragging works on a copy of
// one image in a single shared record: ImageList_BeginDrag fills it, ImageList_DragEnter shows it,
// ImageList_DragMove and ImageList_DragLeave move and hide it, and ImageList_EndDrag clears it.
struct IMAGELIST_T {
  int cx = 0, cy = 0;
  UINT flags = 0;
  int grow = 4;
  COLORREF bk = CLR_NONE;
  // Per image cx * cy pixels, row by row; kOpen marks a transparent pixel.
  std::vector<std::vector<COLORREF>> images;
};

namespace {
// Cannot clash with a real pixel, because RGB leaves the top byte zero: opaque white is
// 0x00FFFFFF.
constexpr COLORREF kOpen = 0xFFFFFFFF;

std::mutex& listsLock() {
  static std::mutex m;
  return m;
}
std::set<HIMAGELIST>& lists() {
  static std::set<HIMAGELIST> s;
  return s;
}
// Compares the pointer with the set without following it, so a destroyed list's handle can be
// tested.
bool valid(HIMAGELIST l) {
  std::lock_guard<std::mutex> g(listsLock());
  return l && lists().count(l);
}
// The handle test has to come first, as the image count is read through the pointer.
bool inRange(HIMAGELIST l, int i) { return valid(l) && i >= 0 && i < int(l->images.size()); }

// The pixels of a bitmap, read through a memory DC; false when it is no bitmap.
bool readBitmap(HBITMAP bm, int* w, int* h, std::vector<COLORREF>* out) {
  BITMAP info{};
  if (!bm || GetObjectA(bm, sizeof info, &info) != int(sizeof info) || info.bmWidth <= 0 || info.bmHeight <= 0)
    return false;
  *w = info.bmWidth;
  *h = info.bmHeight;
  // Read as top-down 32-bit rows, whatever the bitmap's own format.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = *w;
  // A negative height asks for rows from the top down, so row 0 of the result is the picture's top
  // row.
  bi.bmiHeader.biHeight = -*h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> raw(size_t(*w) * size_t(*h));
  HDC dc = GetDC(0);
  int lines = GetDIBits(dc, bm, 0, UINT(*h), raw.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(0, dc);
  if (lines != *h) return false;
  out->resize(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    // Red and blue change places and the top byte is dropped: 0x00FF8000 has red 255, green 128
    // and blue 0, and becomes the COLORREF 0x000080FF.
    uint32_t v = raw[i];   // blue, green, red in memory order
    (*out)[i] = RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
  }
  return true;
}

// Cuts `w` x `h` pixels into images; `open(x, y)` says a pixel is transparent.
template <class OPEN>
int addPixels(HIMAGELIST l, const std::vector<COLORREF>& px, int w, int h, OPEN open) {
  int first = int(l->images.size());
  // Columns left over are dropped: a strip 70 wide cut in steps of 16 gives 4 images and loses 6
  // columns. A strip narrower than one image adds nothing.
  int count = w / l->cx;
  if (count <= 0) return -1;
  for (int n = 0; n < count; n++) {
    // Starting out transparent covers a strip lower than the list's height; rows of a taller one
    // are cut off.
    std::vector<COLORREF> img(size_t(l->cx) * size_t(l->cy), kOpen);
    for (int y = 0; y < l->cy && y < h; y++)
      for (int x = 0; x < l->cx; x++) {
        int sx = n * l->cx + x;
        COLORREF c = px[size_t(y) * size_t(w) + size_t(sx)];
        img[size_t(y) * size_t(l->cx) + size_t(x)] = open(sx, y) ? kOpen : c;
      }
    l->images.push_back(std::move(img));
  }
  return first;
}

// Mixes each channel by whole percentages, rounding down: 0 and 200 at 25 percent give 50.
COLORREF blend(COLORREF a, COLORREF b, int percentB) {
  auto mix = [&](int sa, int sb) { return BYTE((sa * (100 - percentB) + sb * percentB) / 100); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

// Makes one half of an icon's bitmap pair. Transparent pixels are white in the mask and black in
// the colours, so that masking keeps the screen there and combining the colours leaves it
// unchanged. The caller owns the bitmap.
HBITMAP makeBitmap(const IMAGELIST_T& l, const std::vector<COLORREF>& img, bool mask) {
  HBITMAP bm = mask ? CreateBitmap(l.cx, l.cy, 1, 1, nullptr) : CreateBitmap(l.cx, l.cy, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, bm);
  for (int y = 0; y < l.cy; y++)
    for (int x = 0; x < l.cx; x++) {
      COLORREF c = img[size_t(y) * size_t(l.cx) + size_t(x)];
      if (mask) SetPixelV(dc, x, y, c == kOpen ? RGB(255, 255, 255) : RGB(0, 0, 0));
      else SetPixelV(dc, x, y, c == kOpen ? RGB(0, 0, 0) : c);
    }
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

// The drag image: its picture, hotspot, place and the screen overlay's
// pixels under it (raw, so that putting them back leaves no trace).
struct DRAG_T {
  // A drag is active from ImageList_BeginDrag to ImageList_EndDrag, and shown just while its
  // picture is on the screen and saved holds what was under it.
  bool active = false, shown = false;
  IMAGELIST_T image;
  int dx = 0, dy = 0, x = 0, y = 0;
  HWND lock = 0;
  std::vector<uint32_t> saved;
};
DRAG_T& drag() {
  static DRAG_T d;
  return d;
}

// The position is relative to the lock window's top-left corner, or to the screen without one.
// With hotspot 5, 5 and position 100, 80, the picture starts at 95, 75, or at 295, 125 for a
// window at 200, 50.
POINT dragOrigin(const DRAG_T& d, int x, int y) {
  POINT p{x - d.dx, y - d.dy};
  if (d.lock) {
    RECT r{};
    GetWindowRect(d.lock, &r);
    p.x += r.left;
    p.y += r.top;
  }
  return p;
}

void dragShow(DRAG_T& d) {
  POINT p = dragOrigin(d, d.x, d.y);
  // The pixels underneath must be read before drawing, or hiding would put the drag image itself
  // back.
  platGdiOverlayRead(p.x, p.y, d.image.cx, d.image.cy, &d.saved);
  HDC screen = GetDC(0);
  const std::vector<COLORREF>& img = d.image.images[0];
  for (int y = 0; y < d.image.cy; y++)
    for (int x = 0; x < d.image.cx; x++) {
      COLORREF c = img[size_t(y) * size_t(d.image.cx) + size_t(x)];
      if (c != kOpen) SetPixelV(screen, p.x + x, p.y + y, c);
    }
  ReleaseDC(0, screen);
  d.shown = true;
}

// Works out the place from the stored position and lock window, so it must run before either is
// changed.
void dragHide(DRAG_T& d) {
  if (!d.shown) return;
  POINT p = dragOrigin(d, d.x, d.y);
  platGdiOverlayWrite(p.x, p.y, d.image.cx, d.image.cy, d.saved);
  d.shown = false;
}
}  // namespace

// The initial count reserves room, up to 256 images, but the list starts empty. Of the flags,
// ILC_MASK alone has an effect here: it lets added pixels be transparent.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0) return nullptr;
  auto* l = new IMAGELIST_T;
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->grow = grow > 0 ? grow : 4;
  l->images.reserve(size_t(initial > 256 ? 256 : initial));
  std::lock_guard<std::mutex> g(listsLock());
  lists().insert(l);
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST l) {
  {
    std::lock_guard<std::mutex> g(listsLock());
    // Erasing under the lock decides who deletes: a second call with the same handle finds nothing
    // and returns FALSE.
    if (!l || !lists().erase(l)) return FALSE;
  }
  delete l;
  return TRUE;
}

int ImageList_Add(HIMAGELIST l, HBITMAP image, HBITMAP mask) {
  if (!valid(l)) return -1;
  int w = 0, h = 0;
  std::vector<COLORREF> px;
  if (!readBitmap(image, &w, &h, &px)) return -1;
  int mw = 0, mh = 0;
  std::vector<COLORREF> mpx;
  // Without ILC_MASK or a readable mask the images are fully opaque, as are pixels beyond a
  // smaller mask's edges.
  bool masked = (l->flags & ILC_MASK) && mask && readBitmap(mask, &mw, &mh, &mpx);
  return addPixels(l, px, w, h, [&](int x, int y) {
    return masked && x < mw && y < mh && mpx[size_t(y) * size_t(mw) + size_t(x)] == RGB(255, 255, 255);
  });
}

int ImageList_AddMasked(HIMAGELIST l, HBITMAP image, COLORREF mask) {
  if (!valid(l)) return -1;
  int w = 0, h = 0;
  std::vector<COLORREF> px;
  if (!readBitmap(image, &w, &h, &px)) return -1;
  // CLR_DEFAULT takes the top-left pixel's colour as the transparent one; readBitmap succeeds just
  // for bitmaps with at least one pixel.
  if (mask == CLR_DEFAULT) mask = px[0];
  bool masked = (l->flags & ILC_MASK) && mask != CLR_NONE;
  return addPixels(l, px, w, h, [&](int x, int y) { return masked && px[size_t(y) * size_t(w) + size_t(x)] == mask; });
}

int ImageList_ReplaceIcon(HIMAGELIST l, int index, HICON icon) {
  if (!valid(l) || index < -1 || index >= int(l->images.size())) return -1;
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return -1;
  int w = 0, h = 0, mw = 0, mh = 0;
  std::vector<COLORREF> px, mpx;
  bool ok = readBitmap(ii.hbmColor, &w, &h, &px);
  bool masked = readBitmap(ii.hbmMask, &mw, &mh, &mpx);
  // GetIconInfo hands over new bitmaps that belong to the caller, so both are deleted here, before
  // the failure return.
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (!ok) return -1;
  // The icon is scaled to the list's size by picking the nearest pixels.
  std::vector<COLORREF> img(size_t(l->cx) * size_t(l->cy));
  for (int y = 0; y < l->cy; y++)
    for (int x = 0; x < l->cx; x++) {
      // Scales by integer division: from a 32-pixel icon to a 16-pixel list, column 15 reads
      // column 30.
      int sx = x * w / l->cx, sy = y * h / l->cy;
      bool open = masked && sx < mw && sy < mh && mpx[size_t(sy) * size_t(mw) + size_t(sx)] == RGB(255, 255, 255);
      img[size_t(y) * size_t(l->cx) + size_t(x)] = open ? kOpen : px[size_t(sy) * size_t(w) + size_t(sx)];
    }
  if (index == -1) {
    l->images.push_back(std::move(img));
    return int(l->images.size()) - 1;
  }
  l->images[size_t(index)] = std::move(img);
  return index;
}

BOOL ImageList_Remove(HIMAGELIST l, int index) {
  if (!valid(l)) return FALSE;
  if (index == -1) {
    l->images.clear();
    return TRUE;
  }
  if (!inRange(l, index)) return FALSE;
  // Later images move down by one, so indexes above the removed one change.
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST l) { return valid(l) ? int(l->images.size()) : 0; }

BOOL ImageList_SetImageCount(HIMAGELIST l, UINT count) {
  if (!valid(l) || count > 65536) return FALSE;
  // Blank images are opaque black, not transparent.
  l->images.resize(count, std::vector<COLORREF>(size_t(l->cx) * size_t(l->cy), RGB(0, 0, 0)));
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST l, int* cx, int* cy) {
  if (!valid(l) || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST l, COLORREF color) {
  if (!valid(l)) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST l) { return valid(l) ? l->bk : CLR_NONE; }

BOOL ImageList_DrawEx(HIMAGELIST l, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
  if (!inRange(l, index) || !dc) return FALSE;
  if (bk == CLR_DEFAULT) bk = l->bk;
  if (style & ILD_TRANSPARENT) bk = CLR_NONE;
  // ILD_SELECTED mixes in half of the tint and wins over ILD_FOCUS, which mixes in a quarter. A
  // background painted behind transparent pixels is tinted too.
  COLORREF tint = fg == CLR_DEFAULT || fg == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : fg;
  int percent = (style & ILD_SELECTED) ? 50 : (style & ILD_FOCUS) ? 25 : 0;
  // The size can crop but not stretch: for a 16-pixel image, 10 draws ten columns, while 0 or 20
  // draws all 16.
  int w = dx > 0 && dx < l->cx ? dx : l->cx;
  int h = dy > 0 && dy < l->cy ? dy : l->cy;
  const std::vector<COLORREF>& img = l->images[size_t(index)];
  for (int py = 0; py < h; py++)
    for (int px = 0; px < w; px++) {
      COLORREF c = img[size_t(py) * size_t(l->cx) + size_t(px)];
      if (c == kOpen) {
        if (bk == CLR_NONE) continue;
        c = bk;
      }
      if (percent) c = blend(c, tint, percent);
      SetPixelV(dc, x + px, y + py, c);
    }
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST l, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(l, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST l, int index, UINT) {
  if (!inRange(l, index)) return 0;
  const std::vector<COLORREF>& img = l->images[size_t(index)];
  ICONINFO ii{TRUE, 0, 0, makeBitmap(*l, img, true), makeBitmap(*l, img, false)};
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect copies the bitmaps, so these two are still ours to delete.
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  return icon;
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags) {
  if (type != IMAGE_BITMAP) return nullptr;
  HBITMAP bm = HBITMAP(uintptr_t(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, flags)));
  if (!bm) return nullptr;
  BITMAP info{};
  GetObjectA(bm, sizeof info, &info);
  // Without a width the images are square: a strip of 64 by 16 gives four.
  if (cx <= 0) cx = info.bmHeight;
  HIMAGELIST l = ImageList_Create(cx, info.bmHeight, mask == CLR_NONE ? ILC_COLOR32 : (ILC_COLOR32 | ILC_MASK), 0,
                                  grow);
  if (l && ImageList_AddMasked(l, bm, mask) < 0) {
    ImageList_Destroy(l);
    l = nullptr;
  }
  DeleteObject(bm);
  return l;
}

BOOL ImageList_BeginDrag(HIMAGELIST l, int index, int dxHotspot, int dyHotspot) {
  if (!inRange(l, index)) return FALSE;
  DRAG_T& d = drag();
  if (d.active) ImageList_EndDrag();
  d.image.cx = l->cx;
  d.image.cy = l->cy;
  // The picture is copied, so the drag goes on even if the list is changed or destroyed. Nothing
  // is drawn until ImageList_DragEnter.
  d.image.images.assign(1, l->images[size_t(index)]);
  d.dx = dxHotspot;
  d.dy = dyHotspot;
  d.active = true;
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
  DRAG_T& d = drag();
  if (!d.active) return FALSE;
  // Takes any picture away from its old place while the old position and lock window are still
  // stored.
  dragHide(d);
  d.lock = lock;
  d.x = x;
  d.y = y;
  dragShow(d);
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  DRAG_T& d = drag();
  if (!d.active) return FALSE;
  // Remembered because dragHide clears it; after ImageList_DragLeave a move just records the
  // position.
  bool shown = d.shown;
  dragHide(d);
  d.x = x;
  d.y = y;
  if (shown) dragShow(d);
  return TRUE;
}

// The drag stays active, so ImageList_DragEnter can show it again.
BOOL ImageList_DragLeave(HWND) {
  DRAG_T& d = drag();
  if (!d.active) return FALSE;
  dragHide(d);
  return TRUE;
}

// Harmless without a drag, as dragHide does nothing unless a picture is shown.
void ImageList_EndDrag() {
  DRAG_T& d = drag();
  dragHide(d);
  d = DRAG_T{};
}
