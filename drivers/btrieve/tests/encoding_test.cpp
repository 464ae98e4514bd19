// The value encodings of every Btrieve type through the runtime's own NUMBER
// and date callbacks: NUMBER -> bytes -> NUMBER round trips with golden
// bytes, refused values that leave the field's bytes alone, damaged bytes,
// the empty, lowest and highest values, text, dates against the runtime's
// day numbers, MSBIN, long variables and the restructure carry.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "btrfixture.h"
#include "btrmodel.h"
#include "dbapi.h"

namespace {
// The return value of ldrTextToNumber is not passed on. A test that must know the text was
// accepted checks pending() right after the call, as EncodingRoundTripTable does.
NUMBER_T number(const char* text) {
  NUMBER_T n{};
  ldrTextToNumber(text, &n);
  return n;
}

// Numbers are compared as text so that the tables can hold plain decimal strings. The match is
// exact, down to the leading zero in "-0.05".
std::string textOf(const NUMBER_T& n) {
  char text[300] = {};
  ldrNumberToText(&n, text, 0, 0);
  return text;
}

// A one-field table "T" with the field "F" of the type at offset 0.
struct OneField {
  // The decimals argument has a second use: for BT_BIT it carries the bit mask, so
  // OneField(BT_BIT, 1, 1, 0x04) is a field on bit 0x04 of its byte. The default type MXT_BCD
  // makes the field a number; date and text tests pass MXT_DATE or MXT_ASCII, which changes how
  // the field's text is made and read.
  OneField(int32_t btrType, int32_t length, int32_t size, int32_t decimals, int32_t mxType = MXT_BCD)
      : t({{"F", mxType, btrType, 0, length, size, decimals}}) {}
  // Field numbers count from 1, so field(1) is the table's only field.
  BTR_FIELD_T* f() { return t.field(1); }
  // Shows just the field's own length in bytes, lowest address first, in the same form as the
  // golden strings of the tables.
  std::string hex() { return hexOf(f()->data, static_cast<size_t>(f()->length)); }
  // Copies as many bytes as it is given, whatever the field's length, so a caller must not pass
  // more than the field holds.
  void set(const std::vector<uint8_t>& bytes) { std::memcpy(f()->data, bytes.data(), bytes.size()); }
  TestTable t;
};

struct RoundTrip {
  const char* what;
  // length counts stored bytes and size counts digits or characters. A packed DECIMAL of 5 bytes
  // has 10 nibbles, one of them the sign, hence size 9; NUMERIC_STS spends a whole byte on its
  // sign, hence length 5 with size 4.
  int32_t btrType, length, size, decimals;
  const char* value;
  const char* bytes;
  const char* readBack;  // null: the value itself
};

// Packed types store the digits without the point: -1234.56 with 2 decimals is 123456, padded to
// nine digits and closed by the sign nibble D, giving 00 01 23 45 6D. NUMERIC folds a minus into
// the last character, so -120 ends in 7D and -1.5 in 4E, while NUMERIC_SA adds 0x40 to the last
// digit, 32 becoming 72. Currency is scaled by 10000 (1.5 is 15000, hex 3A98) and timestamp by 10
// million (1.5 is 15000000, hex E4E1C0), both stored low byte first.
const RoundTrip ROUND_TRIPS[] = {
    {"DECIMAL negative", BT_DECIMAL, 5, 9, 2, "-1234.56", "00 01 23 45 6D", nullptr},
    {"DECIMAL positive", BT_DECIMAL, 5, 9, 2, "1234.56", "00 01 23 45 6F", nullptr},
    {"DECIMAL zero", BT_DECIMAL, 3, 5, 0, "0", "00 00 0F", nullptr},
    {"DECIMAL 14 integer digits", BT_DECIMAL, 12, 23, 8, "-99999999999999.12345678",
     "09 99 99 99 99 99 99 91 23 45 67 8D", nullptr},
    {"DECIMAL fraction cut to its decimals", BT_DECIMAL, 3, 5, 1, "12.34", "00 12 3F", "12.3"},
    {"MONEY", BT_MONEY, 4, 7, 2, "-0.05", "00 00 00 5D", nullptr},
    {"DECIMAL with 9 decimals keeps the point at 8", BT_DECIMAL, 6, 11, 9, "-0.00000012", "00 00 00 00 01 2D", nullptr},
    {"NUMERIC negative", BT_NUMERIC, 5, 5, 0, "-120", "30 30 31 32 7D", nullptr},
    {"NUMERIC positive", BT_NUMERIC, 5, 5, 0, "7", "30 30 30 30 37", nullptr},
    {"NUMERIC negative digit", BT_NUMERIC, 5, 5, 1, "-1.5", "30 30 30 31 4E", nullptr},
    {"NUMERIC decimals", BT_NUMERIC, 5, 5, 2, "1.23", "30 30 31 32 33", nullptr},
    {"NUMERIC_SA negative", BT_NUMERIC_SA, 4, 4, 0, "-12", "30 30 31 72", nullptr},
    {"NUMERIC_SA positive", BT_NUMERIC_SA, 4, 4, 0, "12", "30 30 31 32", nullptr},
    {"NUMERIC_SA negative zero digit", BT_NUMERIC_SA, 3, 3, 0, "-10", "30 31 70", nullptr},
    {"NUMERIC_STS negative", BT_NUMERIC_STS, 5, 4, 0, "-12", "30 30 31 32 2D", nullptr},
    {"NUMERIC_STS positive", BT_NUMERIC_STS, 5, 4, 1, "1.2", "30 30 31 32 2B", nullptr},
    {"TIME", BT_TIME, 4, 4, 0, "4710907", "07 09 05 0D", nullptr},
    {"DATE 1 March 2000", BT_DATE, 4, 4, 0, "730560", "01 03 D0 07", nullptr},
    {"DATE 29 February 2000", BT_DATE, 4, 4, 0, "730559", "1D 02 D0 07", nullptr},
    {"DATE 0", BT_DATE, 4, 4, 0, "0", "00 00 00 00", nullptr},
    {"INTEGER 1 byte", BT_INTEGER, 1, 3, 0, "200", "C8", nullptr},
    {"INTEGER 2 bytes", BT_INTEGER, 2, 5, 0, "-2", "FE FF", nullptr},
    {"INTEGER 4 bytes", BT_INTEGER, 4, 10, 0, "-1", "FF FF FF FF", nullptr},
    {"INTEGER 4 bytes lowest", BT_INTEGER, 4, 10, 0, "-2147483648", "00 00 00 80", nullptr},
    {"INTEGER 8 bytes", BT_INTEGER, 8, 14, 0, "-5", "FB FF FF FF FF FF FF FF", nullptr},
    {"INTEGER fraction dropped", BT_INTEGER, 2, 5, 0, "12.7", "0C 00", "12"},
    {"AUTOINCREMENT", BT_AUTOINCREMENT, 4, 10, 0, "65536", "00 00 01 00", nullptr},
    {"UNSIGNED 2 bytes", BT_UNSIGNED, 2, 5, 0, "65535", "FF FF", nullptr},
    {"UNSIGNED 4 bytes", BT_UNSIGNED, 4, 10, 0, "4294967295", "FF FF FF FF", nullptr},
    {"IEEE double", BT_IEEE, 8, 15, 0, "2", "00 00 00 00 00 00 00 40", nullptr},
    {"IEEE float", BT_IEEE, 4, 5, 1, "-1.5", "00 00 C0 BF", nullptr},
    {"BFLOAT double 2", BT_BFLOAT, 8, 15, 0, "2", "00 00 00 00 00 00 00 82", nullptr},
    {"BFLOAT single -1", BT_BFLOAT, 4, 7, 0, "-1", "00 00 80 81", nullptr},
    {"BFLOAT single 10", BT_BFLOAT, 4, 7, 0, "10", "00 00 20 84", nullptr},
    {"BFLOAT zero", BT_BFLOAT, 8, 15, 0, "0", "00 00 00 00 00 00 00 00", nullptr},
    {"LOGICAL", BT_LOGICAL, 1, 1, 0, "100", "64", nullptr},
    {"LOGICAL above 127 reads signed", BT_LOGICAL, 1, 1, 0, "200", "C8", "-56"},
    {"currency", BT_CURRENCY, 8, 18, 4, "1.5", "98 3A 00 00 00 00 00 00", nullptr},
    {"currency negative", BT_CURRENCY, 8, 18, 4, "-0.0001", "FF FF FF FF FF FF FF FF", nullptr},
    {"currency largest", BT_CURRENCY, 8, 18, 4, "99999999999999.9999", "FF FF 63 A7 B3 B6 E0 0D", nullptr},
    {"timestamp", BT_TIMESTAMP, 8, 18, 7, "1.5", "C0 E1 E4 00 00 00 00 00", nullptr},
    {"timestamp eighth digit dropped", BT_TIMESTAMP, 8, 18, 7, "0.12345678", "87 D6 12 00 00 00 00 00",
     "0.1234567"},
    {"MXBCD positive", BT_MXBCD, 3, 6, 2, "12.34", "10 12 34", nullptr},
    {"MXBCD negative", BT_MXBCD, 3, 6, 2, "-12.34", "00 12 34", nullptr},
    {"MXBCD zero", BT_MXBCD, 2, 4, 0, "0", "10 00", nullptr},
    {"MXBCD positive top digit beside the sign", BT_MXBCD, 3, 6, 2, "123.45", "11 23 45", nullptr},
    {"MXBCD every digit of a positive value", BT_MXBCD, 3, 6, 2, "9923.45", "A9 23 45", nullptr},
    {"MXBCD negative one digit less", BT_MXBCD, 3, 6, 2, "-923.45", "09 23 45", nullptr},
};
}  // namespace

