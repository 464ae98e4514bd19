// Scaling units, borders and client rectangles, placement and size limits,
// style refresh, the common controls' version and the printer set-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/winprint.h"
#include "platform/msgsink/msgsink.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wingeom.h"

namespace {
class Geometry : public WindowLayer {
 protected:
  // Gives the window's rectangle in its parent's client coordinates. Just the corner is converted
  // and the size added back; without a parent the rectangle stays in screen coordinates.
  RECT placeOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    if (HWND parent = GetParent(w)) ScreenToClient(parent, &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
  }
};

TEST_F(Geometry, FontUnitsFromTheExtentOfTheLetters) {
  platGdiSetFixedFonts(true);   // every letter 7 pixels wide, 13 high: 52 letters are 364 pixels
  HFONT font = CreateFontA(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  // Both units come packed in one number, in ten-thousandths of a pixel: the horizontal one in the
  // low word, the vertical one in the high word. The letters average 364 / 26 / 2 = 7 pixels, so a
  // horizontal unit is 7 x 10000 / 4 = 17500, or 1.75 pixels.
  int32_t packed = guiFontUnits(0, font);
  EXPECT_EQ(packed & 0xFFFF, 17500) << "(364 / 26) / 2 x 10000 / 4";
  EXPECT_EQ(packed >> 16, 13 * 10000 / 8);
  EXPECT_EQ(guiFontUnits(0, 0), 0);

  OBJECT_T* o = object();
  GUI_UNITS_T* u = guiUnitsOf(o);
  ASSERT_NE(u, nullptr);
  guiSetUnitMode(o, GUI_UNIT_MODE_FONT);
  EXPECT_EQ(u->horizontal, 0) << "no font: the units stay";
  // The part holds an entry of the font table, not the HFONT itself, so the font has to be added
  // there before a font mode can measure it.
  guiWindowPart(o)->font = fontTableAddFont(font);
  guiSetUnitMode(o, GUI_UNIT_MODE_OWN_FONT);
  EXPECT_EQ(u->horizontal, 17500);
  EXPECT_EQ(u->vertical, 16250);
  guiSetUnitMode(o, GUI_UNIT_MODE_CLIENT);
  EXPECT_EQ(u->horizontal, 10000) << "the client mode starts at pixels, not at the font's units";
  EXPECT_EQ(u->vertical, 10000);
  guiSetUnitMode(o, GUI_UNIT_MODE_OWN_FONT);
  // In pixel mode a unit is one pixel, written as 10000; the font's 17500 must not linger.
  guiSetUnitMode(o, GUI_UNIT_MODE_PIXELS);
  EXPECT_EQ(u->horizontal, 10000);
  // The table entry is freed and the part's field cleared before the font goes, so the part is not
  // left naming a freed entry.
  fontTableFree(guiWindowPart(o)->font);
  guiWindowPart(o)->font = 0;
  DeleteObject(font);
  // The setting belongs to no window or object, so it is switched back here for the tests that
  // follow.
  platGdiSetFixedFonts(false);
}

TEST_F(Geometry, ClientUnitsPlaceAControlAtTheMiddleAndAMinimisedContainerKeepsThem) {
  OBJECT_T* parent = object();
  HWND top = window(parent);
  guiWindowPart(parent)->flags |= WINF_TOP_LEVEL;
  guiSetUnitMode(parent, GUI_UNIT_MODE_CLIENT);
  GUI_UNITS_T* u = guiUnitsOf(parent);
  EXPECT_EQ(u->horizontal, 10000) << "until the client units are renewed";
  // Choosing the client mode does not measure anything. This call takes the client size and then
  // tells the object, whose last message is therefore MSG_UNITS_CHANGED.
  guiUpdateUnitsAndNotify(parent, 7);
  RECT client{};
  GetClientRect(top, &client);
  // The client size in pixels serves directly as the unit, so 10000 units span the area. For a
  // client area 300 pixels wide, 5000 units become 5000 x 300 / 10000 = 150 pixels, the middle.
  EXPECT_EQ(u->horizontal, client.right);
  EXPECT_EQ(u->vertical, client.bottom);
  EXPECT_EQ(messagesTo(parent).back(), MSG_UNITS_CHANGED);

  OBJECT_T* child = object(parent);
  HWND control = window(child, "VxTestTop", top);
  EXPECT_EQ(guiUnitModeOf(child), GUI_UNIT_MODE_CLIENT) << "the top-level ancestor's mode";
  winSetWindowPos(control, 0, guiUnitsToPixels(5000, u->horizontal), guiUnitsToPixels(5000, u->vertical), 20, 10,
                  SWP_NOZORDER);
  RECT at = placeOf(control);
  EXPECT_EQ(at.left, client.right / 2);
  EXPECT_EQ(at.top, client.bottom / 2);
  // The height comes before the width in the results here, as it does in guiScaledClientSize.
  double h = 0, w = 0;
  ASSERT_TRUE(guiWindowScale(top, &h, &w));
  EXPECT_DOUBLE_EQ(h, 10000);
  EXPECT_DOUBLE_EQ(w, 10000) << "the whole client area is 10000 units";

  // The units measured while the window was shown must survive, or controls placed in them would
  // lose their positions when it is restored.
  ShowWindow(top, SW_MINIMIZE);
  guiUpdateClientUnits(parent);
  EXPECT_EQ(u->horizontal, client.right) << "a minimised container keeps its units";
  ShowWindow(top, SW_RESTORE);
  // No window and no size in the part: there is nothing to measure, so the units stay at 10000 and
  // do not fall to 0.
  OBJECT_T* windowless = object();
  guiSetUnitMode(windowless, GUI_UNIT_MODE_CLIENT);
  guiUpdateClientUnits(windowless);
  EXPECT_EQ(guiUnitsOf(windowless)->horizontal, 10000) << "a container of no size keeps its units";
  EXPECT_EQ(guiUnitsOf(windowless)->vertical, 10000);
  RECT none{};
  guiClientRect(windowless, &none);
  EXPECT_EQ(none.right, 1) << "its client rectangle is still at least 1";
  // The part has no border, caption or scroll bar, so its whole 400 by 300 counts as client area.
  guiWindowPart(windowless)->width = 400;
  guiWindowPart(windowless)->height = 300;
  guiUpdateClientUnits(windowless);
  EXPECT_EQ(guiUnitsOf(windowless)->horizontal, 400) << "a sized part without a window: its computed client area";
  EXPECT_EQ(guiUnitsOf(windowless)->vertical, 300);
  EXPECT_EQ(guiUnitModeOf(nullptr), -1);
}

TEST_F(Geometry, PlacementIsClampedAndUnboundWindowsScaleInPixels) {
  HWND top = window(object());
  // Made directly and without a runtime object, so the test destroys it itself at the end.
  HWND plain = CreateWindowExA(0, "VxForeign", "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, top, 0, winClassInstance(), nullptr);
  // A negative position becomes 0 and an empty size becomes 1, each coordinate by itself.
  winSetWindowPos(plain, 0, -5, -5, 0, 0, SWP_NOZORDER);
  RECT at = placeOf(plain);
  EXPECT_EQ(at.left, 0);
  EXPECT_EQ(at.top, 0);
  EXPECT_EQ(at.right - at.left, 1);
  EXPECT_EQ(at.bottom - at.top, 1);
  winSetWindowPos(0, 0, 1, 1, 1, 1, 0);   // nothing
  winSetWindowPos(plain, 0, 3, 4, 40, 30, SWP_NOZORDER);
  int32_t h = 0, w = 0;
  // With no object there are no units to divide by, and the size comes back in pixels, height
  // first.
  guiScaledClientSize(plain, &h, &w);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(w, 40);
  POINT p{0, 0};
  // The child has no border, so its client origin is also its window corner. Taken to the screen
  // and back to the parent, it must give the 3 and 4 it was placed at.
  ClientToScreen(plain, &p);
  winScreenToParent(nullptr, plain, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  DestroyWindow(plain);
}

TEST_F(Geometry, BordersAndClientRectanglesFromTheWindowPart) {
  const int frame = GetSystemMetrics(SM_CXFRAME), dlg = GetSystemMetrics(SM_CXDLGFRAME), thin = GetSystemMetrics(SM_CXBORDER);
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, and the rows depend on that. WS_DLGFRAME
  // without WS_BORDER gives the dialog frame even beside WS_THICKFRAME, while a full caption with
  // WS_THICKFRAME gives the sizing frame. An edge in the extended style gives the sizing frame
  // width whatever the plain style in these rows.
  struct CASE_T {
    uint32_t style, exStyle;
    int border;
  } borders[] = {
      {WS_BORDER | WS_THICKFRAME, WS_EX_CLIENTEDGE, frame}, {0, WS_EX_STATICEDGE, frame}, {0, WS_EX_WINDOWEDGE, frame},
      {WS_DLGFRAME | WS_THICKFRAME, 0, dlg}, {WS_CAPTION | WS_THICKFRAME, 0, frame}, {WS_CAPTION, 0, dlg},
      {WS_BORDER, 0, thin}, {0, 0, 0},
  };
  OBJECT_T* o = object();
  WINDOW_PART_T* part = guiWindowPart(o);
  for (const CASE_T& c : borders) {
    part->style = c.style;
    part->exStyle = c.exStyle;
    EXPECT_EQ(guiBorderWidth(part), c.border) << std::hex << c.style << "/" << c.exStyle;
  }
  EXPECT_EQ(guiFrameWidth(GUI_FRAME_DLG), dlg);
  // An unknown kind of frame has no width.
  EXPECT_EQ(guiFrameWidth(9), 0);

  part->width = 200;
  part->height = 100;
  part->style = WS_CAPTION | WS_VSCROLL | WS_HSCROLL;   // a dialog frame with the caption
  part->exStyle = 0;
  part->flags |= WINF_TOP_LEVEL;
  RECT r{};
  guiClientRect(o, &r);
  EXPECT_EQ(r.right, 200 - 2 * dlg - GetSystemMetrics(SM_CXVSCROLL));
  // The caption is counted less one thin border, on top of the frame at the top and bottom and the
  // horizontal scroll bar.
  EXPECT_EQ(r.bottom, 100 - 2 * dlg - GetSystemMetrics(SM_CYHSCROLL) - (GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER)));
  guiClientRectFromSize(o, &r);
  EXPECT_EQ(r.bottom, 100 - 2 * dlg - GetSystemMetrics(SM_CYHSCROLL)) << "without the caption";
  // A tool window has the small caption, so just the caption's share of the height changes.
  part->exStyle = WS_EX_TOOLWINDOW;
  guiClientRect(o, &r);
  EXPECT_EQ(r.bottom, 100 - 2 * dlg - GetSystemMetrics(SM_CYHSCROLL) - (GetSystemMetrics(SM_CYSMCAPTION) - GetSystemMetrics(SM_CYBORDER)));
  // Smaller than its own frame and scroll bars: the result would be negative and is held at 1.
  part->width = part->height = 3;
  guiClientRect(o, &r);
  EXPECT_EQ(r.right, 1);
  EXPECT_EQ(r.bottom, 1);
}

// A part not yet shown predicts the client width its window will have: a
// captioned window without a sizing frame has a dialog frame.
TEST_F(Geometry, TheComputedClientWidthIsTheWindowsOwn) {
  const DWORD styles[] = {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_POPUP | WS_DLGFRAME, WS_POPUP | WS_BORDER,
                          WS_POPUP | WS_CAPTION | WS_VSCROLL, WS_POPUP | WS_CAPTION | WS_THICKFRAME};
  for (DWORD style : styles) {
    OBJECT_T* o = object();
    WINDOW_PART_T* part = guiWindowPart(o);
    part->style = style;
    part->width = 300;
    part->height = 200;
    part->flags |= WINF_TOP_LEVEL;
    RECT computed{};
    // This part has no window, so the rectangle is computed from style and size. The real window
    // belongs to another object, and the comparison needs it to be as wide as the 300 set above.
    guiClientRect(o, &computed);
    HWND w = window(object(), "VxTestTop", 0, style);
    RECT real{};
    GetClientRect(w, &real);
    EXPECT_EQ(computed.right, real.right) << std::hex << style;
  }
}

TEST_F(Geometry, SizesTakeTheLimitsAndMoveTheWindow) {
  OBJECT_T* o = object();
  WINDOW_PART_T* part = guiWindowPart(o);
  part->style = WS_THICKFRAME;
  const int least = 2 * GetSystemMetrics(SM_CXFRAME) + 1;
  // Here the high word scales the widths and the low word the heights, the other way round from
  // the packed result of guiFontUnits. A minimum width of 30 becomes 30 x 20000 / 10000 = 60
  // pixels; a minimum height of 40 stays 40.
  const int32_t units = int32_t((20000u << 16) | 10000u);   // x twice, y once
  part->layout[GUI_MIN_WIDTH_WORD] = 30;   // 60 pixels
  part->layout[GUI_MIN_HEIGHT_WORD] = 40;
  part->layout[GUI_MAX_WIDTH_WORD] = 100;  // 200 pixels
  part->layout[GUI_MAX_HEIGHT_WORD] = 0;   // no limit
  // Height comes first, as in guiSetSize. The size 500 by 500 keeps its height, since a maximum of
  // 0 sets no limit, and has its width cut to 200; 0 by 0 is raised to both minimums.
  struct CASE_T {
    int h, w, expectH, expectW;
  } cases[] = {
      {10, 10, 40, 60}, {500, 500, 500, 200}, {50, 70, 50, 70}, {0, 0, 40, 60},
  };
  for (const CASE_T& c : cases) {
    guiSetSize(o, c.h, c.w, units);
    EXPECT_EQ(part->height, c.expectH) << c.h << "x" << c.w;
    EXPECT_EQ(part->width, c.expectW) << c.h << "x" << c.w;
  }
  // With the layout limits gone, just the room for the frame itself still holds a size up.
  std::fill(std::begin(part->layout), std::end(part->layout), 0);
  guiSetSize(o, 0, 1, units);
  EXPECT_EQ(part->height, least) << "twice the border plus one at least";
  EXPECT_EQ(part->width, least);

  OBJECT_T* shown = object();
  HWND w = window(shown);
  WINDOW_PART_T* sp = guiWindowPart(shown);
  // Setting the part's position does not move the window; guiSetSize applies it together with the
  // new size.
  sp->x = 15;
  sp->y = 25;
  sp->style = WS_OVERLAPPEDWINDOW;
  // Marks where the record ends now, so that a repaint message from creating the window is not
  // taken for the one expected from guiSetSize.
  size_t before = winRecord().sent.size();
  guiSetSize(shown, 120, 160, units);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.right - r.left, 160);
  EXPECT_EQ(r.bottom - r.top, 120);
  // Left set, these flags would silence the reports of later size changes and moves.
  EXPECT_EQ(sp->flags & (WINF_NO_SIZE_REPORT | WINF_NO_MOVE_REPORT), 0u) << "the reports come back";
  bool repainted = false;
  for (size_t i = before; i < winRecord().sent.size(); i++) repainted |= winRecord().sent[i].message == MSG_REPAINT_OBJECT;
  EXPECT_TRUE(repainted);
}

TEST_F(Geometry, StyleRefreshAndCaptions) {
  OBJECT_T* o = object();
  HWND w = window(o);
  WINDOW_PART_T* part = guiWindowPart(o);
  part->style = WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE;
  part->exStyle = WS_EX_TOOLWINDOW;
  // The part's style has no WS_MAXIMIZE. Maximising first shows that applying the style keeps the
  // window's own state while it takes the frame from the part.
  ShowWindow(w, SW_MAXIMIZE);
  guiApplyStyle(o);
  EXPECT_EQ(uint32_t(GetWindowLongA(w, GWL_STYLE)) & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZE), WS_CAPTION | WS_MAXIMIZE);
  EXPECT_EQ(uint32_t(GetWindowLongA(w, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, uint32_t(WS_EX_TOOLWINDOW));
  ShowWindow(w, SW_RESTORE);
  struct CASE_T {
    int mode;
    int sent;
    WPARAM active;
  } cases[] = {{1, 1, TRUE}, {2, 1, FALSE}, {3, 0, 0}, {5, 0, 0}};
  for (const CASE_T& c : cases) {
    winRecord().base.clear();
    winRefreshWindow(w, c.mode);
    int n = 0;
    // Neither TRUE nor FALSE, so a missing message cannot pass for either state.
    WPARAM last = 99;
    for (const BASE_CALL_T& b : winRecord().base)
      if (b.message == WM_NCACTIVATE) {
        n++;
        last = b.wParam;
      }
    EXPECT_EQ(n, c.sent) << "mode " << c.mode;
    if (c.sent) EXPECT_EQ(last, c.active) << "mode " << c.mode;
  }
  // Mode 0 does not name a state; the caption is drawn active because the focus is in the window.
  SetFocus(w);
  winRecord().base.clear();
  winRefreshWindow(w, 0);
  bool active = false;
  for (const BASE_CALL_T& b : winRecord().base) active |= b.message == WM_NCACTIVATE && b.wParam == TRUE;
  EXPECT_TRUE(active) << "the focus lies in it";
}

TEST_F(Geometry, TheCommonControlsAnswerAVersionWithoutVisualStyles) {
  // The major version is in the high word and the minor in the low, so this is 5.82; visual styles
  // come with version 6.
  EXPECT_EQ(winCommonControlsVersion("comctl32.dll"), (5 << 16) | 82);
  EXPECT_EQ(winCommonControlsVersion("nosuchlib.dll"), 0);
  EXPECT_EQ(winCommonControlsVersion("GDI32"), 0) << "no DllGetVersion";
  winThemeBind();
  const GUI_THEME_T& t = winTheme();
  // Walks the table as an array of pointers, so it relies on openThemeData and
  // getThemeAppProperties being the first and last of adjacent pointer members. A member added
  // outside that span would go unchecked.
  for (void* const* p = &t.openThemeData; p <= &t.getThemeAppProperties; ++p) EXPECT_EQ(*p, nullptr);
}

// Gives each test an empty profile directory through VX_PROFILE_DIR, so that the printers found
// are those the test itself writes. The message log and the queue of dialog answers are shared,
// and are emptied both before and after.
class PrinterSetup : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    // mkdtemp writes the final name into this buffer, so it has to be an array that can be
    // changed.
    char pattern[] = "/tmp/vxprnsetupXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("VX_PROFILE_DIR");
    // Remembers whether the variable was set at all; an empty value and an unset one are restored
    // differently.
    hadProfile_ = old != nullptr;
    oldProfile_ = old ? old : "";
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    platMessageLogClear();
    platMessageSetEcho(false);
    platPrintDialogQueueClear();
  }
  void TearDown() override {
    platPrintDialogQueueClear();
    platMessageLogClear();
    if (hadProfile_) setenv("VX_PROFILE_DIR", oldProfile_.c_str(), 1);
    else unsetenv("VX_PROFILE_DIR");
    // With an error code, a directory that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    WindowLayer::TearDown();
  }
  std::string dir_, oldProfile_;
  bool hadProfile_ = false;
};

TEST_F(PrinterSetup, NoPrinterAnswersOneWithoutADialog) {
  EXPECT_EQ(guiPrinterSetup(""), 1);
  EXPECT_EQ(guiPrinterSetup("Office PDF"), 1);
  EXPECT_TRUE(platMessageLog().empty()) << "no dialog";
}

TEST_F(PrinterSetup, AConfiguredPrinterShowsTheRecordedDialog) {
  // The Device line names the printer used for the empty name; the devices section also makes
  // Pages known, for the calls by name.
  std::ofstream(dir_ + "/WIN.INI") << "[windows]\nDevice=Office PDF,vxpdf,FILE:\n[devices]\nOffice PDF=vxpdf,FILE:\n"
                                      "Pages=vxpng,FILE:\n";
  PRINT_DIALOG_ANSWER_T ok;
  // Each dialog takes one answer from the queue, and an answer left unchanged means OK.
  platPrintDialogQueueAnswer(ok);
  EXPECT_EQ(guiPrinterSetup(""), 1);
  PRINT_DIALOG_ANSWER_T cancel;
  cancel.ok = false;
  platPrintDialogQueueAnswer(cancel);
  EXPECT_EQ(guiPrinterSetup("Pages"), 0) << "the queued answer: cancelled";
  EXPECT_EQ(guiPrinterSetup("Pages"), 0) << "an empty queue cancels";
  const auto& log = platMessageLog();
  // Cancelled dialogs are recorded too, so three calls leave three entries.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].caption, "Print Setup");
  // The blank after the number keeps a longer one such as 0x400 from matching.
  EXPECT_NE(log[0].text.find("flags=0x40 "), std::string::npos) << log[0].text;
}
}  // namespace
