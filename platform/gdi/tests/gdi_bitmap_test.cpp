// Bitmaps: monochrome conversion, DIB layouts and round trips, stretching,
// BMP and ICO files.
#include <cstdio>
#include <cstring>

#include "platform/clipboard/clipboard.h"
#include "platform/gdi/tests/gdifixture.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
struct DIB_INFO_T {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};
DIB_INFO_T info(int w, int h, int bpp) {
  DIB_INFO_T i{};
  i.h.biSize = sizeof i.h;
  i.h.biWidth = w;
  i.h.biHeight = h;
  i.h.biPlanes = 1;
  i.h.biBitCount = WORD(bpp);
  if (bpp <= 8)
    for (int k = 0; k < (1 << bpp); k++) i.colors[k] = RGBQUAD{BYTE(k * 7), BYTE(255 - k), BYTE(k * 3), 0};
  return i;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
// The start of a 40-byte info header at `at`: its size, w x h, one plane, `bpp` bits.
void putInfoHeader(std::vector<uint8_t>& v, size_t at, uint32_t w, uint32_t h, uint16_t bpp) {
  put32(v, at, 40);
  put32(v, at + 4, w);
  put32(v, at + 8, h);
  put16(v, at + 12, 1);
  put16(v, at + 14, bpp);
}
// A 24-bit BMP file of w x h whose header claims `claimH` rows; every pixel
// (x, y) is (x * 40, y * 40, 200), rows bottom-up.
std::vector<uint8_t> bmpFile(int w, int h, int claimH) {
  int row = ((w * 24 + 31) / 32) * 4;
  std::vector<uint8_t> f(54 + size_t(row) * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, uint32_t(f.size()));
  put32(f, 10, 54);
  putInfoHeader(f, 14, uint32_t(w), uint32_t(claimH), 24);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &f[54 + size_t(h - 1 - y) * row + size_t(x) * 3];
      p[0] = 200;
      p[1] = uint8_t(y * 40);
      p[2] = uint8_t(x * 40);
    }
  return f;
}
// A run-length coded BMP file of w x h with `bpp` bits a pixel; colour k
// of its table is RGB(k * 20, 0, 100). `sizeImage` is the header's coded size.
std::vector<uint8_t> rleFile(int bpp, int w, int h, const std::vector<uint8_t>& codes, uint32_t sizeImage = 0) {
  size_t table = size_t(1) << bpp, off = 54 + table * 4;
  std::vector<uint8_t> f(off, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 10, uint32_t(off));
  putInfoHeader(f, 14, uint32_t(w), uint32_t(h), uint16_t(bpp));
  put32(f, 30, bpp == 8 ? BI_RLE8 : BI_RLE4);
  put32(f, 34, sizeImage);
  for (size_t k = 0; k < table; k++) {
    f[54 + k * 4] = 100;
    f[54 + k * 4 + 2] = uint8_t(k * 20);
  }
  f.insert(f.end(), codes.begin(), codes.end());
  put32(f, 2, uint32_t(f.size()));
  return f;
}
// A 4 x 3 picture: the bottom row four of colour 1, the middle a literal
// 2 3 4 and a run of one 5, the top a delta of two and two of 6.
const std::vector<uint8_t> RLE8_CODES = {4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0, 0, 2, 2, 0, 2, 6, 0, 1};
const int RLE8_PIXELS[3][4] = {{0, 0, 6, 6}, {2, 3, 4, 5}, {1, 1, 1, 1}};   // top row first
}  // namespace

