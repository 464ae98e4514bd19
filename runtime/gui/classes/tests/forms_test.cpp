// GUI lists, list boxes, combo boxes, forms and entry forms driven through
// their class handlers with real windows, and the entry value helpers.
#include "runtime/gui/classes/guiforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datetime.h"
#include "entryform.h"
#include "forms.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "number.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/userstyle.h"
#include "runtime/gui/classes/formpriv.h"
#include "runtime/gui/classes/tests/desktopask.h"
#include "runtime/gui/guientry.h"
#include "runtime/gui/tests/window_fixture.h"
#include "sysui.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "runtime/gui/winctlprocs.h"
#include "value.h"

namespace {
enum : int32_t {
  FORM = 43, ENTRY = 44, GUI_LIST = 46, COMBO_FORM = 51, COMBO_ENTRY = 73, LIST_BOX = 75, PANEL = 33,
  M_APPEND = 57, M_LAYOUT = 127, M_SIZE = 650, M_DATATYPE = 539, M_KIND = 563, M_WIDTH = 584,
  M_SET_LIMIT = 595, M_PASSWORD_SET = 766, M_PASSWORD = 767, M_MASK_SET = 829, M_ALIGN_SET = 866,
  M_ALIGN = 867, M_FORMATTED = 835, M_VALUE = 17, M_SET = 18,
};

int32_t text(const char* t) { return int32_t(uint32_t(uintptr_t(t))); }
std::string answerText(int32_t a) { return a ? reinterpret_cast<const char*>(uintptr_t(uint32_t(a))) : "(null)"; }

class GuiForms : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = 0;
    saved_ = localeFormats;
    localeFormats.dateSeparator = '/';
    localeFormats.decimalSeparator = '.';
  }
  void TearDown() override {
    localeFormats = saved_;
    guiSetEntryContext(0);
    WindowLayer::TearDown();
  }
  static OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr) {
    return objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", 0, 0, 0);
  }
  static void append(OBJECT_T* o, const char* t) { objSend(o, M_APPEND, 0, text(t)); }
  OBJECT_T* panel() {
    OBJECT_T* p = make(PANEL);
    objSend(p, M_SIZE, 300, 400);
    objSend(p, GMSG_SHOW, 1, 0);
    return p;
  }
  static std::string windowText(HWND w) {
    char buffer[256] = {0};
    GetWindowTextA(w, buffer, sizeof buffer);
    return buffer;
  }
  LOCALE_FORMATS_T saved_{};
};

// Page keys without an amount page by the visible rows x columns.
TEST_F(GuiForms, ListPagesByRowsTimesColumnsWhenNoAmountIsGiven) {
  struct CASE_T {
    int32_t message, a1, a2, top;
  } cases[] = {{68, 1, 0, 3}, {83, 0, 0, 3}, {68, 1, 2, 2}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.message);
    OBJECT_T* l = make(GUI_LIST);
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h"}) append(l, t);
    ITEM_LIST_T* list = itemList(l);
    ASSERT_NE(list, nullptr);
    list->rows = 3;
    list->columns = 1;
    list->top = list->current = list->first;
    objSend(l, c.message, c.a1, c.a2);
    EXPECT_EQ(itemIndexOf(l, list->top), c.top);
  }
}

TEST_F(GuiForms, ListOfTheListFamilyHasAVerticalScrollBarAndTogglesIt) {
  OBJECT_T* l = make(GUI_LIST);
  EXPECT_EQ(guiLayoutMode(l), 1);
  EXPECT_TRUE(guiWindowPart(l)->style & WS_VSCROLL);
  objSend(l, GMSG_VSCROLL, 0, 0);
  EXPECT_FALSE(guiWindowPart(l)->style & WS_VSCROLL);
  objSend(l, GMSG_VSCROLL, 1, 0);
  EXPECT_TRUE(guiWindowPart(l)->style & WS_VSCROLL);
}

// Selection mode 2 keeps several selections; 23 counts them; 221 copies
// them into the items; a selection change makes the entry current.
TEST_F(GuiForms, ListBoxKeepsSeveralSelections) {
  OBJECT_T* parent = panel();
  OBJECT_T* b = make(LIST_BOX, parent);
  for (const char* t : {"one", "two", "three", "four", "five"}) append(b, t);
  objSend(b, M_SIZE, 100, 120);
  objSend(b, M_LAYOUT, 1, 5);
  objSend(b, GMSG_MODE, 2, 0);
  EXPECT_EQ(guiWindowPart(b)->style & 0x808u, 0x808u);
  objSend(b, GMSG_SHOW, 1, 0);
  HWND w = guiWindowPart(b)->window;
  ASSERT_TRUE(w);
  EXPECT_EQ(uint32_t(GetWindowLongA(w, GWL_STYLE)) & 0x808u, 0x808u);
  for (int32_t i : {0, 2, 4}) objSend(b, GMSG_SELECT, i, 1);
  EXPECT_EQ(objSend(b, GMSG_SEL_COUNT, 0, 0), 3);
  EXPECT_EQ(objSend(b, GMSG_IS_SELECTED, 2, 0), 1);
  EXPECT_EQ(objSend(b, GMSG_IS_SELECTED, 1, 0), 0);
  // A cleared selection leaves the list box too.
  objSend(b, GMSG_SELECT, 2, 0);
  EXPECT_EQ(objSend(b, GMSG_SEL_COUNT, 0, 0), 2);
  EXPECT_EQ(objSend(b, GMSG_IS_SELECTED, 2, 0), 0);
  objSend(b, GMSG_SELECT, 2, 1);
  SendMessageA(w, LB_SETSEL, FALSE, 4);
  objSend(b, GMSG_HIDE, 0, 0);
  EXPECT_TRUE(itemFind(b, 0)->flags & ITEMF_SELECTED);
  EXPECT_FALSE(itemFind(b, 4)->flags & ITEMF_SELECTED);

  objSend(b, GMSG_SHOW, 1, 0);
  w = guiWindowPart(b)->window;
  ASSERT_TRUE(w);
  SendMessageA(w, LB_SETCARETINDEX, 3, 0);
  objSend(b, GMSG_NOTIFY, guiPack(1, 0), 0);
  EXPECT_EQ(itemIndexOf(b, itemList(b)->current), 3);
}

