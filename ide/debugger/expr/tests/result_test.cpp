// The accessors of a result: chosen by kind, their failures in order, the
// reads of lvalues and the copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"
#include "expr/ResultType.h"

namespace {
using expr::ResultType;

// The text of the logic_error `f` throws; "" when it returns, "other" for
// any other exception.
std::string failure(const std::function<void()>& f) {
  // Just logic_error hands back its text. An exception of any other class, even one with the right
  // wording, becomes "other" and fails the comparison, so the tables below check the exception's
  // class as well as its message.
  try {
    f();
    return "";
  } catch (const std::logic_error& e) {
    return e.what();
  } catch (...) {
    return "other";
  }
}

const std::string UNINITIALISED = "invalid use of uninitialized expression result";
const std::string NOT_LVALUE = "invalid use of non-lvalue expression result";
const std::string WRONG_VALUE = "invalid use of wrong type with expr::ResultType::GetValue()";
const std::string WRONG_LVALUE = "invalid use of wrong type with expr::ResultType::GetLvalue()";
// The standard bad_any_cast is no logic_error, so this text can come back from failure() only if
// the accessor turns a failed cast into a logic_error carrying it.
const std::string BAD_CAST = "boost::any_cast() failed unexpectedly. Contained type, if any, is incorrect";
}  // namespace

TEST(Result, ADefaultResultAnswersEveryKindUninitialised) {
  ResultType none;
  EXPECT_FALSE(none.IsInitialised());
  int kinds = 0;
  // The loop runs one past each end of the kinds. ForKind calls the lambda just for kinds it
  // knows, so -1, 23 and 26 add nothing to the count. Without the count the test would also pass
  // if the lambda were never called.
  for (int32_t k = -1; k <= 26; k++) {
    expr::ForKind(k, [&](auto kind) {
      kinds++;
      EXPECT_EQ(failure([&] { none.template GetValue<kind.value>(); }), UNINITIALISED) << k;
      EXPECT_EQ(failure([&] { none.template GetLvalue<kind.value>(); }), UNINITIALISED) << k;
    });
  }
  EXPECT_EQ(kinds, 25);   // 0 to 25 without 23
  // An unknown kind yields an uninitialised result instead of throwing, even though a usable
  // address was given.
  for (int32_t k : {-1, 23, 26}) EXPECT_FALSE(ResultType::Lvalue(k, 0x100, false).IsInitialised()) << k;
}

TEST(Result, FailuresComeInTheirOrder) {
  // Both are rvalues, and LOGICAL and BOOLEAN hold the same C++ type, so the cases that mix them
  // can fail only on the kind and not on the held object.
  ResultType logical(TYPE_LOGICAL, true), boolean(TYPE_BOOLEAN, false);
  struct Case {
    const char* name;
    std::function<void()> access;
    std::string text;
  } cases[] = {
      {"BOOLEAN of a LOGICAL", [&] { logical.GetValue<TYPE_BOOLEAN>(); }, WRONG_VALUE},
      {"LOGICAL of a BOOLEAN", [&] { boolean.GetValue<TYPE_LOGICAL>(); }, WRONG_VALUE},
      {"UINTEGER of an ADDRESS", [] { ResultType(TYPE_ADDRESS, expr::ProgramAddress{4}).GetValue<TYPE_UINTEGER>(); }, WRONG_VALUE},
      {"lvalue of an rvalue", [&] { logical.GetLvalue<TYPE_LOGICAL>(); }, NOT_LVALUE},
      {"lvalue of an rvalue of another kind", [&] { logical.GetLvalue<TYPE_INTEGER>(); }, NOT_LVALUE},
      {"NUMBER lvalue of a DATE lvalue", [] { ResultType::Lvalue(TYPE_DATE, 8, false).GetLvalue<TYPE_NUMBER>(); }, WRONG_LVALUE},
      {"TIMESPAN value of a DATETIME lvalue", [] { ResultType::Lvalue(TYPE_DATETIME, 8, false).GetValue<TYPE_TIMESPAN>(); }, WRONG_VALUE},
      {"an empty any", [] { ResultType(TYPE_INTEGER, std::any()).GetValue<TYPE_INTEGER>(); }, BAD_CAST},
      {"a held object of another type", [] { ResultType(TYPE_INTEGER, int64_t(1)).GetValue<TYPE_INTEGER>(); }, BAD_CAST},
      {"an lvalue holding a bare address", [] { ResultType(TYPE_INTEGER, uint32_t(8), false, true).GetValue<TYPE_INTEGER>(); }, BAD_CAST},
      {"a CHAR held as a signed byte", [] { ResultType(TYPE_CHAR, int8_t(65)).GetValue<TYPE_CHAR>(); }, BAD_CAST},
      {"INTEGER value", [] { EXPECT_EQ(ResultType(TYPE_INTEGER, int32_t(7)).GetValue<TYPE_INTEGER>(), 7); }, ""},
  };
  // The expected texts fix the order of the checks. GetLvalue<TYPE_INTEGER> on the LOGICAL rvalue
  // breaks two rules and reports the missing lvalue, so that check precedes the kind. The held
  // object comes last: int64_t(1) under TYPE_INTEGER passes the kind check and fails only in the
  // cast.
  for (const Case& c : cases) EXPECT_EQ(failure(c.access), c.text) << c.name;
  // A failed access leaves the result as it was.
  EXPECT_TRUE(logical.GetValue<TYPE_LOGICAL>());
  EXPECT_FALSE(logical.IsLValue());
}

