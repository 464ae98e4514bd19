// Values through the edit-mask library: formatting and reading by type,
// storage and mask, the date and time storages byte for byte, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime-ext/maskwork/maskwork.h"
#include "runtime/include/value.h"

namespace {
// Formats through the library and also checks that the answered count equals the length of the
// text, so each test that calls it covers the return value too.
std::string format(const void* v, char type, char storage, const char* mask, int size = 128, int edit = 0,
                   int32_t* flag = nullptr) {
  // The filler is nonzero, so a text left without its terminator cannot pass as a shorter one.
  std::vector<char> out(size_t(size) + 8, '\x7f');
  int32_t n = FormatData(v, type, storage, mask, out.data(), size, flag, edit);
  EXPECT_EQ(size_t(n), std::strlen(out.data()));
  return out.data();
}

// The year window is state shared by the whole library. The destructor switches it off and does
// not restore an earlier setting, so guards must not be nested.
struct WindowGuard {
  WindowGuard(int32_t on, int32_t epoch) { SendEpochToMaskwork(on, epoch); }
  ~WindowGuard() { SendEpochToMaskwork(0, 0); }
};

// Parses into storage 'D', which is the DATETIME_PARTS record itself, with the range checks on.
// The caller gets the record and, through rc, the answer.
DATETIME_PARTS parseDate(const char* text, const char* mask, int32_t* rc, char type = 'a') {
  DATETIME_PARTS rec{};
  *rc = ParseData(&rec, type, 'D', mask, text, 0);
  return rec;
}
}  // namespace

// Pins which type and storage letters go together. A storage letter is judged with its type: 'd'
// is valid for numbers but not for booleans, and a bad pair has size 0.
TEST(MaskData, LetterTable) {
  struct { char type, storage; int valid, size; } cases[] = {
      {'a', 'D', 1, 10}, {'a', 'Q', 1, 8}, {'a', 'T', 1, 4}, {'a', 'm', 1, 36}, {'a', 'q', 1, 4}, {'a', 's', 1, 16},
      {'a', 'u', 1, 8},  {'d', 'A', 1, 2}, {'d', 'a', 1, 6}, {'d', 'd', 1, 6},  {'d', 'l', 1, 4}, {'t', 'I', 1, 2},
      {'t', 'i', 1, 4},  {'t', 't', 1, 6}, {'k', 'T', 1, 4}, {'b', 'W', 1, 4},  {'b', 'h', 1, 1}, {'b', 'w', 1, 2},
      {'n', 'M', 1, 8},  {'n', 'd', 1, 8}, {'c', 'f', 1, 4}, {'z', 'd', 1, 8},  {'z', 'l', 0, 0}, {'h', 'h', 1, 1},
      {'b', 'd', 0, 0},  {'d', 'T', 0, 0}, {'x', 's', 0, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + c.storage);
    EXPECT_EQ(IsSubtypeLetter(c.type, c.storage), c.valid);
    EXPECT_EQ(ValueSize(c.type, c.storage), c.size);
  }
  EXPECT_EQ(IsTypeLetter('x'), 0);
  // The letters accepted as types; 'x' above stands for one that is not.
  for (char t : std::string("adtkbcnzhms")) EXPECT_EQ(IsTypeLetter(t), 1);
  EXPECT_STREQ(DefaultMask('n', 'l'), "*0");
  EXPECT_STREQ(DefaultMask('n', 'd'), "*0.0*");
  EXPECT_STREQ(DefaultMask('d', 'l'), "mm/dd/yyyy");
}

