// Internals shared by the record operations' files.
#pragma once
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "natops.h"

// The first error of an operation, held while the operation takes back what
// it did (those steps need no error pending), then posted again.
struct NAT_HELD_ERROR_T {
  int number;
  char text[ERR_EXTRA_SIZE + 1];
};

inline void natHoldError(NAT_HELD_ERROR_T* held) {
  held->number = errState.pending ? errState.number : 0;
  std::memcpy(held->text, errState.extra, sizeof held->text);
  held->text[ERR_EXTRA_SIZE] = 0;
  apiClearErrors();
}

// Posts the held error again (with `text` in place of its own when given);
// whatever the undo steps posted is dropped.
inline void natRepostError(const NAT_HELD_ERROR_T* held, const char* text = nullptr) {
  apiClearErrors();
  if (held->number) apiPostError(static_cast<uint16_t>(held->number), text ? text : held->text);
}
