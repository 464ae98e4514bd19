// The tab dialog, the scroll-bar objects, the rubber band and its tracking
// frames, driven through their class handlers with real windows and the
// platform's injected mouse and keys.
#include "runtime/gui/classes/tabscroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/wintrack.h"
#include "sysui.h"

namespace {
// Class numbers and message numbers are separate sets, so the same value may stand in both: GROUP
// and M_APPEND are both 57, one passed to make(), the other to objSend(). PICKED is the message
// the test's tabs carry, PICKED_ANSWER what pageHandler returns for it.
enum : int32_t {
  PANEL = 33, GROUP = 57, VBAR = 58, HBAR = 59, BAND = 60, IMAGES = 70, TABS = 71,
  M_RECORD = 337, M_CREATE_WINDOW = 220, M_SET_PIXEL_SIZE = 650, M_SET_PIXEL_POS = 502, M_APPEND = 57,
  M_CURRENT = 13, M_MAKE_CURRENT = 14, M_KEY = 55, PICKED = 1700, PICKED_ANSWER = 4242,
};

// Message arguments are 32-bit words, so an address is cut to its low half, and the tests depend
// on their stack, heap and literal addresses fitting there. text() widens through uint32_t, which
// keeps a word with its top bit set from being sign-extended into another address.
int32_t word(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }
int32_t word(HWND w) { return int32_t(w); }
const char* text(int32_t w) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(w))); }

struct HEARD_T {
  int32_t id, message, a1;
};
// Handlers are plain functions without a context pointer, so what they hear goes into one shared
// list. SetUp empties it; within a test the entries pile up, which is why later expectations count
// earlier events too.
std::vector<HEARD_T>& heard() {
  static std::vector<HEARD_T> h;
  return h;
}
// A page object that answers the tab's message, and a rubber band whose
// events are heard.
int32_t pageHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // The record-size query is passed on before the recording line, so it leaves no entry in
  // heard().
  if (m == M_RECORD) return MXOBJECTHANDLER(o, m, a1, a2);
  if (o) heard().push_back({o->id, m, a1});
  // A value other than 0 lets a test tell this object's answer, handed back through the tab
  // dialog, from the 0 of an unhandled message.
  if (m == PICKED) return PICKED_ANSWER;
  return MXOBJECTHANDLER(o, m, a1, a2);
}
// Records just the messages numbered from MSG_BAND_DONE to MSG_BAND_GONE, both included, and then
// lets the real band handler work. Set-up messages therefore leave no entries, and a test may rely
// on heard()[0] being the first band event.
int32_t bandHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (o && m >= MSG_BAND_DONE && m <= MSG_BAND_GONE) heard().push_back({o->id, m, a1});
  return MXRUBBERBANDHANDLER(o, m, a1, a2);
}
int32_t heardCount(int32_t id, int32_t message) {
  return int32_t(std::count_if(heard().begin(), heard().end(),
                               [&](const HEARD_T& h) { return h.id == id && h.message == message; }));
}

// Fixture for real windows and injected input. Objects made through make() are remembered by id
// and not by pointer, because tests destroy some of them themselves; TearDown looks each id up
// again and skips those that no longer name an object.
class TabScroll : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    heard().clear();
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = 0;
  }
  void TearDown() override {
    // Frames go first, while their owner objects and parent windows still exist to be told about
    // it.
    trackDestroyAll();
    // Released here as well, so that a Shift or Ctrl left down by one test does not change how the
    // next one selects.
    platUserKey(VK_SHIFT, false);
    platUserKey(VK_CONTROL, false);
    // Newest first, so a child goes before the parent it was made under. An id that was freed and
    // taken again stands in the list twice; the first pass destroys the object and the second
    // lookup finds nothing.
    for (auto id = made_.rbegin(); id != made_.rend(); ++id)
      if (OBJECT_T* o = ctlSilentFromId(*id)) objSend(o, MSG_DESTROY, 0, 0);
    // HoveringATabShowsItsTip switches to the manual clock and relies on this line to switch back.
    platClockSetManual(false);
    WindowLayer::TearDown();
  }
  OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr, const char* label = "") {
    // Without a parent the object hangs under the desktop object. The check below does not stop
    // the test: a failed creation is reported, left out of made_ and returned as null.
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, label, 1, 0, 0);
    EXPECT_NE(o, nullptr);
    if (o) made_.push_back(o->id);
    return o;
  }
  // A shown panel at (100, 100), 300 x 400.
  OBJECT_T* dialog() {
    OBJECT_T* d = make(PANEL);
    objSend(d, M_SET_PIXEL_POS, 100, 100);
    objSend(d, M_SET_PIXEL_SIZE, 300, 400);
    objSend(d, M_CREATE_WINDOW, 1, 0);
    return d;
  }
  static HWND windowOf(OBJECT_T* o) { return guiWindowPart(o)->window; }
  // A tab dialog in `d` with the four tabs "One" to "Four".
  OBJECT_T* fourTabs(OBJECT_T* d) {
    // No window is made here, so a test can first bind items or set tips and images, and send
    // M_CREATE_WINDOW when the items are ready.
    OBJECT_T* t = make(TABS, d);
    objSend(t, M_SET_PIXEL_POS, 10, 10);
    // The height comes before the width: these tabs are 200 high and 360 wide, as the 360 x 200
    // rectangle in DisplayAreaPlacesPages shows.
    objSend(t, M_SET_PIXEL_SIZE, 200, 360);
    for (const char* label : {"One", "Two", "Three", "Four"}) objSend(t, M_APPEND, PICKED, word(label));
    return t;
  }
  // The control answers the tab's rectangle in its own client coordinates, while platUserMouse
  // takes screen points, hence the conversion at the end.
  static POINT tabPoint(HWND tabs, int32_t i) {
    RECT r{};
    SendMessageA(tabs, TCM_GETITEMRECT, WPARAM(i), LPARAM(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tabs, &p);
    return p;
  }
  // Press and release are both injected before the pump and at the same point, so the window sees
  // a click with no movement between. AClickWithoutMovingDeselects depends on that.
  static void click(POINT p) {
    platUserMouse(p.x, p.y, VK_LBUTTON, true);
    platUserMouse(p.x, p.y, VK_LBUTTON, false);
    platUserPump();
  }
  std::vector<int32_t> made_;
};

