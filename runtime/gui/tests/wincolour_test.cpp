// Colour words, control-colour brushes, background painting (one golden
// picture) and OEM text on device contexts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objects.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/globalmem/globalmem.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/wincolour.h"

namespace {
// Each test runs with VX_PROFILE_DIR pointing at its own empty temporary directory, so a profile
// file such as CONTROL.INI exists there only if the test writes it. TearDown puts the variable
// back before the base layer goes down.
class Colours : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal. Afterwards it holds the real path.
    char pattern[] = "/tmp/vxcolourXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("VX_PROFILE_DIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv. hadProfile_
    // keeps "unset" apart from "set but empty", so that TearDown can restore either state.
    oldProfile_ = old ? old : "";
    hadProfile_ = old != nullptr;
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadProfile_) setenv("VX_PROFILE_DIR", oldProfile_.c_str(), 1);
    else unsetenv("VX_PROFILE_DIR");
    // With an error_code remove_all does not throw, so a directory that cannot be deleted does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    platGdiResetScreen();
    WindowLayer::TearDown();
  }
  std::string dir_, oldProfile_;
  bool hadProfile_ = false;
};

TEST_F(Colours, ColourWordsResolveToRgb) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // first lookup reads the file. The letter after Color is the index, so ColorA is custom colour 0
  // and ColorC is 2.
  std::ofstream(dir_ + "/CONTROL.INI") << "[Custom Colors]\nColorC=4080FF\nColorA=zz\n";
  // For a plain word the low four bits are the foreground and the next four the background: 0x1E
  // gives index 14 (yellow) on index 1 (dark blue). 0x1000 selects a system colour and 0x4000 a
  // custom one, except that 0x2000 beside 0x4000 makes it an attribute byte again: 0x6012 reads as
  // 0x12, green on dark blue. A custom value is taken as a COLORREF as it stands, so 4080FF has
  // red 0xFF.
  struct CASE_T {
    uint32_t word;
    int32_t foreground;
    COLORREF expected;
    const char* what;
  } cases[] = {
      {0x1E, 1, RGB(255, 255, 0), "0x1E: yellow"},
      {0x1E, 0, RGB(0, 0, 127), "0x1E: on dark blue"},
      {0x9F, 1, RGB(255, 255, 255), "0x9F: white"},
      {0x9F, 0, RGB(0, 0, 255), "0x9F: on blue (1 + 8)"},
      {0x78, 1, RGB(0, 0, 0), "index 8 is black, not dark grey"},
      {0x78, 0, RGB(192, 192, 192), "light grey"},
      {0x1000 | COLOR_WINDOW, 1, GetSysColor(COLOR_WINDOW), "a system colour"},
      {0x1000 | COLOR_BTNFACE, 0, GetSysColor(COLOR_BTNFACE), "either part"},
      {0x4002, 1, 0x4080FF, "custom colour 2 from CONTROL.INI"},
      {0x4000, 1, 0, "custom colour 0: not hexadecimal"},
      {0x4005, 1, 0, "custom colour 5: absent"},
      {0x6012, 1, RGB(0, 127, 0), "0x2000 too: an attribute byte"},
      {0x6012, 0, RGB(0, 0, 127), "0x2000 too: its background"},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(guiResolveColor(c.word, c.foreground), c.expected) << c.what;
  EXPECT_EQ(guiTextModeColor(0x1E, 1), RGB(255, 255, 0));
  EXPECT_EQ(guiColorOf(0x1E, 0), RGB(0, 0, 127)) << "any other code is itself";
  EXPECT_EQ(guiPartColor(0x80000000u | COLOR_WINDOW), GetSysColor(COLOR_WINDOW)) << "bit 31 with index 5";
  EXPECT_EQ(guiPartColor(RGB(1, 2, 3)), RGB(1, 2, 3));
}

