// Object system and screen-form services the runtime core calls (least forms
// until the object system lands; the names and arguments are its own).
#pragma once
#include <cstdint>

#include "objects.h"

// User interface of a freshly loaded program, and its end.
void objStartUi();
void objEndUi();

// The trace object and its active flag.
extern OBJECT_T* objTraceObject;
extern uint8_t objTraceActive;
enum : int32_t { MSG_TRACE_LINE = 329, MSG_ERROR = 433 };
// Built-in class handler of the trace object.
int32_t TRACE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// Object system and text-screen state around a nested run.
void* objSaveUiState();
void objRestoreUiState(void* state);
// The object that has the keyboard focus (null: none).
OBJECT_T* objFocusObject();


// ---- Messages to objects (least forms until the object system lands) ---------
// The object of an id (a negative id is object 0); null without an object table.
OBJECT_T* objFromId(int32_t id);
// Sends a message with its further arguments on the argument stack; answers
// the handler's 32-bit answer.
int32_t objSend(OBJECT_T* object, int32_t message, int32_t first, int32_t second);

// ---- Screen forms (least forms until the screen-form layer lands) ---------
// Over the program image's pages, window records and screen-page buffer;
// nothing is drawn. Start-up (formInitScreen) installs the window selection,
// reading and showing into the value hooks that form operands reach.
struct sfcbtype;

enum : int32_t {
  FORM_KIND_DATE = 128, FORM_KIND_REAL_AS_TYPED = 129, FORM_KIND_TEXT = 255,
  FORM_STATE_SHOWN = 0x80, FORM_STATE_MARKED = 0x40,   // the window's state byte
  FORM_PAGE_CONTINUED = 0x02,                          // page flags: continued page
  FORM_ERR_WINDOW = 12,
};

// The selected window as the entry and print commands use it.
struct FORM_WINDOW_T {
  int32_t number;       // window number (system integer 7)
  int32_t width;        // length in characters
  int32_t kind;         // type byte: 0-127 decimals, 128 date, 129 real as formatted, 255 text
  uint32_t flags;       // flags word: the low byte is the edit flags, bit 2 the option bit
  int32_t fillIndex;    // 0 to 7: the print fill character of the program header
  int32_t totalOffset;  // 1-based data-area offset of the running total (0: none)
  int32_t page;         // page number of the window
  uint8_t* cells;       // the window's place in the screen-page buffer (width bytes)
  uint8_t* state;       // state byte: FORM_STATE_SHOWN, FORM_STATE_MARKED
};

// Screen-form start-up.
void formInitScreen();
// Selects the window numbered by the last decoded operand's value (1 to
// system integer 29); another number selects none and posts error 12.
void formSelectField();
// The selected window; false when none is selected.
bool formCurrentWindow(FORM_WINDOW_T* out);
// Shows the value register's text in the selected window: padded with blanks
// or cut to the window's length, copied into its cells, marked shown.
void formShowText();
// Reads the selected window's cells into the register's text without
// trailing blanks and fill characters.
void formReadText();
// Redisplays the selected window from the register's text (nothing is
// stored; nothing to draw here).
void formShowField();
// Makes page n (1 to system integer 28; record n of the page segment)
// current (system integer 9).
void formSelectPage(int32_t page);
// Prints page n with its windows' current contents to the channel: line
// feeds become the channel's line ends, NUL bytes are left out; system
// integer 10 grows by the page's height.
void formPrintPage(sfcbtype* channel, int32_t page);
