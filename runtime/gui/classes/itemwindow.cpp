// Item window records: one per item of a GUI menu or list, with the unit
// arithmetic between logical units and pixels, the default layout that
// places every new item next to the previous one, and the item controls.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "argstack.h"
#include "entryform.h"
#include "forms.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "objects.h"
#include "uistubs.h"
#include "mxlocale.h"
#include <cstdio>
#include "platform/codepage/codepage.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/usermenu.h"
#include "platform/user/userstyle.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winfont.h"
#include "value.h"

namespace {
// Keeps an array of window records beside the items of a menu or list and turns them into child
// controls. guiSetItemCount changes the item count and, through guiResizeItemWindows, the array;
// new records take their values from the window or the record before them, and controls follow
// once the object has a window. Positions are held twice, in pixels and in logical units, tied by
// guiItemUnits. The array can move whenever it is resized, so a record pointer must be fetched
// again after that.
enum : uint32_t { FRAME_BITS = 0xC40000u, BM_SETCHECK_MSG = 0x00F1, EM_LIMITTEXT_MSG = 0x00C5 };
enum : int32_t { MSG_SET_MASK = 1127, DISPLAY_TEXT_ROOM = 4096 };
// What a record laid out after a screen field holds of its own.
constexpr uint32_t SCREEN_FIELD_FLAGS =
    ITEMW_OPTIONS | ITEMW_X | ITEMW_Y | ITEMW_WIDTH | ITEMW_DATATYPE | ITEMW_FILL | ITEMW_LIMIT;
static_assert(SCREEN_FIELD_FLAGS == 0xB72u, "the attributes a screen field gives");

WINDOW_PART_T* partOf(OBJECT_T* o) { return o ? guiWindowPart(o) : nullptr; }

int32_t currentIndex(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || !l->current) return 0;
  int32_t i = itemIndexOf(o, l->current);
  return i < 0 ? 0 : i;
}

int32_t fontHeight(int32_t font) {
  int32_t w = 0, h = 0;
  if (font && fontTableHandle(font)) fontCellSize(fontTableHandle(font), &w, &h);
  return h > 0 ? h : 16;
}

// A unit is the number of pixels for 10000 logical units. With a unit of 480, 240 pixels are 5000
// logical units and pixelsFromLog turns 5000 back into 240; both cut fractions, so a round trip
// can lose a pixel.
int32_t logFromPixels(int32_t pixels, int32_t unit) { return unit ? int32_t(int64_t(pixels) * 10000 / unit) : 0; }
int32_t pixelsFromLog(int32_t logical, int32_t unit) { return int32_t(int64_t(unit) * logical / 10000); }
int32_t vUnit(OBJECT_T* o) { return int32_t(uint32_t(guiItemUnits(o)) >> 16); }
int32_t hUnit(OBJECT_T* o) { return int32_t(uint32_t(guiItemUnits(o)) & 0xFFFFu); }

// An owned item font is released with its record.
void releaseItemFont(ITEM_WINDOW_T* r) {
  // The ITEMW_FONT bit means that the record owns its font; without it the number is borrowed from
  // another record or the object and must not be freed here.
  if ((r->setFlags & ITEMW_FONT) && r->font) fontTableFree(int32_t(r->font));
  r->font = 0;
  r->setFlags &= ~ITEMW_FONT;
}
// Records that took a font from a record whose own font goes show the
// object's font again.
void forgetFont(OBJECT_T* o, uint32_t font) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records || !font) return;
  // guiItemInherit copies the font number without the owner bit, so other records may still name
  // the font that was freed. Number 0 makes guiDrawItem and guiCreateItemControl fall back to the
  // object's font.
  for (int32_t i = 0; i < m->count; ++i)
    if (m->records[i].font == font && !(m->records[i].setFlags & ITEMW_FONT)) m->records[i].font = 0;
}
void freeRecord(ITEM_WINDOW_T* r) {
  releaseItemFont(r);
  if (r->buttonBitmap) DeleteObject(HGDIOBJ(r->buttonBitmap));
  r->buttonBitmap = 0;
  std::free(r->headerText);
  std::free(r->mask);
  std::free(r->promptText);
  r->headerText = r->mask = r->promptText = nullptr;
}

// Rows after a height change, applied with 127 to the item count.
void recomputeRows(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  ITEM_LIST_T* l = itemList(o);
  if (!m || !l || !m->count) return;
  // Fixed rows keep the list's own number. Otherwise an owner-painted list outside layout 2
  // divides the window height by the height of item 0, so 200 pixels with rows of 22 show 9; the
  // rest get 1.
  bool fixed = m->mode & GUI_MENU_FIXED_ROWS;
  int32_t rows = fixed ? l->rows : 1;
  ITEM_WINDOW_T* r0 = &m->records[0];
  if ((r0->kind & ITEMW_OWNER_PAINTED) && guiLayoutMode(o) != 2 && r0->height > 0 && !fixed)
    rows = partOf(o)->height / r0->height;
  if (rows < 1) rows = 1;
  objSend(o, 127, m->count, rows);
  // guiSetItemCount copies unused into rows, so both get the same number here, after message 127
  // has had its turn at them.
  l->rows = uint8_t(rows);
  l->unused = uint8_t(rows);
}
}  // namespace

