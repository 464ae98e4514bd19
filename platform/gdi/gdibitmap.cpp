// Bitmaps: surfaces, device-dependent and monochrome bitmaps, DIB sections
// and the conversion of packed DIB bits in every depth to and from pixels.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdiengine.h"
#include "platform/gdi/gdipriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr int MAX_SIDE = 32767;
constexpr int64_t MAX_PIXELS = 16 * 1024 * 1024;   // 64 MB of pixels at most in this 32-bit process

// Both limits count: 4096 x 4096 is exactly 16777216 pixels and passes, while 32767 x 32767 keeps
// within the sides and fails. The 64-bit parameters also take a negated height that would not fit
// in an int.
bool sizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= MAX_SIDE && h <= MAX_SIDE && w * h <= MAX_PIXELS; }

// Surface pixels carry alpha in the top byte; it is set to opaque here and the table entry's
// reserved byte is ignored.
uint32_t quadPixel(const RGBQUAD& q) { return 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue; }

// The colour table GetDIBits writes for a depth of 8 bits or less.
std::vector<RGBQUAD> standardColors(int bpp) {
  // Depths other than 1, 4 and 8 get an empty table.
  std::vector<RGBQUAD> c;
  if (bpp == 1) {
    c = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else if (bpp == 4) {
    // These rows are written red, green, blue, but RGBQUAD stores blue first, hence the reversed
    // order when they are copied.
    static const BYTE vga[16][3] = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
                                    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},
                                    {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (auto& v : vga) c.push_back(RGBQUAD{v[2], v[1], v[0], 0});
  } else if (bpp == 8) {
    // A 6 x 6 x 6 colour cube in steps of 51, so that a colour's index is 36r + 6g + b. It fills
    // 216 entries; the 40 left over become greys from 0 to 234.
    for (int r = 0; r < 6; r++)
      for (int g = 0; g < 6; g++)
        for (int b = 0; b < 6; b++) c.push_back(RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0});
    for (int i = 0; c.size() < 256; i++) c.push_back(RGBQUAD{BYTE(i * 6), BYTE(i * 6), BYTE(i * 6), 0});
  }
  return c;
}

