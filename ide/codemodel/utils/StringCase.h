// Letter case of texts, by the current locale.
#pragma once
#include <string>

namespace utils {

// A lower-case copy, each byte lowered by the locale's tolower.
std::string ToLower(const std::string& text);

}  // namespace utils
