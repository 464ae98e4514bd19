// GUI lists, list boxes, combo boxes and forms: the item-list classes that
// show a text-mode list or entry form through Windows controls, and the
// entry value helpers with which they check typed characters, show numbers
// and dates, check stored values and store edited texts.
//
//   46 GUI list            MXLISTHANDLER        over MXMENUHANDLER
//   75 list box            MXLISTBOXHANDLER     over MXLISTHANDLER
//   43 form                MXFORMHANDLER        over MXLISTHANDLER
//   44 entry form          MXENTRYHANDLER       over MXFORMHANDLER and ENTRY_HANDLER
//   51 combo-box form      MXCOMBOBOXFORMHANDLER  combo proxy over MXFORMHANDLER
//   73 combo-box entry     MXCOMBOBOXENTRYHANDLER combo proxy over MXENTRYHANDLER
//
// The combo proxy keeps four words behind the menu words (GUI_COMBO_FIELDS_T,
// bytes 384 to 400); read them through guiComboFields.
#pragma once
#include <cstdint>

#include "items.h"
#include "objects.h"
#include "runtime/gui/classes/menus.h"

struct GUI_COMBO_FIELDS_T {
  int32_t proxyList;          // the list whose items fill the drop-down
  int32_t proxyObject;        // the hidden "Combobox_Proxy" list of the combo itself
  HWND comboEdit;             // the combo box's edit field
  int32_t comboSelection;     // the entry chosen in a drop-down list without edit field
};
enum : int32_t {
  GUI_COMBO_FIELDS_OFFSET = GUI_MENU_RECORD_SIZE,
  GUI_COMBO_RECORD_SIZE = GUI_COMBO_FIELDS_OFFSET + int32_t(sizeof(GUI_COMBO_FIELDS_T)),
};
static_assert(GUI_COMBO_RECORD_SIZE == 400, "the combo record is 400 bytes");
GUI_COMBO_FIELDS_T* guiComboFields(OBJECT_T* object);

// Object messages of these classes.
enum : int32_t {
  GMSG_KEY = 55, GMSG_SET_SHADOW = 35, GMSG_IS_SELECTED = 37, GMSG_SELECT = 38, GMSG_CURRENT = 14,
  GMSG_TEXT = 17, GMSG_SET_TEXT = 18, GMSG_COUNT = 21, GMSG_SEL_COUNT = 23, GMSG_MODE = 31,
  GMSG_CREATE = 219, GMSG_SHOW = 220, GMSG_HIDE = 221, GMSG_DESTROY = 204, GMSG_RECORD_SIZE = 337,
  GMSG_VSCROLL = 130, GMSG_MOVE = 144, GMSG_DISPLAYED = 112, GMSG_DISPLAYED_STATE = 267,
  GMSG_NOTIFY = 648, GMSG_PLACED = 650, GMSG_REPAINT = 413, GMSG_ITEM_KIND = 563,
  GMSG_SET_PROXY = 573, GMSG_GET_PROXY = 574, GMSG_ANCHOR_TAKE = 1304, GMSG_ANCHOR_FOLLOW = 1305,
  GMSG_VALIDATE = 200, GMSG_READ_BACK = 283, GMSG_READ_BACK_ALL = 285,
  // Masked-entry window messages.
  HEM_SET_BUTTON = 1088, HEM_TEXT = 1089, HEM_BUTTON = 1091, HEM_SET_MASK = 1127,
  HEM_TEXT_COLOUR = 1130, HEM_SET_TEXT_COLOUR = 1131,
  // Errors of typed values.
  GUI_ERR_REQUIRED = 13, GUI_ERR_NOT_IN_LIST = 15, GUI_ERR_DATE_CHAR = 16, GUI_ERR_RANGE = 17,
};

int32_t MXLISTHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXLISTBOXHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXFORMHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXENTRYHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXCOMBOBOXFORMHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXCOMBOBOXENTRYHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// ---- Entry value helpers ----
// Kinds of the character check.
enum : int32_t {
  GUI_CHARS_ANY = 0, GUI_CHARS_NUMBER = 1, GUI_CHARS_DATE = 2, GUI_CHARS_INTEGER = 3, GUI_CHARS_REAL = 5,
};
// 1 when a typed character may go into a field of the kind.
int32_t guiEntryCharOk(int32_t character, int32_t kind);

// The short date pattern of the runtime's date settings ("MM/dd/yyyy"
// style), cut before a separator that follows another or would be the
// third, into `out` of `size` bytes. Answers the length; 0 with *needed
// (may be null) set to the length + 1 when it does not fit, nothing written.
int32_t guiShortDatePattern(char* out, int32_t size, int32_t* needed);

// The display width of an item in characters: its text limit when set,
// else the record's pixel width over the character width of its font.
int32_t guiEntryWidth(OBJECT_T* object, const ITEM_WINDOW_T* record);

// The text of a number or date item in its display form (the record's
// dataType: 0 integer, 1-127 decimals, 128 date, 129 floating), cut to the
// display width, with leading blanks to the width when `rightAlign`. A
// record dataType of 0 takes the decimals of the item's entry data; a text
// item (above 129) keeps its text as it is.
void guiEntryDisplayText(OBJECT_T* object, const char* text, ITEM_T* item, ITEM_WINDOW_T* record,
                         int32_t rightAlign, char* out, int32_t size);

// The checks of a stored value (value kind: TYPE_STRING, TYPE_NUMBER,
// TYPE_DATE or TYPE_REAL, the value in the value register, its text
// `text`), selected by bits 16-17 of the check word (2: list, 3: range) and
// bit 18 (mandatory); the list and range come from the check record of the
// selected window. Raises 13, 15 or 17; answers the pending-error flag.
int32_t guiEntryCheckValue(int32_t kind, const char* text, int32_t width, uint32_t checkWord);
