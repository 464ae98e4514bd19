// Date and time texts: the locale layouts, the canonical mask, formatting,
// reading and the correcting range checks.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "maskpriv.h"
#include "platform/locale/localeinfo.h"
#include "platform/profile/profile.h"

// The profile layer lives in the runtime, which loads this library; loaded
// without it the library keeps the default locale.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size) __attribute__((weak));
UINT GetProfileIntA(LPCSTR section, LPCSTR key, int def) __attribute__((weak));
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) __attribute__((weak));

// Shared by the functions below, which take separators, layouts and names from it without testing
// ready. FormatData and ParseData therefore fill it before they call them.
MASK_LOCALE_T maskLocale;

namespace {
// Indexed by mwWeekday, so Sunday must stay first.
const char* const DAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
// February has its leap-year length here; mwCheckDate lowers it to 28 in other years.
const uint8_t MONTH_DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Only the first character of the entry counts. An empty entry falls back to the default, so a
// separator is never the null character.
char intlChar(const char* key, const char* def) {
  char buf[8] = "";
  if (GetProfileStringA) GetProfileStringA("Intl", key, def, buf, sizeof buf);
  return buf[0] ? buf[0] : def[0];
}

// maskLocale keeps pointers into this table, so it must live as long as the process.
char localeNames[19][16];  // Sunday to Saturday, January to December

// The user locale's name of the item, else the English one.
const char* localeName(LCTYPE type, char* buf, const char* english) {
  // The returned count includes the ending null, so 1 means an empty name; the English one then
  // stands in.
  if (GetLocaleInfoA && GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, 16) > 1) return buf;
  return english;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A run of 'm' is a minute when an 'h' or the time separator stands one or
// two characters before it.
bool isMinuteRun(const std::string& m, size_t at) {
  for (size_t k = 1; k <= 2 && k <= at; ++k)
    if (m[at - k] == 'h' || m[at - k] == ':') return true;
  return false;
}


}  // namespace

// Fills all of maskLocale and sets ready last.
extern "C" void MaskworkReadLocale() {
  MASK_LOCALE_T& l = maskLocale;
  l.thousand = intlChar("sThousand", ",");
  l.decimal = intlChar("sDecimal", ".");
  l.dateSep = intlChar("sDate", "/");
  l.timeSep = intlChar("sTime", ":");
  char raw[16] = "m/d/yyyy";
  if (GetProfileStringA) GetProfileStringA("Intl", "sShortDate", "m/d/yyyy", raw, sizeof raw);
  std::string d;
  for (size_t i = 0; raw[i];) {
    char c = char(std::tolower(uint8_t(raw[i])));
    size_t n = 1;
    while (raw[i + n] && std::tolower(uint8_t(raw[i + n])) == c) ++n;
    // Years always get four letters, and day and month runs shrink to one. The locale's own
    // separator becomes '/', which mwFormatDateTime turns back on output. With '.' as separator,
    // "dd.MM.yy" becomes "d/m/yyyy".
    if (c == 'y') d += "yyyy";
    else if (c == 'm' || c == 'd') d += c;
    else if (c == l.dateSep) d.append(n, '/');
    else d.append(n, c);
    i += n;
  }
  std::snprintf(l.shortDate, sizeof l.shortDate, "%s", d.c_str());
  int lead = GetProfileIntA ? int(GetProfileIntA("Intl", "iTLZero", 0)) : 0;
  int clock24 = GetProfileIntA ? int(GetProfileIntA("Intl", "iTime", 0)) : 0;
  std::snprintf(l.timeLayout, sizeof l.timeLayout, "%s%s", lead ? "hh:mm:ss" : "h:mm:ss", clock24 ? "" : " ap");
  // Sunday, index 0, takes offset 6, and Monday, index 1, takes offset 0.
  for (int i = 0; i < 7; ++i)  // the locale's first day name is Monday's
    l.dayNames[i] = localeName(LOCALE_SDAYNAME1 + LCTYPE((i + 6) % 7), localeNames[i], DAYS[i]);
  for (int i = 0; i < 12; ++i)
    l.monthNames[i] = localeName(LOCALE_SMONTHNAME1 + LCTYPE(i), localeNames[7 + i], MONTHS[i]);
  l.ready = true;
}

