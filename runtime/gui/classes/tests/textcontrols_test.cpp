// The edit box and the text box driven through their class handlers: the
// window-less line list and its channels, the commands on a real edit
// control, the text box's alignment, bitmap and transparency, and golden
// pictures of both.
#include "runtime/gui/classes/textcontrols.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "sysui.h"

namespace {
enum : int32_t {
  EDIT = 62, TEXT = 61, PANEL = 33,
  M_RECORD = 337, M_CREATE_WINDOW = 220, M_SET_PIXEL_SIZE = 650, M_SET_PIXEL_POS = 502, M_BACK_COLOUR = 616,
  M_LINE = 17, M_SET_LINE = 18, M_INSERT = 92, M_SEARCH = 96, M_REPLACE = 97, M_MODIFIED = 100,
  M_LINE_COUNT = 103, M_READ_ONLY = 125, M_READ_ONLY_SET = 126, M_LOAD = 140, M_WRITE = 141,
  M_PAGE_BOTTOM = 79, M_TABS = 808, M_TAB = 809, M_SELECT = 800, M_STORE = 221, M_LENGTH = 801,
  M_ALIGN_SET = 549, M_ALIGN = 550, M_BACK_BITMAP = 562,
};

int32_t word(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }
std::string text(int32_t answer) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}
// A 16 x 16 picture of one colour, 24 bits a pixel.
void writeBitmap(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> file(54 + 16 * 16 * 3, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 16);
  put32(22, 16);
  file[26] = 1;
  file[28] = 24;
  for (size_t p = 54; p < file.size(); p += 3) {
    file[p] = b;
    file[p + 1] = g;
    file[p + 2] = r;
  }
  writeFile(path, std::string(file.begin(), file.end()));
}

class TextControls : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    char dir[] = "/tmp/vxtextboxXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (auto id = made_.rbegin(); id != made_.rend(); ++id)
      if (OBJECT_T* o = ctlSilentFromId(*id)) objSend(o, MSG_DESTROY, 0, 0);
    errClear();
    platGdiSetFixedFonts(false);
    std::filesystem::remove_all(dir_);
    WindowLayer::TearDown();
  }
  OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr, const char* label = "") {
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, label, 1, 0, 0);
    EXPECT_NE(o, nullptr);
    if (o) made_.push_back(o->id);
    return o;
  }
  // A shown panel at (100, 100), 300 x 400.
  OBJECT_T* dialog(uint32_t colour = 0xFFFFFFFFu) {
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = 0;
    OBJECT_T* d = make(PANEL);
    if (colour != 0xFFFFFFFFu) objSend(d, M_BACK_COLOUR, int32_t(colour), 0);
    objSend(d, M_SET_PIXEL_POS, 100, 100);
    objSend(d, M_SET_PIXEL_SIZE, 300, 400);
    objSend(d, M_CREATE_WINDOW, 1, 0);
    return d;
  }
  OBJECT_T* placed(int32_t cls, OBJECT_T* parent, int32_t height, int32_t width, const char* label = "") {
    OBJECT_T* o = make(cls, parent, label);
    objSend(o, M_SET_PIXEL_POS, 10, 10);
    objSend(o, M_SET_PIXEL_SIZE, height, width);
    return o;
  }
  OBJECT_T* editWithWindow(OBJECT_T* d) {
    OBJECT_T* e = placed(EDIT, d, 100, 200);
    objSend(e, M_CREATE_WINDOW, 1, 0);
    EXPECT_TRUE(IsWindow(windowOf(e)));
    return e;
  }
  static HWND windowOf(OBJECT_T* o) { return guiWindowPart(o)->window; }
  static std::string line(OBJECT_T* o, int32_t n) { return text(objSend(o, M_LINE, n, 0)); }
  static int32_t selectionStart(HWND w) {
    DWORD start = 0, end = 0;
    SendMessageA(w, EM_GETSEL, WPARAM(uintptr_t(&start)), LPARAM(uintptr_t(&end)));
    return int32_t(start);
  }
  static int32_t selectionEnd(HWND w) {
    DWORD start = 0, end = 0;
    SendMessageA(w, EM_GETSEL, WPARAM(uintptr_t(&start)), LPARAM(uintptr_t(&end)));
    return int32_t(end);
  }
  static std::vector<uint32_t> screen(int* width) {
    std::vector<uint32_t> pixels;
    int height = 0;
    EXPECT_TRUE(platGdiCapture(0, &pixels, width, &height));
    return pixels;
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  void expectGolden(HWND w, const char* name) {
    const char* source = std::getenv("VX_SOURCE_DIR");
    std::string golden = std::string(source ? source : ".") + "/runtime/gui/classes/tests/golden/" + name;
    if (std::getenv("VX_UPDATE_GOLDEN")) ASSERT_TRUE(platGdiSnapshot(w, golden.c_str()));
    long differing = -1;
    EXPECT_TRUE(platGdiMatchesPng(w, golden.c_str(), &differing)) << differing << " pixels differ from " << golden;
  }
  std::vector<int32_t> made_;
  std::string dir_;
};

