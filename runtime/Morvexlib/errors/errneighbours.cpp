// The integration layer's two fatal-error services, built here in full for the
// error system until that layer takes them (it then deletes them here).
#include "errneighbours.h"

#include <cstdio>

#include "mxerror.h"
#include "platform/msgsink/msgsink.h"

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

// The box's text buffer holds 4095 characters and a terminator: a longer
// text is cut there.
void sysCriticalErrorBox(const char* text) {
  enum { ENTRY_CAPTION = 18 };
  static char box[ERR_TEXT_BUFFER];
  std::snprintf(box, sizeof box, "%s", text ? text : "");
  errMessageBox(nullptr, box, errStringTableText(ENTRY_CAPTION), ERR_CRITICAL_STYLE, 0);
}