TEST_F(TabScroll, RecordSizes) {
  struct CASE_T {
    int32_t cls, size;
  } cases[] = {{TABS, 392}, {VBAR, 312}, {HBAR, 312}, {BAND, 380}};
  // The record sizes 392 and 312 are also what the vexrun programs of the tab program tests print
  // for a tab dialog and a vertical bar.
  for (const CASE_T& c : cases) EXPECT_EQ(objSend(make(c.cls), M_RECORD, 0, 0), c.size) << c.cls;
}

// A click on a bound tab makes its item current and sends the item's
// message to the bound object; 723 answers that object's answer.
TEST_F(TabScroll, PickingABoundTabSendsItsMessageToTheObject) {
  OBJECT_T* d = dialog();
  OBJECT_T* t = fourTabs(d);
  int32_t pageClass = clsAddClass(pageHandler, 28, 0, 0, 0, -1);
  OBJECT_T* page = make(pageClass, d);
  ITEM_T* third = itemFind(t, 2);
  // Binding takes both steps: value holds the target's object id and ITEMF_BOUND marks the item as
  // bound. The other three tabs stay unbound and are used below for the opposite case.
  third->value = page->id;
  third->flags |= ITEMF_BOUND;
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  ASSERT_TRUE(IsWindow(w));
  char name[32] = {};
  GetClassNameA(w, name, sizeof name);
  EXPECT_STREQ(name, "MXSysTabControl32");
  // Comparing with the mask itself demands both bits; a test for non-zero would pass with one of
  // them.
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & 0x02004000, 0x02004000);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(SendMessageA(w, TCM_GETITEMCOUNT, 0, 0), 4);

  click(tabPoint(w, 2));
  EXPECT_EQ(SendMessageA(w, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(objSend(t, M_CURRENT, 0, 0), 2);
  EXPECT_EQ(heardCount(page->id, PICKED), 1);

  // The click above cannot show what the notification returns, so the same header is sent by hand
  // to read the answer. This delivers PICKED to the page a second time, which is where the count
  // of 2 further down comes from.
  NMHDR hdr{w, 0, TCN_SELCHANGE};
  EXPECT_EQ(objSend(t, MSG_TAB_NOTIFY, 0, word(&hdr)), PICKED_ANSWER);
  NMHDR other{w, 0, TCN_SELCHANGING};
  EXPECT_EQ(objSend(t, MSG_TAB_NOTIFY, 0, word(&other)), 0);
  // An unbound tab's message goes to the dialog itself (which answers 0).
  SendMessageA(w, TCM_SETCURSEL, 1, 0);
  // TCM_SETCURSEL does not raise TCN_SELCHANGE, so the header is again sent by hand. Tab 1 is
  // unbound, and the page's count therefore stays at 2.
  EXPECT_EQ(objSend(t, MSG_TAB_NOTIFY, 0, word(&hdr)), 0);
  EXPECT_EQ(heardCount(page->id, PICKED), 2);
  // A program's 723 with an address that holds no header answers 0.
  for (int32_t address : {0, 16, -4}) EXPECT_EQ(objSend(t, MSG_TAB_NOTIFY, 0, address), 0) << address;
  // Neither the null address, nor the low one, nor -4, which lies so close to the top of the
  // 32-bit range that no header fits behind it, may lead to a message to the page.
  EXPECT_EQ(heardCount(page->id, PICKED), 2);
}

// 14 keeps the tab selection in step, without a TCM_SETCURSEL for the tab
// already shown; 206 names the tab under the mouse.
TEST_F(TabScroll, CurrentItemAndTabUnderTheMouse) {
  OBJECT_T* d = dialog();
  OBJECT_T* t = fourTabs(d);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  objSend(t, M_MAKE_CURRENT, 3, 0);
  EXPECT_EQ(SendMessageA(w, TCM_GETCURSEL, 0, 0), 3);

  // These are static because the replacement window procedure must be a lambda without captures to
  // convert to a function pointer. A static outlives the test body, so the counter is set to 0
  // explicitly for a repeated run.
  static int setCalls;
  setCalls = 0;
  static WNDPROC before;
  // The old procedure has to be stored before the new one is installed, since the new one forwards
  // every message to it.
  before = WNDPROC(GetWindowLongA(w, GWL_WNDPROC));
  SetWindowLongA(w, GWL_WNDPROC, LONG(uintptr_t(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                   if (m == TCM_SETCURSEL) ++setCalls;
                   return CallWindowProcA(before, h, m, wp, lp);
                 })));
  // Tab 3 is already selected by the first M_MAKE_CURRENT, so this one must send nothing; the
  // change to tab 1 must send exactly one TCM_SETCURSEL.
  objSend(t, M_MAKE_CURRENT, 3, 0);
  EXPECT_EQ(setCalls, 0);
  objSend(t, M_MAKE_CURRENT, 1, 0);
  EXPECT_EQ(setCalls, 1);
  SetWindowLongA(w, GWL_WNDPROC, LONG(uintptr_t(before)));

  POINT first = tabPoint(w, 0);
  platUserMouse(first.x, first.y, 0, false);
  platUserPump();
  // The answer counts tabs from 1, so tab index 0 gives 1 and 0 is free to mean that no tab is
  // under the mouse.
  EXPECT_EQ(objSend(t, MSG_TAB_UNDER_MOUSE, 0, 0), 1);
  RECT last{};
  SendMessageA(w, TCM_GETITEMRECT, 3, LPARAM(&last));
  // A point level with the tabs but 20 pixels to the right of the last one, in the part of the row
  // that holds no tab.
  POINT beside{last.right + 20, (last.top + last.bottom) / 2};
  ClientToScreen(w, &beside);
  platUserMouse(beside.x, beside.y, 0, false);
  platUserPump();
  EXPECT_EQ(objSend(t, MSG_TAB_UNDER_MOUSE, 0, 0), 0);
}

