// Icons: made from mask and colour bitmaps or from an icon image, drawn
// through their mask (AND) and image (XOR), and palettes (accepted; at 32
// bits a palette changes no pixel).
#include <cstring>

#include "platform/gdi/gdipriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// Each icon is held as an ICON_T whose bitmaps are its own, so the creating calls copy what they
// are given and callers stay free to delete their handles. CreateIcon builds temporary bitmaps and
// goes through CreateIconIndirect, while gdiIconFromImage decodes the image into new bitmaps
// itself. An icon without a colour bitmap has a mask of double height, the AND half above the XOR
// half; CreateIcon, CreateIconIndirect and DrawIconEx all have to agree on that layout. Palettes
// share the same handle table, with entries that can be read back.
HICON gdiIconFromImage(const uint8_t* data, size_t size, bool icon, DWORD hotX, DWORD hotY);

namespace {
// A temporary handle for a bitmap of an icon, for drawing through a DC.
struct TEMP_BITMAP_T {
  HBITMAP h = 0;
  // An icon without colour passes a null pointer here; h then stays 0, which DrawIconEx uses to
  // tell the two layouts apart.
  explicit TEMP_BITMAP_T(std::shared_ptr<BITMAP_T> b) {
    if (b) h = gdiNew(GDI_BITMAP, std::move(b));
  }
  ~TEMP_BITMAP_T() {
    if (h) gdiFree(h);
  }
};
}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
  GDI_LOCK;
  if (!info) return 0;
  auto mask = gdiObj<BITMAP_T>(info->hbmMask, GDI_BITMAP);
  auto color = info->hbmColor ? gdiObj<BITMAP_T>(info->hbmColor, GDI_BITMAP) : nullptr;
  // No colour bitmap is a valid request for a monochrome icon, but a colour handle that doesn't
  // resolve to a bitmap is an error.
  if (!mask || (info->hbmColor && !color)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  mask->pull();
  if (color) color->pull();
  auto ic = std::make_shared<ICON_T>();
  ic->icon = info->fIcon != FALSE;
  ic->hotX = info->xHotspot;
  ic->hotY = info->yHotspot;
  ic->mask = gdiBitmapCopy(*mask);
  ic->mask->bpp = 1;
  if (color) {
    ic->color = gdiBitmapCopy(*color);
    ic->width = color->width;
    ic->height = color->height;
  } else {
    // Only half of the mask's rows are visible: a 32 x 64 mask makes a 32 x 32 icon. A mask one
    // row high would leave height 0 and is refused.
    ic->width = mask->width;
    ic->height = mask->height / 2;
    if (ic->height < 1) return 0;
  }
  return gdiNew(GDI_ICON, ic);
}

HICON CreateIcon(HINSTANCE, int w, int h, BYTE planes, BYTE bpp, const BYTE* andBits, const BYTE* xorBits) {
  if (w <= 0 || h <= 0 || !andBits || !xorBits || planes != 1) return 0;
  HBITMAP mask = CreateBitmap(w, h, 1, 1, andBits);
  HBITMAP color = bpp == 1 ? 0 : CreateBitmap(w, h, 1, bpp, xorBits);
  if (bpp == 1) {
    // A monochrome icon keeps its two masks in one bitmap of double height.
    DeleteObject(mask);
    // Rows of CreateBitmap data are padded to 16 bits, so a width of 20 takes 4 bytes a row; with
    // h = 32 each half is 128 bytes and the whole buffer 256.
    std::vector<BYTE> both(size_t(((w + 15) / 16) * 2) * size_t(h) * 2);
    std::memcpy(both.data(), andBits, both.size() / 2);
    std::memcpy(both.data() + both.size() / 2, xorBits, both.size() / 2);
    mask = CreateBitmap(w, h * 2, 1, 1, both.data());
  }
  if (!mask || (bpp != 1 && !color)) {
    if (mask) DeleteObject(mask);
    if (color) DeleteObject(color);
    return 0;
  }
  // The hot spot is the centre. CreateIconIndirect copies both bitmaps, so the handles made here
  // are deleted whether or not it succeeds.
  ICONINFO ii{TRUE, DWORD(w / 2), DWORD(h / 2), mask, color};
  HICON ic = CreateIconIndirect(&ii);
  DeleteObject(mask);
  if (color) DeleteObject(color);
  return ic;
}

