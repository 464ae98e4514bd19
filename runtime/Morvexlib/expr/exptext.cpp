// The literal path of turning a text into a value, and the restricted mode
// in which conversions evaluate the texts they are given.
#include <cstring>

#include "convpriv.h"
#include "datetime.h"
#include "dbapi.h"
#include "expr.h"
#include "exptext.h"
#include "mxerror.h"
#include "number.h"
#include "valconv.h"
#include "vmstate.h"

namespace {
// The decimal value of the leading digits, C atoi style (blanks, sign,
// digits), kept to its low 32 bits.
int32_t leadingInt(const char* token) { return int32_t(uint32_t(convTextToUInt64(token))); }

void fillSlot(const char* text, const char* token, int32_t type) {
  switch (type) {
    case TYPE_NUMBER: apiTextToNumber(token, &valReg.number); break;
    case TYPE_DATE:
      // A number literal read as a DATE is its day number.
      apiTextToNumber(token, &valReg.number);
      break;
    case TYPE_INTEGER: case TYPE_UINTEGER: valReg.integer = leadingInt(token); break;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
      valReg.integer = valNarrowInt(type, leadingInt(token));
      break;
    case TYPE_ADDRESS:
      valReg.integer = leadingInt(token);
      valReg.address = uint32_t(valReg.integer);
      break;
    case TYPE_BOOLEAN: valReg.integer = leadingInt(token) != 0; break;
    case TYPE_LOGICAL: valReg.integer = leadingInt(token) == 1; break;
    case TYPE_BIGINT: case TYPE_UBIGINT: valReg.big = int64_t(convTextToUInt64(text)); break;
    case TYPE_REAL: valReg.real = realFromText(token); break;
    case TYPE_FLOAT: valReg.real = valRoundFloat(realFromText(token)); break;
    case TYPE_CURRENCY: valReg.big = expReadCurrency(text); break;
    case TYPE_DECIMAL: decFromText(text, &valReg.decimal); break;
    case TYPE_TIME: convTgReadTime(text, &valReg.time, vm.currentLine); break;
    case TYPE_DATETIME: convTgReadDateTime(text, &valReg.datetime); break;
    default: break;   // STRING and the types without a literal store nothing
  }
}
}  // namespace

int expEvalLiteral(const char* text, int32_t type) {
  const char* rest = text ? text : "";
  int32_t literal = TYPE_STRING;
  const char* scanned = expScanLiteral(&rest, &literal);
  if (*rest) return 0;
  char token[EXP_TOKEN_MAX + 1];
  std::memcpy(token, scanned, size_t(expScan.tokenLength) + 1);
  int32_t target = type < 0 ? literal : type;
  valReg.type = target;
  if (literal == TYPE_DATE) {   // its day number, converted to any target but DATE
    dateFromText(token, &valReg.number);
    if (target != TYPE_DATE) valConvert(TYPE_NUMBER, target);
    return 1;
  }
  fillSlot(text ? text : "", token, target);
  return 1;
}

void expEvalRestricted(const char* text, int32_t type) {
  uint8_t before = expEngine.restricted;
  expEngine.restricted = 1;
  expEvalTextAs(text, type);
  expEngine.restricted = before;
}

int64_t expReadCurrency(const char* text) {
  enum { FRACTION_DIGITS = 4 };
  const char* p = text ? text : "";
  while (*p >= 1 && *p <= ' ') ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  const char separator = convDecimalSeparator();
  uint64_t v = 0;
  int fraction = -1;   // digits after the separator, -1 before it
  for (; *p && fraction < FRACTION_DIGITS; ++p) {
    if (*p >= '0' && *p <= '9') {
      v = v * 10 + uint64_t(*p - '0');
      if (fraction >= 0) ++fraction;
    } else if ((*p == separator || *p == '.') && fraction < 0) {
      fraction = 0;
    }
  }
  for (int missing = FRACTION_DIGITS - (fraction < 0 ? 0 : fraction); missing > 0; --missing) v *= 10;
  return int64_t(negative ? 0 - v : v);
}
