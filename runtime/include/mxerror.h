// Runtime errors: one pending error per process. The first error since the
// last clear stays pending; a fatal error replaces a pending non-fatal one, and
// nothing replaces a pending fatal one. Operations return at once while an
// error is pending; callers test errState.pending.
//
// Error numbers: number >> 12 is the group (0 to 7), the low 12 bits the record
// in the group. Groups 0 to 6 take their texts from error-text files found along
// the database path ("morvexerrs.dat", "mxerr001.dat" ... "mxerr006.dat");
// group 7 texts are built in; fatal errors are shown with string-table entry
// 30000 + number.
#pragma once
#include <cstdint>

enum : uint32_t { ERR_EXTRA_SIZE = 1024, ERR_TEXT_BUFFER = 4096 };

// Error numbers this module itself posts or tests.
enum ERR_NUMBER : int {
  ERR_OUT_OF_MEMORY = 10,
  ERR_FIRST_NUMBER = 1,
  ERR_LAST_NUMBER = 32766,
};

// Exit codes of the abort services.
enum : int {
  EXIT_ERROR_ABORT = 223,   // after a runtime error (display or server pipe)
  EXIT_ABORT_CODE_ZERO = 8, // an abort code of 8 ends the run with 0
};

struct ERROR_STATE_T {
  uint8_t pending;                 // 1 while an error is pending
  int16_t number;                  // the pending error number
  int32_t line;                    // program line at which it was recorded
  char extra[ERR_EXTRA_SIZE + 1];  // detail text; cleared by every recorded error
  int32_t word1, word2;            // always 0; copied to system integers 102 and 103
};
extern ERROR_STATE_T errState;

// Records error `number` at the interpreter's error line (see rules above).
void error(int number);
// Records the error unless the quiet flag is set.
void errQuiet(int number);
void errSetQuiet(bool quiet);
// Records the error and sets its extra text (cut to ERR_EXTRA_SIZE), when
// this call's error is the one left pending.
void errorWithText(int number, const char* extra);
// errorWithText unless the quiet flag is set.
void errQuietWithText(int number, const char* extra);
// Sets the pending error's extra text (cut to ERR_EXTRA_SIZE); nothing when
// no error is pending.
void errSetExtraText(const char* extra);
// Forgets the pending error.
void errClear();

bool errIsNotFound(int number);
bool errIsRetryError(int number);
bool errIsFatal(int number);

// Starts the error system once; a non-null hook replaces the display hook.
// Opens the group-0 text file (a failure is no error) and registers errShutdown.
void errInit(void (*displayHook)());
// Closes the open error-text file; registered as a shutdown handler.
void errShutdown();
// The display hook in force (shows and clears the pending error).
void (*errDisplayHook())();

// ---- Error texts --------------------------------------------------------
// Writes the text of `number` into `buffer` (ERR_TEXT_BUFFER bytes), trimmed
// of trailing white space. Returns 1 when the text came from the built-in
// table or a file record, 0 when a fallback text was written. Group 7 record 0
// is a failed internal check and ends the process (exit code 5).
int errGetText(int number, char* buffer);
// File name of a group's text file; with a null buffer does nothing and
// returns null. The buffer needs 16 bytes.
char* errTextFileName(int group, char* buffer);
// Makes the group's file the open text file: 1 on success, 0 on failure.
int errOpenTextFile(int group);
// Closes the open text file: 1 on success.
int errCloseTextFile();
// The three fallback texts, replaceable by the settings file (cut at their
// limits: 1012, 1024, 1024 characters).
enum ERR_FALLBACK : int { ERR_FALLBACK_CANT_OPEN = 0, ERR_FALLBACK_NO_TEXT = 1, ERR_FALLBACK_RANGE = 2 };
void errSetFallbackText(ERR_FALLBACK which, const char* text);
const char* errFallbackText(ERR_FALLBACK which);
// The compiled-in string table of the runtime library: entry 18 (the critical
// box caption) and 30000 + number for fatal errors; null for an absent entry.
const char* errStringTableText(int entry);
enum : int { ERR_FATAL_ENTRY_BASE = 30000 };
// The fatal-error text of `number`: entry 30000 + number, or entry 30000
// ("Untrapped Fatal Error") for fatal numbers without an entry of their own.
const char* errFatalText(int number);

// ---- Display ------------------------------------------------------------
// The default display hook: fatal errors through the critical-error box,
// others as text (plus a blank and the extra text) in a box captioned
// "Error"; then clears the error and the interpreter's current line.
void errDefaultDisplay();
// Shows `text` on the first destination available: the debugger (when it
// waits for an expression), the web application server's session pipe (the
// run ends there with 223), else a message box. Returns 0 for the first two,
// else the message box's answer.
int errMessageBox(void* window, const char* text, const char* caption, uint32_t style, int number);
// Formats "error %d on line %d : %s" and sends it to the server's session
// pipe; 0 when the pipe cannot be opened; never returns after a send.
int errSendErrorToServer(int number, const char* text);
// Writes the OUT_OF_BAND_MESSAGE record (0xBAAD, the text, NUL; the text cut to
// fit the 4096-byte record) on the session pipe of this process and ends the
// run with exit code 223; 0 when the pipe cannot be opened or its peer is not
// this user.
int errSendToServerPipe(const char* text);
// Session pipe name of this process: "\\.\pipe\HalyardServerSession120" + pid
// in upper-case hexadecimal.
void errServerPipeName(char* buffer, uint32_t size);
// Shows a text in the runtime's critical-error box.
void errShowMessage(const char* text);

// Ends the run: shows the pending error (if any), then exit code 223.
[[noreturn]] void errAbort();
// Ends the run with `code` (8 becomes 0).
[[noreturn]] void errAbortCode(int code);
// Shows the text in the critical-error box, then ends the run with `code`
// (8 becomes 0).
[[noreturn]] void errAbortMessage(const char* text, int code);

// Message-box styles of the error display.
enum : uint32_t {
  ERR_BOX_STYLE = 0x2030,      // task-modal, exclamation icon
  ERR_BOX_POP_STYLE = 0x2000,  // task-modal
  ERR_CRITICAL_STYLE = 0x10,   // stop icon
};
