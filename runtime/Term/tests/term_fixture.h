// Helpers shared by the console and text-window tests.
#pragma once
#include "platform/abort/vxabort.h"

// The exit code the action ends the run with; -1 when it returns.
template <class F>
int abortCode(F action) {
  try {
    action();
  } catch (const VX_ABORT_T& a) {
    return a.exitCode;
  }
  return -1;
}
