// Key order: for each extended type, records inserted out of order come back
// in value order by Get First / Next (reversed by Get Last / Previous and on a
// descending key), duplicates in insertion order, nulls first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "rmtest.h"

namespace {

// Gives the low `width` bytes of v, lowest first. Going through uint64_t makes a negative value
// come out in two's complement: le(-256, 2) is 00 FF. `width` may be at most 8, as a larger one
// would shift by 64 bits or more.
std::string le(int64_t v, int width) {
  std::string b(size_t(width), '\0');
  for (int i = 0; i < width; ++i) b[size_t(i)] = char(uint8_t(uint64_t(v) >> (8 * i)));
  return b;
}
// Both helpers copy the float as it lies in memory, so the field has the byte order of the machine
// running the test.
std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Microsoft binary format from an IEEE value (exponent byte last).
std::string msbin(double v, int width) {
  std::string b(size_t(width), '\0');
  // Zero is all zero bytes here. The exponent adjustment below would otherwise leave a 2 in the
  // last byte of the 4-byte form.
  if (v == 0) return b;
  if (width == 4) {
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t mant = bits & 0x7FFFFF;
    b[0] = char(mant);
    b[1] = char(mant >> 8);
    // The sign shares this byte with the top seven mantissa bits, and the exponent gets a byte of
    // its own. For -1.5 the IEEE exponent field is 127 and the mantissa 0x400000, which gives 00
    // 00 C0 81.
    b[2] = char(((bits >> 31) << 7) | (mant >> 16));
    b[3] = char(((bits >> 23) & 0xFF) + 2);
    return b;
  }
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The 52 mantissa bits move up by 3 to fill the 55 bits of this format: six whole bytes and the
  // low seven bits of byte 6.
  const uint64_t mant = (bits & ((uint64_t(1) << 52) - 1)) << 3;
  for (int i = 0; i < 6; ++i) b[size_t(i)] = char(uint8_t(mant >> (8 * i)));
  b[6] = char(((bits >> 63) << 7) | ((mant >> 48) & 0x7F));
  // Moves the exponent from the IEEE double bias to that of this format: 0.125 has 1020 there and
  // 126 here. The result must fit in one byte, so v has to stay well inside the range of a double.
  b[7] = char(((bits >> 52) & 0x7FF) - 894);
  return b;
}

// Day, month, then the year low byte first. Year 511 ends in FF 01 and year 512 in 00 02, so that
// pair of cases sorts wrongly if the year's low byte is compared before its high byte.
std::string date(int y, int m, int d) { return std::string{char(d), char(m), char(y & 0xFF), char(y >> 8)}; }
// The hundredths come first and the hour last, so the most significant part is in the highest
// byte.
std::string time(int h, int m, int s, int hh) { return std::string{char(hh), char(s), char(m), char(h)}; }

// Packed decimal of `width` bytes: digits, then the sign nibble.
std::string packed(int64_t v, int width) {
  // One nibble is kept for the sign, so `width` bytes hold 2 * width - 1 digits. packed(-100, 3)
  // has the nibbles 0 0 1 0 0 D and becomes 00 10 0D. Digits beyond that room are lost from the
  // left.
  std::string nibbles(size_t(2 * width - 1), '\0');
  uint64_t a = uint64_t(v < 0 ? -v : v);
  // Fills from the last digit backwards. Testing before the decrement lets the unsigned index
  // reach 0 and still end the loop.
  for (size_t i = nibbles.size(); i-- > 0; a /= 10) nibbles[i] = char(a % 10);
  nibbles.push_back(char(v < 0 ? 0x0D : 0x0C));
  std::string b;
  for (size_t i = 0; i < nibbles.size(); i += 2) b.push_back(char(nibbles[i] << 4 | nibbles[i + 1]));
  return b;
}

// The magnitude of v, zero-padded to n digits. The sign is dropped, so each caller has to add it
// in its own encoding; digits that don't fit are lost from the left.
std::string digits(int64_t v, int n) {
  std::string s(size_t(n), '0');
  uint64_t a = uint64_t(v < 0 ? -v : v);
  for (size_t i = s.size(); i-- > 0; a /= 10) s[i] = char('0' + a % 10);
  return s;
}
std::string overpunch(int64_t v, int width) {
  std::string s = digits(v, width);
  // A negative number carries its sign in the last digit: 0 becomes '}', and 1 to 9 become 'J' to
  // 'R' by adding 25. So -120 in 5 bytes is "0012}" and -7 is "0000P". Positive numbers keep a
  // plain last digit.
  if (v < 0) s.back() = s.back() == '0' ? '}' : char(s.back() + 25);
  return s;
}
// The sign takes one of the `width` bytes, so -1 in 5 bytes is "0001-".
std::string trailingSign(int64_t v, int width) { return digits(v, width - 1) + (v < 0 ? '-' : '+'); }
std::string signedAscii(int64_t v, int width) {
  std::string s = digits(v, width);
  // Setting bit 0x40 turns '0' to '9' into 'p' to 'y', so -10 in 4 bytes is "001p".
  if (v < 0) s.back() = char(s.back() | 0x40);
  return s;
}
// A length byte, the text, then `junk` up to the width. The text may have at most width - 1 bytes,
// or the field grows. Non-zero junk shows up a comparison that reads past the counted length.
std::string lstring(const std::string& text, int width, char junk = '\0') {
  std::string b(size_t(width), junk);
  b[0] = char(text.size());
  b.replace(1, text.size(), text);
  return b;
}
// Text, a terminating zero, then `junk`. The text must be shorter than `width` for the terminator
// to fall inside the field.
std::string zstring(const std::string& text, int width, char junk = '\0') {
  std::string b(size_t(width), junk);
  b.replace(0, text.size(), text);
  b[text.size()] = '\0';
  return b;
}
// The text must not be longer than `width`: the unsigned subtraction would wrap to a huge count.
std::string padded(const std::string& text, int width) { return text + std::string(size_t(width) - text.size(), ' '); }

// One key type with sample fields of exactly `width` bytes. The samples must all differ under the
// key's own comparison, because equal ones would come back in their shuffled insertion order and
// fail the test. At least two are needed, or the shuffle loop would never end.
struct OrderCase {
  const char* what;
  uint8_t type;
  int width;
  uint16_t flags;
  std::vector<std::string> ascending;  // the field's bytes, in value order
};

// Values are picked where a simpler comparison goes wrong. INTEGER 2 has -256 (00 FF) and 255 (FF
// 00), which plain byte order reverses; "Banana" falls between "apple" and "cherry" only when case
// is ignored; the LSTRING "a\0" must sort after "a", since its zero byte counts as content.
std::vector<OrderCase> orderCases() {
  return {
      {"STRING by bytes",
       RM_TYPE_STRING,
       6,
       0,
       {padded("", 6), padded("A", 6), padded("AB", 6), padded("B", 6), padded("a", 6)}},
      {"STRING without case",
       RM_TYPE_STRING,
       6,
       RM_KEY_NO_CASE,
       {padded("apple", 6), padded("Banana", 6), padded("cherry", 6), padded("DATE", 6)}},
      {"STRING through a table",
       RM_TYPE_STRING,
       6,
       RM_KEY_ACS,
       {padded("apple", 6), padded("Banana", 6), padded("cherry", 6), padded("DATE", 6)}},
      {"INTEGER 1 byte (unsigned)", RM_TYPE_INTEGER, 1, 0, {le(0, 1), le(1, 1), le(127, 1), le(128, 1), le(255, 1)}},
      {"INTEGER 2",
       RM_TYPE_INTEGER,
       2,
       0,
       {le(-32768, 2), le(-256, 2), le(-1, 2), le(0, 2), le(1, 2), le(255, 2), le(32767, 2)}},
      {"INTEGER 4",
       RM_TYPE_INTEGER,
       4,
       0,
       {le(INT32_MIN, 4), le(-70000, 4), le(-1, 4), le(0, 4), le(65536, 4), le(INT32_MAX, 4)}},
      {"INTEGER 8",
       RM_TYPE_INTEGER,
       8,
       0,
       {le(INT64_MIN, 8), le(-1, 8), le(0, 8), le(int64_t(1) << 40, 8), le(INT64_MAX, 8)}},
      {"AUTOINCREMENT 4", RM_TYPE_AUTOINCREMENT, 4, 0, {le(-5, 4), le(1, 4), le(300, 4), le(70000, 4)}},
      {"UNSIGNED 2", RM_TYPE_UNSIGNED, 2, 0, {le(0, 2), le(1, 2), le(255, 2), le(256, 2), le(65535, 2)}},
      {"UNSIGNED 4", RM_TYPE_UNSIGNED, 4, 0, {le(0, 4), le(0x7FFFFFFF, 4), le(0x80000000LL, 4), le(0xFFFFFFFFLL, 4)}},
      {"IEEE 4", RM_TYPE_IEEE, 4, 0, {f32(-1e30f), f32(-2.5f), f32(-0.5f), f32(0), f32(0.25f), f32(3), f32(1e30f)}},
      {"IEEE 8", RM_TYPE_IEEE, 8, 0, {f64(-1e300), f64(-1), f64(0), f64(1e-300), f64(2), f64(1e300)}},
      {"BFLOAT 4",
       RM_TYPE_BFLOAT,
       4,
       0,
       {msbin(-100, 4), msbin(-1.5, 4), msbin(0, 4), msbin(0.75, 4), msbin(2, 4), msbin(1000, 4)}},
      {"BFLOAT 8",
       RM_TYPE_BFLOAT,
       8,
       0,
       {msbin(-1e10, 8), msbin(-3, 8), msbin(0, 8), msbin(0.125, 8), msbin(7, 8), msbin(1e10, 8)}},
      {"DATE",
       RM_TYPE_DATE,
       4,
       0,
       {date(511, 12, 31), date(512, 1, 1), date(1999, 12, 31), date(2000, 1, 2), date(2000, 2, 1), date(2024, 1, 1)}},
      {"TIME",
       RM_TYPE_TIME,
       4,
       0,
       {time(0, 0, 0, 0), time(0, 0, 0, 99), time(0, 0, 1, 0), time(0, 59, 59, 99), time(13, 5, 9, 7),
        time(23, 59, 59, 99)}},
      {"DECIMAL",
       RM_TYPE_DECIMAL,
       3,
       0,
       {packed(-12345, 3), packed(-100, 3), packed(-1, 3), packed(0, 3), packed(1, 3), packed(99, 3),
        packed(12345, 3)}},
      {"MONEY",
       RM_TYPE_MONEY,
       4,
       0,
       {packed(-1000000, 4), packed(-5, 4), packed(0, 4), packed(5, 4), packed(1000000, 4)}},
      {"LOGICAL 2", RM_TYPE_LOGICAL, 2, 0, {le(0, 2), le(1, 2), le(255, 2), le(256, 2)}},
      {"NUMERIC",
       RM_TYPE_NUMERIC,
       5,
       0,
       {overpunch(-120, 5), overpunch(-7, 5), overpunch(0, 5), overpunch(7, 5), overpunch(120, 5),
        overpunch(99999, 5)}},
      {"NUMERIC_STS",
       RM_TYPE_NUMERIC_STS,
       5,
       0,
       {trailingSign(-999, 5), trailingSign(-1, 5), trailingSign(0, 5), trailingSign(1, 5), trailingSign(999, 5)}},
      {"NUMERIC_SA",
       RM_TYPE_NUMERIC_SA,
       4,
       0,
       {signedAscii(-999, 4), signedAscii(-10, 4), signedAscii(0, 4), signedAscii(10, 4), signedAscii(999, 4)}},
      {"LSTRING by content",
       RM_TYPE_LSTRING,
       6,
       0,
       {lstring("", 6, 'q'), lstring("a", 6, 'z'), lstring(std::string("a\0", 2), 6), lstring("ab", 6, 'x'),
        lstring("abc", 6), lstring("b", 6)}},
      {"ZSTRING by content",
       RM_TYPE_ZSTRING,
       6,
       0,
       {zstring("", 6, 'q'), zstring("a", 6, 'z'), zstring("ab", 6), zstring("abc", 6, 'x'), zstring("b", 6)}},
      {"currency", RM_TYPE_CURRENCY, 8, 0, {le(-50000, 8), le(0, 8), le(50000, 8)}},
      {"timestamp", RM_TYPE_TIMESTAMP, 8, 0, {le(-1, 8), le(0, 8), le(1, 8), le(int64_t(1) << 40, 8)}},
  };
}

// The key field of every record met walking `keyNumber` from `first` by `next`.
std::vector<std::string> walk(RmHandle& h, int8_t keyNumber, uint16_t first, uint16_t next, int width) {
  // Any status but RM_OK ends the walk, so an error looks like the end of the file. The callers
  // notice it because the list is then shorter than the one they expect.
  std::vector<std::string> seen;
  for (int16_t status = h.call(first, keyNumber); status == RM_OK; status = h.call(next, keyNumber))
    seen.push_back(h.record().substr(0, size_t(width)));
  return seen;
}

}  // namespace