// Compares squared distances in red, green and blue. The largest possible, 3 x 255 x 255 = 195075,
// is below the starting value, so the first entry is always taken as a candidate. Equal distances
// keep the lower index, and an empty table answers 0.
int nearestIndex(const std::vector<RGBQUAD>& colors, uint32_t p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  int best = 0, bestD = 1 << 30;
  for (size_t i = 0; i < colors.size(); i++) {
    int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Decodes one row into opaque 32-bit pixels. An index beyond the colour table gives black and does
// not read past the table. The source must hold the whole row, since its length is not known here.
void readRow(const uint8_t* src, int bpp, int width, const RGBQUAD* colors, int ncolors, uint32_t* out) {
  for (int x = 0; x < width; x++) {
    uint32_t p = 0xFF000000u;
    switch (bpp) {
      case 1: case 4: case 8: {
        int per = 8 / bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 is in byte 1 with shift
        // 0, the low half; at 1 bit, pixel 10 is in byte 1 with shift 5.
        int idx = (src[x / per] >> ((per - 1 - x % per) * bpp)) & ((1 << bpp) - 1);
        if (idx < ncolors) p = quadPixel(colors[idx]);
        break;
      }
      case 16: {
        uint16_t v = uint16_t(src[x * 2] | (src[x * 2 + 1] << 8));
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Repeating the top bits below widens 5 bits to the full range: 31 becomes 248 | 7 = 255,
        // where a plain shift would stop at 248.
        p = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        break;
      }
      case 24: p = 0xFF000000u | (uint32_t(src[x * 3 + 2]) << 16) | (uint32_t(src[x * 3 + 1]) << 8) | src[x * 3]; break;
      case 32: p = 0xFF000000u | (uint32_t(src[x * 4 + 2]) << 16) | (uint32_t(src[x * 4 + 1]) << 8) | src[x * 4]; break;
    }
    out[x] = p;
  }
}

// The reverse of readRow: low depths take the nearest table entry, and 16 bits keep the top five
// bits of each channel, so a 16-bit value read by readRow comes back unchanged apart from its
// unused top bit.
void writeRow(uint8_t* dst, int bpp, int width, const std::vector<RGBQUAD>& colors, const uint32_t* in) {
  // Packed pixels are merged into their bytes with OR, so the row must start at zero. This clears
  // gdiRowBytes bytes, padding included, and the destination needs that much room.
  std::memset(dst, 0, size_t(gdiRowBytes(width, bpp)));
  for (int x = 0; x < width; x++) {
    uint32_t p = in[x];
    switch (bpp) {
      case 1: case 4: case 8: {
        int per = 8 / bpp;
        int idx = nearestIndex(colors, p);
        dst[x / per] |= uint8_t(idx << ((per - 1 - x % per) * bpp));
        break;
      }
      case 16: {
        uint16_t v = uint16_t((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31));
        dst[x * 2] = uint8_t(v);
        dst[x * 2 + 1] = uint8_t(v >> 8);
        break;
      }
      case 24: dst[x * 3] = uint8_t(p); dst[x * 3 + 1] = uint8_t(p >> 8); dst[x * 3 + 2] = uint8_t(p >> 16); break;
      case 32: dst[x * 4] = uint8_t(p); dst[x * 4 + 1] = uint8_t(p >> 8); dst[x * 4 + 2] = uint8_t(p >> 16); dst[x * 4 + 3] = 0; break;
    }
  }
}

// Callers check this before using a header's depth, since readRow and writeRow leave other depths
// unconverted.
bool depthOk(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }
}  // namespace

// ---- Surfaces ----

// The largest side cairo's image surfaces take.
constexpr int SURFACE_SIDE_MAX = 32767;

// On a bad size or a failed allocation the constructor returns without pixels, so whoever makes a
// surface must ask ok() before touching it. Without `clear` the pixels become opaque black;
// otherwise they stay zero, which is transparent.
SURFACE_T::SURFACE_T(int w, int h, bool clear) : width(w), height(h) {
  // Cairo's layout for 32-bit pixels: rows of exactly `w` pixels, zeroed.
  if (w <= 0 || h <= 0 || w > SURFACE_SIDE_MAX || h > SURFACE_SIDE_MAX) return;
  pixels = static_cast<uint32_t*>(std::calloc(size_t(h), size_t(w) * 4));
  if (!pixels) return;   // no memory: see ok()
  stride = w;
  if (!clear) std::fill(pixels, pixels + size_t(h) * size_t(w), 0xFF000000u);
}
// Wraps memory that someone else owns: the destructor leaves it alone, and it must outlive the
// surface. The stride is kept in pixels, hence the division by 4.
SURFACE_T::SURFACE_T(int w, int h, uint32_t* external, int strideBytes) : width(w), height(h), borrowed(true) {
  pixels = external;
  stride = strideBytes / 4;
}
SURFACE_T::~SURFACE_T() {
  // Cairo's surface points into the pixel memory, so it goes before that memory is freed.
  if (cairoSurface) gdiEngine().cairo_surface_destroy(cairoSurface);
  if (!borrowed) std::free(pixels);
}
// Tells cairo that pixels were changed behind its back. Before cairo() has been called there is no
// surface to tell.
void SURFACE_T::flush() {
  if (cairoSurface) gdiEngine().cairo_surface_mark_dirty(cairoSurface);
}
cairo_surface_t* SURFACE_T::cairo() {
  // Made on first use and kept. Borrowed memory holds DIB pixels whose fourth byte is not alpha,
  // so it gets the format in which cairo ignores that byte.
  if (!cairoSurface)
    cairoSurface = gdiEngine().cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                   borrowed ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                                   width, height, stride * 4);
  return cairoSurface;
}

