// Inside the configuration readers: value rules, the item reader of the
// configuration files and the search along the database path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drvsql.h"

// A flag value is on when its number is above 0.
int32_t drvCfgFlag(const char* value);
// Equal under the runtime's collating sequence, ignoring case.
bool drvCfgEqualNoCase(const char* a, const char* b);

// Items of a configuration text: a keyword (a run up to white space) and a
// value to the end of the line or the first ";" (and "^" where it ends
// values too). A keyword starting with ";" is a comment to the line's end.
struct DRV_CFG_READER_T {
  const char* text;
  size_t size;
  size_t position;
  bool caretEndsValue;
};
// 1 and the item (keyword cut at DRV_KEYWORD_MAX with *tooLong set, value
// cut at DRV_VALUE_MAX, empty when missing), or 0 at the end.
int32_t drvCfgNextItem(DRV_CFG_READER_T* reader, char* keyword, char* value, bool* tooLong);

// The file `name` along MX_OPEN_PATH (any case) into found[DRV_FOUND_PATH_SIZE];
// false and the bare name when it is on none of the folders.
bool drvCfgFind(const char* name, char* found);
// The whole file as an owned text; null when it cannot be opened or read.
char* drvCfgLoad(const char* path, size_t* size);

// The driver configuration file's own keywords (not those of the defaults).
bool drvDriverKeywordSet(DRV_GLOBALS_T* g, int32_t id, const char* value);
