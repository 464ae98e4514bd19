// Loading images: BMP and ICO files and the bitmap and icon resources of a
// module. Every size, count and offset is checked against the data before
// it is used; a short or malformed image answers 0 with ERROR_INVALID_DATA.
#include <cstring>

#include "platform/fileio/platfile.h"
#include "platform/gdi/gdipriv.h"
#include "platform/module/winresource.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// Turns image bytes into bitmap and icon handles. LoadImageA picks the source, a file read whole
// by readFile or a module resource, and hands the bytes to bitmapFromDib or to the icon directory
// readers, which choose one entry and pass it to gdiIconFromImage. bitmapFromDib brings the header
// variants, bit-field masks and run-length coding down to one plain header, colour table and rows
// before it makes the bitmap. The helpers mostly answer 0 without setting an error, leaving that
// to LoadImageA and LoadBitmapA. ExtractIconA and CopyImage work on their own, and
// predefinedBitmap draws its images instead of loading them.
HICON gdiIconFromImage(const uint8_t* data, size_t size, bool icon, DWORD hotX, DWORD hotY);

namespace {
// The cap also keeps the size within 32 bits, so the casts in readFile lose nothing.
constexpr size_t MAX_IMAGE_FILE = 256u * 1024 * 1024;

// Succeeds only when the whole file arrives in one read. The descriptor is closed on success and
// failure alike; after a failure `out` may already be resized and must not be used.
bool readFile(const char* name, std::vector<uint8_t>* out) {
  int fd = platOpenFile(name, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  int64_t size = platFileSize(fd);
  bool ok = size >= 0 && uint64_t(size) <= MAX_IMAGE_FILE;
  if (ok) {
    out->resize(size_t(size));
    ok = platReadFileAt(fd, out->data(), uint32_t(size), 0) == int32_t(size);
  }
  platCloseFile(fd);
  return ok;
}

// Both readers put the value together byte by byte, low byte first, so p needs no alignment. The
// caller must have checked that the bytes are there.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Maps the colour table as the load options ask: the grey shades to the 3-D
// colours, and the first pixel's colour to the window colour.
void mapColors(std::vector<RGBQUAD>& colors, const uint8_t* bits, int bpp, UINT flags) {
  // RGBQUAD stores blue first while COLORREF has red in its low byte, hence the swapped order.
  auto quad = [](COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; };
  if (flags & LR_LOADMAP3DCOLORS)
    for (RGBQUAD& q : colors) {
      if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) continue;
      if (q.rgbRed == 128) q = quad(GetSysColor(COLOR_3DSHADOW));
      else if (q.rgbRed == 192) q = quad(GetSysColor(COLOR_3DFACE));
      else if (q.rgbRed == 223) q = quad(GetSysColor(COLOR_3DLIGHT));
    }
  if ((flags & LR_LOADTRANSPARENT) && !colors.empty()) {
    // The first pixel sits in the top bits of the first byte: with 4 bits and a byte of 0xA3 the
    // index is 10. An index outside the table changes nothing. This runs after the grey mapping,
    // so the window colour wins for that entry.
    int idx = (bits[0] >> (8 - bpp)) & ((1 << bpp) - 1);
    if (idx < int(colors.size())) colors[size_t(idx)] = quad(GetSysColor(COLOR_WINDOW));
  }
}

// Expands run-length coded bits (BI_RLE8 with 8 bits a pixel, BI_RLE4 with
// 4) into plain bottom-up rows of `rowBytes`. Every run, literal run and
// delta is checked against the image and the data: a run past the row's end
// or a delta past the image, data cut short or missing its end mark answer
// false. Pixels the coding skips keep index 0.
bool expandRle(const uint8_t* data, size_t size, int bpp, int64_t width, int64_t height, size_t rowBytes,
               std::vector<uint8_t>* out) {
  out->assign(rowBytes * size_t(height), 0);
  int64_t x = 0, y = 0;
  size_t at = 0;
  auto put = [&](int64_t px, uint8_t index) {
    uint8_t* row = out->data() + size_t(y) * rowBytes;
    if (bpp == 8) {
      row[px] = index;
    } else {
      uint8_t& b = row[px / 2];
      // With 4 bits an even pixel is the high nibble and an odd one the low nibble; the other half
      // of the byte is kept.
      b = (px & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
    }
  };
  // y may equal height after the last row has ended, so the row is tested here before put writes
  // anything.
  auto fits = [&](int64_t n) { return y < height && x + n <= width; };
  while (at + 2 <= size) {
    uint8_t n = data[at], v = data[at + 1];
    at += 2;
    if (n > 0) {   // a run: n pixels of v (for 4 bits, its two nibbles in turn)
      if (!fits(n)) return false;
      // In the 4-bit case n = 3 with v = 0x12 writes the indexes 1, 2, 1.
      for (int i = 0; i < n; i++) put(x + i, bpp == 8 ? v : uint8_t(i & 1 ? v & 0x0F : v >> 4));
      x += n;
      continue;
    }
    switch (v) {
      case 0:   // end of line
        x = 0;
        // An end of line after the top row is allowed and leaves y equal to height; from there
        // only marks that draw nothing are accepted.
        if (++y > height) return false;
        break;
      case 1: return true;   // end of bitmap
      case 2: {              // delta: right and up
        if (at + 2 > size) return false;
        x += data[at];
        y += data[at + 1];
        at += 2;
        if (x > width || y > height) return false;
        break;
      }
      default: {   // a literal run of v pixels, padded to a whole word
        // Five literal pixels of 4 bits take 3 bytes, and `at` then moves on by 4 because of the
        // padding. If the data stops before the pad byte, the loop ends and the answer is false.
        size_t bytes = bpp == 8 ? v : (size_t(v) + 1) / 2;
        if (at + bytes > size || !fits(v)) return false;
        for (int i = 0; i < v; i++) put(x + i, bpp == 8 ? data[at + size_t(i)] : uint8_t(i & 1 ? data[at + size_t(i) / 2] & 0x0F : data[at + size_t(i) / 2] >> 4));
        x += v;
        at += (bytes + 1) & ~size_t(1);
        break;
      }
    }
  }
  return false;   // cut short before the end mark
}

// A bitmap from a packed DIB (header, colour table, bits).
HBITMAP bitmapFromDib(const uint8_t* dib, size_t size, size_t bitsOffset, UINT flags) {
  if (size < 4) return 0;
  BITMAPINFOHEADER h{};
  uint32_t hsize = u32(dib);
  size_t tableEntry = 4;
  // The old core header has 16-bit sizes and three-byte colour entries. It is widened into the
  // newer header so that the rest handles one form; compression and colours used stay 0.
  if (hsize == sizeof(BITMAPCOREHEADER) && size >= hsize) {
    h.biSize = sizeof h;
    h.biWidth = u16(dib + 4);
    h.biHeight = u16(dib + 6);
    h.biPlanes = u16(dib + 8);
    h.biBitCount = u16(dib + 10);
    tableEntry = 3;
  } else if (hsize >= sizeof h && hsize <= size) {
    std::memcpy(&h, dib, sizeof h);
  } else {
    return 0;
  }
  // Negating in 64 bits keeps the lowest 32-bit height from overflowing. A negative height means
  // that the rows are stored top-down.
  int64_t w = h.biWidth, hh = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  if (w <= 0 || hh <= 0 || w > 32767 || hh > 32767 || w * hh > 16 * 1024 * 1024 || h.biPlanes != 1) return 0;
  // Bit fields are taken in the layouts of the plain formats (and 5-6-5 for 16 bits).
  bool rgb565 = false;
  size_t masksEnd = hsize;
  if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
    // Headers of 52 bytes or more contain the masks at offset 40. After a shorter header they
    // follow as 12 extra bytes, which pushes the colour table back.
    size_t at = hsize >= 52 ? 40 : hsize;
    if (at + 12 > size) return 0;
    uint32_t r = u32(dib + at), g = u32(dib + at + 4), b = u32(dib + at + 8);
    if (hsize < 52) masksEnd = hsize + 12;
    if (h.biBitCount == 32 && !(r == 0xFF0000 && g == 0xFF00 && b == 0xFF)) return 0;
    if (h.biBitCount == 16) {
      rgb565 = r == 0xF800 && g == 0x7E0 && b == 0x1F;
      if (!rgb565 && !(r == 0x7C00 && g == 0x3E0 && b == 0x1F)) return 0;
    }
    // The masks have been matched against known layouts, so from here on the pixels count as
    // uncompressed.
    h.biCompression = BI_RGB;
  }
  bool rle = (h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4);
  if (rle && h.biHeight < 0) return 0;   // run-length bitmaps are bottom-up only
  if (h.biCompression != BI_RGB && !rle) return 0;
  int nc = gdiDibColorCount(h);
  if (nc < 0 || (h.biBitCount > 8 && tableEntry == 3)) return 0;
  if (h.biBitCount > 8) nc = 0;
  size_t tableEnd = masksEnd + size_t(nc) * tableEntry;
  if (tableEnd > size) return 0;
  std::vector<RGBQUAD> colors;
  for (int i = 0; i < nc; i++) {
    const uint8_t* e = dib + masksEnd + size_t(i) * tableEntry;
    colors.push_back(RGBQUAD{e[0], e[1], e[2], 0});
  }
  // A bitsOffset of 0, as resources pass, means that the bits follow the colour table directly. A
  // given offset may leave a gap after the table but may not point into it or the header.
  size_t off = bitsOffset ? bitsOffset : tableEnd;
  size_t rowBytes = size_t(gdiRowBytes(int(w), h.biBitCount));
  if (rowBytes == 0 || off < tableEnd || off > size) return 0;
  std::vector<uint8_t> converted;
  if (rle) {
    // The coded size, when the header gives one, must be there.
    size_t coded = size - off;
    if (h.biSizeImage) {
      if (h.biSizeImage > coded) return 0;
      coded = h.biSizeImage;
    }
    if (!expandRle(dib + off, coded, h.biBitCount, w, hh, rowBytes, &converted)) return 0;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
  } else if ((size - off) / rowBytes < size_t(hh)) {
    return 0;
  }
  const uint8_t* bits = rle ? converted.data() : dib + off;
  if (rgb565) {
    // Rows of 5-6-5 pixels are rewritten as 5-5-5 by dropping the lowest green bit: 0xFFFF becomes
    // 0x7FFF and 0x07E0 becomes 0x03E0. Run-length data has 4 or 8 bits a pixel, so `bits` never
    // points into `converted` at this step.
    converted.assign(bits, bits + rowBytes * size_t(hh));
    for (size_t i = 0; i + 1 < converted.size(); i += 2) {
      uint16_t v = u16(&converted[i]);
      v = uint16_t(((v >> 11) << 10) | (((v >> 6) & 31) << 5) | (v & 31));
      converted[i] = uint8_t(v);
      converted[i + 1] = uint8_t(v >> 8);
    }
    bits = converted.data();
  }
  // mapColors needs the top row of the picture, which is the last one in memory when the rows are
  // bottom-up. With 16-byte rows and a height of 32 it starts at byte 496.
  if (h.biBitCount <= 8) mapColors(colors, bits + (h.biHeight < 0 ? 0 : rowBytes * size_t(hh - 1)), h.biBitCount, flags);
  std::vector<uint8_t> info(sizeof h + colors.size() * sizeof(RGBQUAD));
  // The header is rewritten to match what follows it: the plain size, with exactly the colours
  // collected above, whatever header and table format came in.
  h.biSize = sizeof h;
  h.biClrUsed = DWORD(colors.size());
  std::memcpy(info.data(), &h, sizeof h);
  if (!colors.empty()) std::memcpy(info.data() + sizeof h, colors.data(), colors.size() * sizeof(RGBQUAD));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  GDI_LOCK;
  // A DIB section keeps the depth and row order of the image, so the rows are copied as they are.
  // Otherwise the pixels are converted to 1 or 32 bits.
  if (flags & LR_CREATEDIBSECTION) {
    auto b = gdiDibNew(bi, DIB_RGB_COLORS, info.size());
    if (!b) return 0;
    std::memcpy(b->bits, bits, rowBytes * size_t(hh));
    b->pull();
    return gdiNew(GDI_BITMAP, b);
  }
  auto b = gdiBitmapNew(int(w), int(hh), (h.biBitCount == 1 || (flags & LR_MONOCHROME)) ? 1 : 32);
  if (!b || !gdiDibRead(*b, h, colors.data(), int(colors.size()), bits, rowBytes * size_t(hh))) return 0;
  return gdiNew(GDI_BITMAP, b);
}

HBITMAP bitmapFromFile(const std::vector<uint8_t>& f, UINT flags) {
  // 14 bytes of file header and the 12 of the smallest info header are the least that can be read.
  if (f.size() < 14 + 12 || f[0] != 'B' || f[1] != 'M') return 0;
  uint32_t offBits = u32(&f[10]);
  if (offBits < 14 || offBits > f.size()) return 0;
  // The file counts the bits' offset from its start, the DIB from its own header, hence the 14
  // taken off. An offset of exactly 14 turns into 0 and so means right after the table.
  return bitmapFromDib(f.data() + 14, f.size() - 14, offBits - 14, flags);
}

// The entry of an icon directory closest to the size asked for (0: the first).
int bestEntry(const std::vector<std::pair<int, int>>& sizes, int cx, int cy) {
  if (sizes.empty()) return -1;
  if (cx == 0 && cy == 0) return 0;
  int best = 0;
  long bestD = -1;
  for (size_t i = 0; i < sizes.size(); i++) {
    long d = std::labs(long(sizes[i].first) - cx) + std::labs(long(sizes[i].second) - cy);
    // The distance is the sum of the width and height differences, and a tie keeps the earlier
    // entry. For 40 x 40 among 16, 32 and 48 square the distances are 48, 16 and 16, so 32 is
    // chosen.
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return best;
}

HICON iconFromFile(const std::vector<uint8_t>& f, UINT type, int cx, int cy) {
  if (f.size() < 6 || u16(&f[0]) != 0) return 0;
  uint16_t kind = u16(&f[2]), count = u16(&f[4]);
  if ((type == IMAGE_ICON && kind != 1) || (type == IMAGE_CURSOR && kind != 2) || count == 0) return 0;
  if (f.size() < 6 + size_t(count) * 16) return 0;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < count; i++) {
    const uint8_t* e = &f[6 + size_t(i) * 16];
    // The directory stores each side in one byte, where 0 stands for 256.
    sizes.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256});
  }
  const uint8_t* e = &f[6 + size_t(bestEntry(sizes, cx, cy)) * 16];
  uint32_t bytes = u32(e + 8), offset = u32(e + 12);
  // Comparing with the space left after offset avoids adding two 32-bit values from the file,
  // whose sum could wrap.
  if (offset > f.size() || bytes > f.size() - offset) return 0;
  // In a cursor file these two fields hold the hot spot. In an icon file they mean something else,
  // which does no harm because gdiIconFromImage ignores the hot spot for icons.
  return gdiIconFromImage(f.data() + offset, bytes, kind == 1, u16(e + 4), u16(e + 6));
}

