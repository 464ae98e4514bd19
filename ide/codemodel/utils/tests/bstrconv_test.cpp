/*
 * Checks the conversions in both directions, first for single texts and then for arrays. Arrays
 * made by the code under test are read back through it, while hand-built ones supply what it does
 * not produce, such as odd bounds or a second dimension. Strings are freed by the Bstr holder and
 * arrays by an explicit destroy after their last check.
 */
#include "utils/bstrconv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Owns one BSTR, so a failed ASSERT that leaves the test early still frees it.
struct Bstr {
  BSTR text;
  ~Bstr() { SysFreeString(text); }
};

TEST(BstrConversion, AnsiTextRoundTrips) {
  // The bytes 0x80 and 0x9F lie in the range where code page 1252 and Latin-1 differ, and the 300
  // characters force the heap buffer in ToString.
  const std::string texts[] = {"", "Class Window", "caf\xE9 \x80 \x9F\xFF", std::string(300, 'x')};
  for (const std::string& t : texts) {
    Bstr b{utils::ToBSTR(t)};
    ASSERT_NE(b.text, nullptr) << t;  // "" too: empty, not null
    EXPECT_EQ(SysStringLen(b.text), t.size());
    EXPECT_EQ(utils::ToString(b.text), t);
  }
  Bstr euro{utils::ToBSTR("\x80")};
  EXPECT_EQ(euro.text[0], u'\u20AC');  // through code page 1252, not Latin-1
}

TEST(BstrConversion, ToStringStopsAtTheFirstZeroAndMapsTheRest) {
  // The length 5 is passed explicitly because SysAllocString would stop at the embedded zero and
  // the case would not be tested.
  const char16_t withZero[] = u"ab\0cd";
  Bstr b{SysAllocStringLen(withZero, 5)};
  EXPECT_EQ(utils::ToString(b.text), "ab");
  EXPECT_EQ(utils::ToString(nullptr), "");
  Bstr outside{SysAllocString(u"a\u0416b\u4E2D")};  // Cyrillic and CJK are not in 1252
  EXPECT_EQ(utils::ToString(outside.text), "a?b?");
  std::u16string longText(200, u'\u00E9');  // longer than the stack buffer
  Bstr big{SysAllocString(longText.c_str())};
  EXPECT_EQ(utils::ToString(big.text), std::string(200, '\xE9'));
  // The ToBSTR direction keeps embedded zeros (the whole string is converted).
  Bstr kept{utils::ToBSTR(std::string("a\0b", 3))};
  EXPECT_EQ(SysStringLen(kept.text), 3u);
}

TEST(SafeArrayConversion, StringsAndHandlesOut) {
  SAFEARRAY* a = utils::StringVectorToSafeArray({"one", "", "thr\xE9\x65"});
  VARTYPE vt = 0;
  // Starting at 9 shows that the lower bound of 0 was really written by the call.
  int32_t lower = 9, upper = 0;
  ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  SafeArrayGetLBound(a, 1, &lower);
  SafeArrayGetUBound(a, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  // The empty string must arrive as an allocated BSTR, which reading it back would not show, since
  // null also reads as "".
  EXPECT_NE(static_cast<BSTR*>(a->pvData)[1], nullptr);
  EXPECT_EQ(utils::SafeArrayToStringVector(a), (std::vector<std::string>{"one", "", "thr\xE9\x65"}));
  SafeArrayDestroy(a);

  SAFEARRAY* h = utils::HandleVectorToSafeArray({7, 0xFFFFFFFFu});
  ASSERT_EQ(SafeArrayGetVartype(h, &vt), S_OK);
  EXPECT_EQ(vt, VT_UINT);
  EXPECT_EQ(static_cast<uint32_t*>(h->pvData)[1], 0xFFFFFFFFu);
  SafeArrayDestroy(h);

  // An array without elements has upper bound -1, which the reader takes as a count of 0.
  SAFEARRAY* none = utils::StringVectorToSafeArray({});
  EXPECT_TRUE(utils::SafeArrayToStringVector(none).empty());
  SafeArrayDestroy(none);
}

TEST(SafeArrayConversion, ReadsNullMistypedAndOddBounds) {
  EXPECT_TRUE(utils::SafeArrayToStringVector(nullptr).empty());
  EXPECT_TRUE(utils::SafeArrayToLongVector(nullptr).empty());

  SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 3);
  // The values are -5, 5 and 15; the negative one shows that the sign is kept.
  for (int32_t i = 0; i < 3; ++i) static_cast<int32_t*>(longs->pvData)[i] = 10 * i - 5;
  EXPECT_EQ(utils::SafeArrayToLongVector(longs), (std::vector<int32_t>{-5, 5, 15}));
  EXPECT_TRUE(utils::SafeArrayToStringVector(longs).empty());  // of another element type
  SafeArrayDestroy(longs);

  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
  EXPECT_TRUE(utils::SafeArrayToLongVector(texts).empty());
  // The slots of a new array start as null and ToString turns null into "", so the element is
  // kept, not skipped.
  EXPECT_EQ(utils::SafeArrayToStringVector(texts), (std::vector<std::string>{""}));  // a null element
  SafeArrayDestroy(texts);

  // The upper bound is lower + count - 1. For {-5, 3} that is -3, so nothing is read although
  // three elements exist.
  struct Case {
    int32_t lower;
    uint32_t count;
    size_t read;
  };
  // Elements 0 .. upper bound from the start of the data, never past the dimension.
  const Case cases[] = {{0, 4, 4}, {1, 3, 3}, {-2, 4, 2}, {-5, 3, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, c.lower, c.count);
    EXPECT_EQ(utils::SafeArrayToLongVector(a).size(), c.read) << c.lower << " " << c.count;
    SafeArrayDestroy(a);
  }
  // Each bound gives the element count first, then the lower bound. The array holds 2 x 3 = 6
  // values, but only the 2 of the first dimension are counted.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};  // a second dimension is not read
  SAFEARRAY* two = SafeArrayCreate(VT_I4, 2, bounds);
  EXPECT_EQ(utils::SafeArrayToLongVector(two).size(), 2u);
  SafeArrayDestroy(two);
}

}  // namespace