TEST_F(Colours, BrushesOfPartsAndControlColourMessages) {
  OBJECT_T* plain = object();
  OBJECT_T* clear = object();
  OBJECT_T* outer = object();
  HWND top = window(outer);
  HWND a = window(plain, "VxTestTop", top);
  HWND b = window(clear, "VxTestTop", top);
  // The transparent style is set on the live window, not in the object's part.
  SetWindowLongA(b, GWL_EXSTYLE, LONG(GetWindowLongA(b, GWL_EXSTYLE) | WS_EX_TRANSPARENT));
  guiWindowPart(plain)->backColour = 0x80000000u | COLOR_WINDOW;
  HDC dc = GetDC(a);
  HBRUSH solid = guiControlBrush(plain, dc);
  LOGBRUSH lb{};
  // GetObjectA returns the full structure size only for a live brush, so this also proves the
  // handle before lb is read.
  ASSERT_EQ(GetObjectA(solid, int(sizeof lb), &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbStyle, UINT(BS_SOLID));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_WINDOW));
  // Asking for the brush also sets the background colour of the device context, so that text is
  // drawn on the same colour.
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
  HBRUSH hollow = guiControlBrush(clear, dc);
  ASSERT_EQ(GetObjectA(hollow, int(sizeof lb), &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbStyle, UINT(BS_NULL)) << "a transparent control gets the hollow brush";
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // GetObjectType gives 0 for a deleted handle. A brush from guiControlBrush is therefore good
  // only until the next one is made and must not be kept.
  EXPECT_EQ(GetObjectType(solid), 0u) << "the brush handed out before is deleted";
  // The same through the parent's control-colour message.
  SetBkMode(dc, OPAQUE);
  // The message goes to the parent, and lParam names the control whose brush is wanted. The mode
  // was set back to OPAQUE first, so TRANSPARENT below can only come from this call.
  HBRUSH answered = HBRUSH(SendMessageA(top, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(b)));
  ASSERT_EQ(GetObjectA(answered, int(sizeof lb), &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbStyle, UINT(BS_NULL));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  ReleaseDC(a, dc);
  // objUi is shared by the whole runtime, so the focus object is put back after the two checks.
  OBJECT_T* focus = objUi.focus;
  objUi.focus = plain;
  EXPECT_EQ(guiContainsFocusObject(outer), 1) << "the focus object's window is its child";
  // The window of clear is a sibling of the focus window and does not contain it.
  EXPECT_EQ(guiContainsFocusObject(clear), 0);
  objUi.focus = focus;
  EXPECT_EQ(guiControlBrush(object(), dc), 0u) << "no window";
  EXPECT_EQ(guiControlBrush(nullptr, dc), 0u);

  WINDOW_PART_T* part = guiWindowPart(plain);
  // Without a backBrush in the part a temporary brush is made, which the caller gives back through
  // guiDeleteTempBrush. That call spares the part's own brush, so callers can use the same pair in
  // both cases.
  HBRUSH temp = guiBackgroundBrush(plain);
  EXPECT_NE(temp, 0u);
  guiDeleteTempBrush(part, temp);
  EXPECT_EQ(GetObjectType(temp), 0u);
  part->backBrush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(guiBackgroundBrush(plain), part->backBrush);
  guiDeleteTempBrush(part, part->backBrush);
  EXPECT_NE(GetObjectType(part->backBrush), 0u) << "the part's own brush stays";
  // A part's colour as it is stored: a system colour is negative (bit 31
  // and its index).
  struct BRUSH_CASE_T {
    uint32_t colour;
    COLORREF expected;
  } brushes[] = {
      {0x80000000u | COLOR_BTNFACE, GetSysColor(COLOR_BTNFACE)},
      {0x80000000u | COLOR_WINDOW, GetSysColor(COLOR_WINDOW)},
      {RGB(10, 20, 30), RGB(10, 20, 30)},
  };
  for (const BRUSH_CASE_T& c : brushes) {
    // A brush from winMakeBrush belongs to the caller, hence the DeleteObject in each round.
    HBRUSH made = winMakeBrush(plain, int32_t(c.colour));
    ASSERT_EQ(GetObjectA(made, int(sizeof lb), &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, c.expected) << std::hex << c.colour;
    DeleteObject(made);
  }
}

TEST_F(Colours, PaintMessagesGoToTheObjectTheBaseOrTheSnapshot) {
  OBJECT_T* o = object();
  HWND w = window(o);
  // Waiting messages are handled first, so that what is recorded after "before" comes from the
  // paint call alone.
  platUserPump();
  InvalidateRect(w, nullptr, FALSE);
  size_t before = winRecord().sent.size();
  EXPECT_EQ(guiPaintMessage(w, nullptr, 0, 0), 0);
  ASSERT_GT(winRecord().sent.size(), before);
  EXPECT_EQ(winRecord().sent.back().message, int32_t(MSG_PAINT_OBJECT)) << "painted by the object";
  RECT update{};
  // BeginPaint has already validated the window, so no update region is left from InvalidateRect.
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE)) << "between BeginPaint and EndPaint";
  winRecord().base.clear();
  guiPaintMessage(w, recordingBase, 0, 0);
  EXPECT_EQ(baseCalls(WM_PAINT), 1) << "with a base procedure it paints";
  ASSERT_TRUE(winFreezeWindow(w));
  before = winRecord().sent.size();
  EXPECT_EQ(guiPaintMessage(w, nullptr, 0, 0), 0);
  EXPECT_EQ(winRecord().sent.size(), before) << "a frozen window shows its snapshot";
  winThawWindow(w);
  // This window is created without an object as its parameter. The paint call has to cope with
  // that and still return 0.
  HWND foreignWindow = CreateWindowExA(0, "VxForeign", "", WS_POPUP, 0, 0, 10, 10, 0, 0, winClassInstance(), nullptr);
  EXPECT_EQ(guiPaintMessage(foreignWindow, nullptr, 0, 0), 0);
  DestroyWindow(foreignWindow);
}

