// Built-in functions over DATETIME and TIMESPAN values.
#include "functestenv.h"

namespace {

// Makes no range check, so tests can build impossible dates such as month 13 or hour 24. With year
// and month 0 the same record serves as a time span.
DATETIME_T dt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DATETIME_T{int16_t(year), uint16_t(month), uint16_t(day), uint16_t(hour), uint16_t(minute),
                    uint16_t(second), 0};
}

class DateFuncTest : public FuncTest {
 protected:
  // Pushes the record as a DATETIME even when a test hands it a span; the span field functions are
  // run that way too.
  int32_t intFrom(const DATETIME_T& d, int32_t op) {
    ExprAsm a;
    a.constRecord(TYPE_DATETIME, &d, sizeof d).op(op).output(TYPE_INTEGER);
    EXPECT_EQ(runFresh(a), 0);
    return valReg.integer;
  }
  double totalOf(const DATETIME_T& span, int32_t op) {
    ExprAsm a;
    a.constRecord(TYPE_TIMESPAN, &span, sizeof span).op(op).output(TYPE_REAL);
    EXPECT_EQ(runFresh(a), 0);
    return valReg.real;
  }
  // The new value travels as decimal text in a NUMBER, which lets a test pass fractions and values
  // too large for the field.
  DATETIME_T set(const DATETIME_T& d, int32_t op, const char* value) {
    ExprAsm a;
    a.constRecord(TYPE_DATETIME, &d, sizeof d).constDecimalText(TYPE_NUMBER, value).op(op);
    // Three inline words follow the operation, and the middle one names the type of the value
    // being changed.
    a.word(0).word(TYPE_DATETIME).word(0).output(TYPE_DATETIME);
    EXPECT_EQ(runFresh(a), 0);
    return valReg.datetime;
  }
  // ISDATEVALID over a value pushed by `push`, of type t.
  int32_t valid(ExprAsm& a, int32_t type) {
    // Appends to the caller's code, so an ExprAsm serves for one call. The type word carries an
    // extra bit here and none in the test with a string below, so both forms are run.
    a.op(FN_ISDATEVALID).word(0).word(int16_t(type | 0x40)).word(0).output(TYPE_INTEGER);   // 0x40: a compiler flag
    EXPECT_EQ(runFresh(a), 0);
    return valReg.integer;
  }
  int32_t validDateTime(const DATETIME_T& d) {
    ExprAsm a;
    a.constRecord(TYPE_DATETIME, &d, sizeof d);
    return valid(a, TYPE_DATETIME);
  }
};

TEST_F(DateFuncTest, Fields) {
  DATETIME_T d = dt(2005, 1, 2, 3, 4, 5);
  const std::pair<int32_t, int32_t> cases[] = {
      {FN_DATEGETYEAR, 2005}, {FN_DATEGETMONTH, 1}, {FN_DATEGETDAY, 2},
      {FN_DATEGETHOUR, 3},    {FN_DATEGETMINUTE, 4}, {FN_DATEGETSECOND, 5},
      {FN_DATEGETDAYOFWEEK, 1},   // a Sunday
      {FN_DATEGETDAYOFYEAR, 2},
  };
  for (const auto& [op, want] : cases) EXPECT_EQ(intFrom(d, op), want) << op;
  DATETIME_T negative = d;
  // The year is signed: 0xFFFF must come back as -1, not as 65535.
  negative.year = int16_t(-1);   // the field 0xFFFF
  EXPECT_EQ(intFrom(negative, FN_DATEGETYEAR), -1);
  EXPECT_EQ(intFrom(dt(2004, 12, 31), FN_DATEGETDAYOFYEAR), 366);
  // The days of a span are unsigned, so here the same bits must give 65535. The other fields all
  // differ, so a mix-up between them would show.
  DATETIME_T span = dt(0, 0, 65535, 23, 59, 58);
  EXPECT_EQ(intFrom(span, FN_SPANDAYS), 65535);
  EXPECT_EQ(intFrom(span, FN_SPANHOURS), 23);
  EXPECT_EQ(intFrom(span, FN_SPANMINUTES), 59);
  EXPECT_EQ(intFrom(span, FN_SPANSECONDS), 58);
}