TEST(Result, LvaluesReadTheProgramEachTime) {
  FakeMemory m;
  m.bytes[0x10] = 0;
  // Both results name the byte at 0x10. Negation is set after the copy and on the copy alone, so
  // the two must answer opposite values for the same byte from here on.
  ResultType flag = ResultType::Lvalue(TYPE_LOGICAL, 0x10, false), inverted = flag;
  inverted.SetNegated(true);
  EXPECT_FALSE(flag.GetValue<TYPE_LOGICAL>());
  EXPECT_TRUE(inverted.GetValue<TYPE_LOGICAL>());
  // 5 rather than 1 shows that a nonzero byte reads as true, and that negation works on the truth
  // value: the inverted result gives false, not some other nonzero number.
  m.bytes[0x10] = 5;
  EXPECT_TRUE(flag.GetValue<TYPE_LOGICAL>());
  EXPECT_FALSE(inverted.GetValue<TYPE_LOGICAL>());
  // Negation belongs to LOGICAL alone.
  ResultType boolean = ResultType::Lvalue(TYPE_BOOLEAN, 0x10, false);
  // The byte is still 5. Reading true in spite of the flag shows that GetValue ignores negation
  // for this kind.
  boolean.SetNegated(true);
  EXPECT_TRUE(boolean.GetValue<TYPE_BOOLEAN>());
  EXPECT_EQ(flag.GetLvalue<TYPE_LOGICAL>().address, 0x10u);

  m.put32(0x20, 1);
  ResultType number = ResultType::Lvalue(TYPE_INTEGER, 0x20, false), copy = number;
  // This one takes the number read now, 1, as an rvalue. After the write of 2, the lvalue and its
  // copy read 2, while the frozen copy still answers 1.
  ResultType frozen(TYPE_INTEGER, number.GetValue<TYPE_INTEGER>()), frozenCopy = frozen;
  m.put32(0x20, 2);
  EXPECT_EQ(number.GetValue<TYPE_INTEGER>(), 2);
  EXPECT_EQ(copy.GetValue<TYPE_INTEGER>(), 2);
  EXPECT_EQ(frozenCopy.GetValue<TYPE_INTEGER>(), 1);

  m.put32(0x30, 0x1234);
  EXPECT_EQ(ResultType::Lvalue(TYPE_ADDRESS, 0x30, false).GetValue<TYPE_ADDRESS>().value, 0x1234u);
  EXPECT_EQ(ResultType::Lvalue(TYPE_UINTEGER, 0x30, false).GetValue<TYPE_UINTEGER>(), 0x1234u);
  // The length 16 is given because the text contains zero bytes, at which a plain literal would
  // end. DATETIME and TIMESPAN read the same 16 bytes and differ only in the fields looked at:
  // 2006, 3, 1 gives 20060301 and day 1, hour 12, minute 30 gives 11230.
  m.put(0x40, std::string("\xd6\x07\x03\x00\x01\x00\x0c\x00\x1e\x00\x2d\x00\x09\x00\x00\x00", 16));
  expr::DateTime at = ResultType::Lvalue(TYPE_DATETIME, 0x40, false).GetValue<TYPE_DATETIME>();
  expr::TimeSpan span = ResultType::Lvalue(TYPE_TIMESPAN, 0x40, false).GetValue<TYPE_TIMESPAN>();
  EXPECT_EQ(at.year * 10000 + at.month * 100 + at.day, 20060301);
  EXPECT_EQ(span.day * 10000 + span.hour * 100 + span.minute, 11230);
  EXPECT_EQ(at.fraction, 9u);
}

TEST(Result, SwapExchangesEverything) {
  // The two sides differ in kind, lvalue, cell form, negation and held object, so a member left
  // out of swap shows up on one side or the other. The flag is stored on a STRING too, although
  // only LOGICAL acts on it.
  ResultType a = ResultType::Lvalue(TYPE_STRING, 0x50, true), b(TYPE_REAL, 2.5);
  a.SetNegated(true);
  a.swap(b);
  EXPECT_EQ(a.Kind(), TYPE_REAL);
  EXPECT_FALSE(a.IsLValue() || a.IsCellForm() || a.Negated());
  EXPECT_EQ(a.GetValue<TYPE_REAL>(), 2.5);
  EXPECT_EQ(b.Kind(), TYPE_STRING);
  EXPECT_TRUE(b.IsLValue() && b.IsCellForm() && b.Negated());
  EXPECT_EQ(b.GetLvalue<TYPE_STRING>().address, 0x50u);
}
