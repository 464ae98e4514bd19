// The completion list that the action handler's slots return: the names to
// offer, in order. The completion service owns its real shape; until then it
// is a plain list of texts.
#pragma once
#include <string>
#include <vector>

namespace hintwise {
using CompletionList = std::vector<std::string>;
}  // namespace hintwise