// Each case gets a file with two keys over the same field, one ascending and one descending. The
// samples go in shuffled and are then read back through both keys.
TEST_F(RmTest, EveryTypeWalksInValueOrder) {
  // The fixed seed makes a failing shuffle repeat on the next run.
  std::mt19937 rng(7);
  int n = 0;
  for (const auto& c : orderCases()) {
    SCOPED_TRACE(c.what);
    const std::string path = file("order" + std::to_string(n++) + ".btr");
    const uint16_t w = uint16_t(c.width);
    const std::vector<std::string> acs =
        (c.flags & RM_KEY_ACS) ? std::vector<std::string>{rmUpperAcs()} : std::vector<std::string>{};
    // The record is the key field plus 4 filler bytes, so a 6-byte field makes a 10-byte record.
    // Both keys start at byte 1, which is why walk() can cut the field from the front of the
    // record.
    ASSERT_EQ(create(path, rmSpec(uint16_t(w + 4),
                                  {{{1, w, c.type, uint16_t(c.flags | RM_KEY_DUPLICATES)}},
                                   {{1, w, c.type, uint16_t(c.flags | RM_KEY_DUPLICATES | RM_KEY_DESCENDING)}}},
                                  acs)),
              RM_OK);
    RmHandle h;
    ASSERT_EQ(h.open(path), RM_OK);
    std::vector<std::string> shuffled = c.ascending;
    // Shuffles again while the result is still in value order; otherwise a walk in mere insertion
    // order would pass.
    do std::shuffle(shuffled.begin(), shuffled.end(), rng);
    while (shuffled == c.ascending);
    for (const auto& v : shuffled) ASSERT_EQ(h.write(RM_OP_INSERT, v + le(0, 4), 0), RM_OK);

    std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
    // With no equal samples, walking the ascending key backwards and the descending key forwards
    // must both give the exact reverse.
    EXPECT_EQ(walk(h, 0, RM_OP_GET_FIRST, RM_OP_GET_NEXT, w), c.ascending);
    EXPECT_EQ(walk(h, 0, RM_OP_GET_LAST, RM_OP_GET_PREVIOUS, w), descending);
    EXPECT_EQ(walk(h, 1, RM_OP_GET_FIRST, RM_OP_GET_NEXT, w), descending);
    h.close();
  }
}

