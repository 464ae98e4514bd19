// Last-write time of a file as a Windows file time (100-nanosecond steps
// since 1601-01-01 UTC), for records that keep the original's 64-bit times.
#pragma once
#include <cstdint>

// The time of the Windows-style name (mapped as platMapName does); 0 when
// the file does not exist.
int64_t platFileWriteTime(const char* name);
