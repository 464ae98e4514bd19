// Connect texts without their secrets: the values of PWD= and PASSWORD=
// (braced values included) are replaced, or the attributes left out.
#include <string>

#include "drvsql.h"

std::string drvConnectTextWithoutSecrets(const char* source, const char* replacement) {
  std::string s = source ? source : "", out;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find(';', i);
    size_t equals = s.find('=', i);
    if (equals != std::string::npos && (end == std::string::npos || equals < end)) {
      std::string key = s.substr(i, equals - i);
      for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      while (!key.empty() && key[0] == ' ') key.erase(0, 1);
      size_t valueEnd = end;
      if (equals + 1 < s.size() && s[equals + 1] == '{') {
        // A braced value runs to its closing "}" ("}}" stands for one "}").
        size_t j = equals + 2;
        while (j < s.size() && !(s[j] == '}' && (j + 1 >= s.size() || s[j + 1] != '}'))) j += s[j] == '}' ? 2 : 1;
        valueEnd = s.find(';', j);
      }
      end = valueEnd;
      if (key == "PWD" || key == "PASSWORD") {
        if (!replacement) {
          if (end == std::string::npos) break;
          i = end + 1;
          continue;
        }
        out += s.substr(i, equals + 1 - i) + replacement;
      } else {
        out += s.substr(i, (valueEnd == std::string::npos ? s.size() : valueEnd) - i);
      }
    } else {
      out += s.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    if (end == std::string::npos) break;
    out += ';';
    i = end + 1;
  }
  if (!replacement && !out.empty() && out.back() == ';' && !s.empty() && s.back() != ';') out.pop_back();
  return out;
}

