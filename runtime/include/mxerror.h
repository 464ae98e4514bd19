// Runtime errors: one pending error per process. The first error since the
// last clear stays pending; a fatal error replaces a pending non-fatal one, and
// nothing replaces a pending fatal one. Operations return at once while an
// error is pending; callers test errState.pending.
#pragma once
#include <cstdint>

enum : uint32_t { ERR_EXTRA_SIZE = 1024, ERR_TEXT_BUFFER = 4096 };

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
// Forgets the pending error.
void errClear();

bool errIsNotFound(int number);
bool errIsRetryError(int number);
bool errIsFatal(int number);

// Starts the error system once; a non-null hook replaces the display hook.
void errInit(void (*displayHook)());

// Ends the run: shows the pending error (if any), then exit code 223.
[[noreturn]] void errAbort();
// Ends the run with `code` (8 becomes 0).
[[noreturn]] void errAbortCode(int code);
