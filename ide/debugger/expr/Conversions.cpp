// Operand conversions between the kinds of results and from typed text.
#include "expr/Conversions.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "expr/ValueText.h"

namespace expr {
namespace {
[[noreturn]] void conversionError() { throw std::runtime_error("type conversion error"); }

// bool is arithmetic too, but it has its own rule in convertValue and must not be caught by the
// numeric one.
template <typename T>
constexpr bool isBinaryTarget = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The kinds whose values convert numerically to the binary targets.
constexpr bool isBinaryKind(int32_t k) {
  switch (k) {
    case TYPE_INTEGER: case TYPE_BIGINT: case TYPE_REAL: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_UBIGINT: case TYPE_LOGICAL: case TYPE_BOOLEAN:
      return true;
    default:
      return false;
  }
}

// A stream over the text in the classic format (blanks skipped, decimal).
struct TextStream : std::istringstream {
  // The classic locale keeps the decimal point and digit grouping independent of the locale the
  // process runs in.
  explicit TextStream(const std::string& text) : std::istringstream(text) { imbue(std::locale::classic()); }
  void check() {
    // Reaching the end of the text is no error, and characters left over are not looked at:
    // "12abc" read as a double gives 12.
    if (fail() || bad()) conversionError();
  }
};

template <typename T>
T readFormatted(const std::string& text) {
  TextStream in(text);
  T v{};
  in >> v;
  in.check();
  return v;
}

// An optional sign and decimal digits; the magnitude must fit T, a minus
// sign makes its two's complement.
template <typename T>
T readUnsigned(const std::string& text) {
  TextStream in(text);
  in >> std::ws;
  // The sign is taken by hand because the stream would itself accept "-1" for an unsigned type and
  // wrap it in 64 bits, which would then fail the range test. For uint16_t, "-1" has magnitude 1
  // and gives 65535, while "70000" is an error.
  bool negative = false;
  int c = in.peek();
  if (c == '+' || c == '-') negative = c == '-', in.get();
  // Extraction would skip blanks or accept another sign here, so "- 5" and "--5" are refused
  // first.
  if (!std::isdigit(in.peek())) conversionError();
  uint64_t magnitude = 0;
  in >> magnitude;
  in.check();
  if (magnitude > std::numeric_limits<T>::max()) conversionError();
  T v = T(magnitude);
  return negative ? T(T(0) - v) : v;
}

// Hexadecimal digits, an "0x" allowed first, at most 32 bits.
ProgramAddress readAddress(const std::string& text) {
  TextStream in(text);
  in >> std::ws;
  // This refuses a sign. An "0x" passes because its "0" is a digit, and the hexadecimal extraction
  // then takes the prefix: "0x1F" gives 31.
  if (!std::isxdigit(in.peek())) conversionError();
  uint64_t v = 0;
  in >> std::hex >> v;
  in.check();
  // Reading into 64 bits lets a value such as "100000000" be seen as too large instead of being
  // cut to 32 bits.
  if (v > UINT32_MAX) conversionError();
  return ProgramAddress{uint32_t(v)};
}

// A real truncated toward zero into an integer type, held at the type's
// limits; NaN gives 0.
template <typename T, typename S>
T truncated(S v) {
  long double x = v;
  if (std::isnan(x)) return 0;
  // The limits are tested before the cast, as casting an out-of-range real to an integer is
  // undefined. They lie one beyond the type's own because the fraction is dropped: for unsigned
  // char 255.9 gives 255 by truncation, 256 is held at 255, and -0.5 gives 0.
  if (x <= static_cast<long double>(std::numeric_limits<T>::min()) - 1) return std::numeric_limits<T>::min();
  if (x >= static_cast<long double>(std::numeric_limits<T>::max()) + 1) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The ordinary conversion between binary numbers.
template <typename T, typename S>
T numeric(S v) {
  if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
    return truncated<T>(v);
  } else if constexpr (std::is_same_v<S, double> && std::is_same_v<T, float>) {
    // Beyond float's range a finite value goes to the infinity of its sign.
    if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
      return v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
  } else {
    // Integers keep their low bits: 300 as unsigned char gives 44.
    return static_cast<T>(v);
  }
}

// The value `v` of kind K as T, by the rule of K's row and T's column.
template <typename T, int32_t K>
T convertValue(const KindValue<K>& v) {
  // The order of the tests matters: a value already of type T is returned as it is, and the
  // special targets come before the general rules for the source kind.
  if constexpr (std::is_same_v<T, KindValue<K>>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    if constexpr (K == TYPE_STRING) return TextToLogical(v);
    else return ConvertTextToLong(ToText(v)) != 0;
  } else if constexpr (std::is_same_v<T, MXBCD_T>) {
    if constexpr (K == TYPE_STRING) return ConvertTextToBcd(v);
    else if constexpr (K == TYPE_DATE) return v.day;
    else return ConvertTextToBcd(ToText(v));
  } else if constexpr (std::is_same_v<T, CMXDate>) {
    if constexpr (K == TYPE_STRING) return DateFromStdString(v);
    else if constexpr (K == TYPE_NUMBER) return CMXDate{v};
    else return CMXDate{convertValue<MXBCD_T, K>(v)};
  } else if constexpr (K == TYPE_STRING) {
    return ConvertTextTo<T>(v);
  } else if constexpr (isBinaryTarget<T> && K == TYPE_DATE) {
    // A DATE is read through the text of its day number, not through its text as a date.
    return ConvertTextTo<T>(ToText(v.day));
  } else if constexpr (isBinaryTarget<T> && isBinaryKind(K)) {
    return numeric<T>(v);
  } else {
    return ConvertTextTo<T>(ToText(v));
  }
}
}  // namespace

template <typename T>
T ConvertTextTo(const std::string& text) {
  // The stream readers would report an empty text as an error, so it is answered before they are
  // reached.
  if (text.empty()) return T{};
  // unsigned char is kept out of readUnsigned so that it is read as a character: "7" gives 55, the
  // code of the digit, not 7.
  if constexpr (std::is_same_v<T, int32_t>) return ConvertTextToLong(text);
  else if constexpr (std::is_same_v<T, MXBCD_T>) return ConvertTextToBcd(text);
  else if constexpr (std::is_same_v<T, ProgramAddress>) return readAddress(text);
  else if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, unsigned char>) return readUnsigned<T>(text);
  else return readFormatted<T>(text);
}