TEST_F(DateFuncTest, SpanTotals) {
  DATETIME_T span = dt(0, 0, 1, 12, 0, 30);   // 1 day 12 hours 30 seconds
  // 86400 + 43200 + 30 = 129630 seconds, which is 2160.5 minutes; the totals keep their fractions.
  double seconds = 86400 + 12 * 3600 + 30;
  EXPECT_DOUBLE_EQ(totalOf(span, FN_SPANTOTALSECONDS), seconds);
  EXPECT_DOUBLE_EQ(totalOf(span, FN_SPANTOTALMINUTES), seconds / 60);
  EXPECT_DOUBLE_EQ(totalOf(span, FN_SPANTOTALHOURS), seconds / 3600);
  EXPECT_DOUBLE_EQ(totalOf(span, FN_SPANTOTALDAYS), seconds / 86400);
}

TEST_F(DateFuncTest, DateSetChangesOneFieldWithoutARangeCheck) {
  DATETIME_T march31 = dt(2005, 3, 31, 10, 20, 30);
  // The day stays 31 when the month becomes 2, which gives 31 February: the set succeeds and only
  // ISDATEVALID turns the result down.
  DATETIME_T r = set(march31, FN_DATESETMONTH, "2");
  EXPECT_EQ(r.month, 2);
  EXPECT_EQ(r.day, 31);
  EXPECT_EQ(validDateTime(r), 0);
  EXPECT_EQ(set(march31, FN_DATESETMONTH, "13").month, 13);
  // The year keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(set(march31, FN_DATESETYEAR, "70000").year, 4464);
  EXPECT_EQ(set(march31, FN_DATESETDAY, "1").day, 1);
  EXPECT_EQ(set(march31, FN_DATESETHOUR, "23").hour, 23);
  EXPECT_EQ(set(march31, FN_DATESETMINUTE, "59").minute, 59);
  // 7.9 becomes 7, cut and not rounded, and the other fields keep their values.
  DATETIME_T s = set(march31, FN_DATESETSECOND, "7.9");   // the integer part
  EXPECT_EQ(s.second, 7);
  EXPECT_EQ(s.year, 2005);
  EXPECT_EQ(s.minute, 20);
}

TEST_F(DateFuncTest, Validity) {
  EXPECT_EQ(validDateTime(dt(2005, 3, 31, 23, 59, 59)), 1);
  EXPECT_EQ(validDateTime(dt(2004, 2, 29)), 1);
  // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2004 above.
  EXPECT_EQ(validDateTime(dt(1900, 2, 29)), 0);
  EXPECT_EQ(validDateTime(dt(2005, 13, 1)), 0);
  EXPECT_EQ(validDateTime(dt(2005, 1, 1, 24)), 0);
  EXPECT_EQ(validDateTime(dt(0, 0, 0)), 0);   // the empty value is not valid
  ExprAsm dateText;
  dateText.constString("2005-01-02 03:04:05");
  EXPECT_EQ(valid(dateText, TYPE_STRING), 1);
  ExprAsm bad;
  // Well-formed text is not enough: 30 February must fail as a day.
  bad.constString("2005-02-30 00:00:00");
  EXPECT_EQ(valid(bad, TYPE_STRING), 0);
  // A string below the argument is not the one tested.
  ExprAsm below;
  // The answer 1 plus 48 is 49, the code of the character 1, which is then appended to the string
  // below. Testing the wrong string would end the text in 0, and a string left on the stack would
  // spoil the APPEND.
  below.constString("not a date").constString("2005-01-02").op(FN_ISDATEVALID).word(0).word(TYPE_STRING).word(0);
  below.constInt(TYPE_INTEGER, 48).row(EXP_ROW_ADD, TYPE_INTEGER).op(FN_CHARACTER).op(FN_APPEND).output(TYPE_STRING);
  EXPECT_EQ(runFresh(below), 0);
  EXPECT_EQ(text(), "not a date1");
}

TEST_F(DateFuncTest, CurrentDateTimeToTheSecond) {
  ExprAsm a;
  a.op(FN_CURRENTDATETIME).output(TYPE_DATETIME);
  DATETIME_T first{}, second{};
  // A second may tick over between the two calls, so up to three attempts are made to get both
  // within one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t before = time(nullptr);
    EXPECT_EQ(runFresh(a), 0);
    first = valReg.datetime;
    EXPECT_EQ(runFresh(a), 0);
    second = valReg.datetime;
    if (time(nullptr) == before) break;   // both calls fell in one second
  }
  // Compares whole records, so the field after the seconds must agree too; a running fraction
  // there would make the two calls differ.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_GE(first.year, 2024);
  EXPECT_EQ(validDateTime(first), 1);
}

}  // namespace