// Encodes each value, compares the stored bytes with the golden ones and then decodes those same
// bytes. The byte check in the middle matters: an encoder and a decoder that share one mistake
// would still agree with each other in a plain round trip.
TEST_F(BtrTest, EncodingRoundTripTable) {
  config();
  for (const RoundTrip& c : ROUND_TRIPS) {
    SCOPED_TRACE(c.what);
    OneField one(c.btrType, c.length, c.size, c.decimals);
    // Fills the field with 0xAA so that a byte the encoder leaves unwritten, such as padding
    // before the digits, shows up in the comparison.
    std::memset(one.f()->data, 0xAA, static_cast<size_t>(c.length));
    clearErrors();
    NUMBER_T in = number(c.value);
    // Stops here if the row's own text did not parse, so that a bad table entry is not taken for
    // an encoding error.
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &in), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    // For MXBCD a positive value adds 0x10 to the first byte, which also holds the top two digits.
    // 123.45 packs as 01 23 45 and is stored as 11 23 45; 9923.45 packs as 99 23 45 and is stored
    // as A9 23 45. A negative value is stored without the addition, so its first byte must stay
    // below 0x10 and it has one digit less: -923.45 is 09 23 45.
    EXPECT_EQ(one.hex(), c.bytes);
    // Left without a value, so the text compared below can only come from what the decoder writes.
    NUMBER_T out;
    EXPECT_EQ(mxbtrFieldToNumber(one.t.table, one.f(), &out), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    // Rows with a readBack lose something on the way: 12.34 in a field with one decimal is cut,
    // not rounded, to 12.3, and 200 in a LOGICAL is stored as C8 but read as the signed byte -56.
    EXPECT_EQ(textOf(out), c.readBack ? c.readBack : c.value);
  }
}

// The byte is shared with other bits, so a write may touch only the mask. Starting from 0x81, a
// value of 5 sets bit 0x04 and gives 0x85, and 0 clears it and gives 0x81 again. Any nonzero value
// would do here, but the field reads back as 1, not as the 5 that was written.
TEST_F(BtrTest, BitFieldSetsAndClearsItsMask) {
  OneField one(BT_BIT, 1, 1, 0x04);
  one.f()->data[0] = 0x81;
  NUMBER_T yes = number("5"), no = number("0"), out;
  ASSERT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &yes), 0);
  EXPECT_EQ(one.hex(), "85");
  mxbtrFieldToNumber(one.t.table, one.f(), &out);
  EXPECT_EQ(textOf(out), "1");
  ASSERT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &no), 0);
  EXPECT_EQ(one.hex(), "81");
  mxbtrFieldToNumber(one.t.table, one.f(), &out);
  EXPECT_EQ(textOf(out), "0");
}

namespace {
// One value that the encoder must turn down.
struct Refusal {
  const char* what;
  int32_t btrType, length, size, decimals;
  const char* value;
  // Expected both as the return value and as the pending error, since the encoder reports a
  // refusal both ways.
  uint16_t error;
  // The text that goes with the pending error: table and field as "T.F", the field name alone as
  // "F", or the name of the date function that refused the value.
  const char* text;
};

// The rows sit just past a limit where there is one. Two-byte INTEGER ends at 32767 and -32768,
// and TIME ends below 24 * 360000 = 8640000 hundredths. Day 1096116 is the day after 31 December
// 3000. DECIMAL with 5 digits and 4 decimals has room for a single integer digit, so 12 is
// refused. The MXBCD value -1923.45 would need 0x19 as its first byte, and a first byte above 15
// means a positive value.
const Refusal REFUSALS[] = {
    {"INTEGER 1 byte above 255", BT_INTEGER, 1, 3, 0, "300", BTRERR_OVERFLOW, "T.F"},
    {"INTEGER 1 byte negative", BT_INTEGER, 1, 3, 0, "-1", BTRERR_NEGATIVE_BYTE, "F"},
    {"INTEGER 2 bytes above", BT_INTEGER, 2, 5, 0, "32768", BTRERR_OVERFLOW, "T.F"},
    {"INTEGER 2 bytes below", BT_INTEGER, 2, 5, 0, "-32769", BTRERR_OVERFLOW, "T.F"},
    {"INTEGER 4 bytes above 32 bits", BT_INTEGER, 4, 10, 0, "2147483648", BTRERR_LONG_RANGE, "T.F"},
    {"INTEGER 8 bytes fraction", BT_INTEGER, 8, 14, 0, "1.5", BTRERR_OVERFLOW, "T.F"},
    {"INTEGER 3 bytes", BT_INTEGER, 3, 5, 0, "1", BTRERR_INTEGER_WIDTH, "F"},
    {"UNSIGNED negative", BT_UNSIGNED, 2, 5, 0, "-1", BTRERR_OVERFLOW, "T.F"},
    {"UNSIGNED 8 bytes negative", BT_UNSIGNED, 8, 14, 0, "-1", BTRERR_OVERFLOW, "T.F"},
    {"UNSIGNED 1 byte 256", BT_UNSIGNED, 1, 3, 0, "256", BTRERR_OVERFLOW, "T.F"},
    {"UNSIGNED 2 bytes 65536", BT_UNSIGNED, 2, 5, 0, "65536", BTRERR_OVERFLOW, "T.F"},
    {"UNSIGNED 4 bytes above 32 bits", BT_UNSIGNED, 4, 10, 0, "4294967296", BTRERR_LONG_RANGE, "T.F"},
    {"currency fifth fraction digit", BT_CURRENCY, 8, 18, 4, "1.00001", BTRERR_OVERFLOW, "T.F"},
    {"timestamp above 64 bits", BT_TIMESTAMP, 8, 18, 7, "99999999999999", BTRERR_OVERFLOW, "T.F"},
    {"LOGICAL 256", BT_LOGICAL, 1, 1, 0, "256", BTRERR_LOGICAL_RANGE, "T.F"},
    {"LOGICAL negative", BT_LOGICAL, 1, 1, 0, "-1", BTRERR_LOGICAL_RANGE, "T.F"},
    {"DECIMAL too many digits", BT_DECIMAL, 2, 3, 0, "1234", BTRERR_OVERFLOW, "T.F"},
    {"DECIMAL integer digits beyond its decimals", BT_DECIMAL, 3, 5, 4, "12", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC too many digits", BT_NUMERIC, 3, 3, 0, "-1234", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC_SA too many digits", BT_NUMERIC_SA, 2, 2, 0, "100", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC_STS too many digits", BT_NUMERIC_STS, 3, 2, 0, "100", BTRERR_OVERFLOW, "T.F"},
    {"MXBCD digits beyond its bytes", BT_MXBCD, 2, 4, 0, "10000", BTRERR_OVERFLOW, "T.F"},
    {"MXBCD fraction beyond its decimals", BT_MXBCD, 2, 4, 1, "1.25", BTRERR_OVERFLOW, "T.F"},
    {"MXBCD negative top digit", BT_MXBCD, 3, 6, 2, "-1923.45", BTRERR_OVERFLOW, "T.F"},
    {"TIME beyond a day", BT_TIME, 4, 4, 0, "8640000", BTRERR_OVERFLOW, "T.F"},
    {"TIME negative", BT_TIME, 4, 4, 0, "-1", BTRERR_OVERFLOW, "T.F"},
    {"DATE beyond the year 3000", BT_DATE, 4, 4, 0, "1096116", BTRERR_INVALID_DATE, "mxbtrJulianToBtrDate"},
    {"IEEE of 5 bytes", BT_IEEE, 5, 5, 0, "1", BTRERR_OVERFLOW, "T.F"},
};
}  // namespace

TEST_F(BtrTest, RefusedValuesWriteNothing) {
  config();
  for (const Refusal& c : REFUSALS) {
    SCOPED_TRACE(c.what);
    OneField one(c.btrType, c.length, c.size, c.decimals);
    std::memset(one.f()->data, 0xAA, static_cast<size_t>(c.length));
    // Taken after the 0xAA fill; the last check of the loop compares against it. An encoder must
    // therefore finish its range checks before it writes the first byte, or a refused value would
    // leave a half-written field.
    std::string before = one.hex();
    clearErrors();
    NUMBER_T in = number(c.value);
    EXPECT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &in), c.error);
    EXPECT_EQ(pending(), c.error);
    // The text is compared as well as the code because several rows share BTRERR_OVERFLOW.
    EXPECT_EQ(pendingText(), c.text);
    EXPECT_EQ(one.hex(), before);
  }
}