// The fraction is dropped towards zero, so -3.9 gives -3. The range is tested before that, so
// -2147483648.5 gives 0 although its whole part would fit.
TEST(MaskData, IntegerStorageTruncatesAndDropsOutOfRange) {
  struct { const char* text; char storage; int64_t expect; } cases[] = {
      {"-3.9", 'l', -3}, {"3.9", 'l', 3}, {"4294967295", 'u', 4294967295LL}, {"4294967296", 'u', 0},
      {"-2147483649", 'l', 0}, {"300", 'b', 300 & 255}, {"-2", 'h', -2}, {"1,234.5", 'l', 1234},
      {"-2147483648", 'l', -2147483648LL}, {"4294967295.5", 'u', 0}, {"-2147483648.5", 'l', 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Zeroed and wider than the storages used here, so each can be read back at its own width
    // below.
    uint8_t buf[8] = {};
    // An out-of-range number is no error: the answer is still 0 and the value stored is 0.
    EXPECT_EQ(ParseData(buf, 'n', c.storage, "", c.text, 0), 0);
    // The bytes are read with the sign of the storage: 4294967295 needs the unsigned read, and -2
    // in 'h' needs the signed byte.
    int64_t got = c.storage == 'u' ? int64_t(*reinterpret_cast<uint32_t*>(buf))
                  : c.storage == 'b' ? buf[0] : c.storage == 'h' ? int8_t(buf[0]) : *reinterpret_cast<int32_t*>(buf);
    EXPECT_EQ(got, c.expect);
  }
}

// With epoch 30 the year 29 becomes 2029 and 30 becomes 1930; with the window off 29 stays 29. The
// "dd/mm/yy" case still reads month 1 and day 2, because the locale decides the order and not the
// mask.
TEST(MaskData, DatesReadInTheLocaleOrderThroughTheYearWindow) {
  struct { int on, epoch; const char* text; const char* mask; int rc, y, m, d; } cases[] = {
      {1, 30, "1/2/29", "mm/dd/yy", 0, 2029, 1, 2},   {1, 30, "1/2/30", "mm/dd/yy", 0, 1930, 1, 2},
      {0, 30, "1/2/29", "mm/dd/yy", 0, 29, 1, 2},     {1, 30, "1/2/29", "dd/mm/yy", 0, 2029, 1, 2},
      {0, 0, "02/30/2001", "mm/dd/yyyy", 1, 2001, 2, 28}, {0, 0, "02/29/2004", "mm/dd/yyyy", 0, 2004, 2, 29},
      {0, 0, "02/29/1900", "mm/dd/yyyy", 1, 1900, 2, 28}, {0, 0, "13/01/2001", "mm/dd/yyyy", 1, 2001, 12, 1},
      {0, 0, "12/25/2004", "", 0, 2004, 12, 25},  // no mask: midnight passes the hour check
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.mask);
    // Set anew for each case and reset at the end of the loop body, so one case cannot lend its
    // window to the next.
    WindowGuard w(c.on, c.epoch);
    int32_t rc = 0;
    DATETIME_PARTS r = parseDate(c.text, c.mask, &rc);
    // Compares only zero against nonzero. In the failing cases the record must still hold the
    // corrected date, such as 28 February for 02/30/2001.
    EXPECT_EQ(rc != 0, c.rc != 0);
    EXPECT_EQ(r.year, c.y);
    EXPECT_EQ(r.month, c.m);
    EXPECT_EQ(r.day, c.d);
  }
}

