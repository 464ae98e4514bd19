// The menu-list body (class 36), shared by the GUI item-list classes: one
// row shows every item as a control of its own in an "MXmenu" window, more
// rows an owner-drawn list box without stored strings. It answers the item
// messages on the item window records and hands the window messages to the
// window base and the item messages to the text-mode menu or list.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/user/controls/winctl.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/wincreate.h"
#include "platform/codepage/codepage.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/winfont.h"
#include "value.h"

namespace {
enum : uint32_t {
  LIST_STYLE = 0x2011u, MENU_STYLE = 0x54000000u, OBJF_REDISPLAY = 1u << 10,
};
enum : int32_t { ANCHOR_TAKE = 1304 };
// Declared ahead because createListWindow, which calls it, stands before its definition.
int32_t createItemWindow(OBJECT_T* o, int32_t mode);

int32_t textHandler(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  // KIND_MENU alone goes to the text-mode menu; other kinds share the text-mode list.
  return objKindOf(o) == KIND_MENU ? MENU_HANDLER(o, message, a1, a2) : LIST_HANDLER(o, message, a1, a2);
}

// Window messages the window base answers for item-list objects.
bool windowMessage(int32_t m) {
  static const int32_t WINDOW_MESSAGES[] = {
      4,   5,   6,   11,  12,  29,  30,  45,  47,  162, 166, 214, 222, 224, 225, 265, 266, 270, 282,
      284, 468, 471, 472, 474, 475, 476, 477, 478, 479, 480, 501, 502, 505, 506, 579, 580, 597, 600,
      604, 605, 614, 615, 616, 617, 625, 626, 630, 631, 641, 646, 647, 648, 649, 651, 652, 653, 688,
      689, 690, 755, 756, 821, 833, 834, 912, 913, 1003, 1004};
  for (int32_t w : WINDOW_MESSAGES)
    if (w == m) return true;
  // Both ends of the range belong to it, and ANCHOR_TAKE is its first number. Message 603 is left
  // out on purpose of this test and is routed separately at the end of MXMENUHANDLER.
  return m >= 1304 && m <= 1323;
}

int32_t rowsOf(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  // An object without a list counts as one row and so takes the form with a control for each item.
  return l ? l->rows : 1;
}

// After a record changes: shown again when the object has a window and
// asks for redisplay.
void redisplay(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (p && p->window && (o->flags & OBJF_REDISPLAY)) objSend(o, 220, 2, 0);
}

// Message words are 32 bits wide. The step through uint32_t keeps an address above 0x7FFFFFFF from
// being sign-extended when pointers are wider.
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

// The font index item n shows: its own, else the object's.
int32_t shownFont(OBJECT_T* o, ITEM_WINDOW_T* r) { return r && r->font ? int32_t(r->font) : guiObjectFont(o); }

// The item's own font for a change: an owned one as it is, else a new entry
// copied from the font it shows (the system font when none is in reach).
int32_t ownItemFont(OBJECT_T* o, int32_t item, ITEM_WINDOW_T* r) {
  // The flag and a nonzero index are both needed before the font counts as the item's own.
  // Changing a font that is merely shown would also change it for the object and its other items.
  if ((r->setFlags & ITEMW_FONT) && r->font) return int32_t(r->font);
  int32_t from = shownFont(o, r);
  HFONT handle = from ? fontTableHandle(from) : 0;
  int32_t index = fontTableAddFont(handle ? handle : HFONT(GetStockObject(SYSTEM_FONT)));
  // Index 0 means that no entry could be added; the record is then left alone and the caller gives
  // up the change.
  if (index) guiSetItemFont(o, item, index);
  return index;
}

// The typeface, size, weight, italic and underline of item n's font.
int32_t itemFontMessage(OBJECT_T* o, int32_t m, int32_t n, int32_t a2) {
  ITEM_WINDOW_T* r = guiItemWindow(o, n);
  if (!r) return 0;
  // Even numbers read and odd ones write, as 552 and 551 do for the typeface. The getters return
  // from this block, so reading never gives an item a font of its own.
  if (m % 2 == 0) {   // the getters
    int32_t index = shownFont(o, r);
    switch (m) {
      case 552: {
        char face[LF_FACESIZE + 1] = {};
        fontTableFaceName(index, face);
        return guiStringAnswer(face);
      }
      case 554: {
        int32_t w = 0, h = 0;
        fontTableSize(index, &w, &h);
        return guiPack(h, w);
      }
      case 556: return fontTableWeight(index);
      case 558: return fontTableItalic(index);
      default: return fontTableUnderline(index);
    }
  }
  int32_t index = ownItemFont(o, n, r);
  if (!index) return 0;
  int32_t changed = 0;
  switch (m) {
    case 551: {
      if (!a2) return 0;
      char name[FONT_FACE_LIMIT + 1];
      std::strncpy(name, textAt(a2), FONT_FACE_LIMIT);
      // strncpy writes no terminator when the name fills the limit, so the last byte is set by
      // hand.
      name[FONT_FACE_LIMIT] = 0;
      changed = fontTableSetFace(index, name, 1);
      break;
    }
    case 553: {
      // The signs are dropped, so a height given as a negative number, as Windows fonts allow,
      // counts as the same size.
      int32_t h = std::abs(guiHigh(a2)), w = std::abs(guiLow(a2));
      // A font that follows the window size is sized against the item.
      if (fontTableIsRelative(index)) {
        // The request is a percentage of the item, rounded to the nearest pixel: 15 percent of a
        // width of 130 is (1950 + 50) / 100 = 20.
        changed = fontTableSetSize(index, (w * r->width + 50) / 100, (h * r->height + 50) / 100, 1, 100, 100);
      } else {
        int32_t nowW = 0, nowH = 0;
        fontTableSize(index, &nowW, &nowH);
        // A zero keeps the present measure: asking for height 20 and width 0 on a font of width 8
        // and height 16 gives width 8 and height 20.
        changed = fontTableSetSize(index, w ? w : nowW, h ? h : nowH, 1, 100, 100);
      }
      break;
    }
    case 555: changed = fontTableSetWeight(index, a2, 1); break;
    case 557: changed = fontTableSetItalic(index, a2 & 0xFF, 1); break;
    default: changed = fontTableSetUnderline(index, a2 & 0xFF, 1); break;
  }
  // A nonzero answer from the font table is the index the record has to hold from now on; on 0 the
  // item keeps the index it had.
  guiSetItemFont(o, n, changed ? changed : index);
  redisplay(o);
  return 0;
}

// Item n's button bitmap by name (0 or an empty name removes it).
void setItemBitmap(OBJECT_T* o, int32_t n, int32_t nameWord) {
  ITEM_WINDOW_T* r = guiItemWindow(o, n);
  if (!r) return;
  if (r->buttonBitmap) {
    // The button lets go of the bitmap before it is deleted, so the control is not left with a
    // dead handle.
    if (r->control) guiSetButtonBitmap(o, r->control, 0);
    DeleteObject(HGDIOBJ(r->buttonBitmap));
    r->buttonBitmap = 0;
  }
  const char* name = nameWord ? textAt(nameWord) : "";
  if (!*name) return;
  // The loader is given a writable copy, which keeps the caller's text out of its reach.
  std::string copy(name);
  r->buttonBitmap = uint32_t(bmpLoadByName(copy.data()));
  // Without a control the bitmap still stays in the record, which owns it until the next change of
  // name deletes it.
  if (r->buttonBitmap && r->control) guiSetButtonBitmap(o, r->control, HBITMAP(r->buttonBitmap));
}

int32_t currentIndexOf(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  int32_t i = l && l->current ? itemIndexOf(o, l->current) : 0;
  // The result is used to pick a record, so an item that is not found counts as the first one.
  return i < 0 ? 0 : i;
}

// The anchor distances to the parent, taken afresh.
void takeAnchors(OBJECT_T* o) {
  // Clearing the ready word first is what sets this apart from a bare ANCHOR_TAKE, which
  // createListWindow sends when the window already exists.
  guiWindowPart(o)->layout[GUI_ANCHOR_READY] = 0;
  objSend(o, ANCHOR_TAKE, 0, 0);
}

int32_t createListWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // This test comes before the one on the mode, so a custom class sees every mode, while the other
  // objects go on with mode 1 alone.
  if (p->flags & WINF_CUSTOM_CLASS) return MXCONTROLHANDLER(o, 220, mode, 0);
  if (mode != 1) return 0;
  if (p->window) {
    objSend(o, ANCHOR_TAKE, 0, 0);
    return 0;
  }
  int32_t answer = createItemWindow(o, mode);
  if (guiWindowPart(o)->window) takeAnchors(o);
  return answer;
}