// Without a mask the result is the locale's layout. With one, the mask says which fields appear
// and the locale says in what order and with which separators: under "m/d/yyyy" the mask "yyyy-dd"
// becomes "d/yyyy".
void mwCanonicalDateTimeMask(const char* mask, bool dateOn, bool timeOn, char* out, size_t size) {
  std::string date, time;
  if (!mask || !*mask) {
    if (dateOn) date = maskLocale.shortDate;
    if (timeOn) time = maskLocale.timeLayout;
  } else {
    std::string m;
    for (const char* p = mask; *p; ++p) m += char(std::tolower(uint8_t(*p)));
    bool day = m.find('d') != std::string::npos, year = m.find('y') != std::string::npos;
    bool month = false, minute = false;
    for (size_t i = 0; i < m.size(); ++i) {
      // Each run is judged once, at its first letter.
      if (m[i] != 'm' || (i > 0 && m[i - 1] == 'm')) continue;
      size_t n = 1;
      while (i + n < m.size() && m[i + n] == 'm') ++n;
      // A minute needs two letters to count; mwFormatDateTime likewise copies a single 'm' after
      // the hour as plain text.
      if (isMinuteRun(m, i)) minute = minute || n >= 2;
      else month = true;
    }
    bool hour = m.find('h') != std::string::npos, second = m.find("ss") != std::string::npos;
    if (dateOn) {
      // The locale's fields in its order, each with the separator before it.
      std::string pending;
      bool any = false;
      const char* l = maskLocale.shortDate;
      for (size_t i = 0; l[i];) {
        char c = l[i];
        if (c == 'd' || c == 'm' || c == 'y') {
          size_t n = 1;
          while (l[i + n] == c) ++n;
          bool keep = c == 'd' ? day : c == 'm' ? month : year;
          if (keep) {
            // The first field kept takes no separator, so dropping the leading month does not
            // leave a slash in front.
            if (any) date += pending;
            date.append(l + i, n);
            any = true;
          }
          // Cleared for dropped fields too, so their separator goes with them.
          pending.clear();
          i += n;
        } else {
          pending += c;
          ++i;
        }
      }
    }
    if (timeOn) {
      // The layout starts with "hh" or "h:", so its second character tells whether the locale
      // wants a leading zero.
      if (hour) time += maskLocale.timeLayout[1] == 'h' ? "hh" : "h";
      if (minute) time += time.empty() ? "mm" : ":mm";
      if (second) time += time.empty() ? "ss" : ":ss";
      if (!time.empty() && m.find("ap") != std::string::npos) time += " ap";
    }
  }
  std::string all = date;
  if (!date.empty() && !time.empty()) all += ' ';
  all += time;
  std::snprintf(out, size, "%s", all.c_str());
}