GUI_MENU_FIELDS_T* guiMenuFields(OBJECT_T* o) {
  if (!o || o->id == OBJ_ID_NULL) return nullptr;
  if (objClassRecordSize(o->classNumber) < GUI_MENU_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_MENU_FIELDS_T*>(reinterpret_cast<uint8_t*>(o) + GUI_MENU_FIELDS_OFFSET);
}
GUI_ACTIONBAR_FIELDS_T* guiActionBarFields(OBJECT_T* o) {
  if (!o || o->id == OBJ_ID_NULL) return nullptr;
  if (objClassRecordSize(o->classNumber) < GUI_ACTIONBAR_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_ACTIONBAR_FIELDS_T*>(reinterpret_cast<uint8_t*>(o) + GUI_ACTIONBAR_OFFSET);
}
int32_t guiLayoutMode(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  return m ? int32_t((m->mode >> GUI_MENU_LAYOUT_SHIFT) & 0xFF) : 0;
}
void guiSetLayoutMode(OBJECT_T* o, int32_t mode) {
  if (GUI_MENU_FIELDS_T* m = guiMenuFields(o))
    m->mode = (m->mode & ~(0xFFu << GUI_MENU_LAYOUT_SHIFT)) | (uint32_t(mode & 0xFF) << GUI_MENU_LAYOUT_SHIFT);
}

// Year length, order and separator come from the run's date settings: day-month-year with a dot
// and four-digit years gives dd.MM.yyyy. A short buffer cuts the text.
void guiShortDatePattern(char* out, int32_t size) {
  if (!out || size <= 0) return;
  char sep = localeFormats.dateSeparator ? localeFormats.dateSeparator : '/';
  const char* year = localeFormats.date4State ? "yyyy" : "yy";
  switch (dateGetFormat()) {
    case DATE_DMY: std::snprintf(out, size_t(size), "dd%cMM%c%s", sep, sep, year); break;
    case DATE_YMD: std::snprintf(out, size_t(size), "%s%cMM%cdd", year, sep, sep); break;
    default: std::snprintf(out, size_t(size), "MM%cdd%c%s", sep, sep, year); break;
  }
}

// Splits the text into runs of digits, whatever separates them, and reads the three numbers in the
// order of the date format. In month-first order 02/29/2023 fails, as 2023 is no leap year.
bool guiIsDateText(const char* text) {
  int32_t fields[3] = {0, 0, 0}, n = 0;
  bool inField = false, any = false;
  for (const char* s = text ? text : ""; *s; ++s) {
    if (*s >= '0' && *s <= '9') {
      if (!inField) {
        if (n == 3) return false;
        inField = true;
        ++n;
      }
      // Tested before the next digit is added, so a field never exceeds 99999 and cannot overflow;
      // the limits below reject what is still too large.
      if (fields[n - 1] > 9999) return false;
      fields[n - 1] = fields[n - 1] * 10 + (*s - '0');
      any = true;
    } else {
      inField = false;
      if (*s != ' ') any = true;
    }
  }
  if (!any) return true;   // the empty date
  if (n != 3) return false;
  int32_t day, month, year;
  switch (dateGetFormat()) {
    case DATE_DMY: day = fields[0], month = fields[1], year = fields[2]; break;
    case DATE_YMD: year = fields[0], month = fields[1], day = fields[2]; break;
    default: month = fields[0], day = fields[1], year = fields[2]; break;
  }
  if (month < 1 || month > 12 || day < 1 || year > 2500) return false;
  static const int32_t DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > DAYS[month - 1]) return false;
  // A year below 100 names no century, so February 29 is accepted in each of them.
  bool leap = year < 100 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
  return !(month == 2 && day == 29 && !leap);
}

int32_t guiObjectFont(OBJECT_T* o) {
  int32_t* word = o ? fontIndexWordOf(o) : nullptr;
  return word ? *word : 0;
}

void guiItemFont(OBJECT_T* o, int32_t item) {
  ITEM_WINDOW_T* r = guiItemWindow(o, item);
  if (r && !(r->setFlags & ITEMW_FONT)) r->font = uint32_t(guiObjectFont(o));
}

// Takes over the font index: it is freed here when there is no record, else the record owns it.
// Index 0 returns the item to the object's font.
void guiSetItemFont(OBJECT_T* o, int32_t item, int32_t index) {
  ITEM_WINDOW_T* r = guiItemWindow(o, item);
  if (!r) {
    if (index) fontTableFree(index);
    return;
  }
  // Setting the font the record already owns must not free it first, as the same index is stored
  // again below.
  if (!(uint32_t(index) == r->font && (r->setFlags & ITEMW_FONT))) {
    uint32_t owned = (r->setFlags & ITEMW_FONT) ? r->font : 0;
    releaseItemFont(r);
    forgetFont(o, owned);
  }
  if (index) {
    r->font = uint32_t(index);
    r->setFlags |= ITEMW_FONT;
  } else {
    r->font = uint32_t(guiObjectFont(o));
  }
  int32_t shown = r->font ? int32_t(r->font) : guiObjectFont(o);
  if (r->control && IsWindow(r->control) && fontTableHandle(shown))
    SendMessageA(r->control, WM_SETFONT, WPARAM(fontTableHandle(shown)), 1);
}

int32_t guiFormIsShown(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  if (!p || !p->window || !IsWindow(p->window)) return 0;
  ITEM_LIST_T* l = itemList(o);
  if (l && (l->displayFlags & (1u << 5))) return 1;
  return IsWindowVisible(p->window) ? 1 : 0;
}

void guiSetButtonBitmap(OBJECT_T* o, HWND button, HBITMAP bitmap) {
  if (!button || !IsWindow(button)) return;
  uint32_t style = uint32_t(GetWindowLongA(button, GWL_STYLE));
  style = bitmap ? style | BS_BITMAP : style & ~uint32_t(BS_BITMAP);
  bool redraw = o && (o->flags & (1u << 10));
  SendMessageA(button, BM_SETSTYLE, WPARAM(style & 0xFFFF), redraw ? 1 : 0);
  if (bitmap) SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
}

std::string guiItemDisplayText(OBJECT_T* o, int32_t index) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || l->count <= 0) return "";
  std::string text;
  // The focused object is asked by message, so its handler can supply the text; any other object
  // gives the stored item text.
  if (objUi.focus == o) {
    int32_t answer = objSend(o, 17, index, 0);
    if (answer && valReg.type == TYPE_STRING) text = reinterpret_cast<const char*>(uintptr_t(uint32_t(answer)));
  } else if (ITEM_T* item = itemGet(o, index)) {
    text = item->text ? item->text : "";
  }
  ITEM_WINDOW_T* r = guiItemWindow(o, index);
  int32_t kind = objKindOf(o), family = objFamilyOf(o);
  // Only entries with a data type up to 255 are formatted, and only for these classes; all but the
  // text type are right-aligned. Other text is returned unchanged.
  if (r && (kind == KIND_MENU || kind == KIND_ITEMS) && (family == 21 || family == 22) &&
      (r->kind & 0x7F) == ITEMW_KIND_ENTRY && r->dataType <= 255) {
    std::string formatted(DISPLAY_TEXT_ROOM, '\0');
    guiEntryDisplayText(o, text.c_str(), itemGet(o, index), r, r->dataType != ITEMW_TYPE_TEXT, formatted.data(),
                        DISPLAY_TEXT_ROOM);
    formatted.resize(std::strlen(formatted.c_str()));
    return formatted;
  }
  return text;
}

