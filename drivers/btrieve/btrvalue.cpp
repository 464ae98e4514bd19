// A field's value by its Btrieve type: as a runtime NUMBER, as text, its
// empty value and its lowest and highest values. A value is built in a
// scratch copy of the field's bytes and copied in only when it is whole, so a
// refused value leaves the field as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btrdrv.h"
#include "btrencint.h"
#include "platform/codepage/codepage.h"

namespace {
// Guards the public functions below. Much of the code relies on a length of at least 1, for
// instance where it computes n - 1 or reads b[0].
bool bound(const BTR_FIELD_T* f) { return f->data && f->length > 0; }

// Writes the low byte first: -32768 in two bytes becomes 00 80. A length of 0 writes nothing,
// which mxbtrFieldFill uses for widths it leaves alone.
void store(int64_t v, uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i, v >>= 8) bytes[i] = static_cast<uint8_t>(v);
}

// The NUMBER of an integer value.
void fromInteger(int64_t v, NUMBER_T* number) { mxbtrInt64ToNumber(v, 0, number); }

// Widths other than 1, 2, 4 and 8 are refused with an error that names the field. The signed or
// unsigned reading is chosen for 2 and 4 bytes; a single byte counts as 0 to 255 for each integer
// type, matching what numberToInteger accepts.
uint16_t integerToNumber(const BTR_FIELD_T* f, NUMBER_T* number) {
  const uint8_t* b = f->data;
  bool isUnsigned = f->btrType == BT_UNSIGNED;
  switch (f->length) {
    case 1: fromInteger(b[0], number); return 0;
    case 2: {
      // The bytes FE FF make 65534 for an unsigned field and -2 for the others.
      uint16_t v = static_cast<uint16_t>(b[0] | b[1] << 8);
      fromInteger(isUnsigned ? int64_t{v} : int64_t{static_cast<int16_t>(v)}, number);
      return 0;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, b, 4);
      fromInteger(isUnsigned ? int64_t{v} : int64_t{static_cast<int32_t>(v)}, number);
      return 0;
    }
    case 8: {
      int64_t v;
      std::memcpy(&v, b, 8);
      // An 8-byte integer carries the NUMBER's 14 integer digits.
      if (v > 99999999999999LL || v < -99999999999999LL) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      fromInteger(v, number);
      return 0;
    }
    default: return mxbtrPostFieldNameError(BTRERR_INTEGER_WIDTH);
  }
}

