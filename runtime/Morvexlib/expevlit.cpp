// The literal path of expEvalTextAs: a text that is one number or date
// literal is read straight into the register's slot of the wanted type.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datetime.h"
#include "expprivate.h"
#include "mxerror.h"
#include "number.h"
#include "typegard_load.h"
#include "vmstate.h"

namespace {
enum : int32_t {
  ERR_BAD_LITERAL = 51,
  LITERAL_MAX = 255,
  INTEGER_DIGITS = 8,     // up to this many digits: INTEGER
  NUMBER_DIGITS = 14,     // NUMBER
  DECIMAL_DIGITS = 16,    // DECIMAL, more: REAL
  NUMBER_FRACTION = 8,
  EXPONENT_MAX = 308,
  CURRENCY_FRACTION = 4,
  TYPES_CONTEXT = 1000,
};

// Zero is left out so that the loops skipping blanks stop at the end of the text.
bool isBlank(char c) { return c >= 1 && c <= ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int digitRun(const char* p) {
  int n = 0;
  while (isDigit(p[n])) ++n;
  return n;
}

// The type of the number or date literal at p, and its end.
int32_t scanNumber(const char* p, const char** end) {
  // Both separators are settings, so the same text can scan differently: 12.5.2024 is a date only
  // while the point is one of them.
  const char dateSep = dateSettings.separator;
  const char decSep = numFormat.decimalSeparator;
  const char* q = p;
  if (*q == '-') ++q;
  int whole = digitRun(q);
  if (whole == 0) {
    *end = q;
    return TYPE_STRING;
  }
  const char* r = q + whole;
  // Day/month/year with the date separator.
  if (whole <= 4 && *r == dateSep) {
    // 12/5/2024 has all three parts and is a date. 12/5 falls through and ends at the slash as an
    // INTEGER, so expEvalLiteral sees the rest and declines it.
    int second = digitRun(r + 1);
    const char* s = r + 1 + second;
    if (second >= 1 && second <= 2 && *s == dateSep) {
      int third = digitRun(s + 1);
      if (third >= 1 && third <= 4) {
        *end = s + 1 + third;
        return TYPE_DATE;
      }
    }
    *end = r;
    return TYPE_INTEGER;
  }
  // The count of whole digits picks the type: 8 give INTEGER, 9 NUMBER, 15 DECIMAL and 17 REAL.
  int32_t type = whole <= INTEGER_DIGITS ? TYPE_INTEGER
                 : whole <= NUMBER_DIGITS ? TYPE_NUMBER
                 : whole <= DECIMAL_DIGITS ? TYPE_DECIMAL : TYPE_REAL;
  bool fraction = false;
  if (*r == decSep) {
    int second = digitRun(r + 1);
    const char* s = r + 1 + second;
    if (second >= 1 && second <= 2 && *s == decSep) {   // a date written with the decimal separator
      int third = digitRun(s + 1);
      // error() returns, so the scan goes on and still reports a date, with the error left
      // pending.
      if (third == 0) error(ERR_BAD_LITERAL);
      *end = s + 1 + third;
      return TYPE_DATE;
    }
    fraction = true;
    if (type == TYPE_INTEGER) type = TYPE_NUMBER;
    // Fraction digits can only widen the type: 12.5 is a NUMBER, nine fraction digits make it
    // DECIMAL and seventeen make it REAL.
    if (second > DECIMAL_DIGITS)
      type = TYPE_REAL;
    else if (second > NUMBER_FRACTION && type == TYPE_NUMBER)
      type = TYPE_DECIMAL;
    r = s;
  }
  if (*r == 'E' || *r == 'e') {
    const char* s = r + 1;
    if (*s == '+' || *s == '-') ++s;
    int digits = digitRun(s);
    // Without digits the E is not consumed, so 12E leaves a rest and is not taken as a literal.
    if (digits > 0) {
      // Steps back over a minus so that atoi reads it too: 1.5E-309 gives -309, whose size is
      // above 308. s[-1] is at least the E, so it lies within the text.
      if (fraction && std::abs(std::atoi(s - (s[-1] == '-' ? 1 : 0))) > EXPONENT_MAX)
        error(NUM_ERR_OUT_OF_RANGE);
      type = TYPE_REAL;
      r = s + digits;
    }
  }
  *end = r;
  return type;
}

// Digits with at most four fraction digits, in ten-thousandths.
int64_t currencyFromText(const char* text) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  bool negative = *p == '-';
  uint64_t value = 0;
  // -1 means that no point has been seen; from 0 on it counts the fraction digits. 12.34 collects
  // 1234 with a count of 2, and the loop below multiplies twice to give 123400. 1.23456 stops
  // after four fraction digits at 12345.
  int fraction = -1;
  for (; *p && fraction < CURRENCY_FRACTION; ++p) {
    if (isDigit(*p)) {
      value = value * 10 + uint64_t(*p - '0');
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    }
  }
  for (int i = fraction < 0 ? 0 : fraction; i < CURRENCY_FRACTION; ++i) value *= 10;
  // Negating in unsigned arithmetic avoids signed overflow for the lowest value.
  return int64_t(negative ? 0 - value : value);
}

// TIME and DATETIME texts are read by the date-time library.
void timeFromText(const char* text, int32_t type) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(TYPES_CONTEXT, TG_OP_CREATE, TG_KIND_DATETIME, TG_ARG_T(&handle));
  bool time = type == TYPE_TIME;
  int32_t context = time ? vm.currentLine : TYPES_CONTEXT;
  sysTypesCall(context, TG_OP_PARSE, TG_KIND_DATETIME, handle, TG_ARG_T(text), time ? 1 : 0);
  auto field = [&](int32_t op) { return uint16_t(sysTypesCall(context, op, TG_KIND_DATETIME, handle)); };
  if (time) {
    valReg.time.hour = field(TG_OP_HOUR);
    valReg.time.minute = field(TG_OP_MINUTE);
    valReg.time.second = field(TG_OP_SECOND);
  } else {
    valReg.datetime.year = int16_t(field(TG_OP_YEAR));
    valReg.datetime.month = field(TG_OP_MONTH);
    valReg.datetime.day = field(TG_OP_DAY);
    valReg.datetime.hour = field(TG_OP_HOUR);
    valReg.datetime.minute = field(TG_OP_MINUTE);
    valReg.datetime.second = field(TG_OP_SECOND);
  }
  // The handle made above belongs to this function and may be released only after the last field
  // has been read.
  sysTypesCall(context, TG_OP_RELEASE, TG_KIND_DATETIME, handle);
}

