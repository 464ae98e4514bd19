// valConvert: which pairs convert at all, the value of every table row with
// its range errors, and the text forms.
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "convtestenv.h"

namespace {
using ConvertTest = ConvTest;

// The targets each source converts to besides itself, by type letter
// (S STRING, N NUMBER, D DATE, I INTEGER, H BIGINT, R REAL, B LOGICAL,
// X ADDRESS, T TIME, M DATETIME, F FLOAT, Y CHAR, C UCHAR, W SHORT, U USHORT,
// V UINTEGER, Z BOOLEAN, G UBIGINT, O CURRENCY, K struct, P TIMESPAN,
// A array, Q DECIMAL, J VARIANT, @ ROWID).
struct PAIRS_T {
  // Letter of the source type, compared with valTypeLetter of the source id.
  char source;
  // One letter for each permitted target, in no set order, as the string is only searched. The
  // source's own letter is left out because convertible answers for equal types itself.
  const char* targets;
};
// The relation is not symmetric, so each direction needs its own entry: STRING converts to ROWID,
// but the ROWID row is empty. A new type or pair has to be entered here, or the test of refused
// pairs will expect it to fail.
const PAIRS_T CONVERTIBLE[] = {
    {'S', "NDIHRBXTMFYCWUVZGOPQJ@"},
    {'N', "SDIHRBXFYCWUVZGOQJ"},
    {'D', "SNIHRBXFYCWUVZGQMJ"},
    {'I', "SNDHRBXFYCWUVZGOQJ"},
    {'B', "SNDIHRXFYCWUVZGOQJ"},
    {'Y', "SNDIBHGRFCWUVZOQJ"},
    {'C', "SNDIBHGRFYWUVZOQJ"},
    {'W', "SNDIBHGRFYCUVZOQJ"},
    {'U', "SNDIBHGRFYCWVZOQJ"},
    {'V', "SNDIBHGRFXYCWUZOQJ"},
    {'Z', "SNIBHGRFYCWUVOQJ"},
    {'H', "SNIBVGRFYCWUZOQJ"},
    {'G', "SNIBVHRFYCWUZOQJ"},
    {'O', "SNIBVHGRFXYCWUZQJ"},
    {'R', "SNDIBHGFYCWUVZOQJ"},
    {'F', "SNDIBHGRYCWUVZOQJ"},
    {'Q', "SNDHGOIBXRFYCWUVZJ"},
    {'X', "SIBVHGRFYCWUZOQJ"},
    {'T', "SBZMJ"},
    {'M', "SNDBZTPJ"},
    {'P', "SBZTMJ"},
    {'K', "J"},
    {'A', "J"},
    {'J', "SNDIHRBXTMFYCWUVZGOKPAQ@"},
    {'@', ""},
};

// Equal ids answer true before the table is looked at, even when the id is no type at all. The
// caller therefore has to rule out bad ids first. A source without a row converts to nothing else.
bool convertible(int32_t from, int32_t to) {
  if (from == to) return true;
  for (const PAIRS_T& p : CONVERTIBLE)
    if (p.source == valTypeLetter(from)) return std::strchr(p.targets, valTypeLetter(to)) != nullptr;
  return false;
}

// Log of the fake hooks below. It is shared by the tests, so a test that reads it clears it first.
std::vector<std::string> calls;
// Stands in for the conversion to VARIANT: it notes the source id and leaves the target untouched.
void fakeToVariant(VARIANT_T*, int32_t from) { calls.push_back("toVariant " + std::to_string(from)); }
// The opposite direction: notes the wanted type and loads nothing, so the slots keep what the test
// put there.
void fakeLoadAs(int32_t to) { calls.push_back("loadAs " + std::to_string(to)); }

// A copy of the register with its text, for "changed nothing".
struct SNAPSHOT_T {
  // A plain copy of the register, whose text pointer still refers to the live buffer. That is why
  // the characters are kept separately in text.
  VALUE_REG_T reg;
  std::string text;
};
// Builds a string from valReg.text, so the register must have a buffer at this point.
SNAPSHOT_T snapshot() { return {valReg, valReg.text}; }
bool sameAs(const SNAPSHOT_T& s) {
  // The byte comparison covers the slots, the type, the length and the buffer's address; the
  // characters behind that address need the second comparison.
  return std::memcmp(&s.reg, &valReg, sizeof valReg) == 0 && s.text == valReg.text;
}

// Every pair of ids (23 and ids outside 0..25 included): a refused pair posts
// 4381 and changes nothing, a convertible one never posts 4381. Sources hold
// small values that every target can take.
TEST_F(ConvertTest, RefusedPairsPost4381AndChangeNothing) {
  // With both hooks faked, pairs with VARIANT can be tried without real VARIANT contents.
  valHooks.valueToVariant = fakeToVariant;
  convHooks.variantLoadAs = fakeLoadAs;
  const int32_t ids[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                         18, 19, 20, 21, 22, 23, 24, 25, 26, 99};
  for (int32_t from : ids) {
    for (int32_t to : ids) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      // Both ids must lie in 0..TYPE_COUNT - 1 and differ from TYPE_UNASSIGNED; a pair of equal
      // bad ids, such as 99 to 99, is thus expected to be refused although convertible would say
      // true.
      bool valid = from >= 0 && from < TYPE_COUNT && from != TYPE_UNASSIGNED && to >= 0 && to < TYPE_COUNT &&
                   to != TYPE_UNASSIGNED;
      // The slots are filled again for each pair, because the conversion before may have
      // overwritten them.
      std::memset(&valReg.number, 0, sizeof valReg.number);
      // An empty text suits the strictest target: ROWID takes "" but posts VAL_ERR_NOT_CONVERTIBLE
      // for "x", which would look like a refused pair.
      setText("");
      valReg.integer = 1;
      // As CURRENCY this is 1, since amounts count ten-thousandths.
      valReg.big = 10000;
      valReg.real = 1.0;
      // Address 0 keeps the ADDRESS pairs away from memory: nothing is read from it for STRING and
      // nothing is written to it from STRING.
      valReg.address = 0;
      // A day number in the number slot serves NUMBER and DATE alike, as both types use that slot.
      numFromInt(dateDayNumber(2004, 3, 1), &valReg.number);
      decFromInt(1, &valReg.decimal);
      valReg.time = TIME_OF_DAY_T{1, 2, 3};
      valReg.datetime = DATETIME_T{2004, 3, 1, 1, 2, 3, 0};
      valReg.type = from;
      // Taken after the type is set and right before the call, so that any difference comes from
      // valConvert.
      SNAPSHOT_T before = snapshot();
      valConvert(from, to);
      if (valid && convertible(from, to)) {
        // Only this one error is ruled out here; values and range errors are the matter of the
        // table rows further down.
        EXPECT_NE(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
        EXPECT_EQ(valReg.type, from) << "the caller sets the type";
      } else {
        EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
        // A refusal has to come before any slot is written, including the string buffer that
        // several conversions use for their work.
        EXPECT_TRUE(sameAs(before));
      }
      // A leftover error would be taken for the result of the next pair.
      errClear();
    }
  }
}

TEST_F(ConvertTest, VariantGoesThroughTheComLayer) {
  valHooks.valueToVariant = fakeToVariant;
  convHooks.variantLoadAs = fakeLoadAs;
  // The test of refused pairs fills the same log, so it is emptied before counting.
  calls.clear();
  valConvert(TYPE_STRUCT, TYPE_VARIANT);
  valConvert(TYPE_VARIANT, TYPE_DATE);
  // VARIANT to itself needs no work and must call neither hook.
  valConvert(TYPE_VARIANT, TYPE_VARIANT);
  // Two entries for three conversions: the first carries the source id of the struct, the second
  // the target id of DATE, and the third conversion adds none.
  EXPECT_EQ(calls, (std::vector<std::string>{"toVariant 19", "loadAs 2"}));
  EXPECT_EQ(pendingError(), 0);
}

// One conversion as text: setValue turns source into a value of the from type, and show prints the
// target slot for comparison with expected. A row may have both a value and an error, because
// range errors are posted while the narrowed value is still stored.
struct VALUE_CASE_T {
  char from;
  // Written as the slot holds it, so a CURRENCY source is a count of ten-thousandths: "25000"
  // stands for 2.5.
  const char* source;
  char to;
  const char* expected;   // null: not looked at
  // The error expected to be pending afterwards, 0 for none.
  int error;
};

// The rows of the conversion tables, by source family.
const VALUE_CASE_T VALUES[] = {
    // 32-bit family among itself: ranges, narrowing and kept values.
    {'I', "300", 'C', "44", VAL_ERR_OUT_OF_RANGE},
    {'I', "200", 'Y', "-56", VAL_ERR_OUT_OF_RANGE},
    {'I', "-1", 'Y', "-1", 0},
    {'I', "70000", 'W', "4464", VAL_ERR_OUT_OF_RANGE},
    {'I', "-1", 'U', "65535", VAL_ERR_OUT_OF_RANGE},
    {'I', "-1", 'V', "4294967295", VAL_ERR_OUT_OF_RANGE},
    {'I', "5", 'B', "5", 0},
    {'I', "5", 'Z', "1", 0},
    {'B', "5", 'Z', "1", 0},
    {'B', "300", 'C', "44", 0},
    {'B', "-1", 'V', "4294967295", 0},
    {'Y', "-1", 'C', "255", VAL_ERR_OUT_OF_RANGE},
    {'Y', "-1", 'V', "4294967295", VAL_ERR_OUT_OF_RANGE},
    {'Y', "-5", 'W', "-5", 0},
    {'C', "200", 'Y', "-56", 0},
    {'W', "300", 'C', "300", VAL_ERR_OUT_OF_RANGE},
    {'W', "-200", 'Y', "56", VAL_ERR_OUT_OF_RANGE},
    {'W', "-1", 'U', "65535", VAL_ERR_OUT_OF_RANGE},
    {'U', "40000", 'W', "-25536", VAL_ERR_OUT_OF_RANGE},
    {'U', "200", 'Y', "-56", VAL_ERR_OUT_OF_RANGE},
    {'U', "200", 'C', "200", 0},
    {'V', "3000000000", 'I', "-1294967296", VAL_ERR_OUT_OF_RANGE},
    {'V', "200", 'Y', "-56", VAL_ERR_OUT_OF_RANGE},
    {'V', "70000", 'U', "4464", VAL_ERR_OUT_OF_RANGE},
    {'V', "3000000000", 'B', "-1294967296", 0},
    {'Z', "1", 'I', "1", 0},
    // 32-bit family to the other types.
    {'I', "-12", 'N', "-12", 0},
    {'V', "4294967295", 'N', "4294967295", 0},
    {'Z', "1", 'N', "1", 0},
    {'I', "693975", 'D', "1900-1-1", 0},
    {'I', "-5", 'H', "-5", 0},
    {'C', "200", 'H', "200", 0},
    {'V', "3000000000", 'H', "3000000000", 0},
    {'I', "-5", 'G', "18446744073709551611", VAL_ERR_OUT_OF_RANGE},
    {'B', "-5", 'G', "18446744073709551611", 0},
    {'Y', "-5", 'G', "18446744073709551611", VAL_ERR_OUT_OF_RANGE},
    {'U', "65535", 'G', "65535", 0},
    {'V', "3000000000", 'R', "3000000000", 0},
    {'Z', "1", 'R', "1", 0},
    {'I', "-2147483647", 'F', "-2147480000", 0},
    {'I', "5", 'X', "5", 0},
    {'V', "4294967295", 'X', "4294967295", 0},
    {'I', "7", 'O', "70000", 0},
    {'I', "-7", 'O', "-70000", 0},
    {'B', "-3", 'O', "-30000", 0},
    {'Y', "-3", 'O', "-30000", 0},
    {'Z', "1", 'O', "10000", 0},
    {'V', "3000000000", 'O', "30000000000000", 0},
    {'I', "-12", 'Q', "-12", 0},
    {'B', "12", 'Q', "12", 0},
    {'V', "3000000000", 'Q', "3000000000", 0},
    {'Z', "1", 'Q', "1", 0},
    // 64-bit family.
    {'H', "100000", 'W', "-31072", VAL_ERR_OUT_OF_RANGE},
    {'H', "300", 'C', "44", VAL_ERR_OUT_OF_RANGE},
    {'G', "300", 'C', "44", 0},
    {'H', "5000000000", 'I', "705032704", 0},
    {'G', "5000000000", 'B', "705032704", 0},
    {'H', "-1", 'V', "4294967295", VAL_ERR_OUT_OF_RANGE},
    {'G', "5000000000", 'V', "705032704", 0},
    {'H', "-1", 'G', "18446744073709551615", VAL_ERR_OUT_OF_RANGE},
    {'G', "18446744073709551615", 'H', "-1", 0},
    {'H', "-5", 'R', "-5", 0},
    {'G', "9223372036854775808", 'R', "-9.22337203685478e+18", VAL_ERR_OUT_OF_RANGE},
    {'G', "123456789", 'F', "123457000", 0},
    {'H', "12", 'N', "12", 0},
    {'G', "12", 'N', "12", 0},
    {'H', "-12", 'Q', "-12", 0},
    {'G', "9999999999999999", 'Q', "9999999999999999", 0},
    {'G', "18446744073709551615", 'Q', nullptr, NUM_ERR_TEXT},
    {'H', "7", 'O', "70000", 0},
    {'H', "4611686018427387904", 'O', "0", 0},
    {'H', "0", 'Z', "0", 0},
    {'O', "1", 'Z', "1", 0},
    {'O', "25000", 'W', "2", 0},
    {'O', "25000", 'H', "2", 0},
    {'O', "-25000", 'H', "-2", 0},
    {'O', "-25000", 'G', "18446744073709551614", VAL_ERR_OUT_OF_RANGE},
    {'O', "3000000", 'C', "44", VAL_ERR_OUT_OF_RANGE},
    {'O', "-25000", 'V', "4294967294", VAL_ERR_OUT_OF_RANGE},
    {'O', "25000", 'I', "2", 0},
    {'O', "25000", 'B', "2", 0},
    {'O', "25000", 'N', "2.5", 0},
    {'O', "-5000", 'R', "-0.5", 0},
    {'O', "12345", 'F', "1.2345", 0},
    {'O', "25000", 'X', "2", 0},
    {'O', "-32500", 'Q', "-3.25", 0},
    // REAL and FLOAT.
    {'R', "0.1", 'F', "0.1", 0},
    {'R', "0.123456789", 'F', "0.123457", VAL_ERR_OUT_OF_RANGE},
    {'R', "1e300", 'F', "inf", VAL_ERR_OUT_OF_RANGE},
    {'F', "0.5", 'R', "0.5", 0},
    {'R', "12.345", 'N', "12.345", 0},
    {'R', "1e15", 'N', nullptr, NUM_ERR_TEXT},
    {'R', "736000", 'D', "2015-1-22", 0},
    {'R', "2.9", 'I', "2", 0},
    {'R', "-2.9", 'I', "-2", 0},
    {'R', "3e9", 'I', "0", NUM_ERR_REAL_RANGE},
    {'R', "0.9", 'B', "0", 0},
    {'R', "-1.5", 'B', "-1", 0},
    {'R', "1e20", 'B', "0", 0},
    {'R', "nan", 'B', "0", 0},
    {'R', "-1e10", 'H', "-10000000000", 0},
    {'R', "1e19", 'H', "-9223372036854775808", 0},
    {'R', "nan", 'H', "-9223372036854775808", 0},
    {'R', "1e19", 'G', "10000000000000000000", 0},
    {'R', "-1", 'G', "18446744073709551615", 0},
    {'R', "300.7", 'C', "44", VAL_ERR_OUT_OF_RANGE},
    {'F', "-129", 'Y', "127", VAL_ERR_OUT_OF_RANGE},
    {'R', "40000", 'W', "-25536", VAL_ERR_OUT_OF_RANGE},
    {'R', "-1", 'V', "4294967295", VAL_ERR_OUT_OF_RANGE},
    {'R', "3e9", 'V', "0", NUM_ERR_REAL_RANGE},
    {'R', "nan", 'Z', "1", 0},
    {'R', "0", 'Z', "0", 0},
    {'R', "-0.25", 'Z', "1", 0},
    {'R', "1.23456", 'O', "12345", 0},
    {'R', "-1.23456", 'O', "-12345", 0},
    {'R', "1e300", 'O', "-9223372036854775808", 0},
    {'R', "12.5", 'Q', "12.5", 0},
    {'R', "-0.000001", 'Q', "-0.000001", 0},
    {'R', "1e17", 'Q', nullptr, VAL_ERR_OUT_OF_RANGE},
    {'R', "-1e16", 'Q', nullptr, VAL_ERR_OUT_OF_RANGE},
    // NUMBER and DATE.
    {'N', "12.75", 'I', "12", 0},
    {'N', "-12.75", 'B', "-12", 0},
    {'N', "10000000000", 'I', "0", NUM_ERR_INT_RANGE},
    {'N', "5", 'X', "5", 0},
    {'N', "-12.9", 'H', "-12", 0},
    {'N', "12.9", 'G', "12", 0},
    {'N', "12.5", 'R', "12.5", 0},
    {'N', "0.123456789", 'F', "0.123457", 0},
    {'N', "300", 'C', "44", VAL_ERR_OUT_OF_RANGE},
    {'N', "-1", 'U', "65535", VAL_ERR_OUT_OF_RANGE},
    {'N', "4294967295", 'V', "4294967295", 0},
    {'N', "-5", 'V', "5", 0},
    {'N', "0.5", 'Z', "0", 0},
    {'N', "2", 'Z', "1", 0},
    {'N', "12.5", 'O', "125000", 0},
    {'N', "-0.0001", 'O', "-1", 0},
    {'N', "12.5", 'Q', "12.5", 0},
    {'N', "736000", 'D', "2015-1-22", 0},
    {'D', "2006-12-31", 'N', "733056", 0},
    {'D', "2006-12-31", 'I', "733056", 0},
    {'D', "2006-12-31", 'Q', "733056", 0},
    {'D', "2006-12-31", 'M', "2006-12-31 0:0:0", 0},
    // DECIMAL.
    {'Q', "12.5", 'N', "12.5", 0},
    {'Q', "693975", 'D', "1900-1-1", 0},
    {'Q', "-12.5", 'H', "-12", 0},
    {'Q', "12.5", 'G', "12", 0},
    {'Q', "12.5", 'O', "125000", 0},
    {'Q', "12.9", 'I', "12", 0},
    {'Q', "10000000000", 'I', "0", NUM_ERR_INT_RANGE},
    {'Q', "7", 'X', "7", 0},
    {'Q', "2.5", 'R', "2.5", 0},
    {'Q', "0.1234567", 'F', "0.123457", 0},
    {'Q', "300", 'C', "44", 0},
    {'Q', "-1", 'U', "65535", 0},
    {'Q', "4294967295", 'V', "4294967295", 0},
    {'Q', "0.5", 'Z', "0", 0},
    {'Q', "10000000000", 'Z', "0", NUM_ERR_INT_RANGE},
    // ADDRESS.
    {'X', "5", 'I', "5", 0},
    {'X', "4294967295", 'V', "4294967295", 0},
    {'X', "4294967295", 'H', "-1", 0},
    {'X', "4294967295", 'G', "18446744073709551615", 0},
    {'X', "4294967295", 'R', "-1", 0},
    {'X', "300", 'C', "44", 0},
    {'X', "70000", 'W', "4464", 0},
    {'X', "1", 'Z', "1", 0},
    {'X', "5", 'O', "50000", 0},
    {'X', "12", 'Q', "12", 0},
    // STRING.
    {'S', "", 'I', "0", 0},
    {'S', " ", 'I', "0", 0},
    {'S', "12", 'I', "12", 0},
    {'S', "1", 'B', "1", 0},
    {'S', "2", 'B', "0", 0},
    {'S', "2", 'Z', "1", 0},
    {'S', "300", 'C', "44", 0},
    {'S', "3000000000", 'V', "3000000000", 0},
    {'S', "-5", 'G', "18446744073709551611", 0},
    {'S', "12.5", 'N', "12.5", 0},
    {'S', "1.5", 'R', "1.5", 0},
    {'S', "1E5", 'R', "100000", 0},
    {'S', "0.123456789", 'F', "0.123457", 0},
    {'S', "12.5", 'Q', "12.5", 0},
    {'S', "12/31/2006", 'D', "2006-12-31", 0},
    {'S', "31/12/2006", 'D', "0-0-0", DATE_ERR_INVALID},
    {'S', "12:30:05", 'T', "12:30:5", 0},
    {'S', "noon", 'T', "0:0:0", 0},
    {'S', "2004-03-01 08:05:09", 'M', "2004-3-1 8:5:9", 0},
    {'S', "garbage", 'M', "0-0-0 0:0:0", 0},
    {'S', "12.5", 'O', "125000", 0},
    {'S', " -0,25 ", 'O', "-2500", 0},
    {'S', "1:2:3:4", 'P', "0-0-1 2:3:4", 0},
    {'S', "5:6", 'P', "0-0-5 6:0:0", 0},
    {'S', "70000:1", 'P', "0-0-4464 1:0:0", 0},
    {'S', "x", 'P', "0-0-0 0:0:0", 0},
    {'S', "", '@', "rowid 0", 0},
    {'S', "x", '@', "rowid 0", VAL_ERR_NOT_CONVERTIBLE},
    {'S', "x", 'I', nullptr, VAL_ERR_NOT_CONVERTIBLE},
    {'S', "1+2", 'N', "3", 0},
    {'S', "|VI5", 'N', nullptr, VAL_ERR_NOT_CONVERTIBLE},
    // TIME, DATETIME and TIMESPAN.
    {'T', "12:30:5", 'B', "1", 0},
    {'T', "25:0:0", 'Z', "0", 0},
    {'M', "2004-3-1 8:5:9", 'D', "2004-3-1", 0},
    {'M', "2004-3-1 8:5:9", 'N', "732021", 0},
    {'M', "0-0-0 0:0:0", 'D', "0-0-0", 0},
    {'M', "2004-3-1 8:5:9", 'B', "1", 0},
    {'M', "2004-2-30 0:0:0", 'Z', "0", 0},
    {'M', "0-0-0 0:0:0", 'Z', "0", 0},
    {'M', "2004-3-1 8:5:9", 'T', "8:5:9", 0},
    {'M', "2004-3-1 8:5:9", 'P', "0-0-1 8:5:9", 0},
    {'P', "0-0-1 2:3:4", 'B', "1", 0},
    {'P', "0-0-0 0:0:0", 'B', "0", 0},
    {'P', "0-0-0 0:60:0", 'Z', "0", 0},
    {'P', "0-0-1 2:3:4", 'T', "2:3:4", 0},
    {'P', "7-7-1 2:3:4", 'M', "0-0-1 2:3:4", 0},
};

// Runs each row of VALUES by itself: set the source, convert, then compare the error, the target
// slot and the unchanged type. A new conversion rule is covered by adding a row; the loop needs no
// change.
TEST_F(ConvertTest, TableRowsGiveTheirValuesAndErrors) {
  for (const VALUE_CASE_T& c : VALUES) {
    int32_t from = typeOfLetter(c.from), to = typeOfLetter(c.to);
    SCOPED_TRACE(std::string(1, c.from) + " " + c.source + " to " + c.to);
    setValue(from, c.source);
    valReg.type = from;
    valConvert(from, to);
    EXPECT_EQ(pendingError(), c.error);
    // Rows without an expected text check the error alone, such as REAL 1e17 to DECIMAL.
    if (c.expected) {
      EXPECT_EQ(show(to), c.expected);
    }
    // valConvert fills the target's slot but leaves the type to its caller.
    EXPECT_EQ(valReg.type, from);
    // Cleared for each row, as the next one compares the pending error with its own.
    errClear();
  }
}

// Quiet mode drops the error and nothing else. INTEGER 300 to UCHAR still stores 300 - 256 = 44,
// as it does in the table above, but no error is pending afterwards.
TEST_F(ConvertTest, SuppressedErrorsStillStore) {
  errSetQuiet(true);
  // These conversions post an error in VALUES; here their error column is 0.
  const VALUE_CASE_T cases[] = {
      {'I', "300", 'C', "44", 0},
      {'V', "3000000000", 'I', "-1294967296", 0},
      {'R', "0.123456789", 'F', "0.123457", 0},
      {'S', "x", '@', "rowid 0", 0},
  };
  for (const VALUE_CASE_T& c : cases) {
    int32_t from = typeOfLetter(c.from), to = typeOfLetter(c.to);
    setValue(from, c.source);
    valConvert(from, to);
    EXPECT_EQ(pendingError(), 0);
    EXPECT_EQ(show(to), c.expected);
  }
  // Turned off again for the tests that follow. The EXPECT checks do not leave the function, so a
  // mismatch in the loop does not skip this line.
  errSetQuiet(false);
}

// Text forms (target STRING).
const VALUE_CASE_T TEXTS[] = {
    {'N', "12.50", 'S', "12.5", 0},
    {'N', "3", 'S', "3", 0},
    {'N', "0", 'S', "0", 0},
    {'N', "-0.25", 'S', "-0.25", 0},
    {'N', "99999999999999.99999999", 'S', "99999999999999.99999999", 0},
    {'D', "2006-12-31", 'S', "12/31/2006", 0},
    {'I', "-123", 'S', "-123", 0},
    {'B', "5", 'S', "5", 0},
    {'Y', "255", 'S', "-1", 0},
    {'W', "65535", 'S', "-1", 0},
    {'C', "-1", 'S', "255", 0},
    {'U', "-1", 'S', "65535", 0},
    {'V', "4294967295", 'S', "4294967295", 0},
    {'Z', "1", 'S', "1", 0},
    {'Z', "0", 'S', "0", 0},
    {'H', "-9223372036854775808", 'S', "-9223372036854775808", 0},
    {'G', "18446744073709551615", 'S', "18446744073709551615", 0},
    {'O', "-5000", 'S', "-0.5", 0},
    {'O', "120000", 'S', "12", 0},
    {'O', "1", 'S', "0.0001", 0},
    {'O', "-1", 'S', "-0.0001", 0},
    {'O', "-32500", 'S', "-3.25", 0},
    {'O', "-9223372036854775808", 'S', "-922337203685477.5808", 0},
    {'R', "1234.5", 'S', "1234.5", 0},
    {'R', "0.1", 'S', "0.1", 0},
    {'R', "1e20", 'S', "1e+20", 0},
    {'F', "1234567", 'S', "1.23457e+06", 0},
    {'Q', "12.5000", 'S', "12.5", 0},
    {'Q', "100", 'S', "100", 0},
    {'Q', "-0.0000000000000001", 'S', "-0.0000000000000001", 0},
    {'X', "0", 'S', "", 0},
    {'T', "8:5:9", 'S', "08:05:09", 0},
    {'M', "2004-3-1 8:5:9", 'S', "2004-03-01 08:05:09", 0},
    {'M', "0-0-0 0:0:0", 'S', "", 0},
    {'P', "0-0-1 2:3:4", 'S', "1:2:3:4", 0},
};

// Compares the buffer itself and its stored length, since a conversion to STRING has to keep the
// two in step.
TEST_F(ConvertTest, TextForms) {
  for (const VALUE_CASE_T& c : TEXTS) {
    int32_t from = typeOfLetter(c.from);
    SCOPED_TRACE(std::string(1, c.from) + " " + c.source);
    setValue(from, c.source);
    // A known old text shows up if a conversion writes nothing. This matters for the rows that
    // expect an empty result, such as ADDRESS 0 and the all-zero date-time.
    setText("old text");
    valConvert(from, TYPE_STRING);
    EXPECT_EQ(pendingError(), c.error);
    EXPECT_STREQ(valReg.text, c.expected);
    // The length excludes the NUL. A form that wrote the buffer but forgot the length would pass
    // the line above and fail here.
    EXPECT_EQ(valReg.textLength, int32_t(std::strlen(c.expected)));
    errClear();
  }
}

TEST_F(ConvertTest, SixtyFourBitTextsLeaveTheIntegerSlotAtTheText) {
  // The three types whose value sits in the 64-bit slot; their text forms also set the integer
  // slot.
  for (int32_t t : {TYPE_BIGINT, TYPE_UBIGINT, TYPE_CURRENCY}) {
    valReg.big = 5;
    // Reset in each pass, or the address stored by the pass before would satisfy the check.
    valReg.integer = 0;
    valConvert(t, TYPE_STRING);
    // Cast the same way as in the conversion, which keeps only the low 32 bits of the address.
    EXPECT_EQ(valReg.integer, int32_t(reinterpret_cast<uintptr_t>(valReg.text)));
  }
}

TEST_F(ConvertTest, DecimalSeparatorInTextForms) {
  // From here on texts are written and read with a comma, until the separator is set back at the
  // end.
  numSetDecimalSeparator(',');
  const VALUE_CASE_T cases[] = {
      {'R', "1234.5", 'S', "1234,5", 0},
      {'F', "0.5", 'S', "0,5", 0},
      {'O', "125000", 'S', "12,5", 0},
      {'N', "12.5", 'S', "12,5", 0},
      {'Q', "-0.25", 'S', "-0,25", 0},
  };
  for (const VALUE_CASE_T& c : cases) {
    int32_t from = typeOfLetter(c.from);
    SCOPED_TRACE(c.source);
    // The sources are written with a point, so NUMBER and DECIMAL values are built while the point
    // is the separator. The comma returns before the conversion, which is the part under test.
    if (from == TYPE_NUMBER || from == TYPE_DECIMAL) {
      numSetDecimalSeparator('.');
      setValue(from, c.source);
      numSetDecimalSeparator(',');
    } else {
      setValue(from, c.source);
    }
    valConvert(from, TYPE_STRING);
    EXPECT_STREQ(valReg.text, c.expected);
  }
  // And back: the separator is read in texts and in "%lf" for DECIMAL.
  setText("12,5");
  valConvert(TYPE_STRING, TYPE_NUMBER);
  valReg.real = 2.5;
  // Goes through the string buffer: 2.5 is printed with six decimals, its point is replaced, and
  // the DECIMAL is read from that text.
  valConvert(TYPE_REAL, TYPE_DECIMAL);
  // The working text stays in the buffer with all its zeros; only the conversion to STRING trims
  // them.
  EXPECT_STREQ(valReg.text, "2,500000");
  EXPECT_EQ(pendingError(), 0);
  // Set back before show, because the expected texts below have a point.
  numSetDecimalSeparator('.');
  EXPECT_EQ(show(TYPE_NUMBER), "12.5");
  EXPECT_EQ(show(TYPE_DECIMAL), "2.5");
}

// The text at an address ends at its NUL, at the maximum string length, or
// where the memory stops being readable.
TEST_F(ConvertTest, AddressTextIsReadUnderGuard) {
  static char hello[] = "hello";
  // The address slot has 32 bits, so the cast keeps the whole pointer only where addresses fit
  // into 32 bits.
  valReg.address = uint32_t(reinterpret_cast<uintptr_t>(hello));
  valConvert(TYPE_ADDRESS, TYPE_STRING);
  EXPECT_STREQ(valReg.text, "hello");

  long page = sysconf(_SC_PAGESIZE);
  // Two adjoining pages, of which the second is then closed to reading, give a fault at a known
  // place.
  void* block = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // ASSERT leaves the test here, since the lines below write into the block.
  ASSERT_NE(block, MAP_FAILED);
  char* second = static_cast<char*>(block) + page;
  ASSERT_EQ(mprotect(second, size_t(page), PROT_NONE), 0);
  std::memcpy(second - 3, "abc", 3);   // no NUL before the unreadable page
  valReg.address = uint32_t(reinterpret_cast<uintptr_t>(second - 3));
  valConvert(TYPE_ADDRESS, TYPE_STRING);
  // The first read stops at the page end after 3 bytes without finding a NUL. The next one starts
  // on the closed page, gets 0 bytes and ends the loop, so the text is "abc".
  EXPECT_STREQ(valReg.text, "abc");
  // Now the very first byte is unreadable: no byte is copied and the text is empty.
  valReg.address = uint32_t(reinterpret_cast<uintptr_t>(second));
  valConvert(TYPE_ADDRESS, TYPE_STRING);
  EXPECT_STREQ(valReg.text, "");
  // A fault ends the text quietly, without posting an error.
  EXPECT_EQ(pendingError(), 0);
  munmap(block, size_t(page) * 2);

  // The only NUL is the last element, 99 characters past the capacity, so the length limit has to
  // end the copy.
  std::vector<char> longText(VAL_STRING_CAPACITY + 100, 'x');
  longText.back() = 0;
  valReg.address = uint32_t(reinterpret_cast<uintptr_t>(longText.data()));
  valConvert(TYPE_ADDRESS, TYPE_STRING);
  EXPECT_EQ(valReg.textLength, int32_t(VAL_STRING_CAPACITY));
}

TEST_F(ConvertTest, TextIntoAddressWritesThere) {
  // Filled with other letters, so that a conversion that wrote nothing would be seen.
  char target[8] = "zzzzzzz";
  valReg.address = uint32_t(reinterpret_cast<uintptr_t>(target));
  setText("abc");
  valConvert(TYPE_STRING, TYPE_ADDRESS);
  EXPECT_STREQ(target, "abc");
  // Besides writing the text, the conversion leaves the address in the integer slot; the cast
  // undoes the sign for addresses from 0x80000000 up.
  EXPECT_EQ(uint32_t(valReg.integer), valReg.address);
  valReg.address = 0;
  valConvert(TYPE_STRING, TYPE_ADDRESS);   // nothing written at 0
  // The integer slot follows the address here too and drops the value of the conversion before.
  EXPECT_EQ(valReg.integer, 0);
}

TEST_F(ConvertTest, TextToRowidEmptiesIt) {
  // Starts with 8 bytes, so that emptying can be told from a slot that was empty all along.
  bufAllocZero(&valReg.rowid, 8);
  ASSERT_EQ(valReg.rowid.length, 8u);
  // Only the empty text converts without an error; "x" empties the ROWID as well but posts
  // VAL_ERR_NOT_CONVERTIBLE.
  setText("");
  valConvert(TYPE_STRING, TYPE_ROWID);
  EXPECT_EQ(valReg.rowid.length, 0u);
  // Length and pointer have to be cleared together, so that nothing refers to the old bytes.
  EXPECT_EQ(valReg.rowid.bytes, nullptr);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ConvertTest, TimeToDateTimeTakesToday) {
  NUMBER_T today;
  int hour, minute, second, hundredths;
  // The expected day comes from the date functions and the converted one from Typegard, so the two
  // clocks are compared. Both calls have to fall on the same day.
  dateGetToday(&today, &hour, &minute, &second, &hundredths, true);
  valReg.time = TIME_OF_DAY_T{13, 14, 15};
  valConvert(TYPE_TIME, TYPE_DATETIME);
  int y = 0, m = 0, d = 0;
  dateSplit(&today, &y, &m, &d);
  const DATETIME_T& dt = valReg.datetime;
  EXPECT_EQ(dt.year, y);
  EXPECT_EQ(dt.month, m);
  EXPECT_EQ(dt.day, d);
  // The conversion reads the time slot and must leave it as it was.
  EXPECT_EQ(show(TYPE_TIME), "13:14:15");
  EXPECT_EQ(dt.hour, 13);
  EXPECT_EQ(dt.minute, 14);
  EXPECT_EQ(dt.second, 15);
}

// A date-time reads as a date in every date order.
TEST_F(ConvertTest, DateTimeToDateInEveryOrder) {
  // The conversion passes through a "YYYY-MM-DD" text and switches dateSettings.format to
  // year-month-day while reading it, whatever order is set here.
  for (uint8_t order : {DATE_FORMAT_MDY, DATE_FORMAT_DMY, DATE_FORMAT_YMD}) {
    dateSettings.format = order;
    // Month 3 and day 1 could each be taken for the other, so a wrong order would give 2004-1-3
    // without any error.
    valReg.datetime = DATETIME_T{2004, 3, 1, 8, 5, 9, 0};
    valConvert(TYPE_DATETIME, TYPE_DATE);
    EXPECT_EQ(pendingError(), 0);
    EXPECT_EQ(show(TYPE_DATE), "2004-3-1");
    // The order is shared by the whole program, so the conversion has to put the old one back.
    EXPECT_EQ(dateSettings.format, order);
  }
}

// Texts that conversions evaluate go to the compiler in restricted mode.
struct EVAL_CALL_T {
  // Kept as a copy, so the record does not depend on the buffer the compiler was given.
  std::string text;
  int32_t type;
  int restricted;
};
std::vector<EVAL_CALL_T> evalCalls;
// Takes the place of the expression compiler: notes the call and returns the wanted type as its
// answer, without evaluating the text.
int32_t recordingCompiler(const char* text, int32_t type, int restricted) {
  evalCalls.push_back({text, type, restricted});
  return type;
}

TEST_F(ConvertTest, TextsAreEvaluatedRestricted) {
  expHooks.compileText = recordingCompiler;
  // The log is shared, and the checks below count its entries.
  evalCalls.clear();
  setText("1+2");
  valConvert(TYPE_STRING, TYPE_INTEGER);
  // This text is refused in the table of values; here the fake accepts it, which shows that it is
  // handed on unchanged and with the flag set.
  setText("|VI5");
  valConvert(TYPE_STRING, TYPE_DECIMAL);
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(evalCalls.size(), 2u);
  EXPECT_EQ(evalCalls[0].text, "1+2");
  EXPECT_EQ(evalCalls[0].type, TYPE_INTEGER);
  // The flag has to reach the compiler with the call.
  EXPECT_EQ(evalCalls[0].restricted, 1);
  EXPECT_EQ(evalCalls[1].text, "|VI5");
  EXPECT_EQ(evalCalls[1].type, TYPE_DECIMAL);
  EXPECT_EQ(evalCalls[1].restricted, 1);
  // Restricted mode lasts only for the evaluation; left on, it would also bind later expressions
  // that no conversion started.
  EXPECT_EQ(expEngine.restricted, 0);

  // Texts a conversion writes itself are single literals: no compiling.
  evalCalls.clear();
  valReg.integer = 12;
  valConvert(TYPE_LOGICAL, TYPE_DECIMAL);
  // 2.5 as CURRENCY, so the literal has a fraction, unlike the 12 above.
  valReg.big = 25000;
  valConvert(TYPE_CURRENCY, TYPE_REAL);
  // An entry here would mean that a plain number had been sent to the compiler.
  EXPECT_TRUE(evalCalls.empty());
}
}  // namespace
