// The edit box (class 62: a multi-line "MXeditbox" that answers the
// text-mode edit window's commands) and the text box (class 61: a static
// "MXtextbox" with a text or a bitmap).
//
// Record words:
//   edit box  432 bytes: the control base (window words, units, control
//             words at 348, the history), then one word at
//             GUI_EDIT_BOX_OFFSET: the box's own state (GUI_EDIT_BOX_T,
//             owned, made on first use, freed at 204)
//   text box  296 bytes: the 288-byte base record, then the shadow state
//             and the alignment word (GUI_TEXT_BOX_T). The record holds no
//             window words, units or control words; every reader of those
//             groups answers null for it.
#pragma once
#include <cstdint>
#include <string>

#include "objects.h"
#include "runtime/gui/classes/controls.h"

// The text of a box while it has no window: one heap text per line, each
// with its length in bytes (a line keeps its CR LF).
struct GUI_LINE_LIST_T {
  int32_t count;
  char** lines;
  int32_t* lengths;
  int32_t capacity;               // 16 at first, grown in steps of 16
};

enum : uint32_t {
  EDIT_F_READ_ONLY = 0x1, EDIT_F_MODIFIED = 0x2, EDIT_F_PROGRAM_FLAG = 0x8, EDIT_F_FORMAT_RECT = 0x10,
  EDIT_F_LIMIT = 0x20, EDIT_F_TABS = 0x40, EDIT_F_LOADING = 0x80,
};
enum : int32_t { EDIT_TAB_STOPS = 31 };

struct GUI_EDIT_BOX_T {
  GUI_LINE_LIST_T lines;
  char* fileName;                 // 109 / 110 (owned)
  int32_t companion;              // told of caret moves and modification
  int32_t notifyMessage;          // sent on notification 0x500
  int32_t searchPos, replacePos;  // where the next 96 and 97 start
  int32_t textLength;             // 801
  int32_t textLimit;              // 102, 804
  int32_t userWord;               // 802 / 803
  int32_t caretIndex;             // character index of the last caret report
  int32_t formatRect[4];          // left, top, right, bottom in pixels
  int32_t tabWidth, tabCount, tabStops[EDIT_TAB_STOPS];
  int32_t caretLine, caretColumn;
  uint32_t editFlags;             // EDIT_F_*
  std::string answer;             // the text last answered by 17, the box's own
  bool tellingCompanion;          // 101 is on its way to the companion
};

struct GUI_TEXT_BOX_T {
  int32_t shadow;                 // 35 / 36
  int32_t alignment;              // 549 / 550
};

enum : int32_t {
  GUI_EDIT_BOX_OFFSET = GUI_CONTROL_RECORD_SIZE,
  GUI_EDIT_BOX_RECORD_SIZE = 432,
  GUI_TEXT_BOX_OFFSET = 288,
  GUI_TEXT_BOX_RECORD_SIZE = 296,
  GUI_EDIT_BOX_STYLE = 0x54200044,     // child, visible, clip siblings, vertical scroll bar, multi-line, auto vscroll
  GUI_EDIT_BOX_EX_STYLE = 0x200,       // client edge
  GUI_TEXT_ALIGN_BITS = 0x203,
  GUI_STATIC_BITMAP = 14,              // SS_BITMAP
  GUI_STATIC_TYPE_BITS = 0x1F,
};
static_assert(GUI_EDIT_BOX_OFFSET + 4 <= GUI_EDIT_BOX_RECORD_SIZE, "the edit box's word fits its record");
static_assert(sizeof(OBJECT_T) <= GUI_TEXT_BOX_OFFSET, "the text box's words follow the base record");

// The edit box's state (made when first asked for); null for a null object
// or a record that does not hold it.
GUI_EDIT_BOX_T* guiEditBoxOf(OBJECT_T* object);
// The text box's words; null for a null object or a smaller record.
GUI_TEXT_BOX_T* guiTextBoxOf(OBJECT_T* object);

// Sets line n of the object's line list to a copy of `text` (followed by
// CR LF with `crlf`); lines from the count up to n - 1 become CR LF and
// the count n + 1. Answers 0, -1 when memory runs out or the object keeps
// no line list.
int32_t guiSetTextLine(OBJECT_T* object, int32_t line, const char* text, int32_t crlf);
// Frees the object's line list.
void guiFreeTextLines(OBJECT_T* object);

int32_t MXEDITHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXTEXTBOXHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