// ---- Bitmaps ----

BITMAP_T::~BITMAP_T() {
  // A shared DIB's surface borrows `bits`, so the surface must go before they are freed.
  surface.reset();
  if (dib) std::free(bits);
}

// Decodes the DIB's bits into the surface again, because a program can write to them at any time
// through the pointer from CreateDIBSection. A shared DIB has one memory for both and needs no
// copy.
void BITMAP_T::pull() {
  if (!dib || shared) return;
  std::vector<uint32_t> row(size_t(width));
  for (int y = 0; y < height; y++) {
    // Bottom-up DIBs store the last row first: with a height of 3, surface row 0 is read from
    // stored row 2.
    const uint8_t* src = bits + size_t(topDown ? y : height - 1 - y) * rowBytes;
    readRow(src, bpp, width, colors.data(), int(colors.size()), &surface->at(0, y));
  }
}
// Encodes the whole surface back into the DIB's bits, not just changed rows. Changes made in the
// bits since the last pull are overwritten, so callers pull first.
void BITMAP_T::push() {
  if (!dib || shared) return;
  for (int y = 0; y < height; y++) {
    uint8_t* dst = bits + size_t(topDown ? y : height - 1 - y) * rowBytes;
    writeRow(dst, bpp, width, colors, &surface->at(0, y));
  }
}

// Null means a refused size or no memory. The calls below check the size beforehand and so can
// report null as a lack of memory.
std::shared_ptr<BITMAP_T> gdiBitmapNew(int w, int h, int bpp) {
  if (!sizeOk(w, h)) return nullptr;
  auto b = std::make_shared<BITMAP_T>();
  b->width = w;
  b->height = h;
  b->bpp = bpp;
  b->surface = std::make_unique<SURFACE_T>(w, h);
  if (!b->surface->ok()) return nullptr;
  return b;
}

// The copy is a plain bitmap even when the source is a DIB: one bit stays one bit, other depths
// become 32. Only the surface is copied, so bits written directly since the last pull are not in
// it.
std::shared_ptr<BITMAP_T> gdiBitmapCopy(const BITMAP_T& s) {
  auto b = gdiBitmapNew(s.width, s.height, s.bpp == 1 ? 1 : 32);
  if (!b) return nullptr;
  for (int y = 0; y < s.height; y++) std::memcpy(&b->surface->at(0, y), &s.surface->at(0, y), size_t(s.width) * 4);
  return b;
}

// At 8 bits or less a count of 0 means a full table: at 4 bits, 0 gives 16, while 17 gives -1.
// Deeper formats may carry up to 256 entries, and 0 there means none.
int gdiDibColorCount(const BITMAPINFOHEADER& h) {
  if (h.biBitCount <= 8) {
    int most = 1 << h.biBitCount;
    if (h.biClrUsed == 0) return most;
    return h.biClrUsed > DWORD(most) ? -1 : int(h.biClrUsed);
  }
  return h.biClrUsed > 256 ? -1 : int(h.biClrUsed);
}

bool gdiDibRead(BITMAP_T& b, const BITMAPINFOHEADER& h, const RGBQUAD* colors, int ncolors, const uint8_t* bits,
                size_t bitsSize) {
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (!depthOk(h.biBitCount) || w != b.width || hh != b.height) return false;
  size_t row = size_t(gdiRowBytes(w, h.biBitCount));
  // Dividing the size, not multiplying row by height, keeps the test free of overflow.
  if (bitsSize / row < size_t(hh)) return false;
  for (int y = 0; y < hh; y++) {
    const uint8_t* src = bits + size_t(h.biHeight < 0 ? y : hh - 1 - y) * row;
    readRow(src, h.biBitCount, w, colors, ncolors, &b.surface->at(0, y));
  }
  if (b.bpp == 1)
    for (int y = 0; y < hh; y++)
      for (int x = 0; x < w; x++) b.surface->at(x, y) = gdiMonoPixel(b.surface->at(x, y));
  return true;
}