TEST(MaskData, DateAndTimeMasks) {
  // Storage 'l' packs a date as the decimal number yyyymmdd, so 20040200 is a date with day 0.
  int32_t leap = 20040229, none = 20040200;
  EXPECT_EQ(format(&leap, 'd', 'l', "dddd, mmmm d, yyyy"), "Sunday, February 29, 2004");
  EXPECT_EQ(format(&leap, 'd', 'l', "ddd dd mmm yy"), "Sun 29 Feb 04");
  // An empty day blanks the year as well, while the month is still shown; the blanks keep the
  // width of their fields.
  EXPECT_EQ(format(&none, 'd', 'l', "dd/mm/yyyy"), "  /02/    ");
  // Before Julian day 0 the weekday still counts on: day -1 a Sunday, -2 a Saturday.
  int16_t ancient[][3] = {{-4714, 12, 31}, {-4714, 12, 30}};
  EXPECT_EQ(format(ancient[0], 'd', 'd', "dddd"), "Sunday");
  EXPECT_EQ(format(ancient[1], 'd', 'd', "dddd"), "Saturday");
  EXPECT_EQ(format(&leap, 'd', 'l', ""), "2/29/2004");
  EXPECT_EQ(format(&leap, 'd', 'l', "yyyy-mm-dd", 128, 1), "2/29/2004");  // edit mode: the locale layout
  uint16_t t[3] = {12, 30, 0}, night[3] = {0, 30, 5};
  // Hour 12 is pm and hour 0 is shown as 12 am, the two places where a twelve-hour clock departs
  // from the hour modulo 12.
  EXPECT_EQ(format(t, 't', 't', "hh:mm ap"), "12:30 pm");
  EXPECT_EQ(format(night, 't', 't', "hh:mm ap"), "12:30 am");
  // The case of the "AP" in the mask decides the case of the marker.
  EXPECT_EQ(format(night, 't', 't', "HH:MM:SS AP"), "12:30:05 AM");
  // The escaped h is a literal, and the "mm" after it still means minutes.
  EXPECT_EQ(format(night, 't', 't', "hh\\hmm"), "00h30");
  EXPECT_EQ(format(night, 't', 't', "[note]hh mm"), "00 30");  // one character between: still the minute
  EXPECT_EQ(format(night, 't', 't', "hh  mm"), "00    ");    // two: the month, empty
  DATETIME_PARTS empty{};
  // The leading 'Z' turns an empty record into an empty text instead of blanks with slashes.
  EXPECT_EQ(format(&empty, 'a', 'D', "Zmm/dd/yyyy"), "");
  DATETIME_PARTS noon{2004, 2, 29, 0, 0, 0, 0, 0};
  EXPECT_EQ(format(&noon, 'a', 'D', ""), "2/29/2004");  // no time of day: the time part is dropped

  uint16_t back[3] = {};
  // Reading has to undo the twelve-hour display: 12 am is stored as hour 0, and 1 pm as 13.
  EXPECT_EQ(ParseData(back, 't', 't', "hh:mm ap", "12:30 am", 0), 0);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(ParseData(back, 't', 't', "hh:mm ap", "1:05 pm", 0), 0);
  EXPECT_EQ(back[0], 13);
  EXPECT_EQ(back[1], 5);
  // A part out of range gives a nonzero answer, yet the nearest valid time, 23:59, is stored.
  EXPECT_NE(ParseData(back, 't', 't', "hh:mm:ss", "25:61:00", 0), 0);
  EXPECT_EQ(back[0], 23);
  EXPECT_EQ(back[1], 59);
  // With noCheck set the same text is accepted and stored unchanged; the last line of this test
  // looks at the result.
  EXPECT_EQ(ParseData(back, 't', 't', "hh:mm:ss", "25:61:00", 1), 0);  // no check
  // Without a mask the text of the locale layout reads back as it was shown.
  DATETIME_PARTS pm{2004, 12, 25, 13, 5, 0, 0, 0}, read{};
  std::string shown = format(&pm, 'a', 'D', "");
  EXPECT_EQ(shown, "12/25/2004 1:05:00 pm");
  EXPECT_EQ(ParseData(&read, 'a', 'D', "", shown.c_str(), 0), 0);
  // Comparing the whole record also covers the reserved byte and the milliseconds, which must come
  // back as 0.
  EXPECT_EQ(std::memcmp(&read, &pm, sizeof pm), 0);
  // Hour 24 is out of range even without a mask, and is corrected to 23.
  EXPECT_NE(ParseData(&read, 'a', 'D', "", "12/25/2004 24:05:00", 0), 0);
  EXPECT_EQ(read.hour, 23);
  // Still the 25 from the unchecked read above, since the date reads in between go to another
  // record.
  EXPECT_EQ(back[0], 25);
}

