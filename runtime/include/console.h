// The console layer: a logical console that every caller writes to and reads
// keys from, and a physical console that it hands its work to. Both are
// sequential channels on console device types; entry n of a device type is
// slot n + 1 of SEQ_DEVICE_T (console[n - 16] from 16).
#pragma once
#include <cstdint>

#include "seqdev.h"

enum : int {
  ERR_CON_OPEN = 28675,        // "Unable to open console device"
  CON_KEY_STOP = 259,          // the key wait's answer when the timers stop the program
};

// Entries of a console device type.
enum CON_ENTRY : int {
  CON_OPEN = 0, CON_CLOSE = 1, CON_OPTION = 2, CON_READ_KEY = 3, CON_POLL_KEY = 4, CON_WRITE_CHAR = 5,
  CON_WRITE_BLOCK = 10, CON_CLEAR = 16, CON_CLEAR_TO_END = 17, CON_GOTO = 18, CON_ROWS = 19,
  CON_COLUMNS = 20, CON_SET_SIZE = 21, CON_TEXT_ATTR = 22, CON_FILL_ATTR = 23, CON_ENTER_SHELL = 25,
  CON_LEAVE_SHELL = 26, CON_SHOW_CURSOR = 27, CON_PRINT_SCREEN = 28, CON_SCROLL_UP = 29, CON_HOLD = 32,
  CON_REFRESH = 33, CON_GET_CURSOR = 34, CON_GET_MODE = 35, CON_SET_MODE = 36, CON_CHAR_AT = 37,
  CON_ATTR_AT = 38, CON_WINDOW_MODE = 39,
};

// Colour codes standing for a remembered colour.
enum : int32_t { CON_NORMAL = 1, CON_HIGHLIGHT = 2, CON_BASE = 256, CON_HIGHLIGHT2 = 257 };

// State record of the physical device types, created zeroed (rows and
// columns 1) by their first open.
struct CWIN32_INFO_T {
  uint16_t currentLine;
  uint16_t rows;
  uint16_t columns;
  void* dialog;
};
static_assert(sizeof(CWIN32_INFO_T) == 12, "CWIN32_INFO_T is three words and a handle");
extern CWIN32_INFO_T* pCwin32Info;

typedef int32_t (*CON_KEY_HOOK_T)();

// Two values in one argument: the first (row, or rows) in the high half.
inline intptr_t conPair(int32_t high, int32_t low) {
  return static_cast<intptr_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}
inline int32_t conPairHigh(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) >> 16); }
inline int32_t conPairLow(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }

// ---- Set-up -------------------------------------------------------------------------
// Opens the physical console `physicalName`, then the logical `logicalName`;
// a console already open under the same name stays as it is. When either
// cannot open (28675) both fall back to "dummy:" over "cwinstdc:". With no
// logical name both defaults are opened. True when an error is pending after.
bool termInitConsoles(const char* logicalName, const char* physicalName);
void termOpenLogical(const char* name);    // null: "dummy:"
void termOpenPhysical(const char* name);   // null: "cwinstdc:"
const char* termLogicalName();             // the name the console is open with; null while closed
const char* termPhysicalName();
sfcbtype* termLogicalConsole();
sfcbtype* termPhysicalConsole();
// Register one console device type each.
void termRegisterDummy();
void termRegisterCwindow();
void termRegisterCwin32();
void termRegisterCwinstdc();
// The start-up's registration: "dummy" and "cwinstdc", the console mode's
// hooks, and the closing of both consoles at the end of the run.
void termRegisterConsoleTypes();
void termInstallModeHooks();
// True when the setting MXSTDCONSOLE is absent (an empty value counts as
// present) and standard input and output are character devices.
bool termUseStdConsole();

// ---- Colours --------------------------------------------------------------------------
// A colour is an attribute byte or one of the codes 1 (normal), 2 and 257
// (highlight) and 256 (base), which stand for the colour set for them.
// Replaces codes until an attribute is left (a cycle ends after four steps
// on the default of the code left).
int32_t termResolveColor(int32_t colour);
// The defaults of the codes (1: 30, 2 and 257: 31, 256: 7); other values unchanged.
int32_t termDefaultColor(int32_t code);
// Remember the text or fill colour only; the Apply forms also give it to the logical console.
void termSetTextColor(int32_t colour);
void termSetFillColor(int32_t colour);
void termApplyTextColor(int32_t colour);
void termApplyFillColor(int32_t colour);
// The remembered colours and the codes 1 and 2, resolved.
int32_t termGetTextColor();
int32_t termGetFillColor();
int32_t termGetNormalColor();
int32_t termGetHighlightColor();
// What the codes 1, 2 (and 257) and 256 stand for; termSetColor256 is termSetBaseColor.
void termSetNormalColor(int32_t colour);
void termSetHighlightColor(int32_t colour);
void termSetBaseColor(int32_t colour);
void termSetColor256(int32_t colour);