// A bitmap of 16 x 8: left half red, right half blue, a green top row.
HBITMAP twoColourBitmap() {
  HDC screen = GetDC(0);
  // The bitmap is made compatible with the screen and not with dc: a fresh memory context holds a
  // monochrome bitmap, and a bitmap matching that would lose the colours.
  HBITMAP b = CreateCompatibleBitmap(screen, 16, 8);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, b);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) SetPixel(dc, x, y, y == 0 ? RGB(0, 160, 0) : x < 8 ? RGB(200, 0, 0) : RGB(0, 0, 200));
  // The bitmap must leave this context before it can be selected into another one. The caller owns
  // it.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(0, screen);
  return b;
}

TEST_F(Colours, BackgroundBitmapsStretchedCentredAndTiledMatchTheirGoldenPicture) {
  platGdiSetFixedFonts(true);
  // The parent is 240 wide and holds three children of 80 by 60 side by side, so one picture shows
  // all three placements: 1 at x 0, 2 at 80 and 3 at 160.
  HWND top = CreateWindowExA(0, "VxForeign", "", WS_POPUP | WS_VISIBLE, 10, 10, 240, 60, 0, 0, winClassInstance(), nullptr);
  windows_.push_back(top);
  std::vector<OBJECT_T*> objects;
  for (int placement : {1, 2, 3}) {
    OBJECT_T* o = object();
    HWND w = CreateWindowExA(0, "VxTestTop", "", WS_CHILD | WS_VISIBLE, (placement - 1) * 80, 0, 80, 60, top, 0,
                             winClassInstance(), o);
    windows_.push_back(w);
    WINDOW_PART_T* part = guiWindowPart(o);
    part->backBitmap = twoColourBitmap();
    part->bitmapPlacement = placement;
    part->backColour = RGB(255, 255, 160);
    objects.push_back(o);
  }
  platUserPump();
  for (OBJECT_T* o : objects) {
    HWND w = guiWindowPart(o)->window;
    HDC dc = GetDC(w);
    guiPaintBackground(o, dc, 0);
    ReleaseDC(w, dc);
  }
  auto shot = [&](OBJECT_T* o, int x, int y) {
    HWND w = guiWindowPart(o)->window;
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
  };
  EXPECT_EQ(shot(objects[0], 79, 59), RGB(0, 0, 200)) << "stretched over the whole area";
  // Centred, the 16 x 8 bitmap starts at (80 - 16) / 2 = 32 and (60 - 8) / 2 = 26. Row 26 is its
  // green row, so (32, 27) below is its first red pixel.
  EXPECT_EQ(shot(objects[1], 2, 2), RGB(255, 255, 160)) << "centred: the brush around it";
  EXPECT_EQ(shot(objects[1], 32, 27), RGB(200, 0, 0));
  // Tiles repeat every 16 columns and 8 rows, so (16, 8) is the top left corner of the second tile
  // both ways, on its green row.
  EXPECT_EQ(shot(objects[2], 16, 8), RGB(0, 160, 0)) << "tiled: the second row of tiles";
  const char* source = std::getenv("VX_SOURCE_DIR");
  std::string path = std::string(source ? source : ".") + "/runtime/gui/tests/golden/backgrounds.png";
  // With VX_UPDATE_GOLDEN set the picture is rewritten first, so the comparison below then checks
  // the new file against its own source.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(top, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(top, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  // A background DIB is drawn instead, at its own size.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 4 * 4);
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  *h = BITMAPINFOHEADER{40, 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // A 32-bit BI_RGB bitmap has no colour table, so the pixels follow the 40 header bytes directly:
  // 4 pixels of 4 bytes.
  auto* px = reinterpret_cast<uint32_t*>(h + 1);
  // A DIB pixel is stored as 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so this value reads back
  // as RGB(0x10, 0x20, 0x30).
  for (int i = 0; i < 4; i++) px[i] = 0x00102030;
  GlobalUnlock(dib);
  guiWindowPart(objects[0])->backDib = dib;
  HWND w = guiWindowPart(objects[0])->window;
  HDC dc = GetDC(w);
  guiPaintBackground(objects[0], dc, 0);
  ReleaseDC(w, dc);
  EXPECT_EQ(shot(objects[0], 1, 1), RGB(0x10, 0x20, 0x30));
  // The DIB covers only 2 x 2 pixels. (40, 40) still shows the stretched bitmap of the first
  // painting, whose column 8 is blue.
  EXPECT_EQ(shot(objects[0], 40, 40), RGB(0, 0, 200)) << "the rest stays";
  // The part lets go of the handle before it is freed, so it does not keep a dead one.
  guiWindowPart(objects[0])->backDib = 0;
  GlobalFree(dib);
  for (OBJECT_T* o : objects) {
    DeleteObject(guiWindowPart(o)->backBitmap);
    guiWindowPart(o)->backBitmap = 0;
  }
  platGdiSetFixedFonts(false);
}

// The pixels of one character drawn at the top left of a fresh bitmap.
std::vector<COLORREF> glyph(HFONT font, const char* text, bool oemOutput) {
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP b = CreateCompatibleBitmap(screen, 24, 24);
  HGDIOBJ oldBitmap = SelectObject(dc, b);
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT r{0, 0, 24, 24};
  // White paper makes the untouched pixels equal to the blank picture of the test below.
  FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  if (oemOutput) winTextOutOem(dc, 2, 2, text, 1, 0);
  else TextOutA(dc, 2, 2, text, 1);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++) pixels.push_back(GetPixel(dc, x, y));
  // Both old objects go back first: a bitmap cannot be deleted while it is selected. The font
  // stays the caller's.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  ReleaseDC(0, screen);
  DeleteObject(b);
  return pixels;
}