// The item words: data, tool tips, images; missing items answer 0.
TEST_F(TabScroll, TabWords) {
  OBJECT_T* t = fourTabs(dialog());
  objSend(t, MSG_TAB_DATA_SET, 99, 0);
  EXPECT_EQ(objSend(t, MSG_TAB_DATA, 0, 0), 99);
  objSend(t, MSG_TAB_TIP_SET, 1, word("Second tab"));
  EXPECT_STREQ(text(objSend(t, MSG_TAB_TIP, 1, 0)), "Second tab");
  EXPECT_STREQ(guiTabTipText(t, 1), "Second tab");
  EXPECT_EQ(objSend(t, MSG_TAB_TIP, 4, 0), 0) << "beyond the last item";
  objSend(t, MSG_TAB_TIP_SET, 7, word("none"));
  // In the set column 99 means that nothing is sent. Item 3 thus shows what an untouched item
  // answers, -1, as against image 0 of item 1, which is a real image; item 9 does not exist, so
  // its set is ignored and it answers 0.
  struct CASE_T {
    int32_t item, set, expected;
  } cases[] = {{0, 2, 2}, {1, 0, 0}, {2, -1, -1}, {3, 99, -1}, {9, 5, 0}};
  for (const CASE_T& c : cases) {
    if (c.set != 99) objSend(t, MSG_TAB_IMAGE_SET, c.item, c.set);
    EXPECT_EQ(objSend(t, MSG_TAB_IMAGE, c.item, 0), c.expected) << c.item;
  }
  // The stored word 0 means no image, so image 0 has to be stored as something else. Code that
  // reads words[2] directly must not take it for the image index.
  EXPECT_EQ(itemFind(t, 2)->words[2], 0) << "-1 is stored as no image";
}

