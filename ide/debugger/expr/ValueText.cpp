// The text forms of the value types and their text input.
#include "expr/ValueText.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "datetime.h"
#include "engine/TextHelpers.h"
#include "engine/ValueOperations.h"
#include "number.h"
#include "platform/com/oledate.h"
#include "platform/com/vartext.h"

namespace expr {
HRESULT (*DateTextConverter)(DATE, LCID, uint32_t, BSTR*) = VarBstrFromDate;

namespace {
const char INVALID_DATETIME[] = "Invalid DateTime";
const char CONVERSION_ERROR[] = "type conversion error";
enum : size_t { DATE_BUFFER = 80, DATE_INPUT_BUFFER = 84 };

// The runtime's conversions read their settings from the process-wide
// records, which get the debugger's fixed answers once.
void useFixedSettings() {
  static std::once_flag once;
  // Every function here that calls a runtime conversion comes through this first; call_once makes
  // concurrent first callers wait until the settings are complete.
  std::call_once(once, dbg::NumShimInit);
}

// A full NUMBER or DECIMAL text without its trailing fraction zeros and point.
std::string trimmed(const char* text) {
  // Zeros go first, then the point: "12.500" becomes "12.5" and "100.00" becomes "100." and then
  // "100", because the zero loop stops at the point. The text must therefore contain a point; a
  // bare "100" would shrink to "1".
  std::string s(text);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string narrow(BSTR b) {
  // SysStringLen answers 0 for a null BSTR, so null gives an empty text. Taking the stored length
  // also keeps any zero characters inside the string.
  std::u16string w(b ? b : u"", SysStringLen(b));
  return dbg::WideToAnsiString(w);
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The platform's text of a date-time; "Invalid DateTime" when the fields or
// the text are refused (the text conversion is then not called).
std::string oleDateText(const SYSTEMTIME& t, uint32_t flags) {
  double date;
  // This call answers 0 for refusal, while the text conversion below answers an HRESULT, hence the
  // two different tests.
  if (!SystemTimeToVariantTime(&t, &date)) return INVALID_DATETIME;
  BSTR b = nullptr;
  if (FAILED(DateTextConverter(date, LOCALE_USER_DEFAULT, flags, &b))) return INVALID_DATETIME;
  std::string text = narrow(b);
  SysFreeString(b);
  return text;
}

// The rest of the line read as a date; false when there is none or the
// platform refuses it. A field the date cannot give is 65535.
bool readOleDate(std::istream& in, uint32_t flags, SYSTEMTIME* t) {
  std::string line;
  if (!std::getline(in, line)) return false;
  std::u16string w = widen(line);
  double date;
  if (FAILED(VarDateFromStr(w.c_str(), LOCALE_USER_DEFAULT, flags, &date))) {
    // The line was read successfully, so the stream still looks good; the refusal has to be
    // recorded by hand for callers that test it.
    in.setstate(std::ios::failbit);
    return false;
  }
  // This case still counts as success. The 65535 fields reach the caller, where a DATETIME's
  // signed year turns into -1.
  if (!VariantTimeToSystemTime(date, t)) *t = SYSTEMTIME{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0};
  return true;
}

// One token converted with `convert`, which reports through the error slot.
template <typename T, typename F>
std::istream& readToken(std::istream& in, T& v, F convert) {
  std::string word;
  // Without a token the extraction itself has set the failure state, and `v` is left alone.
  if (!(in >> word)) return in;
  useFixedSettings();
  // An error left in the slot by an earlier conversion would otherwise make this one look failed.
  dbg::NumShimClearError();
  convert(word.c_str(), &v);
  if (dbg::NumShimGetError() != 0) in.setstate(std::ios::failbit);
  return in;
}
}  // namespace

std::ostream& operator<<(std::ostream& out, const CMXDate& v) {
  useFixedSettings();
  char buf[DATE_BUFFER] = {};
  dateToText(&v.day, buf);
  return out << buf;
}

std::istream& operator>>(std::istream& in, CMXDate& v) {
  // The extra parentheses keep this from being parsed as a function declaration. Reading through
  // buffer iterators takes line ends too and sets no failure state at the end of the input.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  v = DateFromStdString(text);
  return in;
}

std::ostream& operator<<(std::ostream& out, const DateTime& v) {
  // The third field is the weekday, which is left 0, and the last is the milliseconds: the
  // fraction of the value never shows in the text.
  SYSTEMTIME t{uint16_t(v.year), v.month, 0, v.day, v.hour, v.minute, v.second, 0};
  return out << oleDateText(t, 0);
}

std::istream& operator>>(std::istream& in, DateTime& v) {
  SYSTEMTIME t;
  // A refused text leaves `v` as it was; an accepted one resets the fraction to 0.
  if (readOleDate(in, 0, &t)) v = DateTime{int16_t(t.wYear), t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 0};
  return in;
}

std::ostream& operator<<(std::ostream& out, const TimeSpan& v) {
  return out << unsigned(v.day) << ':' << unsigned(v.hour) << ':' << unsigned(v.minute) << ':' << unsigned(v.second);
}

std::istream& operator>>(std::istream& in, TimeSpan& v) {
  std::string line;
  if (!std::getline(in, line)) return in;
  std::istringstream fields(line);
  long long n[4];
  for (int i = 0; i < 4; i++) {
    // The colon must follow the number directly, while blanks after it are skipped by the next
    // extraction: "1: 2:3:4" is read, "1 :2:3:4" fails.
    if (i > 0 && fields.get() != ':') return in.setstate(std::ios::failbit), in;
    if (!(fields >> n[i])) return in.setstate(std::ios::failbit), in;
  }
  // The value is assigned only once all four numbers are in, so a failure cannot leave it half
  // changed. The casts keep the low 16 bits: 65537 becomes 1 and -1 becomes 65535.
  v.day = uint16_t(n[0]), v.hour = uint16_t(n[1]), v.minute = uint16_t(n[2]), v.second = uint16_t(n[3]);
  return in;
}

std::ostream& operator<<(std::ostream& out, const CY& v) {
  VARIANT c, text;
  VariantInit(&c);
  VariantInit(&text);
  c.vt = VT_CY;
  c.cyVal = v.int64;
  // If the conversion fails nothing is written, and `text` is still the empty VARIANT that
  // VariantClear accepts. Only `text` needs clearing, since a currency owns no memory.
  if (SUCCEEDED(VariantChangeTypeEx(&text, &c, LOCALE_USER_DEFAULT, 0, VT_BSTR))) out << narrow(text.bstrVal);
  VariantClear(&text);
  return out;
}

std::istream& operator>>(std::istream& in, CY& v) {
  std::string word;
  if (!(in >> word)) return in;
  std::u16string w = widen(word);
  VARIANT text, c;
  VariantInit(&text);
  VariantInit(&c);
  text.vt = VT_BSTR;
  // `text` owns this string from here on, and the VariantClear below frees it on both outcomes.
  text.bstrVal = SysAllocStringLen(w.data(), uint32_t(w.size()));
  if (SUCCEEDED(VariantChangeTypeEx(&c, &text, LOCALE_USER_DEFAULT, 0, VT_CY))) v.int64 = c.cyVal;
  else in.setstate(std::ios::failbit);
  VariantClear(&text);
  return in;
}

std::ostream& operator<<(std::ostream& out, const ProgramAddress& v) {
  char buf[12];
  // Eight digits and the terminator fit the 12 bytes; 0x1F is written as 0000001F.
  std::snprintf(buf, sizeof buf, "%08X", unsigned(v.value));
  return out << buf;
}

std::ostream& operator<<(std::ostream& out, const CMXStruct& v) { return out << v.Text(); }
std::ostream& operator<<(std::ostream& out, const CMXArray& v) { return out << v.Text(); }
std::ostream& operator<<(std::ostream& out, const CMXRowID& v) { return out << v.text; }
// The recursion through ResultToText ends after one step, because ResultFromVariant gives no
// result of kind VARIANT.
std::ostream& operator<<(std::ostream& out, const CMXVariant& v) { return out << ResultToText(ResultFromVariant(v)); }

// Overload resolution prefers this function to the template for a double, and ResultToText relies
// on that. Fifteen digits print 0.1 as "0.1", where 17 would show the binary rounding.
std::string ToText(double value) {
  std::ostringstream s;
  s.precision(15);
  s << value;
  return s.str();
}

std::string ResultToText(const ResultType& result) {
  std::string text;
  // ForKind passes the kind as a compile-time constant, so each instance reads the value with its
  // own type. It answers false for a kind it does not know, and the text is then not used.
  bool known = ForKind(result.Kind(), [&](auto k) {
    if constexpr (k.value == TYPE_STRING) text = result.GetValue<TYPE_STRING>();
    else text = ToText(result.template GetValue<k.value>());
  });
  if (!known) throw std::logic_error("unhandled type");
  return text;
}

int32_t ConvertTextToLong(const std::string& text) {
  if (text.empty()) return 0;
  std::istringstream in(text);
  // The "$" is taken off the stream before the base changes: "$1F" gives 31. "$FFFFFFFF" does not
  // wrap to -1 but throws, as it is above the signed limit.
  if (text[0] == '$') {
    in.get();
    in >> std::hex;
  }
  int32_t v = 0;
  in >> v;
  if (in.fail() || in.bad()) throw std::runtime_error(CONVERSION_ERROR);
  return v;
}

MXBCD_T ConvertTextToBcd(const std::string& text) {
  MXBCD_T v{};
  // Only a text of length 0 is zero; one of blanks alone has no token, so the extraction fails and
  // this throws.
  if (text.empty()) return v;
  std::istringstream in(text);
  in >> v;
  if (in.fail() || in.bad()) throw std::runtime_error(CONVERSION_ERROR);
  return v;
}

MXBCD_T BcdFromText(const std::string& text) { return ConvertTextToBcd(text); }

CMXDate DateFromStdString(const std::string& text) {
  // The conversion works on a copy of at most 83 characters.
  char buf[DATE_INPUT_BUFFER];
  // One byte of the buffer is reserved for the terminator.
  size_t n = text.size() < sizeof buf - 1 ? text.size() : sizeof buf - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  useFixedSettings();
  CMXDate d{};
  dateFromText(buf, &d.day);
  return d;
}

void CopyValue12(void* destination, const void* source) {
  // Going through a local copy allows the two places to overlap and to have any alignment.
  uint32_t words[3];
  std::memcpy(words, source, sizeof words);
  std::memcpy(destination, words, sizeof words);
}
}  // namespace expr

// This operator stands in the global namespace, where argument-dependent lookup finds it for a
// global type, so it must name the helpers of expr explicitly.
std::ostream& operator<<(std::ostream& out, const NUMBER_T& v) {
  expr::useFixedSettings();
  char buf[NUM_TEXT_SIZE] = {};
  numToText(&v, buf, -1, 0);
  return out << expr::trimmed(buf);
}

std::istream& operator>>(std::istream& in, NUMBER_T& v) { return expr::readToken(in, v, numFromText); }

std::ostream& operator<<(std::ostream& out, const DECIMAL_T& v) {
  expr::useFixedSettings();
  char buf[DEC_TEXT_SIZE] = {};
  decToText(&v, buf, -1, 0);
  return out << expr::trimmed(buf);
}

std::istream& operator>>(std::istream& in, DECIMAL_T& v) { return expr::readToken(in, v, decFromText); }


namespace dbg {
std::ostream& operator<<(std::ostream& out, const TIME_STRUCT& v) {
  // The date is only a valid filler, as the conversion needs a complete one; the time-only flag
  // keeps it out of the text.
  SYSTEMTIME t{2000, 1, 0, 1, v.hour, v.minute, v.second, 0};
  return out << expr::oleDateText(t, VAR_TIMEVALUEONLY);
}

std::istream& operator>>(std::istream& in, TIME_STRUCT& v) {
  SYSTEMTIME t;
  // Only the time of day is taken; whatever date the platform supplied is dropped.
  if (expr::readOleDate(in, VAR_TIMEVALUEONLY, &t)) v = TIME_STRUCT{t.wHour, t.wMinute, t.wSecond};
  return in;
}

}  // namespace dbg
