// Case-blind order of names: the key order of every map and set of names in
// the source-code model (language names, file names, conditional symbols).
#pragma once
#include <string>

namespace utils {

// True when `a` orders before `b` without regard to case: each byte lowered
// by the current locale and compared as unsigned up to the first difference
// or the end of the shorter text.
struct stricmpless {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Equality under the same order.
bool striequal(const std::string& a, const std::string& b);

}  // namespace utils
