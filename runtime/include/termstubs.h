// Console services the runtime core calls (least forms until the console
// layer lands; the names and arguments are its own).
#pragma once
#include <cstdint>

// True when MXSTDCONSOLE is set and standard input and output exist.
bool termUseStdConsole();
// Creates the logical and physical consoles (null: the defaults); true when
// an error is pending afterwards.
bool termInitConsoles(const char* inputName, const char* outputName);
int32_t termScreenRows();
int32_t termScreenColumns();
void termClearScreen();
void termWriteText(const char* text);
void termWriteLong(int32_t value);
// Key check of the console (operation 8): non-zero when a key is waiting.
int32_t termCheckKey();
// Writes a line feed at the cursor.
void termPutChar();

int32_t termGetTextColor();
int32_t termGetFillColor();
void termApplyTextColor(int32_t colour);
void termApplyFillColor(int32_t colour);
int32_t termGetNormalColor();
int32_t termGetHighlightColor();
void termSetNormalColor(int32_t colour);
void termSetHighlightColor(int32_t colour);
// Dialog-console state saved with the interpreter state.
int32_t termGetDialogState();
void termSetDialogState(int32_t state);

// ---- Keys -------------------------------------------------------------------
// Waits for the next key and answers its code: the next injected key when
// any are queued, else the next byte of the standard input (0 at its end).
int32_t termReadKey();
// Queues keys for termReadKey (headless runs and tests); count 0 empties the queue.
void termInjectKeys(const int32_t* codes, int32_t count);