TEST_F(GuiForms, ComboRecordAndItsHiddenProxyList) {
  OBJECT_T* c = make(COMBO_FORM);
  EXPECT_EQ(objSend(c, GMSG_RECORD_SIZE, 0, 0), 400);
  EXPECT_EQ(objSend(make(COMBO_ENTRY), GMSG_RECORD_SIZE, 0, 0), 400);
  GUI_COMBO_FIELDS_T* f = guiComboFields(c);
  ASSERT_NE(f, nullptr);
  OBJECT_T* proxy = objFromId(f->proxyObject);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(f->proxyList, f->proxyObject);
  EXPECT_EQ(proxy->classNumber, GUI_LIST);
  EXPECT_EQ(proxy->parent, c);
  EXPECT_EQ(guiWindowPart(c)->style & 0xFFFF0000u, 0x54A00000u);
  EXPECT_EQ(guiItemWindow(c, 0)->kind, 128);
}

// A click on a combo is the control base's: the desktop is asked first, and
// a desktop that takes it ends the click.
TEST_F(GuiForms, AClickOnAComboFirstAsksTheDesktop) {
  OBJECT_T* c = make(COMBO_FORM);
  DESKTOP_ASK_T desktop;
  ASSERT_NE(desktop.desktopClass, nullptr);
  for (int32_t answer : {1, 0}) {
    DESKTOP_ASK_T::answer = answer;
    DESKTOP_ASK_T::asked.clear();
    guiWindowPart(c)->flags |= WINF_HANDLED;
    objSend(c, 259, 0, 0);
    EXPECT_EQ(DESKTOP_ASK_T::asked, std::vector<int32_t>{c->id}) << answer;
    EXPECT_EQ((guiWindowPart(c)->flags & WINF_HANDLED) != 0, answer != 0) << answer;
  }
}

// Item 0 not an entry item: a drop-down list; a chosen entry becomes item 0's text.
TEST_F(GuiForms, ComboWithoutEditFieldIsADropDownListAndChoosingFillsItemZero) {
  OBJECT_T* parent = panel();
  OBJECT_T* c = make(COMBO_FORM, parent);
  ASSERT_NE(itemInsert(c, 0, ITEM_DEFINED_DATA, ""), nullptr);
  itemFind(c, 0)->flags &= ~ITEMF_ENTRY;
  objSend(c, M_SIZE, 24, 120);
  for (const char* t : {"red", "green", "blue"}) append(c, t);
  objSend(c, GMSG_SHOW, 1, 0);
  HWND w = guiWindowPart(c)->window;
  ASSERT_TRUE(w);
  EXPECT_EQ(uint32_t(GetWindowLongA(w, GWL_STYLE)) & 3u, uint32_t(CBS_DROPDOWNLIST));
  EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & CBS_OWNERDRAWFIXED);
  EXPECT_EQ(SendMessageA(w, CB_GETCOUNT, 0, 0), 3);
  SendMessageA(w, CB_SETCURSEL, 1, 0);
  // The parent's window turns the combo's notice into 648.
  SendMessageA(GetParent(w), WM_COMMAND, WPARAM((uint32_t(CBN_SELCHANGE) << 16) | (uint32_t(GetDlgCtrlID(w)) & 0xFFFF)), LPARAM(w));
  ASSERT_NE(itemFind(c, 0), nullptr);
  EXPECT_STREQ(itemFind(c, 0)->text, "green");
  EXPECT_EQ(guiComboFields(c)->comboSelection, 1);
}

