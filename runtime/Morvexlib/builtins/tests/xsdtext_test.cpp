// XML-schema texts of values: fixed forms, the locale-independent general
// path and its settings put back, and the validity check of date-times.
#include <cstring>

#include "datetime.h"
#include "functestenv.h"
#include "mxlocale.h"
#include "xsdvalue.h"

namespace {

// Converts register values to XML-schema texts and back, and compares the results. Each test runs
// under a day-month-year format, a "." date separator and a "," decimal separator, none of which
// the schema forms use, so a conversion done with the user's settings would give a different
// result. Tests put a value in valReg or pass a text; toText and fromText then run the conversion
// and hand back the register's text or the pending error.
class XsdTextTest : public FuncTest {
 protected:
  void SetUp() override {
    FuncTest::SetUp();
    saved = localeFormats;
    dateSetFormat(DATE_DMY);
    dateSetSeparator('.');
    numSetDecimalSeparator(',');
  }
  void TearDown() override {
    // Assigning the whole record goes round the setters, hence the localeSync call after it.
    localeFormats = saved;
    localeSync();
    FuncTest::TearDown();
  }
  std::string toText(int32_t type) {
    errClear();
    xsdValueToText(type);
    EXPECT_EQ(pendingError(), 0);
    return text();
  }
  // Hands back the pending error, 0 for none, so that a test can also expect a failure; the value
  // itself stays in valReg.
  int fromText(const char* t, int32_t type) {
    errClear();
    xsdTextToValue(t, type);
    return pendingError();
  }
  LOCALE_FORMATS_T saved;
};

TEST_F(XsdTextTest, ValuesToTexts) {
  // The last field, 678, has no place in the text and is dropped.
  valReg.datetime = DATETIME_T{2005, 1, 2, 3, 4, 5, 678};
  EXPECT_EQ(toText(TYPE_DATETIME), "2005-01-02T03:04:05");
  valReg.datetime = DATETIME_T{99, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(toText(TYPE_DATETIME), "0099-01-01T00:00:00");
  valReg.time = TIME_OF_DAY_T{7, 8, 9};
  EXPECT_EQ(toText(TYPE_TIME), "07:08:09");
  // Any non-zero integer is written as true, not just 1.
  valReg.integer = 2;
  EXPECT_EQ(toText(TYPE_LOGICAL), "true");
  valReg.integer = 0;
  EXPECT_EQ(toText(TYPE_BOOLEAN), "false");
  // Numbers, dates and reals take the general path, which must not pick up the user's "," here.
  numFromReal(1.5, &valReg.number);
  EXPECT_EQ(toText(TYPE_NUMBER), "1.5");
  numFromInt(dateDayNumber(2004, 3, 1), &valReg.number);
  EXPECT_EQ(toText(TYPE_DATE), "2004-03-01");
  valReg.real = -0.25;
  EXPECT_EQ(toText(TYPE_REAL), "-0.25");
  // The user's settings are back.
  EXPECT_EQ(localeFormats.decimalSeparator, ',');
  EXPECT_EQ(localeFormats.dateSeparator, '.');
  EXPECT_EQ(dateGetFormat(), DATE_DMY);
}

TEST_F(XsdTextTest, DateTimeTexts) {
  valReg.datetime = DATETIME_T{1, 1, 1, 1, 1, 1, 0};
  // The scan ends after the seconds, so ".123Z" is ignored.
  EXPECT_EQ(fromText("2005-01-02T03:04:05.123Z", TYPE_DATETIME), 0);
  const DATETIME_T& d = valReg.datetime;
  EXPECT_EQ(d.year, 2005);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 2);
  EXPECT_EQ(d.hour, 3);
  EXPECT_EQ(d.minute, 4);
  EXPECT_EQ(d.second, 5);
  EXPECT_EQ(fromText("2005-13-02T00:00:00", TYPE_DATETIME), XSD_ERR_INVALID_TIME);
  EXPECT_EQ(d.month, 13);   // the fields as read
  // 2005 is not a leap year, so the day alone makes this date invalid.
  EXPECT_EQ(fromText("2005-02-29T00:00:00", TYPE_DATETIME), XSD_ERR_INVALID_TIME);
  EXPECT_EQ(fromText("2005-01-02", TYPE_DATETIME), 0);
  EXPECT_EQ(d.hour, 0);
  EXPECT_EQ(fromText("12:30", TYPE_TIME), 0);
  EXPECT_EQ(valReg.time.hour, 12);
  EXPECT_EQ(valReg.time.minute, 30);
  EXPECT_EQ(valReg.time.second, 0);
  EXPECT_EQ(fromText("23:60:00", TYPE_TIME), XSD_ERR_INVALID_TIME);
}

TEST_F(XsdTextTest, TruthValuesAndNumbers) {
  const std::pair<const char*, int32_t> truths[] = {{"true", 1}, {"1", 1}, {"TRUE", 0}, {"false", 0}, {"0", 0}, {"yes", 0}};
  for (const auto& [t, want] : truths) {
    for (int32_t type : {TYPE_LOGICAL, TYPE_BOOLEAN}) {
      // 7 is not an expected result, so a conversion that left the register alone would show.
      valReg.integer = 7;
      EXPECT_EQ(fromText(t, type), 0);
      EXPECT_EQ(valReg.integer, want) << t;
    }
  }
  for (const char* t : {"NaN", "INF", "-INF"}) {
    valReg.real = 9.0;
    EXPECT_EQ(fromText(t, TYPE_REAL), 0);
    EXPECT_EQ(valReg.real, 0.0) << t;
  }
  EXPECT_EQ(fromText("1.5E3", TYPE_REAL), 0);
  EXPECT_EQ(valReg.real, 1500.0);
  EXPECT_EQ(fromText("1.5", TYPE_NUMBER), 0);   // "." although the user's separator is ","
  EXPECT_DOUBLE_EQ(numToReal(&valReg.number), 1.5);
  EXPECT_EQ(fromText("42", TYPE_INTEGER), 0);
  EXPECT_EQ(valReg.integer, 42);
  // A date is held as a day number in valReg.number, not in the date-time fields.
  EXPECT_EQ(fromText("2004-03-01", TYPE_DATE), 0);
  EXPECT_EQ(numToInt(&valReg.number), dateDayNumber(2004, 3, 1));
  EXPECT_EQ(localeFormats.decimalSeparator, ',');
  EXPECT_EQ(dateGetFormat(), DATE_DMY);
}

}  // namespace
