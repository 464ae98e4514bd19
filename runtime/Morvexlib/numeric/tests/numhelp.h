// Small helpers of the number tests: records from text and back.
#pragma once
#include <cstring>
#include <string>

#include "mxerror.h"
#include "number.h"

inline NUMBER_T numOf(const char* text) {
  NUMBER_T n;
  numFromText(text, &n);
  return n;
}

inline DECIMAL_T decOf(const char* text) {
  DECIMAL_T d;
  decFromText(text, &d);
  return d;
}

inline std::string textOf(const NUMBER_T& n) {
  char buf[NUM_TEXT_SIZE];
  numToText(&n, buf, -1, 0);
  return buf;
}

inline std::string textOf(const DECIMAL_T& d) {
  char buf[DEC_TEXT_SIZE];
  decToText(&d, buf, -1, 0);
  return buf;
}

// The pending error number, or 0; clears it.
inline int takeError() {
  int n = errState.pending ? errState.number : 0;
  errClear();
  return n;
}