namespace {
// Stored bytes, possibly damaged, with the number and the error that reading them must give.
struct Reading {
  const char* what;
  int32_t btrType, length, size, decimals;
  const char* bytes;
  const char* value;
  // Rows with error 0 carry an empty text, which then checks that nothing is pending.
  uint16_t error;
  const char* text;
};

// The decoder takes leading digits beyond its capacity in two ways. DECIMAL drops them: the 17
// digits 12345678901234567 read as the last 14, 45678901234567. NUMERIC refuses them unless they
// are zeros. The 8-byte INTEGER here is 100000000000000, the first value with 15 digits. MXBCD
// undoes the added 0x10 first: 25 00 becomes 15 00 and reads 1500, while B0 00 becomes A0 00,
// whose top nibble is no digit. In NUMERIC the last characters 43 and 7B mean +3 and +0, and 52
// means -9.
const Reading READINGS[] = {
    {"DECIMAL zero with the negative sign", BT_DECIMAL, 3, 5, 0, "00 00 0D", "0", 0, ""},
    {"DECIMAL sign 0x0C", BT_DECIMAL, 3, 5, 0, "00 12 3C", "0", BTRERR_COMP3_SIGN, "T.F"},
    {"DECIMAL sign 0x0A positive", BT_DECIMAL, 3, 5, 0, "00 12 3A", "123", 0, ""},
    {"DECIMAL bad digit nibble", BT_DECIMAL, 3, 5, 0, "00 1A 3F", "0", BTRERR_OVERFLOW, "T.F"},
    {"DECIMAL digits beyond 14 left out", BT_DECIMAL, 9, 17, 0, "12 34 56 78 90 12 34 56 7F", "45678901234567", 0,
     ""},
    {"DECIMAL more than 8 decimals count as 8", BT_DECIMAL, 6, 11, 9, "00 00 00 00 12 3F", "0.00000123", 0, ""},
    {"NUMERIC overpunch positive", BT_NUMERIC, 4, 4, 0, "30 31 32 43", "123", 0, ""},
    {"NUMERIC overpunch positive zero", BT_NUMERIC, 3, 3, 0, "31 32 7B", "120", 0, ""},
    {"NUMERIC overpunch negative", BT_NUMERIC, 3, 3, 0, "30 31 52", "-19", 0, ""},
    {"NUMERIC letter before the last", BT_NUMERIC, 4, 4, 0, "30 41 32 33", "0", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC bad last character", BT_NUMERIC, 3, 3, 0, "30 31 58", "0", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC excess leading digit", BT_NUMERIC, 15, 15, 0, "31 30 30 30 30 30 30 30 30 30 30 30 30 30 31", "0",
     BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC excess leading zeros", BT_NUMERIC, 15, 15, 0, "30 30 30 30 30 30 30 30 30 30 30 30 30 30 31", "1", 0,
     ""},
    {"NUMERIC excess trailing decimal", BT_NUMERIC, 10, 10, 9, "30 30 30 30 30 30 30 30 30 31", "0",
     BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC damaged decimals give no digit a place", BT_NUMERIC, 3, 3, -0x7FFFFFFF, "31 32 33", "0", BTRERR_OVERFLOW,
     "T.F"},
    {"NUMERIC_SA bad digit", BT_NUMERIC_SA, 3, 3, 0, "30 2F 31", "0", BTRERR_OVERFLOW, "T.F"},
    {"NUMERIC_SA lowest", BT_NUMERIC_SA, 2, 2, 0, "39 79", "-99", 0, ""},
    {"NUMERIC_STS bad sign", BT_NUMERIC_STS, 3, 2, 0, "31 32 2A", "0", BTRERR_OVERFLOW, "T.F"},
    {"DATE all zero", BT_DATE, 4, 4, 0, "00 00 00 00", "0", 0, ""},
    {"DATE month 13", BT_DATE, 4, 4, 0, "01 0D D0 07", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"DATE day 32", BT_DATE, 4, 4, 0, "20 01 D0 07", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"DATE year 3001", BT_DATE, 4, 4, 0, "01 01 B9 0B", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"DATE month without a day", BT_DATE, 4, 4, 0, "00 05 D0 07", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"DATE day without a month", BT_DATE, 4, 4, 0, "05 00 D0 07", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"DATE year alone", BT_DATE, 4, 4, 0, "00 00 D0 07", "0", BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian"},
    {"INTEGER 1 byte reads unsigned", BT_INTEGER, 1, 3, 0, "FF", "255", 0, ""},
    {"INTEGER 8 bytes beyond 14 digits", BT_INTEGER, 8, 14, 0, "00 40 7A 10 F3 5A 00 00", "0", BTRERR_OVERFLOW,
     "T.F"},
    {"UNSIGNED 2 bytes", BT_UNSIGNED, 2, 5, 0, "FF FF", "65535", 0, ""},
    {"MXBCD first byte above 15 is positive", BT_MXBCD, 2, 4, 0, "25 00", "1500", 0, ""},
    {"MXBCD top digit above 9", BT_MXBCD, 2, 4, 0, "B0 00", "0", BTRERR_OVERFLOW, "T.F"},
    {"MXBCD bad digit nibble", BT_MXBCD, 2, 4, 0, "10 0A", "0", BTRERR_OVERFLOW, "T.F"},
    {"BFLOAT beyond a NUMBER", BT_BFLOAT, 4, 7, 0, "00 00 00 FF", "0", BTRERR_OVERFLOW, "T.F"},
    {"IEEE not a number", BT_IEEE, 4, 7, 0, "00 00 C0 7F", "0", BTRERR_OVERFLOW, "T.F"},
    {"STRING reads 0", BT_STRING, 3, 3, 0, "31 32 33", "0", 0, ""},
    {"LVAR reads 0", BT_LVAR, 3, 3, 0, "31 32 33", "0", 0, ""},
    {"DUMMY reads 0", BT_DUMMY, 3, 3, 0, "31 32 33", "0", 0, ""},
};
}  // namespace

// Feeds the decoder bytes that the encoder would not always produce itself, so it covers
// alternative signs, damaged digits and impossible dates that the round trips cannot reach.
TEST_F(BtrTest, ReadingStoredBytesTable) {
  config();
  for (const Reading& c : READINGS) {
    SCOPED_TRACE(c.what);
    OneField one(c.btrType, c.length, c.size, c.decimals);
    one.set(bytesOf(c.bytes));
    clearErrors();
    NUMBER_T out;
    EXPECT_EQ(mxbtrFieldToNumber(one.t.table, one.f(), &out), c.error);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(pendingText(), c.text);
    // Checked on failing rows too: a refused read must still set the number to 0, because out
    // holds no value before the call.
    EXPECT_EQ(textOf(out), c.value);
    // A negative NUMBER has sign 0xFF. For DECIMAL 00 00 0D, a zero stored with the minus nibble,
    // the sign must come out as 0; otherwise there would be a negative zero that the text alone
    // might not show.
    EXPECT_EQ(out.sign, c.value[0] == '-' ? 0xFF : 0);
  }
}

TEST_F(BtrTest, SignNibblesFollowTheConfiguration) {
  // Points at the live configuration, so each change below takes effect with the next conversion.
  BTR_CONFIG_T* c = config();
  c->comp3SignPos = 0x0C;
  c->comp3SignNeg = 0x0B;
  OneField one(BT_DECIMAL, 2, 3, 0);
  NUMBER_T minus = number("-12"), plus = number("12"), out;
  ASSERT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &minus), 0);
  // The encoder writes the configured nibbles: minus is now B and plus is C in place of the D and
  // F of the other tables.
  EXPECT_EQ(one.hex(), "01 2B");
  ASSERT_EQ(mxbtrFieldFromNumber(one.t.table, one.f(), &plus), 0);
  EXPECT_EQ(one.hex(), "01 2C");
  // 0x0F now differs from the positive sign; without the check it reads positive.
  one.set({0x01, 0x2F});
  EXPECT_EQ(mxbtrFieldToNumber(one.t.table, one.f(), &out), BTRERR_COMP3_SIGN);
  clearErrors();
  c->signCheck = 0;
  // The same bytes as the refused read above; only signCheck has changed.
  EXPECT_EQ(mxbtrFieldToNumber(one.t.table, one.f(), &out), 0);
  EXPECT_EQ(textOf(out), "12");
  // A configured negative sign of 0x0C is a negative value, never a bad positive sign.
  c->signCheck = 1;
  c->comp3SignPos = 0x0F;
  c->comp3SignNeg = 0x0C;
  one.set({0x01, 0x2C});
  // The check for a bad positive sign also refuses 0x0C, as the READINGS table shows. The decoder
  // must therefore test for the configured negative sign first, or this value would fail with
  // BTRERR_COMP3_SIGN.
  EXPECT_EQ(mxbtrFieldToNumber(one.t.table, one.f(), &out), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(textOf(out), "-12");
}

