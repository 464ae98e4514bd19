// Bitmaps by name, BMP files of screen areas, captures, the clipboard's
// bitmap and icon files (well-formed and damaged).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdiscreen.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winbitmap.h"
#include "tests/support/testfiles.h"

namespace {
// Stores the low 16 bits of x, low byte first, and drops the rest, which put32 relies on when it
// passes the whole value. The vector must already reach at + 2, as nothing here grows it.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
// Two 16-bit halves, the low one first: 0x00010436 is stored as 36 04 01 00.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  put16(v, at, x);
  put16(v, at + 2, x >> 16);
}
// Reads back what put32 stores. Each char passes through uint8_t first, because a signed char of
// 0x80 or more would otherwise spread its sign over the higher bytes; the top byte is widened
// before the shift so that it cannot run into the sign of an int.
uint32_t get32(const std::string& s, size_t at) {
  return uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8) | (uint8_t(s[at + 2]) << 16) | (uint32_t(uint8_t(s[at + 3])) << 24);
}

// A 32-bit icon image of one colour; the AND mask marks the top row
// transparent (the mask's rows are bottom-up).
std::vector<uint8_t> iconImage(int w, int h, COLORREF colour) {
  // Colour rows take four bytes a pixel. Mask rows take one bit a pixel, rounded up to whole
  // 32-bit words: a width of 16 or 32 needs 4 bytes, a width of 48 needs (48 + 31) / 32 = 2 words,
  // so 8 bytes.
  size_t xorRow = size_t(w) * 4, andRow = size_t((w + 31) / 32) * 4;
  std::vector<uint8_t> v(40 + xorRow * size_t(h) + andRow * size_t(h), 0);
  put32(v, 0, 40);
  put32(v, 4, uint32_t(w));
  // The height in an icon's header counts the colour rows and the mask rows together, so an icon
  // 64 high states 128.
  put32(v, 8, uint32_t(h * 2));
  put16(v, 12, 1);
  put16(v, 14, 32);
  for (int i = 0; i < w * (h - 1); i++) {   // the top row (last in the bits) stays black
    uint8_t* p = &v[40 + size_t(i) * 4];
    // Pixels are stored blue, green, red; the fourth byte stays 0.
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
  }
  // The mask follows all the colour rows, and its last row is the picture's top one: for 64 x 64
  // it starts at 40 + 256 * 64 + 8 * 63 = 16928. Set mask bits keep what lies under the icon only
  // where the colour is black, which is why the loop above leaves that row alone.
  uint8_t* top = &v[40 + xorRow * size_t(h) + andRow * size_t(h - 1)];
  std::memset(top, 0xFF, andRow);
  return v;
}

// An icon file of the images, their entries in order.
std::vector<uint8_t> iconFile(const std::vector<std::vector<uint8_t>>& images, const std::vector<int>& sides,
                              uint16_t type = 1) {
  // A 6-byte header and a 16-byte entry for each image come first, and the images are appended
  // behind them. There must be a side for each image.
  std::vector<uint8_t> f(6 + 16 * images.size(), 0);
  put16(f, 2, type);
  put16(f, 4, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    size_t e = 6 + 16 * i;
    // A side has one byte here, so 256 is written as 0, the format's code for it. The height
    // repeats the width: the images are square.
    f[e] = uint8_t(sides[i] == 256 ? 0 : sides[i]);
    f[e + 1] = f[e];
    put16(f, e + 4, 1);
    put16(f, e + 6, 32);
    put32(f, e + 8, uint32_t(images[i].size()));
    // The offset has to be taken before the insert, while the file's size is still the place where
    // this image will land: 22 in a file of one image, 70 for the first of four.
    put32(f, e + 12, uint32_t(f.size()));
    f.insert(f.end(), images[i].begin(), images[i].end());
  }
  return f;
}

// Reads one pixel through a temporary memory DC. The bitmap is selected out again before the DC
// goes, so the caller can still delete it or select it elsewhere; it must not be selected into
// another DC when it is passed in.
COLORREF pixelOf(HBITMAP b, int x, int y) {
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, b);
  COLORREF c = GetPixel(mem, x, y);
  SelectObject(mem, old);
  DeleteDC(mem);
  return c;
}

