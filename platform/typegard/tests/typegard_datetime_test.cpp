// Date-time objects: validity, texts, calendar questions, moving by a span,
// the current time.
#include <cstring>
#include <ctime>
#include <string>
#include "tgcall.h"

namespace {
// Create accepts fields that form no real date, which lets impossible dates reach TG_OP_TEST. The
// object is released before returning, so the fixture's count is back at 0 after a call.
int32_t testOf(int y, int mo, int d, int h, int mi, int s) {
  TG_HANDLE_T dt = tgNewDateTime(y, mo, d, h, mi, s);
  int32_t answer = tgCall(TG_OP_TEST, TG_KIND_DATETIME, dt);
  tgRelease(TG_KIND_DATETIME, dt);
  return answer;
}

// Returns what the library wrote up to the terminator. The buffer is filled with 'x' first, so an
// untouched buffer or a missing terminator shows up as trailing x's, and strnlen stops at the end
// of the array. A size above 64 would promise the library more room than the buffer has.
std::string format(TG_HANDLE_T dt, int32_t fmt, int32_t size = 64, int32_t* answer = nullptr) {
  char buffer[64];
  memset(buffer, 'x', sizeof buffer);
  int32_t a = tgCall(TG_OP_FORMAT, TG_KIND_DATETIME, dt, 0, fmt, 0, (TG_ARG_T)buffer, size);
  if (answer) *answer = a;
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Parses text into a fresh object; answers the parse answer and the fields.
int32_t parse(const char* text, int32_t flag, TG_FIELDS_T* fields, int32_t* test = nullptr) {
  // Starts from all zeros, so any other field seen afterwards comes from the parse and not from
  // the creation.
  TG_HANDLE_T dt = tgNewDateTime(0, 0, 0);
  int32_t answer = tgCall(TG_OP_PARSE, TG_KIND_DATETIME, dt, (TG_ARG_T)text, flag);
  *fields = tgFields(dt);
  // Must run before the release, since the handle is dead afterwards.
  if (test) *test = tgCall(TG_OP_TEST, TG_KIND_DATETIME, dt);
  tgRelease(TG_KIND_DATETIME, dt);
  return answer;
}
}  // namespace

// The February rows cover the leap rule: 2000 is divisible by 400 and has a 29th, 1900 is
// divisible only by 100 and has none. Years run from 1 to 9999. All zeros is TG_EMPTY, but a zero
// date with the time 10:30 is TG_INVALID, so a time alone does not count as a date-time.
TEST_F(TypegardTest, ValidityOfDateTimes) {
  struct Case {
    int y, mo, d, h, mi, s;
    int32_t answer;
  } cases[] = {
      {2004, 2, 29, 0, 0, 0, TG_VALID},     {2003, 2, 29, 0, 0, 0, TG_INVALID},
      {2000, 2, 29, 0, 0, 0, TG_VALID},     {1900, 2, 29, 0, 0, 0, TG_INVALID},
      {2004, 4, 31, 0, 0, 0, TG_INVALID},   {2004, 12, 31, 23, 59, 59, TG_VALID},
      {2004, 0, 1, 0, 0, 0, TG_INVALID},    {2004, 13, 1, 0, 0, 0, TG_INVALID},
      {2004, 1, 0, 0, 0, 0, TG_INVALID},    {2004, 1, 1, 24, 0, 0, TG_INVALID},
      {2004, 1, 1, 0, 60, 0, TG_INVALID},   {2004, 1, 1, 0, 0, 60, TG_INVALID},
      {1, 1, 1, 0, 0, 0, TG_VALID},         {9999, 12, 31, 0, 0, 0, TG_VALID},
      {0, 1, 1, 0, 0, 0, TG_INVALID},       {10000, 1, 1, 0, 0, 0, TG_INVALID},
      {-1, 1, 1, 0, 0, 0, TG_INVALID},      {0, 0, 0, 0, 0, 0, TG_EMPTY},
      {0, 0, 0, 10, 30, 0, TG_INVALID},     {2004, 3, 31, 0, 0, 0, TG_VALID},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testOf(c.y, c.mo, c.d, c.h, c.mi, c.s), c.answer)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

// Create checks only that a value fits its field, so month 31, day 65535 and hour 99 are kept and
// read back unchanged. Judging them is left to TG_OP_TEST.
TEST_F(TypegardTest, FieldsAreHeldAsGiven) {
  TG_HANDLE_T dt = tgNewDateTime(-1, 31, 65535, 99, 7, 8);
  EXPECT_EQ(tgFields(dt), (TG_FIELDS_T{-1, 31, 65535, 99, 7, 8}));
  EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_DATETIME, dt), TG_INVALID);
  tgRelease(TG_KIND_DATETIME, dt);
}