// Null covers every refusal, from a bad header to a lack of memory. Because `dib` is set before
// the bits are allocated, the destructor frees them on the later early returns.
std::shared_ptr<BITMAP_T> gdiDibNew(const BITMAPINFO* info, UINT usage, size_t infoSize) {
  if (!info || infoSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (!sizeOk(w, hh) || h.biPlanes != 1 || !depthOk(h.biBitCount) || h.biCompression != BI_RGB) return nullptr;
  int nc = gdiDibColorCount(h);
  if (nc < 0) return nullptr;
  auto b = std::make_shared<BITMAP_T>();
  b->width = w;
  b->height = hh;
  b->bpp = h.biBitCount;
  b->dib = true;
  b->topDown = h.biHeight < 0;
  b->rowBytes = gdiRowBytes(w, b->bpp);
  if (b->bpp <= 8) {
    // The table starts biSize bytes in, not at a fixed offset, because the header may be longer
    // than BITMAPINFOHEADER.
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
    for (int i = 0; i < nc; i++) {
      // Palette indexes name the entries of the default palette: the standard colours.
      if (usage == DIB_PAL_COLORS) b->colors = standardColors(b->bpp);
      else b->colors.push_back(table[i]);
    }
    // The standard table comes in full length and is cut to the header's count, so later indexes
    // count as out of range.
    if (usage == DIB_PAL_COLORS) b->colors.resize(size_t(nc));
  }
  b->bits = static_cast<uint8_t*>(std::calloc(size_t(b->rowBytes) * size_t(hh), 1));
  if (!b->bits) return nullptr;
  // Only 32-bit top-down rows have the same layout as a surface, so bits and surface can be one
  // memory. Every other DIB keeps two copies, matched by pull and push.
  if (b->bpp == 32 && b->topDown) {
    b->shared = true;
    b->surface = std::make_unique<SURFACE_T>(w, hh, reinterpret_cast<uint32_t*>(b->bits), b->rowBytes);
  } else {
    b->surface = std::make_unique<SURFACE_T>(w, hh);
    if (!b->surface->ok()) return nullptr;
    // Zeroed bits need not mean black: at low depths they name table entry 0, and the surface must
    // show that colour from the start.
    b->pull();
  }
  if (!b->surface->ok()) return nullptr;
  return b;
}

// ---- Calls ----

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  GDI_LOCK;
  // A zero side is no error: it answers the stock one-bit bitmap, the same handle each time.
  if (w == 0 || h == 0) return gdiState().monoStock;
  if (!sizeOk(w, h) || planes != 1 || (bpp != 1 && bpp != 16 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // 16 and 24 bits matter only for reading the given rows; the bitmap itself is kept at 32.
  auto b = gdiBitmapNew(w, h, bpp == 1 ? 1 : 32);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (bits) {
    // Device-dependent rows are padded to 16 bits; 1 is white.
    int row = ((w * int(bpp) + 15) / 16) * 2;
    std::vector<RGBQUAD> mono = standardColors(1);
    // Rows run from the top down here, without the flip of a DIB. With 16-bit padding, 16 one-bit
    // pixels take 2 bytes and 17 take 4.
    for (int y = 0; y < h; y++)
      readRow(static_cast<const uint8_t*>(bits) + size_t(y) * row, int(bpp), w, mono.data(), 2, &b->surface->at(0, y));
  } else if (bpp == 1) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) b->surface->at(x, y) = 0xFF000000u;
  }
  return gdiNew(GDI_BITMAP, b);
}