TEST_F(GdiTest, MonochromeZeroBitsTakeTheTextColour) {
  const BYTE bits[2] = {0x40, 0};   // pixel 0 is 0, pixel 1 is 1 (rows padded to 16 bits)
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  HDC src = CreateCompatibleDC(0);
  SelectObject(src, mono);
  HDC dst = memDc(2, 1, 0);
  SetTextColor(dst, RGB(255, 0, 0));
  SetBkColor(dst, RGB(0, 0, 255));
  BitBlt(dst, 0, 0, 2, 1, src, 0, 0, SRCCOPY);
  EXPECT_EQ(px(dst, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(px(dst, 1, 0), RGB(0, 0, 255));
  // Colour to monochrome: the source's background colour becomes 1 (white).
  SetPixel(dst, 0, 0, RGB(9, 9, 9));
  SetBkColor(dst, RGB(9, 9, 9));
  BitBlt(src, 0, 0, 2, 1, dst, 0, 0, SRCCOPY);
  EXPECT_EQ(px(src, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(px(src, 1, 0), RGB(0, 0, 0));
  DeleteDC(src);
  DeleteObject(mono);
}

TEST_F(GdiTest, TwentyFourBitDibRowsArePaddedAndRoundTrip) {
  DIB_INFO_T i = info(3, 2, 24);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, 0, 0);
  ASSERT_NE(dib, 0u);
  ASSERT_NE(bits, nullptr);
  BITMAP bm{};
  GetObjectA(dib, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidthBytes, 12) << "9 bytes of pixels padded to 12";
  EXPECT_EQ(bm.bmBits, bits);
  std::vector<uint8_t> in(24, 0);
  for (int r = 0; r < 2; r++)
    for (int b = 0; b < 9; b++) in[size_t(r) * 12 + b] = uint8_t(r * 100 + b * 11 + 1);
  EXPECT_EQ(SetDIBits(0, dib, 0, 2, in.data(), reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::memcmp(bits, in.data(), in.size()), 0) << "the section's own bits";
  std::vector<uint8_t> out(24, 0xEE);
  HDC dc = GetDC(0);
  EXPECT_EQ(GetDIBits(dc, dib, 0, 2, out.data(), reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 2);
  ReleaseDC(0, dc);
  EXPECT_EQ(out, in);
  // The bottom-up DIB's first row is the picture's bottom row.
  HDC mem = CreateCompatibleDC(0);
  SelectObject(mem, dib);
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(in[2], in[1], in[0]));
  DeleteDC(mem);
  DeleteObject(dib);
}

TEST_F(GdiTest, DibSectionsOfEveryDepthRoundTripBothWays) {
  for (int bpp : {1, 4, 8, 16, 24, 32})
    for (int dir : {1, -1}) {
      DIB_INFO_T i = info(5, 3 * dir, bpp);
      void* bits = nullptr;
      HBITMAP dib = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, 0, 0);
      ASSERT_NE(dib, 0u) << bpp;
      int row = ((5 * bpp + 31) / 32) * 4;
      std::vector<uint8_t> in(size_t(row) * 3, 0);
      for (int r = 0; r < 3; r++)
        for (int x = 0; x < 5; x++) {
          // Values each depth holds exactly: palette indexes, 5-bit channels, bytes.
          uint32_t v = uint32_t(r * 5 + x);
          if (bpp <= 8) {
            int per = 8 / bpp, idx = int(v % (1u << bpp));
            in[size_t(r) * row + x / per] |= uint8_t(idx << ((per - 1 - x % per) * bpp));
          } else if (bpp == 16) {
            put16(in, size_t(r) * row + size_t(x) * 2, uint16_t((v << 10) | (v << 5) | (31 - v)));
          } else {
            int n = bpp / 8;
            for (int k = 0; k < 3; k++) in[size_t(r) * row + size_t(x) * n + k] = uint8_t(v * 17 + k);
          }
        }
      std::memcpy(bits, in.data(), in.size());
      HDC mem = CreateCompatibleDC(0);
      SelectObject(mem, dib);
      // Drawing through the DC keeps the section's bits in its own format.
      SetPixel(mem, 0, 0, GetPixel(mem, 0, 0));
      DeleteDC(mem);
      EXPECT_EQ(std::memcmp(bits, in.data(), in.size()), 0) << bpp << " " << dir;
      std::vector<uint8_t> out(in.size(), 0);
      HDC dc = GetDC(0);
      EXPECT_EQ(GetDIBits(dc, dib, 0, 3, out.data(), reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 3);
      ReleaseDC(0, dc);
      EXPECT_EQ(out, in) << bpp << " " << dir;
      DeleteObject(dib);
    }
}

TEST_F(GdiTest, StretchBltTakesTheNearestPixel) {
  HDC src = memDc(2, 1, 0), dst = memDc(4, 2, RGB(255, 255, 255));
  SetPixel(src, 0, 0, RGB(10, 0, 0));
  SetPixel(src, 1, 0, RGB(20, 0, 0));
  StretchBlt(dst, 0, 0, 4, 2, src, 0, 0, 2, 1, SRCCOPY);
  const COLORREF want[4] = {RGB(10, 0, 0), RGB(10, 0, 0), RGB(20, 0, 0), RGB(20, 0, 0)};
  for (int x = 0; x < 4; x++) {
    EXPECT_EQ(px(dst, x, 0), want[x]);
    EXPECT_EQ(px(dst, x, 1), want[x]);
  }
  // A negative width mirrors.
  StretchBlt(dst, 3, 0, -4, 1, src, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(px(dst, 0, 0), RGB(20, 0, 0));
  EXPECT_EQ(px(dst, 3, 0), RGB(10, 0, 0));
}

TEST_F(GdiTest, BmpFilesLoadAndShortOnesFail) {
  std::string good = temp("good.bmp"), shortFile = temp("short.bmp");
  writeFile(good, bmpFile(3, 2, 2));
  writeFile(shortFile, bmpFile(3, 2, 40));
  HBITMAP b = HBITMAP(LoadImageA(0, good.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(b, 0u);
  BITMAP bm{};
  GetObjectA(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  HDC mem = CreateCompatibleDC(0);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 2, 1), RGB(80, 40, 200));
  DeleteDC(mem);
  DeleteObject(b);
  SetLastError(0);
  EXPECT_EQ(LoadImageA(0, shortFile.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u) << "claims 40 rows, holds 2";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  std::vector<uint8_t> bad = bmpFile(3, 2, 2);
  put32(bad, 10, 0xFFFFFF00u);   // bits offset past the end
  writeFile(shortFile, bad);
  EXPECT_EQ(LoadImageA(0, shortFile.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(LoadImageA(0, temp("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
}

TEST_F(GdiTest, IconFilesLoadAndDrawThroughTheirMask) {
  // A 2 x 2 32-bit icon: XOR pixels red, AND mask 1 (transparent) at the right column.
  std::vector<uint8_t> f(6 + 16 + 40 + 16 + 8, 0);
  put16(f, 2, 1);
  put16(f, 4, 1);
  f[6] = 2;
  f[7] = 2;
  put16(f, 10, 1);
  put16(f, 12, 32);
  put32(f, 14, 40 + 16 + 8);
  put32(f, 18, 22);
  putInfoHeader(f, 22, 2, 4, 32);
  for (int p = 0; p < 4; p++) f[62 + size_t(p) * 4 + 2] = 255;
  f[78] = 0x40;   // mask row 0: pixel 1 set
  f[82] = 0x40;
  std::string path = temp("a.ico");
  writeFile(path, f);
  HICON ic = HICON(LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(ic, 0u);
  HDC dc = memDc(2, 2, RGB(0, 255, 0));
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, ic, 0, 0, 0, 0, DI_NORMAL));
  EXPECT_EQ(px(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(px(dc, 1, 0), RGB(255, 255, 0)) << "AND keeps green, XOR adds red";
  DestroyIcon(ic);
  put32(f, 18, 4000);   // the image offset past the end
  writeFile(path, f);
  EXPECT_EQ(LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), 0u);
  put32(f, 18, 22);
  put16(f, 2, 2);       // a cursor file is no icon file
  writeFile(path, f);
  EXPECT_EQ(LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), 0u);
}

TEST_F(GdiTest, IconsFromBitmapsDrawAndDescribeThemselves) {
  HDC colorDc = memDc(2, 1, RGB(0, 0, 200));
  HBITMAP color = HBITMAP(GetCurrentObject(colorDc, OBJ_BITMAP));
  const BYTE maskBits[2] = {0x00, 0};
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON ic = CreateIconIndirect(&ii);
  ASSERT_NE(ic, 0u);
  DeleteObject(mask);
  HDC dc = memDc(2, 1, RGB(255, 255, 255));
  DrawIconEx(dc, 0, 0, ic, 0, 0, 0, 0, DI_NORMAL);
  EXPECT_EQ(px(dc, 1, 0), RGB(0, 0, 200));
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(ic, &back));
  BITMAP bm{};
  GetObjectA(back.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  EXPECT_TRUE(DestroyIcon(ic));
  EXPECT_FALSE(DestroyIcon(ic));
}

TEST_F(GdiTest, BitmapsAndIconsLoadFromTheProgramsResources) {
  HMODULE prog = GetModuleHandleA(nullptr);
  // A packed DIB: 2 x 1, 24 bits, blue then white.
  std::vector<uint8_t> dib(40 + 8, 0);
  putInfoHeader(dib, 0, 2, 1, 24);
  dib[40] = 255;
  dib[43] = dib[44] = dib[45] = 255;
  ASSERT_TRUE(platModuleAddResource(prog, RT_BITMAP, MAKEINTRESOURCEA(7), 0, dib.data(), DWORD(dib.size())));
  ASSERT_TRUE(platModuleAddResource(prog, RT_BITMAP, MAKEINTRESOURCEA(8), 0, dib.data(), 44));
  HBITMAP b = LoadBitmapA(prog, MAKEINTRESOURCEA(7));
  ASSERT_NE(b, 0u);
  HDC mem = CreateCompatibleDC(0);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 1, 0), RGB(255, 255, 255));
  DeleteDC(mem);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmapA(prog, MAKEINTRESOURCEA(8)), 0u) << "the bits are cut short";
  EXPECT_EQ(LoadBitmapA(prog, MAKEINTRESOURCEA(9)), 0u);
  // An icon group naming image 3: a 1 x 1 32-bit image with its mask.
  std::vector<uint8_t> img(40 + 4 + 4, 0);
  putInfoHeader(img, 0, 1, 2, 32);
  img[41] = 200;
  std::vector<uint8_t> group(6 + 14, 0);
  put16(group, 2, 1);
  put16(group, 4, 1);
  group[6] = 1;
  group[7] = 1;
  put32(group, 14, DWORD(img.size()));
  put16(group, 18, 3);
  ASSERT_TRUE(platModuleAddResource(prog, RT_ICON, MAKEINTRESOURCEA(3), 0, img.data(), DWORD(img.size())));
  ASSERT_TRUE(platModuleAddResource(prog, RT_GROUP_ICON, "APPICON", 0, group.data(), DWORD(group.size())));
  HICON ic = HICON(LoadImageA(prog, "APPICON", IMAGE_ICON, 0, 0, 0));
  ASSERT_NE(ic, 0u);
  HDC dc = memDc(1, 1, RGB(255, 255, 255));
  DrawIconEx(dc, 0, 0, ic, 0, 0, 0, 0, DI_NORMAL);
  EXPECT_EQ(px(dc, 0, 0), RGB(0, 200, 0));
  DestroyIcon(ic);
}

TEST_F(GdiTest, BmpFilesWithBitFieldsInThePlainLayouts) {
  // 1 x 1 files with three masks after the info header; the pixel is pure red.
  struct CASE {
    int bpp;
    uint32_t masks[3];
    uint32_t pixel;
    bool loads;
  };
  const CASE cases[] = {
      {32, {0xFF0000, 0xFF00, 0xFF}, 0xFF0000, true},
      {16, {0x7C00, 0x3E0, 0x1F}, 0x7C00, true},
      {16, {0xF800, 0x7E0, 0x1F}, 0xF800, true},
      {32, {0xFF, 0xFF00, 0xFF0000}, 0xFF, false},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> f(14 + 40 + 12 + 4, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, 14 + 40 + 12);
    putInfoHeader(f, 14, 1, 1, uint16_t(c.bpp));
    put32(f, 30, BI_BITFIELDS);
    for (int k = 0; k < 3; k++) put32(f, 54 + size_t(k) * 4, c.masks[k]);
    put32(f, 66, c.pixel);
    std::string path = temp("bf.bmp");
    writeFile(path, f);
    HBITMAP b = HBITMAP(LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    EXPECT_EQ(b != 0, c.loads) << c.bpp << " " << c.masks[0];
    if (!b) continue;
    HDC mem = CreateCompatibleDC(0);
    SelectObject(mem, b);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0)) << c.bpp << " " << c.masks[0];
    DeleteDC(mem);
    DeleteObject(b);
  }
}

TEST_F(GdiTest, RunLengthCodedBmpFilesLoad) {
  struct CASE_T {
    int bpp, w, h;
    std::vector<uint8_t> codes;
    std::vector<std::vector<int>> pixels;   // top row first
  };
  const CASE_T cases[] = {
      {8, 4, 3, RLE8_CODES, {{0, 0, 6, 6}, {2, 3, 4, 5}, {1, 1, 1, 1}}},
      // 4 bits: a run alternates its two nibbles; a literal of three takes two bytes.
      {4, 4, 2, {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 1, 0x70, 0, 1}, {{3, 4, 5, 7}, {1, 2, 1, 2}}},
      // A literal of odd length is padded; an end of line may end the last row.
      {4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 1}, {{1, 2, 3, 4, 5}}},
  };
  for (const CASE_T& c : cases) {
    std::string path = temp("rle.bmp");
    writeFile(path, rleFile(c.bpp, c.w, c.h, c.codes));
    HBITMAP b = HBITMAP(LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(b, 0u) << c.bpp;
    HDC mem = CreateCompatibleDC(0);
    SelectObject(mem, b);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++)
        EXPECT_EQ(GetPixel(mem, x, y), RGB(c.pixels[size_t(y)][size_t(x)] * 20, 0, 100)) << c.bpp << " at " << x << "," << y;
    DeleteDC(mem);
    DeleteObject(b);
  }
  // As a DIB section too.
  std::string path = temp("rle.bmp");
  writeFile(path, rleFile(8, 4, 3, RLE8_CODES, uint32_t(RLE8_CODES.size())));
  HBITMAP b = HBITMAP(LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(b, 0u);
  HDC mem = CreateCompatibleDC(0);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 3, 0), RGB(RLE8_PIXELS[0][3] * 20, 0, 100));
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(RLE8_PIXELS[1][0] * 20, 0, 100));
  DeleteDC(mem);
  DeleteObject(b);
}

TEST_F(GdiTest, DamagedRunLengthCodedBmpFilesFail) {
  std::string path = temp("bad.bmp");
  auto loads = [&](const std::vector<uint8_t>& file) {
    writeFile(path, file);
    HANDLE h = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (h) DeleteObject(h);
    return h != 0;
  };
  struct CASE_T {
    const char* what;
    int bpp;
    std::vector<uint8_t> codes;
  };
  const CASE_T cases[] = {
      {"a run past the row's end", 8, {5, 1, 0, 1}},
      {"a run of 4 bits past the row's end", 4, {5, 0x11, 0, 1}},
      {"a literal past the row's end", 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
      {"a literal past the data", 8, {0, 200, 1, 2}},
      {"a delta past the right edge", 8, {0, 2, 5, 0, 0, 1}},
      {"a delta past the top", 8, {0, 2, 0, 4, 0, 1}},
      {"a delta cut short", 8, {0, 2, 1}},
      {"a run above the top row", 8, {0, 2, 0, 3, 1, 1, 0, 1}},
      {"more rows than the image", 8, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
      {"no end mark", 8, {4, 1, 0, 0}},
      {"nothing", 8, {}},
  };
  for (const CASE_T& c : cases) EXPECT_FALSE(loads(rleFile(c.bpp, 4, 3, c.codes))) << c.what;
  // Every cut of a good file fails; the whole one loads.
  for (size_t n = 0; n < RLE8_CODES.size(); n++)
    EXPECT_FALSE(loads(rleFile(8, 4, 3, std::vector<uint8_t>(RLE8_CODES.begin(), RLE8_CODES.begin() + long(n))))) << n;
  EXPECT_TRUE(loads(rleFile(8, 4, 3, RLE8_CODES)));
  // A header that claims more coded bytes than the file has, a top-down
  // coded image, and a coding that does not match the depth.
  EXPECT_FALSE(loads(rleFile(8, 4, 3, RLE8_CODES, 4096)));
  std::vector<uint8_t> topDown = rleFile(8, 4, 3, RLE8_CODES);
  put32(topDown, 22, uint32_t(-3));
  EXPECT_FALSE(loads(topDown));
  std::vector<uint8_t> mismatch = rleFile(8, 4, 3, RLE8_CODES);
  put32(mismatch, 30, BI_RLE4);
  EXPECT_FALSE(loads(mismatch));
  // Random damage never reads or writes outside the image (the sanitizer
  // build checks it); it may load or fail.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int round = 0; round < 400; round++) {
    int bpp = round % 2 ? 8 : 4;
    std::vector<uint8_t> codes(size_t(4 + next() % 60));
    for (uint8_t& b : codes) b = uint8_t(next() % 4 == 0 ? next() % 3 : next());
    loads(rleFile(bpp, int(1 + next() % 9), int(1 + next() % 9), codes));
  }
}

// A bitmap the layer cannot hold (a side past 32767, or more pixels than
// it allows) is refused by every call that would make one, on every kind of
// DC: no call draws from a bitmap that has no pixels.
TEST_F(GdiTest, BitmapsTooLargeToHoldAreRefusedEverywhere) {
  struct CASE_T {
    int w, h;
  } cases[] = {{1, 40000}, {40000, 1}, {5000, 5000}};
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(mem, target);
  HDC meta = CreateEnhMetaFileA(mem, nullptr, nullptr, nullptr);
  ASSERT_TRUE(meta);
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    DIB_INFO_T i = info(c.w, c.h, 1);
    std::vector<uint8_t> bits(size_t((c.w + 31) / 32 * 4) * size_t(c.h), 0x55);
    for (HDC dc : {mem, meta})
      EXPECT_EQ(StretchDIBits(dc, 0, 0, 16, 16, 0, 0, c.w, c.h, bits.data(), reinterpret_cast<BITMAPINFO*>(&i),
                              DIB_RGB_COLORS, SRCCOPY),
                0);
    EXPECT_EQ(SetDIBitsToDevice(mem, 0, 0, DWORD(c.w), DWORD(c.h), 0, 0, 0, UINT(c.h), bits.data(),
                                reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS),
              0);
    EXPECT_FALSE(CreateCompatibleBitmap(screen, c.w, c.h));
    EXPECT_FALSE(CopyImage(target, IMAGE_BITMAP, c.w, c.h, 0));
  }
  DeleteEnhMetaFile(CloseEnhMetaFile(meta));
  SelectObject(mem, old);
  DeleteObject(target);
  DeleteDC(mem);
  ReleaseDC(0, screen);
}

namespace {
TEST_F(GdiTest, BitmapsRoundTripThroughTheClipboard) {
  platClipboardReset();
  std::vector<uint32_t> pixels(20 * 10);
  for (size_t k = 0; k < pixels.size(); k++) pixels[k] = uint32_t(k * 0x010203u) & 0xFFFFFFu;
  HBITMAP bm = CreateBitmap(20, 10, 1, 32, pixels.data());
  ASSERT_NE(bm, 0u);
  ASSERT_TRUE(OpenClipboard(0));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_BITMAP, bm), HANDLE(bm));
  EXPECT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(0));
  HBITMAP got = HBITMAP(GetClipboardData(CF_BITMAP));
  ASSERT_EQ(got, bm);
  std::vector<uint32_t> back(pixels.size(), 0xEEEEEEEEu);
  EXPECT_EQ(GetBitmapBits(got, LONG(back.size() * 4), back.data()), LONG(back.size() * 4));
  for (uint32_t& p : back) p &= 0xFFFFFFu;
  EXPECT_EQ(back, pixels);
  // Emptying deletes the bitmap the clipboard took.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetObjectType(bm), 0u);
}
}  // namespace
