// State of the error system shared by its files.
#pragma once
#include <cstdint>

struct ERR_SYSTEM_T {
  bool quiet;          // while set, errQuiet records nothing
  bool initialised;    // errInit ran and errShutdown has not
  void (*display)();   // shows and clears the pending error
};
extern ERR_SYSTEM_T errSys;

// Number-to-text layout of the error numbers.
enum : int {
  ERR_GROUP_SHIFT = 12,
  ERR_RECORD_MASK = 0xFFF,
  ERR_BUILTIN_GROUP = 7,
  ERR_FILE_GROUPS = 7,  // groups 0 to 6 have text files
};
