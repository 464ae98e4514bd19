// The diagnostic log and its categories.
#include "mxlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "mxini.h"
#include "platform/fileio/platfile.h"

namespace {
// The middle state covers the time while words are being added, so a log call made from there does
// not start the reading again.
enum LOG_READ_STATE : int { LOG_NOT_READ = 0, LOG_READING = 1, LOG_READ = 2 };
enum : int { LOG_TIME_SIZE = 26 };

struct LOG_ENTRY_T {
  char text[LOG_WORD_SIZE + 1];
  // Number of leading characters that a category must share with this entry.
  int matchLength;
  LOG_ENTRY_T* next;
};

struct LOG_STATE_T {
  LOG_READ_STATE state;
  bool all;
  LOG_ENTRY_T* entries;       // newest first
  char fileName[LOG_WORD_SIZE + 1];  // empty: standard error
  bool started;
  time_t startTime;
};
// Static storage starts as zeros, which means not read, no entries and output to standard error.
LOG_STATE_T logState;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The 24-character local date-and-time text, without a line end.
void timeText(time_t t, char* out) {
  struct tm local;
  localtime_r(&t, &local);
  char text[LOG_TIME_SIZE + 8];
  // A date that cannot be formatted gives an empty text.
  if (!asctime_r(&local, text)) text[0] = 0;
  text[strcspn(text, "\n")] = 0;
  std::snprintf(out, LOG_TIME_SIZE, "%s", text);
}

// Sorts one word: "-trace.txt" names the log file, "all" or "*" turns on the general switch, and
// other words become entries. A lone "-" empties the file name and so returns to standard error.
void addWord(const char* word) {
  if (word[0] == '-') {
    std::snprintf(logState.fileName, sizeof logState.fileName, "%s", word + 1);
    return;
  }
  if (!strcasecmp(word, "all") || !std::strcmp(word, "*")) {
    logState.all = true;
    return;
  }
  LOG_ENTRY_T* e = static_cast<LOG_ENTRY_T*>(std::malloc(sizeof(LOG_ENTRY_T)));
  if (!e) {
    // Category "all" passes logIsEnabled whatever is configured, so this message is written even
    // with no category on.
    logPrintf("all", "Log memory error");
    return;
  }
  std::snprintf(e->text, sizeof e->text, "%s", word);
  const char* star = std::strchr(e->text, '*');
  // Matching is by prefix with or without a star: "pipe" and "pipe*" both get length 4, and both
  // match "pipeline".
  e->matchLength = star ? static_cast<int>(star - e->text) : static_cast<int>(std::strlen(e->text));
  e->next = logState.entries;
  logState.entries = e;
}

void addWords(const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    while (*p && isBlank(*p)) ++p;
    char word[LOG_WORD_SIZE + 1];
    // A word longer than LOG_WORD_SIZE is cut there, and the rest is taken as the next word.
    int n = 0;
    while (*p && !isBlank(*p) && n < LOG_WORD_SIZE) word[n++] = *p++;
    word[n] = 0;
    if (n) addWord(word);
  }
}
}  // namespace

// The first call adds the caller's words and then those of MXLOG, so a file name in the setting
// replaces one from the caller. Later calls only add words.
void logSetCategories(const char* text) {
  bool first = logState.state == LOG_NOT_READ;
  if (first) logState.state = LOG_READING;
  addWords(text);
  if (first && logState.state == LOG_READING) {
    logState.state = LOG_READ;
    addWords(iniGetSetting("MXLOG"));
  }
}

bool logIsEnabled(const char* category) {
  if (!category) return false;
  if (logState.state == LOG_NOT_READ) logSetCategories(nullptr);
  // Categories starting with "$" are options, not messages, so the general switch leaves them off;
  // "$time" needs an entry of its own.
  if (logState.all && category[0] != '$') return true;
  if (!strcasecmp(category, "all")) return true;
  for (const LOG_ENTRY_T* e = logState.entries; e; e = e->next)
    if (strncasecmp(category, e->text, static_cast<size_t>(e->matchLength)) == 0) return true;
  return false;
}

namespace {
// Opened for appending, shared, without waiting: a FIFO that nobody reads
// is a log file that cannot be opened.
FILE* openLogFile(const char* name) {
  int fd = platOpenFile(name, PLAT_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_NOWAIT, PLAT_SHARE_ALL);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  // When fdopen fails no stream owns the descriptor, so it is closed here.
  if (!f) platCloseFile(fd);
  return f;
}
}  // namespace

// Returns 1 after writing a line and 0 when the category is off.
int logPrintf(const char* category, const char* format, ...) {
  if (!logIsEnabled(category)) return 0;
  char when[LOG_TIME_SIZE];
  if (!logState.started) {
    // Set before the nested call below, which would otherwise come back here without end.
    logState.started = true;
    logState.startTime = std::time(nullptr);
    timeText(logState.startTime, when);
    logPrintf("all", "Start log at %s", when);
  }
  // The file is opened and closed for each message. If it cannot be opened, the line goes to
  // standard error.
  FILE* out = logState.fileName[0] ? openLogFile(logState.fileName) : nullptr;
  FILE* f = out ? out : stderr;
  std::fprintf(f, "LOG %s : ", category);
  if (const char* name = iniGetSetting("NAME")) std::fprintf(f, "name=%s : ", name);
  if (logIsEnabled("$time")) {
    timeText(std::time(nullptr), when);
    std::fprintf(f, "at %s : ", when);
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  if (out)
    std::fclose(out);
  else
    std::fflush(stderr);
  return 1;
}

// Frees the entries and returns to the unread state, so the next query reads MXLOG again and the
// next message writes a new start line first.
void logReset() {
  while (LOG_ENTRY_T* e = logState.entries) {
    logState.entries = e->next;
    std::free(e);
  }
  logState = LOG_STATE_T{};
}