TEST_F(RmTest, DuplicatesKeepInsertionOrder) {
  const std::string path = file("dups.btr");
  ASSERT_EQ(create(path, rmSpec(6, {{{1, 2, RM_TYPE_INTEGER, RM_KEY_DUPLICATES}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  const std::pair<int, char> rows[] = {{5, 'a'}, {3, 'b'}, {5, 'c'}, {5, 'd'}, {3, 'e'}};
  // Each row is 2 bytes of value, the tag at index 2 and 3 blanks, which makes up the 6-byte
  // record.
  for (const auto& [v, tag] : rows) ASSERT_EQ(h.write(RM_OP_INSERT, le(v, 2) + tag + "   ", 0), RM_OK);
  std::string order;
  for (int16_t s = h.call(RM_OP_GET_FIRST, 0); s == RM_OK; s = h.call(RM_OP_GET_NEXT, 0)) order += h.record()[2];
  // The 3s come first as b, e and the 5s follow as a, c, d, each group in the order it was
  // inserted.
  EXPECT_EQ(order, "beacd");
  // Get Equal finds the first of the duplicates; Next goes on among them.
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le(5, 2)), RM_OK);
  EXPECT_EQ(h.record()[2], 'a');
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(h.record()[2], 'c');
  h.close();
}

TEST_F(RmTest, CaseInsensitiveKeysFindEitherCase) {
  const struct {
    const char* what;
    uint16_t flags;
  } cases[] = {{"upper-cased", RM_KEY_NO_CASE}, {"through a table", RM_KEY_ACS}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("case" + std::to_string(n++) + ".btr");
    // Neither flag allows duplicates, so the key is unique and the second insert below must
    // collide.
    ASSERT_EQ(create(path, rmSpec(8, {{{1, 8, RM_TYPE_STRING, c.flags}}}, {rmUpperAcs()})), RM_OK);
    RmHandle h;
    ASSERT_EQ(h.open(path), RM_OK);
    ASSERT_EQ(h.write(RM_OP_INSERT, padded("abc", 8), 0), RM_OK);
    // Unique without regard to case.
    EXPECT_EQ(h.write(RM_OP_INSERT, padded("ABC", 8), 0), RM_DUPLICATE_KEY);
    ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, padded("ABC", 8)), RM_OK);
    // The search used "ABC", yet the record and the key buffer must return the stored "abc":
    // folding case affects comparison only, not what is kept.
    EXPECT_EQ(h.record(), padded("abc", 8));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.key), 8), padded("abc", 8));  // the key as stored
    h.close();
  }
}