HICON iconFromResource(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy) {
  // Two lookups are needed: the group resource is a directory of 14-byte entries, and the last two
  // bytes of the chosen entry are the id of the resource with the image itself. Cursors use type
  // 12 for the group and 1 for the image.
  HRSRC group = FindResourceA(instance, name, MAKEINTRESOURCEA(type == IMAGE_ICON ? RT_GROUP_ICON_ID : 12));
  if (!group) return 0;
  const auto* g = static_cast<const uint8_t*>(LockResource(LoadResource(instance, group)));
  DWORD size = SizeofResource(instance, group);
  if (!g || size < 6) return 0;
  uint16_t count = u16(g + 4);
  if (count == 0 || size < 6 + size_t(count) * 14) return 0;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < count; i++) {
    const uint8_t* e = g + 6 + size_t(i) * 14;
    sizes.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256});
  }
  uint16_t id = u16(g + 6 + size_t(bestEntry(sizes, cx, cy)) * 14 + 12);
  HRSRC img = FindResourceA(instance, MAKEINTRESOURCEA(id), type == IMAGE_ICON ? RT_ICON : MAKEINTRESOURCEA(1));
  if (!img) return 0;
  const auto* d = static_cast<const uint8_t*>(LockResource(LoadResource(instance, img)));
  DWORD dsize = SizeofResource(instance, img);
  if (!d) return 0;
  if (type == IMAGE_CURSOR) {
    // A cursor image starts with its hot spot.
    if (dsize < 4) return 0;
    return gdiIconFromImage(d + 4, dsize - 4, false, u16(d), u16(d + 2));
  }
  return gdiIconFromImage(d, dsize, true, 0, 0);
}
}  // namespace

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || type > IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  gdiState();
  // Icons and cursors both take the system icon size here. Bitmaps are left out, so a zero size
  // keeps their own dimensions.
  if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
    if (cx == 0) cx = GetSystemMetrics(SM_CXICON);
    if (cy == 0) cy = GetSystemMetrics(SM_CYICON);
  }
  HANDLE h = 0;
  if (flags & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::vector<uint8_t> f;
    // Any failure to read ends up as ERROR_FILE_NOT_FOUND, including a file above the size cap or
    // a short read.
    if (!readFile(name, &f)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    h = type == IMAGE_BITMAP ? bitmapFromFile(f, flags) : iconFromFile(f, type, cx, cy);
  } else if (type == IMAGE_BITMAP) {
    HRSRC r = FindResourceA(instance, name, RT_BITMAP);
    if (!r) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
    const auto* d = static_cast<const uint8_t*>(LockResource(LoadResource(instance, r)));
    h = d ? bitmapFromDib(d, SizeofResource(instance, r), 0, flags) : 0;
  } else {
    h = iconFromResource(instance, name, type, cx, cy);
    // For icon resources a malformed image gives the same error as a missing name, since
    // iconFromResource answers 0 for both.
    if (!h) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
  }
  if (!h) SetLastError(ERROR_INVALID_DATA);
  // Bitmaps are scaled after loading, and only when both sides are given. The unscaled bitmap is
  // deleted even if the copy fails, in which case the caller gets 0.
  if (h && type == IMAGE_BITMAP && cx > 0 && cy > 0) {
    HANDLE scaled = CopyImage(h, IMAGE_BITMAP, cx, cy, flags & LR_CREATEDIBSECTION);
    DeleteObject(h);
    h = scaled;
  }
  return h;
}

