// Date texts in the US English forms and decimal texts.
#include "platform/com/vartext.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/com/oledate.h"

namespace {
bool knownLocale(LCID lcid) {
  return lcid == LOCALE_NEUTRAL || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_EN_US;
}

HRESULT toBstr(const std::string& text, BSTR* out) {
  std::u16string wide(text.begin(), text.end());
  *out = SysAllocStringLen(wide.data(), uint32_t(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::string dateText(const SYSTEMTIME& t) {
  char b[24];
  std::snprintf(b, sizeof b, "%u/%u/%04u", unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wYear));
  return b;
}

std::string timeText(const SYSTEMTIME& t) {
  // Hours 0 and 12 both show as 12: 0 gives 12 AM, 12 gives 12 PM and 13 gives 1 PM.
  unsigned hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
  char b[24];
  std::snprintf(b, sizeof b, "%u:%02u:%02u %s", hour, unsigned(t.wMinute), unsigned(t.wSecond),
                t.wHour < 12 ? "AM" : "PM");
  return b;
}

// A cursor over the text being read as a date.
struct Reader {
  std::string s;
  size_t at = 0;
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) at++;
  }
  // A run of `min` to `max` digits; false (and `at` kept) otherwise.
  bool digits(size_t min, size_t max, unsigned* v) {
    size_t start = at;
    unsigned n = 0;
    while (at < s.size() && at - start < max && s[at] >= '0' && s[at] <= '9') n = n * 10 + unsigned(s[at++] - '0');
    // A further digit after max is a failure, not the start of the next field: "123" read with max
    // 2 is refused and does not give 12.
    if (at - start < min || (at < s.size() && s[at] >= '0' && s[at] <= '9')) {
      at = start;
      return false;
    }
    *v = n;
    return true;
  }
  bool literal(char c) {
    if (at < s.size() && s[at] == c) return ++at, true;
    return false;
  }
  bool word(const char* w) {   // without regard to case
    size_t n = 0;
    while (w[n]) n++;
    // Compared by what is left, so the loop below cannot run past the end.
    if (s.size() - at < n) return false;
    for (size_t i = 0; i < n; i++)
      if ((s[at + i] | 0x20) != (w[i] | 0x20)) return false;
    at += n;
    return true;
  }
  bool atEnd() const { return at == s.size(); }
  bool atBlankOrEnd() const { return at == s.size() || s[at] == ' ' || s[at] == '\t'; }
};

// "M/D/YYYY" or "YYYY-MM-DD".
bool readDate(Reader* r, SYSTEMTIME* t) {
  // Each form is tried from the same start, and t is written only when a whole form matches. The
  // numbers are not range checked here; that is left to SystemTimeToVariantTime in VarDateFromStr.
  size_t start = r->at;
  unsigned a, b, c;
  if (r->digits(1, 2, &a) && r->literal('/') && r->digits(1, 2, &b) && r->literal('/') && r->digits(4, 4, &c) &&
      r->atBlankOrEnd()) {
    t->wMonth = uint16_t(a), t->wDay = uint16_t(b), t->wYear = uint16_t(c);
    return true;
  }
  r->at = start;
  if (r->digits(4, 4, &a) && r->literal('-') && r->digits(1, 2, &b) && r->literal('-') && r->digits(1, 2, &c) &&
      r->atBlankOrEnd()) {
    t->wYear = uint16_t(a), t->wMonth = uint16_t(b), t->wDay = uint16_t(c);
    return true;
  }
  r->at = start;
  return false;
}

// "h:mm[:ss]" with "AM" or "PM" (hours 1 to 12), or 24-hour "hh:mm[:ss]".
bool readTime(Reader* r, SYSTEMTIME* t) {
  unsigned h, m, s = 0;
  // Unlike readDate, a failure here does not put the cursor back; the caller gives up on the text.
  if (!r->digits(1, 2, &h) || !r->literal(':') || !r->digits(1, 2, &m)) return false;
  // A second colon commits to seconds, so "10:30:" is refused.
  if (r->literal(':') && !r->digits(1, 2, &s)) return false;
  size_t beforeMark = r->at;
  r->blanks();
  bool am = r->word("AM"), pm = !am && r->word("PM");
  if (am || pm) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    h = h % 12 + (pm ? 12 : 0);
  } else {
    r->at = beforeMark;
  }
  if (h > 23 || m > 59 || s > 59) return false;
  t->wHour = uint16_t(h), t->wMinute = uint16_t(m), t->wSecond = uint16_t(s);
  return true;
}
}  // namespace

LCID GetThreadLocale() { return LOCALE_EN_US; }

HRESULT VarBstrFromDate(DATE date, LCID lcid, uint32_t flags, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!knownLocale(lcid)) return DISP_E_UNKNOWNLCID;
  SYSTEMTIME t;
  if (!VariantTimeToSystemTime(date, &t)) return E_INVALIDARG;
  bool midnight = t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0;
  bool dayZero = t.wYear == 1899 && t.wMonth == 12 && t.wDay == 30;
  // Day 0 is tested before midnight, so the date 0.0 gives "12:00:00 AM" and not a date.
  if ((flags & VAR_TIMEVALUEONLY) || dayZero) return toBstr(timeText(t), out);
  if (midnight) return toBstr(dateText(t), out);
  return toBstr(dateText(t) + " " + timeText(t), out);
}

HRESULT VarDateFromStr(const OLECHAR* text, LCID lcid, uint32_t flags, DATE* out) {
  if (!text || !out) return E_INVALIDARG;
  if (!knownLocale(lcid)) return DISP_E_UNKNOWNLCID;
  Reader r;
  for (const OLECHAR* p = text; *p; p++) {
    if (*p > 0x7F) return DISP_E_TYPEMISMATCH;
    r.s.push_back(char(*p));
  }
  // Starts at 30 December 1899, day 0, so a time without a date yields just the fraction of a day.
  // The third field is the day of the week.
  SYSTEMTIME t{1899, 12, 0, 30, 0, 0, 0, 0};
  r.blanks();
  // The result is not needed: without a date the cursor is back where it was and t keeps day 0, so
  // the same text is tried as a time.
  readDate(&r, &t);
  r.blanks();
  if (!r.atEnd() && !readTime(&r, &t)) return DISP_E_TYPEMISMATCH;
  r.blanks();
  // Blank text would otherwise get this far and read as day 0 at midnight.
  if (!r.atEnd() || r.s.find_first_not_of(" \t") == std::string::npos) return DISP_E_TYPEMISMATCH;
  // Done after parsing, so a date in the text must still have a valid form before it is discarded.
  if (flags & VAR_TIMEVALUEONLY) t.wYear = 1899, t.wMonth = 12, t.wDay = 30;
  double d;
  if (!SystemTimeToVariantTime(&t, &d)) return DISP_E_TYPEMISMATCH;
  *out = d;
  return S_OK;
}

HRESULT VarBstrFromDec(const DECIMAL* value, LCID lcid, uint32_t, BSTR* out) {
  if (!value || !out) return E_INVALIDARG;
  *out = nullptr;
  VARIANT v, text;
  v.decVal = *value;
  // Has to follow the copy above, which overwrites all 16 bytes including the type. A DECIMAL owns
  // nothing, so v needs no clearing.
  v.vt = VT_DECIMAL;   // the type shares the DECIMAL's reserved word
  VariantInit(&text);
  HRESULT hr = VariantChangeTypeEx(&text, &v, lcid, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *out = text.bstrVal;
  // The caller now owns the text's BSTR, so the local VARIANT is not cleared.
  return S_OK;
}