TEST_F(Colours, TextWithAnOemFontGoesOutUnconverted) {
  // The two fonts differ only in their character set, so a difference between pictures comes from
  // how the byte is treated.
  HFONT oem = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, OEM_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
  HFONT ansi = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
  const char oemE[] = "\x82";   // e acute in the OEM code page, a low quote in ANSI
  const char ansiE[] = "\xE9";
  std::vector<COLORREF> blank(24 * 24, RGB(255, 255, 255));
  std::vector<COLORREF> viaOem = glyph(oem, oemE, true);
  // This guards the comparisons that follow, since two empty pictures would be equal as well.
  EXPECT_NE(viaOem, blank);
  EXPECT_EQ(viaOem, glyph(oem, oemE, false)) << "the OEM font draws the byte itself";
  EXPECT_EQ(glyph(ansi, oemE, true), glyph(ansi, ansiE, false)) << "an ANSI font gets the conversion";
  EXPECT_NE(glyph(ansi, oemE, true), glyph(ansi, oemE, false));
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, oem);
  // This compares pointers, not characters.
  EXPECT_EQ(guiTextForDc(dc, oemE, -1), oemE) << "the text itself, no copy";
  SelectObject(dc, ansi);
  EXPECT_STREQ(guiTextForDc(dc, oemE, -1), ansiE);
  EXPECT_STREQ(guiTextToAnsiBuffer(nullptr), "");
  EXPECT_EQ(guiMeasureText(dc, "Ab", 0, 0), 0);
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, "Ab", 2, &r, DT_CALCRECT | DT_SINGLELINE);
  // The result packs the height into the high word and the width into the low one: 16 high and 20
  // wide would be 0x00100014.
  EXPECT_EQ(guiMeasureText(dc, "Ab", -1, DT_SINGLELINE), int32_t((r.bottom << 16) | r.right));
  std::string longText(3000, 'x');
  EXPECT_EQ(std::string(guiTextToAnsiBuffer(longText.c_str())), longText) << "the buffer grows to fit";
  // The fonts can be deleted only once neither is selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(oem);
  DeleteObject(ansi);
}
}  // namespace