int32_t createItemWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  ITEM_LIST_T* l = itemList(o);
  if (rowsOf(o) > 1) {
    p->style |= LIST_STYLE;
    // The painter is in place before the window exists, because an owner-drawn list box can ask
    // its parent for measurements while it is being created.
    winItemPainters.listbox = guiDrawListboxItem;
    int32_t answer = winCreateControl(o, "MXlistbox", mode, winChooseParent(o));
    if (!p->window) return answer;
    // The box holds no strings, so a count is all it needs to know its entries. It has to be set
    // before the selection below, which refers to entries by index.
    SendMessageA(p->window, LB_SETCOUNT, WPARAM(l ? l->count : 0), 0);
    int32_t height = int32_t(SendMessageA(p->window, LB_GETITEMHEIGHT, 0, 0));
    int32_t columns = l && l->columns ? l->columns : 1;
    // The real item height goes into the first row of records, within the number of records there
    // are. Message 127 divides by that height, so this step has to come before it.
    for (int32_t c = 0; c < columns && c < guiItemWindowCount(o); ++c) guiMenuFields(o)->records[c].height = height;
    // The 0 asks for the number of rows to be worked out from the window height instead of being
    // fixed.
    objSend(o, 127, columns, 0);
    int32_t i = 0;
    for (ITEM_T* it = l ? l->first : nullptr; it; it = it->next, ++i)
      if (it->flags & ITEMF_SELECTED) SendMessageA(p->window, LB_SETSEL, TRUE, i);
    return answer;
  }
  int32_t answer = winCreateControl(o, "MXmenu", mode, winChooseParent(o));
  // The item controls live inside the menu window, so they are made after it.
  guiCreateItemControls(o);
  return answer;
}

