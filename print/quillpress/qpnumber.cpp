// Number texts printed with a fixed count of decimals and the separators of
// the settings.
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "print/quillpress/qpdraw.h"

namespace {
// The number at the start of `t` (after blanks and a plus sign), 0 when
// there is none.
double readNumber(const std::string& t) {
  size_t at = 0;
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) ++at;
  if (at < t.size() && t[at] == '+') ++at;
  double v = 0;
  std::from_chars_result r = std::from_chars(t.data() + at, t.data() + t.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc()) return 0;
  return v;
}
}  // namespace

std::string qpFormatNumber(const std::string& text, int decimals, char decimalIn, char decimalOut, char thousands) {
  if (decimals < 0) return text;
  // Only the last decimal character is the point; the earlier ones go.
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '.' || (decimalIn && text[i] == decimalIn)) last = i;
  std::string t;
  for (size_t i = 0; i < text.size(); ++i) {
    bool point = text[i] == '.' || (decimalIn && text[i] == decimalIn);
    if (!point) t.push_back(text[i]);
    else if (i == last) t.push_back('.');
  }
  double v = readNumber(t);
  std::vector<char> buf(size_t(decimals) + 340);
  std::to_chars_result r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  std::string out(buf.data(), r.ptr);
  size_t point = out.find('.');
  if (point != std::string::npos && decimalOut) out[point] = decimalOut;
  if (thousands) {
    size_t digits0 = out[0] == '-' ? 1 : 0;
    size_t end = point == std::string::npos ? out.size() : point;
    size_t digits = end - digits0;
    // Before the last six integer digits, then before the last three.
    if (digits >= 7) out.insert(end - 6, 1, thousands), ++end;
    if (digits >= 4) out.insert(end - 3, 1, thousands);
  }
  return out;
}