BOOL GetIconInfo(HICON h, ICONINFO* info) {
  GDI_LOCK;
  auto ic = gdiObj<ICON_T>(h, GDI_ICON);
  if (!ic || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  info->fIcon = ic->icon;
  info->xHotspot = ic->hotX;
  info->yHotspot = ic->hotY;
  // The caller receives new bitmaps and has to delete them; changing them leaves the icon as it
  // was. For a monochrome icon hbmColor is 0 and the mask keeps its double height.
  info->hbmMask = gdiNew(GDI_BITMAP, gdiBitmapCopy(*ic->mask));
  info->hbmColor = ic->color ? gdiNew(GDI_BITMAP, gdiBitmapCopy(*ic->color)) : 0;
  return TRUE;
}

BOOL DestroyIcon(HICON h) {
  GDI_LOCK;
  if (!gdiObj<ICON_T>(h, GDI_ICON)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  gdiFree(h);
  return TRUE;
}

HICON CopyIcon(HICON h) {
  GDI_LOCK;
  auto ic = gdiObj<ICON_T>(h, GDI_ICON);
  if (!ic) return 0;
  // Copying the struct only shares the bitmap pointers, so each bitmap is then replaced by its own
  // copy.
  auto c = std::make_shared<ICON_T>(*ic);
  c->mask = gdiBitmapCopy(*ic->mask);
  if (ic->color) c->color = gdiBitmapCopy(*ic->color);
  return gdiNew(GDI_ICON, c);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH, UINT flags) {
  GDI_LOCK;
  auto ic = gdiObj<ICON_T>(h, GDI_ICON);
  if (!ic || !gdiDc(dc)) return FALSE;
  // A zero size means the system icon size with DI_DEFAULTSIZE and the icon's own size without it;
  // cx and cy are settled separately.
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : ic->width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : ic->height;
  if (!(flags & DI_NORMAL)) flags |= DI_NORMAL;
  TEMP_BITMAP_T mask(ic->mask), color(ic->color);
  HDC mem = CreateCompatibleDC(dc);
  // These colours turn mask bits 0 and 1 into black and white when the monochrome bitmap is
  // stretched to the target, which the AND step relies on. The caller's colours go back at the
  // end.
  COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0)), oldBk = SetBkColor(dc, RGB(255, 255, 255));
  SelectObject(mem, mask.h);
  bool both = (flags & DI_NORMAL) == DI_NORMAL;
  // With both flags the AND must come before the XOR: a white mask pixel keeps the target and a
  // black one clears it, so the image then lands on 0 and shows unchanged. With a single flag that
  // part is simply copied.
  if (flags & DI_MASK) StretchBlt(dc, x, y, cx, cy, mem, 0, 0, ic->width, ic->height, both ? SRCAND : SRCCOPY);
  if (flags & DI_IMAGE) {
    if (color.h) {
      SelectObject(mem, color.h);
      StretchBlt(dc, x, y, cx, cy, mem, 0, 0, ic->width, ic->height, both ? SRCINVERT : SRCCOPY);
    } else {
      // Without a colour bitmap the image is the lower half of the mask, so reading starts at row
      // ic->height, row 32 of a 32 x 64 mask.
      StretchBlt(dc, x, y, cx, cy, mem, 0, ic->height, ic->width, ic->height, both ? SRCINVERT : SRCCOPY);
    }
  }
  // The temporary bitmaps are deselected before their handles are freed on return.
  SelectObject(mem, gdiState().monoStock);
  DeleteDC(mem);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON h) { return DrawIconEx(dc, x, y, h, 0, 0, 0, 0, DI_NORMAL | DI_DEFAULTSIZE); }