TEST_F(TextControls, RecordSizes) {
  EXPECT_EQ(objSend(make(EDIT), M_RECORD, 0, 0), 432);
  EXPECT_EQ(objSend(make(TEXT), M_RECORD, 0, 0), 296);
}

// Without a window: a line past the count fills the gap with empty lines,
// a line at the count reads empty, and the current-line marker is refused.
TEST_F(TextControls, WindowlessLineList) {
  OBJECT_T* e = make(EDIT);
  objSend(e, M_SET_LINE, 0, word("one"));
  objSend(e, M_SET_LINE, 1, word("two"));
  objSend(e, M_SET_LINE, 5, word("five"));
  EXPECT_EQ(objSend(e, M_LINE_COUNT, 0, 0), 6);
  const char* expected[] = {"one", "two", "", "", "", "five", ""};
  for (int32_t n = 0; n < 7; ++n) EXPECT_EQ(line(e, n), expected[n]) << n;
  EXPECT_EQ(objSend(e, M_LENGTH, 0, 0), 5 + 5 + 3 * 2 + 6);

  objSend(e, M_WRITE, word(path("out.txt").c_str()), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(readFile(path("out.txt")), "one\r\ntwo\r\n\r\n\r\n\r\nfive\r\n");

  for (int32_t m : {M_LINE, M_SET_LINE}) {
    errClear();
    objSend(e, m, -99, word("x"));
    EXPECT_TRUE(errState.pending) << m;
    EXPECT_EQ(errState.number, 57) << m;
  }
  errClear();
  objSend(e, M_WRITE, word("/no/such/folder/out.txt"), 0);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 32);
}

// A write the device cannot take is reported, never answered as done.
TEST_F(TextControls, FailedWriteIsReported) {
  OBJECT_T* e = make(EDIT);
  objSend(e, M_SET_LINE, 0, word(std::string(8192, 'x').c_str()));
  errClear();
  objSend(e, M_WRITE, word("/dev/full"), 0);
  EXPECT_TRUE(errState.pending);
}

// 130 takes the vertical scroll bar off a shown box and puts it back.
TEST_F(TextControls, ScrollBarFollows130) {
  OBJECT_T* e = editWithWindow(dialog());
  HWND w = windowOf(e);
  EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & 0x200000, 0);
  objSend(e, 130, 0, 0);
  EXPECT_EQ(GetWindowLongA(windowOf(e), GWL_STYLE) & 0x200000, 0);
  objSend(e, 130, 1, 0);
  EXPECT_NE(GetWindowLongA(windowOf(e), GWL_STYLE) & 0x200000, 0);
}

