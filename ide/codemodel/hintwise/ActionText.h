// A one-line description of an action: its kind and every field, for the
// command-line tool and for tests.
#pragma once
#include <string>

#include "hintwise/HintwiseAction.h"

namespace hintwise {

// "VariableRefAction autoList=1 option0-4=11100 typeFilter={} value="y.""
std::string ActionText(const HintwiseAction& action);

}  // namespace hintwise