// Reads a text, shows it, and reads the shown text again. The two stored values must agree in
// their bytes, not just in the text they produce.
TEST(MaskData, EveryDateTimeStorageRoundTripsByteForByte) {
  const char storages[][2] = {{'a', 'D'}, {'a', 'Q'}, {'a', 'T'}, {'a', 'm'}, {'a', 'q'}, {'a', 's'}, {'a', 'u'},
                              {'d', 'A'}, {'d', 'a'}, {'d', 'd'}, {'d', 'l'}, {'t', 'I'}, {'t', 'i'}, {'t', 't'}};
  for (auto& s : storages) {
    SCOPED_TRACE(std::string(1, s[0]) + s[1]);
    // Large enough for the biggest storage, the 36 bytes of 'm'.
    uint8_t stored[40] = {}, again[40] = {};
    const char* mask = s[0] == 'd' ? "mm/dd/yyyy" : s[0] == 't' ? "hh:mm:ss" : "mm/dd/yyyy hh:mm:ss";
    const char* text = s[0] == 'd' ? "02/29/2004" : s[0] == 't' ? "13:45:30" : "02/29/2004 13:45:30";
    ASSERT_EQ(ParseData(stored, s[0], s[1], mask, text, 0), 0);
    char shown[64];
    ASSERT_GT(FormatData(stored, s[0], s[1], mask, shown, sizeof shown, nullptr, 0), 0);
    // The seconds are already lost in the first stored value, so the second read, from a text
    // ending in ":00", still gives the same bytes.
    EXPECT_EQ(std::string(shown), s[1] == 'q' ? "02/29/2004 13:45:00" : text);  // 'q' keeps minutes
    ASSERT_EQ(ParseData(again, s[0], s[1], mask, shown, 0), 0);
    EXPECT_EQ(std::memcmp(stored, again, size_t(ValueSize(s[0], s[1]))), 0);
  }
}

// Fixes the byte layout of the storages, which a round trip alone cannot do: a wrong layout used
// both for reading and for writing would pass there.
TEST(MaskData, StorageLayoutsAreLittleEndianGoldenBytes) {
  struct { char type, storage; std::vector<uint8_t> bytes; const char* text; } cases[] = {
      {'d', 'A', {0x18, 0xe9}, "02/29/2004"},  // 24 | 2 << 7 | 29 << 11
      {'d', 'A', {0x7f, 0xfe}, "12/31/2107"},  // 127 | 12 << 7 | 31 << 11: the last day it holds
      {'t', 'I', {0xad, 0x7d}, "13:45:30"},    // 13 | 45 << 5 | 15 << 11
      {'d', 'a', {29, 2, 0xd4, 0x07, 0, 0}, "02/29/2004"},
      {'d', 'd', {0xd4, 0x07, 2, 0, 29, 0}, "02/29/2004"},
      {'t', 'i', {13, 45, 30, 0}, "13:45:30"},
      {'d', 'l', {0x25, 0xca, 0x31, 0x01}, "02/29/2004"},  // 20040229
      {'t', 't', {13, 0, 45, 0, 30, 0}, "13:45:30"},
      {'a', 'D', {0xd4, 0x07, 2, 29, 13, 45, 30, 0, 0, 0}, "02/29/2004 13:45:30"},
      {'a', 's', {0xd4, 0x07, 2, 0, 29, 0, 13, 0, 45, 0, 30, 0, 0, 0, 0, 0}, "02/29/2004 13:45:30"},
      // day 38044 after 1 January 1900; 49530000 ms; 825 minutes
      {'a', 'Q', {0x9c, 0x94, 0, 0, 0x90, 0xc4, 0xf3, 0x02}, "02/29/2004 13:45:30"},
      {'a', 'q', {0x9c, 0x94, 0x39, 0x03}, "02/29/2004 13:45:00"},
      {'a', 'u', {0xd8, 0x82, 0x2d, 0x58, 0xd2, 0x93, 0xe2, 0x40}, "02/29/2004 13:45:30"},  // 38046 + 49530 / 86400
      // seconds, minutes, hours, day, month - 1, year - 1900, a Sunday, day 59 of the year, no summer time
      {'a', 'm', {30, 0, 0, 0, 45, 0, 0, 0, 13, 0, 0, 0, 29, 0, 0, 0, 1, 0, 0, 0, 104, 0, 0, 0, 0, 0, 0, 0, 59, 0, 0, 0, 0, 0, 0, 0},
       "02/29/2004 13:45:30"},
      {'a', 'Q', {0, 0, 0, 0, 0, 0, 0, 0}, "01/01/1900 00:00:00"},
      {'a', 'q', {0, 0, 0, 0}, "01/01/1900 00:00:00"},
      {'a', 'u', {0, 0, 0, 0, 0, 0, 0, 0}, "12/30/1899 00:00:00"},
      {'a', 'u', {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}, "12/31/1899 12:00:00"},  // 1.5
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* mask = c.type == 'd' ? "mm/dd/yyyy" : c.type == 't' ? "hh:mm:ss" : "mm/dd/yyyy hh:mm:ss";
    // Each layout is checked in both directions, first from bytes to text and then from text to
    // bytes.
    EXPECT_EQ(format(c.bytes.data(), c.type, c.storage, mask), c.text);
    // The filler shows bytes that were not written: the unused zero bytes at the end of 'a' dates
    // and 'i' times must be stored as well.
    std::vector<uint8_t> back(c.bytes.size(), 0xee);
    EXPECT_EQ(ParseData(back.data(), c.type, c.storage, mask, c.text, 0), 0);
    EXPECT_EQ(back, c.bytes);
  }
}

