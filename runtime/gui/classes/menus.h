// GUI menus and item-list controls: the item window records every item of
// a GUI menu or list keeps beside its item, the menu-list body shared by
// the item-list classes (36), and the Windows menus built from item lists:
// the action bar (54), pull-downs (55), the system menu (56) and the edit
// pull-down (76).
//
// The item list of these classes (bytes 288 to 340) takes the place of the
// window words and the units' mode word other GUI records keep there
// (guiWindowFields and guiUnitsOf are null for them); the control words
// follow at their usual offset 348 (whose windowListId the action bar keeps
// as its window-list menu), then:
//   368 records    the item window records (owned array)
//   372 count      the number of records
//   376 mode       bit 0 fixed rows; bits 8-15 the layout mode
//   380 creating   the item whose control is being created
// The action bar adds at 384 the bar word and the linked object and one
// spare word: the menu list's record (337) is 384 bytes, the action bar's
// 396. Its window-list menu is the control words'
// windowListId, which the MDI frame reads.
// A menu object's window handle and the following window-part word both
// hold its Windows menu while the menu exists.
#pragma once
#include <cstdint>
#include <string>

#include "items.h"
#include "objects.h"
#include "runtime/gui/winctlprocs.h"

#pragma pack(push, 4)
struct ITEM_WINDOW_T {
  uint32_t options;
  uint32_t color;
  uint32_t font;
  int32_t x, y;
  int32_t height, width;
  int32_t logHeight, logWidth, logX, logY;
  uint32_t buttonBitmap;
  uint32_t dataType;
  uint8_t fillChar;
  uint8_t kind;               // bit 7: painted by the owner, no control
  uint16_t spare;
  uint32_t textLimit;
  uint32_t border;
  HWND control;
  uint32_t style, exStyle;
  uint32_t setFlags;
  char* headerText;
  uint32_t headerAlign;
  uint32_t password;
  char* mask;
  uint32_t promptOn, promptValue;
  char* promptText;
  uint32_t alignment, alignmentSet;
  uint32_t promptBitmap;
};
#pragma pack(pop)

// setFlags bits: which attribute was set explicitly.
enum : uint32_t {
  ITEMW_FLAG = 1u << 0, ITEMW_OPTIONS = 1u << 1, ITEMW_COLOR = 1u << 2, ITEMW_FONT = 1u << 3,
  ITEMW_X = 1u << 4, ITEMW_Y = 1u << 5, ITEMW_WIDTH = 1u << 6, ITEMW_HEIGHT = 1u << 7,
  ITEMW_DATATYPE = 1u << 8, ITEMW_FILL = 1u << 9, ITEMW_KIND = 1u << 10, ITEMW_LIMIT = 1u << 11,
  ITEMW_BIT0 = 1u << 12, ITEMW_STYLE = 1u << 13, ITEMW_EXSTYLE = 1u << 14, ITEMW_BORDER = 1u << 15,
};
enum : int32_t {
  ITEMW_OWNER_PAINTED = 0x80,
  ITEMW_KIND_STATIC = 0, ITEMW_KIND_BUTTON = 1, ITEMW_KIND_CHECK = 2, ITEMW_KIND_RADIO = 3,
  ITEMW_KIND_THREE_STATE = 4, ITEMW_KIND_ENTRY = 7,
  ITEMW_TYPE_TEXT = 255, ITEMW_TYPE_DATE = 4096, ITEMW_TYPE_DATE_LONG = 8192,
};

struct GUI_MENU_FIELDS_T {
  ITEM_WINDOW_T* records;
  int32_t count;
  uint32_t mode;              // bit 0 fixed rows, bits 8-15 layout mode
  int32_t creating;
};
struct GUI_ACTIONBAR_FIELDS_T {
  int32_t barWord;
  int32_t linkedObject;
  int32_t spare;
};
enum : int32_t {
  GUI_MENU_FIELDS_OFFSET = GUI_RECORD_WITH_CONTROL,
  GUI_MENU_RECORD_SIZE = GUI_MENU_FIELDS_OFFSET + int32_t(sizeof(GUI_MENU_FIELDS_T)),
  GUI_ACTIONBAR_OFFSET = GUI_MENU_RECORD_SIZE,
  GUI_ACTIONBAR_RECORD_SIZE = GUI_ACTIONBAR_OFFSET + int32_t(sizeof(GUI_ACTIONBAR_FIELDS_T)),
  GUI_MENU_FIXED_ROWS = 1, GUI_MENU_LAYOUT_SHIFT = 8,
  MENU_DATA_POPUP = 621, MENU_DATA_SELECT_ALL = 856,
  GUI_MENU_LIST_CLASS = 36,
};
static_assert(GUI_MENU_RECORD_SIZE == 384 && GUI_ACTIONBAR_RECORD_SIZE == 396, "menu words in a plain record");
static_assert(ITEM_LIST_OFFSET >= GUI_FIELDS_OFFSET && ITEM_RECORD_SIZE <= GUI_CONTROL_FIELDS_OFFSET,
              "the item list lies in the window words' bytes, below the control words");

// The words of a menu-list or action-bar record; null when too small.
GUI_MENU_FIELDS_T* guiMenuFields(OBJECT_T* object);
GUI_ACTIONBAR_FIELDS_T* guiActionBarFields(OBJECT_T* object);
int32_t guiLayoutMode(OBJECT_T* object);
void guiSetLayoutMode(OBJECT_T* object, int32_t mode);

