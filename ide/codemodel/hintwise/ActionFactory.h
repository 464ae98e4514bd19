// The action factory: each context code 1 to 45 that the context parser
// leaves makes one action kind with fixed field values; the parser's
// autoList is copied, and its value where the kind carries one.
#pragma once
#include <memory>
#include <string>

#include "hintwise/HintwiseAction.h"

namespace hintwise {

enum : int { ACTION_CODE_LAST = 45 };

// Null for code 0 and codes above 45.
std::unique_ptr<HintwiseAction> MakeAction(int code, bool autoList, const std::string& value);

}  // namespace hintwise
