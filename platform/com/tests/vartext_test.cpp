// Date and decimal texts in the user default locale.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/vartext.h"

namespace {
// Cuts each UTF-16 unit to one char, which is enough for the ASCII texts expected here. A null
// BSTR has length 0 and gives an empty string.
std::string narrow(BSTR s) {
  std::string out;
  for (uint32_t i = 0; i < SysStringLen(s); ++i) out += char(s[i]);
  return out;
}

// Turns a failure into "hr " and the unsigned decimal code, so a single string comparison covers
// both texts and errors.
std::string dateText(DATE d, uint32_t flags = 0, LCID lcid = LOCALE_USER_DEFAULT) {
  BSTR b = nullptr;
  HRESULT hr = VarBstrFromDate(d, lcid, flags, &b);
  if (FAILED(hr)) return "hr " + std::to_string(uint32_t(hr));
  std::string s = narrow(b);
  SysFreeString(b);
  return s;
}
}  // namespace

TEST(VarText, DatesAsText) {
  // A DATE counts days from 30 December 1899, with the time of day as the fraction; .5 is noon.
  const double NOON_1_MARCH_2006 = 38777.5;
  struct Case {
    // Below zero the whole part counts days back while the fraction still runs forward in the day:
    // -1.25 is 29 December at 6:00 AM.
    DATE date;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {NOON_1_MARCH_2006, 0, "3/1/2006 12:00:00 PM"},
      {38777.0, 0, "3/1/2006"},                              // midnight: the date alone
      {0.25, 0, "6:00:00 AM"},                               // day 0: the time alone
      {0.0, 0, "12:00:00 AM"},
      {NOON_1_MARCH_2006, VAR_TIMEVALUEONLY, "12:00:00 PM"},
      {38777.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400, 0, "3/1/2006 1:05:09 PM"},
      {-1.25, 0, "12/29/1899 6:00:00 AM"},
      {-657434.0, 0, "1/1/0100"},
  };
  for (const Case& c : cases) EXPECT_EQ(dateText(c.date, c.flags), c.text) << c.date;
  for (LCID l : {LOCALE_NEUTRAL, LOCALE_EN_US}) EXPECT_EQ(dateText(38777.0, 0, l), "3/1/2006") << l;
  // An unsupported locale is an error; it does not fall back to the English form.
  EXPECT_EQ(dateText(38777.0, 0, 0x0407), "hr " + std::to_string(uint32_t(DISP_E_UNKNOWNLCID)));
  // Three million days lies beyond the year 9999, where the range of DATE ends.
  EXPECT_EQ(dateText(3e6), "hr " + std::to_string(uint32_t(E_INVALIDARG)));
  EXPECT_EQ(VarBstrFromDate(0, LOCALE_USER_DEFAULT, 0, nullptr), E_INVALIDARG);
}

