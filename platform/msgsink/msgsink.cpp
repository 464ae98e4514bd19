/*
 * Keeps a log of messages and two first-in, first-out queues, one of answers and one of typed
 * lines, in a single state object shared by all the functions. Showing a message logs it, echoes
 * it if echo is on, and then picks the answer. Clearing the log leaves both queues as they were.
 */
#include "platform/msgsink/msgsink.h"

#include <cstdio>
#include <deque>

namespace {
struct SINK_STATE_T {
  std::vector<MSG_SINK_ENTRY_T> log;
  std::deque<int> answers;
  std::deque<std::string> lines;
  bool echo = true;
};
SINK_STATE_T& sink() {
  static SINK_STATE_T s;
  return s;
}
}  // namespace

int platMessageBox(const char* text, const char* caption, uint32_t style) {
  SINK_STATE_T& s = sink();
  s.log.push_back({caption ? caption : "", text ? text : "", style});
  if (s.echo) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
  }
  // A queued answer is returned as it stands, even if the style offers no such button.
  if (!s.answers.empty()) {
    int a = s.answers.front();
    s.answers.pop_front();
    return a;
  }
  // Style 0x124 has low bits 4 (MB_YESNO) and 0x100 under the 0xF00 mask, so it answers IDNO.
  if ((style & 0xF) != MB_YESNO) return IDOK;
  return (style & 0xF00) == MB_DEFBUTTON2 ? IDNO : IDYES;
}

void platMessageRecord(const char* caption, const char* text, uint32_t style) {
  SINK_STATE_T& s = sink();
  s.log.push_back({caption ? caption : "", text ? text : "", style});
  if (s.echo) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
  }
}

const std::vector<MSG_SINK_ENTRY_T>& platMessageLog() { return sink().log; }
void platMessageLogClear() { sink().log.clear(); }
void platMessageQueueAnswer(int answer) { sink().answers.push_back(answer); }
void platMessageSetEcho(bool on) { sink().echo = on; }
void platMessageQueueLine(const char* line) { sink().lines.push_back(line ? line : ""); }
bool platMessageTakeLine(std::string* line) {
  SINK_STATE_T& s = sink();
  if (s.lines.empty()) return false;
  *line = s.lines.front();
  s.lines.pop_front();
  return true;
}
void platMessageLinesClear() { sink().lines.clear(); }