namespace {
// What a field of the type holds after being emptied and after being filled with its lowest or
// highest value.
struct FillCase {
  const char* what;
  int32_t btrType, length, size, decimals;
  const char* empty;
  const char* lowest;   // null: unchanged
  const char* highest;
};

// The extremes are legal values of the type, not simply all zero or all FF bytes. The highest
// DATE, 1F 0C B8 0B, is 31 December 3000, and the highest TIME, 63 3B 3B 17, is 23:59:59 and 99
// hundredths. The highest LSTRING keeps a true length byte of 2 and the highest ZSTRING keeps its
// terminator. The lowest NUMERIC ends in 52, a 9 with a minus, and the highest in 49, a 9 with a
// plus. The 8-byte floats stop at 14 nines.
const FillCase FILLS[] = {
    {"STRING", BT_STRING, 3, 3, 0, "20 20 20", "00 00 00", "FF FF FF"},
    {"INTEGER 1", BT_INTEGER, 1, 3, 0, "00", "80", "7F"},
    {"INTEGER 2", BT_INTEGER, 2, 5, 0, "00 00", "00 80", "FF 7F"},
    {"INTEGER 4", BT_AUTOINCREMENT, 4, 10, 0, "00 00 00 00", "00 00 00 80", "FF FF FF 7F"},
    {"INTEGER 8", BT_INTEGER, 8, 14, 0, "00 00 00 00 00 00 00 00", nullptr, nullptr},
    {"IEEE 4", BT_IEEE, 4, 7, 0, "00 00 00 00", "20 E6 B5 D6", "20 E6 B5 56"},
    {"IEEE 8", BT_IEEE, 8, 15, 0, "00 00 00 00 00 00 00 00", "C0 FF 8F 1E C4 BC D6 C2", "C0 FF 8F 1E C4 BC D6 42"},
    {"DATE", BT_DATE, 4, 4, 0, "00 00 00 00", "00 00 00 00", "1F 0C B8 0B"},
    {"TIME", BT_TIME, 4, 4, 0, "00 00 00 00", "00 00 00 00", "63 3B 3B 17"},
    {"DECIMAL", BT_DECIMAL, 3, 5, 0, "00 00 0F", "99 99 9D", "99 99 9F"},
    {"MONEY", BT_MONEY, 2, 3, 0, "00 0F", "99 9D", "99 9F"},
    {"LOGICAL", BT_LOGICAL, 1, 1, 0, "00", "00", "FF"},
    {"NUMERIC", BT_NUMERIC, 3, 3, 0, "30 30 30", "39 39 52", "39 39 49"},
    {"BFLOAT 4", BT_BFLOAT, 4, 7, 0, "00 00 00 00", "20 E6 B5 AF", "20 E6 35 AF"},
    {"BFLOAT 8", BT_BFLOAT, 8, 15, 0, "00 00 00 00 00 00 00 00", "00 FE 7F F4 20 E6 B5 AF", "00 FE 7F F4 20 E6 35 AF"},
    {"LSTRING", BT_LSTRING, 3, 2, 0, "00 00 00", "00 00 00", "02 FF FF"},
    {"ZSTRING", BT_ZSTRING, 3, 2, 0, "00 00 00", "00 00 00", "FF FF 00"},
    {"NOTE", BT_NOTE, 3, 2, 0, "00 00 00", "00 00 00", "FF FF 00"},
    {"UNSIGNED", BT_UNSIGNED, 2, 5, 0, "00 00", "00 00", "FF FF"},
    {"BIT", BT_BIT, 1, 1, 4, "00", nullptr, nullptr},
    {"NUMERIC_STS", BT_NUMERIC_STS, 3, 2, 0, "30 30 2B", "39 39 2D", "39 39 2B"},
    {"NUMERIC_SA", BT_NUMERIC_SA, 3, 3, 0, "30 30 30", "39 39 79", "39 39 39"},
    {"currency", BT_CURRENCY, 8, 18, 4, "00 00 00 00 00 00 00 00", nullptr, nullptr},
    {"timestamp", BT_TIMESTAMP, 8, 18, 7, "00 00 00 00 00 00 00 00", nullptr, nullptr},
    {"LSTRING2", BT_LSTRING2, 4, 2, 0, "00 00 00 00", nullptr, nullptr},
    {"MXBCD", BT_MXBCD, 2, 4, 0, "00 00", nullptr, nullptr},
};
}  // namespace

TEST_F(BtrTest, EmptyLowestAndHighestTable) {
  config();
  for (const FillCase& c : FILLS) {
    SCOPED_TRACE(c.what);
    OneField one(c.btrType, c.length, c.size, c.decimals);
    std::memset(one.f()->data, 0xAA, static_cast<size_t>(c.length));
    mxbtrFieldEmpty(one.t.table, one.f());
    EXPECT_EQ(one.hex(), c.empty);
    // Fills again so that the bytes left by mxbtrFieldEmpty cannot pass for the result of the
    // fill.
    std::memset(one.f()->data, 0xAA, static_cast<size_t>(c.length));
    std::string untouched = one.hex();
    // Cleared before each fill, so the checks for 1 prove that this very call set it.
    one.f()->assigned = 0;
    // The last argument picks the end: 1 for the lowest value, 0 for the highest.
    mxbtrFieldFill(one.t.table, one.f(), 1);
    EXPECT_EQ(one.hex(), c.lowest ? c.lowest : untouched);
    EXPECT_EQ(one.f()->assigned, 1);  // the value given, changed or not
    one.f()->assigned = 0;
    mxbtrFieldFill(one.t.table, one.f(), 0);
    // The field is not refilled between the two fills. Comparing with untouched still works
    // because a row without a highest value has no lowest value either, so its 0xAA bytes are
    // still there.
    EXPECT_EQ(one.hex(), c.highest ? c.highest : untouched);
    EXPECT_EQ(one.f()->assigned, 1);
    EXPECT_EQ(pending(), 0) << pendingText();
  }
  // The lowest and highest values read back as the extremes.
  OneField numeric(BT_NUMERIC, 3, 3, 0);
  NUMBER_T out;
  mxbtrFieldFill(numeric.t.table, numeric.f(), 1);
  mxbtrFieldToNumber(numeric.t.table, numeric.f(), &out);
  EXPECT_EQ(textOf(out), "-999");
  OneField bfloat(BT_BFLOAT, 8, 15, 0);
  mxbtrFieldFill(bfloat.t.table, bfloat.f(), 0);
  mxbtrFieldToNumber(bfloat.t.table, bfloat.f(), &out);
  EXPECT_EQ(textOf(out), "99999999999999");
  // An empty NUMERIC of a null field stays zeros.
  numeric.f()->isNull = 1;
  mxbtrFieldEmpty(numeric.t.table, numeric.f());
  // These are zero bytes, not the digit characters 30 30 30 that an empty NUMERIC gets when it is
  // not null. The decoder has to accept them as 0, though 00 is not a digit character.
  EXPECT_EQ(numeric.hex(), "00 00 00");
  mxbtrFieldToNumber(numeric.t.table, numeric.f(), &out);
  EXPECT_EQ(textOf(out), "0");
}

