// Recording of runtime errors and the abort services.
#include "mxerror.h"

#include <cstring>

#include "platform/abort/vxabort.h"
#include "vmstate.h"

// Keeps at most one pending error, in errState, until errClear releases it. Reports pass through
// record, which lets the first error stand unless a fatal one follows a non-fatal one. errAbort
// shows the pending error through the hook given to errInit and then raises the abort.
ERROR_STATE_T errState;

namespace {
struct ERR_SYSTEM_T {
  bool quiet;
  bool initialised;
  void (*display)();
};
ERR_SYSTEM_T errSys;

// Each list ends with 0, so 0 itself never matches. Numbers 19, 4224 and 4251 are both retry and
// fatal errors.
const int ERR_NOT_FOUND[] = {25, 41, 42, 0};
const int ERR_RETRY[] = {19, 4106, 4202, 4224, 4242, 4251, 0};
const int ERR_FATAL[] = {3, 10, 18, 19, 20, 21, 22, 43, 70, 72, 75, 78, 80, 97, 4123, 4124,
                         4131, 4132, 4133, 4134, 4173, 4177, 4224, 4235, 4251, 4290, 4354,
                         28674, 28675, 28677, 4257, 0};

bool inList(const int* list, int number) {
  for (; *list; ++list)
    if (*list == number) return true;
  return false;
}

// True when `number` became the pending error.
bool record(int number) {
  // With 25 pending, 41 is dropped but 3 replaces it; after that even 19, also fatal, is dropped.
  if (errState.pending) {
    if (errIsFatal(errState.number) || !errIsFatal(number)) return false;
  }
  errState.pending = 1;
  errState.number = static_cast<int16_t>(number);
  errState.line = vm.errorLine;
  errState.extra[0] = 0;
  return true;
}
}  // namespace

void error(int number) { record(number); }

void errQuiet(int number) {
  if (!errSys.quiet) error(number);
}

void errSetQuiet(bool quiet) { errSys.quiet = quiet; }

void errorWithText(int number, const char* extra) {
  // A rejected error must not attach its text to the one already pending.
  if (record(number) && extra) {
    std::strncpy(errState.extra, extra, ERR_EXTRA_SIZE);
    // strncpy adds no terminator when the text fills the field.
    errState.extra[ERR_EXTRA_SIZE] = 0;
  }
}

void errClear() {
  errState.pending = 0;
  errState.number = 0;
  errState.line = 0;
  errState.extra[0] = 0;
}

bool errIsNotFound(int number) { return inList(ERR_NOT_FOUND, number); }
bool errIsRetryError(int number) { return inList(ERR_RETRY, number); }
bool errIsFatal(int number) { return inList(ERR_FATAL, number); }

void errInit(void (*displayHook)()) {
  errSys.initialised = true;
  if (displayHook) errSys.display = displayHook;
}

void errAbort() {
  if (errState.pending && errSys.display) errSys.display();
  platRaiseAbort(VM_ABORT_EXCEPTION, 223);
}

void errAbortCode(int code) { platRaiseAbort(VM_ABORT_EXCEPTION, code == 8 ? 0 : code); }