// Copied items (message 194) carry the tip words of their source: the copy
// neither shows nor frees them, so that each text is freed once, by its own
// tab. A list's item words are not tips of a tab dialog either.
TEST_F(TabScroll, CopiedTabsDoNotShareTheirTips) {
  OBJECT_T* d = dialog();
  OBJECT_T* a = fourTabs(d);
  OBJECT_T* b = fourTabs(d);
  objSend(a, MSG_TAB_TIP_SET, 0, word("First tab"));
  itemCopy(a, 0, b, 1, 1);
  // The same holds within one dialog: the text belongs to the item it was set on, and a copy in
  // the same tab dialog answers 0 although its owner is the same object.
  itemCopy(a, 0, a, 2, 1);
  EXPECT_STREQ(text(objSend(a, MSG_TAB_TIP, 0, 0)), "First tab");
  for (auto [o, n] : {std::pair{b, 1}, std::pair{a, 2}}) {
    EXPECT_EQ(objSend(o, MSG_TAB_TIP, n, 0), 0) << n;
    EXPECT_STREQ(guiTabTipText(o, n), "") << n;
  }
  objSend(b, MSG_TAB_TIP_SET, 1, word("Own tip"));
  EXPECT_STREQ(text(objSend(b, MSG_TAB_TIP, 1, 0)), "Own tip");
  EXPECT_STREQ(guiTabTipText(a, 0), "First tab");
  // Item words that were never tips: copying them in and destroying frees nothing.
  itemFind(b, 3)->words[0] = 16;
  // With words[0] set to 16, these two words hold numbers that are no address of a text. Reading
  // them as a tip, or freeing them on destruction, would touch memory that is not there.
  itemFind(b, 3)->words[1] = 32;
  EXPECT_EQ(objSend(b, MSG_TAB_TIP, 3, 0), 0);
  for (OBJECT_T* o : {b, a}) {
    // The ids leave made_ because the objects are destroyed here. The dialog with the copied item
    // goes first: had it freed the copied text, destroying the source would free the same text
    // again.
    made_.erase(std::remove(made_.begin(), made_.end(), o->id), made_.end());
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

// Images come from the image-list object named by 742; a name that is no
// object leaves the tabs bare. The dialog with images is a golden picture.
TEST_F(TabScroll, TabImagesAndPicture) {
  // The comparison with the stored picture is by pixel, so text must come out the same on each
  // machine.
  platGdiSetFixedFonts(true);
  OBJECT_T* d = dialog();
  OBJECT_T* bare = fourTabs(d);
  objSend(bare, MSG_TAB_IMAGES_SET, 31999, 0);
  objSend(bare, MSG_TAB_IMAGE_SET, 0, 0);
  objSend(bare, M_CREATE_WINDOW, 1, 0);
  EXPECT_EQ(SendMessageA(windowOf(bare), TCM_GETIMAGELIST, 0, 0), 0);
  // The bare dialog has the same place and size as the one to be pictured, so it is removed before
  // that one is made.
  objSend(bare, MSG_DESTROY, 0, 0);

  OBJECT_T* images = make(IMAGES);
  objSend(images, MSG_IMAGE_SIZE, 16, 16);
  objSend(images, MSG_IMAGE_GROWTH, 4, 4);
  objSend(images, MSG_IMAGE_CREATE, 0, 0);
  HIMAGELIST list = HIMAGELIST(uintptr_t(uint32_t(objSend(images, MSG_IMAGE_LIST, 0, 0))));
  ASSERT_NE(list, nullptr);
  for (COLORREF c : {RGB(200, 0, 0), RGB(0, 150, 0)}) {
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP b = CreateCompatibleBitmap(screen, 16, 16);
    HGDIOBJ old = SelectObject(dc, b);
    RECT r{0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    // The bitmap must be out of the device context before ImageList_Add reads it. The list keeps
    // its own copy of the pixels, so the bitmap is deleted straight afterwards.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(0, screen);
    ImageList_Add(list, b, 0);
    DeleteObject(b);
  }
  OBJECT_T* t = fourTabs(d);
  objSend(t, MSG_TAB_IMAGES_SET, images->id, 0);
  // Tabs 0 and 2 get the red and the green image, tabs 1 and 3 none, so the picture covers both
  // kinds of tab.
  objSend(t, MSG_TAB_IMAGE_SET, 0, 0);
  objSend(t, MSG_TAB_IMAGE_SET, 2, 1);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  EXPECT_EQ(HIMAGELIST(SendMessageA(w, TCM_GETIMAGELIST, 0, 0)), list);
  TCITEMA item{};
  item.mask = TCIF_IMAGE;
  SendMessageA(w, TCM_GETITEMA, 2, LPARAM(&item));
  EXPECT_EQ(item.iImage, 1);
  // A value that is neither the earlier answer nor the expected one: the -1 below must then have
  // been written by the control.
  item.iImage = 7;
  SendMessageA(w, TCM_GETITEMA, 1, LPARAM(&item));
  EXPECT_EQ(item.iImage, -1);
  UpdateWindow(windowOf(d));
  platUserPump();
  const char* source = std::getenv("VX_SOURCE_DIR");
  std::string path = std::string(source ? source : ".") + "/runtime/gui/classes/tests/golden/tabdialog.png";
  // With VX_UPDATE_GOLDEN set the picture is written anew and the comparison below runs against
  // the new file.
  if (std::getenv("VX_UPDATE_GOLDEN")) ASSERT_TRUE(platGdiSnapshot(w, path.c_str()));
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(w, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  platGdiSetFixedFonts(false);
}

// Resting the mouse on a tab for the tool tip's delay shows the tab
// item's tip text.
TEST_F(TabScroll, HoveringATabShowsItsTip) {
  platClockSetManual(true);
  OBJECT_T* t = fourTabs(dialog());
  objSend(t, MSG_TAB_TIP_SET, 1, word("About the second"));
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  HWND tips = HWND(SendMessageA(w, TCM_GETTOOLTIPS, 0, 0));
  ASSERT_TRUE(IsWindow(tips));
  POINT p = tabPoint(w, 1);
  platUserMouse(p.x, p.y, 0, false);
  // The move has to be handled before the clock advances, since it starts the wait for the tip;
  // the second pump then delivers what has come due.
  platUserPump();
  platClockAdvance(1000);
  platUserPump();
  EXPECT_TRUE(IsWindowVisible(tips)) << "a tip shows only with a text";
  NMTTDISPINFOA ansi{};
  // The second field of the header is the tab's index, so this asks for the tip of tab 1 and the
  // wide request below for that of tab 0.
  ansi.hdr = NMHDR{tips, 1, TTN_NEEDTEXTA};
  SendMessageA(w, WM_NOTIFY, 0, LPARAM(&ansi));
  EXPECT_STREQ(ansi.lpszText, "About the second");

  // The wide request is answered with the same text, at most 80 characters.
  std::string longTip(120, 'x');
  objSend(t, MSG_TAB_TIP_SET, 0, word(longTip.c_str()));
  NMTTDISPINFOW wide{};
  wide.hdr = NMHDR{tips, 0, TTN_NEEDTEXTW};
  SendMessageA(w, WM_NOTIFY, 0, LPARAM(&wide));
  ASSERT_NE(wide.lpszText, nullptr);
  // The scan stops at 100 in case no terminator was written. The 120 characters come back as 79
  // and a terminator, which together fill 80.
  size_t n = 0;
  while (n < 100 && wide.lpszText[n]) ++n;
  EXPECT_EQ(n, 79u);
  EXPECT_EQ(wide.lpszText[0], uint16_t('x'));
}

// The page goes into the display area; 747 sizes the dialog around one.
TEST_F(TabScroll, DisplayAreaPlacesPages) {
  OBJECT_T* d = dialog();
  OBJECT_T* t = fourTabs(d);
  objSend(t, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(t);
  OBJECT_T* page = make(GROUP, t);
  objSend(page, M_CREATE_WINDOW, 1, 0);
  EXPECT_EQ(GetParent(windowOf(page)), w);
  objSend(t, MSG_TAB_PLACE_PAGE, page->id, 0);
  // The client size of the tab window as fourTabs() set it. With FALSE the control shrinks it to
  // the area left for a page, and the page's record must hold the same numbers.
  RECT area{0, 0, 360, 200};
  SendMessageA(w, TCM_ADJUSTRECT, FALSE, LPARAM(&area));
  WINDOW_PART_T* p = guiWindowPart(page);
  EXPECT_EQ(p->x, area.left);
  EXPECT_EQ(p->y, area.top);
  EXPECT_EQ(p->width, area.right - area.left);
  EXPECT_EQ(p->height, area.bottom - area.top);

  // Both pairs are packed with the vertical value first: top 40 and left 30, then height 100 and
  // width 200. The wanted page is thus (30, 40) to (230, 140), and TRUE makes the control grow
  // that to the outer rectangle.
  objSend(t, MSG_TAB_FIT, guiPack(40, 30), guiPack(100, 200));
  RECT outer{30, 40, 230, 140};
  SendMessageA(w, TCM_ADJUSTRECT, TRUE, LPARAM(&outer));
  WINDOW_PART_T* q = guiWindowPart(t);
  EXPECT_EQ(q->x, outer.left);
  EXPECT_EQ(q->y, outer.top);
  EXPECT_EQ(q->width, outer.right - outer.left);
  EXPECT_EQ(q->height, outer.bottom - outer.top);
  EXPECT_EQ(objSend(t, MSG_TAB_PAGE_PARENT, 0, 0), word(w));
}

// The range packs into 16-bit halves with and without a window; the
// position reads back from the window once there is one.
TEST_F(TabScroll, ScrollBarRangeAndPosition) {
  OBJECT_T* d = dialog();
  OBJECT_T* bar = make(VBAR, d);
  EXPECT_EQ(objSend(bar, MSG_SCROLL_RANGE, 0, 0), 100) << "0 to 100 at creation";
  EXPECT_EQ(objSend(bar, MSG_SCROLL_PAGE, 0, 0), 10);
  EXPECT_EQ(objSend(bar, MSG_SCROLL_LINE, 0, 0), 1);
  EXPECT_EQ(objSend(bar, MSG_SB_DOCKED, 0, 0), 1);
  objSend(bar, MSG_SB_RANGE_SET, 5, 50);
  // The low end is in the upper half: 5 * 65536 + 50 = 327730, the number the vexrun program
  // prints for the same range.
  EXPECT_EQ(objSend(bar, MSG_SCROLL_RANGE, 0, 0), (5 << 16) | 50);
  objSend(bar, MSG_SCROLL_SET, 70, 0);
  EXPECT_EQ(objSend(bar, MSG_SCROLL_VALUE, 0, 0), 70) << "kept as given without a window";
  // Back inside the range before the window is made, so the 20 read below shows that the kept
  // position was handed to the control.
  objSend(bar, MSG_SCROLL_SET, 20, 0);
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(bar);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(objSend(bar, MSG_SCROLL_RANGE, 0, 0), (5 << 16) | 50);
  EXPECT_EQ(objSend(bar, MSG_SCROLL_VALUE, 0, 0), 20);
  objSend(bar, MSG_SCROLL_SET, 70, 0);
  EXPECT_EQ(objSend(bar, MSG_SCROLL_VALUE, 0, 0), 50) << "the control keeps it inside the range";
  objSend(bar, MSG_SB_RANGE_SET, 0, 70000);
  // 70000 does not fit in 16 bits; what remains of it is 70000 - 65536 = 4464, and the low end 0
  // adds nothing.
  EXPECT_EQ(objSend(bar, MSG_SCROLL_RANGE, 0, 0), 70000 & 0xFFFF) << "16-bit halves";
}

// Keys scroll by the steps; the horizontal bar takes left and right and
// ignores up and down. A docked bar keeps to its parent's edge.
TEST_F(TabScroll, ScrollBarKeysAndDocking) {
  OBJECT_T* d = dialog();
  OBJECT_T* v = make(VBAR, d);
  OBJECT_T* h = make(HBAR, d);
  for (OBJECT_T* bar : {v, h}) objSend(bar, M_CREATE_WINDOW, 1, 0);
  RECT client{};
  GetClientRect(windowOf(d), &client);
  WINDOW_PART_T* vp = guiWindowPart(v);
  // Each docked bar takes the whole of its edge: the vertical one is as high as the client area
  // and the horizontal one as wide, with no corner left free although both exist.
  EXPECT_EQ(vp->x, client.right - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(vp->y, 0);
  EXPECT_EQ(vp->width, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(vp->height, client.bottom);
  RECT placed{};
  GetWindowRect(windowOf(v), &placed);
  EXPECT_EQ(placed.right - placed.left, GetSystemMetrics(SM_CXVSCROLL));
  WINDOW_PART_T* hp = guiWindowPart(h);
  EXPECT_EQ(hp->y, client.bottom - GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(hp->width, client.right);

  // The rows of one bar build on each other, starting from 0. The vertical bar goes 0 + 1 = 1, 1 +
  // 10 = 11, 11 - 1 = 10, to the end 100, 100 - 10 = 90, to the start 0, and then ignores 261.
  // Moving a row changes what the rows after it must expect.
  struct CASE_T {
    OBJECT_T* bar;
    int32_t key, expected;
  } cases[] = {
      {v, 273, 1}, {v, 291, 11}, {v, 272, 10}, {v, 301, 100}, {v, 290, 90}, {v, 300, 0}, {v, 261, 0},
      {h, 273, 0}, {h, 272, 0},  {h, 261, 1},  {h, 291, 11},  {h, 260, 10}, {h, 301, 100}, {h, 298, 0},
  };
  for (const CASE_T& c : cases) {
    objSend(c.bar, M_KEY, c.key, 0);
    EXPECT_EQ(objSend(c.bar, MSG_SCROLL_VALUE, 0, 0), c.expected) << (c.bar == v ? "vertical " : "horizontal ") << c.key;
  }
  objSend(v, MSG_SB_DOCK_SET, 0, 0);
  objSend(v, M_SET_PIXEL_POS, 5, 5);
  EXPECT_EQ(guiWindowPart(v)->x, 5);
}

// New frames: with Shift two windows of one parent are both selected; a
// plain 990 clears them, each telling its object; 989 tells nothing.
TEST_F(TabScroll, RubberBandFrames) {
  OBJECT_T* d = dialog();
  HWND parent = windowOf(d);
  OBJECT_T* a = object(d);
  OBJECT_T* b = object(d);
  HWND wa = window(a, "VxTestTop", parent), wb = window(b, "VxTestTop", parent);
  int32_t bandClass = clsAddClass(bandHandler, BAND, 0, 0, 0, -1);
  OBJECT_T* band = make(bandClass);
  // Position and size are set before any window is added, because new frames take the band's
  // current rectangle.
  objSend(band, MSG_BAND_POS_SET, 10, 10);
  objSend(band, MSG_BAND_SIZE_SET, 50, 30);
  SetFocus(parent);
  // The key must be down and pumped before the first MSG_BAND_ADD, and stay down over both, for
  // the second window to join the first.
  platUserKey(VK_SHIFT, true);
  platUserPump();
  HWND fa = HWND(uintptr_t(uint32_t(objSend(band, MSG_BAND_ADD, word(wa), 0))));
  HWND fb = HWND(uintptr_t(uint32_t(objSend(band, MSG_BAND_ADD, word(wb), 0))));
  platUserKey(VK_SHIFT, false);
  platUserPump();
  ASSERT_TRUE(IsWindow(fa) && IsWindow(fb));
  char name[16] = {};
  GetClassNameA(fa, name, sizeof name);
  EXPECT_STREQ(name, "mxtrack");
  EXPECT_EQ(GetParent(fa), parent);
  EXPECT_TRUE(GetWindowLongA(fa, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  RECT r{};
  GetWindowRect(fa, &r);
  MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&r), 2);
  // A frame reaches 6 pixels beyond the band's rectangle on each side: left 10 - 6 = 4, width 50 +
  // 2 * 6 = 62.
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right - r.left, 62);
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 2);
  // With several windows selected there is no single one to name, and the answer is -1.
  // MSG_BAND_WINDOW counts from 1, so both 0 and 3 lie outside the two entries.
  EXPECT_EQ(objSend(band, MSG_BAND_ONLY_WINDOW, 0, 0), -1);
  EXPECT_EQ(objSend(band, MSG_BAND_WINDOW, 2, 0), word(wb));
  EXPECT_EQ(objSend(band, MSG_BAND_WINDOW, 3, 0), 0);
  EXPECT_EQ(objSend(band, MSG_BAND_WINDOW, 0, 0), 0);

  // Shift is up now, so the whole selection is cleared first, including the old frame of the very
  // window being added; fc is a new frame. The owners' objects are named in the order in which
  // they were selected.
  HWND fc = HWND(uintptr_t(uint32_t(objSend(band, MSG_BAND_ADD, word(wa), 0))));
  EXPECT_FALSE(IsWindow(fa));
  EXPECT_FALSE(IsWindow(fb));
  EXPECT_EQ(heardCount(band->id, MSG_BAND_GONE), 2);
  EXPECT_EQ(heard()[0].a1, a->id);
  EXPECT_EQ(heard()[1].a1, b->id);
  EXPECT_EQ(objSend(band, MSG_BAND_ONLY_WINDOW, 0, 0), word(wa));

  // 996 after 997 and 998 places the frame 6 pixels outside the rectangle.
  objSend(band, MSG_BAND_POS_SET, 100, 40);
  objSend(band, MSG_BAND_SIZE_SET, 80, 20);
  objSend(band, MSG_BAND_PLACE, 1, 0);
  GetWindowRect(fc, &r);
  MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 94);
  EXPECT_EQ(r.top, 34);
  EXPECT_EQ(r.right - r.left, 92);
  EXPECT_EQ(r.bottom - r.top, 32);
  EXPECT_TRUE(IsWindowVisible(fc));
  objSend(band, MSG_BAND_PLACE, 5, 0);
  // The frame list is shared between bands, so frame 1 exists for this new band too; its missing
  // size is what keeps the frame where it is.
  objSend(make(BAND), MSG_BAND_PLACE, 1, 0);
  RECT still{};
  GetWindowRect(fc, &still);
  MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&still), 2);
  EXPECT_EQ(still.left, 94) << "a band without a size places nothing";
  EXPECT_EQ(still.right - still.left, 92);

  objSend(band, MSG_BAND_REMOVE, 7, 0);
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 1);
  objSend(band, MSG_BAND_REMOVE, 1, 0);
  EXPECT_FALSE(IsWindow(fc));
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 0);
  EXPECT_EQ(heardCount(band->id, MSG_BAND_GONE), 2) << "989 sends nothing";

  // Ctrl with a window of another parent clears the selection; 991 with
  // the parent check off never clears.
  OBJECT_T* other = dialog();
  OBJECT_T* c = object(other);
  HWND wc = window(c, "VxTestTop", windowOf(other));
  objSend(band, MSG_BAND_ADD, word(wa), 0);
  platUserKey(VK_CONTROL, true);
  platUserPump();
  objSend(band, MSG_BAND_ADD, word(wb), 0);
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 2);
  // wa and wb share a parent and wc does not, so wc replaces them both and is left alone in the
  // selection.
  objSend(band, MSG_BAND_ADD, word(wc), 0);
  platUserKey(VK_CONTROL, false);
  platUserPump();
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 1);
  objSend(band, MSG_BAND_ADD_CHECKED, word(wa), 0);
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 2);
  // The selection now mixes two parents, wc under one dialog and wa under the other. With the
  // check on, adding wb clears both and leaves one frame.
  objSend(band, MSG_BAND_PARENT_CHECK_SET, 1, 0);
  objSend(band, MSG_BAND_ADD_CHECKED, word(wb), 0);
  EXPECT_EQ(objSend(band, MSG_BAND_COUNT, 0, 0), 1);
}