TEST_F(RmTest, NullsSortFirstAndEqual) {
  const std::string path = file("nulls.btr");
  // A null indicator byte before a 2-byte INTEGER; ascending and descending.
  ASSERT_EQ(
      create(path,
             rmSpec(4, {{{1, 1, RM_TYPE_NULL_INDICATOR, RM_KEY_DUPLICATES}, {2, 2, RM_TYPE_INTEGER, RM_KEY_DUPLICATES}},
                        {{1, 1, RM_TYPE_NULL_INDICATOR, RM_KEY_DUPLICATES},
                         {2, 2, RM_TYPE_INTEGER, RM_KEY_DUPLICATES | RM_KEY_DESCENDING}}})),
      RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  // A char literal is added, not a string literal: "\0" would count as an empty string and lose
  // the indicator byte. The tag ends up at index 3.
  const std::string rows[] = {'\0' + le(7, 2) + 'a', '\1' + le(500, 2) + 'n', '\0' + le(-3, 2) + 'b',
                              '\1' + le(-9, 2) + 'm', '\0' + le(0, 2) + 'c'};
  for (const auto& r : rows) ASSERT_EQ(h.write(RM_OP_INSERT, r, 0), RM_OK);
  std::string up, down;
  for (int16_t s = h.call(RM_OP_GET_FIRST, 0); s == RM_OK; s = h.call(RM_OP_GET_NEXT, 0)) up += h.record()[3];
  for (int16_t s = h.call(RM_OP_GET_FIRST, 1); s == RM_OK; s = h.call(RM_OP_GET_NEXT, 1)) down += h.record()[3];
  // The nulls n and m hold 500 and -9. If their values counted, m would come before n; b, c, a
  // then follow as -3, 0, 7.
  EXPECT_EQ(up, "nmbca");  // nulls first, equal to each other (insertion order), then by value
  // Only the integer segment is descending, so the nulls stay in front and the rest turns round to
  // 7, 0, -3.
  EXPECT_EQ(down, "nmacb");
  // Any null key finds the first null record.
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, '\1' + le(1234, 2)), RM_OK);
  // No record holds 1234, so this match rests on the indicator alone, and n was the first null
  // inserted.
  EXPECT_EQ(h.record()[3], 'n');
  h.close();
}
