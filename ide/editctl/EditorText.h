// Text across the editor's COM boundary: BSTR (UTF-16) outside, code page
// 1252 inside.
#pragma once
#include <string>

#include "platform/com/bstr.h"

namespace editctl {

// A new BSTR holding the 1252 text; null when memory is short.
BSTR ToBstr(const std::string& text);
// The whole BSTR (its length, not its first zero) as 1252 text; null is "".
std::string FromBstr(BSTR text);

}  // namespace editctl
