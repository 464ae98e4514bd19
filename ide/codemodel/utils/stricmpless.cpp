/*
 * Both functions compare through c_str(), so text after an embedded zero byte plays no part in the
 * result.
 */
#include "utils/stricmpless.h"

#include <strings.h>

namespace utils {

bool stricmpless::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool striequal(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace utils
