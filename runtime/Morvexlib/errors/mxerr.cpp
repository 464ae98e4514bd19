// Recording of runtime errors, the three error lists, start and shutdown of
// the error system and the abort services.
#include "mxerror.h"

#include <cstring>

#include "errneighbours.h"
#include "errprivate.h"
#include "mxlog.h"
#include "platform/abort/vxabort.h"
#include "vmstate.h"

ERROR_STATE_T errState;
ERR_SYSTEM_T errSys = {false, false, errDefaultDisplay};

namespace {
// Each list ends at its 0, so inList reports 0 as a member of none of them, and an entry placed
// behind the 0 would not be found.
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
  logPrintf("error", "Entering error() with error = %d, error number = %d, num = %d",
            errState.pending ? 1 : 0, errState.number, number);
  if (errState.pending) {
    // A pending error gives way only when it is not fatal and the new one is: 25 then 10 leaves
    // 10, while 10 then 4131 leaves 10.
    if (errIsFatal(errState.number) || !errIsFatal(number)) return false;
  }
  logPrintf("error.set", "Setting error");
  apiClearErrors();
  // Empties the text of a replaced error; the WithText calls fill it again only after record() has
  // returned true.
  errState.extra[0] = 0;
  errState.pending = 1;
  errState.number = static_cast<int16_t>(number);
  errState.line = vm.errorLine;
  return true;
}
}  // namespace

void error(int number) { record(number); }

void errQuiet(int number) {
  if (!errSys.quiet) error(number);
}

void errSetQuiet(bool quiet) { errSys.quiet = quiet; }

void errorWithText(int number, const char* extra) {
  // When record() refuses the number, the text must go too, or it would be shown with the older
  // error that stays pending.
  if (record(number)) errSetExtraText(extra);
}

void errQuietWithText(int number, const char* extra) {
  if (!errSys.quiet) errorWithText(number, extra);
}

void errSetExtraText(const char* extra) {
  if (!errState.pending || !extra) return;
  // strncpy writes no terminator when the text fills the count, so the next line sets one at index
  // ERR_EXTRA_SIZE.
  std::strncpy(errState.extra, extra, ERR_EXTRA_SIZE);
  errState.extra[ERR_EXTRA_SIZE] = 0;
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
  // A second call returns here before it looks at displayHook, so the hook of the first call stays
  // in place until errShutdown has run.
  if (errSys.initialised) return;
  fioInit();
  if (displayHook) errSys.display = displayHook;
  errState.pending = 0;
  errState.number = 0;
  errState.extra[0] = 0;
  errOpenTextFile(0);
  errSys.initialised = true;
  shutAddHandler(errShutdown);
}

void errShutdown() {
  if (!errSys.initialised) return;
  errCloseTextFile();
  errSys.initialised = false;
}

void (*errDisplayHook())() { return errSys.display; }

void errAbort() {
  // Shown before the abort is raised, since nothing after platRaiseAbort would run. A display that
  // itself raises an abort ends the run with its own exit code.
  if (errState.pending && errSys.display) errSys.display();
  platRaiseAbort(VM_ABORT_EXCEPTION, EXIT_ERROR_ABORT);
}

void errAbortCode(int code) {
  // One reserved code stands for exit code 0; others pass unchanged, so 42 ends the run with 42.
  platRaiseAbort(VM_ABORT_EXCEPTION, code == EXIT_ABORT_CODE_ZERO ? 0 : code);
}

void errShowMessage(const char* text) { sysCriticalErrorBox(text ? text : ""); }

void errAbortMessage(const char* text, int code) {
  errShowMessage(text);
  errAbortCode(code);
}
