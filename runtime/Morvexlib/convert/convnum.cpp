// From NUMBER and DATE (a DATE is a NUMBER holding a day number), from
// DECIMAL and from ADDRESS.
#include <cstdio>

#include "convpriv.h"
#include "datetime.h"
#include "number.h"
#include "valconv.h"

// Converts from the NUMBER, DECIMAL and address slots of valReg, writing the result to the target
// type's slot. Simple targets are read directly from the source; others are rendered as text and
// evaluated again, which overwrites the register's string buffer. A false answer makes valConvert
// post the error, so nothing may be changed before it.
bool convFromNumber(int32_t from, int32_t to) {
  const NUMBER_T* n = &valReg.number;
  switch (to) {
    // NUMBER and DATE share one slot, so only the type changes hands and a fraction would stay in
    // place.
    case TYPE_NUMBER: case TYPE_DATE: return true;   // the slot is taken as it is
    case TYPE_INTEGER: case TYPE_LOGICAL: valReg.integer = numToInt(n); return true;
    case TYPE_ADDRESS: valReg.address = uint32_t(numToInt(n)); return true;
    case TYPE_BIGINT: case TYPE_UBIGINT: numToBigInt(n, &valReg.big); return true;
    case TYPE_REAL: valReg.real = numToReal(n); return true;
    case TYPE_FLOAT: valReg.real = valRoundFloat(numToReal(n)); return true;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: {
      int64_t lo, hi;
      convSmallRange(to, &lo, &hi);
      int32_t i = numToInt(n);
      // If numToInt has already posted an error, the maximum is not tested again. Otherwise 40000
      // to SHORT posts a range error, and the next line still stores its low 16 bits, -25536.
      convRange(i, lo, hi, true);
      convSetSmall(to, i);
      return true;
    }
    case TYPE_UINTEGER: valReg.integer = int32_t(numToUInt(n)); return true;
    case TYPE_BOOLEAN: valReg.integer = numToInt(n) != 0; return true;
    case TYPE_CURRENCY:
      if (from == TYPE_DATE) return false;
      valNumberToText();
      valReg.big = convTgAmountFromText(valReg.text ? valReg.text : "", TG_PARSE_NUMBER_TEXT);
      return true;
    // Names NUMBER even when the source is a DATE, so the text is made from the day number under
    // the NUMBER rules.
    case TYPE_DECIMAL: convThroughText(TYPE_NUMBER, to); return true;
    case TYPE_DATETIME: {
      if (from != TYPE_DATE) return false;
      int year = 0, month = 0, day = 0;
      dateSplit(n, &year, &month, &day);
      // A DATE has no time of day, so the remaining fields are zero, which means midnight.
      valReg.datetime = DATETIME_T{int16_t(year), uint16_t(month), uint16_t(day), 0, 0, 0, 0};
      return true;
    }
    default: return false;   // TIME, TIMESPAN, struct, array, ROWID
  }
}

bool convFromDecimal(int32_t to) {
  const DECIMAL_T* d = &valReg.decimal;
  switch (to) {
    case TYPE_NUMBER: case TYPE_DATE: case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY:
      convThroughText(TYPE_DECIMAL, to);
      return true;
    case TYPE_INTEGER: case TYPE_LOGICAL: valReg.integer = decToInt(d); return true;
    case TYPE_ADDRESS: valReg.address = uint32_t(decToInt(d)); return true;
    case TYPE_REAL: valReg.real = decToReal(d); return true;
    case TYPE_FLOAT: valReg.real = valRoundFloat(decToReal(d)); return true;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
      convSetSmall(to, decToInt(d));
      return true;
    case TYPE_UINTEGER: valReg.integer = int32_t(decToUInt(d)); return true;
    case TYPE_BOOLEAN: valReg.integer = decToInt(d) != 0; return true;
    default: return false;   // TIME, DATETIME, TIMESPAN, struct, array, ROWID
  }
}

bool convFromAddress(int32_t to) {
  // The 32 address bits are read as signed, so 0xFFFFFFFF becomes -1 in the wider targets such as
  // BIGINT and REAL.
  const int32_t a = int32_t(valReg.address);
  switch (to) {
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: valReg.integer = a; return true;
    case TYPE_BIGINT: case TYPE_UBIGINT: valReg.big = a; return true;
    case TYPE_REAL: valReg.real = a; return true;
    case TYPE_FLOAT: valReg.real = valRoundFloat(a); return true;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: convSetSmall(to, a); return true;
    case TYPE_BOOLEAN: valReg.integer = a != 0; return true;
    case TYPE_CURRENCY: valReg.big = convTgAmountFromInt(a); return true;
    case TYPE_DECIMAL: {
      // The longest text, -2147483648, needs 12 bytes with its NUL.
      char text[16];
      std::snprintf(text, sizeof text, "%ld", long(a));
      convSetText(text);
      convViaText(to);
      return true;
    }
    default: return false;   // NUMBER, DATE, TIME, DATETIME, TIMESPAN, struct, array, ROWID
  }
}