template <typename T>
T ConvertResult(const ResultType& result) {
  int32_t kind = result.Kind();
  // The unsigned comparison also catches negative kinds. ForKind is thus reached only with a kind
  // that has a value type.
  if (uint32_t(kind) > TYPE_ROWID || kind == TYPE_UNASSIGNED) throw std::logic_error("unhandled type");
  T out{};
  // ForKind turns the kind into a constant, which selects both the value's type and the conversion
  // rule.
  ForKind(kind, [&](auto k) { out = convertValue<T, k.value>(result.template GetValue<k.value>()); });
  return out;
}

bool TextToLogical(const std::string& text) {
  auto is = [&](const char* word) {
    // The whole text must match: a shorter one fails inside the loop, a longer one at the length
    // test. The word itself must be given in lower case.
    size_t i = 0;
    for (; word[i]; i++)
      if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return i == text.size();
  };
  if (is("true")) return true;
  if (is("false")) return false;
  return ConvertTextToLong(text) != 0;
}

// The templates are defined only in this source, so a new target must be added to these lists or
// its users will not link. bool and CMXDate are in the second list alone, because convertValue
// handles them without ConvertTextTo.
#define EXPR_TEXT_TARGET(T) template T ConvertTextTo<T>(const std::string&);
#define EXPR_TARGET(T) template T ConvertResult<T>(const ResultType&);
EXPR_TEXT_TARGET(int32_t) EXPR_TEXT_TARGET(int64_t) EXPR_TEXT_TARGET(double) EXPR_TEXT_TARGET(float)
EXPR_TEXT_TARGET(char) EXPR_TEXT_TARGET(unsigned char) EXPR_TEXT_TARGET(int16_t) EXPR_TEXT_TARGET(uint16_t)
EXPR_TEXT_TARGET(uint32_t) EXPR_TEXT_TARGET(uint64_t) EXPR_TEXT_TARGET(MXBCD_T) EXPR_TEXT_TARGET(ProgramAddress)
EXPR_TEXT_TARGET(TIME_STRUCT) EXPR_TEXT_TARGET(DateTime) EXPR_TEXT_TARGET(CY) EXPR_TEXT_TARGET(TimeSpan)
EXPR_TEXT_TARGET(SUPERBCD_s)
EXPR_TARGET(int32_t) EXPR_TARGET(int64_t) EXPR_TARGET(double) EXPR_TARGET(float) EXPR_TARGET(char)
EXPR_TARGET(unsigned char) EXPR_TARGET(int16_t) EXPR_TARGET(uint16_t) EXPR_TARGET(uint32_t) EXPR_TARGET(uint64_t)
EXPR_TARGET(bool) EXPR_TARGET(MXBCD_T) EXPR_TARGET(CMXDate) EXPR_TARGET(ProgramAddress) EXPR_TARGET(TIME_STRUCT)
EXPR_TARGET(DateTime) EXPR_TARGET(CY) EXPR_TARGET(TimeSpan) EXPR_TARGET(SUPERBCD_s)
#undef EXPR_TEXT_TARGET
#undef EXPR_TARGET
}  // namespace expr