int32_t guiSendHookEvent(OBJECT_T* o, int32_t a, int32_t b, int32_t c) {
  if (!o) return 0;
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  vmPushFrame(0);
  // Pushed in reverse so that a ends on top. The third value reaches the handler only this way, as
  // objSend carries two arguments.
  for (int32_t v : {c, b, a}) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valPushRegister();
  }
  int32_t answer = objSend(o, 1348, a, b);
  vmPopFrame();
  valReg.type = savedType;
  valReg.integer = savedInteger;
  return answer;
}

// An index outside the array wraps round instead of failing: with 5 records, 7 gives record 2 and
// -1 gives record 1. Null comes back only when there are no records, so callers that must not
// touch another item's record have to test the index themselves.
ITEM_WINDOW_T* guiItemWindow(OBJECT_T* o, int32_t item) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records || m->count <= 0) return nullptr;
  // The current item is named before a negative index loses its sign.
  if (item == ITEM_CURRENT) item = currentIndex(o);
  uint32_t index = item < 0 ? 0u - uint32_t(item) : uint32_t(item);
  return &m->records[index % uint32_t(m->count)];
}

int32_t guiItemWindowCount(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  return m && m->records ? m->count : 0;
}

// Answers 0 when there is no unit mode. In mode 3 the unit is the client size itself, so 10000
// logical units span the window; otherwise the size is scaled by the window's unitHeight and
// unitWidth.
int32_t guiItemUnits(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  int32_t mode = p ? guiUnitModeOf(o) : -1;
  if (mode == -1) return 0;
  int32_t h = p->height, w = p->width;
  if (p->window) {
    RECT r{};
    if (GetClientRect(p->window, &r)) h = r.bottom - r.top, w = r.right - r.left;
  }
  if (mode == 3 || p->unitHeight == 0 || p->unitWidth == 0) return guiPack(h, w);
  // The client width of a window with a vertical scroll bar counts the bar in.
  if (p->window && (p->style & WS_VSCROLL)) w += GetSystemMetrics(SM_CXVSCROLL);
  // Half the divisor is added to round to the nearest, with exact halves going down through the
  // -1. A height of 480 and a unitHeight of 2500 give 4801249 / 2500 = 1920, and pixelsFromLog
  // then turns 2500 logical units into 480 pixels again.
  int32_t v = int32_t((int64_t(h) * 10000 + p->unitHeight / 2 - 1) / p->unitHeight);
  int32_t hz = int32_t((int64_t(w) * 10000 + p->unitWidth / 2 - 1) / p->unitWidth);
  return guiPack(v, hz);
}

