// Least form of the restructure that converts records and rebuilds indexes:
// until it is part of the runtime, such a change is refused with 4099 and
// the open file's data stay as they were.
#include "builtin.h"

void natRestructure(NATIVE_FILE_RECORD_T*, const NAT_STRUCTURE_CHANGE_T*, int32_t, const char*, DB_PROGRESS_T) {
  apiPostError(DBERR_BAD_ARGUMENT, "Source = Morvexdrvr.Restructure");
}