// guiSetTextLine on its own: lines with and without CR LF.
TEST_F(TextControls, SetTextLine) {
  OBJECT_T* e = make(EDIT);
  EXPECT_EQ(guiSetTextLine(e, 2, "c", 1), 0);
  EXPECT_EQ(guiSetTextLine(e, 3, "d", 0), 0);
  GUI_EDIT_BOX_T* box = guiEditBoxOf(e);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->lines.count, 4);
  EXPECT_GE(box->lines.capacity, 16);
  const char* texts[] = {"\r\n", "\r\n", "c\r\n", "d"};
  for (int32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(std::string(box->lines.lines[n], size_t(box->lines.lengths[n])), texts[n]) << n;
  }
  EXPECT_EQ(guiSetTextLine(e, 40, "far", 1), 0);
  EXPECT_EQ(box->lines.count, 41);
  EXPECT_EQ(box->lines.capacity, 48);
  EXPECT_EQ(guiSetTextLine(make(TEXT), 0, "x", 1), -1) << "a text box keeps no lines";
}

// A line number whose arrays could not be sized is refused; the lines
// already there stay.
TEST_F(TextControls, SetTextLineFarBeyondRoom) {
  OBJECT_T* e = make(EDIT);
  ASSERT_EQ(guiSetTextLine(e, 0, "kept", 1), 0);
  for (int32_t n : {1 << 30, 0x7FFFFFF0, INT32_MAX}) EXPECT_EQ(guiSetTextLine(e, n, "x", 1), -1) << n;
  EXPECT_EQ(objSend(e, M_LINE_COUNT, 0, 0), 1);
  EXPECT_EQ(line(e, 0), "kept");
}

// A text of bare LFs longer than the read limit: every LF gets its CR, the
// buffer does not overflow, and 4111 names the channel.
TEST_F(TextControls, LongChannelIsCutWithError) {
  std::string bare;
  for (int i = 0; i < 70000; ++i) bare += "\n";
  writeFile(path("lf.txt"), bare);
  for (bool window : {false, true}) {
    OBJECT_T* d = window ? dialog() : nullptr;
    OBJECT_T* e = window ? editWithWindow(d) : make(EDIT);
    errClear();
    objSend(e, M_LOAD, word(path("lf.txt").c_str()), 0);
    EXPECT_TRUE(errState.pending) << window;
    EXPECT_EQ(errState.number, 4111) << window;
    EXPECT_NE(std::string(errState.extra).find("lf.txt"), std::string::npos) << errState.extra;
    errClear();
    EXPECT_EQ(objSend(e, M_LENGTH, 0, 0), 65535 * 2) << window;
    EXPECT_EQ(line(e, 100), "");
  }
}

// Reading without a window: LF, CR LF and a CR after a CR end lines, a last
// line without an end is kept; read into a window the text gains its CRs.
TEST_F(TextControls, ReadsLinesOfAChannel) {
  writeFile(path("in.txt"), "alpha\nbeta\r\n\r\rgamma");
  OBJECT_T* e = make(EDIT);
  objSend(e, 109, word(path("in.txt").c_str()), 0);
  objSend(e, M_LOAD, 0, 0);
  ASSERT_FALSE(errState.pending);
  GUI_EDIT_BOX_T* box = guiEditBoxOf(e);
  std::vector<std::string> lines;
  for (int32_t n = 0; n < box->lines.count; ++n) lines.emplace_back(box->lines.lines[n], size_t(box->lines.lengths[n]));
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha\r\n", "beta\r\n", "\r", "\rgamma"}));

  OBJECT_T* w = editWithWindow(dialog());
  objSend(w, M_LOAD, word(path("in.txt").c_str()), 0);
  EXPECT_EQ(line(w, 0), "alpha");
  EXPECT_EQ(line(w, 1), "beta");
  EXPECT_EQ(objSend(w, M_MODIFIED, 0, 0), 0) << "the runtime's own reading is no change";
  objSend(w, M_WRITE, word(path("back.txt").c_str()), 0);
  EXPECT_EQ(readFile(path("back.txt")).substr(0, 13), "alpha\r\nbeta\r\n");
}