// 995 copies the rectangle to the program's four words; a bad address or
// frame writes nothing.
TEST_F(TabScroll, RubberBandRectangle) {
  OBJECT_T* d = dialog();
  OBJECT_T* a = object(d);
  HWND wa = window(a, "VxTestTop", windowOf(d));
  OBJECT_T* band = make(BAND);
  objSend(band, MSG_BAND_POS_SET, 10, 10);
  objSend(band, MSG_BAND_SIZE_SET, 50, 30);
  HWND f = HWND(uintptr_t(uint32_t(objSend(band, MSG_BAND_ADD, word(wa), 0))));
  SendMessageA(f, TRACK_TAKE_RECT, 0, 0);
  // Filled with -1, so that a word that was not written shows. The answer holds left, top, right
  // and bottom, not a size: 10 + 50 = 60 and 10 + 30 = 40.
  int32_t rect[4] = {-1, -1, -1, -1};
  EXPECT_EQ(objSend(band, MSG_BAND_RECT, 1, word(rect)), 0);
  EXPECT_EQ(rect[0], 10);
  EXPECT_EQ(rect[1], 10);
  EXPECT_EQ(rect[2], 60);
  EXPECT_EQ(rect[3], 40);
  int32_t untouched[4] = {-1, -1, -1, -1};
  EXPECT_EQ(objSend(band, MSG_BAND_RECT, 2, word(untouched)), 0);
  EXPECT_EQ(untouched[0], -1);
  EXPECT_EQ(objSend(band, MSG_BAND_RECT, 1, 0), 0);
  EXPECT_EQ(objSend(band, MSG_BAND_RECT, 1, 16), 0);
  // A read-only page.
  EXPECT_EQ(objSend(band, MSG_BAND_RECT, 1, word(reinterpret_cast<const void*>(&"constant text"))), 0);
}

