// TRACE_HANDLER: the trace object, an edit window at the foot of the
// screen that shows each traced message send and interpreter command as a
// line; in step mode every line waits for a key, and key 282 stops the
// program. The dispatcher and the interpreter call the handler directly
// (159 and 329) while tracing is on.
#include <cstdio>
#include <cstring>

#include "argstack.h"
#include "console.h"
#include "editint.h"
#include "mxrun.h"
#include "objects.h"
#include "textwin.h"
#include "uistubs.h"
#include "vmstate.h"

OBJECT_T* objTraceObject;
uint8_t objTraceActive;
uint8_t objTraceStep;

namespace {
enum : int32_t {
  MSG_SHOW = 4, MSG_SET_VISIBLE = 112, MSG_SETTINGS = 158, MSG_STEP = 160, MSG_SHOW_LINE = 161,
  MSG_INSERT_TEXT = 92, MSG_KEY = 55, MSG_OPEN = 220, KEY_ENTER = 257, KEY_STOP = 282,
  TRACE_ROW = 20, TRACE_ROWS = 4, TRACE_COLUMNS = 76, FOCUS_MODE_TRACE = 1,
  TRACE_LINE_SIZE = 512, NAME_SIZE = 200,
};
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }

// A message's name, or its number when the symbol table names none.
void nameOf(int32_t m, char* out, size_t size) {
  const char* name = progMessageName(m);
  if (name) std::snprintf(out, size, "%s", name);
  else std::snprintf(out, size, "%d", m);
}

// Shows a line through the trace object with the dispatcher's state set
// aside; true when the object asks the program to stop.
bool showLine(const char* text) {
  OBJECT_T* t = objTraceObject;
  if (!t) return false;
  int32_t options = sysint.words && SI_SEND_OPTIONS < sysint.count ? sysint.words[SI_SEND_OPTIONS] : 0;
  int32_t pending = argStack.pending;
  OBJECT_T* current = objCurrent;
  uint8_t suspended = objState.traceSuspended;
  argStack.pending = 0;
  vmPushFrame(0);
  objSetCurrent(nullptr);
  objState.traceSuspended = 1;
  int32_t answer = objSend(t, MSG_SHOW_LINE, word(text), 0);
  objState.traceSuspended = suspended;
  vmPopFrame();
  argStack.pending = pending;
  objSetCurrent(current);
  if (sysint.words && SI_SEND_OPTIONS < sysint.count) sysint.words[SI_SEND_OPTIONS] = options;
  if (answer == 0) return false;
  vm.stop = 1;
  return true;
}

int32_t traceSend(OBJECT_T* receiver, int32_t m, int32_t target) {
  char sender[NAME_SIZE], to[NAME_SIZE], message[NAME_SIZE], targetName[NAME_SIZE], line[TRACE_LINE_SIZE];
  std::snprintf(sender, sizeof sender, "%s", objCurrent ? objFullName(objCurrent) : "");
  std::snprintf(to, sizeof to, "%s", receiver ? objFullName(receiver) : "");
  nameOf(m, message, sizeof message);
  nameOf(target, targetName, sizeof targetName);
  std::snprintf(line, sizeof line, "(%2d) #%5d  (<%s> %s) --> (<%s> %s)", objState.nesting, vm.currentLine, sender,
                message, to, targetName);
  return showLine(line) ? 1 : 0;
}

int32_t traceCommand() {
  if (objState.traceSuspended) return 0;
  char line[TRACE_LINE_SIZE];
  std::snprintf(line, sizeof line, "(%2d) #%5d  Command: %x", objState.nesting, vm.currentLine, uint32_t(vm.code));
  return showLine(line) ? 1 : 0;
}

int32_t showTraceLine(OBJECT_T* o, const char* text) {
  if (!o->textWindow) WORD_HANDLER(o, MSG_OPEN, 1, 0);
  if (TEXT_WINDOW_T* w = static_cast<TEXT_WINDOW_T*>(o->textWindow)) {
    termRaiseWindow(w);
    termRefreshWindow(w);
  }
  objSend(o, MSG_INSERT_TEXT, word(text), 0);
  objSend(o, MSG_KEY, KEY_ENTER, 0);
  if (objTraceStep && termReadKey() == KEY_STOP) return 1;
  return 0;
}
}  // namespace

int32_t TRACE_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_TRACE_SEND) return objTraceObject ? traceSend(o, a1, a2) : 0;
  if (m == MSG_TRACE_LINE) return objTraceObject ? traceCommand() : 0;
  if (!o || o == objTable.records[0]) return WORD_HANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_SETTINGS:
      objTraceActive = (a1 & 1) ? 1 : 0;
      vm.trace = (a1 & 2) ? 1 : 0;
      objTraceStep = a2 ? 1 : 0;
      objSend(o, MSG_SHOW, a1 != 0, 0);
      objSend(o, MSG_SET_VISIBLE, a1 != 0, 0);
      return o->id;
    case MSG_STEP:
      objTraceStep = a1 ? 1 : 0;
      return o->id;
    case MSG_SHOW_LINE: return showTraceLine(o, reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))));
    case MSG_DESTROY:
      objTraceActive = 0;
      if (objTraceObject == o) objTraceObject = nullptr;
      return WORD_HANDLER(o, m, a1, a2);
    case MSG_CREATE: {
      int32_t answer = WORD_HANDLER(o, m, a1, a2);
      objSend(o, MSG_FOCUS_MODE, FOCUS_MODE_TRACE, 0);
      objSend(o, MSG_SET_LOCATION, TRACE_ROW, 0);
      objSend(o, MSG_SIZE, TRACE_ROWS, TRACE_COLUMNS);
      objTraceObject = o;
      return answer;
    }
    default: return WORD_HANDLER(o, m, a1, a2);
  }
}
