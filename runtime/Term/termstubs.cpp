// Least forms of the console services: the standard output stands in for
// the console, with a fixed 25 x 80 screen.
#include "termstubs.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
enum : int32_t { TERM_ROWS = 25, TERM_COLUMNS = 80 };
struct TERM_LEAST_STATE_T {
  int32_t text, fill, normal, highlight, dialog;
};
TERM_LEAST_STATE_T termLeast = {1, 0, 1, 2, 0};
}  // namespace

bool termUseStdConsole() {
  return std::getenv("MXSTDCONSOLE") && isatty(STDIN_FILENO) >= 0 && isatty(STDOUT_FILENO) >= 0;
}

bool termInitConsoles(const char*, const char*) { return false; }
int32_t termScreenRows() { return TERM_ROWS; }
int32_t termScreenColumns() { return TERM_COLUMNS; }
void termClearScreen() {}

void termWriteText(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void termWriteLong(int32_t value) {
  std::printf("%ld", static_cast<long>(value));
  std::fflush(stdout);
}

void termPutChar() { termWriteText("\n"); }

// The standard-output console has no key buffer to test.
int32_t termCheckKey() { return 0; }

int32_t termGetTextColor() { return termLeast.text; }
int32_t termGetFillColor() { return termLeast.fill; }
void termApplyTextColor(int32_t colour) { termLeast.text = colour; }
void termApplyFillColor(int32_t colour) { termLeast.fill = colour; }
int32_t termGetNormalColor() { return termLeast.normal; }
int32_t termGetHighlightColor() { return termLeast.highlight; }
void termSetNormalColor(int32_t colour) { termLeast.normal = colour; }
void termSetHighlightColor(int32_t colour) { termLeast.highlight = colour; }
int32_t termGetDialogState() { return termLeast.dialog; }
void termSetDialogState(int32_t state) { termLeast.dialog = state; }

// ---- Keys -------------------------------------------------------------------
namespace {
enum : int32_t { TERM_KEY_QUEUE = 64 };
struct TERM_KEYS_T {
  int32_t codes[TERM_KEY_QUEUE];
  int32_t next, count;
};
TERM_KEYS_T termKeys;
}  // namespace

void termInjectKeys(const int32_t* codes, int32_t count) {
  termKeys.next = termKeys.count = 0;
  for (int32_t i = 0; i < count && i < TERM_KEY_QUEUE; ++i) termKeys.codes[termKeys.count++] = codes[i];
}

int32_t termReadKey() {
  if (termKeys.next < termKeys.count) return termKeys.codes[termKeys.next++];
  int c = std::fgetc(stdin);
  return c == EOF ? 0 : c;
}