// Fills in the values that setFlags does not mark as given. Record 0 takes them from the window,
// each later one from its predecessor, so records must be handled in rising order.
void guiItemInherit(OBJECT_T* o, int32_t n) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  WINDOW_PART_T* p = partOf(o);
  if (!m || !p || n < 0 || n >= m->count || guiUnitModeOf(o) == -1) return;
  ITEM_WINDOW_T* r = &m->records[n];
  // A copy, because the flags change below while the tests must still see what was given.
  uint32_t set = r->setFlags;
  auto unset = [&](uint32_t bit) { return !(set & bit); };
  int32_t mode = guiUnitModeOf(o), layout = guiLayoutMode(o);
  if (n == 0) {
    if (unset(ITEMW_X)) r->x = 0, r->logX = 0;
    if (unset(ITEMW_Y)) r->y = 0, r->logY = 0;
    if (unset(ITEMW_STYLE)) r->style = 0;
    if (unset(ITEMW_EXSTYLE)) r->exStyle = 0;
    if (unset(ITEMW_BORDER)) r->border = (r->kind & 0x7F) == ITEMW_KIND_ENTRY ? 4 : 0;
    if (unset(ITEMW_COLOR)) r->color = p->textColour;
    if (unset(ITEMW_WIDTH)) r->width = p->width, r->logWidth = mode == 3 ? 10000 : p->unitWidth;
    if (unset(ITEMW_FONT)) r->font = uint32_t(p->font);
    if (unset(ITEMW_HEIGHT)) {
      // Painted rows get one line of text plus 6 pixels, 22 when no font can be measured;
      // otherwise the first item fills the window height.
      if ((r->kind & ITEMW_OWNER_PAINTED) || layout == 2) {
        r->height = fontHeight(int32_t(r->font ? r->font : uint32_t(p->font))) + 6;
        r->logHeight = logFromPixels(r->height, vUnit(o));
      } else {
        r->height = p->height;
        r->logHeight = mode == 3 ? 10000 : p->unitHeight;
      }
    }
  } else {
    const ITEM_WINDOW_T* q = &m->records[n - 1];
    if (unset(ITEMW_KIND)) r->kind = q->kind;
    // Layout 1 puts items side by side, the others put them below each other. In layout 1 a
    // previous item at x 10 with width 80 gives x 90.
    if (layout == 1) {
      if (unset(ITEMW_X)) r->x = q->x + q->width, r->logX = q->logX + q->logWidth;
      if (unset(ITEMW_Y)) r->y = q->y, r->logY = q->logY;
    } else {
      if (unset(ITEMW_X)) r->x = q->x, r->logX = q->logX;
      if (unset(ITEMW_Y)) r->y = q->y + q->height, r->logY = q->logY + q->logHeight;
    }
    if (unset(ITEMW_STYLE)) r->style = q->style;
    if (unset(ITEMW_EXSTYLE)) r->exStyle = q->exStyle;
    if (unset(ITEMW_BORDER)) r->border = q->border;
    if (unset(ITEMW_BIT0)) r->setFlags = (r->setFlags & ~ITEMW_FLAG) | (q->setFlags & ITEMW_FLAG);
    // The colour bit goes along, since guiDrawItem uses the record's colour only when it is set.
    // The font bit does not, as it would make two records own one font.
    if (unset(ITEMW_COLOR)) r->color = q->color, r->setFlags |= q->setFlags & ITEMW_COLOR;
    if (unset(ITEMW_WIDTH)) r->width = q->width, r->logWidth = q->logWidth;
    if (unset(ITEMW_FONT)) r->font = q->font;
    if (unset(ITEMW_HEIGHT)) r->height = q->height, r->logHeight = q->logHeight;
  }
  if (unset(ITEMW_DATATYPE)) r->dataType = ITEMW_TYPE_TEXT;
  if (unset(ITEMW_OPTIONS)) r->options = 0;
  if (unset(ITEMW_FILL)) r->fillChar = ' ';
}