// An icon from an icon image: an info header of double height, its colour
// table, the XOR bits and the AND mask; null when the data is short or the
// header is malformed.
HICON gdiIconFromImage(const uint8_t* data, size_t size, bool icon, DWORD hotX, DWORD hotY) {
  GDI_LOCK;
  if (!data || size < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER hd;
  std::memcpy(&hd, data, sizeof hd);
  if (hd.biSize < sizeof hd || hd.biSize > size || hd.biWidth <= 0 || hd.biWidth > 256 || hd.biHeight <= 0 ||
      hd.biHeight > 512 || hd.biPlanes != 1 || hd.biCompression != BI_RGB)
    return 0;
  int w = hd.biWidth, h = hd.biHeight / 2;
  int nc = hd.biBitCount <= 8 ? gdiDibColorCount(hd) : 0;
  if (h < 1 || nc < 0) return 0;
  size_t tableEnd = hd.biSize + size_t(nc) * sizeof(RGBQUAD);
  size_t xorSize = size_t(gdiRowBytes(w, hd.biBitCount)) * size_t(h);
  size_t andSize = size_t(gdiRowBytes(w, 1)) * size_t(h);
  // Each subtraction follows the test that keeps it from wrapping below zero. A 32 x 32 image of 4
  // bits with a 40-byte header and 16 colours needs 104 + 512 + 128 = 744 bytes.
  if (tableEnd > size || xorSize > size - tableEnd || andSize > size - tableEnd - xorSize) return 0;
  std::vector<RGBQUAD> colors(static_cast<size_t>(nc));
  if (nc) std::memcpy(colors.data(), data + hd.biSize, size_t(nc) * sizeof(RGBQUAD));
  BITMAPINFOHEADER xh = hd;
  // The stored height counts both halves, so the XOR bits are read with a header of half that
  // height.
  xh.biHeight = h;
  auto color = gdiBitmapNew(w, h, 32);
  if (!color || !gdiDibRead(*color, xh, colors.data(), nc, data + tableEnd, xorSize)) return 0;
  auto mask = gdiBitmapNew(w, h, 1);
  if (!mask) return 0;
  BITMAPINFOHEADER mh = xh;
  mh.biBitCount = 1;
  RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (!gdiDibRead(*mask, mh, bw, 2, data + tableEnd + xorSize, andSize)) return 0;
  auto ic = std::make_shared<ICON_T>();
  ic->icon = icon;
  // Only cursors use the hot spot passed in; an icon gets its centre.
  ic->hotX = icon ? DWORD(w / 2) : hotX;
  ic->hotY = icon ? DWORD(h / 2) : hotY;
  ic->width = w;
  ic->height = h;
  ic->mask = mask;
  ic->color = color;
  return gdiNew(GDI_ICON, ic);
}

// ---- Palettes ----

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  GDI_LOCK;
  if (!lp || lp->palNumEntries == 0 || lp->palNumEntries > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto p = std::make_shared<PALETTE_T>();
  // The caller's LOGPALETTE must really hold palNumEntries entries, since they are read straight
  // from behind its header.
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return gdiNew(GDI_PALETTE, p);
}

HPALETTE CreateHalftonePalette(HDC) {
  GDI_LOCK;
  auto p = std::make_shared<PALETTE_T>();
  // Six levels a channel, 0 to 255 in steps of 51, give 6 x 6 x 6 = 216 entries with blue changing
  // fastest.
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++) p->entries.push_back(PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
  return gdiNew(GDI_PALETTE, p);
}

HPALETTE SelectPalette(HDC h, HPALETTE pal, BOOL) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !gdiObj<PALETTE_T>(pal, GDI_PALETTE)) return 0;
  HPALETTE old = dc->st.palette;
  dc->st.palette = pal;
  return old;
}

UINT RealizePalette(HDC h) {
  GDI_LOCK;
  // 0 says that no entries were remapped; all bits set is the error answer for a bad DC.
  return gdiDc(h) ? 0 : 0xFFFFFFFFu;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out) {
  GDI_LOCK;
  auto p = gdiObj<PALETTE_T>(pal, GDI_PALETTE);
  if (!p) return 0;
  // Without a buffer the answer is the total number of entries; with one, the number copied, which
  // is 0 when start lies past the end.
  if (!out) return UINT(p->entries.size());
  UINT n = 0;
  for (; n < count && start + n < p->entries.size(); n++) out[n] = p->entries[start + n];
  return n;
}

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return 0; }