TEST_F(GuiForms, ComboFilledFromAnotherListHasNumberedOwnerDrawnEntries) {
  OBJECT_T* parent = panel();
  OBJECT_T* source = make(GUI_LIST);
  for (const char* t : {"a", "b", "c", "d", "e"}) append(source, t);
  OBJECT_T* c = make(COMBO_FORM, parent);
  ASSERT_NE(itemInsert(c, 0, ITEM_DEFINED_DATA, ""), nullptr);
  itemFind(c, 0)->flags &= ~ITEMF_ENTRY;
  objSend(c, GMSG_SET_PROXY, source->id, 0);
  EXPECT_EQ(objSend(c, GMSG_GET_PROXY, 0, 0), source->id);
  objSend(c, M_SIZE, 24, 120);
  objSend(c, GMSG_SHOW, 1, 0);
  HWND w = guiWindowPart(c)->window;
  ASSERT_TRUE(w);
  EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & CBS_OWNERDRAWFIXED);
  ASSERT_EQ(SendMessageA(w, CB_GETCOUNT, 0, 0), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(SendMessageA(w, CB_GETITEMDATA, WPARAM(i), 0), i);
  }
  // Choosing an entry puts the text of the list item it shows into item 0.
  SendMessageA(w, CB_SETCURSEL, 2, 0);
  objSend(c, GMSG_NOTIFY, guiPack(1, 0), 0);
  ASSERT_NE(itemFind(c, 0), nullptr);
  EXPECT_STREQ(itemFind(c, 0)->text, "c");
  // Inserting at 1 numbers the entries from there on; a delete beyond the count does nothing.
  objSend(c, 56, 1, text("x"));
  ASSERT_EQ(SendMessageA(w, CB_GETCOUNT, 0, 0), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(SendMessageA(w, CB_GETITEMDATA, WPARAM(i), 0), i);
  objSend(c, 58, 9, 0);
  EXPECT_EQ(SendMessageA(w, CB_GETCOUNT, 0, 0), 6);
  objSend(c, 59, 0, 0);
  EXPECT_EQ(SendMessageA(w, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(GuiForms, ComboWithAnEntryItemIsEditableAndItsEditFieldIsItemZerosControl) {
  OBJECT_T* parent = panel();
  OBJECT_T* c = make(COMBO_ENTRY, parent);
  ASSERT_NE(itemFind(c, 0), nullptr);
  itemFind(c, 0)->flags |= ITEMF_ENTRY;
  objSend(c, M_SET, 0, text("typed"));
  objSend(c, M_SIZE, 24, 120);
  objSend(c, GMSG_SHOW, 1, 0);
  HWND w = guiWindowPart(c)->window;
  ASSERT_TRUE(w);
  EXPECT_EQ(uint32_t(GetWindowLongA(w, GWL_STYLE)) & 3u, uint32_t(CBS_DROPDOWN));
  GUI_COMBO_FIELDS_T* f = guiComboFields(c);
  ASSERT_TRUE(f->comboEdit);
  EXPECT_EQ(guiItemWindow(c, 0)->control, f->comboEdit);
  EXPECT_EQ(GetPropA(f->comboEdit, "ComboControl"), HANDLE(w));
  EXPECT_EQ(windowText(w), "typed");
  // Its formatted value is the edit field's text.
  EXPECT_EQ(answerText(objSend(c, M_FORMATTED, 0, 0)), "typed");
  // The keys of the drop-down are the combo's own.
  guiWindowPart(c)->flags |= WINF_HANDLED;
  EXPECT_EQ(objSend(c, GMSG_KEY, 272, 0), 0);
  EXPECT_FALSE(guiWindowPart(c)->flags & WINF_HANDLED);
  objSend(c, GMSG_HIDE, 0, 0);
  EXPECT_EQ(guiItemWindow(c, 0)->control, HWND(0));
}

TEST_F(GuiForms, CharacterCheckByKind) {
  struct CASE_T {
    int32_t c, kind, ok;
  } cases[] = {
      {'E', GUI_CHARS_REAL, 1},    {'E', GUI_CHARS_INTEGER, 0}, {'e', GUI_CHARS_REAL, 1},
      {'+', GUI_CHARS_REAL, 1},    {'+', GUI_CHARS_NUMBER, 0},  {'-', GUI_CHARS_NUMBER, 1},
      {'-', GUI_CHARS_INTEGER, 1}, {'.', GUI_CHARS_INTEGER, 0}, {'.', GUI_CHARS_NUMBER, 1},
      {'/', GUI_CHARS_DATE, 1},    {'-', GUI_CHARS_DATE, 0},    {'7', GUI_CHARS_DATE, 1},
      {' ', GUI_CHARS_INTEGER, 1}, {'x', GUI_CHARS_ANY, 1},     {'x', 4, 0},
      {'1', 6, 0},                 {'\t', GUI_CHARS_ANY, 0},    {'a', GUI_CHARS_NUMBER, 0},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(guiEntryCharOk(c.c, c.kind), c.ok) << char(c.c) << " kind " << c.kind;
}

TEST_F(GuiForms, ShortDatePatternFollowsTheDateSettingsAndTheBuffer) {
  uint8_t format = localeFormats.formatByte, four = localeFormats.date4State;
  localeFormats.date4State = 1;
  localeFormats.formatByte = uint8_t((format & ~FORMAT_DATE_ORDER_MASK) | DATE_MDY);
  char out[16];
  int32_t needed = 0;
  EXPECT_EQ(guiShortDatePattern(out, sizeof out, &needed), 10);
  EXPECT_STREQ(out, "MM/dd/yyyy");
  localeFormats.formatByte = uint8_t((format & ~FORMAT_DATE_ORDER_MASK) | DATE_DMY);
  localeFormats.dateSeparator = '.';
  localeFormats.date4State = 0;
  EXPECT_EQ(guiShortDatePattern(out, sizeof out, &needed), 8);
  EXPECT_STREQ(out, "dd.MM.yy");
  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(guiShortDatePattern(out, 8, &needed), 0);
  EXPECT_EQ(needed, 9);
  EXPECT_EQ(out[0], 'z');
  localeFormats.formatByte = format;
  localeFormats.date4State = four;
}

// The display form of numbers: decimals padded, a separator first gets a 0,
// floating numbers as typed, zero suppression, right alignment to the width.
TEST_F(GuiForms, NumberDisplayTexts) {
  struct CASE_T {
    const char* in;
    uint32_t dataType, options;
    int32_t right;
    const char* out;
  } cases[] = {
      {"1.5", 2, 0, 0, "1.50"},         {"  -3", 2, 0, 0, "-3.00"},    {".25", 1, 0, 0, "0.2"},
      {"12.999", 0, 0, 0, "12"},        {"1.5e3 x", 129, 0, 0, "1.5e3"}, {"000", 2, 1u << 4, 0, ""},
      {"7", 0, 0, 1, "     7"},         {"", 2, 0, 0, ""},
      // A text item keeps its blanks and separators.
      {"so long. bye", 255, 0, 0, "so long. bye"},
  };
  OBJECT_T* f = make(FORM);
  for (const CASE_T& c : cases) {
    ITEM_WINDOW_T r{};
    r.dataType = c.dataType;
    r.options = c.options;
    r.textLimit = 6;
    r.setFlags = ITEMW_LIMIT;
    char out[64];
    guiEntryDisplayText(f, c.in, nullptr, &r, c.right, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

// Checks of a stored value against the selected window's check record.
TEST_F(GuiForms, ValueChecksAfterAStore) {
  uint8_t data[64] = {0};
  std::memcpy(data, "red green blue", 15);
  NUMBER_T lo, hi;
  numFromText("10", &lo);
  numFromText("20", &hi);
  std::memcpy(data + 16, &lo, 12);
  std::memcpy(data + 28, &hi, 12);
  uint8_t* savedData = prog.data;
  uint32_t savedSize = prog.dataSize;
  prog.data = data;
  prog.dataSize = sizeof data;
  FORM_FIELD_T* w = formField(0);
  ASSERT_NE(w, nullptr);
  vm.currentField = 0;
  struct CASE_T {
    uint32_t check;
    uint32_t record;
    int32_t kind;
    const char* text;
    int32_t error;
  } cases[] = {
      {1u << 18, 0, TYPE_STRING, "    ", 13}, {1u << 18, 0, TYPE_STRING, " x ", 0},
      {2u << 16, 1, TYPE_STRING, "green", 0}, {2u << 16, 1, TYPE_STRING, "pink", 15},
      {3u << 16, 17, TYPE_NUMBER, "25", 17},  {3u << 16, 17, TYPE_NUMBER, "15", 0},
      {3u << 16, 17, TYPE_NUMBER, "9", 17},   {0, 0, TYPE_STRING, "", 0},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.text);
    w->check = c.record;
    if (c.kind == TYPE_NUMBER) numFromText(c.text, &valReg.number);
    EXPECT_EQ(guiEntryCheckValue(c.kind, c.text, 4, c.check), c.error ? 1 : 0);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error);
    errClear();
  }
  // A range of two-digit years made before widening was switched on holds
  // the widened dates, as the screen forms' check has it.
  DATE_SETTINGS_T savedDates = dateSettings;
  dateSettings.fourDigit = 0;
  dateFromText("01/01/01", &lo);
  dateFromText("12/31/30", &hi);
  dateSettings.fourDigit = 1;
  dateSettings.epoch = 50;
  std::memcpy(data + 16, &lo, 12);
  std::memcpy(data + 28, &hi, 12);
  w->check = 17;
  for (const char* date : {"06/15/2020", "06/15/20"}) {
    SCOPED_TRACE(date);
    dateFromText(date, &valReg.number);
    EXPECT_EQ(guiEntryCheckValue(TYPE_DATE, date, 10, 3u << 16), 0);
    errClear();
  }
  dateFromText("06/15/2031", &valReg.number);
  EXPECT_EQ(guiEntryCheckValue(TYPE_DATE, "06/15/2031", 10, 3u << 16), 1);
  errClear();
  dateSettings = savedDates;
  w->check = 0;
  prog.data = savedData;
  prog.dataSize = savedSize;
}

// A value sent to a numeric entry item shows formatted in its control while
// the item keeps the text sent.
TEST_F(GuiForms, EntryFormShowsNumbersFormattedAndKeepsTheSentText) {
  OBJECT_T* parent = panel();
  OBJECT_T* e = make(ENTRY, parent);
  ASSERT_EQ(itemList(e)->count, 1);
  objSend(e, M_SIZE, 30, 200);
  objSend(e, M_DATATYPE, 0, 2);
  objSend(e, M_WIDTH, 0, 120);
  objSend(e, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(e, 0)->control;
  ASSERT_TRUE(control);
  objSend(e, M_SET, 0, text("1.5"));
  // Right-aligned to the item's width in characters.
  std::string shown = windowText(control);
  EXPECT_EQ(int32_t(shown.size()), guiEntryWidth(e, guiItemWindow(e, 0)));
  EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), "1.50");
  EXPECT_STREQ(itemFind(e, 0)->text, "1.5");
  EXPECT_EQ(answerText(objSend(e, M_VALUE, 0, 0)), "1.5");
  EXPECT_EQ(answerText(objSend(e, 877, 0, 0)), "1.5");
  // A plain form shows the text itself.
  OBJECT_T* f = make(FORM, parent);
  append(f, "");
  objSend(f, M_DATATYPE, 0, 2);
  objSend(f, M_SIZE, 30, 200);
  objSend(f, GMSG_SHOW, 1, 0);
  ASSERT_TRUE(guiItemWindow(f, 0)->control);
  objSend(f, M_SET, 0, text("1.5"));
  EXPECT_EQ(windowText(guiItemWindow(f, 0)->control), "1.5");
}

TEST_F(GuiForms, AlignmentPasswordAndLimitSettings) {
  OBJECT_T* f = make(FORM);
  struct CASE_T {
    int32_t code;
    uint32_t stored;
    int32_t answer;
  } cases[] = {{2, 2, 2}, {4, 2, 2}, {1, 1, 1}, {16, 1, 1}, {64, 0x800, 64}, {32, 0, 0}, {7, 7, 0}, {0, 0, 0}};
  for (const CASE_T& c : cases) {
    EXPECT_EQ(objSend(f, M_ALIGN_SET, 0, c.code), 0);
    EXPECT_EQ(guiItemWindow(f, 0)->alignment, c.stored) << c.code;
    EXPECT_EQ(objSend(f, M_ALIGN, 0, 0), c.answer) << c.code;
  }
  EXPECT_EQ(objSend(f, M_PASSWORD, 0, 0), 0);
  objSend(f, M_PASSWORD_SET, 0, 1);
  EXPECT_EQ(objSend(f, M_PASSWORD, 0, 0), -1);
  objSend(f, M_PASSWORD_SET, 0, 0);
  EXPECT_EQ(objSend(f, M_PASSWORD, 0, 0), 0);
  objSend(f, M_SET_LIMIT, 0, 12);
  EXPECT_EQ(objSend(f, 596, 0, 0), 12);
  // An item without a record: nothing, answer 0.
  EXPECT_EQ(objSend(f, M_ALIGN_SET, 5, 2), 0);
  EXPECT_EQ(objSend(f, M_PASSWORD, 5, 0), 0);
  EXPECT_EQ(objSend(f, 596, 5, 0), 0);
}

TEST_F(GuiForms, FormattedValueWithoutAControl) {
  OBJECT_T* f = make(FORM);
  append(f, "");
  objSend(f, M_DATATYPE, 0, 4096);
  objSend(f, M_MASK_SET, 0, text("MM/dd/yyyy"));
  EXPECT_EQ(answerText(objSend(f, 830, 0, 0)), "MM/dd/yyyy");
  std::string blanks = answerText(objSend(f, M_FORMATTED, 0, 0));
  // As many blanks as the formatter lays out for the empty value.
  alignas(8) char value[64] = {0}, shown[64] = {0};
  ParseData(value, 'd', 'l', "MM/dd/yyyy", "", 1);
  FormatData(value, 'd', 'l', "MM/dd/yyyy", shown, sizeof shown, nullptr, 0);
  EXPECT_EQ(blanks, std::string(std::strlen(shown), ' '));
  // A value goes through the mask.
  objSend(f, M_SET, 0, text("12/31/2020"));
  std::memset(value, 0, sizeof value);
  ParseData(value, 'd', 'l', "MM/dd/yyyy", "12/31/2020", 1);
  FormatData(value, 'd', 'l', "MM/dd/yyyy", shown, sizeof shown, nullptr, 0);
  ASSERT_NE(shown[0], 0);
  EXPECT_EQ(answerText(objSend(f, M_FORMATTED, 0, 0)), shown);
  // No mask: the plain value.
  OBJECT_T* g = make(FORM);
  append(g, "");
  objSend(g, M_DATATYPE, 0, 4096);   // a date type brings the short date as its mask
  objSend(g, M_MASK_SET, 0, text(""));
  objSend(g, M_SET, 0, text("12/31/2020"));
  EXPECT_EQ(answerText(objSend(g, M_FORMATTED, 0, 0)), "12/31/2020");
}

TEST_F(GuiForms, KeyFilterOfTheCurrentItem) {
  OBJECT_T* f = make(FORM);
  struct CASE_T {
    uint32_t dataType;
    int32_t key;
    bool passes;
  } cases[] = {
      {128, '-', false}, {128, '/', true}, {128, '5', true},  {128, 5127, false}, {128, 300, true},
      {2, '-', true},    {2, '.', true},   {2, 'x', false},   {2, 5127, true},    {2, 5128, true},
      {2, 600, false},   {255, 'x', true}, {2048, 'x', false}, {4096, 'x', true},
      // The keys that edit the text: backspace, delete and home pass plain.
      {128, KEY_NOT_CHAR | 3, true}, {2, KEY_NOT_CHAR | 0x0E, true}, {2048, KEY_NOT_CHAR | 9, true},
      {128, KEY_NOT_CHAR | KEY_SHIFT | 9, false},
  };
  for (const CASE_T& c : cases) {
    objSend(f, M_DATATYPE, 0, int32_t(c.dataType));
    EXPECT_EQ(guiFormKeyPasses(f, c.key), c.passes) << c.dataType << " key " << c.key;
    if (!c.passes) {
      EXPECT_EQ(objSend(f, GMSG_KEY, c.key, 0), 0);
    }
  }
}

// A GUI entry object as window 0: the screen-form reads and writes go to its
// items, and item n wraps modulo rows x columns.
TEST_F(GuiForms, EntryObjectActsAsWindowZero) {
  OBJECT_T* e = make(ENTRY);
  objSend(e, M_APPEND, 0, text("second"));
  objSend(e, M_APPEND, 0, text("third"));
  ITEM_LIST_T* l = itemList(e);
  ASSERT_EQ(l->count, 3);
  objSend(e, M_SET, 0, text("first"));
  l->rows = 3;
  l->columns = 1;
  EXPECT_FALSE(guiHasEntryContext());
  guiSetEntryContext(e->id);
  EXPECT_TRUE(guiHasEntryContext());
  EXPECT_EQ(guiEntryContextItemCount(), 3);
  EXPECT_EQ(formGroupItemCount(0), 3);
  struct CASE_T {
    int32_t n;
    const char* text;
  } cases[] = {{1, "first"}, {2, "second"}, {3, "third"}, {4, "first"}, {6, "third"}, {0, "third"}};
  for (const CASE_T& c : cases) {
    formItemField(0, c.n);
    valOperand.value = 0;
    formSelectField();
    ASSERT_FALSE(errState.pending) << c.n;
    formReadText();
    EXPECT_STREQ(valReg.text, c.text) << c.n;
  }
  formItemField(0, 5);
  valSetText("new", 3);
  formShowText();
  EXPECT_STREQ(itemFind(e, 1)->text, "new");
  guiSetEntryContext(0);
  valOperand.value = 0;
  formSelectField();
  EXPECT_TRUE(errState.pending);
  errClear();
}

// A move to an item outside the visible ones runs with the displayed state
// off; the state comes back afterwards.
std::vector<int32_t> displayChanges;
int32_t recordingForm(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == GMSG_DISPLAYED && o) displayChanges.push_back(a1);
  return MXFORMHANDLER(o, m, a1, a2);
}
TEST_F(GuiForms, MovingOutsideTheVisibleItemsTurnsTheDisplayOff) {
  int32_t cls = clsAddClass(recordingForm, FORM, 0, 0, 0, -1);
  OBJECT_T* f = make(cls);
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) append(f, t);
  ITEM_LIST_T* l = itemList(f);
  l->rows = 2;
  l->columns = 1;
  objSend(f, GMSG_DISPLAYED, 1, 0);
  struct CASE_T {
    int32_t to;
    std::vector<int32_t> changes;
  } cases[] = {{1, {}}, {5, {0, 1}}};
  for (const CASE_T& c : cases) {
    l->top = l->current = l->first;
    displayChanges.clear();
    objSend(f, GMSG_MOVE, 0, c.to);
    EXPECT_EQ(displayChanges, c.changes) << c.to;
    EXPECT_TRUE(f->flags & (1u << 10)) << c.to;
  }
}

// Typed texts come back with 285; a bad date character is dispatched at
// once, answered 1, and the item keeps its value.
TEST_F(GuiForms, TypedTextsAreReadBackAndBadDatesRefused) {
  OBJECT_T* parent = panel();
  OBJECT_T* e = make(ENTRY, parent);
  objSend(e, M_SIZE, 30, 200);
  objSend(e, M_WIDTH, 0, 160);
  objSend(e, M_SET_LIMIT, 0, 20);
  objSend(e, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(e, 0)->control;
  ASSERT_TRUE(control);
  SetFocus(control);
  platUserType("hello");
  platUserPump();
  EXPECT_EQ(answerText(int32_t(SendMessageA(control, HEM_TEXT, 0, 0))), "hello");
  objSend(e, GMSG_READ_BACK_ALL, 0, 0);
  EXPECT_STREQ(itemFind(e, 0)->text, "hello");
  EXPECT_EQ(answerText(objSend(e, M_VALUE, 0, 0)), "hello");
  // 283 reads back and checks the current item: a mandatory item left blank is refused.
  itemList(e)->current = itemFind(e, 0);
  itemFind(e, 0)->words[ENT_W_FLAGS] = int32_t(1u << 18);
  itemList(e)->rows = itemList(e)->columns = 1;
  EXPECT_EQ(objSend(e, GMSG_READ_BACK, 0, 0), 0);
  SetWindowTextA(control, "");
  sysint.words[SI_ERROR_NUMBER] = 0;
  EXPECT_EQ(objSend(e, GMSG_READ_BACK, 0, 0), 1);
  EXPECT_EQ(sysint.words[SI_ERROR_NUMBER], GUI_ERR_REQUIRED) << "the error trap saw it";
  errClear();
  itemFind(e, 0)->words[ENT_W_FLAGS] = 0;

  objSend(e, M_DATATYPE, 0, 128);
  objSend(e, M_SET, 0, text("01/02/2020"));
  SetWindowTextA(control, "01-02-2020");
  EXPECT_EQ(objSend(e, GMSG_VALIDATE, 0, 0), 1);
  EXPECT_FALSE(errState.pending);
  EXPECT_STREQ(itemFind(e, 0)->text, "01/02/2020");
  EXPECT_EQ(windowText(control), "01-02-2020");
}
}  // namespace

namespace {
// Masked fields reach the masked-entry window: the mask and the prompt
// button go to the control, 835 answers the control's own text.
TEST_F(GuiForms, MaskedEntryFieldsTakeTheirMaskAndPromptButton) {
  OBJECT_T* parent = panel();
  OBJECT_T* f = make(FORM, parent);
  append(f, "");
  objSend(f, M_SIZE, 30, 200);
  objSend(f, M_WIDTH, 0, 160);
  objSend(f, M_DATATYPE, 0, 32768);
  objSend(f, M_MASK_SET, 0, text("#,##0.00"));
  objSend(f, 832, 0, text("..."));
  objSend(f, 831, 0, 1);
  EXPECT_EQ(objSend(f, 1324, 0, 0), 1);
  EXPECT_EQ(answerText(objSend(f, 1325, 0, 0)), "...");
  EXPECT_EQ(objSend(f, 865, 0, 0), 0) << "no control yet";
  objSend(f, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(f, 0)->control;
  ASSERT_TRUE(control);
  EXPECT_EQ(SendMessageA(control, 1132, 0, 0), 'n');
  // The prompt button comes with 831 on a live control.
  objSend(f, 831, 0, 1);
  EXPECT_NE(objSend(f, 865, 0, 0), 0);
  objSend(f, M_MASK_SET, 0, text("0.000"));
  EXPECT_EQ(answerText(int32_t(SendMessageA(control, 1154, 0, 0))), "0.000");
  objSend(f, M_SET, 0, text("2.5"));
  std::string own = answerText(int32_t(SendMessageA(control, HEM_TEXT, 0, 0)));
  EXPECT_EQ(answerText(objSend(f, M_FORMATTED, 0, 0)), own);
  EXPECT_NE(own.find("2.500"), std::string::npos) << own;
}

}  // namespace

namespace {
// The entry form's own messages: mouse messages name item a1 - 1, 256 sets
// system integer 82 for the current entry item only, 459 hands the items'
// option words to the records that have none, 204 takes records and window.
TEST_F(GuiForms, EntryFormMouseOptionsAndDestroy) {
  OBJECT_T* parent = panel();
  OBJECT_T* e = make(ENTRY, parent);
  objSend(e, M_APPEND, 0, text("second"));
  objSend(e, M_LAYOUT, 2, 1);
  ASSERT_EQ(guiItemWindowCount(e), 2);
  objSend(e, 586, 0, 20);
  objSend(e, M_SIZE, 60, 200);
  ITEM_LIST_T* l = itemList(e);
  l->current = l->first;
  l->first->flags |= ITEMF_ENTRY;
  struct CASE_T {
    int32_t a1, a2, sysint82;
  } cases[] = {{1, 7, 7}, {2, 9, 0}, {0, 8, -1}, {5, 10, -1}};
  for (const CASE_T& c : cases) {
    sysint.words[82] = -1;
    guiWindowPart(e)->flags |= WINF_HANDLED;
    EXPECT_EQ(objSend(e, 256, c.a1, c.a2), 0);
    EXPECT_FALSE(guiWindowPart(e)->flags & WINF_HANDLED);
    EXPECT_EQ(sysint.words[82], c.sysint82) << c.a1;
  }
  EXPECT_EQ(objSend(e, 259, 5, 0), 0) << "no item 4";

  itemFind(e, 1)->words[ENT_W_FLAGS] = int32_t(1u << 29);
  objSend(e, 541, 0, 3);
  objSend(e, 459, 0, 0);
  EXPECT_EQ(guiItemWindow(e, 0)->options, 3u) << "set explicitly, kept";
  EXPECT_EQ(guiItemWindow(e, 1)->options, 1u << 29);

  objSend(e, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(e, 0)->control;
  HWND own = guiWindowPart(e)->window;
  ASSERT_TRUE(control && own);
  objSend(e, GMSG_DESTROY, 0, 0);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_FALSE(IsWindow(own));
}

// A combo's bottom distance is measured with its edit field's height, and a
// bottom-anchored combo follows its parent's bottom edge keeping its height.
TEST_F(GuiForms, ComboAnchorsUseTheEditFieldsHeight) {
  OBJECT_T* parent = panel();
  OBJECT_T* c = make(COMBO_ENTRY, parent);
  itemFind(c, 0)->flags |= ITEMF_ENTRY;
  objSend(c, M_SIZE, 120, 100);
  objSend(c, 502, 10, 50);
  objSend(c, 1306, 2, 0);   // bottom only
  objSend(c, GMSG_SHOW, 1, 0);
  GUI_COMBO_FIELDS_T* f = guiComboFields(c);
  ASSERT_TRUE(f->comboEdit);
  RECT edit{};
  GetWindowRect(f->comboEdit, &edit);
  int32_t editHeight = edit.bottom - edit.top;
  ASSERT_GT(editHeight, 0);
  WINDOW_PART_T* p = guiWindowPart(c);
  ASSERT_TRUE(p->layout[GUI_ANCHOR_READY]);
  int32_t client = objSendQuiet(parent, 1336, 0, 0);
  EXPECT_EQ(p->layout[GUI_ANCHOR_BOTTOM_GAP], guiHigh(client) - p->y - editHeight);
  int32_t height = p->height;
  objSend(c, GMSG_ANCHOR_FOLLOW, guiPack(guiHigh(client) + 40, guiLow(client)), objSend(c, 600, 1, 0));
  EXPECT_EQ(p->y, guiHigh(client) + 40 - p->layout[GUI_ANCHOR_BOTTOM_GAP] - editHeight);
  EXPECT_EQ(p->height, height);
}
}  // namespace

namespace {
// A text item of an entry form shows and validates its whole text.
TEST_F(GuiForms, EntryFormTextItemKeepsItsBlanks) {
  OBJECT_T* parent = panel();
  OBJECT_T* e = make(ENTRY, parent);
  objSend(e, M_SIZE, 30, 200);
  objSend(e, M_WIDTH, 0, 160);
  objSend(e, M_DATATYPE, 0, 255);
  objSend(e, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(e, 0)->control;
  ASSERT_TRUE(control);
  objSend(e, M_SET, 0, text("hello world.x"));
  EXPECT_EQ(windowText(control), "hello world.x");
  SetWindowTextA(control, "good bye");
  objSend(e, GMSG_VALIDATE, 0, 0);
  EXPECT_STREQ(itemFind(e, 0)->text, "good bye");
  EXPECT_EQ(windowText(control), "good bye");
}
}  // namespace

namespace {
std::vector<int> paintedRows;
void notePaintedRow(DRAWITEMSTRUCT* d) { paintedRows.push_back(int(d->itemID)); }

// The rows of a combo filled from another list are painted by the combo
// painter, each with the position of the list item it shows.
TEST_F(GuiForms, ComboRowsOfAnotherListAreOwnerPainted) {
  OBJECT_T* parent = panel();
  OBJECT_T* source = make(GUI_LIST);
  for (const char* t : {"a", "b", "c", "d", "e"}) append(source, t);
  OBJECT_T* c = make(COMBO_FORM, parent);
  ASSERT_NE(itemInsert(c, 0, ITEM_DEFINED_DATA, ""), nullptr);
  itemFind(c, 0)->flags &= ~ITEMF_ENTRY;
  objSend(c, GMSG_SET_PROXY, source->id, 0);
  objSend(c, M_SIZE, 24, 120);
  objSend(c, GMSG_SHOW, 1, 0);
  HWND w = guiWindowPart(c)->window;
  ASSERT_TRUE(w);
  EXPECT_EQ(winItemPainters.combo, &guiDrawComboItem);
  auto saved = winItemPainters.combo;
  winItemPainters.combo = notePaintedRow;
  paintedRows.clear();
  SendMessageA(w, CB_SETCURSEL, 2, 0);
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  platUserPump();
  winItemPainters.combo = saved;
  ASSERT_FALSE(paintedRows.empty());
  for (int row : paintedRows) EXPECT_EQ(row, 2);
}
}  // namespace

namespace {
// The keys that edit a field's text reach the current item's field.
TEST_F(GuiForms, EditingKeysReachTheCurrentField) {
  OBJECT_T* parent = panel();
  for (int32_t cls : {ENTRY, FORM}) {
    SCOPED_TRACE(cls);
    OBJECT_T* e = make(cls, parent);
    if (cls == FORM) append(e, "");
    objSend(e, M_SIZE, 30, 200);
    objSend(e, M_WIDTH, 0, 160);
    objSend(e, GMSG_SHOW, 1, 0);
    HWND control = guiItemWindow(e, 0)->control;
    ASSERT_TRUE(control);
    SetFocus(control);
    platUserType("hello");
    platUserPump();
    struct STEP_T {
      UINT key;
      const char* text;
    } steps[] = {{VK_HOME, "hello"}, {VK_DELETE, "ello"}, {VK_RIGHT, "ello"}, {VK_BACK, "llo"}, {VK_END, "llo"},
                 {VK_BACK, "ll"}};
    for (const STEP_T& s : steps) {
      platUserKey(s.key, true);
      platUserKey(s.key, false);
      platUserPump();
      EXPECT_EQ(answerText(int32_t(SendMessageA(control, HEM_TEXT, 0, 0))), s.text) << s.key;
    }
  }
  // A number field too: a typed digit goes again with backspace.
  OBJECT_T* n = make(ENTRY, parent);
  objSend(n, M_SIZE, 30, 200);
  objSend(n, M_WIDTH, 0, 160);
  objSend(n, M_DATATYPE, 0, 0);
  objSend(n, GMSG_SHOW, 1, 0);
  HWND control = guiItemWindow(n, 0)->control;
  ASSERT_TRUE(control);
  itemList(n)->current = itemFind(n, 0);
  SetFocus(control);
  platUserType("12");
  platUserPump();
  platUserKey(VK_BACK, true);
  platUserKey(VK_BACK, false);
  platUserPump();
  EXPECT_EQ(answerText(int32_t(SendMessageA(control, HEM_TEXT, 0, 0))), "1");
}
}  // namespace