namespace {
// The records of every object that holds some, freed at the run's end or at
// shutdown (neither sends a destroy message); the records of an object the
// table no longer holds are freed without touching the object.
struct HELD_RECORDS_T {
  ITEM_WINDOW_T* records;
  int32_t count;
};
std::unordered_map<OBJECT_T*, HELD_RECORDS_T>& heldRecords() {
  static std::unordered_map<OBJECT_T*, HELD_RECORDS_T> held;
  return held;
}
void freeHeldRecords() {
  // The table is emptied first, because guiFreeItemWindows erases from it and would disturb the
  // loop.
  auto held = std::move(heldRecords());
  heldRecords().clear();
  for (auto& [o, h] : held) {
    // The object is used only while the object table knows it and it still holds this same array;
    // else just the remembered array is freed.
    GUI_MENU_FIELDS_T* m = objInTable(o) ? guiMenuFields(o) : nullptr;
    if (m && m->records == h.records) {
      guiFreeItemWindows(o);
      continue;
    }
    for (int32_t i = 0; i < h.count; ++i) freeRecord(&h.records[i]);
    std::free(h.records);
  }
}
bool heldAtShutdown = false;
void freeHeldAtShutdown() {
  freeHeldRecords();
  heldAtShutdown = false;
}
void holdRecords(OBJECT_T* o, GUI_MENU_FIELDS_T* m) {
  // Pointer and count must be stored anew after each resize, or the end of the run would free an
  // old address.
  heldRecords()[o] = HELD_RECORDS_T{m->records, m->count};
  objAddEndHandler(freeHeldRecords);
  if (!heldAtShutdown) {
    shutAddHandler(freeHeldAtShutdown);
    heldAtShutdown = true;
  }
}
}  // namespace

void guiResizeItemWindows(OBJECT_T* o, int32_t count) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m) return;
  if (count <= 0) count = 1;
  int32_t old = m->records ? m->count : 0;
  if (count < old) {
    for (int32_t i = count; i < old; ++i) {
      ITEM_WINDOW_T* r = &m->records[i];
      if (r->control) DestroyWindow(r->control);
      // Read before freeRecord sets the number to 0; forgetFont then needs it to find the records
      // that borrowed the font.
      uint32_t owned = (r->setFlags & ITEMW_FONT) ? r->font : 0;
      freeRecord(r);
      forgetFont(o, owned);
    }
  }
  if (count != old) {
    if (size_t(count) > SIZE_MAX / sizeof(ITEM_WINDOW_T)) return;
    void* grown = std::realloc(m->records, size_t(count) * sizeof(ITEM_WINDOW_T));
    if (!grown) return;
    m->records = static_cast<ITEM_WINDOW_T*>(grown);
    // Zeroed records have no control, no texts and no given attributes, so guiItemInherit below
    // fills them.
    if (count > old) std::memset(m->records + old, 0, size_t(count - old) * sizeof(ITEM_WINDOW_T));
    m->count = count;
    holdRecords(o, m);
  }
  for (int32_t i = old; i < count; ++i) guiItemInherit(o, i);
  if (partOf(o)->window && count > old) guiCreateItemControls(o);
}

// Does not destroy the controls; guiDestroyItemControls finds them through the records, so it can
// only do its work before this.
void guiFreeItemWindows(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records) return;
  for (int32_t i = 0; i < m->count; ++i) {
    freeRecord(&m->records[i]);
  }
  std::free(m->records);
  m->records = nullptr;
  m->count = 0;
  heldRecords().erase(o);
}

int32_t guiSetItemCount(OBJECT_T* o, int32_t items, int32_t columns) {
  ITEM_LIST_T* l = itemList(o);
  bool menuKind = objKindOf(o) == KIND_MENU;
  int32_t answer = menuKind ? MENU_HANDLER(o, 127, items, columns) : LIST_HANDLER(o, 127, items, columns);
  guiResizeItemWindows(o, items);
  if (columns != 1)
    for (int32_t i = 0; i < guiItemWindowCount(o); ++i) guiMenuFields(o)->records[i].kind |= ITEMW_OWNER_PAINTED;
  // The visible rows and columns the layout message left become the current ones.
  if (l) {
    if (l->unused) l->rows = l->unused;
    if (l->perRow) l->columns = l->perRow;
  }
  // A menu of 5 items in 1 column gets layout 1, side by side; 2 columns or more get layout 2.
  // Records added above were placed by the mode set before.
  if (menuKind) guiSetLayoutMode(o, columns >= 2 ? 2 : items >= 2 ? 1 : 0);
  return answer;
}