// 4 October 1582 is followed directly by 15 October, so their day numbers differ by one. Day 0 is
// 1 January of the year -4713, and both directions must agree on it.
TEST(MaskData, JulianDaysAcrossTheCalendarSwitch) {
  struct { int y, m, d, julian; } cases[] = {{1582, 10, 15, 2299161}, {1582, 10, 4, 2299160}, {1900, 1, 1, 2415021},
                                            {1899, 12, 30, 2415019}, {2000, 1, 1, 2451545},  {-4713, 1, 1, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(DateToJulian(c.y, c.m, c.d), c.julian);
    int32_t y, m, d;
    JulianToDate(c.julian, &y, &m, &d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Year 0 is counted as 1992, so this input does not come back from JulianToDate as year 0.
  EXPECT_EQ(DateToJulian(0, 1, 1), DateToJulian(1992, 1, 1));  // stored files may hold year 0
}

// Covers sections, grouping, blank zero, rounding, the exponent form and escapes, with edit mode
// beside the plain form where they differ. In "###" the number needs six characters and the buffer
// of 4 holds three and the terminator.
TEST(MaskData, NumericPictures) {
  struct { double v; const char* mask; int size, edit; const char* expect; } cases[] = {
      {1234.5, "#,##0.00", 64, 0, "1,234.50"}, {1234.6, "#0", 64, 0, "1235"},  {-3, "0;(0)", 64, 0, "(3)"},
      {-3, "0", 64, 0, "-3"},                  {123456, "*0", 4, 0, "###"},     {0, "Z#0.00", 64, 0, ""},
      {0, "Z#0.00", 64, 1, "0.00"},            {1e25, "*0.*", 64, 0, "1.0000e25"}, {-2.5e-20, "", 64, 0, "-2.5000e-20"},
      {1234567, "#,##0", 64, 0, "1,234,567"},  {1234567, "#,##0", 64, 1, "1234567"}, {5, "[Red]$#0.00", 64, 0, "$5.00"},
      {7, "000", 64, 0, "007"},                {7, "000", 64, 1, "7"},          {-4, "0;(0)", 64, 1, "-4"},
      {0.125, "*0.*", 64, 0, "0.125"},         {3, "*0.0*", 64, 0, "3.0"},      {42, "\\;#0", 64, 0, ";42"},
      // an exact half rounds away from zero; 2.675 is held just below its half
      {1234.5, "#0", 64, 0, "1235"},           {0.125, "0.00", 64, 0, "0.13"},  {-2.5, "0", 64, 0, "-3"},
      {2.675, "0.00", 64, 0, "2.67"},          {999.5, "#,##0", 64, 0, "1,000"},
      {5, "\\\\\\#0\\0", 64, 0, "\\#50"},     {5, "\\\\\\#0\\0", 64, 1, "5"},  // escaped marks are literals
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.v));
    // The value is always a double here, so the picture alone decides how many digits are shown.
    EXPECT_EQ(format(&c.v, 'n', 'd', c.mask, c.size, c.edit), c.expect);
  }
  double back = 0;
  EXPECT_EQ(ParseData(&back, 'n', 'd', "#,##0.00", "1,234.50", 0), 0);
  EXPECT_DOUBLE_EQ(back, 1234.5);
  // The brackets are ignored, and the minus inside them makes the number negative.
  EXPECT_EQ(ParseData(&back, 'n', 'd', "", "(-3)", 0), 0);
  EXPECT_DOUBLE_EQ(back, -3);
}

// The read starts from the shown text, not from the original. "x" does not fit '!', so "-A  " is
// shown; reading takes the filler '-' as punctuation and then stops at the blank, which gives "-".
TEST(MaskData, CharacterMasksBothWays) {
  struct { const char* text; const char* mask; int edit; const char* shown; const char* readBack; } cases[] = {
      {"555", "(###) ###-####", 0, "(555) ___-____", "555"},
      {"5551234567", "(###) ###-####", 0, "(555) 123-4567", "5551234567"},
      {"ab12", "@@-##", 0, "ab-12", "ab12"},
      {"", "Z###", 0, "", ""},
      {"", "Z###", 1, "___", ""},
      {"x", "!\\A&[skip]*", 0, "-A  ", "-"},
      {"12", "##[unclosed", 0, "12", "12"},
      {"12", "##\\", 0, "12", "12"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.mask);
    std::string shown = format(c.text, 'm', 's', c.mask, 128, c.edit);
    EXPECT_EQ(shown, c.shown);
    // Text storage may be filled up to its capacity plus a terminator, so the buffer must have
    // that size even for short texts.
    std::vector<char> back(VAL_STRING_CAPACITY + 1, 'z');
    // A text that ends or stops fitting before the mask does is not an error.
    EXPECT_EQ(ParseData(back.data(), 'm', 's', c.mask, shown.c_str(), 0), 0);
    EXPECT_STREQ(back.data(), c.readBack);
  }
}

// The flag is the reverse of the value: 0 for true and 1 for false. A boolean text too long for
// the buffer is cut, "Yes" to "Ye" in 3 bytes, unlike a number, which turns into '#'.
TEST(MaskData, BooleansWithTheFlagWord) {
  int32_t yes = 1, no = 0, flag = -1;
  EXPECT_EQ(format(&yes, 'b', 'l', "Yes;No", 128, 0, &flag), "Yes");
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(format(&no, 'b', 'l', "Yes;No", 128, 0, &flag), "No");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(format(&no, 'b', 'l', ""), "FALSE");
  EXPECT_EQ(format(&yes, 'b', 'l', "Yes;No", 3), "Ye");
  struct { const char* text; const char* mask; int expect; } cases[] = {
      {"Y", "Yes;No", 1}, {"", "Yes;No", 1}, {"No", "Yes;No", 0}, {"TRUE", "", 1}, {"FALSE", "", 0}, {"no", "On", 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both bytes start as filler, so the comparison fails unless the whole word is written.
    uint16_t stored = 0xeeee;
    EXPECT_EQ(ParseData(&stored, 'b', 'w', c.mask, c.text, 0), 0);
    EXPECT_EQ(stored, c.expect);
  }
}

// Formatting answers 0 for bad input. Parsing tells two cases apart: an unknown type answers 1,
// while a null value or text answers 0.
TEST(MaskData, BadInputAnswersWithoutWriting) {
  char out[8] = "x";
  int32_t v = 5;
  EXPECT_EQ(FormatData(nullptr, 'n', 'l', "", out, 8, nullptr, 0), 0);
  EXPECT_EQ(FormatData(&v, 'n', 'l', "", nullptr, 8, nullptr, 0), 0);
  // One byte has room for the terminator alone, which is below the smallest size accepted.
  EXPECT_EQ(FormatData(&v, 'n', 'l', "", out, 1, nullptr, 0), 0);
  EXPECT_EQ(FormatData(&v, 'x', 'l', "", out, 8, nullptr, 0), 0);
  EXPECT_STREQ(out, "");
  // 'M' counts as a number storage in the letter table, but it cannot be formatted.
  EXPECT_EQ(FormatData(&v, 'n', 'M', "", out, 8, nullptr, 0), 0);
  EXPECT_EQ(FormatData(&v, 'd', 'T', "", out, 8, nullptr, 0), 0);  // 'T' is no date storage
  EXPECT_EQ(ParseData(&v, 'x', 'l', "", "1", 0), 1);
  EXPECT_EQ(ParseData(nullptr, 'n', 'l', "", "1", 0), 0);
  EXPECT_EQ(ParseData(&v, 'n', 'l', "", nullptr, 0), 0);
  DATETIME_PARTS far{30000, 1, 1, 0, 0, 0, 0, 0};  // beyond what the C library's time value holds
  int32_t t = 1234;
  // A value the storage cannot hold is refused and the old one stays, unlike a part out of range,
  // which is corrected and stored.
  EXPECT_NE(ParseData(&t, 'a', 'T', "mm/dd/yyyy", "01/01/3000000", 0), 0);
  EXPECT_EQ(t, 1234);
  (void)far;
  uint16_t dos = 0x1234;  // the packed date holds the years 1980 to 2107 only
  // The year is kept as an offset from 1980 in seven bits: 1979 would be -1 and 2108 would be 128,
  // one past the largest.
  EXPECT_NE(ParseData(&dos, 'd', 'A', "mm/dd/yyyy", "12/31/1979", 0), 0);
  EXPECT_NE(ParseData(&dos, 'd', 'A', "mm/dd/yyyy", "01/01/2108", 0), 0);
  EXPECT_EQ(dos, 0x1234);
  int32_t info[3] = {};
  // The answer is the caller's own pointer, not a record held by the library.
  EXPECT_EQ(GetMaskworkInfo(info), info);
  EXPECT_EQ(info[0], 12);
  EXPECT_EQ(info[1], 0);
  EXPECT_EQ(info[2], 1);
}

// The source is longer than the capacity, so the copy must stop there and add its terminator.
TEST(MaskData, LongTextStopsAtTheStringRegister) {
  std::string longText(70000, 'q');
  std::vector<char> reg(VAL_STRING_CAPACITY + 1 + 16, 'z');
  EXPECT_EQ(ParseData(reg.data(), 's', 's', "", longText.c_str(), 0), 0);
  EXPECT_EQ(std::strlen(reg.data()), size_t(VAL_STRING_CAPACITY));
  // The first byte after the terminator; it must still hold the filler.
  EXPECT_EQ(reg[VAL_STRING_CAPACITY + 1], 'z');
}

// Damaged masks are read to their end and no further: every type and storage
// with masks cut at an escape, a bracket or a field, into small buffers.
TEST(MaskData, DamagedMasksStayInsideTheirText) {
  const char* masks[] = {"[",     "\\",        "mm/dd/yy\\", "[Red",     "#,##0.\\", "0;[",   "Z",
                         "hh:mm ap[", "dddd\\", ";",          "((((###", "*.*.*",   "@&!*#\\", "yyyyyyyyyy"};
  // The last text has bytes above 127, which are negative where char is signed and must not reach
  // the character tests that way.
  const char* texts[] = {"", "1", "12/31/1999 23:59:59", "abc!!", "-1.5e300", "\xff\x80"};
  const char pairs[][2] = {{'a', 'D'}, {'a', 'u'}, {'d', 'l'}, {'t', 'i'}, {'b', 'b'}, {'n', 'd'}, {'c', 'l'},
                           {'z', 'f'}, {'h', 'h'}, {'m', 's'}, {'s', 's'}};
  for (const char* m : masks)
    for (const char* text : texts)
      for (auto& p : pairs) {
        // Big enough for the text storages and zeroed, so the formatting below has a terminated
        // value to read even if the parse stores nothing.
        std::vector<uint8_t> value(VAL_STRING_CAPACITY + 1, 0);
        // The answer is ignored because many of these pairs may rightly be refused; what counts is
        // that the call stays within its buffers.
        ParseData(value.data(), p[0], p[1], m, text, 0);
        for (int size : {2, 3, 8}) {
          // One guard byte lies behind the size passed to the library, and the checks below
          // require it to be unchanged.
          std::vector<char> out(size_t(size) + 1, '\x7f');
          int32_t n = FormatData(value.data(), p[0], p[1], m, out.data(), size, nullptr, 0);
          // A count equal to the size would leave no room for the terminator.
          EXPECT_LT(n, size);
          EXPECT_EQ(out[size_t(size)], '\x7f');
        }
      }
}
