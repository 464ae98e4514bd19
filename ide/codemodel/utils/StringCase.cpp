/*
 * Lowers a copy byte by byte; the unsigned cast keeps bytes above 0x7F valid arguments for
 * tolower.
 */
#include "utils/StringCase.h"

#include <cctype>

namespace utils {

std::string ToLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace utils