TEST_F(TypegardTest, FormatsOfTheHeldFields) {
  TG_HANDLE_T dt = tgNewDateTime(2004, 3, 1, 8, 5, 9);
  EXPECT_EQ(format(dt, TG_FORMAT_DATETIME), "2004-03-01 08:05:09");
  EXPECT_EQ(format(dt, TG_FORMAT_TIME), "08:05:09");
  EXPECT_EQ(format(dt, TG_FORMAT_DATE), "2004-03-01");
  int32_t answer;
  // The size includes the terminator: 5 leaves room for four characters, and the text is cut to
  // the year while the answer reports the lack of space.
  EXPECT_EQ(format(dt, TG_FORMAT_DATE, 5, &answer), "2004");
  EXPECT_EQ(answer, TG_ERR_SPACE);
  // Eleven is the smallest size that holds a date, ten characters and the terminator.
  EXPECT_EQ(format(dt, TG_FORMAT_DATE, 11, &answer), "2004-03-01");
  EXPECT_EQ(answer, TG_OK);
  // 3 names no format. The result is an empty string and not a row of x's, so the buffer is
  // terminated even when the format is refused.
  EXPECT_EQ(format(dt, 3, 64, &answer), "");
  EXPECT_EQ(answer, TG_ERR_ARGUMENT);
  EXPECT_EQ(tgCall(TG_OP_FORMAT, TG_KIND_DATETIME, dt, 0, 0, 0, 0, 64), TG_ERR_ARGUMENT) << "null buffer";
  char one = 'x';
  EXPECT_EQ(tgCall(TG_OP_FORMAT, TG_KIND_DATETIME, dt, 0, 0, 0, (TG_ARG_T)&one, 0), TG_ERR_ARGUMENT);
  EXPECT_EQ(one, 'x') << "size 0 writes nothing";
  tgRelease(TG_KIND_DATETIME, dt);

  TG_HANDLE_T odd = tgNewDateTime(12, 2, 31, 0, 0, 0);  // held as given, written as held
  EXPECT_EQ(format(odd, TG_FORMAT_DATE), "0012-02-31");
  tgRelease(TG_KIND_DATETIME, odd);
  // The minus sign takes one of the four places of the year, so -12 is written as -012.
  TG_HANDLE_T negative = tgNewDateTime(-12, 1, 2);
  EXPECT_EQ(format(negative, TG_FORMAT_DATE), "-012-01-02");
  tgRelease(TG_KIND_DATETIME, negative);
  // An empty date-time has an empty text in all three formats and answers TG_OK, unlike an object
  // that lost its value in a failed parse, which answers TG_ERR_INVALID.
  TG_HANDLE_T empty = tgNewDateTime(0, 0, 0);
  for (int32_t f : {TG_FORMAT_DATETIME, TG_FORMAT_TIME, TG_FORMAT_DATE}) {
    EXPECT_EQ(format(empty, f, 64, &answer), "") << f;
    EXPECT_EQ(answer, TG_OK);
  }
  tgRelease(TG_KIND_DATETIME, empty);
}