// The frames with the mouse: a shared fixture of one parent window, its
// tracked windows and a recording owner.
class Tracking : public TabScroll {
 protected:
  void SetUp() override {
    TabScroll::SetUp();
    d_ = dialog();
    parent_ = windowOf(d_);
    // The owner has pageHandler behind it, which records frame events but does not act on them, so
    // nothing moves the tracked window or places the frame after a drag.
    ownerClass_ = clsAddClass(pageHandler, 28, 0, 0, 0, -1);
    owner_ = make(ownerClass_);
  }
  HWND tracked(OBJECT_T** object = nullptr) {
    // The qualifier is needed because the parameter named object hides the inherited method.
    OBJECT_T* o = TabScroll::object(d_);
    if (object) *object = o;
    return window(o, "VxTestTop", parent_);
  }
  // A frame around (10, 10, 50 x 30) of a new tracked window.
  HWND frame() { return trackSelectEx(owner_->id, tracked(), 10, 10, 50, 30, 0, 0, 5, 5, 0); }
  // Screen point of the frame's client point.
  static POINT at(HWND f, int x, int y) {
    POINT p{x, y};
    ClientToScreen(f, &p);
    return p;
  }
  // Unlike click(), each of these three steps pumps on its own, so a test can look at the frame in
  // the middle of a drag.
  static void press(POINT p) { platUserMouse(p.x, p.y, VK_LBUTTON, true); platUserPump(); }
  static void moveTo(POINT p) { platUserMouse(p.x, p.y, 0, false); platUserPump(); }
  static void release(POINT p) { platUserMouse(p.x, p.y, VK_LBUTTON, false); platUserPump(); }
  static RECT rectOf(HWND f) {
    int32_t r[4] = {};
    trackGetRect(f, r);
    return RECT{r[0], r[1], r[2], r[3]};
  }
  OBJECT_T* d_ = nullptr;
  HWND parent_ = 0;
  int32_t ownerClass_ = 0;
  OBJECT_T* owner_ = nullptr;
};

