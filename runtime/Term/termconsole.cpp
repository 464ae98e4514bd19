// The raster of the graphics commands' bitmap files: shown into and saved
// from as real 24-bit bitmap files.
#include "termconsole.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/fileio/platfile.h"

namespace {
// The 14-byte file header plus the 40-byte info header: where saved pixels start, and the least
// length a loaded file may have.
enum : int32_t { BMP_HEADER = 54 };

// Made, all 0, the first time a command draws or reads: a run without
// graphics does not fill 1.2 MB at every start.
std::vector<int32_t>& pixels() {
  static std::vector<int32_t> raster(size_t(GFX_WIDTH) * GFX_HEIGHT, 0);
  return raster;
}

// Points off the raster are dropped, so a bitmap may be shown partly outside it.
void plot(int32_t px, int32_t py, int32_t colour) {
  if (px < 0 || py < 0 || px >= GFX_WIDTH || py >= GFX_HEIGHT) return;
  pixels()[size_t(py) * GFX_WIDTH + size_t(px)] = colour;
}

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

// Stored colours keep to 24 bits, so -1 can only mean a point off the raster.
int32_t gfxPixel(int32_t px, int32_t py) {
  if (px < 0 || py < 0 || px >= GFX_WIDTH || py >= GFX_HEIGHT) return -1;
  return pixels()[size_t(py) * GFX_WIDTH + size_t(px)];
}

// The corners may come in either order; the right column and bottom row are left out, so 10 to 14
// saves columns 10 to 13. An empty rectangle fails before the file is opened.
bool gfxSaveBitmap(const char* file, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  int32_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
  uint32_t row = uint32_t(w * 3 + 3) & ~3u;
  std::vector<uint8_t> bytes(BMP_HEADER + size_t(row) * size_t(h), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(&bytes[2], uint32_t(bytes.size()));
  put32(&bytes[10], BMP_HEADER);
  put32(&bytes[14], 40);
  put32(&bytes[18], uint32_t(w));
  put32(&bytes[22], uint32_t(h));
  put16(&bytes[26], 1);
  put16(&bytes[28], 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Bitmap rows run from the bottom up, so file row 0 is raster row bottom - 1.
      int32_t c = gfxPixel(left + x, bottom - 1 - y);
      uint8_t* p = &bytes[BMP_HEADER + size_t(y) * row + size_t(x) * 3];
      // Points off the raster are saved as black.
      uint32_t v = c < 0 ? 0 : uint32_t(c);
      // Blue sits in the high byte of a colour and comes first in the file.
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
    }
  int fd = platOpenFile(file, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_NONE);
  if (fd < 0) return false;
  bool ok = platWriteFile(fd, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
  // The close comes first in the test so that it also runs after a short write.
  return platCloseFile(fd) == 0 && ok;
}

bool gfxShowBitmap(const char* file, int32_t left, int32_t top, int32_t size) {
  int fd = platOpenFile(file, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  int64_t length = platFileSize(fd);
  // An empty file, or one of 64 MB or more, leaves the vector empty and is refused below.
  std::vector<uint8_t> bytes(length > 0 && length < (64 << 20) ? size_t(length) : 0);
  bool ok = !bytes.empty() && platReadFile(fd, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
  platCloseFile(fd);
  if (!ok || bytes.size() < BMP_HEADER || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return false;
  int32_t w = int32_t(get32(&bytes[18])), h = int32_t(get32(&bytes[22]));
  uint32_t offset = get32(&bytes[10]);
  uint32_t row = uint32_t(w * 3 + 3) & ~3u;
  // The sum is taken in 64 bits so that a large offset cannot wrap past the length check. Negative
  // heights, which mark top-down bitmaps, are refused.
  if (w <= 0 || h <= 0 || w > GFX_WIDTH * 8 || h > GFX_HEIGHT * 8 ||
      uint64_t(offset) + uint64_t(row) * uint64_t(h) > bytes.size())
    return false;
  if (size < 1) size = 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &bytes[offset + size_t(h - 1 - y) * row + size_t(x) * 3];
      int32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
      // Each file pixel becomes a square: at size 2, x = 3 fills columns left + 6 and left + 7.
      for (int32_t dy = 0; dy < size; ++dy)
        for (int32_t dx = 0; dx < size; ++dx) plot(left + x * size + dx, top + y * size + dy, c);
    }
  return true;
}