SIZE sizeOf(HBITMAP b) {
  BITMAP bm{};
  GetObjectA(b, int(sizeof bm), &bm);
  return SIZE{bm.bmWidth, bm.bmHeight};
}

// The colour of the pattern drawn at (x, y) of the test window.
COLORREF pattern(int x, int y) { return RGB(BYTE(x * 12), BYTE(y * 20), BYTE((x + y) % 2 ? 255 : 0)); }

// Gives each test a new directory under /tmp and a reset clipboard. TearDown resets the clipboard
// and the screen and removes the directory before the window layer itself is taken down.
class Bitmaps : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vxbmpXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    platClipboardReset();
  }
  void TearDown() override {
    platClipboardReset();
    platGdiResetScreen();
    // With an error_code a failed removal does not throw, so the base class's TearDown still runs.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    WindowLayer::TearDown();
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // The same as a program names it: drive and backslashes.
  std::string dosPath(const char* name) const {
    // The path is absolute, so the drive goes straight in front: /tmp/vxbmpAB/GREY.BMP becomes
    // C:\tmp\vxbmpAB\GREY.BMP.
    std::string p = "C:" + path(name);
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  void write(const char* name, const std::vector<uint8_t>& bytes) const {
    // Opening truncates, so a test can write the same name again for each of its cases; the stream
    // closes on return, before the code under test opens the file.
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A popup window at (40, 30), 20 x 10, showing the pattern.
  HWND patternWindow() {
    HWND w = CreateWindowExA(0, "VxForeign", "", WS_POPUP | WS_VISIBLE, 40, 30, 20, 10, 0, 0, winClassInstance(), nullptr);
    windows_.push_back(w);
    // Pumping comes before the drawing, so that nothing it does to the new window lands on top of
    // the pattern.
    platUserPump();
    HDC dc = GetDC(w);
    // With x up to 19 and y up to 9 the pattern's red and green reach 228 and 180 and do not wrap,
    // so no two pixels share a colour and a shifted or flipped copy shows.
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 20; x++) SetPixel(dc, x, y, pattern(x, y));
    ReleaseDC(w, dc);
    return w;
  }
  std::string dir_;
};

TEST_F(Bitmaps, ASavedScreenRectangleIsTheSameFileForAnyCornerOrderAndLoadsBackAsThePattern) {
  patternWindow();
  // The window's rectangle, x 40 to 60 and y 30 to 40, named from each of its four corners. The
  // right and bottom edges are exclusive, which gives 20 x 10 pixels.
  const int corners[4][4] = {{40, 30, 60, 40}, {60, 30, 40, 40}, {40, 40, 60, 30}, {60, 40, 40, 30}};
  std::vector<std::string> files;
  for (int i = 0; i < 4; i++) {
    std::string name = path(("SHOT" + std::to_string(i) + ".BMP").c_str());
    ASSERT_EQ(bmpSaveScreenRect(name.c_str(), corners[i][0], corners[i][1], corners[i][2], corners[i][3]), 1);
    ASSERT_FALSE(errState.pending);
    files.push_back(tsReadFile(name));
  }
  // As the files are equal byte for byte, the checks below need only the first.
  for (int i = 1; i < 4; i++) EXPECT_EQ(files[i], files[0]) << "corner order " << i;
  const std::string& f = files[0];
  const size_t row = 20 * 4;   // 32 bits a pixel: no padding needed
  // 14 bytes of file header and 40 of info header, with no colour table at 32 bits: 54 + 80 * 10 =
  // 854 bytes.
  ASSERT_EQ(f.size(), 54 + row * 10);
  struct FIELD_T {
    size_t at;
    uint32_t value;
    const char* what;
  } fields[] = {
      {2, uint32_t(54 + row * 10), "file size"}, {6, 0, "reserved"}, {10, 54, "bits offset"},
      {14, 40, "info header size"}, {18, 20, "width"}, {22, 10, "height"}, {30, 0, "compression"},
      {34, 0, "image size"}, {38, 0, "x resolution"}, {46, 0, "colours used"},
  };
  EXPECT_EQ(f.substr(0, 2), "BM");
  for (const FIELD_T& c : fields) EXPECT_EQ(get32(f, c.at), c.value) << c.what;
  // Planes and depth are 16-bit fields side by side, so get32 would read both as one number.
  EXPECT_EQ(uint8_t(f[26]) | (uint8_t(f[27]) << 8), 1) << "planes";
  EXPECT_EQ(uint8_t(f[28]) | (uint8_t(f[29]) << 8), 32) << "the display's depth";
  // The first row in the file is the bottom row of the picture.
  const uint8_t* bottomLeft = reinterpret_cast<const uint8_t*>(f.data()) + 54;
  // The bytes are blue, green, red, hence the reversed indexes. The expected colour is RGB(0, 180,
  // 255).
  EXPECT_EQ(RGB(bottomLeft[2], bottomLeft[1], bottomLeft[0]), pattern(0, 9));
  // Loading through LoadImageA checks the file with a reader other than the bmp functions. Zero
  // sizes keep the file's own 20 x 10.
  HBITMAP back = HBITMAP(LoadImageA(0, path("SHOT0.BMP").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(back, 0u);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(pixelOf(back, x, y), pattern(x, y)) << x << "," << y;
  DeleteObject(back);
}

TEST_F(Bitmaps, AChannelThatCannotBeOpenedWritesNothing) {
  std::string name = path("NO/SUCH/DIR/SHOT.BMP");
  EXPECT_EQ(bmpSaveScreenRect(name.c_str(), 0, 0, 10, 10), 0);
  EXPECT_FALSE(std::filesystem::exists(path("NO")));
  // The error state outlives the test, so whatever the failed save left pending is cleared here.
  errState.pending = 0;
}

TEST_F(Bitmaps, TheClipboardTakesTheRectangleAndGivesItBackByName) {
  patternWindow();
  // The corners are given in reverse here too, and the clipboard's name is taken in lower case.
  EXPECT_EQ(bmpSaveScreenRect("clipboard:", 60, 40, 40, 30), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  // bmpLoadByName changes the name it is given, so it needs a writable array and not a literal.
  char name[] = "clipboard:";
  HBITMAP b = bmpLoadByName(name);
  EXPECT_STREQ(name, "CLIPBOARD:") << "the name is upper-cased in place";
  ASSERT_NE(b, 0u);
  EXPECT_EQ(sizeOf(b).cx, 20);
  EXPECT_EQ(pixelOf(b, 3, 7), pattern(3, 7));
  // Deleting the first bitmap before loading again shows that the caller gets a copy: had the
  // clipboard's own handle been handed out, the second load would find it destroyed.
  DeleteObject(b);
  HBITMAP second = bmpLoad("CLIPBOARD:");
  EXPECT_NE(second, 0u) << "the clipboard keeps its own";
  DeleteObject(second);
}

TEST_F(Bitmaps, CapturesAreClippedToTheScreen) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // A width of 0 means that null is expected. The first rectangle is 30 x 30 with 10 off the
  // screen on two sides, which leaves 20 x 20. Reversed corners count as empty here, while
  // bmpSaveScreenRect accepts them in any order.
  struct CASE_T {
    RECT r;
    int w, h;
  } cases[] = {
      {{-10, -10, 20, 20}, 20, 20},
      {{sw - 5, sh - 7, sw + 50, sh + 50}, 5, 7},
      {{0, 0, sw * 2, sh * 2}, sw, sh},
      {{10, 10, 10, 30}, 0, 0},   // empty
      {{30, 30, 10, 10}, 0, 0},
  };
  for (const CASE_T& c : cases) {
    HBITMAP b = bmpCaptureScreenRect(&c.r);
    if (c.w == 0) {
      EXPECT_EQ(b, 0u);
      continue;
    }
    ASSERT_NE(b, 0u) << c.r.left << "," << c.r.top;
    EXPECT_EQ(sizeOf(b).cx, c.w);
    EXPECT_EQ(sizeOf(b).cy, c.h);
    DeleteObject(b);
  }
  HWND w = patternWindow();
  // The coordinates are the window's own, not the screen's: pixel (0, 0) of the result is the
  // window's (2, 1).
  HBITMAP part = bmpCaptureWindowRect(w, 2, 1, 6, 5);
  ASSERT_NE(part, 0u);
  EXPECT_EQ(pixelOf(part, 0, 0), pattern(2, 1));
  DeleteObject(part);
  // The popup has no frame, so its window and client areas are the same 20 x 10 and both modes
  // must give the same picture.
  for (int mode : {GUI_CAPTURE_WINDOW, GUI_CAPTURE_CLIENT}) {
    HGLOBAL dib = bmpCopyWindowToDib(w, mode);
    ASSERT_NE(dib, 0u);
    const void* header = GlobalLock(dib);
    EXPECT_EQ(dibWidth(header), 20);
    EXPECT_EQ(dibHeight(header), 10);
    const uint8_t* top = dibBits(header) + 9 * 20 * 4;   // bottom-up: the last row is the top
    EXPECT_EQ(RGB(top[2], top[1], top[0]), pattern(0, 0));
    // The header and row pointers lead into the locked block, so they are read before this.
    GlobalUnlock(dib);
    EXPECT_EQ(bmpFreeGlobal(dib), 0u);
  }
  EXPECT_EQ(bmpCopyWindowToDib(w, 3), 0u);
  EXPECT_EQ(bmpCopyWindowToDib(0, GUI_CAPTURE_CLIENT), 0u);
}

TEST_F(Bitmaps, PackedDibPartsForInfoAndCoreHeaders) {
  // A colour count of 0 in the header means the full table for the depth, 2, 16 or 256, and no
  // table above 8 bits. Table entries take 4 bytes behind an info header and 3 behind a core
  // header: 16 colours need 64 or 48 bytes.
  struct CASE_T {
    uint32_t size;
    int bpp;
    uint32_t used;
    int colours, table;
  } cases[] = {
      {40, 1, 0, 2, 8}, {40, 4, 0, 16, 64}, {40, 8, 0, 256, 1024}, {40, 8, 5, 5, 20},
      {40, 24, 0, 0, 0}, {40, 32, 0, 0, 0}, {12, 4, 0, 16, 48}, {12, 8, 0, 256, 768},
  };
  for (const CASE_T& c : cases) {
    std::vector<uint8_t> h(40, 0);
    put32(h, 0, c.size);
    // The core header has 16-bit sizes and no field for the colours used; the info header has
    // 32-bit sizes, which moves the depth from offset 10 to 14.
    if (c.size == 12) {
      put16(h, 4, 7);
      put16(h, 6, 3);
      put16(h, 10, uint32_t(c.bpp));
    } else {
      put32(h, 4, 7);
      put32(h, 8, 3);
      put16(h, 14, uint32_t(c.bpp));
      put32(h, 32, c.used);
    }
    EXPECT_EQ(dibColorCount(h.data()), c.colours) << c.size << "/" << c.bpp;
    EXPECT_EQ(dibColorTableSize(h.data()), c.table) << c.size << "/" << c.bpp;
    EXPECT_EQ(dibWidth(h.data()), 7);
    EXPECT_EQ(dibHeight(h.data()), 3);
    EXPECT_EQ(dibBitsOf(h.data()), c.bpp);
    // Only the address is compared: the vector holds a header and no table or bits.
    EXPECT_EQ(dibBits(h.data()), h.data() + c.size + size_t(c.table));
  }
}

TEST_F(Bitmaps, NamesReachFilesPredefinedImagesAndNothingElse) {
  // An 8-bit 2 x 1 bitmap in the grey the 3-D mapping replaces.
  std::vector<uint8_t> bmp(14 + 40 + 256 * 4 + 4, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(bmp, 2, uint32_t(bmp.size()));
  put32(bmp, 10, 14 + 40 + 256 * 4);
  put32(bmp, 14, 40);
  put32(bmp, 18, 2);
  put32(bmp, 22, 1);
  put16(bmp, 26, 1);
  put16(bmp, 28, 8);
  for (int i = 0; i < 256; i++) bmp[54 + size_t(i) * 4] = bmp[55 + size_t(i) * 4] = bmp[56 + size_t(i) * 4] = 192;
  write("GREY.BMP", bmp);
  std::string plain = dosPath("GREY.BMP"), mapped = plain + " /3d";
  HBITMAP a = bmpLoad(plain.c_str()), b = bmpLoad(mapped.c_str());
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u) << "no resource has the name: the file with the 3-D colours";
  EXPECT_EQ(pixelOf(a, 0, 0), RGB(192, 192, 192));
  EXPECT_EQ(pixelOf(b, 0, 0), GetSysColor(COLOR_3DFACE));
  DIBSECTION ds{};
  // GetObjectA fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns the
  // smaller size of a BITMAP.
  EXPECT_EQ(GetObjectA(a, int(sizeof ds), &ds), int(sizeof ds)) << "loaded as a DIB section";
  HPALETTE palette = bmpPaletteOf(a);
  // Without a buffer GetPaletteEntries returns the number of entries.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u) << "its own colour table";
  DeleteObject(palette);
  HBITMAP copy = bmpCopy(a);
  EXPECT_NE(copy, a);
  EXPECT_EQ(pixelOf(copy, 1, 0), RGB(192, 192, 192));
  for (HBITMAP h : {a, b, copy}) DeleteObject(h);

  // These are the ends of two ranges of predefined numbers, 32512 to 32516 and 32640 to 32651. The
  // next loop tries the numbers just outside them.
  for (const char* id : {"32512", "32516", "32640", "32651"}) {
    char name[8];
    std::strcpy(name, id);
    HBITMAP p = bmpLoadByName(name);
    ASSERT_NE(p, 0u) << id;
    EXPECT_EQ(sizeOf(p).cx, 32);
    DeleteObject(p);
  }
  for (const char* missing : {"32517", "32639", "32652", "nothing-here.bmp"}) {
    char name[32];
    std::strcpy(name, missing);
    EXPECT_EQ(bmpLoadByName(name), 0u) << missing;
  }
  EXPECT_EQ(bmpShowOnScreen(plain.c_str(), 0, 0, 0), 1);
  std::vector<uint32_t> screen;
  int sw = 0, sh = 0;
  ASSERT_TRUE(platGdiCapture(0, &screen, &sw, &sh));
  // Index 1 is the second pixel of the top row, the bitmap's right one. The top byte is masked
  // off, and as grey has equal channels their order does not matter.
  EXPECT_EQ(screen[1] & 0xFFFFFF, 0xC0C0C0u) << "drawn at the screen's top left";
  EXPECT_EQ(bmpShowOnScreen(dosPath("NONE.BMP").c_str(), 0, 0, 0), 0);
  EXPECT_FALSE(errState.pending) << "unknown names report nothing";
}

TEST_F(Bitmaps, DrawingWithTheRasterIndexes) {
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 4, 1);
  HGDIOBJ old = SelectObject(dc, target);
  HBITMAP source = CreateCompatibleBitmap(screen, 1, 1);
  HDC s = CreateCompatibleDC(screen);
  HGDIOBJ oldS = SelectObject(s, source);
  SetPixel(s, 0, 0, RGB(0x0F, 0xF0, 0x33));
  // A bitmap can be selected into only one DC at a time, so the source is let go before the
  // drawing functions need it.
  SelectObject(s, oldS);
  DeleteDC(s);
  const COLORREF dst = RGB(0xAA, 0x55, 0xFF);
  // The indexes combine source and destination bit by bit: 1 copies, 2 inverts the source, 3 is
  // XOR, 4 OR, 5 AND and 6 the inverse of OR. In red, 0x0F and 0xAA give 0xA5 for XOR and 0xAF for
  // OR, whose inverse is 0x50. Indexes 0 and 7 leave the destination as it was.
  struct CASE_T {
    int index;
    COLORREF expected;
  } cases[] = {
      {1, RGB(0x0F, 0xF0, 0x33)}, {2, RGB(0xF0, 0x0F, 0xCC)}, {3, RGB(0xA5, 0xA5, 0xCC)},
      {4, RGB(0xAF, 0xF5, 0xFF)}, {5, RGB(0x0A, 0x50, 0x33)}, {6, RGB(0x50, 0x0A, 0x00)},
      {0, dst}, {7, dst},
  };
  for (const CASE_T& c : cases) {
    // Most of the operations read the destination, so both pixels are set again for each index;
    // otherwise one result would feed the next.
    SetPixel(dc, 0, 0, dst);
    SetPixel(dc, 1, 0, dst);
    bmpStretchDraw(dc, source, 0, 0, 2, 1, c.index);
    EXPECT_EQ(GetPixel(dc, 0, 0), c.expected) << "index " << c.index;
    EXPECT_EQ(GetPixel(dc, 1, 0), c.expected) << "stretched over both pixels, index " << c.index;
  }
  SetPixel(dc, 1, 0, dst);
  bmpDraw(dc, source);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x0F, 0xF0, 0x33));
  EXPECT_EQ(GetPixel(dc, 1, 0), dst) << "at its own size";
  // The target has to leave the DC before it is deleted, because DeleteObject fails on a bitmap
  // that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(0, screen);
  DeleteObject(target);
  DeleteObject(source);
}