// The day count has a 29 February in every fourth year, including 1900 and 2100, which the
// Gregorian calendar does not treat as leap years. Code that replaced it with a true calendar
// would shift stored day numbers.
TEST_F(BtrTest, DayNumbersCountEveryFourthYearAsLeap) {
  int32_t feb28, mar1;
  uint8_t date[4];
  for (int32_t year : {1900, 2000, 2100}) {
    SCOPED_TRACE(year);
    // A stored date is day, month and then the year with its low byte first. 2000 is 0x07D0, so
    // the cast keeps D0 and the shift gives 07.
    uint8_t a[4] = {28, 2, static_cast<uint8_t>(year), static_cast<uint8_t>(year >> 8)};
    uint8_t b[4] = {1, 3, static_cast<uint8_t>(year), static_cast<uint8_t>(year >> 8)};
    ASSERT_EQ(mxbtrBtrDateToJulian(a, &feb28), 0);
    ASSERT_EQ(mxbtrBtrDateToJulian(b, &mar1), 0);
    // Two days apart means that one day number lies between them; the next step shows that this
    // number turns into 29 February.
    EXPECT_EQ(mar1 - feb28, 2);
    ASSERT_EQ(mxbtrJulianToBtrDate(feb28 + 1, date), 0);
    EXPECT_EQ(date[0], 29);
    EXPECT_EQ(date[1], 2);
  }
  uint8_t d[4] = {1, 3, 0xD0, 0x07};
  ASSERT_EQ(mxbtrBtrDateToJulian(d, &mar1), 0);
  EXPECT_EQ(mar1, 730560);
  // Every day number of the range comes back as itself.
  for (int32_t n = 1; n <= BTR_DAY_MAX; ++n) {
    // Set to a value outside the range, so a conversion that returned 0 without writing the day
    // would fail the comparison.
    int32_t back = -1;
    ASSERT_EQ(mxbtrJulianToBtrDate(n, date), 0);
    ASSERT_EQ(mxbtrBtrDateToJulian(date, &back), 0) << n;
    ASSERT_EQ(back, n);
  }
}

TEST_F(BtrTest, DayNumbersAgreeWithTheRuntime) {
  // The dates are placed around the ends of February and of years, where a difference in leap year
  // rules between the driver and the runtime would first appear. The texts must be month, day and
  // year at fixed positions, because the loop below picks them apart by offset.
  const char* dates[] = {"03/01/1900", "12/31/1900", "01/01/1901", "02/28/1904", "02/29/1904", "03/01/1904",
                         "12/31/1999", "01/01/2000", "02/29/2000", "03/01/2000", "07/14/2026", "12/28/2026",
                         "02/28/2096", "02/29/2096", "12/31/2099", "03/01/2100", "12/31/2500", "02/28/1900", "01/01/1800"};
  for (const char* text : dates) {
    SCOPED_TRACE(text);
    int32_t runtime = ldrTextToDate(text);
    // A date the runtime refused would make the comparison below meaningless, so the row stops
    // here.
    ASSERT_GT(runtime, 0);
    // atoi stops at the slash, so the offsets 0, 3 and 6 give month, day and year: "07/14/2026"
    // becomes 7, 14 and 2026.
    int32_t m = std::atoi(text), d = std::atoi(text + 3), y = std::atoi(text + 6);
    uint8_t bytes[4] = {static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<uint8_t>(y),
                        static_cast<uint8_t>(y >> 8)};
    int32_t day;
    ASSERT_EQ(mxbtrBtrDateToJulian(bytes, &day), 0);
    EXPECT_EQ(day, runtime);
    // And the date field's text is the runtime's text of the day.
    OneField one(BT_DATE, 4, 4, 0, MXT_DATE);
    one.set({bytes[0], bytes[1], bytes[2], bytes[3]});
    char shown[64];
    mxbtrFieldToText(one.t.table, one.f(), shown, sizeof shown);
    EXPECT_STREQ(shown, text);
    // Writes the text back over the same date, which must give the same four bytes.
    ASSERT_EQ(mxbtrFieldFromText(one.t.table, one.f(), text), 0);
    EXPECT_EQ(one.hex(), hexOf(bytes, 4));
  }
  // A text the runtime refuses as a date writes nothing.
  OneField one(BT_DATE, 4, 4, 0, MXT_DATE);
  one.set({1, 3, 0xD0, 0x07});
  clearErrors();
  EXPECT_EQ(mxbtrFieldFromText(one.t.table, one.f(), "13/45/2000"), BTRERR_INVALID_DATE);
  EXPECT_EQ(pending(), BTRERR_INVALID_DATE);
  EXPECT_EQ(one.hex(), "01 03 D0 07");
}

TEST_F(BtrTest, TimeAsHundredthsAndText) {
  // The separator is the runtime's setting, which outlives the test: put back after.
  struct Restore {
    int32_t separator = ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR);
    // A failing ASSERT leaves the test by a return, and the destructor still runs then, so the old
    // separator comes back on every way out.
    ~Restore() { ldrSetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR, separator); }
  } restore;
  // The bytes run from the smallest unit up: hundredths, seconds, minutes, hours. This is
  // 13:05:09.07, or 13 * 360000 + 5 * 6000 + 9 * 100 + 7 = 4710907 hundredths.
  uint8_t t[4] = {7, 9, 5, 13};
  EXPECT_EQ(mxbtrBtrTimeToHundredths(t), 4710907);
  char text[16];
  ldrSetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR, ',');
  ASSERT_EQ(mxbtrBtrTimeToText(t, text, sizeof text), 0);
  EXPECT_STREQ(text, "130509,07");
  ldrSetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR, '.');
  ASSERT_EQ(mxbtrBtrTimeToText(t, text, sizeof text), 0);
  EXPECT_STREQ(text, "130509.07");
  char small[9] = "xxxxxxxx";
  // The text has nine characters and needs a tenth byte for its terminator, so a buffer of nine is
  // too small. The result is an empty string and not a time cut short, which could pass for a
  // valid one.
  EXPECT_EQ(mxbtrBtrTimeToText(t, small, sizeof small), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(pendingText(), "Time needs len of 8!");
  EXPECT_STREQ(small, "");
  clearErrors();
  // Text back into a TIME field: either separator, or none.
  OneField one(BT_TIME, 4, 4, 0);
  // The runtime's separator is '.' at this point, so the comma is accepted regardless of the
  // setting. Only the writing direction follows it.
  for (const char* in : {"130509,07", "130509.07"}) {
    ASSERT_EQ(mxbtrFieldFromText(one.t.table, one.f(), in), 0) << in;
    EXPECT_EQ(one.hex(), "07 09 05 0D");
  }
  ldrSetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR, ',');
  EXPECT_EQ(mxbtrFieldToText(one.t.table, one.f(), text, sizeof text), 9);
  EXPECT_STREQ(text, "130509,07");
  // The field's text into a buffer too short for all of it: 4101, nothing shown.
  clearErrors();
  // The buffer itself has 16 bytes; the 9 passed as its size is what makes it one byte too short.
  EXPECT_EQ(mxbtrFieldToText(one.t.table, one.f(), text, 9), 0);
  EXPECT_EQ(pending(), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(text, "");
  clearErrors();
  // Hundredths may be missing from the text and then count as 0. These bytes also serve as the
  // known content for the refusals that follow.
  ASSERT_EQ(mxbtrFieldFromText(one.t.table, one.f(), "235959"), 0);
  EXPECT_EQ(one.hex(), "00 3B 3B 17");
  // Hour 24, five digits instead of six, a letter among the digits, and minute 60. Each must leave
  // the 23:59:59 written just before.
  for (const char* bad : {"246000", "12345", "1305x9,07", "136009"}) {
    clearErrors();
    EXPECT_EQ(mxbtrFieldFromText(one.t.table, one.f(), bad), BTRERR_OVERFLOW) << bad;
    EXPECT_EQ(one.hex(), "00 3B 3B 17");
  }
}