TEST_F(Tracking, MoveSnapsToTheGrid) {
  HWND f = frame();
  SendMessageA(f, TRACK_SET_MOVE_GRID, 8, 8);
  struct CASE_T {
    int dx, left;
  } cases[] = {{3, 16}, {1, 8}};
  for (const CASE_T& c : cases) {
    // The frame's client area is 62 x 42, so (31, 21) is its middle, well away from the sizing
    // handles. Both drags start from left 10: 10 + 3 = 13 snaps to 16, and 10 + 1 = 11 snaps to 8.
    // The second does not go on from 16, since the owner did not place the frame there.
    POINT start = at(f, 31, 21);
    press(start);
    moveTo(POINT{start.x + 1, start.y});
    moveTo(POINT{start.x + c.dx, start.y});
    POINT end{start.x + c.dx, start.y};
    release(end);
    EXPECT_EQ(rectOf(f).left, c.left) << c.dx;
    EXPECT_EQ(rectOf(f).top, 8) << "10 snaps to 8";
    EXPECT_TRUE(IsWindowVisible(f));
  }
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 2);
}

TEST_F(Tracking, SizingKeepsTheMinimumAndTheGrid) {
  HWND f = frame();
  SendMessageA(f, TRACK_SET_SIZE_GRID, 10, 10);
  SendMessageA(f, TRACK_SET_MINIMUM, 20, 20);
  RECT c{};
  GetClientRect(f, &c);
  POINT corner = at(f, c.right - 2, c.bottom - 2);   // bottom-right handle
  press(corner);
  moveTo(POINT{corner.x + 1, corner.y});
  moveTo(POINT{corner.x + 13, corner.y + 4});
  release(POINT{corner.x + 13, corner.y + 4});
  EXPECT_EQ(rectOf(f).right, 70) << "60 + 13 snaps to 70";
  EXPECT_EQ(rectOf(f).bottom, 40);
  EXPECT_EQ(rectOf(f).left, 10);

  // This drag starts again from the rectangle 10 to 60. Moving the left edge by 45 to 55 would
  // leave a width of 5, so it stops at 60 - 20 = 40.
  POINT left = at(f, 2, c.bottom / 2);   // left edge
  press(left);
  moveTo(POINT{left.x + 1, left.y});
  moveTo(POINT{left.x + 45, left.y});
  release(POINT{left.x + 45, left.y});
  EXPECT_EQ(rectOf(f).left, 40) << "no narrower than 20";
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 2);
}

TEST_F(Tracking, AClickWithoutMovingDeselects) {
  OBJECT_T* o = nullptr;
  HWND f = trackSelectEx(owner_->id, tracked(&o), 10, 10, 50, 30, 0, 0, 0, 0, 0);
  click(at(f, 31, 21));
  EXPECT_FALSE(IsWindow(f));
  EXPECT_EQ(trackCount(), 0);
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 0);
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_GONE), 1);
}

TEST_F(Tracking, SeveralFramesMoveTogetherAndDoNotSize) {
  HWND f1 = frame();
  HWND f2 = trackSelectEx(owner_->id, tracked(), 100, 60, 50, 30, 0, 0, 0, 0, 0);
  ASSERT_EQ(trackCount(), 2);
  RECT c{};
  GetClientRect(f1, &c);
  POINT corner = at(f1, c.right - 2, c.bottom - 2);
  // With one frame this corner would size it; with two selected the drag must end without an
  // MSG_BAND_DONE.
  press(corner);
  moveTo(POINT{corner.x + 10, corner.y + 10});
  release(POINT{corner.x + 10, corner.y + 10});
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 0) << "no handle sizes";

  POINT inside = at(f1, 31, 21);
  press(inside);
  moveTo(POINT{inside.x + 1, inside.y});
  moveTo(POINT{inside.x + 7, inside.y + 5});
  release(POINT{inside.x + 7, inside.y + 5});
  // The distance is counted from the press and not from the first small move: 10 + 7 = 17 and 10 +
  // 5 = 15, and the same shift takes the second frame from (100, 60) to (107, 65).
  EXPECT_EQ(rectOf(f1).left, 17);
  EXPECT_EQ(rectOf(f1).top, 15);
  EXPECT_EQ(rectOf(f2).left, 107);
  EXPECT_EQ(rectOf(f2).top, 65);
  EXPECT_EQ(rectOf(f2).right - rectOf(f2).left, 50);
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 1) << "the dragged frame tells its owner once";
}

TEST_F(Tracking, EscapeEndsADragAsARelease) {
  HWND f = frame();
  POINT start = at(f, 31, 21);
  press(start);
  moveTo(POINT{start.x + 1, start.y});
  moveTo(POINT{start.x + 20, start.y});
  EXPECT_FALSE(IsWindowVisible(f)) << "hidden while dragging";
  platUserKey(VK_ESCAPE, true);
  platUserKey(VK_ESCAPE, false);
  platUserPump();
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 1);
  EXPECT_TRUE(IsWindowVisible(f));
  EXPECT_EQ(GetCapture(), HWND(0));
  // Escape keeps the distance dragged so far, 10 + 20 = 30, and does not return the frame to where
  // it started.
  EXPECT_EQ(rectOf(f).left, 30);
  // The button really comes up after the drag has ended. That must neither report a second time
  // nor count as a click, which would remove the frame.
  release(POINT{start.x + 20, start.y});
  EXPECT_EQ(heardCount(owner_->id, MSG_BAND_DONE), 1);
  EXPECT_TRUE(IsWindow(f));
}