// token is the literal without blanks, cut at LITERAL_MAX; text is the whole input, which the
// 64-bit, DECIMAL and time cases read instead.
void fillSlot(const char* token, const char* text, int32_t type) {
  switch (type) {
    case TYPE_NUMBER: numFromText(token, &valReg.number); break;
    case TYPE_INTEGER: case TYPE_UINTEGER: valReg.integer = std::atoi(token); break;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
      valReg.integer = valNarrowInt(type, std::atoi(token));
      break;
    case TYPE_ADDRESS:
      valReg.integer = std::atoi(token);
      valReg.address = uint32_t(valReg.integer);
      break;
    case TYPE_BOOLEAN: valReg.integer = std::atoi(token) != 0; break;
    // Only 1 counts as true here, whereas BOOLEAN takes every nonzero number: 5 gives 0 for
    // LOGICAL and 1 for BOOLEAN.
    case TYPE_LOGICAL: valReg.integer = std::atoi(token) == 1; break;
    case TYPE_BIGINT: {
      long long v = 0;
      std::sscanf(text, "%lld", &v);
      valReg.big = v;
      break;
    }
    case TYPE_UBIGINT: {
      unsigned long long v = 0;
      std::sscanf(text, "%llu", &v);
      // Keeps the bit pattern: 18446744073709551615 is stored as -1 and has to be read back as
      // unsigned.
      valReg.big = int64_t(v);
      break;
    }
    case TYPE_REAL: case TYPE_FLOAT: valReg.real = realFromText(token); break;
    case TYPE_CURRENCY: valReg.big = currencyFromText(token); break;
    case TYPE_DECIMAL: decFromText(text, &valReg.decimal); break;
    case TYPE_TIME: case TYPE_DATETIME: timeFromText(text, type); break;
    default: break;   // STRING and the types a literal cannot give
  }
}
}  // namespace

int expEvalLiteral(const char* text, int32_t type) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  const char* end = p;
  // A text that starts otherwise leaves end at p, so anything visible in it is declined below. A
  // blank text passes with an empty token, and as INTEGER it gives 0.
  int32_t literal = (*p == '-' || isDigit(*p)) ? scanNumber(p, &end) : TYPE_STRING;
  const char* rest = end;
  while (isBlank(*rest)) ++rest;
  // 0 means that the text is more than one literal, such as 12+3; valReg has not been touched yet,
  // so the caller can evaluate it another way.
  if (*rest) return 0;
  char token[LITERAL_MAX + 1];
  size_t n = size_t(end - p);
  if (n > LITERAL_MAX) n = LITERAL_MAX;
  std::memcpy(token, p, n);
  token[n] = 0;
  // A negative type asks for the literal's own type.
  int32_t target = type < 0 ? literal : type;
  valReg.type = target;
  if (literal == TYPE_DATE) {
    dateFromText(token, &valReg.number);
    // dateFromText leaves the date in the NUMBER slot, which is why the conversion starts from
    // TYPE_NUMBER and not from TYPE_DATE.
    if (target != TYPE_DATE) expConvert(TYPE_NUMBER, target);
    return 1;
  }
  fillSlot(token, text, target);
  return 1;
}