// The pixel setters recompute the logical value only while a unit is known; with unit 0 the old
// one stays. None of them marks the attribute in setFlags, so guiItemInherit still treats it as
// not given unless the bit is set elsewhere.
void guiSetItemX(OBJECT_T* o, int32_t item, int32_t px) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) {
    r->x = px;
    if (hUnit(o)) r->logX = logFromPixels(px, hUnit(o));
  }
}
void guiSetItemY(OBJECT_T* o, int32_t item, int32_t px) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) {
    r->y = px;
    if (vUnit(o)) r->logY = logFromPixels(px, vUnit(o));
  }
}
void guiSetItemWidth(OBJECT_T* o, int32_t item, int32_t px) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) {
    r->width = px;
    if (hUnit(o)) r->logWidth = logFromPixels(px, hUnit(o));
  }
}
void guiSetItemHeight(OBJECT_T* o, int32_t item, int32_t px) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) {
    r->height = px;
    if (vUnit(o)) r->logHeight = logFromPixels(px, vUnit(o));
    recomputeRows(o);
  }
}
// The logical setters keep the value as given and derive the pixels, which become 0 while no unit
// is known.
void guiSetItemLogX(OBJECT_T* o, int32_t item, int32_t v) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) r->logX = v, r->x = pixelsFromLog(v, hUnit(o));
}
void guiSetItemLogY(OBJECT_T* o, int32_t item, int32_t v) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) r->logY = v, r->y = pixelsFromLog(v, vUnit(o));
}
void guiSetItemLogWidth(OBJECT_T* o, int32_t item, int32_t v) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) r->logWidth = v, r->width = pixelsFromLog(v, hUnit(o));
}
void guiSetItemLogHeight(OBJECT_T* o, int32_t item, int32_t v) {
  if (ITEM_WINDOW_T* r = guiItemWindow(o, item)) {
    r->logHeight = v, r->height = pixelsFromLog(v, vUnit(o));
    recomputeRows(o);
  }
}

void guiBuildItemsFromScreen(OBJECT_T* o, int32_t page) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || !guiMenuFields(o)) return;
  if (!page) page = o->value;
  if (!page) return;
  // formShowItems is given only the object, so the page is lent to its value word and the old
  // value put back before the error test can return.
  int32_t saved = o->value;
  o->value = page;
  formShowItems(o);
  o->value = saved;
  if (errState.pending) return;
  // A page of one column becomes one row of as many columns.
  if (l->columns <= 1) {
    // Six rows of 1 column become 1 row of 6 columns, and the painted bit is cleared below so that
    // the items can get controls.
    std::swap(l->rows, l->columns);
    if (l->columns == 0) l->columns = 1;
    guiResizeItemWindows(o, std::max(l->count, int32_t(l->columns)));
    for (int32_t i = 0; i < guiItemWindowCount(o); ++i) guiMenuFields(o)->records[i].kind &= ~ITEMW_OWNER_PAINTED;
  } else if (guiItemWindowCount(o) < l->columns) {
    guiResizeItemWindows(o, l->columns);
  }
  int32_t v = vUnit(o), h = hUnit(o);
  int32_t items = formGroupItemCount(page);
  for (int32_t n = 1; n <= l->columns && n <= items; ++n) {
    const FORM_FIELD_T* f = formField(formItemField(page, n));
    ITEM_WINDOW_T* r = guiItemWindow(o, n - 1);
    if (!f || !r) continue;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t font = r->font ? int32_t(r->font) : guiObjectFont(o);
    if (!font || !fontTableCellSize(font, &cellWidth, &cellHeight)) fontCellSize(0, &cellWidth, &cellHeight);
    if (cellWidth <= 0) cellWidth = 8;
    if (cellHeight <= 0) cellHeight = 16;
    // A field at row 2, column 10 with length 20 in cells of 8 by 16 pixels lands at x 80, y 32
    // and is 20 * 8 + 5 = 165 wide.
    r->height = cellHeight;
    r->y = f->row * cellHeight;
    r->x = f->column * cellWidth;
    r->width = f->length * cellWidth + 5;
    if (v) r->logHeight = logFromPixels(r->height, v), r->logY = logFromPixels(r->y, v);
    if (h) r->logX = logFromPixels(r->x, h), r->logWidth = logFromPixels(r->width, h);
    // The field's value type, length and options; an entry item is bound to the
    // field's length, type and check record as the entry-item command binds it.
    r->dataType = f->kind;
    r->textLimit = f->length;
    r->options = f->flags;
    r->fillChar = f->spare[0];
    // Only items large enough for entry data have these words. Length 10 with kind 128 is stored
    // as 655488, the length in the upper half.
    if (ITEM_T* item = itemFind(o, n - 1); item && itemSizeFor(o) >= ITEM_ENTRY_SIZE) {
      item->words[5] = int32_t((uint32_t(f->length) << 16) | f->kind);
      item->words[ENT_W_CHECK] = int32_t(f->check);
    }
    // Place, width, type and limit are the field's now; colour and height
    // follow the object again.
    r->setFlags = (r->setFlags & ~(ITEMW_COLOR | ITEMW_HEIGHT)) | SCREEN_FIELD_FLAGS;
  }
  if (partOf(o)->window) guiPlaceItemControls(o);
}

