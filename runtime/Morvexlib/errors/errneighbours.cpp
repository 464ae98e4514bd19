// Least forms of the neighbouring services declared in errneighbours.h whose
// owners are not built yet. Each does the least that lets the error system,
// the log and the settings work; an owner that defines one deletes it here.
#include "errneighbours.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "mxerror.h"
#include "platform/msgsink/msgsink.h"


namespace {
struct LEAST_STATE_T {
  bool fatalShown;
  bool tablesReady;
  uint8_t collating[256], upper[256], lower[256];
  uint16_t classes[256];
  char searchList[4096];  // directories, each ending in '/', separated by NUL, ended by an empty one
  char candidate[4096];
  const char* nextDir;
  char name[1024];
};
LEAST_STATE_T least;

enum : uint16_t { CLASS_LETTER = 0x02, CLASS_SPACE = 0x20 };

void leastTables() {
  if (least.tablesReady) return;
  for (int c = 0; c < 256; ++c) {
    least.collating[c] = static_cast<uint8_t>(c);
    least.upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    least.lower[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    uint16_t k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) k |= CLASS_LETTER;
    if (c == ' ' || (c >= '\t' && c <= '\r')) k |= CLASS_SPACE;
    least.classes[c] = k;
  }
  least.tablesReady = true;
}
}  // namespace




void sysShowFatalError(int number, const char* extra) {
  const int ENTRY_LIMIT = 128;
  char entry[ENTRY_LIMIT + 1];
  std::snprintf(entry, sizeof entry, "%s", errFatalText(number));
  // A number without a string-table entry of its own is named with its text
  // from the error-text files, so the reason is not lost.
  if (!errStringTableText(ERR_FATAL_ENTRY_BASE + number)) {
    static char fileText[ERR_TEXT_BUFFER];
    if (errGetText(number, fileText))
      std::snprintf(entry, sizeof entry, "%s %d: %s", errFatalText(number), number, fileText);
  }
  char text[ENTRY_LIMIT + ERR_EXTRA_SIZE + 2];
  if (extra && *extra)
    std::snprintf(text, sizeof text, "%s %s", entry, extra);
  else
    std::snprintf(text, sizeof text, "%s", entry);
  sysCriticalErrorBox(text);
}

void sysCriticalErrorBox(const char* text) {
  enum { ENTRY_CAPTION = 18 };
  errMessageBox(nullptr, text, errStringTableText(ENTRY_CAPTION), ERR_CRITICAL_STYLE, 0);
}