// Each range is checked before `out` is written, so a refused number leaves the scratch bytes
// alone. The sign and the whole part are handled separately, which is why the limits below depend
// on `negative`.
uint16_t numberToInteger(const BTR_FIELD_T* f, const NUMBER_T* number, uint8_t* out) {
  bool negative = bcdIsNegative(number);
  int64_t whole = bcdIntegerPart(number);
  // The 8-byte case makes this same test itself. Because of this line, BTRERR_NEGATIVE_BYTE below
  // is reached by the signed types, while a negative number for an unsigned byte is an overflow.
  if (f->btrType == BT_UNSIGNED && negative && f->length != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  switch (f->length) {
    case 1:
      if (negative) return mxbtrPostFieldNameError(BTRERR_NEGATIVE_BYTE);
      if (whole > 255) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      out[0] = static_cast<uint8_t>(whole);
      return 0;
    case 2: {
      int64_t v = negative ? -whole : whole;
      if (f->btrType == BT_UNSIGNED ? v > 65535 : v < -32768 || v > 32767) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(out, &w, 2);
      return 0;
    }
    case 4: {
      if (f->btrType == BT_UNSIGNED) {
        if (whole > 0xFFFFFFFFLL) return mxbtrPostFieldError(BTRERR_LONG_RANGE);
        uint32_t w = static_cast<uint32_t>(whole);
        std::memcpy(out, &w, 4);
        return 0;
      }
      // The negative side reaches one further: 2147483648 fits with a minus sign but not without
      // one.
      if (whole > (negative ? 2147483648LL : 2147483647LL)) return mxbtrPostFieldError(BTRERR_LONG_RANGE);
      int32_t w = ldrNumberToLong(number);
      std::memcpy(out, &w, 4);
      return 0;
    }
    case 8: {
      if (f->btrType == BT_UNSIGNED && negative) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      int64_t v;
      if (uint16_t e = mxbtrNumberToInt64(number, 0, true, &v)) return e;
      std::memcpy(out, &v, 8);
      return 0;
    }
    default: return mxbtrPostFieldNameError(BTRERR_INTEGER_WIDTH);
  }
}

// Any length other than 4 is read as 8 bytes, so the caller must have checked the width. The copy
// through memcpy also works when the field is not aligned within its record.
double ieeeOf(const BTR_FIELD_T* f) {
  if (f->length == 4) {
    float v;
    std::memcpy(&v, f->data, 4);
    return v;
  }
  double v;
  std::memcpy(&v, f->data, 8);
  return v;
}

// A double into a NUMBER through the runtime; 11 beyond the NUMBER's 14 digits.
uint16_t doubleToNumber(double v, NUMBER_T* number) {
  // The finite test comes first because a NaN compares false with everything and would pass the
  // range test.
  if (!std::isfinite(v) || std::fabs(v) >= 1e14) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  ldrDoubleToNumber(v, number);
  return 0;
}

// The value goes through text so that it is rounded to the field's decimals and binary noise
// disappears: the 4-byte float nearest 12.34 is about 12.34000015, and with two decimals it
// becomes 12.34. The range is checked first, which also bounds the length of the text.
uint16_t ieeeToNumber(const BTR_FIELD_T* f, NUMBER_T* number) {
  if (f->length != 4 && f->length != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  double v = ieeeOf(f);
  if (!std::isfinite(v) || std::fabs(v) >= 1e14) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  int32_t decimals = std::clamp(f->decimals, 0, static_cast<int32_t>(BTR_NUMBER_FRACTION_DIGITS));
  char text[64];
  // The width is a minimum that pads with blanks and cuts no digits. With size 8 and two decimals
  // the format is "%6.2f".
  std::snprintf(text, sizeof text, "%*.*f", std::clamp(f->size - decimals, 0, 40), decimals, v);
  // The C library writes '.' in its default locale, while the runtime may be set to another
  // decimal separator. The point is swapped before the runtime reads the text; a separator of 0
  // leaves it as it is.
  char separator = static_cast<char>(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
  if (char* point = std::strchr(text, '.'); point && separator) *point = separator;
  ldrTextToNumber(text, number);
  return 0;
}

// A value for the type from a NUMBER into `out` (the field's length of bytes,
// holding the old bytes).
uint16_t encodeNumber(BTR_FIELD_T* f, const NUMBER_T* number, uint8_t* out) {
  // Tested before the switch, so a field with the runtime's date type is stored as a Btrieve date
  // whatever its Btrieve type. The converter fills four bytes, hence the width check.
  if (f->mxType == MXT_DATE || f->btrType == BT_DATE) {
    if (f->length < 4) return mxbtrPostFieldError(BTRERR_OVERFLOW);
    int64_t whole = bcdIntegerPart(number);
    // A negative number becomes day 0. A large one is capped before the cast: 5000000000 turns
    // into 2147483647 and not the wrapped 705032704.
    int32_t day = bcdIsNegative(number) ? 0 : static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX));
    return mxbtrJulianToBtrDate(day, out);
  }
  int32_t n = f->length;
  switch (f->btrType) {
    case BT_INTEGER:
    case BT_AUTOINCREMENT:
    case BT_UNSIGNED: return numberToInteger(f, number, out);
    case BT_IEEE: {
      // Checked before the copy because `out` has just the field's length of bytes, and eight
      // written into a shorter one would overrun it.
      if (n != 4 && n != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      double v = ldrNumberToDouble(number);
      if (n == 4) {
        float x = static_cast<float>(v);
        std::memcpy(out, &x, 4);
      } else {
        std::memcpy(out, &v, 8);
      }
      return 0;
    }
    case BT_TIME: {
      if (n < 4) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      int64_t whole = bcdIntegerPart(number);
      // A negative time is handed over as -1, and large values are capped as for dates; the
      // converter decides whether to accept them.
      return mxbtrHundredthsToBtrTime(bcdIsNegative(number) ? -1 : static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX)), out);
    }
    case BT_DECIMAL:
    case BT_MONEY: return mxbtrNumberToDecimal(number, out, n, f->decimals);
    case BT_LOGICAL: {
      int64_t whole = bcdIntegerPart(number);
      if (bcdIsNegative(number) || whole > 255) return mxbtrPostFieldError(BTRERR_LOGICAL_RANGE);
      // The value sits in the first byte and the others are cleared, so a wider logical field
      // keeps no remains of its old value.
      std::memset(out, 0, static_cast<size_t>(n));
      out[0] = static_cast<uint8_t>(whole);
      return 0;
    }
    case BT_NUMERIC: return mxbtrNumberToNumeric(number, out, n, f->decimals);
    case BT_NUMERIC_SA: return mxbtrNumberToNumericSa(number, out, n, f->decimals);
    // The last byte belongs to the separate sign, so the converter gets a length without it, and a
    // field of one byte has no room for a digit.
    case BT_NUMERIC_STS:
      if (n < 2) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrNumberToNumericSts(number, out, n - 1, f->decimals);
    case BT_BFLOAT: return mxbtrNumberToBfloat(number, out, n);
    // For a bit field `decimals` is passed as the third argument, in the same way as when
    // mxbtrFieldToNumber reads it back.
    case BT_BIT: mxbtrNumberToBit(number, out, f->decimals); return 0;
    case BT_CURRENCY:
      if (n != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrNumberToCurrency(number, out);
    case BT_TIMESTAMP:
      if (n != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrNumberToTimestamp(number, out);
    case BT_MXBCD: return mxbtrNumberToMxBcd(number, out, n, f->decimals);
    default: return 0;  // text types and long variables take no NUMBER
  }
}


}  // namespace

// Decides conversion in both directions, so reading and writing stay symmetric. Two conditions
// must hold: the CHAR character set applies, and the runtime type is ASCII or TEXT. Binary data is
// therefore left untouched, and without table and configuration the set is OEM, which converts
// nothing.
bool mxbtrCharsetConverts(const BTR_TABLE_T* table, const BTR_FIELD_T* f) {
  // The table's own character set (its intermediate file may name one);
  // the configured one for a field without a table.
  BTR_CONFIG_T* config = mxbtrConfig();
  uint8_t set = table ? table->characterSet : config ? config->characterSet : BTR_CHARSET_OEM;
  return set == BTR_CHARSET_CHAR && (f->mxType == MXT_ASCII || f->mxType == MXT_TEXT);
}

// Converts in place, which the ANSI form of this Windows call allows. The length is passed
// explicitly, so embedded zeros are converted along with the rest and the size stays the same.
void mxbtrOemToFile(std::string* text) {
  if (!text->empty()) OemToCharBuffA(text->data(), text->data(), static_cast<DWORD>(text->size()));
}

void mxbtrFileToOem(std::string* text) {
  if (!text->empty()) CharToOemBuffA(text->data(), text->data(), static_cast<DWORD>(text->size()));
}

// The text comes back in the file's character set; mxbtrFieldToText converts it afterwards. The
// field must be bound, since a length of 0 would make n - 1 wrap around.
std::string mxbtrFieldTextOf(const BTR_TABLE_T* table, const BTR_FIELD_T* f) {
  const char* b = reinterpret_cast<const char*>(f->data);
  size_t n = static_cast<size_t>(f->length);
  switch (f->btrType) {
    case BT_STRING: return std::string(b, n);
    // The stored count is not relied on beyond the field: a count of 200 in a 10-byte field yields
    // 9 characters.
    case BT_LSTRING: return std::string(b + 1, std::min<size_t>(static_cast<uint8_t>(b[0]), n - 1));
    case BT_ZSTRING:
    case BT_NOTE: return std::string(b, strnlen(b, n));
    case BT_LSTRING2: {
      if (n < 2) return "";
      // The count is stored low byte first, so 2C 01 means 300; it is then limited to the bytes
      // after the count.
      size_t stored = static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8;
      return std::string(b + 2, std::min(stored, n - 2));
    }
    case BT_LONGVAR: {
      const uint8_t* data;
      int32_t length;
      // A long variable that cannot be reached, or has no data, reads as empty text.
      if (mxbtrLongvarData(table, f, &data, &length) != 0 || !data) return "";
      const char* text = reinterpret_cast<const char*>(data);
      bool binary = f->mxType == MXT_BINARY || (f->ddfFlags & BTR_DDF_BINARY);
      // Binary data keeps its full length, zeros included, while text ends at its first zero or at
      // the stored length.
      return std::string(text, binary ? static_cast<size_t>(length) : strnlen(text, static_cast<size_t>(length)));
    }
    default: return "";
  }
}

// Long variables count as text for reading. For writing, mxbtrFieldFromText takes them out
// earlier, because mxbtrTextEncode has no case for them.
bool mxbtrIsTextType(int32_t type) {
  return type == BT_STRING || type == BT_LSTRING || type == BT_ZSTRING || type == BT_NOTE || type == BT_LSTRING2 ||
         type == BT_LONGVAR;
}

// Text that is too long is cut without an error. "ABCDEFG" in a 5-byte field becomes "ABCDE" as
// STRING, a count of 4 and "ABCD" as LSTRING, "ABCD" and a zero as ZSTRING, and a two-byte count
// of 3 and "ABC" as LSTRING2. `out` must hold the field's length, which must be at least 1.
uint16_t mxbtrTextEncode(BTR_FIELD_T* f, const char* text, size_t length, uint8_t* out) {
  size_t n = static_cast<size_t>(f->length);
  switch (f->btrType) {
    case BT_STRING:
      // Blanks are laid down first, so a shorter text ends up padded to the full width.
      std::memset(out, ' ', n);
      std::memcpy(out, text, std::min(length, n));
      return 0;
    case BT_LSTRING: {
      // The count is a single byte, so a field of 300 bytes still takes no more than 255
      // characters.
      size_t k = std::min({length, n - 1, size_t{255}});
      std::memset(out, 0, n);
      out[0] = static_cast<uint8_t>(k);
      std::memcpy(out + 1, text, k);
      return 0;
    }
    case BT_ZSTRING:
    case BT_NOTE: {
      // One byte is held back so that the cleared buffer always ends in a zero.
      size_t k = std::min(length, n - 1);
      std::memset(out, 0, n);
      std::memcpy(out, text, k);
      return 0;
    }
    case BT_LSTRING2: {
      if (n < 2) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      size_t k = std::min({length, n - 2, size_t{65535}});
      std::memset(out, 0, n);
      out[0] = static_cast<uint8_t>(k);
      out[1] = static_cast<uint8_t>(k >> 8);
      std::memcpy(out + 2, text, k);
      return 0;
    }
    default: return 0;
  }
}
// The Microsoft binary format is decoded to a double first, then passes the same 14-digit limit as
// other doubles.
uint16_t mxbtrBfloatToNumber(const uint8_t* bytes, int32_t length, NUMBER_T* number) {
  double v;
  if (uint16_t e = mxbtrMsbinToDouble(bytes, length, &v)) return e;
  return doubleToNumber(v, number);
}

uint16_t mxbtrNumberToBfloat(const NUMBER_T* number, uint8_t* bytes, int32_t length) {
  return mxbtrDoubleToMsbin(ldrNumberToDouble(number), bytes, length);
}

// Builds a temporary field so that raw bytes follow the same rounding and range rules as a real
// one. The const_cast is harmless because ieeeToNumber just reads the data.
uint16_t mxbtrIeeeToNumber(const uint8_t* bytes, int32_t length, int32_t size, int32_t decimals, NUMBER_T* number) {
  BTR_FIELD_T f{};
  f.btrType = BT_IEEE;
  f.data = const_cast<uint8_t*>(bytes);
  f.length = length;
  f.size = size;
  f.decimals = decimals;
  return ieeeToNumber(&f, number);
}

// Writes straight into the caller's bytes without a scratch copy. A length other than 4 or 8 is
// refused before anything is written.
uint16_t mxbtrNumberToIeee(const NUMBER_T* number, uint8_t* bytes, int32_t length) {
  BTR_FIELD_T f{};
  f.btrType = BT_IEEE;
  f.length = length;
  return encodeNumber(&f, number, bytes);
}

// The result is cleared before the first test, so an unbound or overlap field, a null numeric and
// a type without a numeric value all give 0 with no error. Dates become a day number and times a
// count of hundredths.
uint16_t mxbtrFieldToNumber(const BTR_TABLE_T* table, const BTR_FIELD_T* f, NUMBER_T* number) {
  mxbtrEncodeContextSet(table, f);
  *number = NUMBER_T{};
  if (!bound(f) || f->mxType == MXT_OVERLAP) return 0;
  const uint8_t* b = f->data;
  int32_t n = f->length;
  // mxbtrFieldEmpty leaves binary zeros in a null numeric field, and those are not digit
  // characters, so the field is answered as 0 without decoding it.
  if (f->isNull && (f->btrType == BT_NUMERIC || f->btrType == BT_NUMERIC_SA || f->btrType == BT_NUMERIC_STS)) return 0;
  switch (f->btrType) {
    case BT_INTEGER:
    case BT_AUTOINCREMENT:
    case BT_UNSIGNED: return integerToNumber(f, number);
    case BT_IEEE: return ieeeToNumber(f, number);
    case BT_DATE: {
      if (n < 4) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      int32_t day;
      uint16_t e = mxbtrBtrDateToJulian(b, &day);
      if (!e) fromInteger(day, number);
      return e;
    }
    case BT_TIME:
      if (n < 4) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      fromInteger(mxbtrBtrTimeToHundredths(b), number);
      return 0;
    case BT_DECIMAL:
    case BT_MONEY: return mxbtrDecimalToNumber(b, n, f->decimals, number);
    case BT_LOGICAL: fromInteger(static_cast<int8_t>(b[0]), number); return 0;
    case BT_NUMERIC: return mxbtrNumericToNumber(b, n, f->decimals, number);
    case BT_NUMERIC_SA: return mxbtrNumericSaToNumber(b, n, f->decimals, number);
    case BT_NUMERIC_STS:
      if (n < 2) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrNumericStsToNumber(b, n - 1, f->decimals, number);
    case BT_BFLOAT: return mxbtrBfloatToNumber(b, n, number);
    case BT_BIT: fromInteger(mxbtrBitToNumber(b, f->decimals), number); return 0;
    case BT_CURRENCY:
      if (n != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrCurrencyToNumber(b, number);
    case BT_TIMESTAMP:
      if (n != 8) return mxbtrPostFieldError(BTRERR_OVERFLOW);
      return mxbtrTimestampToNumber(b, number);
    case BT_MXBCD: return mxbtrMxBcdToNumber(b, n, f->decimals, number);
    default: return 0;  // text, LVAR, DUMMY and unknown types read as 0
  }
}

// The scratch copy starts with the old bytes because encodeNumber leaves some types unwritten;
// copying it back then changes nothing. The field and its null flag are updated after the encoding
// has succeeded.
uint16_t mxbtrFieldFromNumber(BTR_TABLE_T* table, BTR_FIELD_T* f, const NUMBER_T* number) {
  mxbtrEncodeContextSet(table, f);
  if (!bound(f) || f->mxType == MXT_OVERLAP) return 0;
  std::vector<uint8_t> scratch(f->data, f->data + f->length);
  if (uint16_t e = encodeNumber(f, number, scratch.data())) return e;
  std::memcpy(f->data, scratch.data(), scratch.size());
  if (table && table->def.trueNull && f->nullable) {
    bool zero = bcdIsZero(number);
    // In a table with true nulls, 0 in a nullable date or timestamp means null. Any other number,
    // and any other type, clears the flag, so 0 in an integer field is a real zero.
    f->isNull = (f->mxType == MXT_DATE || f->btrType == BT_DATE || f->btrType == BT_TIMESTAMP) && zero;
  }
  return 0;
}

// Returns the number of characters without the terminator; `size` includes it. Longer values are
// cut: "ABCDEF" with size 4 gives "ABC" and 3. Errors are posted and leave an empty text with
// result 0, so the result alone does not tell an error from an empty field.
int32_t mxbtrFieldToText(const BTR_TABLE_T* table, const BTR_FIELD_T* f, char* text, int32_t size) {
  if (size <= 0) return 0;
  text[0] = '\0';
  mxbtrEncodeContextSet(table, f);
  if (!bound(f)) return 0;
  std::string value;
  if (mxbtrIsTextType(f->btrType)) {
    value = mxbtrFieldTextOf(table, f);
    if (mxbtrCharsetConverts(table, f)) mxbtrFileToOem(&value);
  } else if (f->btrType == BT_TIME) {
    // The whole time text or none: a buffer too short for it is 4101.
    if (f->length < 4) {
      mxbtrPostFieldError(BTRERR_OVERFLOW);
      return 0;
    }
    if (mxbtrBtrTimeToText(f->data, text, size) != 0) return 0;
    return static_cast<int32_t>(std::strlen(text));
  } else {
    NUMBER_T number;
    // The other types take the route through a NUMBER, so text output obeys the same limits and
    // null rules as numeric reads.
    if (mxbtrFieldToNumber(table, f, &number) != 0) return 0;
    char buffer[300] = {};
    if (f->mxType == MXT_DATE || f->btrType == BT_DATE)
      ldrDateToText(static_cast<int32_t>(bcdIntegerPart(&number)), buffer);
    else
      ldrNumberToText(&number, buffer, 0, std::clamp(f->decimals, 0, static_cast<int32_t>(BTR_NUMBER_FRACTION_DIGITS)));
    value = buffer;
  }
  size_t k = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, value.data(), k);
  text[k] = '\0';
  return static_cast<int32_t>(k);
}

// A null text is treated as an empty one. Each branch fills the scratch copy, and the field is
// overwritten at the end if no error came up.
uint16_t mxbtrFieldFromText(BTR_TABLE_T* table, BTR_FIELD_T* f, const char* text) {
  mxbtrEncodeContextSet(table, f);
  if (!bound(f) || f->mxType == MXT_OVERLAP) return 0;
  if (!text) text = "";
  // Long variables leave here, ahead of the scratch copy, because their text is stored through
  // mxbtrLongvarPutText and not in the field's own bytes.
  if (f->btrType == BT_LONGVAR) return mxbtrLongvarPutText(table, f, text, 0, -1, 0);
  std::vector<uint8_t> scratch(f->data, f->data + f->length);
  uint16_t e = 0;
  if (mxbtrIsTextType(f->btrType)) {
    std::string value = text;
    // Converted before encoding, so that cutting and padding work on the bytes that will be
    // stored.
    if (mxbtrCharsetConverts(table, f)) mxbtrOemToFile(&value);
    e = mxbtrTextEncode(f, value.data(), value.size(), scratch.data());
  } else if (f->btrType == BT_TIME) {
    e = f->length < 4 ? mxbtrPostFieldError(BTRERR_OVERFLOW) : mxbtrTextToBtrTime(text, scratch.data());
  } else if (f->mxType == MXT_DATE || f->btrType == BT_DATE) {
    NUMBER_T day{};
    uint16_t before = ldrLastError();
    int32_t n = ldrTextToDate(text);
    if (uint16_t refused = ldrLastError(); refused != before) return refused;  // no date: nothing written
    // The day number goes through encodeNumber, so a date typed as text is stored by the same rule
    // as one given as a number.
    fromInteger(n, &day);
    e = encodeNumber(f, &day, scratch.data());
  } else {
    NUMBER_T number{};
    // Validity is noted before the conversion runs, and the invalid text is still converted so
    // that the runtime posts its error.
    bool valid = ldrCheckNumberText(text) == 0;
    ldrTextToNumber(text, &number);  // posts the error of a text that is no number
    // The fallback code keeps a refusal from being returned as 0, which callers would take for
    // success.
    if (!valid) return ldrLastError() ? ldrLastError() : static_cast<uint16_t>(BTRERR_OVERFLOW);
    e = encodeNumber(f, &number, scratch.data());
  }
  if (e) return e;
  std::memcpy(f->data, scratch.data(), scratch.size());
  return 0;
}

// Zeros are written first, then the types whose empty value is something else are corrected. This
// function does not set the null flag; it reads it, so the flag has to be right before the call.
void mxbtrFieldEmpty(BTR_TABLE_T* table, BTR_FIELD_T* f) {
  if (!bound(f) || f->mxType == MXT_OVERLAP) return;
  if (f->btrType == BT_LONGVAR) {
    const uint8_t* data;
    int32_t length;
    uint16_t e = mxbtrLongvarData(table, f, &data, &length);
    // The first data byte is cleared so that the text also ends at once for code that looks for
    // the terminating zero.
    if (e == 0 && data && f->mxType == MXT_TEXT) *const_cast<uint8_t*>(data) = 0;
    std::memset(f->data, 0, 4);  // length 0; the data keeps its place
    return;
  }
  uint8_t* b = f->data;
  int32_t n = f->length;
  std::memset(b, 0, static_cast<size_t>(n));
  BTR_CONFIG_T* config = mxbtrConfig();
  switch (f->btrType) {
    case BT_STRING: std::memset(b, ' ', static_cast<size_t>(n)); break;
    case BT_DECIMAL:
    // A packed zero still needs its sign in the last byte; the digits around it stay 0.
    case BT_MONEY: b[n - 1] = config ? config->comp3SignPos : static_cast<uint8_t>(BTR_COMP3_SIGN_POS); break;
    case BT_NUMERIC:
    case BT_NUMERIC_SA:
      // A numeric zero is made of '0' characters. A null field keeps the binary zeros, which
      // mxbtrFieldToNumber answers without decoding.
      if (!f->isNull) std::memset(b, '0', static_cast<size_t>(n));
      break;
    case BT_NUMERIC_STS:
      if (!f->isNull) {
        std::memset(b, '0', static_cast<size_t>(n));
        b[n - 1] = '+';
      }
      break;
    default: break;  // zeros: IEEE 0.0 among them
  }
}

// Writes the lowest value when `which` is 1 and the highest for any other number. The bytes go
// straight into the field, with no scratch copy.
void mxbtrFieldFill(BTR_TABLE_T* table, BTR_FIELD_T* f, int32_t which) {
  if (!bound(f) || f->mxType == MXT_OVERLAP) return;
  bool lowest = which == 1;
  uint8_t* b = f->data;
  size_t n = static_cast<size_t>(f->length);
  // The table's definition supplies the fill byte for character data; without a table it is 0 for
  // the lowest and 0xFF for the highest.
  uint8_t fill = table ? (lowest ? table->def.lowFill : table->def.highFill) : static_cast<uint8_t>(lowest ? 0 : 0xFF);
  BTR_CONFIG_T* config = mxbtrConfig();
  // Fills with nines and then sets the last byte, where the numeric types below keep their sign.
  // The count must be at least 1.
  auto digits = [&](size_t count, uint8_t last) {
    std::memset(b, '9', count);
    b[count - 1] = last;
  };
  switch (f->btrType) {
    case BT_STRING:
    case BT_LOGICAL: std::memset(b, fill, n); break;
    case BT_INTEGER:
    case BT_AUTOINCREMENT: {
      int64_t v = 0;
      switch (n) {
        case 1: v = lowest ? 128 : 127; break;  // the signed extremes, read back unsigned
        case 2: v = lowest ? INT16_MIN : INT16_MAX; break;
        case 4: v = lowest ? INT32_MIN : INT32_MAX; break;
        // Setting the length to 0 makes the store call below write nothing.
        default: n = 0; break;  // 8 bytes: unchanged
      }
      store(v, b, n);
      break;
    }
    case BT_IEEE: {
      // Floats near 1e14 are 8388608 apart, so 99999999999999 would round up to 100000000376832,
      // which ieeeToNumber refuses. 99999991988224 is the largest float below 1e14; a double holds
      // the 14 nines exactly.
      double v = n == 4 ? 99999991988224.0 : 99999999999999.0;
      if (lowest) v = -v;
      if (n == 4) {
        float x = static_cast<float>(v);
        std::memcpy(b, &x, 4);
      } else if (n == 8) {
        std::memcpy(b, &v, 8);
      }
      break;
    }
    case BT_DATE:
      std::memset(b, 0, n);
      if (!lowest) mxbtrJulianToBtrDate(BTR_DAY_MAX, b);
      break;
    case BT_TIME:
      std::memset(b, 0, n);
      // A day has 8640000 hundredths, so the last one is 8639999, or 23:59:59.99.
      if (!lowest) mxbtrHundredthsToBtrTime(24 * 360000 - 1, b);
      break;
    case BT_DECIMAL:
    case BT_MONEY: {
      uint8_t pos = config ? config->comp3SignPos : static_cast<uint8_t>(BTR_COMP3_SIGN_POS);
      uint8_t neg = config ? config->comp3SignNeg : static_cast<uint8_t>(BTR_COMP3_SIGN_NEG);
      std::memset(b, 0x99, n);
      // The last byte holds a 9 in its high half and the sign in its low half, which gives an
      // n-byte field 2n - 1 nines.
      b[n - 1] = static_cast<uint8_t>(0x90 | (lowest ? neg : pos));
      break;
    }
    // The last character carries both the digit 9 and the sign here and in the next type. The
    // third type has a separate sign byte, leaving one nine fewer.
    case BT_NUMERIC: digits(n, lowest ? 'R' : 'I'); break;
    case BT_NUMERIC_SA: digits(n, lowest ? 'y' : '9'); break;
    case BT_NUMERIC_STS: digits(n, lowest ? '-' : '+'); break;
    case BT_BFLOAT: {
      // The 4-byte limit is the same as for IEEE, so the value stays below 1e14 when
      // mxbtrBfloatToNumber reads it.
      double v = n == 4 ? 99999991988224.0 : 99999999999999.0;
      mxbtrDoubleToMsbin(lowest ? -v : v, b, static_cast<int32_t>(n));
      break;
    }
    case BT_LSTRING:
      std::memset(b, 0, n);
      if (!lowest) {
        std::memset(b + 1, fill, n - 1);
        // The count covers the filled characters but stops at 255, the most a byte can hold. The
        // lowest value is a count of 0, an empty string.
        b[0] = static_cast<uint8_t>(std::min<size_t>(n - 1, 255));
      }
      break;
    case BT_ZSTRING:
    case BT_NOTE:
      std::memset(b, 0, n);
      // The last byte stays 0, so the highest string is still terminated.
      if (!lowest) std::memset(b, fill, n - 1);
      break;
    case BT_UNSIGNED: std::memset(b, lowest ? 0x00 : 0xFF, n); break;
    default: break;  // bits, currency, timestamps, long variables, LSTRING2, MXBCD: unchanged
  }
  // Unchanged or not, the field now holds the bound the find asked for.
  f->assigned = 1;
}