// The last byte is the exponent, with 0x81 standing for 2 to the power 0, and the top bit of the
// byte before it is the sign. The leading 1 of the mantissa is not stored. 10 is 1.25 * 2^3, so
// the exponent is 0x81 + 3 = 0x84 and the fraction 0.25 gives 20. Zero is all zero bytes.
TEST_F(BtrTest, MsbinFromItsBitLayout) {
  struct Case {
    double value;
    int32_t length;
    const char* bytes;
  } cases[] = {
      {1.0, 4, "00 00 00 81"},           {-1.0, 4, "00 00 80 81"},
      {0.5, 4, "00 00 00 80"},           {10.0, 4, "00 00 20 84"},
      {0.0, 4, "00 00 00 00"},           {2.0, 8, "00 00 00 00 00 00 00 82"},
      {-0.75, 8, "00 00 00 00 00 00 C0 80"}, {0.0, 8, "00 00 00 00 00 00 00 00"},
      {0.1, 8, "D0 CC CC CC CC CC 4C 7D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Sized for the longer form; the 4-byte cases use and compare just the first four.
    uint8_t bytes[8];
    ASSERT_EQ(mxbtrDoubleToMsbin(c.value, bytes, c.length), 0);
    EXPECT_EQ(hexOf(bytes, static_cast<size_t>(c.length)), c.bytes);
    double back = -99;
    ASSERT_EQ(mxbtrMsbinToDouble(bytes, c.length, &back), 0);
    // Exact equality holds for every row. The 4-byte values need only a few mantissa bits, and the
    // 8-byte form has 55 stored bits for the 52 of a double, so even 0.1 loses nothing.
    EXPECT_EQ(back, c.value);
  }
  // The three lowest of the 55 MSBIN mantissa bits do not reach IEEE.
  uint8_t low[8] = {0x07, 0, 0, 0, 0, 0, 0, 0x81};
  double v;
  ASSERT_EQ(mxbtrMsbinToDouble(low, 8, &v), 0);
  EXPECT_EQ(v, 1.0);
  // Beyond MSBIN's exponent range.
  for (auto [value, length] : {std::pair{1e300, 8}, std::pair{1e39, 4}, std::pair{HUGE_VAL, 8},
                               std::pair{std::ldexp(1.0, 127), 4}}) {
    SCOPED_TRACE(value);
    clearErrors();
    // Eight different bytes, so that a partial write by a refused conversion would be seen, also
    // past the first four in the 4-byte cases.
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(mxbtrDoubleToMsbin(value, bytes, length), BTRERR_OVERFLOW);
    EXPECT_EQ(pendingText(), "IEEE to MSBIN");
    EXPECT_EQ(hexOf(bytes, 8), "01 02 03 04 05 06 07 08");
  }
  // The largest that fits.
  uint8_t bytes[8];
  EXPECT_EQ(mxbtrDoubleToMsbin(std::ldexp(1.9, 126), bytes, 4), 0);
}

namespace {
struct TextCase {
  const char* what;
  // length includes the length prefix or terminator and size does not: LSTRING and ZSTRING of 4
  // bytes hold 3 characters, and LSTRING2 of 5 bytes holds 3 after its two-byte length.
  int32_t btrType, length, size;
  const char* in;
  const char* bytes;
  const char* out;
};
// Text that is too long is cut to the size without an error. STRING pads with blanks and gives
// them back on reading, while the other types fill the rest with zero bytes and return only the
// text itself. LSTRING2 stores its length low byte first, so 3 is 03 00.
const TextCase TEXTS[] = {
    {"STRING padded", BT_STRING, 5, 5, "ab", "61 62 20 20 20", "ab   "},
    {"STRING cut", BT_STRING, 3, 3, "abcdef", "61 62 63", "abc"},
    {"LSTRING", BT_LSTRING, 4, 3, "ab", "02 61 62 00", "ab"},
    {"LSTRING cut", BT_LSTRING, 4, 3, "abcdef", "03 61 62 63", "abc"},
    {"ZSTRING", BT_ZSTRING, 4, 3, "ab", "61 62 00 00", "ab"},
    {"ZSTRING cut", BT_ZSTRING, 4, 3, "abcdef", "61 62 63 00", "abc"},
    {"NOTE", BT_NOTE, 4, 3, "x", "78 00 00 00", "x"},
    {"LSTRING2", BT_LSTRING2, 5, 3, "abcd", "03 00 61 62 63", "abc"},
};
}  // namespace

TEST_F(BtrTest, TextTypesTable) {
  for (const TextCase& c : TEXTS) {
    SCOPED_TRACE(c.what);
    OneField one(c.btrType, c.length, c.size, 0, MXT_ASCII);
    std::memset(one.f()->data, 0xAA, static_cast<size_t>(c.length));
    ASSERT_EQ(mxbtrFieldFromText(one.t.table, one.f(), c.in), 0);
    EXPECT_EQ(one.hex(), c.bytes);
    char out[32];
    // The return value is the number of characters without the terminator.
    EXPECT_EQ(mxbtrFieldToText(one.t.table, one.f(), out, sizeof out), static_cast<int32_t>(std::strlen(c.out)));
    EXPECT_STREQ(out, c.out);
    // A short buffer is filled and terminated, never passed.
    char shortBuffer[3] = {'x', 'x', 'x'};
    // The array has three bytes but the call is told two, so the third is a guard: the terminator
    // must land in the second byte and the guard must keep its 'x'.
    mxbtrFieldToText(one.t.table, one.f(), shortBuffer, 2);
    EXPECT_EQ(shortBuffer[1], '\0');
    EXPECT_EQ(shortBuffer[2], 'x');
  }
  // Damaged length bytes stay inside the field.
  OneField lstring(BT_LSTRING, 4, 3, 0, MXT_ASCII);
  lstring.set({0xFF, 'a', 'b', 'c'});
  char out[300];
  // The length byte claims 255 characters, but the 4-byte field has only 3 after it. The reader
  // must take the smaller number, or it would run into whatever follows the field.
  EXPECT_EQ(mxbtrFieldToText(lstring.t.table, lstring.f(), out, sizeof out), 3);
  OneField lstring2(BT_LSTRING2, 4, 2, 0, MXT_ASCII);
  lstring2.set({0xFF, 0xFF, 'a', 'b'});
  // The same with a two-byte length of 65535, where 4 - 2 = 2 bytes remain.
  EXPECT_EQ(mxbtrFieldToText(lstring2.t.table, lstring2.f(), out, sizeof out), 2);
  OneField zstring(BT_ZSTRING, 3, 2, 0, MXT_ASCII);
  zstring.set({'a', 'b', 'c'});
  // Without a terminator the reader stops at the field's 3 bytes, its length and not its size of
  // 2.
  EXPECT_EQ(mxbtrFieldToText(zstring.t.table, zstring.f(), out, sizeof out), 3);
  // A number field's text goes through the runtime's number text.
  OneField decimal(BT_DECIMAL, 3, 5, 2);
  ASSERT_EQ(mxbtrFieldFromText(decimal.t.table, decimal.f(), "-1.25"), 0);
  EXPECT_EQ(decimal.hex(), "00 12 5D");
  EXPECT_GT(mxbtrFieldToText(decimal.t.table, decimal.f(), out, sizeof out), 0);
  EXPECT_STREQ(out, "-1.25");
  // Text that is no number is refused and writes nothing.
  clearErrors();
  // The test asks only for some error here and not for a particular code.
  EXPECT_NE(mxbtrFieldFromText(decimal.t.table, decimal.f(), "1x5"), 0);
  EXPECT_NE(pending(), 0);
  EXPECT_EQ(decimal.hex(), "00 12 5D");
}

TEST_F(BtrTest, TrueNullFieldsWrittenFromANumber) {
  TestTable t({{"D", MXT_DATE, BT_DATE, 0, 4, 4, 0}, {"I", MXT_BCD, BT_INTEGER, 4, 2, 5, 0}});
  t.table->def.trueNull = 1;
  // Sets both flags on both fields, so each starts as null and the writes below have to clear the
  // flag themselves.
  for (int32_t n : {1, 2}) t.field(n)->nullable = 1, t.field(n)->isNull = 1;
  NUMBER_T zero = number("0"), day = number("730560");
  ASSERT_EQ(mxbtrFieldFromNumber(t.table, t.field(1), &day), 0);
  EXPECT_EQ(t.field(1)->isNull, 0);
  ASSERT_EQ(mxbtrFieldFromNumber(t.table, t.field(1), &zero), 0);
  EXPECT_EQ(t.field(1)->isNull, 1);  // a date of 0 is null
  ASSERT_EQ(mxbtrFieldFromNumber(t.table, t.field(2), &zero), 0);
  // Only the DATE treats 0 as null. In an INTEGER 0 is a real value, so writing it clears the
  // flag.
  EXPECT_EQ(t.field(2)->isNull, 0);
}

TEST_F(BtrTest, LongVariablesInTheVariablePart) {
  config();
  // STRING takes bytes 0 to 3 and the two slots take 4 to 11 and 12 to 19, which makes the fixed
  // part 20 bytes. A slot is a 4-byte length, terminator included, followed by the 4-byte offset
  // of the text in the record. The texts themselves come after the fixed part.
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0},
               {"L1", MXT_TEXT, BT_LONGVAR, 4, 8, 40, 0},
               {"L2", MXT_TEXT, BT_LONGVAR, 12, 8, 40, 0}});
  BTR_FIELD_T* l1 = t.field(2);
  BTR_FIELD_T* l2 = t.field(3);
  char out[64];
  // The second field is written first, yet the texts end up in field order: "first" with its
  // terminator takes 6 bytes from offset 20, and "second" follows at 26, hex 1A. Writing one long
  // variable can therefore move another, and an offset read earlier may no longer hold. The
  // arguments after the text are the position, the length, with -1 for the whole text, and whether
  // to keep the old tail.
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l2, "second", 0, -1, 0), 0);
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "first", 0, -1, 0), 0);
  EXPECT_EQ(hexOf(l1->data, 8), "06 00 00 00 14 00 00 00");  // after the 20-byte fixed part
  EXPECT_EQ(hexOf(l2->data, 8), "07 00 00 00 1A 00 00 00");
  mxbtrFieldToText(t.table, l2, out, sizeof out);
  EXPECT_STREQ(out, "second");
  // Growing the first moves the second.
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "first and more", 0, -1, 0), 0);
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "first and more");
  mxbtrFieldToText(t.table, l2, out, sizeof out);
  EXPECT_STREQ(out, "second");
  // Writing inside keeps the tail when asked.
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "FIRST", 0, -1, 1), 0);
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "FIRST and more");
  // Position 2 keeps the first two characters, "FI". With the last argument 0, everything behind
  // the new text is cut off.
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "ab", 2, -1, 0), 0);
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "FIab");
  // Beyond the field's size: 29 with the field name, nothing changed.
  std::string longText(41, 'x');
  EXPECT_EQ(mxbtrLongvarPutText(t.table, l1, longText.c_str(), 0, -1, 0), BTRERR_LONG_LENGTH);
  EXPECT_EQ(pendingText(), "L1");
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "FIab");
  clearErrors();
  // Empty: length 0.
  mxbtrFieldEmpty(t.table, l1);
  EXPECT_EQ(mxbtrFieldToText(t.table, l1, out, sizeof out), 0);
  // Emptying the first value must not disturb the second one.
  mxbtrFieldToText(t.table, l2, out, sizeof out);
  EXPECT_STREQ(out, "second");
  // Length 0, as the field operations pass it, is the whole text.
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l2, "third", 0, 0, 0), 0);
  mxbtrFieldToText(t.table, l2, out, sizeof out);
  EXPECT_STREQ(out, "third");
}