TEST_F(Tracking, TheXorRectangleDrawnTwiceLeavesThePixels) {
  // The rectangle lies beside the tracked window, on the parent's own pixels.
  HWND f = trackSelectEx(owner_->id, tracked(), 130, 60, 50, 30, 0, 0, 0, 0, 0);
  SendMessageA(f, TRACK_TAKE_RECT, 0, 0);
  ShowWindow(f, SW_HIDE);
  UpdateWindow(parent_);
  HDC paint = GetDC(parent_);
  RECT all{0, 0, 250, 150};
  // One even colour below the rectangle makes the drawing certain to show and the two pixel copies
  // comparable.
  FillRect(paint, &all, GetSysColorBrush(COLOR_WINDOW));
  ReleaseDC(parent_, paint);
  auto pixels = [&] {
    std::vector<COLORREF> v;
    HDC dc = GetDC(parent_);
    // The area read, 128 to 183 by 58 to 93, holds the 50 x 30 rectangle at (130, 60) with a small
    // margin, so stray pixels just outside it are noticed as well.
    for (int y = 58; y < 94; ++y)
      for (int x = 128; x < 184; ++x) v.push_back(GetPixel(dc, x, y));
    ReleaseDC(parent_, dc);
    return v;
  };
  std::vector<COLORREF> before = pixels();
  SendMessageA(f, TRACK_DRAW, 0, 0);
  EXPECT_NE(pixels(), before) << "the rectangle shows";
  SendMessageA(f, TRACK_DRAW, 0, 0);
  EXPECT_EQ(pixels(), before);
}

TEST_F(Tracking, HitTestAndCursors) {
  HWND f = frame();
  RECT c{};
  GetClientRect(f, &c);
  // Handles are numbered counter-clockwise from the bottom-left corner, 0, round to the left edge,
  // 7. The last row lies outside the client area and gives TRACK_HANDLE_MOVE.
  struct CASE_T {
    int x, y, handle;
  } cases[] = {
      {1, 1, 6}, {1, c.bottom - 1, 0}, {1, c.bottom / 2, 7}, {c.right - 1, 1, 4}, {c.right - 1, c.bottom - 1, 2},
      {c.right - 1, c.bottom / 2, 3}, {c.right / 2, 1, 5}, {c.right / 2, c.bottom - 1, 1},
      {c.right / 2, c.bottom / 2, TRACK_HANDLE_INSIDE}, {-3, 5, TRACK_HANDLE_MOVE},
  };
  for (const CASE_T& t : cases) EXPECT_EQ(trackHitTest(f, t.x, t.y, 0), t.handle) << t.x << "," << t.y;
  moveTo(at(f, c.right - 2, c.bottom - 2));
  // System cursors are shared, so loading one again gives the same handle and a plain comparison
  // is enough.
  EXPECT_EQ(GetCursor(), LoadCursorA(0, MAKEINTRESOURCEA(32642)));
  moveTo(at(f, c.right / 2, c.bottom / 2));
  EXPECT_EQ(GetCursor(), LoadCursorA(0, MAKEINTRESOURCEA(32646)));
  SendMessageA(f, TRACK_SET_FLAGS, TRACK_NO_SIZE, 0);
  moveTo(at(f, c.right - 2, c.bottom - 2));
  EXPECT_EQ(GetCursor(), LoadCursorA(0, MAKEINTRESOURCEA(32512)));
}

TEST_F(Tracking, AFrameOutlivesItsOwner) {
  HWND f = frame();
  objSend(owner_, MSG_DESTROY, 0, 0);
  EXPECT_TRUE(IsWindow(f));
  // The frame still carries the id of an object that is gone; clearing must take the window away
  // without anyone to tell.
  trackDestroyAll();
  EXPECT_FALSE(IsWindow(f));
  EXPECT_EQ(trackCount(), 0);
}

// Object ids are reused: an object of another class made under the gone
// owner's id does not get the frame's events.
TEST_F(Tracking, AnOwnersReusedIdGetsNoEvents) {
  HWND f = frame();
  int32_t gone = owner_->id;
  objSend(owner_, MSG_DESTROY, 0, 0);
  // A separate class with the same recording handler: were the event sent by id alone, it would
  // appear in heard() under this id.
  OBJECT_T* stranger = make(clsAddClass(pageHandler, 28, 0, 0, 0, -1));
  ASSERT_EQ(stranger->id, gone) << "the freed id is taken again";
  ASSERT_TRUE(IsWindow(f));
  trackDestroyAll();
  EXPECT_EQ(heardCount(gone, MSG_BAND_GONE), 0);
}

// An owner that answers a frame's going by selecting another window: the
// new frame made while all frames are cleared stays in the list.
HWND& reselect() {
  static HWND w = 0;
  return w;
}
int32_t reselectHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (o && m == MSG_BAND_GONE && reselect()) {
    HWND w = reselect();
    // Emptied before selecting, so the handler does this once. Otherwise a frame going during
    // trackSelectEx, or the second trackDestroyAll of the test, would select yet another window.
    reselect() = 0;
    trackSelectEx(o->id, w, 10, 10, 50, 30, 0, 0, 0, 0, 0);
  }
  return pageHandler(o, m, a1, a2);
}

TEST_F(Tracking, AFrameMadeWhileClearingStaysListed) {
  OBJECT_T* owner = make(clsAddClass(reselectHandler, 28, 0, 0, 0, -1));
  HWND old = trackSelectEx(owner->id, tracked(), 10, 10, 50, 30, 0, 0, 0, 0, 0);
  reselect() = tracked();
  // Kept aside because the handler sets reselect() to 0 while the frames are cleared.
  HWND next = reselect();
  trackDestroyAll();
  EXPECT_FALSE(IsWindow(old));
  ASSERT_EQ(trackCount(), 1);
  EXPECT_EQ(trackWindowAt(1), next);
  trackDestroyAll();
  EXPECT_EQ(trackCount(), 0);
}

TEST_F(Tracking, TheFiveHundredAndFirstFrameIsRefused) {
  // One window serves for all frames: trackCreate adds a frame without clearing the earlier ones,
  // so the list fills up to TRACK_MAX. The call after that must answer 0 and leave the count
  // unchanged.
  HWND w = tracked();
  for (int i = 0; i < TRACK_MAX; ++i)
    ASSERT_NE(trackCreate(owner_->id, w, 10, 10, 50, 30, 0, 0, 0, 0, 0), HWND(0)) << i;
  EXPECT_EQ(trackCreate(owner_->id, w, 10, 10, 50, 30, 0, 0, 0, 0, 0), HWND(0));
  EXPECT_EQ(trackCount(), TRACK_MAX);
}
}  // namespace