TEST(VarText, DatesFromText) {
  struct Case {
    const char16_t* text;
    uint32_t flags;
    HRESULT hr;
    // Compared on success alone; the 0 in the failing rows is a filler.
    DATE date;
  } cases[] = {
      {u"3/1/2006 12:00:00 PM", 0, S_OK, 38777.5},
      {u"  3/1/2006  ", 0, S_OK, 38777.0},
      {u"2006-03-01 18:30", 0, S_OK, 38777.0 + 18.5 / 24},
      {u"2006-03-01 18:30:36", 0, S_OK, 38777.0 + (18.5 * 3600 + 36) / 86400},
      {u"6:00:00 AM", 0, S_OK, 0.25},
      {u"12:00 am", 0, S_OK, 0.0},
      {u"18:00", 0, S_OK, 0.75},
      {u"3/1/2006 6:00:00 PM", VAR_TIMEVALUEONLY, S_OK, 0.75},
      {u"", 0, DISP_E_TYPEMISMATCH, 0},
      {u"   ", 0, DISP_E_TYPEMISMATCH, 0},
      {u"2/30/2006", 0, DISP_E_TYPEMISMATCH, 0},
      {u"13/1/2006", 0, DISP_E_TYPEMISMATCH, 0},
      {u"3/1/06", 0, DISP_E_TYPEMISMATCH, 0},
      {u"3/1/2006 24:00", 0, DISP_E_TYPEMISMATCH, 0},
      {u"13:00 PM", 0, DISP_E_TYPEMISMATCH, 0},
      {u"12:60", 0, DISP_E_TYPEMISMATCH, 0},
      {u"3/1/2006 noon", 0, DISP_E_TYPEMISMATCH, 0},
      {u"1 March 2006", 0, DISP_E_TYPEMISMATCH, 0},
      {u"3/1/2006\u00a0", 0, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a success that stores nothing is noticed.
    DATE d = -99;
    std::string name(c.text, c.text + std::u16string(c.text).size());
    EXPECT_EQ(VarDateFromStr(c.text, LOCALE_USER_DEFAULT, c.flags, &d), c.hr) << name;
    if (c.hr == S_OK) {
      // Times such as 18.5 / 24 are not exact in binary. The tolerance of 1e-9 day is below a
      // tenth of a millisecond.
      EXPECT_NEAR(d, c.date, 1e-9) << name;
    }
  }
  // What the text of a date says reads back as that date.
  for (DATE d : {38777.5, 38777.0, 0.25, -1.25}) {
    // The negative date is the telling one: 12/29/1899 6:00:00 AM must return as -1.25, not as the
    // plain sum -1 + 0.25 = -0.75.
    std::string t = dateText(d);
    std::u16string w(t.begin(), t.end());
    DATE back = 0;
    ASSERT_EQ(VarDateFromStr(w.c_str(), LOCALE_USER_DEFAULT, 0, &back), S_OK) << t;
    EXPECT_NEAR(back, d, 1e-9) << t;
  }
  DATE d;
  EXPECT_EQ(VarDateFromStr(u"3/1/2006", 0x0407, 0, &d), DISP_E_UNKNOWNLCID);
  EXPECT_EQ(VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, &d), E_INVALIDARG);
}

TEST(VarText, DecimalsAsText) {
  struct Case {
    uint8_t scale, sign;
    // The three words form one 96-bit integer, divided by ten to the power of scale: 1250 with
    // scale 3 is 1.25, its trailing zero dropped.
    uint32_t hi, mid, lo;
    const char* text;
  } cases[] = {
      {2, 0, 0, 0, 125, "1.25"},
      {3, DECIMAL_NEG, 0, 0, 1250, "-1.25"},
      {0, 0, 0, 0, 0, "0"},
      {28, 0, 0, 0, 1, "0.0000000000000000000000000001"},
      {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "79228162514264337593543950335"},
  };
  for (const Case& c : cases) {
    // DECIMAL stores lo before mid, unlike Case, so the two are given in swapped order.
    DECIMAL d{0, c.scale, c.sign, c.hi, c.lo, c.mid};
    for (LCID l : {LOCALE_USER_DEFAULT, LOCALE_EN_US, LOCALE_NEUTRAL}) {
      BSTR b = nullptr;
      ASSERT_EQ(VarBstrFromDec(&d, l, 0, &b), S_OK) << c.text;
      EXPECT_EQ(narrow(b), c.text) << l;
      SysFreeString(b);
    }
  }
  // A scale of 29 is one more than the 28 decimal places a DECIMAL may have.
  DECIMAL bad{0, 29, 0, 0, 1, 0};
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromDec(&bad, LOCALE_USER_DEFAULT, 0, &b), DISP_E_OVERFLOW);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(VarBstrFromDec(nullptr, LOCALE_USER_DEFAULT, 0, &b), E_INVALIDARG);
  EXPECT_EQ(GetThreadLocale(), LOCALE_EN_US);
}
