// The masked-entry window: its state record and what its files share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "maskpriv.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

// Answers nonzero to refuse the value.
typedef int32_t (*HEDIT_CHECK_FN)(HWND hwnd, int32_t id, const void* value);

enum : uint16_t {
  HE_DISPLAY = 0x2, HE_RIGHT = 0x4, HE_CENTRE = 0x8, HE_FIXED = 0x20, HE_CHANGED = 0x40, HE_NEGATIVE = 0x80,
  HE_IGNORE_CHAR = 0x100, HE_FOCUS = 0x400, HE_QUIET = 0x800, HE_ACCEPTED = 0x1000, HE_MODIFIED = 0x2000,
  HE_NO_VALUE = 0x4000,
};
enum : uint32_t {
  HES_CENTER = 0x1, HES_RIGHT = 0x2, HES_UPPERCASE = 0x8, HES_LOWERCASE = 0x10, HES_PASSWORD = 0x20,
  HES_AUTOHSCROLL = 0x80, HES_KEEPSEL = 0x100, HES_FOCUSBRUSH = 0x400, HES_EDITRIGHT = 0x800, HES_WANTKEYS = 0x1000,
  HES_READONLY = 0x2000,
  HES_SCROLLS = HES_AUTOHSCROLL | 0x100000,  // ES_AUTOHSCROLL or WS_HSCROLL
};
// Notifications to the owner (high word of WM_COMMAND's wParam).
enum : uint16_t {
  HN_SETFOCUS = 0x100, HN_ENTER = 0x101, HN_ESCAPE = 0x102, HN_TAB = 0x107, HN_BACKTAB = 0x108,
  HN_DBLCLK = 0x10C, HN_HELP = 0x10D, HN_KILLFOCUS = 0x200, HN_CHANGE = 0x300, HN_UPDATE = 0x400,
  HN_FULL = 0x501, HN_SCROLL = 0x601, HN_REFUSED = 0x602, HN_BELOW = 0x603, HN_ABOVE = 0x604,
};

struct HEDIT_T {
  HWND window, owner;
  int32_t id;
  HFONT font;
  int lineHeight, charWidth;
  COLORREF textColor, negativeColor;
  HBRUSH background, focusBrush;
  uint32_t style;
  char type, storage;
  uint16_t flags;
  int limits;                  // 1 minimum set, 2 maximum set
  double minimum, maximum;
  int maxLength, bufferSize, valueSize;
  std::string text;            // edit or display layout
  std::vector<char> value;     // ValueSize bytes, or the text of 's' and 'm' with its terminator
  std::string undo;
  std::string mask, emptyText;
  void* bound;
  HEDIT_CHECK_FN check;
  int anchor, caret;
  int firstVisible, scrollRange;
  RECT format;
  int charsPerRect;
  char passwordChar;
  HWND button;
  std::string buttonCaption;
  uint32_t buttonBitmap;
  int buttonWidth, buttonLeft;
};

// hedit.cpp
HEDIT_T* heditRecord(HWND hwnd);
int heditNotify(HEDIT_T* e, uint16_t code);
int heditCommit(HEDIT_T* e);
void heditShowValue(HEDIT_T* e);
void heditRedraw(HEDIT_T* e);
void heditPlaceCaret(HEDIT_T* e);
void heditScrollToCaret(HEDIT_T* e);
void heditMakeCaret(HEDIT_T* e);
void heditBeep();
bool heditTextType(const HEDIT_T* e);
extern int heditOverwrite;

// heditkeys.cpp
LRESULT heditKeyDown(HEDIT_T* e, UINT vkey);
LRESULT heditChar(HEDIT_T* e, UINT ch);
// Deletes the selection as the type deletes; false when nothing was selected.
bool heditDeleteSelection(HEDIT_T* e);
// Types each character of `text` as the keyboard would; the count accepted.
int heditTypeText(HEDIT_T* e, const char* text);
LRESULT heditCopy(HEDIT_T* e, bool cut);
LRESULT heditPaste(HEDIT_T* e);
LRESULT heditClear(HEDIT_T* e);