// Item setters and getters on the records: (message, setFlags bit).
int32_t recordMessage(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2, bool* handled) {
  *handled = true;
  ITEM_WINDOW_T* r = guiItemWindow(o, a1);
  WINDOW_PART_T* p = guiWindowPart(o);
  // The bit marks the value as set for this item. ITEMW_COLOR, for example, keeps message 273 from
  // replacing the item's colour with the object's. The 0 it returns lets a case end in one
  // statement.
  auto set = [&](uint32_t bit) {
    r->setFlags |= bit;
    redisplay(o);
    return 0;
  };
  // Logical units are ten-thousandths of the client area: 160 pixels of 640 give 2500. The product
  // is taken in 64 bits so that it cannot overflow, and a unit of 0 counts as 1 to avoid a
  // division by zero.
  auto logOf = [](int32_t px, int32_t unit) { return int32_t(int64_t(px) * 10000 / (unit ? unit : 1)); };
  int32_t units = guiItemUnits(o);
  // One word carries both units, the vertical one in the upper half. The unsigned shift keeps a
  // large value from turning negative.
  int32_t vUnit = int32_t(uint32_t(units) >> 16), hUnit = int32_t(uint32_t(units) & 0xFFFF);
  switch (message) {
    // Answered ahead of the test for a missing record, because the object's text colour stands in
    // when the item has none.
    case 321: case 538: return r ? int32_t(r->color) : int32_t(p->textColour);
    case 786: {
      int32_t n = a1 == ITEM_CURRENT ? currentIndexOf(o) : a1;
      return r && n >= 0 && n < guiItemWindowCount(o) ? int32_t(r->control) : 0;
    }
    default: break;
  }
  // Without a record these messages count as handled and answer 0, which keeps them from the
  // text-mode handlers. A number not listed is passed on, so a new record message has to be added
  // here too.
  if (!r) {
    switch (message) {
      case 41: case 42: case 320: case 535: case 536: case 537: case 539: case 540: case 541: case 542:
      case 545: case 546: case 547: case 548: case 563: case 564: case 569: case 570: case 584: case 585:
      case 586: case 587: case 588: case 589: case 590: case 591: case 628: case 629: case 703: case 704:
      case 705: case 706: case 707: case 708: return 0;
      default: *handled = false; return 0;
    }
  }
  switch (message) {
    case 41:
      r->setFlags = a2 ? r->setFlags | ITEMW_FLAG : r->setFlags & ~ITEMW_FLAG;
      // ITEMW_BIT0 is set whether the flag goes on or off, so a flag that was turned off on
      // purpose differs from one that was not touched.
      return set(ITEMW_BIT0);
    case 42: return int32_t(r->setFlags & ITEMW_FLAG);
    case 320: case 537: r->color = uint32_t(a2); return set(ITEMW_COLOR);
    case 535: guiSetItemLogWidth(o, a1, a2); return set(ITEMW_WIDTH);
    case 536: return r->logWidth;
    case 539:
      r->dataType = uint32_t(a2);
      r->setFlags |= ITEMW_DATATYPE;
      if (p->window && guiFormIsShown(o)) winInvalidateObject(o, nullptr, 1);
      if (a2 == ITEMW_TYPE_DATE || a2 == ITEMW_TYPE_DATE_LONG) {
        // The buffer ends with this block, so message 829 has to take what it needs from the
        // pattern during the call.
        char pattern[128] = {0};
        guiShortDatePattern(pattern, sizeof pattern);
        objSend(o, 829, a1, int32_t(uint32_t(uintptr_t(pattern))));
      }
      redisplay(o);
      return 0;
    case 540: return int32_t(r->dataType);
    case 541: r->options = uint32_t(a2); return set(ITEMW_OPTIONS);
    case 542: return int32_t(r->options);
    case 545: guiSetItemLogY(o, a1, a2); return set(ITEMW_Y);
    // Positions and the height are worked out from the pixels on request, while 536 answers the
    // logical width kept in the record.
    case 546: return logOf(r->y, vUnit);
    case 547: guiSetItemLogX(o, a1, a2); return set(ITEMW_X);
    case 548: return logOf(r->x, hUnit);
    case 563: r->kind = uint8_t(a2); return set(ITEMW_KIND);
    case 564: return r->kind;
    case 569: guiSetItemLogHeight(o, a1, a2); return set(ITEMW_HEIGHT);
    case 570: return logOf(r->height, vUnit);
    case 584: guiSetItemWidth(o, a1, a2); return set(ITEMW_WIDTH);
    case 585: return r->width;
    case 586: guiSetItemHeight(o, a1, a2); return set(ITEMW_HEIGHT);
    case 587: return r->height;
    case 588: guiSetItemY(o, a1, a2); return set(ITEMW_Y);
    case 589: return r->y;
    case 590: guiSetItemX(o, a1, a2); return set(ITEMW_X);
    case 591: return r->x;
    case 628: case 629: {
      r = guiItemWindow(o, guiLow(a1));
      if (!(a2 & 0x20)) return 0;
      // The 0x20 bit marks a valid option and the low four bits give its number: 0x23 selects bit
      // 3, a mask of 8.
      uint32_t bit = 1u << (a2 & 15);
      if (message == 629) return (r->options & bit) ? 1 : 0;
      r->options = guiHigh(a1) ? r->options | bit : r->options & ~bit;
      // The mark follows the low 16 option bits, so turning off the last of them makes the options
      // count as not set again.
      r->setFlags = (r->options & 0xFFFF) ? r->setFlags | ITEMW_OPTIONS : r->setFlags & ~ITEMW_OPTIONS;
      redisplay(o);
      return 0;
    }
    case 703: r->style = uint32_t(a2); return set(ITEMW_STYLE);
    case 704: return int32_t(r->style);
    case 705: r->exStyle = uint32_t(a2); return set(ITEMW_EXSTYLE);
    case 706: return int32_t(r->exStyle);
    case 707:
      r->border = uint32_t(a2);
      if (r->control) {
        // The bits of all the border kinds are cleared before one is set, so a change from kind 5
        // to kind 1 leaves nothing of kind 5 behind.
        uint32_t style = uint32_t(GetWindowLongA(r->control, GWL_STYLE)) & ~0xC40000u;
        uint32_t ex = uint32_t(GetWindowLongA(r->control, GWL_EXSTYLE)) & ~0x20301u;
        if (a2 == 1) style |= 0x800000u;
        if (a2 == 4) ex |= 0x200u;
        if (a2 == 5) ex |= 0x100u;
        if (a2 == 6) ex |= 0x20000u;
        SetWindowLongA(r->control, GWL_STYLE, LONG(style));
        SetWindowLongA(r->control, GWL_EXSTYLE, LONG(ex));
        // Windows keeps the frame measurements it has until it is told of a change;
        // SWP_FRAMECHANGED makes the new styles take effect without moving or resizing the
        // control.
        SetWindowPos(r->control, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
      }
      return set(ITEMW_BORDER);
    case 708: return int32_t(r->border);
    default: *handled = false; return 0;
  }
}
}  // namespace