// ---- Output and screen (entries of the logical console) ---------------------------
// Calls one entry of a console (0 while it is closed) and answers its result.
int termConsoleEntry(int entry, intptr_t a1 = 0, intptr_t a2 = 0);
int termPhysicalEntry(int entry, intptr_t a1 = 0, intptr_t a2 = 0);
void termWriteChar(int c);
void termWriteLineFeed();                  // character 10 through write character
void termPutChar();                        // the same
void termWriteBlock(const char* text, int32_t length);
// Runs of characters from 32 up go out as blocks; every control character,
// and the last character, through write character.
void termWriteBytes(const char* text, int32_t length);
void termWriteText(const char* text);
void termWriteLong(int32_t value);
void termClearScreen();
void termClearToEnd(int32_t row, int32_t column);
void termGotoRowCol(int32_t row, int32_t column);
int32_t termScreenRows();
int32_t termScreenColumns();
void termSetScreenSize(int32_t rows, int32_t columns);
int termPrintScreenEntry(intptr_t argument);
void termRefreshScreen();
void termGetCursor(int32_t* row, int32_t* column);
int32_t termGetScreenMode();
void termSetScreenMode(int32_t mode);
int32_t termCharAt(int32_t row, int32_t column);
int32_t termAttributeAt(int32_t row, int32_t column);
// Whether "cwindow" writes into the text windows (1) or relays to the physical console (0).
void termSetWindowMode(int flag);
// The console commands' names for entries 18, 35, 36, 37 and 38.
void termMoveCursor(int32_t row, int32_t column);
int32_t termGetConsoleMode();
void termSetConsoleMode(int32_t mode);
// The two values of a screen cell: its character and its attribute.
void termCellValues(int32_t row, int32_t column, int32_t* a, int32_t* b);
// The logical console takes the physical console's rows and columns.
void termSyncLogicalSize();
// Writes the text to the physical console (its write block).
void termPhysicalWrite(const char* text);

// ---- Keys ---------------------------------------------------------------------------------
// Waits for a key (entry 3): over "cwindow" the key hook or the physical
// console is read, extended codes become key numbers, the object timers are
// polled (259 when they stop the program); over a console without keys it
// sleeps until the next timer and answers 0 once none is armed. Before
// start-up only the key queue answers.
int32_t termReadKey();
// One key or 0 (entry 4), without the key hook.
int32_t termPollKey();
int32_t termCheckKey();
// The next key of the platform's key queue (removed), 0 when none.
int32_t termTakeQueuedKey();
// A hook that supplies keys in place of the physical console; it is not
// entered again from inside itself. Suspend parks it in a saved copy and
// Resume gives that back; suspensions nest, each resume undoing its own.
void termSetKeyHook(CON_KEY_HOOK_T hook);
CON_KEY_HOOK_T termGetKeyHook();
void termSuspendKeyHook();
void termResumeKeyHook();

// ---- Shell mode and hold --------------------------------------------------------------
// Around an external program, nested: the outermost enter saves the colours
// and gives the console the base colour and the cursor; a leave without an
// enter is a fatal internal error.
void termEnterShellMode();
void termLeaveShellMode();
// Nested hold of screen updates: entry 32 is called with 1 when the count
// leaves 0 and with 0 when it returns to 0 (a release without a hold does nothing).
void termHoldUpdates(int flag);
// Releases a hold for a while (the count goes to *save) and puts it back.
void termSuspendHold(int32_t* save);
void termResumeHold(const int32_t* save);
int32_t termHoldCount();

// The console option byte of the program's console commands (initial 1).
int32_t termGetDialogState();
void termSetDialogState(int32_t state);

// The key-wait dialog of the "cwin32" console (1: OK) and the printing of a
// window or, with 0, the screen (0 when printed).
int termKeyDialog();
int termPrintScreen(void* window);

// ---- Virtual character screen (tests) ------------------------------------------------
// A physical console type "vscreen" holding a character/attribute grid.
void termRegisterVscreen();
struct VSCREEN_CALL_T {
  int entry;
  intptr_t a1, a2;
  char text[96];   // the block written (entry 10), cut
};
int32_t vscreenCallCount();
const VSCREEN_CALL_T* vscreenCall(int32_t i);
void vscreenClearLog();
// Row r of the grid as text (trailing blanks kept).
const char* vscreenRowText(int32_t row);
uint8_t vscreenAttr(int32_t row, int32_t column);
// Forgets the grid (next open starts again at 25 x 80, blank).
void vscreenReset();
// Every character written so far (entries 5 and 10), in order.
const char* vscreenTranscript();
// Opens "dummy:" over a fresh "vscreen:".
void termUseVscreen();