// The lines kept before the window are handed to the control, and storing
// the window back splits its text into the list again.
TEST_F(TextControls, LinesMoveBetweenListAndWindow) {
  OBJECT_T* d = dialog();
  OBJECT_T* e = placed(EDIT, d, 100, 200);
  objSend(e, M_SET_LINE, 0, word("first"));
  objSend(e, M_SET_LINE, 1, word("second"));
  objSend(e, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(e);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(line(e, 0), "first");
  EXPECT_EQ(line(e, 1), "second");
  EXPECT_EQ(guiEditBoxOf(e)->lines.count, 0);
  EXPECT_EQ(selectionEnd(w), 0) << "the caret goes to the start";
  objSend(e, M_SET_LINE, 1, word("changed"));
  objSend(e, M_STORE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(objSend(e, M_LINE_COUNT, 0, 0), 2);
  EXPECT_EQ(line(e, 0), "first");
  EXPECT_EQ(line(e, 1), "changed");
}

// With a window: lines set and read back, searches that go on from the
// last find and start over after a miss, a replace that marks the box
// modified.
TEST_F(TextControls, SearchAndReplaceInTheControl) {
  OBJECT_T* e = editWithWindow(dialog());
  HWND w = windowOf(e);
  objSend(e, M_SET_LINE, 0, word("a needle here"));
  objSend(e, M_SET_LINE, 1, word("and a needle there"));
  EXPECT_EQ(objSend(e, M_LINE_COUNT, 0, 0), 2);
  EXPECT_EQ(line(e, 0), "a needle here");
  EXPECT_EQ(line(e, 1), "and a needle there");
  EXPECT_EQ(line(e, 2), "");
  objSend(e, M_MODIFIED + 1, 0, 0);

  const int32_t second = int32_t(std::strlen("a needle here\r\nand a "));
  struct CASE_T {
    const char* needle;
    int32_t start;   // -1: not found, the selection stays
  } cases[] = {{"needle", 2}, {"needle", second}, {"needle", -1}, {"needle", 2}, {"missing", -1}, {"", -1}};
  for (const CASE_T& c : cases) {
    int32_t before = selectionStart(w);
    objSend(e, M_SEARCH, word(c.needle), 0);
    if (c.start < 0) {
      EXPECT_EQ(selectionStart(w), before) << c.needle;
      continue;
    }
    EXPECT_EQ(selectionStart(w), c.start) << c.needle;
    EXPECT_EQ(selectionEnd(w), c.start + int32_t(std::strlen(c.needle)));
  }

  EXPECT_EQ(objSend(e, M_MODIFIED, 0, 0), 0);
  objSend(e, M_REPLACE, word("needle"), word("pin"));
  EXPECT_EQ(line(e, 0), "a pin here");
  objSend(e, M_REPLACE, word("needle"), word("pin"));
  EXPECT_EQ(line(e, 1), "and a pin there");
  EXPECT_EQ(objSend(e, M_MODIFIED, 0, 0), 1);
}

// The small words: tab stop 32 changes nothing, read-only answers -1, a
// box whose font is gone moves nothing on 79.
TEST_F(TextControls, TabsReadOnlyAndPageBottom) {
  OBJECT_T* e = editWithWindow(dialog());
  objSend(e, M_TABS, 3, 24);
  objSend(e, M_TABS, 0, 16);
  GUI_EDIT_BOX_T before = *guiEditBoxOf(e);
  objSend(e, M_TABS, 32, 99);
  GUI_EDIT_BOX_T* after = guiEditBoxOf(e);
  EXPECT_EQ(after->tabCount, before.tabCount);
  EXPECT_EQ(std::memcmp(after->tabStops, before.tabStops, sizeof before.tabStops), 0);
  EXPECT_EQ(after->editFlags, before.editFlags);
  EXPECT_EQ(objSend(e, M_TAB, 3, 0), 24);
  EXPECT_EQ(objSend(e, M_TAB, 0, 0), 16);
  EXPECT_EQ(objSend(e, M_TAB, 32, 0), 0);

  EXPECT_EQ(objSend(e, M_READ_ONLY, 0, 0), 0);
  objSend(e, M_READ_ONLY_SET, 1, 0);
  EXPECT_EQ(objSend(e, M_READ_ONLY, 0, 0), -1);
  EXPECT_TRUE(GetWindowLongA(windowOf(e), GWL_STYLE) & ES_READONLY);
  objSend(e, M_READ_ONLY_SET, 0, 0);
  EXPECT_EQ(objSend(e, M_READ_ONLY, 0, 0), 0);

  OBJECT_T* empty = editWithWindow(dialog());
  WINDOW_PART_T* p = guiWindowPart(empty);
  fontTableFree(p->font);
  p->font = 0;
  int32_t caret = selectionEnd(windowOf(empty));
  EXPECT_EQ(objSend(empty, M_PAGE_BOTTOM, 0, 0), 0);
  EXPECT_EQ(selectionEnd(windowOf(empty)), caret);

  // With its font the box goes to the end of the last visible line.
  objSend(e, M_SET_LINE, 0, word("top"));
  objSend(e, M_SET_LINE, 1, word("bottom"));
  objSend(e, 76, 0, 0);
  objSend(e, M_PAGE_BOTTOM, 0, 0);
  EXPECT_EQ(selectionEnd(windowOf(e)), int32_t(std::strlen("top\r\nbottom")));
}

// Without a window the commands on the control answer 0 and change nothing.
TEST_F(TextControls, CommandsWithoutWindow) {
  OBJECT_T* e = make(EDIT);
  objSend(e, M_SET_LINE, 0, word("kept"));
  for (int32_t m : {68, 72, 76, 79, 86, 89, 93, 95, 96, 97, 133, 800, 910, 911})
    EXPECT_EQ(objSend(e, m, 1, word("kept")), 0) << m;
  EXPECT_EQ(line(e, 0), "kept");
  objSend(e, M_INSERT, word("added"), 0);
  EXPECT_EQ(line(e, 1), "added");
}

// The modified flag goes on to the companion; boxes that are each other's
// companion (or their own) tell each other once, not without end.
TEST_F(TextControls, ModifiedFlagReachesCompanionOnce) {
  OBJECT_T* a = make(EDIT);
  OBJECT_T* b = make(EDIT);
  objSend(a, 753, b->id, 0);
  objSend(b, 753, a->id, 0);
  objSend(a, 101, 1, 0);
  EXPECT_EQ(objSend(a, 100, 0, 0), 1);
  EXPECT_EQ(objSend(b, 100, 0, 0), 1);
  objSend(b, 101, 0, 0);
  EXPECT_EQ(objSend(a, 100, 0, 0), 0);
  EXPECT_EQ(objSend(b, 100, 0, 0), 0);
  objSend(a, 753, a->id, 0);
  objSend(a, 101, 1, 0);
  EXPECT_EQ(objSend(a, 100, 0, 0), 1);
}

// The caret report: the caret's line and column after moves, told to the
// companion.
TEST_F(TextControls, CaretReport) {
  OBJECT_T* d = dialog();
  OBJECT_T* e = editWithWindow(d);
  objSend(e, M_SET_LINE, 0, word("first line"));
  objSend(e, M_SET_LINE, 1, word("second"));
  objSend(e, 86, 1, 3);
  SetFocus(windowOf(e));
  EXPECT_EQ(objSend(e, 133, 0, 0), (1 << 16) | 3);
  objSend(e, 74, 0, 0);   // Right
  EXPECT_EQ(objSend(e, 133, 0, 0), (1 << 16) | 4);
  objSend(e, 72, 0, 0);   // Up
  EXPECT_EQ(objSend(e, 133, 0, 0) >> 16, 0);
}

// Text box: the alignment word sets the static's alignment bits and reads
// back.
TEST_F(TextControls, TextBoxAlignment) {
  OBJECT_T* d = dialog();
  OBJECT_T* t = placed(TEXT, d, 20, 100, "Label");
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(objSend(t, M_ALIGN, 0, 0), 16);
  objSend(t, M_ALIGN_SET, SS_CENTER, 0);
  EXPECT_EQ(objSend(t, M_ALIGN, 0, 0), SS_CENTER);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x203, SS_CENTER);
  EXPECT_EQ(guiWindowPart(t)->style & 0x203, uint32_t(SS_CENTER));
  objSend(t, M_ALIGN_SET, SS_RIGHT, 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x203, SS_RIGHT);
  objSend(t, 35, 0, 1);
  EXPECT_EQ(objSend(t, 36, 0, 0), 1);
}

// The alignment stays with the window whatever shows the static's image
// again: a window made after 549, a repaint (35 on a shown box), and a
// bitmap taken away.
TEST_F(TextControls, TextBoxAlignmentSurvivesImageChanges) {
  writeBitmap(path("RED.BMP"), 0xFF, 0, 0);
  OBJECT_T* d = dialog();
  OBJECT_T* t = placed(TEXT, d, 20, 100, "Label");
  objSend(t, M_ALIGN_SET, SS_CENTER, 0);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, SS_CENTER) << "made after 549";
  objSend(t, M_ALIGN_SET, SS_RIGHT, 0);
  objSend(t, 35, 0, 1);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, SS_RIGHT) << "repainted";
  objSend(t, M_BACK_BITMAP, word(path("RED.BMP").c_str()), 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, SS_BITMAP);
  objSend(t, M_BACK_BITMAP, 0, 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, SS_RIGHT) << "bitmap taken away";
  EXPECT_EQ(objSend(t, M_ALIGN, 0, 0), SS_RIGHT);
}

