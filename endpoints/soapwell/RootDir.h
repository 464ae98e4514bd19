// The product directory, where the endpoint's data files lie ("Lib\...").
#pragma once
#include <string>

// The value "VMXRootDir" of the key "SOFTWARE\Tellmarch Worldwide\Visual
// Morvex\12.0\Defaults" of HKEY_LOCAL_MACHINE as stored (a NUL-terminated REG_SZ or
// REG_EXPAND_SZ of at most 260 characters with the NUL, not expanded); it
// usually ends in a backslash, and nothing is appended. Throws
// CHalyardServerInternalError when the key or the value cannot be read.
std::u16string GetRootDir();