int32_t MXMENUHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  // Answered before the object is looked at, since the record size may be needed while there is no
  // record yet.
  if (message == 337) return GUI_MENU_RECORD_SIZE;
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_MENU_FIELDS_T* m = guiMenuFields(o);
  if (!p || !m) return textHandler(o, message, a1, a2);
  bool handled = false;
  // The item records get the first chance at a message, so a case added to the switch below for a
  // number that recordMessage handles would not be reached.
  int32_t answer = recordMessage(o, message, a1, a2, &handled);
  if (handled) return answer;
  switch (message) {
    case 219: {
      winItemPainters.listbox = guiDrawListboxItem;
      winItemPainters.combo = guiDrawComboItem;
      *guiOemFlag(o) = 1;
      guiFreeItemWindows(o);
      m->mode = 0;
      // One record is made right after the old ones are freed, and the next line relies on
      // records[0] being there.
      guiResizeItemWindows(o, 1);
      if (objKindOf(o) != KIND_MENU) m->records[0].kind |= ITEMW_OWNER_PAINTED;
      // The object keeps no creation value of the text screen and its list
      // is not drawn on the text screen.
      o->flags |= OBJF_NO_VALUE;
      textHandler(o, 415, 1, 0);
      o->flags |= OBJF_ZERO_VALUE;
      answer = textHandler(o, 219, a1, a2);
      if (ITEM_LIST_T* l = itemList(o)) {
        // One row and one column is the starting layout, so the object has the form with item
        // controls until message 127 or a resize gives it more rows.
        l->rows = l->columns = l->perRow = 1;
        // A menu list starts with one empty item, the one its first item
        // definition fills; none is current. Buttons and the other classes
        // that share this body start empty.
        if (clsIsKindOf(o->classNumber, GUI_MENU_LIST_CLASS) && !l->first) {
          itemInsert(o, 0, ITEM_DEFINED_DATA, "");
          l->current = nullptr;
        }
      }
      // A list checks its items (check style 1) and keeps its font; a menu
      // checks none and its font follows the window size.
      const bool menu = objKindOf(o) == KIND_MENU;
      objSend(o, 31, menu ? 0 : 1, 0);
      objSend(o, 625, menu ? 1 : 0, 0);
      p = guiWindowPart(o);
      // The style is assigned rather than added to, which drops what the creation before it left.
      // A class built on this body has to add its own bits after this returns, as MXLISTHANDLER
      // does with WS_VSCROLL.
      p->style = MENU_STYLE;
      return answer;
    }
    case 220: return createListWindow(o, a1);
    case 221:
      // The form with one row owns item controls, and they go before the window that holds them.
      if (rowsOf(o) <= 1) guiDestroyItemControls(o);
      return MXCONTROLHANDLER(o, message, a1, a2);
    case 204:
      if (objUi.focus == o) objSend(o, 119, 0, 0);
      // Teardown goes from the parts to the whole: the item records, the window's resources, the
      // window and then the font. The text-mode handler comes last, and the window record is not
      // read after it.
      guiFreeItemWindows(o);
      // The window goes with its font, background bitmap and palette; a font
      // set before any window was made goes too.
      if (p->window) winDestroyWindowResources(o);
      p = guiWindowPart(o);
      if (p->window) DestroyWindow(p->window);
      p->window = 0;
      if (p->font) fontTableFree(p->font);
      p->font = 0;
      return textHandler(o, message, a1, a2);
    case 14:
      answer = textHandler(o, message, a1, a2);
      // More than one row already proves that there is a list, so its columns can be read without
      // a test. With several columns a list box row holds more than one item, so an item index
      // would not be a row index.
      if (p->window && rowsOf(o) > 1 && itemList(o)->columns <= 1)
        SendMessageA(p->window, LB_SETCARETINDEX, WPARAM(a1), 0);
      return answer;
    case 56: case 57: case 58: case 59: {
      // The text-mode menu leaves inserting and appending to the list body.
      answer = message <= 57 ? LIST_HANDLER(o, message, a1, a2) : textHandler(o, message, a1, a2);
      ITEM_LIST_T* l = itemList(o);
      // The list box keeps no entries of its own, so after an insertion or removal it has to be
      // told the new count.
      if (p->window && rowsOf(o) > 1 && l) SendMessageA(p->window, LB_SETCOUNT, WPARAM(l->count), 0);
      return answer;
    }
    case 127: {
      // A row count given by the caller is kept through later resizes; 0 gives the choice back to
      // the window height.
      m->mode = a2 ? m->mode | GUI_MENU_FIXED_ROWS : m->mode & ~GUI_MENU_FIXED_ROWS;
      if (a2 == 0) {
        a2 = 1;
        ITEM_WINDOW_T* r0 = guiItemWindow(o, 0);
        // Whole rows are counted: a height of 100 with items of 16 gives 6. Items that are not
        // owner-painted, or have no height yet, get one row.
        if (r0 && (r0->kind & ITEMW_OWNER_PAINTED) && r0->height > 0) a2 = p->height / r0->height;
        if (a2 < 1) a2 = 1;
      }
      if (a1 == 0) a1 = 1;
      return guiSetItemCount(o, a1, a2);
    }
    case 206: {
      ITEM_LIST_T* l = itemList(o);
      // The stored index counts from 0 and the answer from 1, so an object without a list answers
      // as if its first item were on top.
      return l ? l->firstShown + 1 : 1;
    }
    case 207: return CUIOBJECT_HANDLER(o, message, a1, a2);
    case 213: case 414: return 0;
    case 55: case 253: case 256: case 259:
      // Keys and pointer events of the text-mode list leave the window's
      // own handling to run.
      p->flags &= ~WINF_HANDLED;
      return textHandler(o, message, a1, a2);
    case 650: {
      answer = MXCONTROLHANDLER(o, message, a1, a2);
      ITEM_WINDOW_T* r0 = guiItemWindow(o, 0);
      ITEM_LIST_T* l = itemList(o);
      if (!r0 || !l) return answer;
      const bool ownerPainted = r0->kind & ITEMW_OWNER_PAINTED;
      const int32_t layout = guiLayoutMode(o);
      if (layout == 2 || ownerPainted)
        for (int32_t i = 0; i < guiItemWindowCount(o); ++i) guiItemFont(o, i), guiItemInherit(o, i);
      // A new height changes the row count by the same division as in message 127, unless the
      // caller has fixed the rows.
      if (ownerPainted && r0->height > 0 && !(m->mode & GUI_MENU_FIXED_ROWS)) {
        int32_t rows = p->height / r0->height;
        guiSetItemCount(o, l->columns ? l->columns : 1, rows < 1 ? 1 : rows);
      }
      if (ownerPainted && layout != 2) return answer;
      // The records follow the new size: their logical share of the client
      // area in coordinate mode 3, else the default layout.
      for (int32_t i = 0; i < guiItemWindowCount(o); ++i) {
        if (guiUnitModeOf(o) == 3) {
          // A copy is taken because the setters below write to this same record, and the logical
          // values must still be the old ones when they are read.
          ITEM_WINDOW_T r = m->records[i];
          guiSetItemLogX(o, i, r.logX);
          guiSetItemLogY(o, i, r.logY);
          guiSetItemLogWidth(o, i, r.logWidth);
          m->records[i].logHeight = r.logHeight;
          // The share is turned back into pixels: with a vertical unit of 480, a logical height of
          // 2500 gives 120.
          m->records[i].height = int32_t(int64_t(uint32_t(guiItemUnits(o)) >> 16) * r.logHeight / 10000);
          guiItemFont(o, i);
        } else {
          guiItemInherit(o, i);
        }
      }
      // The controls are moved once, after all the records have their new geometry.
      guiPlaceItemControls(o);
      return answer;
    }
    case 17: {
      // The control's text becomes the item's before the item answers.
      ITEM_WINDOW_T* r = guiItemWindow(o, a1);
      ITEM_T* item = itemGet(o, a1 == ITEM_CURRENT && itemList(o) ? itemIndexOf(o, itemList(o)->current) : a1);
      if (r && r->control && item) {
        // One byte is added for the terminator, so an empty control still gives a valid buffer.
        std::string text(size_t(std::max(GetWindowTextLengthA(r->control), 0)) + 1, '\0');
        GetWindowTextA(r->control, text.data(), int(text.size()));
        if (*guiOemFlag(o)) CharToOemA(text.c_str(), text.data());
        // Text that is no date is stored as empty in a date item, so a half-typed date does not
        // reach the item.
        if (r->dataType == ITEMW_TYPE_DATE && !guiIsDateText(text.c_str())) text.assign(1, '\0');
        // This calls the text-mode handler directly. Sending message 18 to the object would write
        // the same text back into the control while it is being read.
        textHandler(o, 18, a1, int32_t(reinterpret_cast<uintptr_t>(text.c_str())));
      }
      return textHandler(o, message, a1, a2);
    }
    case 18: {
      answer = textHandler(o, message, a1, a2);
      ITEM_WINDOW_T* r = guiItemWindow(o, a1);
      ITEM_T* item = itemGet(o, a1 == ITEM_CURRENT && itemList(o) ? itemIndexOf(o, itemList(o)->current) : a1);
      if (r && r->control && item && objFamilyOf(o) != 21) {
        // The flag tells that the text is being set by the program while SetWindowTextA runs. Its
        // former state is put back afterwards, so a nested call does not clear it for the outer
        // one.
        uint32_t held = item->flags & ITEMF_SETTING_TEXT;
        item->flags |= ITEMF_SETTING_TEXT;
        SetWindowTextA(r->control, item->text ? item->text : "");
        item->flags = (item->flags & ~ITEMF_SETTING_TEXT) | held;
      }
      return answer;
    }
    case 67:
      if (ITEM_LIST_T* l = itemList(o)) l->displayFlags = a1 ? l->displayFlags | (1u << 5) : l->displayFlags & ~(1u << 5);
      return objSend(o, 220, 2, 0);
    case 112:
      o->flags = a1 ? o->flags | OBJF_REDISPLAY : o->flags & ~OBJF_REDISPLAY;
      // Changes made while redisplay was off were not shown, so turning it on repaints the whole
      // window once.
      if (a1 && p->window) winInvalidateObject(o, nullptr, 1);
      return 0;
    case 543: {
      // The record keeps a reference of its own to the font it is given.
      if (!guiItemWindow(o, a1)) return 0;
      HFONT handle = a2 ? fontTableHandle(a2) : 0;
      // An index without a font behind it leaves the item as it is, whereas 0 takes its font away
      // and the object's font shows again.
      if (a2 && !handle) return 0;
      guiSetItemFont(o, a1, handle ? fontTableAddFont(handle) : 0);
      redisplay(o);
      return 0;
    }
    case 551: case 552: case 553: case 554: case 555: case 556: case 557: case 558: case 559: case 560:
      return itemFontMessage(o, message, a1, a2);
    case 273: {
      answer = MXCONTROLHANDLER(o, message, a1, a2);
      p = guiWindowPart(o);
      // Items without a colour of their own follow the object's new text colour.
      for (int32_t i = 0; i < guiItemWindowCount(o); ++i)
        if (!(m->records[i].setFlags & ITEMW_COLOR)) m->records[i].color = p->textColour;
      return answer;
    }
    case 459: {
      ITEM_LIST_T* l = itemList(o);
      if (l) l->current = l->first;
      answer = MXCONTROLHANDLER(o, message, a1, a2);
      if (l && l->count > 0) {
        l->top = l->first;
        if (p->window && rowsOf(o) > 1) SendMessageA(p->window, LB_SETTOPINDEX, 0, 0);
      }
      ITEM_WINDOW_T* r0 = guiItemWindow(o, 0);
      if (r0 && !((r0->kind & ITEMW_OWNER_PAINTED) && guiLayoutMode(o) != 2)) {
        if (guiItemWindowCount(o) < 2 && l) {
          // An object with fewer than two records gets one for each item, and at least one.
          guiResizeItemWindows(o, std::max(l->count, 1));
          l->rows = 1;
          // The column count is stored in one byte: 300 items get 300 records, but the columns
          // stop at 255.
          l->columns = uint8_t(std::min(guiItemWindowCount(o), 255));
        }
        for (int32_t i = 0; i < guiItemWindowCount(o); ++i) guiItemInherit(o, i);
      }
      return textHandler(o, message, a1, a2);
    }
    case 473: case 627: {
      answer = MXCONTROLHANDLER(o, message, a1, a2);
      for (int32_t i = 0; i < guiItemWindowCount(o); ++i) guiItemFont(o, i);
      ITEM_WINDOW_T* r0 = guiItemWindow(o, 0);
      if (message == 473 && r0 && (r0->kind & ITEMW_OWNER_PAINTED) && !(m->mode & GUI_MENU_FIXED_ROWS))
        objSend(o, 127, guiItemWindowCount(o), 0);
      return answer;
    }
    case 562: {
      ITEM_LIST_T* l = itemList(o);
      // With several items the bitmap belongs to the window and goes to the control base; with one
      // item or none it is the button bitmap of item 0.
      if (l && l->count > 1) return MXCONTROLHANDLER(o, message, a1, a2);
      setItemBitmap(o, 0, a1);
      return 0;
    }
    case 693: setItemBitmap(o, a1, a2); return 0;
    case 583: guiLayoutFromPage(o, a1); return 0;
    case 908: case 909: {
      ITEM_WINDOW_T* r = guiItemWindow(o, currentIndexOf(o));
      // Message 908 carries a virtual key as it is, while 909 carries a runtime key code that has
      // to be translated first.
      int32_t vk = message == 908 ? a1 : winRuntimeKeyToVk(a1);
      if (r && r->control && IsWindow(r->control)) winSendKey(r->control, vk, a2 & 1, a2 & 2, a2 & 4);
      return 0;
    }
    case 544: {
      ITEM_WINDOW_T* r = guiItemWindow(o, a1);
      return r && r->font ? int32_t(r->font) : guiObjectFont(o);
    }
    case 702: {
      ITEM_LIST_T* l = itemList(o);
      // A list box, family 22 and a custom class take the focus as one window. Otherwise it goes
      // to the current item's control, or to the menu window when there is none.
      if (rowsOf(o) > 1 || objFamilyOf(o) == 22 || (p->flags & WINF_CUSTOM_CLASS)) return MXCONTROLHANDLER(o, message, a1, a2);
      ITEM_WINDOW_T* r = l && l->current ? guiItemWindow(o, itemIndexOf(o, l->current)) : nullptr;
      if (r && r->control) SetFocus(r->control);
      else if (p->window) SetFocus(p->window);
      return 0;
    }
    case 413:
      if (guiFormIsShown(o)) guiPlaceItemControls(o);
      return 0;
    default: break;
  }
  // The window messages go to the control base; 603 re-applies the logical
  // geometry as every window does.
  if (windowMessage(message)) return MXCONTROLHANDLER(o, message, a1, a2);
  if (message == 603) return MXUIWINDOWHANDLER(o, message, a1, a2);
  // Whatever nothing above has claimed is taken for an item message and ends in the text-mode menu
  // or list.
  return textHandler(o, message, a1, a2);
}