namespace {
// The system's own images for the predefined ids: 32 x 32, a white field in
// a black frame with a mark whose colour and shape tell the ids apart.
HBITMAP predefinedBitmap(uint32_t id) {
  bool first = id >= PREDEFINED_BITMAP_FIRST && id <= PREDEFINED_BITMAP_FIRST_END;
  bool second = id >= PREDEFINED_BITMAP_SECOND && id <= PREDEFINED_BITMAP_SECOND_END;
  if (!first && !second) return 0;
  static const COLORREF marks[] = {RGB(0, 0, 192), RGB(192, 0, 0), RGB(0, 128, 0), RGB(192, 160, 0)};
  // Both id ranges share one numbering, with the second range starting at 5, so colour and bar
  // pattern follow from n alone.
  int n = int(first ? id - PREDEFINED_BITMAP_FIRST : 5 + id - PREDEFINED_BITMAP_SECOND);
  GDI_LOCK;
  auto b = gdiBitmapNew(PREDEFINED_BITMAP_SIZE, PREDEFINED_BITMAP_SIZE, 32);
  if (!b) return 0;
  const int s = PREDEFINED_BITMAP_SIZE;
  uint32_t mark = gdiPixel(marks[n % 4]);
  for (int y = 0; y < s; y++)
    for (int x = 0; x < s; x++) {
      bool frame = x == 0 || y == 0 || x == s - 1 || y == s - 1;
      // n + 1 bars across the field, every fourth id's bars down it instead
      int along = (n / 4) % 2 ? x : y;
      // Bars are two pixels wide and stay between 4 and 27. For n = 5 the spacing is 24 / 2 = 12
      // and `along` is x, which gives upright bars at columns 4-5 and 16-17 in the second colour.
      bool bar = along >= 4 && along < 28 && ((along - 4) % (24 / ((n % 5) + 2))) < 2;
      b->surface->at(x, y) = frame ? 0xFF000000u : bar ? mark : 0xFFFFFFFFu;
    }
  b->surface->flush();
  return gdiNew(GDI_BITMAP, b);
}
}  // namespace

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  // An integer id without a module asks for one of the system's images; everything else goes
  // through LoadImageA at its own size.
  if (!instance && IS_INTRESOURCE(name)) {
    gdiState();
    HBITMAP b = predefinedBitmap(uint32_t(reinterpret_cast<uintptr_t>(name)));
    if (!b) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return b;
  }
  return LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, 0);
}