// A bitmap label shows the bitmap; a transparent text box lets the parent's
// colour through.
TEST_F(TextControls, TextBoxBitmapAndTransparency) {
  writeBitmap(path("RED.BMP"), 0xFF, 0, 0);
  OBJECT_T* d = dialog(RGB(0, 128, 0));
  OBJECT_T* t = placed(TEXT, d, 16, 16);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  objSend(t, M_BACK_BITMAP, word(path("RED.BMP").c_str()), 0);
  HWND w = windowOf(t);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, SS_BITMAP);
  OBJECT_T* clear = make(TEXT, d);
  objSend(clear, M_SET_PIXEL_POS, 60, 60);
  objSend(clear, M_SET_PIXEL_SIZE, 20, 40);
  guiWindowPart(clear)->exStyle |= 0x20;
  objSend(clear, M_CREATE_WINDOW, 1, 0);
  objSend(d, M_BACK_COLOUR, int32_t(RGB(0, 128, 0)), 0);
  InvalidateRect(windowOf(d), nullptr, TRUE);
  UpdateWindow(windowOf(d));
  platUserPump();
  int width = 0;
  std::vector<uint32_t> pixels = screen(&width);
  auto at = [&](HWND window, int x, int y) {
    RECT r{};
    GetWindowRect(window, &r);
    return pixels[size_t(r.top + y) * size_t(width) + size_t(r.left + x)];
  };
  EXPECT_EQ(at(w, 8, 8), 0xFF0000u) << "the bitmap";
  EXPECT_EQ(at(windowOf(d), 200, 200), 0x008000u) << "the parent";
  EXPECT_EQ(at(windowOf(clear), 20, 10), 0x008000u) << "the parent's colour";
  objSend(t, M_BACK_BITMAP, 0, 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x1F, 0);
}

// Golden pictures: an edit box with three lines and a selection, a text box
// with a bitmap.
TEST_F(TextControls, GoldenPictures) {
  platGdiSetFixedFonts(true);
  OBJECT_T* d = dialog();
  OBJECT_T* e = placed(EDIT, d, 80, 160);
  objSend(e, M_SET_LINE, 0, word("first line"));
  objSend(e, M_SET_LINE, 1, word("second line"));
  objSend(e, M_SET_LINE, 2, word("third"));
  objSend(e, M_CREATE_WINDOW, 1, 0);
  SetFocus(windowOf(e));
  objSend(e, M_SELECT, 2, 10);
  UpdateWindow(windowOf(e));
  expectGolden(windowOf(e), "editbox.png");

  writeBitmap(path("BLUE.BMP"), 0, 0, 0xFF);
  OBJECT_T* t = make(TEXT, d);
  objSend(t, M_SET_PIXEL_POS, 120, 10);
  objSend(t, M_SET_PIXEL_SIZE, 24, 24);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  objSend(t, M_BACK_BITMAP, word(path("BLUE.BMP").c_str()), 0);
  UpdateWindow(windowOf(t));
  expectGolden(windowOf(t), "textbox.png");
}
}  // namespace