// Copies the pattern letters d, M and y, keeps one separator character between fields and stops at
// a third separator: d. M. yyyy becomes d.M.yyyy.
void guiDefaultDateMask(const char* pattern, char* out, int32_t size) {
  if (!out || size <= 0) return;
  int32_t n = 0, separators = 0;
  bool lastSeparator = false;
  for (const char* s = pattern ? pattern : ""; *s && n < size - 1; ++s) {
    bool field = (*s == 'd' || *s == 'M' || *s == 'y');
    if (!field) {
      if (lastSeparator || n == 0) continue;
      if (++separators > 2) break;
      lastSeparator = true;
    } else {
      lastSeparator = false;
    }
    out[n++] = *s;
  }
  while (n > 0 && lastSeparator && !(out[n - 1] == 'd' || out[n - 1] == 'M' || out[n - 1] == 'y')) --n;
  out[n] = 0;
}

ITEM_CONTROL_SPEC_T guiItemControlSpec(const OBJECT_T* o, const ITEM_WINDOW_T* r) {
  ITEM_CONTROL_SPEC_T s{nullptr, 0, r->exStyle, ""};
  static const uint32_t DEFAULT_STYLE[8] = {0x50000000u, 0x50000000u, 0x50000002u, 0x50020004u,
                                            0x50000005u, 0, 0, 0x50000080u};
  int32_t kind = r->kind;
  // Painted items and kinds without a control get no window class, which guiCreateItemControl
  // takes as nothing to create.
  if (kind & ITEMW_OWNER_PAINTED || (kind > 4 && kind != ITEMW_KIND_ENTRY)) return s;
  s.windowClass = kind == 0 ? "MXstatic" : kind == ITEMW_KIND_ENTRY ? "MXentry" : "MXbutton";
  s.style = r->style;
  const ITEM_LIST_T* l = itemList(const_cast<OBJECT_T*>(o));
  // Done before the test for 0, so a lone item whose style holds only frame bits gets the default
  // style.
  if (s.style && l && l->count == 1) s.style &= ~FRAME_BITS;
  if (!s.style) s.style = DEFAULT_STYLE[kind];
  if (kind == ITEMW_KIND_ENTRY) {
    if (r->alignmentSet) s.style |= r->alignment;
    if (r->password & 1) s.style |= 0x20;
    if (r->options & (1u << 19)) s.style |= 0x08;
    struct TYPE_TEXT_T { uint32_t type; const char* text; };
    static const TYPE_TEXT_T TEXTS[] = {{512, "%bh"},   {1024, "%ka"},  {2048, "%cd"},  {4096, "%dl"},
                                        {8192, "%aD"},  {16384, "%ms"}, {32768, "%nd"}, {65536, "%bD"},
                                        {128, ""},      {255, ""}};
    // A type that is not in the table, such as 2, gets the extra style bits below, and so do 2048
    // and 32768, unless an alignment was set.
    bool known = false;
    for (const TYPE_TEXT_T& t : TEXTS)
      if (t.type == r->dataType) s.text = t.text, known = true;
    if (!r->alignmentSet && (!known || r->dataType == 2048 || r->dataType == 32768)) s.style |= 0x802;
  }
  switch (r->border) {
    case 1: s.style |= 0x800000; break;
    case 4: s.exStyle |= 0x200; break;
    case 5: s.exStyle |= 0x100; break;
    case 6: s.exStyle |= 0x20000; break;
    default: break;
  }
  return s;
}