TEST_F(BtrTest, DamagedLongVariableReadsEmpty) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0}, {"L", MXT_TEXT, BT_LONGVAR, 4, 8, 40, 0}});
  BTR_FIELD_T* l = t.field(2);
  // Each pair breaks a different bound: a length past the record, a negative length, a negative
  // offset and an offset past the record. In the last pair each number is positive, but their sum
  // does not fit into 32 signed bits, so a bounds check that adds them as int32_t would fail to
  // catch it.
  const struct {
    int32_t length, offset;
  } slots[] = {{100000, 12}, {-5, 12}, {4, -1}, {4, 100000}, {0x7FFFFFFF, 0x7FFFFFF0}};
  for (const auto& s : slots) {
    SCOPED_TRACE(std::to_string(s.length) + "@" + std::to_string(s.offset));
    std::memcpy(l->data, &s.length, 4);
    std::memcpy(l->data + 4, &s.offset, 4);
    clearErrors();
    // Starts with a character in it, so the empty result must have been written by the call.
    char out[64] = "x";
    EXPECT_EQ(mxbtrFieldToText(t.table, l, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pending(), BTRERR_LONG_LENGTH);
    EXPECT_EQ(pendingText(), "L");
  }
  // Compacting over a slot whose end lies past 2 GB: that value is emptied
  // with 29, the other keeps its data.
  TestTable two({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0},
                 {"L1", MXT_TEXT, BT_LONGVAR, 4, 8, 40, 0},
                 {"L2", MXT_TEXT, BT_LONGVAR, 12, 8, 40, 0}});
  // Both slots are set by hand, past mxbtrLongvarPutText, because that call lays out the offsets
  // itself. The good slot describes "xy" with its terminator, 3 bytes at offset 20, right after
  // the fixed part.
  int32_t damaged[2] = {0x7FFFFFF0, 0x7FFFFFF0}, good[2] = {3, 20};
  std::memcpy(two.field(2)->data, damaged, 8);
  std::memcpy(two.field(3)->data, good, 8);
  std::memcpy(two.table->def.recordBuffer + 20, "xy", 3);
  clearErrors();
  // One bad slot must not stop the compaction: the damaged one is reset, length and offset both,
  // and the text of the other is still readable.
  mxbtrLongvarCompact(two.table);
  EXPECT_EQ(pending(), BTRERR_LONG_LENGTH);
  EXPECT_EQ(hexOf(two.field(2)->data, 8), "00 00 00 00 00 00 00 00");
  char out[8];
  mxbtrFieldToText(two.table, two.field(3), out, sizeof out);
  EXPECT_STREQ(out, "xy");
}

