// The pending database error and the error stack. The pending error is the
// runtime's own (errState): the first error since the last clear stays
// pending, while the current stack keeps up to five errors, newest on top.
// Errors recorded by the runtime core bypass the stack; every entry point
// here first brings stack and pending error back in step (dbSync).
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "vmstate.h"

namespace {
struct API_ERRORS_T {
  ERROR_STACK_T* current;
  bool syncing;  // guards the re-post inside dbSync
};
API_ERRORS_T apiErrors;

void copyText(char* out, const char* text) {
  if (!text) {
    out[0] = 0;
    return;
  }
  size_t n = strnlen(text, API_ERROR_TEXT_SIZE - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

int16_t postRaw(uint16_t number, const char* text) {
  if (!errState.pending) {
    errState.pending = 1;
    errState.number = static_cast<int16_t>(number);
    errState.line = vm.errorLine;
    copyText(errState.extra, text);
  }
  ERROR_STACK_T* s = apiErrors.current;
  if (!s || s->count >= API_ERROR_STACK_DEPTH) return -1;
  ERROR_STACK_ENTRY_T& e = s->entry[s->count++];
  e.number = number;
  copyText(e.text, text);
  return 0;
}

void dbSync() {
  if (apiErrors.syncing) return;
  apiErrors.syncing = true;
  ERROR_STACK_T* s = apiErrors.current;
  if (!s) {
    if (!errState.pending && errState.number != 0) {
      errState.number = 0;
      errState.extra[0] = 0;
    }
  } else if (!errState.pending) {
    if (s->count > 0) apiClearErrors();
  } else {
    uint16_t number = static_cast<uint16_t>(errState.number);
    if (s->count == 0) {
      postRaw(number, errState.extra);
    } else if (s->entry[0].number != number) {
      char text[API_ERROR_TEXT_SIZE];
      copyText(text, errState.extra);
      apiClearErrors();
      postRaw(number, text);
    }
  }
  apiErrors.syncing = false;
}
}  // namespace

int16_t apiPostError(uint16_t number, const char* text) {
  dbSync();
  return postRaw(number, text);
}

int16_t apiClearErrors() {
  errState.pending = 0;
  errState.number = 0;
  errState.extra[0] = 0;
  if (apiErrors.current) std::memset(apiErrors.current, 0, sizeof *apiErrors.current);
  return 0;
}

uint16_t apiLastError() {
  dbSync();
  ERROR_STACK_T* s = apiErrors.current;
  if (!s) return errState.pending ? static_cast<uint16_t>(errState.number) : 0;
  return s->count > 0 ? s->entry[s->count - 1].number : 0;
}

uint16_t apiPopError(uint16_t* number, char* text) {
  dbSync();
  uint16_t n = 0;
  ERROR_STACK_T* s = apiErrors.current;
  if (!s) {
    n = static_cast<uint16_t>(errState.number);
    if (text) copyText(text, errState.extra);
  } else if (s->count == 0) {
    if (text) text[0] = 0;
  } else {
    ERROR_STACK_ENTRY_T& e = s->entry[--s->count];
    n = e.number;
    if (text) copyText(text, e.text);
    if (s->count == 0) apiClearErrors();
  }
  if (number) *number = n;
  return n;
}

uint16_t apiPopAllErrors() {
  uint16_t first = apiLastError();
  if (!apiErrors.current) {
    first = static_cast<uint16_t>(errState.number);
    apiClearErrors();
    return first;
  }
  while (apiErrors.current && apiErrors.current->count > 0) first = apiPopError(nullptr, nullptr);
  apiClearErrors();
  return first;
}

ERROR_STACK_T* apiPushErrorStack() {
  dbSync();
  ERROR_STACK_T* previous = apiErrors.current;
  apiErrors.current = nullptr;
  ERROR_STACK_T* fresh = nullptr;
  if (!mx_newzero(&fresh, sizeof(ERROR_STACK_T))) {
    // No stack can be current; the caller cannot get the old one back, so
    // it is freed rather than lost.
    mx_free(&previous);
    return nullptr;
  }
  apiClearErrors();
  apiErrors.current = fresh;
  return previous;
}

int16_t apiRestoreErrorStack(ERROR_STACK_T* stack) {
  if (!stack) return 0;
  if (apiErrors.current != stack) mx_free(&apiErrors.current);
  apiErrors.current = stack;
  if (stack->count > 0) {
    errState.pending = 1;
    errState.number = static_cast<int16_t>(stack->entry[0].number);
    copyText(errState.extra, stack->entry[0].text);
  } else {
    errState.pending = 0;
    errState.number = 0;
    errState.extra[0] = 0;
  }
  return 0;
}

int16_t apiFreeErrorStack(ERROR_STACK_T* stack) {
  if (stack == apiErrors.current) apiErrors.current = nullptr;
  mx_free(&stack);
  return 0;
}

ERROR_STACK_T* apiCurrentErrorStack() { return apiErrors.current; }