// The answer is 0 on every path; whether a control was made shows in r->control, which also stops
// a second creation.
int32_t guiCreateItemControl(OBJECT_T* o, int32_t index, ITEM_WINDOW_T* r) {
  WINDOW_PART_T* p = partOf(o);
  if (!r || !p || !p->window || r->control) return 0;
  ITEM_CONTROL_SPEC_T s = guiItemControlSpec(o, r);
  if (!s.windowClass) return 0;
  ITEM_T* item = itemGet(o, index);
  // The text is taken while the item has no control yet: a focused object
  // asks itself for it (17), which would read a control's creation text back.
  std::string text = guiItemDisplayText(o, index);
  // Fetched again, because asking for the text can run a handler that changes the items.
  item = itemGet(o, index);
  uint32_t savedFlags = item ? item->flags : 0;
  if (item) item->flags |= ITEMF_SETTING_TEXT;
  // The control is bound to the object, which keeps its own window.
  HWND own = p->window;
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (m) m->creating = index;
  r->control = CreateWindowExA(s.exStyle, s.windowClass, s.text, s.style, r->x, r->y, r->width, r->height,
                               own, HMENU(uintptr_t(index)), winClassInstance(), o);
  p->window = own;
  if (item) item->flags = (item->flags & ~ITEMF_SETTING_TEXT) | (savedFlags & ITEMF_SETTING_TEXT);
  if (!r->control) return 0;
  int32_t kind = r->kind;
  if (kind >= ITEMW_KIND_CHECK && kind <= ITEMW_KIND_THREE_STATE)
    SendMessageA(r->control, BM_SETCHECK_MSG, (item && (item->flags & ITEMF_SELECTED)) ? 1 : 0, 0);
  if (kind == ITEMW_KIND_ENTRY) {
    // An explicit mask wins; without one a date entry gets a mask built from the run's date
    // pattern.
    if (r->mask) {
      SendMessageA(r->control, MSG_SET_MASK, 0, LPARAM(r->mask));
    } else if (r->dataType == ITEMW_TYPE_DATE || r->dataType == ITEMW_TYPE_DATE_LONG) {
      char pattern[128] = {0}, mask[128] = {0};
      guiShortDatePattern(pattern, sizeof pattern);
      guiDefaultDateMask(pattern, mask, sizeof mask);
      SendMessageA(r->control, MSG_SET_MASK, 0, LPARAM(mask));
    }
  }
  if (item && (item->flags & ITEMF_SHADOWED)) EnableWindow(r->control, FALSE);
  if (!IsWindow(r->control)) return 0;
  if (*guiOemFlag(o)) OemToCharA(text.c_str(), text.data());
  if (item) item->flags |= ITEMF_SETTING_TEXT;
  SetWindowTextA(r->control, text.c_str());
  if (item) item->flags = (item->flags & ~ITEMF_SETTING_TEXT) | (savedFlags & ITEMF_SETTING_TEXT);
  if (r->font && fontTableHandle(int32_t(r->font)))
    SendMessageA(r->control, WM_SETFONT, WPARAM(fontTableHandle(int32_t(r->font))), 0);
  else if (p->font && fontTableHandle(p->font) && IsWindow(p->window))
    SendMessageA(p->window, WM_SETFONT, WPARAM(fontTableHandle(guiObjectFont(o))), 0);
  if (r->buttonBitmap) guiSetButtonBitmap(o, r->control, HBITMAP(r->buttonBitmap));
  return 0;
}

void guiCreateItemControls(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records) return;
  ITEM_LIST_T* l = itemList(o);
  int32_t items = l ? l->count : 0;
  for (int32_t i = 0; i < items; ++i) {
    ITEM_WINDOW_T* r = guiItemWindow(o, i);
    // The first painted item ends the loop, as the rows are then drawn and are not controls; in
    // layout 2 painted items are merely passed over.
    if ((r->kind & ITEMW_OWNER_PAINTED) && guiLayoutMode(o) != 2) break;
    // The list may have more items than records, and guiItemWindow would wrap round to another
    // item's record.
    if (i < m->count) guiCreateItemControl(o, i, r);
  }
  for (int32_t i = 0; i < m->count; ++i)
    if (m->records[i].control && (m->records[i].setFlags & ITEMW_LIMIT))
      SendMessageA(m->records[i].control, EM_LIMITTEXT_MSG, m->records[i].textLimit, 0);
}

void guiPlaceItemControls(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records) return;
  for (int32_t i = 0; i < m->count; ++i) {
    ITEM_WINDOW_T* r = &m->records[i];
    if (!r->control) continue;
    // IsWindowVisible is also false while the parent is hidden, so then each control takes the
    // first branch. Neither branch activates a control.
    if (!IsWindowVisible(r->control)) {
      ShowWindow(r->control, SW_SHOWNA);
      MoveWindow(r->control, r->x, r->y, r->width, r->height, TRUE);
    } else {
      SetWindowPos(r->control, 0, r->x, r->y, r->width, r->height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
  }
}

void guiDestroyItemControls(OBJECT_T* o) {
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!m || !m->records) return;
  for (int32_t i = 0; i < m->count; ++i)
    if (m->records[i].control) {
      DestroyWindow(m->records[i].control);
      // A zero handle lets guiCreateItemControls build the control again from the record, which
      // keeps its place and texts.
      m->records[i].control = 0;
    }
}

uint32_t guiMenuEntry(const ITEM_T* item, char* text, int32_t size) {
  if (size > 0) text[0] = 0;
  if (!item || !item->text || !item->text[0]) return MF_SEPARATOR;
  uint32_t flags = MF_STRING;
  if (item->flags & ITEMF_SHADOWED) flags |= MF_GRAYED | MF_DISABLED;
  if (item->flags & ITEMF_MARKED) flags |= MF_CHECKED;
  int32_t n = 0;
  // Two places stay free, as the mark \a becomes a blank and a tab: with size 10 the index is at
  // most 7 on entry and 9 after the pair, so the closing zero fits in the last byte.
  for (const char* s = item->text; *s && n < size - 2; ++s) {
    if (s[0] == '\\' && s[1] == 'a') {
      text[n++] = ' ';
      text[n++] = '\t';
      ++s;
    } else {
      text[n++] = *s;
    }
  }
  if (size > 0) text[n < size ? n : size - 1] = 0;
  return flags;
}
