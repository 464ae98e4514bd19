// Report pictures drawn on a memory DC of 100 x 100 white pixels, by kind,
// and damaged files refused without a read past their end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "print/common/qlpicture.h"
#include "print/common/tests/qlpicturefiles.h"

namespace {
namespace fs = std::filesystem;

// Appends the low byte first, as the icon format stores its numbers. put32 builds on it, low half
// first.
void put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A 2 x 2 icon, 24 bits, red, its top-left pixel transparent.
std::string icon() {
  std::string image;
  // A 40-byte BITMAPINFOHEADER: size, width, height, planes and bits, then six fields left 0.
  put32(image, 40);
  put32(image, 2);
  put32(image, 4);   // colour and mask
  put16(image, 1);
  put16(image, 24);
  for (int i = 0; i < 6; ++i) put32(image, 0);
  // Two pixels of 3 bytes make 6, padded to a row of 8. The length is passed because the literal
  // holds zero bytes, at which a plain C string would end.
  for (int row = 0; row < 2; ++row) image += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
  // The mask has one bit a pixel in rows padded to 4 bytes, the highest bit being the leftmost
  // pixel. Rows run from the bottom up, so the top row comes last.
  image += std::string("\x00\x00\x00\x00", 4);   // bottom row: opaque
  image += std::string("\x80\x00\x00\x00", 4);   // top row: the first pixel transparent
  std::string s;
  // The directory: 0, type 1 for an icon, one entry. The entry gives width and height as single
  // bytes, then planes, bits, the image's size (40 + 16 + 8 = 64) and its offset.
  put16(s, 0);
  put16(s, 1);
  put16(s, 1);
  s += char(2);
  s += char(2);
  s += char(0);
  s += char(0);
  put16(s, 1);
  put16(s, 24);
  put32(s, uint32_t(image.size()));
  // The image follows the 6-byte directory header and its single 16-byte entry.
  put32(s, 22);
  return s + image;
}

// An enhanced metafile filled blue over its whole frame.
std::string blueMetafile() {
  HDC rec = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(rec, blue);
  SelectObject(rec, GetStockObject(NULL_PEN));
  // With a null pen GDI leaves out the right and bottom edge, so one more unit each way is needed
  // to fill the last column and row.
  Rectangle(rec, 0, 0, GetDeviceCaps(rec, HORZRES) + 1, GetDeviceCaps(rec, VERTRES) + 1);
  // Closing the recording DC comes before the brush is deleted, as the brush is still selected
  // into it.
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  DeleteObject(blue);
  // The first call, without a buffer, answers the size; the second fills the string.
  std::string bytes(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
  GetEnhMetaFileBits(emf, UINT(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
  DeleteEnhMetaFile(emf);
  return bytes;
}

// Each test gets its own temporary directory and its own 100 x 100 bitmap. SetUp does not paint
// the bitmap white, so a test that reads pixels calls clear() before it draws.
class QlPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qlpictureXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, row 0 first in memory.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 100, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(0, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), 0, 0);
    dc_ = CreateCompatibleDC(0);
    SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    // The DC goes first, because the bitmap is still selected into it.
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    fs::remove_all(dir_);
  }
  void clear() {
    RECT all{0, 0, 100, 100};
    FillRect(dc_, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that answers a string.
    EXPECT_TRUE(qlWriteFile(path, bytes));
    return path;
  }
  uint32_t pixel(int x, int y) {
    // A COLORREF has red in its low byte; this turns it round to the 0xRRGGBB of the expected
    // values, so pure red, 0x0000FF, is answered as 0xFF0000.
    COLORREF c = GetPixel(dc_, x, y);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  std::string dir_;
  HBITMAP bitmap_ = 0;
  HDC dc_ = 0;
  uint32_t* bits_ = nullptr;
};

// Channels within a few steps of each other (JPEG keeps colours nearly).
bool near(uint32_t a, uint32_t b) {
  // Each channel is compared alone and may differ by up to 8: 0xF70000 passes for 0xFF0000,
  // 0xF60000 does not.
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 8) return false;
  return true;
}

// Copies under other extensions (.JPG and .jpeg, .rle and .Bmp) show that the kind is found
// whatever the case or variant of the extension. The four sample points are the middles of the
// box's quarters, so in a 2 x 2 picture each lies well inside one stretched pixel.
TEST_F(QlPictureTest, EveryKindIsStretchedIntoTheBox) {
  ASSERT_TRUE(qlWriteJpeg(dir_ + "/p.JPG", 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
  fs::copy_file(dir_ + "/p.JPG", dir_ + "/p.jpeg");
  ASSERT_TRUE(qlWriteRle8Bitmap(dir_ + "/p.rle"));
  fs::copy_file(dir_ + "/p.rle", dir_ + "/p.Bmp");
  ASSERT_TRUE(qlWriteWmf(dir_ + "/p.wmf"));
  file("p.ico", icon());
  // Inverted inks: 255 is no ink. Red (magenta and yellow), then full black.
  ASSERT_TRUE(qlWriteCmykJpeg(dir_ + "/cmyk.jpg", 2, 1, {255, 0, 0, 255, 255, 255, 255, 0}));
  file("p.emf", blueMetafile());
  // Pixels as 0xRRGGBB at (25, 25), (75, 25), (25, 75), (75, 75) of the box 0..100.
  struct { const char* name; uint32_t tl, tr, bl, br; } rows[] = {
      {"p.JPG", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
      {"p.jpeg", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
      {"p.rle", 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF},
      {"p.Bmp", 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF},
      {"p.wmf", 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00},
      {"p.ico", 0xFFFFFF, 0xFF0000, 0xFF0000, 0xFF0000},
      {"p.emf", 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF},
      {"cmyk.jpg", 0xFF0000, 0x000000, 0xFF0000, 0x000000},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this a row that draws nothing could pass on the previous row's pixels, and the
    // icon's transparent pixel would show them instead of white.
    clear();
    EXPECT_EQ(qlDrawPictureFile(dc_, dir_ + "/" + r.name, RECT{0, 0, 100, 100}), QL_PICTURE_DRAWN);
    EXPECT_TRUE(near(pixel(25, 25), r.tl)) << std::hex << pixel(25, 25);
    EXPECT_TRUE(near(pixel(75, 25), r.tr)) << std::hex << pixel(75, 25);
    EXPECT_TRUE(near(pixel(25, 75), r.bl)) << std::hex << pixel(25, 75);
    EXPECT_TRUE(near(pixel(75, 75), r.br)) << std::hex << pixel(75, 75);
  }
  // The metafile's rectangle covers 10..90 of its 100 units: white outside.
  clear();
  ASSERT_EQ(qlDrawPictureFile(dc_, dir_ + "/p.wmf", RECT{0, 0, 100, 100}), QL_PICTURE_DRAWN);
  EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(pixel(95, 50), 0xFFFFFFu);
}

// A file that is not there counts as nothing to draw, not as a damaged picture. In "dir.jpg/x" the
// dot belongs to the directory part, so the file name itself has no extension.
TEST_F(QlPictureTest, MissingFilesAndOtherKindsDrawNothing) {
  file("notes.txt", "text");
  file("noext", "text");
  for (const char* name : {"missing.jpg", "notes.txt", "noext", "dir.jpg/x"}) {
    SCOPED_TRACE(name);
    clear();
    EXPECT_EQ(qlDrawPictureFile(dc_, dir_ + "/" + name, RECT{0, 0, 100, 100}), QL_PICTURE_NOTHING);
    EXPECT_EQ(pixel(50, 50), 0xFFFFFFu);
  }
}

TEST_F(QlPictureTest, DamagedFilesAreInvalidPictures) {
  ASSERT_TRUE(qlWriteJpeg(dir_ + "/good.jpg", 2, 2, {0, 0, 0, 0}));
  std::string jpeg = qlReadFile(dir_ + "/good.jpg");
  ASSERT_TRUE(qlWriteRle8Bitmap(dir_ + "/good.bmp"));
  std::string bmp = qlReadFile(dir_ + "/good.bmp");
  ASSERT_TRUE(qlWriteWmf(dir_ + "/good.wmf"));
  std::string wmf = qlReadFile(dir_ + "/good.wmf");
  std::string ico = icon(), emf = blueMetafile();

  std::string wmfRecordTooLong = wmf;
  // The low byte turns a size of 7 words into 240, while only 21 words of records are left.
  wmfRecordTooLong[22 + 18] = char(0xF0);   // the first record's size in words
  std::string wmfRecordTooShort = wmf;
  // One word less than a record's own size and function fields take.
  wmfRecordTooShort[22 + 18] = 2;
  std::string icoFarImage = ico;
  // The offset goes from 22 to 127, past the end of the 86-byte file.
  icoFarImage[18] = char(0x7F);             // the image's offset
  std::string icoHugeCount = ico;
  // The directory now claims 65535 entries of 16 bytes each.
  icoHugeCount[4] = char(0xFF);
  icoHugeCount[5] = char(0xFF);
  std::string bmpHugeWidth = bmp;
  // The third byte of the width field: a width of 4 becomes 0x7F0004, over 8 million pixels.
  bmpHugeWidth[18 + 2] = char(0x7F);
  std::string emfCut = emf.substr(0, emf.size() - 8);

  // Some cuts aim at one check each: "noend.wmf" loses just the 6-byte end record, so all its
  // other records are whole; "placeable.wmf" stops inside the 22-byte placeable header, and
  // "cut.wmf" has 8 of the 18 bytes of the header after it.
  struct { const char* name; std::string bytes; } rows[] = {
      {"empty.jpg", ""},
      {"text.jpg", "this is not a picture"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"header.jpg", jpeg.substr(0, 20)},
      {"cut.bmp", bmp.substr(0, 30)},
      {"huge.bmp", bmpHugeWidth},
      {"cut.wmf", wmf.substr(0, 30)},
      {"noend.wmf", wmf.substr(0, wmf.size() - 6)},
      {"long.wmf", wmfRecordTooLong},
      {"short.wmf", wmfRecordTooShort},
      {"placeable.wmf", wmf.substr(0, 10)},
      {"far.ico", icoFarImage},
      {"count.ico", icoHugeCount},
      {"cut.ico", ico.substr(0, 30)},
      {"cut.emf", emfCut},
      {"text.emf", "EMF?"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(qlDrawPictureFile(dc_, file(r.name, r.bytes), RECT{0, 0, 100, 100}), QL_PICTURE_INVALID);
  }
}

TEST_F(QlPictureTest, JpegSidesAreBoundedAt16384) {
  std::vector<uint8_t> data;
  // The last width accepted and the first one refused. The accepted row takes 16384 * 3 = 49152
  // bytes, already a multiple of 4, so no padding enters the size compared below.
  for (int width : {16384, 16385}) {
    SCOPED_TRACE(width);
    std::string path = dir_ + "/wide.jpg";
    ASSERT_TRUE(qlWriteJpeg(path, width, 1, std::vector<uint32_t>(size_t(width), 0x808080)));
    std::string bytes = qlReadFile(path);
    BITMAPINFOHEADER h{};
    std::vector<uint8_t> bits;
    bool ok = qlDecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h, &bits);
    EXPECT_EQ(ok, width == 16384);
    if (ok) {
      EXPECT_EQ(h.biWidth, width);
      EXPECT_EQ(h.biHeight, -1);
      EXPECT_EQ(bits.size(), size_t(width) * 3);
    }
  }
}

TEST_F(QlPictureTest, WindowsMetafileRecordsOutsideTheObjectTableAreSkipped) {
  // The comma operator writes the file first and then gives its path to the read.
  std::string wmf = qlReadFile((qlWriteWmf(dir_ + "/p.wmf"), dir_ + "/p.wmf"));
  // Select object 5 of a table of one: skipped, the rectangle drawn with
  // the default pen and brush, whatever the DC held.
  HGDIOBJ red = CreateSolidBrush(RGB(255, 0, 0));
  // Red is selected beforehand so that a brush taken over from the caller's DC would show in the
  // middle of the rectangle.
  HGDIOBJ old = SelectObject(dc_, red);
  std::string bad = wmf;
  // 22 and 18 bytes of headers, 14 of the brush record, then 6 for the select record's own size
  // and function number.
  size_t select = 22 + 18 + 14 + 6;   // the select record's parameter
  bad[select] = 5;
  clear();
  // A skipped record is no failure: the end record is still reached, so the answer is true.
  EXPECT_TRUE(qlPlayWindowsMetafile(dc_, reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), RECT{0, 0, 100, 100}));
  EXPECT_EQ(pixel(50, 50), 0xFFFFFFu) << "the default white brush";
  EXPECT_EQ(pixel(10, 50), 0u) << "the outline in the default pen";
  // The red brush is selected again after the playback, so it has to be taken out of the DC before
  // it can be deleted.
  SelectObject(dc_, old);
  DeleteObject(red);
}
}  // namespace