HBITMAP CreateCompatibleBitmap(HDC h, int w, int hh) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return 0;
  if (w == 0 || hh == 0) return gdiState().monoStock;
  if (!sizeOk(w, hh)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int bpp = 32;
  // A memory DC with a one-bit bitmap selected yields another one-bit bitmap; any other DC yields
  // 32 bits.
  if (dc->kind == DC_MEMORY)
    if (auto cur = gdiObj<BITMAP_T>(dc->bitmap, GDI_BITMAP); cur && cur->bpp == 1) bpp = 1;
  auto b = gdiBitmapNew(w, hh, bpp);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return gdiNew(GDI_BITMAP, b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  GDI_LOCK;
  if (bits) *bits = nullptr;
  // The caller passes no length, so it is taken from the header's own size plus 256 entries, the
  // longest table accepted.
  size_t size = info ? info->bmiHeader.biSize + 256 * sizeof(RGBQUAD) : 0;
  auto b = gdiDibNew(info, usage, size);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The pointer stays owned by the bitmap and ends with it; the caller must not free it.
  if (bits) *bits = b->bits;
  return gdiNew(GDI_BITMAP, b);
}

HBITMAP CreateDIBitmap(HDC h, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  // The height is negated in 64 bits here. Once the check has passed, negating it again as an int
  // below cannot overflow.
  if (!header || !sizeOk(header->biWidth, header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int w = header->biWidth, hh = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bm = 0;
  if (header->biBitCount == 1) bm = CreateBitmap(w, hh, 1, 1, nullptr);
  else if (auto b = gdiBitmapNew(w, hh, 32)) bm = gdiNew(GDI_BITMAP, b);
  else SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  // When the rows cannot be set, the new bitmap is deleted, so the caller gets either a filled
  // bitmap or 0. The calls made here take GDI_LOCK again while it is held, so it must allow
  // nesting.
  if (bm && (init & 4) && bits && info && !SetDIBits(h, bm, 0, UINT(hh), bits, info, usage)) {
    DeleteObject(bm);
    return 0;
  }
  return bm;
}

namespace {
// The colour table of a packed DIB's header, by usage.
std::vector<RGBQUAD> tableOf(const BITMAPINFO* info, UINT usage) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int nc = gdiDibColorCount(h);
  // An empty table suits the deeper formats, because readRow looks at the table only for 1, 4 and
  // 8 bits.
  if (h.biBitCount > 8 || nc <= 0) return {};
  if (usage == DIB_PAL_COLORS) {
    auto all = standardColors(h.biBitCount);
    all.resize(size_t(nc));
    return all;
  }
  const RGBQUAD* t = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
  return std::vector<RGBQUAD>(t, t + nc);
}
}  // namespace

int GetDIBits(HDC h, HBITMAP bm, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  auto b = gdiObj<BITMAP_T>(bm, GDI_BITMAP);
  if (!gdiDc(h) || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& hd = info->bmiHeader;
  // Without a buffer this is a query. A depth of 0 asks for the bitmap's own description; a given
  // depth asks for the image size and, at 8 bits or less, the colour table.
  if (!bits) {
    if (hd.biBitCount == 0) {
      hd.biWidth = b->width;
      hd.biHeight = b->height;
      hd.biPlanes = 1;
      hd.biBitCount = WORD(b->bpp);
      hd.biCompression = BI_RGB;
      hd.biSizeImage = DWORD(gdiRowBytes(b->width, b->bpp) * b->height);
      hd.biClrUsed = 0;
      return b->height;
    }
    if (!depthOk(hd.biBitCount)) return 0;
    hd.biSizeImage = DWORD(gdiRowBytes(hd.biWidth, hd.biBitCount)) * DWORD(hd.biHeight < 0 ? -hd.biHeight : hd.biHeight);
    if (hd.biBitCount <= 8) {
      // A DIB read at its own depth keeps its own colours, so its pixels map back to the same
      // entries; otherwise the standard table serves.
      auto c = b->dib && b->bpp == hd.biBitCount ? b->colors : standardColors(hd.biBitCount);
      std::memcpy(info->bmiColors, c.data(), c.size() * sizeof(RGBQUAD));
    }
    return b->height;
  }
  if (!depthOk(hd.biBitCount) || hd.biWidth != b->width || hd.biCompression != BI_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<RGBQUAD> colors;
  if (hd.biBitCount <= 8) {
    colors = b->dib && b->bpp == hd.biBitCount ? b->colors : standardColors(hd.biBitCount);
    if (usage == DIB_RGB_COLORS) std::memcpy(info->bmiColors, colors.data(), colors.size() * sizeof(RGBQUAD));
  }
  b->pull();
  bool topDown = hd.biHeight < 0;
  int row = gdiRowBytes(b->width, hd.biBitCount);
  int done = 0;
  // Rows past the bitmap are left out: with a height of 10, start 8 and 5 lines, two rows are
  // copied. They are packed from the beginning of the buffer, whatever `start` is.
  for (UINT i = 0; i < lines && start + i < UINT(b->height); i++) {
    UINT line = start + i;                  // DIB order: from the bottom for bottom-up DIBs
    int y = topDown ? int(line) : b->height - 1 - int(line);
    writeRow(static_cast<uint8_t*>(bits) + size_t(i) * row, hd.biBitCount, b->width, colors, &b->surface->at(0, y));
    done++;
  }
  hd.biSizeImage = DWORD(row * b->height);
  return done;
}

int SetDIBits(HDC, HBITMAP bm, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  auto b = gdiObj<BITMAP_T>(bm, GDI_BITMAP);
  if (!b || !bits || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  if (!depthOk(hd.biBitCount) || hd.biWidth != b->width || hd.biCompression != BI_RGB || gdiDibColorCount(hd) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto colors = tableOf(info, usage);
  bool topDown = hd.biHeight < 0;
  int row = gdiRowBytes(b->width, hd.biBitCount);
  int done = 0;
  // The push at the end rewrites every row, so rows outside the given range must first be brought
  // up to date from the DIB's bits.
  b->pull();
  for (UINT i = 0; i < lines && start + i < UINT(b->height); i++) {
    UINT line = start + i;
    int y = topDown ? int(line) : b->height - 1 - int(line);
    readRow(static_cast<const uint8_t*>(bits) + size_t(i) * row, hd.biBitCount, b->width, colors.data(),
            int(colors.size()), &b->surface->at(0, y));
    // A one-bit bitmap's surface also holds 32-bit pixels, so colours from a deeper source go
    // through gdiMonoPixel.
    if (b->bpp == 1)
      for (int x = 0; x < b->width; x++) b->surface->at(x, y) = gdiMonoPixel(b->surface->at(x, y));
    done++;
  }
  b->push();
  return done;
}

LONG GetBitmapBits(HBITMAP bm, LONG size, LPVOID bits) {
  GDI_LOCK;
  auto b = gdiObj<BITMAP_T>(bm, GDI_BITMAP);
  if (!b || !bits || size <= 0) return 0;
  b->pull();
  int bpp = b->bpp == 1 ? 1 : 32;
  int row = ((b->width * bpp + 15) / 16) * 2;
  LONG n = 0;
  std::vector<RGBQUAD> mono = standardColors(1);
  // writeRow clears a full DIB row, padded to 32 bits, which can be longer than the 16-bit padded
  // row handed out. The detour keeps it from writing past the caller's buffer.
  std::vector<uint8_t> buf(size_t(gdiRowBytes(b->width, bpp)));
  // Only whole rows are copied: with 400-byte rows and a size of 1000, two rows go out and the
  // answer is 800.
  for (int y = 0; y < b->height && n + row <= size; y++) {
    writeRow(buf.data(), bpp, b->width, mono, &b->surface->at(0, y));
    std::memcpy(static_cast<uint8_t*>(bits) + n, buf.data(), size_t(row));
    n += row;
  }
  return n;
}

// Answers 0 by 0 for any valid bitmap; this is not its size in pixels.
BOOL GetBitmapDimensionEx(HBITMAP bm, SIZE* size) {
  GDI_LOCK;
  if (!gdiObj<BITMAP_T>(bm, GDI_BITMAP) || !size) return FALSE;
  *size = SIZE{0, 0};
  return TRUE;
}
