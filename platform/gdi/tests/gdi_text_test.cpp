// Fonts and text: the fixed-metrics faces, FreeType metrics of the DejaVu
// faces, fonts from memory, enumeration, and DrawTextA's formats.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/gdi/tests/gdifixture.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"

namespace {
// Has 52 letters, the count passed with it when its extent is measured.
const char* const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Makes a font the caller owns and has to delete once it is no longer selected. A positive height
// is the cell height and a negative one the character height. The structure starts zeroed and at
// most LF_FACESIZE - 1 characters are copied, so the face name keeps its terminator.
HFONT font(const char* face, int height, int weight = FW_NORMAL, BYTE charset = ANSI_CHARSET) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}
}  // namespace

TEST_F(GdiTest, FixedMetricsFacesMeasureSevenByThirteen) {
  HDC dc = memDc(4, 4, 0);
  // The fixed face answers its 7 x 13 cell although a character height of 8 is asked for.
  HFONT f = font("MS SANS SERIF", -8);
  SelectObject(dc, f);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 7);
  SIZE s{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, LETTERS, 52, &s));
  // 52 letters of 7 pixels each are 364.
  EXPECT_EQ(s.cx, 364);
  EXPECT_EQ(s.cy, 13);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(GdiTest, DejaVuExtentIsTheSumOfTheAdvances) {
  // Switches from the fixed metrics to those of the real faces; the exact sizes of the fixed cell
  // no longer apply after this.
  platGdiSetFixedFonts(false);
  HDC dc = memDc(4, 4, 0);
  for (const char* face : {"ARIAL", "COURIER NEW", "MS SANS SERIF"}) {
    HFONT f = font(face, -13);
    SelectObject(dc, f);
    const char* text = "Visual Morvex, 12.0!";
    int n = int(std::strlen(text)), sum = 0;
    for (int i = 0; i < n; i++) {
      int w = 0;
      // Casting through uint8_t keeps a byte above 0x7F from being sign-extended into a huge
      // character code. First and last are the same character, so a single width is written.
      ASSERT_TRUE(GetCharWidth32A(dc, UINT(uint8_t(text[i])), UINT(uint8_t(text[i])), &w));
      sum += w;
    }
    SIZE s{};
    GetTextExtentPoint32A(dc, text, n, &s);
    // Holds only while the extent adds plain advances, without kerning between letters.
    EXPECT_EQ(s.cx, sum) << face;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    EXPECT_EQ(s.cy, tm.tmHeight);
    EXPECT_GE(tm.tmHeight, 13) << face << ": a character height of 13 and its leading";
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // The flag has the opposite sense of its name: TMPF_FIXED_PITCH is set for a variable-pitch
    // font, hence the negation.
    bool fixedPitch = !(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
    EXPECT_EQ(fixedPitch, std::strcmp(face, "COURIER NEW") == 0) << face;
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

TEST_F(GdiTest, APositiveHeightIsTheCellHeight) {
  platGdiSetFixedFonts(false);
  HDC dc = memDc(4, 4, 0);
  for (const char* face : {"ARIAL", "COURIER NEW", "TIMES NEW ROMAN"})
    for (int height : {8, 13, 16, 20, 33, -20}) {
      HFONT f = font(face, height);
      SelectObject(dc, f);
      TEXTMETRICA tm{};
      ASSERT_TRUE(GetTextMetricsA(dc, &tm));
      if (height > 0) {
        EXPECT_EQ(tm.tmHeight, height) << face << " " << height;
      } else {
        // A negative height is the character height; the cell adds the leading.
        EXPECT_GE(tm.tmHeight, -height) << face;
        // Internal leading is the part of the cell above the character height, so taking it off
        // gives back the 20 that was asked for with -20.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height) << face;
      }
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << face << " " << height;
      EXPECT_GT(tm.tmDescent, 0) << face << " " << height;
      // The extent's height is that of the cell, whatever the letters in the string.
      SIZE s{};
      GetTextExtentPoint32A(dc, "Mg", 2, &s);
      EXPECT_EQ(s.cy, tm.tmHeight) << face << " " << height;
      SelectObject(dc, GetStockObject(SYSTEM_FONT));
      DeleteObject(f);
    }
}

TEST_F(GdiTest, TextDrawsInTheTextColourAndItsBackground) {
  HDC dc = memDc(30, 20, RGB(255, 255, 255));
  SetTextColor(dc, RGB(200, 0, 0));
  SetBkColor(dc, RGB(0, 0, 90));
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  // Two cells of 7 pixels start at x = 2: the letter has 2 to 8 and the blank 9 to 15. The
  // letter's box is then columns 3 to 7 and rows 4 to 11, so (3, 4) is its corner and 17 is past
  // the text.
  TextOutA(dc, 2, 2, "A ", 2);
  // The fixed face's box: pixels 1..5 of the cell, rows 2..9 above the baseline at 2 + 10.
  EXPECT_EQ(px(dc, 3, 4), RGB(200, 0, 0));
  EXPECT_EQ(px(dc, 5, 7), RGB(0, 0, 90)) << "inside the box: the opaque background";
  EXPECT_EQ(px(dc, 12, 6), RGB(0, 0, 90)) << "the blank";
  EXPECT_EQ(px(dc, 17, 6), RGB(255, 255, 255)) << "past the text";
  SetBkMode(dc, TRANSPARENT);
  // Now the point gives the right end and the baseline: the cell covers columns 21 to 27 and the
  // box 22 to 26, with its lowest row at 17, just above the baseline at 18.
  SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
  TextOutA(dc, 28, 18, "A", 1);
  EXPECT_EQ(px(dc, 22, 17), RGB(200, 0, 0));
  // Inside the box, but in transparent mode the white of the bitmap stays.
  EXPECT_EQ(px(dc, 23, 14), RGB(255, 255, 255));
}

TEST_F(GdiTest, DrawTextMeasuresBreaksAndAligns) {
  HDC dc = memDc(100, 60, RGB(255, 255, 255));
  // right and bottom are the rectangle expected after measuring, and answer is the text height
  // that DrawTextA returns.
  struct CASE {
    const char* text;
    UINT format;
    int width;
    LONG right, bottom;
    int answer;
  };
  // With 7 x 13 cells, "abc def" is 49 wide and fits into 50, so "ghi" moves to a second line and
  // the height is 26. On a single line all 11 characters count, 77, beyond the width given. A lone
  // & takes no room unless DT_NOPREFIX is set, && counts as one character, a carriage return with
  // its line feed is one break, and empty text still has one line's height.
  const CASE cases[] = {
      {"abc def ghi", DT_WORDBREAK, 50, 49, 26, 26},
      {"abc def ghi", DT_SINGLELINE, 50, 77, 13, 13},
      {"&File", 0, 100, 28, 13, 13},
      {"&File", DT_NOPREFIX, 100, 35, 13, 13},
      {"a&&b", 0, 100, 21, 13, 13},
      {"one\ntwo\r\nthree", 0, 100, 35, 39, 39},
      {"", 0, 100, 0, 13, 13},
  };
  for (const CASE& c : cases) {
    // A fresh rectangle for each case, since DT_CALCRECT changes it instead of drawing; a length
    // of -1 means the text ends at its zero.
    RECT r{0, 0, c.width, 0};
    EXPECT_EQ(DrawTextA(dc, c.text, -1, &r, c.format | DT_CALCRECT), c.answer) << c.text;
    EXPECT_EQ(r.right, c.right) << c.text;
    EXPECT_EQ(r.bottom, c.bottom) << c.text;
  }
  // Centred on one line, vertically too: a 7-pixel box in a 21 x 33 rectangle.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  // The 7 x 13 cell is placed at x = 10 + (21 - 7) / 2 = 17 and y = 10 + (33 - 13) / 2 = 20. The
  // letter's box begins one column into the cell, so 18 is ink and 17 is not.
  RECT box{10, 10, 31, 43};
  DrawTextA(dc, "X", 1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(px(dc, 18, 28), RGB(0, 0, 0)) << "the box's left edge at 10 + 7 + 1, top row at 20 + 10 - 8";
  EXPECT_EQ(px(dc, 17, 28), RGB(255, 255, 255));
  // "&F" underlines the F under the baseline.
  RECT u{0, 40, 100, 60};
  DrawTextA(dc, "&F", -1, &u, DT_SINGLELINE);
  // The line starts at row 40 and its baseline is at 50, so the underline is on row 51. It is as
  // wide as the cell of the F, columns 0 to 6, and stops before 7.
  EXPECT_EQ(px(dc, 0, 51), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 7, 51), RGB(255, 255, 255));
}

TEST_F(GdiTest, FontsFromMemoryAndEnumeration) {
  platGdiSetFixedFonts(false);
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  ASSERT_TRUE(in.good()) << "fonts-dejavu-core is installed by scripts/setup";
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD count = 0;
  HANDLE fonts = AddFontMemResourceEx(data.data(), DWORD(data.size()), nullptr, &count);
  ASSERT_NE(fonts, 0u);
  EXPECT_EQ(count, 1u);
  const char junk[64] = "not a font";
  // Data that is not a font is refused with a handle of 0.
  EXPECT_EQ(AddFontMemResourceEx(junk, sizeof junk, nullptr, &count), 0u);
  HDC dc = memDc(2, 2, 0);
  // The enumeration callback captures nothing, so that it can be passed as a plain function
  // pointer; its results travel through the LPARAM as a pointer to this structure.
  struct SEEN_T {
    int calls = 0;
    std::string face;
  } seen;
  auto proc = [](const ENUMLOGFONTA* lf, const NEWTEXTMETRICA* tm, DWORD type, LPARAM p) -> int {
    auto* s = reinterpret_cast<SEEN_T*>(p);
    s->calls++;
    s->face = lf->elfLogFont.lfFaceName;
    EXPECT_EQ(type, DWORD(TRUETYPE_FONTTYPE));
    EXPECT_GT(tm->tmHeight, 0);
    // A nonzero answer asks for the next face; 0 would end the enumeration.
    return 1;
  };
  // Names are matched without regard to case, and the callback gets the face's own spelling.
  EnumFontFamiliesA(dc, "arial", proc, LPARAM(reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.face, "Arial");
  seen = SEEN_T{};
  // The same font bytes, added from the test's own buffer, do not bring this name into the list;
  // the runtime's resource does.
  EnumFontFamiliesA(dc, "ms sans serif", proc, LPARAM(reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_EQ(seen.calls, 0) << "the default face is listed once the runtime's copy is added";
  seen = SEEN_T{};
  EnumFontFamiliesA(dc, "No Such Face", proc, LPARAM(reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_EQ(seen.calls, 0);
  seen = SEEN_T{};
  // Without a family name the enumeration goes through the families available, so several calls
  // are expected.
  EnumFontFamiliesA(dc, nullptr, proc, LPARAM(reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_GE(seen.calls, 5);
  EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
  // The first removal used up the handle, so a second one fails.
  EXPECT_FALSE(RemoveFontMemResourceEx(fonts));
}

// The runtime library's resource "BIN" 111 holds the installed DejaVu Sans
// face; added from memory it is also the face "MS SANS SERIF", measured as
// DejaVu Sans.
TEST_F(GdiTest, TheDefaultFaceResourceAddsMsSansSerif) {
  platGdiSetFixedFonts(false);
  HDC dc = memDc(2, 2, 0);
  HMODULE runtime = GetModuleHandleA(PLAT_RUNTIME_MODULE);
  ASSERT_NE(runtime, 0u);
  HRSRC res = FindResourceA(runtime, MAKEINTRESOURCEA(111), "BIN");
  ASSERT_NE(res, 0u);
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Equal sizes are asserted first, so the byte comparison stays within both buffers.
  ASSERT_EQ(SizeofResource(runtime, res), DWORD(file.size()));
  const void* bytes = LockResource(LoadResource(runtime, res));
  EXPECT_EQ(std::memcmp(bytes, file.data(), file.size()), 0);
  std::string face;
  auto proc = [](const ENUMLOGFONTA* lf, const NEWTEXTMETRICA*, DWORD, LPARAM p) -> int {
    *reinterpret_cast<std::string*>(p) = lf->elfLogFont.lfFaceName;
    return 1;
  };
  DWORD count = 0;
  // The resource's own memory is passed here, not a copy of it; the name MS SANS SERIF is listed
  // after this call.
  HANDLE fonts = AddFontMemResourceEx(bytes, SizeofResource(runtime, res), nullptr, &count);
  ASSERT_NE(fonts, 0u);
  EnumFontFamiliesA(dc, "ms sans serif", proc, LPARAM(reinterpret_cast<uintptr_t>(&face)));
  EXPECT_EQ(face, "MS SANS SERIF");
  // Measures a face at a character height of 13 and returns four of its metrics, so that two faces
  // compare in one step. The previous font is put back before the delete.
  auto metrics = [&](const char* name) {
    HFONT f = font(name, -13);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(f);
    return std::vector<LONG>{tm.tmHeight, tm.tmAscent, tm.tmAveCharWidth, tm.tmMaxCharWidth};
  };
  EXPECT_EQ(metrics("MS SANS SERIF"), metrics("DejaVu Sans"));
  EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
}

TEST_F(GdiTest, TextBytesGoThroughTheFontsCharacterSetTable) {
  platGdiSetFixedFonts(false);
  // Byte 0xC4 is A with diaeresis in 1252 and a horizontal line in the OEM page.
  auto picture = [&](BYTE charset, const char* text) {
    HDC dc = memDc(20, 20, RGB(255, 255, 255));
    HFONT f = font("COURIER NEW", -14, FW_NORMAL, charset);
    SelectObject(dc, f);
    TextOutA(dc, 2, 2, text, 1);
    std::vector<COLORREF> p;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) p.push_back(px(dc, x, y));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    return p;
  };
  // The letter A has the same code in both sets, so the character set alone must not change the
  // picture.
  EXPECT_EQ(picture(ANSI_CHARSET, "A"), picture(OEM_CHARSET, "A"));
  auto ansi = picture(ANSI_CHARSET, "\xC4"), oem = picture(OEM_CHARSET, "\xC4");
  EXPECT_NE(ansi, oem);
  // Rules out that the byte draws nothing in the ANSI set, which would also make it differ from
  // the line.
  EXPECT_NE(ansi, picture(ANSI_CHARSET, " "));
  // The line of the OEM character runs through a whole row of the cell.
  bool fullRow = false;
  // Pixel (x, y) is at y * 20 + x. Text starts at x = 2, so columns 2 to 9 are the eight checked,
  // and a row counts only if all eight are black.
  for (int y = 0; y < 20 && !fullRow; y++) {
    int dark = 0;
    for (int x = 2; x < 10; x++) dark += oem[size_t(y) * 20 + x] == 0;
    fullRow = dark == 8;
  }
  EXPECT_TRUE(fullRow);
}