// The record of `item` (modulo the record count; -99 the current item, a
// negative index its absolute value); null without records.
ITEM_WINDOW_T* guiItemWindow(OBJECT_T* object, int32_t item);
int32_t guiItemWindowCount(OBJECT_T* object);
// Pixels per 10000 logical units of the items: (vertical << 16) | horizontal.
int32_t guiItemUnits(OBJECT_T* object);
// Grows or shrinks the records to `count` (0 counts as 1); new records are
// zero-filled and get the default layout, then the missing controls are made.
void guiResizeItemWindows(OBJECT_T* object, int32_t count);
// The default layout of record n from the object (n = 0) or record n - 1.
void guiItemInherit(OBJECT_T* object, int32_t n);
int32_t guiSetItemCount(OBJECT_T* object, int32_t items, int32_t columns);
void guiSetItemX(OBJECT_T* object, int32_t item, int32_t pixels);
void guiSetItemY(OBJECT_T* object, int32_t item, int32_t pixels);
void guiSetItemWidth(OBJECT_T* object, int32_t item, int32_t pixels);
void guiSetItemHeight(OBJECT_T* object, int32_t item, int32_t pixels);
void guiSetItemLogX(OBJECT_T* object, int32_t item, int32_t logical);
void guiSetItemLogY(OBJECT_T* object, int32_t item, int32_t logical);
void guiSetItemLogWidth(OBJECT_T* object, int32_t item, int32_t logical);
void guiSetItemLogHeight(OBJECT_T* object, int32_t item, int32_t logical);
// Lays the records out after a text-mode screen page (0: the object's own
// page or group; nothing when neither exists): the page tells the object
// its rows and columns, a one-column page is turned into one row, and each
// item's record takes the place and width of the item's screen field, in
// character cells of the item's font.
void guiBuildItemsFromScreen(OBJECT_T* object, int32_t page);
inline void guiLayoutFromPage(OBJECT_T* object, int32_t page) { guiBuildItemsFromScreen(object, page); }
// Frees the records' own fonts and texts and the array.
void guiFreeItemWindows(OBJECT_T* object);

// The object's effective font index: its own, else its nearest ancestor's; 0 for none.
int32_t guiObjectFont(OBJECT_T* object);
// Item `item` takes the object's effective font when its own was not set.
void guiItemFont(OBJECT_T* object, int32_t item);
// Item `item`'s own font becomes `index`, which the record then owns (the
// font it replaces is released); 0 releases the own font. A live control
// gets the new font.
void guiSetItemFont(OBJECT_T* object, int32_t item, int32_t index);
// 1 when the object's list shows (display flag bit 5), else whether its
// window is visible; 0 without a window.
int32_t guiFormIsShown(OBJECT_T* object);
// Puts `bitmap` on the button `button` (BS_BITMAP and BM_SETIMAGE), or takes
// the bitmap style off for 0.
void guiSetButtonBitmap(OBJECT_T* object, HWND button, HBITMAP bitmap);
// The text item `item` shows: the focused object asks itself (17), others
// give the item's value text; an entry field of the entry families shows
// it as the entry forms format it.
std::string guiItemDisplayText(OBJECT_T* object, int32_t item);
// Whether `text` is a date in the runtime's date order (an empty or blank
// text counts as the empty date).
bool guiIsDateText(const char* text);
// The runtime's short date pattern ("dd/MM/yyyy" and the like).
void guiShortDatePattern(char* out, int32_t size);
// Sends the three integers to the object as message 1348's arguments in a
// call frame of their own; the object's answer.
int32_t guiSendHookEvent(OBJECT_T* object, int32_t a, int32_t b, int32_t c);

// Control of an item: window class, style and creation text by kind and type.
struct ITEM_CONTROL_SPEC_T {
  const char* windowClass;    // null: the kind has no control
  uint32_t style, exStyle;
  const char* text;           // the masked-entry type text ("" for none)
};
ITEM_CONTROL_SPEC_T guiItemControlSpec(const OBJECT_T* object, const ITEM_WINDOW_T* record);
// The locale's short date pattern cut to at most two separators, never two
// in a row, into `out` (at most `size` bytes with the terminator).
void guiDefaultDateMask(const char* pattern, char* out, int32_t size);
int32_t guiCreateItemControl(OBJECT_T* object, int32_t item, ITEM_WINDOW_T* record);
void guiCreateItemControls(OBJECT_T* object);
void guiPlaceItemControls(OBJECT_T* object);
void guiDestroyItemControls(OBJECT_T* object);

// The menu entry of an item: its flags and text ("\a" becomes a blank and
// a TAB); answers the MF_ flags (MF_SEPARATOR for an empty text).
uint32_t guiMenuEntry(const ITEM_T* item, char* text, int32_t size);

// Paints one owner-drawn item in the drawing record's rectangle; 0 for an
// object of its own window class (its program paints).
int32_t guiDrawItem(OBJECT_T* object, DRAWITEMSTRUCT* record, int32_t kind, int32_t focused, int32_t selected,
                    int32_t disabled, const char* text, ITEM_WINDOW_T* item);
// The row painter of owner-drawn list boxes (item data: the object id).
void guiDrawListboxItem(DRAWITEMSTRUCT* record);
// The item painter of owner-drawn combo boxes: the combo object names its
// list object, whose item text (17) and flags are drawn.
void guiDrawComboItem(DRAWITEMSTRUCT* record);

int32_t MXMENUHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXACTIONBARHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXPULLDOWNHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXSYSMENUHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXEDITPULLDOWNHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