// The answer separates form from content: 2004-03/01 mixes its separators and is a syntax error,
// while 2004-13-01 is well formed and fails on its range. The rows of -1 are what tgFields reads
// from an object without a value, so a failed parse must not leave the zeros of the fresh object
// visible. Blank texts are accepted and give an empty date-time.
TEST_F(TypegardTest, ParseTexts) {
  struct Case {
    const char* text;
    int32_t flag, answer;
    TG_FIELDS_T fields;
  } cases[] = {
      {"2004-03-01 08:05:09", TG_PARSE_DATETIME, TG_OK, {2004, 3, 1, 8, 5, 9}},
      {"  2004/3/1   8:05  ", TG_PARSE_DATETIME, TG_OK, {2004, 3, 1, 8, 5, 0}},
      {"2004-03-01T23:59:59", TG_PARSE_DATETIME, TG_OK, {2004, 3, 1, 23, 59, 59}},
      {"2004.02.29", TG_PARSE_DATETIME, TG_OK, {2004, 2, 29, 0, 0, 0}},
      {"1-1-1", TG_PARSE_DATETIME, TG_OK, {1, 1, 1, 0, 0, 0}},
      {"", TG_PARSE_DATETIME, TG_OK, {0, 0, 0, 0, 0, 0}},
      {"   ", TG_PARSE_TIME, TG_OK, {0, 0, 0, 0, 0, 0}},
      {"8:05:09", TG_PARSE_TIME, TG_OK, {0, 0, 0, 8, 5, 9}},
      {" 23:59 ", TG_PARSE_TIME, TG_OK, {0, 0, 0, 23, 59, 0}},
      {"00:00:00", TG_PARSE_TIME, TG_OK, {0, 0, 0, 0, 0, 0}},
      // wrong form
      {"2004-03/01", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"20040-03-01", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"2004-03-01 8", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"2004-03-01 8:5", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"2004-03-01T", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"2004-03-01 08:05:09 x", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"08:05", TG_PARSE_DATETIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"2004-03-01", TG_PARSE_TIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"123:00", TG_PARSE_TIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      {"x", TG_PARSE_TIME, TG_ERR_SYNTAX, {-1, -1, -1, -1, -1, -1}},
      // fields out of range
      {"2003-02-29", TG_PARSE_DATETIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"2004-13-01", TG_PARSE_DATETIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"2004-00-01", TG_PARSE_DATETIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"0000-01-01", TG_PARSE_DATETIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"2004-01-01 24:00", TG_PARSE_DATETIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"12:60", TG_PARSE_TIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
      {"12:00:60", TG_PARSE_TIME, TG_ERR_RANGE, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    TG_FIELDS_T fields;
    int32_t test;
    EXPECT_EQ(parse(c.text, c.flag, &fields, &test), c.answer) << '"' << c.text << '"';
    EXPECT_EQ(fields, c.fields) << '"' << c.text << '"';
    // Only failed rows share one test result. Good ones differ: an empty text gives TG_EMPTY, and
    // 8:05:09 alone leaves a zero date, which is not valid either.
    if (c.answer != TG_OK) {
      EXPECT_EQ(test, TG_INVALID) << '"' << c.text << '"';
    }
  }
}

// A text brings back just the part it carries: the time text returns with a zero date, the date
// text with a zero time, and only the full format restores all six fields.
TEST_F(TypegardTest, ParseOfEveryFormatReadsItBack) {
  TG_HANDLE_T dt = tgNewDateTime(1999, 12, 31, 23, 59, 58);
  std::string full = format(dt, TG_FORMAT_DATETIME), time = format(dt, TG_FORMAT_TIME),
              date = format(dt, TG_FORMAT_DATE);
  // The object can go already, because the three strings hold their own copies of the text.
  tgRelease(TG_KIND_DATETIME, dt);
  TG_FIELDS_T f;
  EXPECT_EQ(parse(full.c_str(), TG_PARSE_DATETIME, &f), TG_OK);
  EXPECT_EQ(f, (TG_FIELDS_T{1999, 12, 31, 23, 59, 58}));
  EXPECT_EQ(parse(time.c_str(), TG_PARSE_TIME, &f), TG_OK);
  EXPECT_EQ(f, (TG_FIELDS_T{0, 0, 0, 23, 59, 58}));
  EXPECT_EQ(parse(date.c_str(), TG_PARSE_DATETIME, &f), TG_OK);
  EXPECT_EQ(f, (TG_FIELDS_T{1999, 12, 31, 0, 0, 0}));
}

TEST_F(TypegardTest, ObjectWithoutValueAfterAFailedParse) {
  TG_HANDLE_T dt = tgNewDateTime(2004, 3, 1);
  // Fatal on purpose: the checks below mean nothing unless the object has really lost its value.
  ASSERT_EQ(tgCall(TG_OP_PARSE, TG_KIND_DATETIME, dt, (TG_ARG_T) "nonsense", TG_PARSE_DATETIME), TG_ERR_SYNTAX);
  int32_t answer;
  EXPECT_EQ(format(dt, TG_FORMAT_DATETIME, 64, &answer), "");
  EXPECT_EQ(answer, TG_ERR_INVALID);
  EXPECT_EQ(tgCall(TG_OP_DAY_OF_WEEK, TG_KIND_DATETIME, dt), TG_NO_VALUE);
  // A null text is refused before the object is touched, so it stays without a value until the
  // good parse below.
  EXPECT_EQ(tgCall(TG_OP_PARSE, TG_KIND_DATETIME, dt, 0, 0), TG_ERR_ARGUMENT) << "null text";
  // A later good parse gives it a value again.
  ASSERT_EQ(tgCall(TG_OP_PARSE, TG_KIND_DATETIME, dt, (TG_ARG_T) "2004-03-01", TG_PARSE_DATETIME), TG_OK);
  EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_DATETIME, dt), TG_VALID);
  tgRelease(TG_KIND_DATETIME, dt);
}

// Weekdays count from 1 for Sunday: 1970-01-01 was a Thursday and gives 5, 2000-01-01 a Saturday
// and gives 7. The day of the year counts from 1 and follows the leap rule: 1 March is 31 + 29 + 1
// = 61 in 2004 but 31 + 28 + 1 = 60 in 2003 and in 1900.
TEST_F(TypegardTest, DayOfWeekAndDayOfYear) {
  struct Case {
    int y, mo, d;
    int32_t weekday, yearday;
  } cases[] = {
      {1970, 1, 1, 5, 1},    {2000, 1, 1, 7, 1},     {2004, 3, 1, 2, 61},   {2003, 3, 1, 7, 60},
      {2004, 12, 31, 6, 366}, {2003, 12, 31, 4, 365}, {1, 1, 1, 2, 1},       {9999, 12, 31, 6, 365},
      {1900, 3, 1, 5, 60},   {1969, 12, 31, 4, 365},  {2024, 2, 29, 5, 60},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T dt = tgNewDateTime(c.y, c.mo, c.d, 12, 0, 0);
    EXPECT_EQ(tgCall(TG_OP_DAY_OF_WEEK, TG_KIND_DATETIME, dt), c.weekday) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(tgCall(TG_OP_DAY_OF_YEAR, TG_KIND_DATETIME, dt), c.yearday) << c.y << "-" << c.mo << "-" << c.d;
    tgRelease(TG_KIND_DATETIME, dt);
  }
  // There is no 29 February in 2003, so both questions answer TG_NO_VALUE instead of counting on
  // into March.
  TG_HANDLE_T bad = tgNewDateTime(2003, 2, 29);
  EXPECT_EQ(tgCall(TG_OP_DAY_OF_WEEK, TG_KIND_DATETIME, bad), TG_NO_VALUE);
  EXPECT_EQ(tgCall(TG_OP_DAY_OF_YEAR, TG_KIND_DATETIME, bad), TG_NO_VALUE);
  tgRelease(TG_KIND_DATETIME, bad);
}

// Walks the calendar one day at a time by adding a one-day span, through the
// first years, the centuries around 2000 and the last years, and compares with
// a plain month-length model, the weekday cycle and the day count.
TEST_F(TypegardTest, AddingDaysWalksTheCalendar) {
  // Entry 0 is a filler so that the month number can be the index; February's 29th is added in the
  // loop.
  static const int LENGTH[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The middle window crosses 1900, 2100, 2200 and 2300, which have no leap day, and 2000 and
  // 2400, which have one. The outer two touch both ends of the range of years. The starting
  // weekday is written out so that the model does not depend on the library for it.
  struct Window {
    int firstYear, lastYear, weekday;  // weekday of 1 January of the first year
  } windows[] = {{1, 4, 2}, {1896, 2404, 4}, {9996, 9999, 2}};
  TG_HANDLE_T day = tgNewSpan(1, 0, 0, 0);
  for (const Window& w : windows) {
    // The time of 06:30 has to come through all the steps unchanged, which shows that adding whole
    // days moves only the date.
    TG_HANDLE_T dt = tgNewDateTime(w.firstYear, 1, 1, 6, 30, 0);
    int y = w.firstYear, m = 1, d = 1, weekday = w.weekday, yearday = 1;
    for (;;) {
      TG_FIELDS_T f = tgFields(dt);
      // A fatal check, since one wrong step would make the comparisons after it fail as well.
      ASSERT_EQ(f, (TG_FIELDS_T{y, m, d, 6, 30, 0}));
      ASSERT_EQ(tgCall(TG_OP_DAY_OF_WEEK, TG_KIND_DATETIME, dt), weekday) << f;
      ASSERT_EQ(tgCall(TG_OP_DAY_OF_YEAR, TG_KIND_DATETIME, dt), yearday) << f;
      // Leaves after the comparison and before the addition, so the last day is still checked and
      // the object stays on it for the step beyond the range.
      if (y == w.lastYear && m == 12 && d == 31) break;
      ASSERT_EQ(tgCall(TG_OP_ADD, TG_KIND_DATETIME, (TG_ARG_T)&dt, day), TG_OK) << f;
      // Works out the length of the month being left, so it has to come before y and m move on.
      bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
      int length = m == 2 && leap ? 29 : LENGTH[m];
      // Runs from 1 to 7 and round again: 6 gives 7, and 7 gives 7 % 7 + 1 = 1.
      weekday = weekday % 7 + 1;
      yearday++;
      // In February 2004 the length is 29: day 28 becomes 29 and stays, and the next step makes
      // 30, which turns into 1 March.
      if (++d > length) {
        d = 1;
        // Only a new year restarts yearday; a new month lets it run on.
        if (++m > 12) m = 1, y++, yearday = 1;
      }
    }
    if (w.lastYear == 9999) {  // one step further leaves the range and changes nothing
      EXPECT_EQ(tgCall(TG_OP_ADD, TG_KIND_DATETIME, (TG_ARG_T)&dt, day), TG_ERR_RANGE);
      EXPECT_EQ(tgFields(dt), (TG_FIELDS_T{9999, 12, 31, 6, 30, 0}));
    }
    tgRelease(TG_KIND_DATETIME, dt);
  }
  tgRelease(TG_KIND_SPAN, day);
}

// Rows that are refused repeat the start as their result, because a failed move must leave the
// date-time alone. One second before 0001-01-01 and one after 9999-12-31 23:59:59 are out of
// range. The row with 30 hours and 90 minutes adds 31:30 in all and ends on 2 March at 07:30.
// Taking 366 days from 2005-01-01 lands on 2004-01-01, since 2004 is a leap year.
TEST_F(TypegardTest, AddAndSubtractSpans) {
  struct Case {
    TG_FIELDS_T from;
    int sd, sh, sm, ss;
    int32_t op, answer;
    TG_FIELDS_T to;
  } cases[] = {
      {{2004, 2, 28, 0, 0, 0}, 1, 0, 0, 0, TG_OP_ADD, TG_OK, {2004, 2, 29, 0, 0, 0}},
      {{2003, 2, 28, 0, 0, 0}, 1, 0, 0, 0, TG_OP_ADD, TG_OK, {2003, 3, 1, 0, 0, 0}},
      {{2004, 1, 31, 10, 0, 0}, 1, 14, 0, 0, TG_OP_ADD, TG_OK, {2004, 2, 2, 0, 0, 0}},
      {{2004, 12, 31, 23, 59, 59}, 0, 0, 0, 1, TG_OP_ADD, TG_OK, {2005, 1, 1, 0, 0, 0}},
      {{2004, 3, 1, 0, 0, 0}, 0, 12, 0, 0, TG_OP_SUBTRACT, TG_OK, {2004, 2, 29, 12, 0, 0}},
      {{2005, 1, 1, 0, 0, 0}, 366, 0, 0, 0, TG_OP_SUBTRACT, TG_OK, {2004, 1, 1, 0, 0, 0}},
      {{2004, 3, 1, 0, 0, 0}, 0, 30, 90, 0, TG_OP_ADD, TG_OK, {2004, 3, 2, 7, 30, 0}},  // fields beyond their range count
      {{2004, 3, 1, 0, 0, 0}, 0, 0, 0, 0, TG_OP_ADD, TG_OK, {2004, 3, 1, 0, 0, 0}},
      {{1, 1, 1, 0, 0, 0}, 0, 0, 0, 1, TG_OP_SUBTRACT, TG_ERR_RANGE, {1, 1, 1, 0, 0, 0}},
      {{9999, 12, 31, 23, 59, 59}, 0, 0, 0, 1, TG_OP_ADD, TG_ERR_RANGE, {9999, 12, 31, 23, 59, 59}},
      {{2003, 2, 29, 0, 0, 0}, 1, 0, 0, 0, TG_OP_ADD, TG_ERR_INVALID, {2003, 2, 29, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, TG_OP_ADD, TG_ERR_INVALID, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T dt = tgNewDateTime(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute, c.from.second);
    TG_HANDLE_T span = tgNewSpan(c.sd, c.sh, c.sm, c.ss);
    // The call gets the address of dt and could write to it; the copy shows that the object is
    // moved in place under the same handle.
    TG_HANDLE_T before = dt;
    EXPECT_EQ(tgCall(c.op, TG_KIND_DATETIME, (TG_ARG_T)&dt, span), c.answer) << c.from;
    EXPECT_EQ(dt, before) << "the handle stays";
    EXPECT_EQ(tgFields(dt), c.to) << c.from;
    tgRelease(TG_KIND_DATETIME, dt);
    tgRelease(TG_KIND_SPAN, span);
  }
}

// Covers the refusals in the order tgMove makes them: a null address, then a handle that names no
// object, then an object of the wrong kind. The kinds are tried from both sides, with a date-time
// as the span and a span as the date-time.
TEST_F(TypegardTest, MoveChecksItsHandles) {
  TG_HANDLE_T dt = tgNewDateTime(2004, 3, 1);
  TG_HANDLE_T span = tgNewSpan(1, 0, 0, 0);
  EXPECT_EQ(tgCall(TG_OP_ADD, TG_KIND_DATETIME, 0, span), TG_ERR_ARGUMENT) << "null address";
  EXPECT_EQ(tgCall(TG_OP_ADD, TG_KIND_DATETIME, (TG_ARG_T)&dt, 0), TG_ERR_HANDLE);
  EXPECT_EQ(tgCall(TG_OP_ADD, TG_KIND_DATETIME, (TG_ARG_T)&dt, dt), TG_ERR_KIND) << "a date-time is no span";
  EXPECT_EQ(tgCall(TG_OP_SUBTRACT, TG_KIND_DATETIME, (TG_ARG_T)&span, span), TG_ERR_KIND);
  // None of the refused calls may have moved the date.
  EXPECT_EQ(tgFields(dt), (TG_FIELDS_T{2004, 3, 1, 0, 0, 0}));
  tgRelease(TG_KIND_DATETIME, dt);
  tgRelease(TG_KIND_SPAN, span);
}

TEST_F(TypegardTest, NowHoldsTheLocalTime) {
  // The time can be compared only if the clock showed the same second before and after the calls,
  // so an attempt in which it turned over is repeated, up to five times.
  for (int attempt = 0; attempt < 5; attempt++) {
    time_t before = time(nullptr);
    TG_HANDLE_T dt = tgNewDateTime(2000, 1, 1);
    char text[32];
    ASSERT_EQ(tgCall(TG_OP_NOW, TG_KIND_DATETIME, dt, 0, TG_FORMAT_DATETIME, 0, (TG_ARG_T)text, sizeof text), TG_OK);
    // The fields and the written text are read before the second TG_OP_NOW, which sets the object
    // again.
    TG_FIELDS_T f = tgFields(dt);
    int32_t test = tgCall(TG_OP_TEST, TG_KIND_DATETIME, dt);
    std::string written = format(dt, TG_FORMAT_DATETIME);
    EXPECT_EQ(tgCall(TG_OP_NOW, TG_KIND_DATETIME, dt), TG_OK) << "without a buffer";
    // Released before the continue below, so a repeated attempt leaves no object behind.
    tgRelease(TG_KIND_DATETIME, dt);
    if (time(nullptr) != before) continue;  // the second turned over: try again
    // Reaching this point means that before is still the current second, so it names the same
    // moment that the object holds.
    struct tm local;
    localtime_r(&before, &local);
    EXPECT_EQ(f, (TG_FIELDS_T{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec}));
    EXPECT_EQ(test, TG_VALID);
    EXPECT_EQ(std::string(text), written);
    return;
  }
  FAIL() << "the clock never held still for a second";
}