HICON ExtractIconA(HINSTANCE, LPCSTR file, UINT index) {
  if (!file || !*file) return 0;
  gdiState();
  std::vector<uint8_t> f;
  if (!readFile(file, &f)) return 0;
  // The return value is not always a handle: 1 says that the file was read but isn't a valid icon
  // file, and an index of 0xFFFFFFFF gets the number of icons. 0 means that the file, the index or
  // the image failed.
  if (f.size() < 6 || u16(&f[0]) != 0 || u16(&f[2]) != 1) return HICON(1);
  uint16_t count = u16(&f[4]);
  if (f.size() < 6 + size_t(count) * 16) return HICON(1);
  if (index == 0xFFFFFFFFu) return HICON(count);
  if (index >= count) return 0;
  const uint8_t* e = &f[6 + size_t(index) * 16];
  uint32_t bytes = u32(e + 8), offset = u32(e + 12);
  if (offset > f.size() || bytes > f.size() - offset) return 0;
  return gdiIconFromImage(f.data() + offset, bytes, true, 0, 0);
}

HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
  // Icons and cursors are duplicated at their own size; cx, cy and flags have no effect on them.
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) return CopyIcon(image);
  GDI_LOCK;
  auto b = gdiObj<BITMAP_T>(image, GDI_BITMAP);
  if (!b || type != IMAGE_BITMAP) return 0;
  b->pull();
  // A side of zero or less keeps the source's length, each side on its own.
  int w = cx > 0 ? cx : b->width, h = cy > 0 ? cy : b->height;
  auto c = gdiBitmapNew(w, h, (flags & LR_MONOCHROME) || b->bpp == 1 ? 1 : 32);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Each target pixel takes one source pixel without blending: shrinking 32 columns to 16, x =
      // 5 reads column 10. The product is formed in 64 bits so that large sizes can't overflow,
      // and the result stays below the source size.
      uint32_t p = b->surface->at(int(int64_t(x) * b->width / w), int(int64_t(y) * b->height / h));
      c->surface->at(x, y) = c->bpp == 1 ? gdiMonoPixel(p) : p;
    }
  return gdiNew(GDI_BITMAP, c);
}
