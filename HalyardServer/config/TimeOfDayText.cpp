// Reading a time of day.
#include "HalyardServer/config/TimeOfDayText.h"

namespace {
// Parses a time text from left to right with one shared position: number() reads a field and moves
// the position past it only on success, while ParseTimeOfDay checks the colons and the suffix
// between fields. The result is built in a local and copied out after the range checks, so a
// refused text leaves the caller's value as it was.
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One or two digits (exactly two when `twoDigits`) at text[*at].
bool number(const std::u16string& text, size_t* at, bool twoDigits, int* out) {
  size_t start = *at, i = *at;
  int n = 0;
  while (i < text.size() && isDigit(text[i]) && i - start < 2) n = n * 10 + (text[i++] - u'0');
  size_t count = i - start;
  // A third digit refuses the field instead of being left over, so "123:00" fails at its hour.
  if (count == 0 || (twoDigits && count != 2) || (i < text.size() && isDigit(text[i]))) return false;
  *at = i;
  *out = n;
  return true;
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
}  // namespace

bool ParseTimeOfDay(const std::u16string& raw, TIME_OF_DAY_T* out) {
  size_t first = raw.find_first_not_of(u' ');
  if (first == std::u16string::npos) return false;
  std::u16string text = raw.substr(first, raw.find_last_not_of(u' ') - first + 1);
  TIME_OF_DAY_T t;
  size_t at = 0;
  if (!number(text, &at, false, &t.hour) || at >= text.size() || text[at++] != u':') return false;
  if (!number(text, &at, true, &t.minute)) return false;
  if (at < text.size() && text[at] == u':') {
    at++;
    if (!number(text, &at, true, &t.second)) return false;
  }
  int meridiem = 0;   // 1 AM, 2 PM
  if (at < text.size()) {
    while (at < text.size() && text[at] == u' ') at++;
    if (text.size() - at != 2 || upper(text[at + 1]) != u'M') return false;
    char16_t c = upper(text[at]);
    if (c == u'A') meridiem = 1;
    else if (c == u'P') meridiem = 2;
    else return false;
  }
  if (t.minute > 59 || t.second > 59) return false;
  if (meridiem) {
    if (t.hour < 1 || t.hour > 12) return false;
    // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives 12, 1
    // PM gives 13.
    t.hour = t.hour % 12 + (meridiem == 2 ? 12 : 0);
  } else if (t.hour > 23) {
    return false;
  }
  *out = t;
  return true;
}