// Walks the mask in runs of one letter, ignoring case, and turns each run into its field or copies
// it. The result is cut to size - 1 characters, so size must be at least 1; the length is
// returned.
int mwFormatDateTime(const DATETIME_PARTS* r, const char* mask, bool dateOn, bool timeOn, char* out, size_t size,
                     bool editMode) {
  std::string s;
  const char* m = mask ? mask : "";
  // A leading Z makes an all-zero value an empty text. The year is not looked at, so a year
  // without month, day or time counts as zero too. In edit mode the Z is only skipped.
  if (*m == 'Z' || *m == 'z') {
    ++m;
    if (!editMode && !r->month && !r->day && !r->hour && !r->minute && !r->second && !r->millisecond) {
      out[0] = 0;
      return 0;
    }
  }
  bool twelve = false;
  // Found before the main loop because the hour normally stands ahead of the "ap" that makes it a
  // 12-hour one.
  for (const char* p = m; p[0] && p[1]; ++p)
    if (std::tolower(uint8_t(p[0])) == 'a' && std::tolower(uint8_t(p[1])) == 'p') twelve = true;
  // The weekday and the year are only shown for a date with both day and month.
  bool dateSet = r->day && r->month;
  char num[16];
  for (size_t i = 0; m[i];) {
    char c = char(std::tolower(uint8_t(m[i])));
    size_t n = 1;
    while (m[i + n] && std::tolower(uint8_t(m[i + n])) == c) ++n;
    switch (c) {
    case 'd':
      if (n <= 2) {
        // A missing day gives as many blanks as the run has letters, so the separators after a
        // "dd" keep their place.
        if (!r->day) s.append(n, ' ');
        else std::snprintf(num, sizeof num, n == 1 ? "%u" : "%02u", r->day), s += num;
      } else {
        const char* name = dateSet ? maskLocale.dayNames[mwWeekday(DateToJulian(r->year, r->month, r->day))] : nullptr;
        if (!name) s.append(n == 3 ? 3 : 9, ' ');
        else if (n == 3) s.append(name, std::min<size_t>(3, std::strlen(name)));
        else s += name;
      }
      break;
    case 'm': {
      // Finds an 'h' directly before the run or with one character between, as in "hh:mm", where
      // the run starts at 3 and index 1 is 'h'.
      bool minute = (i >= 1 && std::tolower(uint8_t(m[i - 1])) == 'h') ||
                    (i >= 2 && std::tolower(uint8_t(m[i - 2])) == 'h');
      if (minute) {
        if (n == 1) s += m[i];
        else std::snprintf(num, sizeof num, "%02u", r->minute), s += num;
      } else if (n <= 2) {
        if (!r->month) s.append(n, ' ');
        else std::snprintf(num, sizeof num, n == 1 ? "%u" : "%02u", r->month), s += num;
      } else {
        const char* name = r->month >= 1 && r->month <= 12 ? maskLocale.monthNames[r->month - 1] : nullptr;
        if (!name) s.append(n == 3 ? 3 : 9, ' ');
        else if (n == 3) s.append(name, std::min<size_t>(3, std::strlen(name)));
        else s += name;
      }
      break;
    }
    case 'y':
      // For 2024, "yy" gives 24, "yyy" gives 024 and "yyyy" gives 2024; a single 'y' is copied.
      if (n == 1) s += m[i];
      else if (!dateSet) s.append(n > 4 ? 4 : n, ' ');
      else if (n == 2) std::snprintf(num, sizeof num, "%02d", r->year % 100), s += num;
      else if (n == 3) std::snprintf(num, sizeof num, "%03d", r->year % 1000), s += num;
      else std::snprintf(num, sizeof num, "%04d", r->year), s += num;
      break;
    case 'h': {
      unsigned h = r->hour;
      // Hours 0 and 12 both show as 12, and 15 shows as 3.
      if (twelve) h = h % 12 == 0 ? 12 : h % 12;
      std::snprintf(num, sizeof num, n == 1 ? "%u" : "%02u", h), s += num;
      break;
    }
    case 's':
      if (n == 1) s += m[i];
      else std::snprintf(num, sizeof num, "%02u", r->second), s += num;
      break;
    case 'f':
      if (n == 1) s += m[i];
      else std::snprintf(num, sizeof num, "%u", unsigned(r->millisecond)), s += num;
      break;
    case 'a':
      if (n == 1 && std::tolower(uint8_t(m[i + 1])) == 'p') {
        // Each mask letter sets the case of one output letter: at 15:00 "AP" gives "PM" and "ap"
        // gives "pm".
        bool upper = std::isupper(uint8_t(m[i]));
        s += r->hour >= 12 ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
        s += std::isupper(uint8_t(m[i + 1])) ? 'M' : 'm';
        i += 2;
        continue;
      }
      s.append(m + i, n);
      break;
    case '/': s.append(n, maskLocale.dateSep); break;
    case ':': s.append(n, maskLocale.timeSep); break;
    case '\\':
      // The character after a backslash is copied as it is, even if it is a mask letter.
      if (m[i + 1]) s += m[i + 1], i += 2;
      else ++i;
      continue;
    case '[': {
      const char* close = std::strchr(m + i, ']');
      // Text in brackets is left out; without a closing bracket the rest of the mask is dropped.
      i = close ? size_t(close - m) + 1 : std::strlen(m);
      continue;
    }
    default: s.append(m + i, n); break;
    }
    i += n;
  }
  (void)dateOn, (void)timeOn;
  size_t len = std::min(s.size(), size - 1);
  std::memcpy(out, s.data(), len);
  out[len] = 0;
  return int(len);
}