TEST_F(Bitmaps, IconFilesByIndexAndTheFirstImage) {
  const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(200, 100, 50)};
  std::vector<std::vector<uint8_t>> images;
  // Sides of 16, 32, 48 and 64, each in its own colour, so both size and colour tell which image
  // was picked.
  for (int i = 0; i < 4; i++) images.push_back(iconImage(16 + 16 * i, 16 + 16 * i, colours[i]));
  write("ICONS.ICO", iconFile(images, {16, 32, 48, 64}));
  std::string file = path("ICONS.ICO");
  EXPECT_EQ(iconCount(file.c_str()), 4);
  // The number after the comma counts from 0: ",3" is the last of the four and ",4" finds nothing.
  std::string fourth = file + ",3";
  HICON icon = iconLoad(fourth.c_str());
  ASSERT_NE(icon, 0u);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  EXPECT_EQ(sizeOf(ii.hbmColor).cx, 64) << "the fourth icon";
  EXPECT_EQ(pixelOf(ii.hbmColor, 5, 5), colours[3]);
  // GetIconInfo makes new bitmaps for colour and mask; they belong to the caller and are deleted
  // apart from the icon.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(icon);
  std::string missing = file + ",4";
  EXPECT_EQ(iconLoad(missing.c_str()), 0u);

  // Without an index the first image is taken, here the 16 x 16 one.
  HICON first = iconLoad(file.c_str());
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(GetIconInfo(first, &ii));
  EXPECT_EQ(sizeOf(ii.hbmColor).cx, 16);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(first);

  std::string second = file + ",1";   // 32 x 32, the system icon size
  // The name must be writable and end in a null, so the text is copied into a vector. An image of
  // the system size is not scaled, which keeps the masked row exactly one pixel high.
  std::vector<char> name(second.begin(), second.end());
  name.push_back(0);
  HBITMAP drawn = bmpLoadByName(name.data());
  ASSERT_NE(drawn, 0u);
  EXPECT_EQ(sizeOf(drawn).cx, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(pixelOf(drawn, 10, 0), RGB(255, 255, 255)) << "the masked top row shows the white";
  EXPECT_EQ(pixelOf(drawn, 10, 10), colours[1]);
  DeleteObject(drawn);
  HICON viaLoad = bmpLoadIcon(file.c_str(), 32, 32);
  EXPECT_NE(viaLoad, 0u) << "no resource: the file";
  DestroyIcon(viaLoad);
  EXPECT_NE(iconLoad("32512"), 0u) << "a predefined icon";
}