namespace {
// A field of the old layout with its bytes, and the field of the new layout that takes over its
// value.
struct CarryCase {
  const char* what;
  FieldSpec from;
  const char* fromBytes;
  FieldSpec to;
  // A row of AA means that the target must stay as the test prepared it.
  const char* toBytes;
  uint16_t error;
};
// Fields of equal layout are copied as raw bytes: DECIMAL 12 3C survives although its sign C would
// be refused if it were read as a number. Others are converted by value, so D6 FF, which is -42,
// becomes the characters "-42" and two blanks. A DATE becomes 20000301 and a TIME 13:05'09"07.
// Text that is no number becomes 0 without an error. 300, hex 012C, keeps its low byte 2C in a
// LOGICAL but overflows a 1-byte INTEGER.
const CarryCase CARRIES[] = {
    {"INTEGER 2 to 4 keeps -1", {"S", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "FF FF",
     {"N", MXT_BCD, BT_INTEGER, 0, 4, 10, 0}, "FF FF FF FF", 0},
    {"same type copied", {"S", MXT_BCD, BT_DECIMAL, 0, 2, 3, 0}, "12 3C",
     {"N", MXT_BCD, BT_DECIMAL, 0, 2, 3, 0}, "12 3C", 0},
    {"DECIMAL to NUMERIC", {"S", MXT_BCD, BT_DECIMAL, 0, 3, 5, 1}, "00 12 5D",
     {"N", MXT_BCD, BT_NUMERIC, 0, 4, 4, 1}, "30 31 32 4E", 0},
    {"STRING to INTEGER", {"S", MXT_ASCII, BT_STRING, 0, 4, 4, 0}, "20 34 32 20",
     {"N", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "2A 00", 0},
    {"STRING not a number to INTEGER", {"S", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, "61 62",
     {"N", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "00 00", 0},
    {"INTEGER to STRING", {"S", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "D6 FF",
     {"N", MXT_ASCII, BT_STRING, 0, 5, 5, 0}, "2D 34 32 20 20", 0},
    {"DATE to ASCII", {"S", MXT_DATE, BT_DATE, 0, 4, 4, 0}, "01 03 D0 07",
     {"N", MXT_ASCII, BT_STRING, 0, 8, 8, 0}, "32 30 30 30 30 33 30 31", 0},
    {"TIME to ASCII", {"S", MXT_BCD, BT_TIME, 0, 4, 4, 0}, "07 09 05 0D",
     {"N", MXT_ASCII, BT_STRING, 0, 11, 11, 0}, "31 33 3A 30 35 27 30 39 22 30 37", 0},
    {"ZSTRING to LSTRING cut", {"S", MXT_ASCII, BT_ZSTRING, 0, 5, 4, 0}, "61 62 63 64 00",
     {"N", MXT_ASCII, BT_LSTRING, 0, 3, 2, 0}, "02 61 62", 0},
    {"INTEGER to LOGICAL low byte", {"S", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "2C 01",
     {"N", MXT_BCD, BT_LOGICAL, 0, 1, 1, 0}, "2C", 0},
    {"INTEGER 8 source", {"S", MXT_BCD, BT_INTEGER, 0, 8, 14, 0}, "01 00 00 00 00 00 00 00",
     {"N", MXT_BCD, BT_INTEGER, 0, 4, 10, 0}, "AA AA AA AA", BTRERR_INTEGER_WIDTH},
    {"INTEGER 8 target", {"S", MXT_BCD, BT_INTEGER, 0, 4, 10, 0}, "01 00 00 00",
     {"N", MXT_BCD, BT_INTEGER, 0, 8, 14, 0}, "AA AA AA AA AA AA AA AA", BTRERR_INTEGER_WIDTH},
    {"BIT source", {"S", MXT_BCD, BT_BIT, 0, 1, 1, 1}, "01",
     {"N", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "AA AA", BTRERR_NO_LENGTH_RULE},
    {"BIT target", {"S", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "01 00",
     {"N", MXT_BCD, BT_BIT, 0, 1, 1, 1}, "AA", BTRERR_NO_LENGTH_RULE},
    {"currency source", {"S", MXT_BCD, BT_CURRENCY, 0, 8, 18, 4}, "00 00 00 00 00 00 00 00",
     {"N", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "AA AA", BTRERR_NO_LENGTH_RULE},
    {"overflow into a narrower INTEGER", {"S", MXT_BCD, BT_INTEGER, 0, 2, 5, 0}, "2C 01",
     {"N", MXT_BCD, BT_INTEGER, 0, 1, 3, 0}, "AA", BTRERR_OVERFLOW},
};
}  // namespace

TEST_F(BtrTest, RestructureCarryTable) {
  config();
  for (const CarryCase& c : CARRIES) {
    SCOPED_TRACE(c.what);
    TestTable from({c.from}, "OLD");
    TestTable to({c.to}, "NEW");
    std::vector<uint8_t> bytes = bytesOf(c.fromBytes);
    std::memcpy(from.field(1)->data, bytes.data(), bytes.size());
    std::memset(to.field(1)->data, 0xAA, static_cast<size_t>(c.to.length));
    // The conversion finds the old field through this link, so it has to be set before the call.
    to.field(1)->source = from.field(1);
    clearErrors();
    EXPECT_EQ(mxbtrFieldConvert(from.table, to.table, to.field(1)), c.error);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(hexOf(to.field(1)->data, static_cast<size_t>(c.to.length)), c.toBytes);
  }
  // Into a long variable.
  TestTable from({{"S", MXT_ASCII, BT_STRING, 0, 4, 4, 0}}, "OLD");
  TestTable to({{"N", MXT_TEXT, BT_LONGVAR, 0, 8, 10, 0}}, "NEW");
  std::memcpy(from.field(1)->data, "abcd", 4);
  to.field(1)->source = from.field(1);
  ASSERT_EQ(mxbtrFieldConvert(from.table, to.table, to.field(1)), 0);
  // Size 10 leaves room for the four characters, and the text is read back through the slot, so
  // both the slot and the data behind it must be right.
  char out[32];
  mxbtrFieldToText(to.table, to.field(1), out, sizeof out);
  EXPECT_STREQ(out, "abcd");
}

// The program side holds OEM text, where é is 0x82, and the file holds ANSI, where it is 0xE9.
// Text is converted on the way in and back on the way out, so the caller gets its own bytes again.
TEST_F(BtrTest, CharacterSetCharKeepsAnsiText) {
  config()->characterSet = BTR_CHARSET_CHAR;
  // The second field is MXT_BINARY: its type decides that its bytes are not text and pass
  // unconverted, even with the same character set.
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0},
               {"B", MXT_BINARY, BT_LSTRING2, 2, 4, 2, 0},
               {"L", MXT_TEXT, BT_LONGVAR, 6, 8, 10, 0}});
  t.table->characterSet = BTR_CHARSET_CHAR;
  char out[32];
  ASSERT_EQ(mxbtrFieldFromText(t.table, t.field(1), "\x82z"), 0);
  EXPECT_EQ(hexOf(t.field(1)->data, 2), "E9 7A");  // é in the file's ANSI
  mxbtrFieldToText(t.table, t.field(1), out, sizeof out);
  EXPECT_STREQ(out, "\x82z");
  ASSERT_EQ(mxbtrFieldFromText(t.table, t.field(2), "\x82"), 0);
  EXPECT_EQ(hexOf(t.field(2)->data, 4), "01 00 82 00");  // bytes stay bytes
  ASSERT_EQ(mxbtrLongvarPutText(t.table, t.field(3), "\x82", 0, -1, 0), 0);
  const uint8_t* data;
  int32_t length;
  ASSERT_EQ(mxbtrLongvarData(t.table, t.field(3), &data, &length), 0);
  // Looks at the stored bytes directly, since reading through mxbtrFieldToText would convert them
  // back and hide what is in the record. The length includes the terminator.
  EXPECT_EQ(hexOf(data, static_cast<size_t>(length)), "E9 00");
  mxbtrFieldToText(t.table, t.field(3), out, sizeof out);
  EXPECT_STREQ(out, "\x82");
  // Under OEM nothing is converted.
  config()->characterSet = BTR_CHARSET_OEM;
  t.table->characterSet = BTR_CHARSET_OEM;
  ASSERT_EQ(mxbtrFieldFromText(t.table, t.field(1), "\x82z"), 0);
  EXPECT_EQ(hexOf(t.field(1)->data, 2), "82 7A");
}

TEST_F(BtrTest, TheTablesOwnCharacterSetConvertsItsLongVariables) {
  struct CASE_T {
    uint8_t configured, table;
    const char* stored;
  };
  // The configuration and the table disagree in both rows, so the stored byte shows which of them
  // is followed: E9 when the table says CHAR, 82 when it says OEM.
  const CASE_T cases[] = {{BTR_CHARSET_OEM, BTR_CHARSET_CHAR, "E9 00"}, {BTR_CHARSET_CHAR, BTR_CHARSET_OEM, "82 00"}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.stored);
    config()->characterSet = c.configured;
    TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"L", MXT_TEXT, BT_LONGVAR, 2, 8, 10, 0}});
    t.table->characterSet = c.table;
    ASSERT_EQ(mxbtrLongvarPutText(t.table, t.field(2), "\x82", 0, -1, 0), 0);
    const uint8_t* data;
    int32_t length;
    ASSERT_EQ(mxbtrLongvarData(t.table, t.field(2), &data, &length), 0);
    EXPECT_EQ(hexOf(data, static_cast<size_t>(length)), c.stored);
    char out[32];
    mxbtrFieldToText(t.table, t.field(2), out, sizeof out);
    EXPECT_STREQ(out, "\x82");
  }
  // The last row leaves BTR_CHARSET_CHAR configured; this puts OEM back.
  config()->characterSet = BTR_CHARSET_OEM;
}

TEST_F(BtrTest, LongVariableLimitsAndCompaction) {
  config()->longMax = 12;
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0},
               {"L1", MXT_TEXT, BT_LONGVAR, 4, 8, 40, 0},
               {"L2", MXT_TEXT, BT_LONGVAR, 12, 8, 40, 0}});
  BTR_FIELD_T* l1 = t.field(2);
  BTR_FIELD_T* l2 = t.field(3);
  // Position and length beyond the maximum text length.
  EXPECT_EQ(mxbtrLongvarPutText(t.table, l1, "abcdef", 8, -1, 0), BTRERR_LONG_LENGTH);
  EXPECT_EQ(pendingText(), "L1");
  clearErrors();
  // The position alone is close to the 32-bit limit, and adding 20 characters goes past
  // 0x7FFFFFFF. The sum must not wrap to a negative number that would pass the limit. The
  // temporary string lives until the call has returned.
  EXPECT_EQ(mxbtrLongvarPutText(t.table, l1, std::string(20, 'z').c_str(), 0x7FFFFFF0, -1, 0), BTRERR_LONG_LENGTH);
  clearErrors();
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "abc", 0, -1, 0), 0);
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l2, "xy", 0, -1, 0), 0);
  // Slots out of list order are laid out again from the fixed length.
  uint8_t* buffer = t.table->def.recordBuffer;
  // Builds a layout with the texts in reverse order and a gap: "xy" at 20 for the second slot and
  // "abc" at 30 for the first, terminators included.
  std::memcpy(buffer + 30, "abc", 4);
  std::memcpy(buffer + 20, "xy", 3);
  int32_t slot1[2] = {4, 30}, slot2[2] = {3, 20};
  std::memcpy(l1->data, slot1, 8);
  std::memcpy(l2->data, slot2, 8);
  // In field order "abc" goes to 20, where "xy" still lies. Moving the texts one by one in place
  // would overwrite "xy" before its turn, so the old data has to be kept until all of it is laid
  // out. The result is 4 bytes at 20, hex 14, and 3 bytes at 24, hex 18.
  mxbtrLongvarCompact(t.table);
  EXPECT_EQ(hexOf(l1->data, 8), "04 00 00 00 14 00 00 00");
  EXPECT_EQ(hexOf(l2->data, 8), "03 00 00 00 18 00 00 00");
  char out[16];
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "abc");
  mxbtrFieldToText(t.table, l2, out, sizeof out);
  EXPECT_STREQ(out, "xy");
  // Writing the same value changes nothing and leaves the field unassigned.
  l1->assigned = 0;
  ASSERT_EQ(mxbtrLongvarPutText(t.table, l1, "abc", 0, -1, 0), 0);
  EXPECT_EQ(l1->assigned, 0);
  // A position at or beyond the size does nothing.
  l1->size = 2;
  EXPECT_EQ(mxbtrLongvarPutText(t.table, l1, "", 5, -1, 0), 0);
  mxbtrFieldToText(t.table, l1, out, sizeof out);
  EXPECT_STREQ(out, "abc");
}