// Reads by position and reports no errors; range checks are left to mwCheckDate and mwCheckTime.
// Fields the mask lacks keep their contents, so the caller clears the record first. A field beyond
// the end of the text reads as 0.
void mwParseDateTime(DATETIME_PARTS* r, const char* text, const char* mask) {
  bool hourSeen = false;
  size_t t = 0, tlen = std::strlen(text);
  for (size_t i = 0; mask[i];) {
    char c = char(std::tolower(uint8_t(mask[i])));
    if (c == 'a' && std::tolower(uint8_t(mask[i + 1])) == 'p') {
      char got = t < tlen ? char(std::tolower(uint8_t(text[t]))) : 'a';
      // Works on the hour already read, so "ap" must follow the hour in the mask; the canonical
      // mask puts it last. 3 with "pm" becomes 15, and 12 with "am" becomes 0. Text that has ended
      // counts as "am".
      if (got != 'a' && r->hour < 12) r->hour = uint8_t(r->hour + 12);
      if (got == 'a' && r->hour == 12) r->hour = 0;
      while (t < tlen && std::isalpha(uint8_t(text[t]))) ++t;
      i += 2;
      continue;
    }
    if (std::strchr("dfhmsy", c)) {
      size_t n = 1;
      while (std::tolower(uint8_t(mask[i + n])) == c) ++n;
      size_t take = std::min(n, tlen - t);
      // One digit more than the mask has letters is accepted, so "d" reads both 5 and 15. With
      // "m/d/yyyy" the text "3/15/2024" gives 3, 15 and 2024.
      if (t + take < tlen && std::isdigit(uint8_t(text[t + take]))) ++take;
      unsigned long v = 0;
      // The cap keeps a long row of digits from overflowing.
      for (size_t k = 0; k < take && std::isdigit(uint8_t(text[t + k])); ++k) v = std::min(v * 10 + unsigned(text[t + k] - '0'), 99999ul);
      t += take;
      i += n;
      switch (c) {
      case 'd': r->day = uint8_t(std::min(v, 255ul)); break;
      case 'f': r->millisecond = uint16_t(std::min(v, 65535ul)); break;
      case 'h': r->hour = uint8_t(std::min(v, 255ul)), hourSeen = true; break;
      case 'm':
        // An 'm' is the month until an hour has been read and the minute after that. The limit of
        // 255 matters for the checks: 300 cut to a byte would be 44 and pass as a minute.
        if (hourSeen) r->minute = uint8_t(std::min(v, 255ul));
        else r->month = uint8_t(std::min(v, 255ul));
        break;
      case 's': r->second = uint8_t(std::min(v, 255ul)); break;
      case 'y': r->year = int16_t(std::min(v, 32767ul)); break;
      }
      continue;
    }
    // Anything else in the mask passes over one character of the text, whichever it is, so another
    // separator than the locale's can be typed.
    if (t < tlen) ++t;
    ++i;
  }
}

// Corrects the record in place and returns false if the month or day was out of range. Widening a
// short year is no failure.
bool mwCheckDate(DATETIME_PARTS* r, bool year, bool month, bool day) {
  bool ok = true;
  // The year comes first because the length of February depends on the full year.
  if (year) {
    if (r->year >= 0 && r->year <= 99) r->year = int16_t(MaskworkWidenYear(r->year));
    else if (r->year > 2200) r->year = int16_t(r->year / 100 + 1900);
  }
  // Must come before the day check, which uses the month as an index into MONTH_DAYS.
  if (month && r->month > 12) ok = false, r->month = 12;
  if (day) {
    // No month means an empty date: the day is cleared and the date passes. A day of 0 with a
    // month set fails but stays 0.
    if (r->month == 0) r->day = 0;
    else {
      int limit = r->month == 2 && !isLeap(r->year) ? 28 : MONTH_DAYS[r->month - 1];
      if (r->day > limit) ok = false, r->day = uint8_t(limit);
      else if (r->day == 0) ok = false;
    }
  }
  return ok;
}

// Moves each field to the nearest allowed value and returns false if it had to. The hour's range
// is 1 to 12 or up to 23, so 0 becomes 1 only on the 12-hour clock.
bool mwCheckTime(DATETIME_PARTS* r, bool twelveHour, bool hour, bool minute, bool second) {
  bool ok = true;
  if (hour) {
    if (!twelveHour && r->hour > 23) ok = false, r->hour = 23;
    if (twelveHour && r->hour == 0) ok = false, r->hour = 1;
    if (twelveHour && r->hour > 12) ok = false, r->hour = 12;
  }
  if (minute && r->minute > 59) ok = false, r->minute = 59;
  if (second && r->second > 59) ok = false, r->second = 59;
  return ok;
}