TEST_F(Bitmaps, AFileOfAnotherTypeIsNoIcon) {
  // The image is sound and only the type word, 2 for cursors, differs from an icon file, so the
  // type alone must make the functions refuse it.
  write("CURSOR.CUR", iconFile({iconImage(32, 32, RGB(1, 2, 3))}, {32}, 2));
  std::string file = path("CURSOR.CUR");
  EXPECT_EQ(iconCount(file.c_str()), 0);
  EXPECT_EQ(iconReadFile(file.c_str()), 0u);
  EXPECT_EQ(iconLoad(file.c_str()), 0u);
  EXPECT_EQ(iconCount(path("NONE.ICO").c_str()), 0);
  EXPECT_FALSE(errState.pending);
}

// Icon images are outside input: every size in the header must fit the
// image, and every directory entry the file.
TEST_F(Bitmaps, DamagedIconsAnswerNullAndSoundOnesOfAnySizeLoad) {
  // The file is taken by value, so each case damages its own copy. With one image, offsets from 6
  // are in its directory entry and offsets from 22 in its header.
  auto withField = [](std::vector<uint8_t> v, size_t at, uint32_t value, int bytes) {
    if (bytes == 2) put16(v, at, value);
    else put32(v, at, value);
    return v;
  };
  const std::vector<uint8_t> sound64 = iconImage(64, 64, RGB(9, 99, 199));
  // The sound image has 16936 bytes, and most damaged cases claim more than that. A table of 300
  // does not: 40 + 1200 + 4096 + 512 = 5848 bytes would fit, so it must be refused because 8 bits
  // allow only 256 colours.
  struct CASE_T {
    const char* what;
    std::vector<uint8_t> file;
    int side;   // 0: null
  } cases[] = {
      {"64 x 64", iconFile({sound64}, {64}), 64},
      {"256 x 256", iconFile({iconImage(256, 256, RGB(9, 99, 199))}, {256}), 256},
      {"48 x 48: a mask row is not one word", iconFile({iconImage(48, 48, RGB(9, 99, 199))}, {48}), 48},
      {"offset past the end", withField(iconFile({sound64}, {64}), 6 + 12, 1u << 20, 4), 0},
      {"size past the end", withField(iconFile({sound64}, {64}), 6 + 8, uint32_t(sound64.size() + 1), 4), 0},
      {"width 300", withField(iconFile({sound64}, {64}), 22 + 4, 300, 4), 0},
      {"height beyond the image", withField(iconFile({sound64}, {64}), 22 + 8, 64 * 2 * 2, 4), 0},
      {"bit count 7", withField(iconFile({sound64}, {64}), 22 + 14, 7, 2), 0},
      {"8 bits with a table of 300", withField(withField(iconFile({sound64}, {64}), 22 + 14, 8, 2), 22 + 32, 300, 4), 0},
      {"header size past the image", withField(iconFile({sound64}, {64}), 22, 1u << 24, 4), 0},
      {"cut short", [&] { auto f = iconFile({sound64}, {64}); f.resize(f.size() / 2); return f; }(), 0},
  };
  for (const CASE_T& c : cases) {
    write("CASE.ICO", c.file);
    HGLOBAL image = iconReadFile(path("CASE.ICO").c_str());
    // Damage may show in either step, so a null from the read counts as no icon. The block is
    // freed before the icon is drawn, so the icon must not depend on it.
    HICON icon = image ? iconFromImage(image) : 0;
    if (image) GlobalFree(image);
    EXPECT_FALSE(errState.pending) << c.what;
    // The same file by index goes through the icon extraction.
    HICON byIndex = iconLoad((path("CASE.ICO") + ",0").c_str());
    // Both ways of loading must agree on which files are sound.
    EXPECT_EQ(byIndex != 0, c.side != 0) << c.what << ", by index";
    if (byIndex) DestroyIcon(byIndex);
    if (!c.side) {
      EXPECT_EQ(icon, 0u) << c.what;
      continue;
    }
    ASSERT_NE(icon, 0u) << c.what;
    // Drawn on white: the masked top row stays white, the rest is the colour.
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, c.side, c.side);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT r{0, 0, c.side, c.side};
    FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, c.side, c.side, 0, 0, DI_NORMAL);
    // The last column matters at 48 x 48: it lies in the second word of the mask row, so a reader
    // that assumes one word would miss it. The next two pixels check the row just below the mask
    // and the first row stored.
    EXPECT_EQ(GetPixel(dc, c.side - 1, 0), RGB(255, 255, 255)) << c.what;
    EXPECT_EQ(GetPixel(dc, c.side - 1, 1), RGB(9, 99, 199)) << c.what;
    EXPECT_EQ(GetPixel(dc, 0, c.side - 1), RGB(9, 99, 199)) << c.what;
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(0, screen);
    DeleteObject(canvas);
    DestroyIcon(icon);
  }
}
}  // namespace
