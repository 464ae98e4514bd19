// Built-in calls through the compiler: every kind with an operation of its
// own emits that operation, calls nested in arguments and parentheses keep
// their signatures' types, conversion functions under a wanted type, and the
// memory, date and span families run from their texts.
#include <ctime>
#include <string>
#include <vector>

#include "dbapi.h"
#include "expparse.h"
#include "expparsepriv.h"
#include "functestenv.h"
#include "mxheap.h"
#include "mxini.h"
#include "valconv.h"

namespace {
class BuiltinCompileTest : public FuncTest {
 protected:
  // The text evaluated for the type (-1: its own), then shown as a text;
  // an error shows as "error N".
  std::string evaluate(const std::string& source, int32_t type) {
    errClear();
    uint32_t top = expEngine.top;
    expEvalTextAs(source.c_str(), type);
    EXPECT_EQ(expEngine.top, top) << source;
    if (errState.pending) return "error " + std::to_string(errState.number);
    if (type >= 0) {
      EXPECT_EQ(valReg.type, type) << source;
    }
    if (valReg.type != TYPE_STRING) {
      valConvert(valReg.type, TYPE_STRING);
      valSetTextLength();
    }
    return text();
  }

  // A constant "1" that the inference may raise to any numeric type.
  static EXPR_TUPLE_T* one() {
    EXPR_TUPLE_T* c = expNewConstant(TYPE_INTEGER, "1", 1);
    c->opType |= expSignature(EXK_CONSTANT)->opType & EXP_SET_MASK;
    return c;
  }
  // A call of kind k over constants, with as many arguments as its
  // signature lists (one for the rows and the functions of one REAL).
  static EXPR_TUPLE_T* callOf(int32_t k) {
    EXPR_TUPLE_T* t = expNewTuple(k);
    bool binary = (k >= EXK_ADD && k <= EXK_NE && k != EXK_NEGATE) || k == EXK_POWER || k == EXK_MATCHES ||
                  k == EXK_CONTAINS;
    if (binary) {
      t->first = one();
      t->next = one();
      return t;
    }
    if (k == EXK_NEGATE) {
      t->first = one();
      return t;
    }
    const EXP_SIGNATURE_T* s = expSignature(k);
    int32_t n = k < 41 ? 1 : s->argCount >= 0 ? s->argCount : s->listed;
    EXPR_TUPLE_T** last = &t->first;
    for (int32_t i = 0; i < n; ++i) {
      *last = expWrapCell(one());
      last = &(*last)->next;
      ++t->argCount;
    }
    return t;
  }
  // Words that the tuple's children compile to, then the words of the whole
  // tuple (the area's top given back after each).
  size_t childWords(EXPR_TUPLE_T* t) {
    int32_t mark = expCodeIndex();
    expGenerate(t->first);
    expGenerate(t->next);
    size_t n = size_t(expCodeIndex() - mark);
    expSetCodeTop(mark);
    return n;
  }
  std::vector<int16_t> compiled(EXPR_TUPLE_T* t) {
    int32_t mark = expCodeIndex();
    expGenerate(t);
    std::vector<int16_t> w(expCodeAddress(mark), expCodeAddress(mark) + (expCodeIndex() - mark));
    expSetCodeTop(mark);
    return w;
  }
};

// Kinds whose code is not a word of their own: the leaves, the conversion
// functions (the conversion does their work), the query forms and the
// positions that no text reaches, IF and its parts, message calls, AND and
// OR (and-jump and or-jump), and SIZEOFTYPE (folded to a constant).
bool hasOwnWord(int32_t k) {
  if (k <= EXK_STORED) return false;
  if (k >= EXK_STRING && k <= EXK_REAL) return false;
  if (k >= 63 && k <= EXK_OR) return false;
  return k != EXK_SIZEOFTYPE;
}

TEST_F(BuiltinCompileTest, EveryKindWithAnOperationEmitsIt) {
  for (int32_t k = EXK_ADD; k <= EXK_LAST - 1; ++k) {
    if (!hasOwnWord(k)) continue;
    SCOPED_TRACE("kind " + std::to_string(k) + " " + expBuiltinName(k));
    errClear();
    expParser.tuples = 0;
    EXPR_TUPLE_T* t = callOf(k);
    expInferTypes(t, -1);
    size_t at = childWords(t);
    std::vector<int16_t> code = compiled(t);
    ASSERT_GT(code.size(), at);
    if (k < 32)
      EXPECT_EQ(code[at] >> 5, k) << "row word " << code[at];   // a row word: kind * 32 + type
    else
      EXPECT_EQ(code[at], expOpWord(k));
    EXPECT_EQ(pendingError(), 0);
    expFreeTree(t);
  }
}

// Calls nested as arguments, in parentheses and in IF branches compute in
// their signatures' types, for the text's own type and for a STRING.
TEST_F(BuiltinCompileTest, NestedCallsKeepTheirTypes) {
  iniKeyCodes[0] = 600;   // the first internal key, 256, has the physical code 600
  struct Case {
    const char* text;
    const char* expected;
    int32_t type;   // the text's own type
  };
  const Case cases[] = {
      {"(MOD(7,4))", "3", TYPE_INTEGER},
      {"ABS(MOD(2,3))", "2", TYPE_INTEGER},
      {"SQRT(SQRT(16))", "2", TYPE_REAL},
      {"ROUND(SQRT(16))", "4", TYPE_INTEGER},
      {"LEFT('abcdef', MOD(7,4))", "abc", TYPE_STRING},
      {"IF(1=1, MOD(7,4), 0)", "3", TYPE_INTEGER},
      {"2 * (MOD(7,4))", "6", TYPE_INTEGER},
      {"KEY_LOGICAL(KEY_PHYSICAL(256))", "256", TYPE_INTEGER},
      {"(RANDOM(1)) + 5", "5", TYPE_INTEGER},
      {"ROUND(EXP(LOG(5)))", "5", TYPE_INTEGER},
      {"ROUND((SIN(0)) + (COS(0)) + (TAN(0)) + (ATAN(0)) + (ASIN(0)) + ACOS(1))", "1", TYPE_INTEGER},
      {"IF(1=2, 0, SQRT(9))", "3", TYPE_REAL},
      {"MID('abcdef', (MOD(9,7)), ABS(MOD(3,5)))", "cd", TYPE_STRING},   // 2 from position 3,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate(c.text, -1), c.expected) << c.text;
    expEvalTextAs(c.text, -1);
    EXPECT_EQ(valReg.type, c.type) << c.text;
    EXPECT_EQ(evaluate(c.text, TYPE_STRING), c.expected) << c.text;
  }
  iniKeyCodes[0] = 0;
}

// A conversion function computes in its own type and is converted once to
// the wanted one, at the root, in an IF branch and as an argument.
TEST_F(BuiltinCompileTest, ConversionFunctionsUnderAWantedType) {
  struct Case {
    const char* text;
    int32_t type;
    const char* expected;
  };
  const Case cases[] = {
      {"INTEGER(19)", TYPE_STRING, "19"},
      {"INTEGER(2.5)", TYPE_STRING, "2"},
      {"STRING(5)", TYPE_NUMBER, "5"},
      {"NUMBER('12')", TYPE_STRING, "12"},
      {"REAL('1.5')", TYPE_STRING, "1.5"},
      {"REAL(3)", TYPE_INTEGER, "3"},
      {"DATE(733056)", TYPE_STRING, "12/31/2006"},
      {"INTEGER(2.5)", -1, "2"},
      {"STRING(5) + 'x'", -1, "5x"},
      {"IF(1=1, INTEGER(2.5), 0)", TYPE_STRING, "2"},
      {"IF(1=0, 0, NUMBER('12'))", TYPE_STRING, "12"},
      {"IF(1=1, STRING(7), 'x')", TYPE_INTEGER, "7"},
      {"MOD(NUMBER('12'), 5)", -1, "2"},
      {"LEFT('abcdef', INTEGER('2.9'))", -1, "ab"},
      {"EVAL('INTEGER(2.5)')", -1, "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.text, c.type), c.expected) << c.text << " for " << c.type;
}

// Memory written and read back through ALLOC: the address waits in a system
// integer between the texts.
TEST_F(BuiltinCompileTest, MemoryFunctionsFromTheirTexts) {
  enum { ADDRESS_WORD = 200 };
  ASSERT_NE(evaluate("ALLOC(16)", TYPE_INTEGER), "0");
  words[ADDRESS_WORD] = valReg.integer;
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"MEMSET(|VI200, 0, 16)", "1"},
      {"STOREDW(|VI200, 0, 123456789)", "1"},
      {"DEREFDW(|VI200, 0)", "123456789"},
      {"STOREW(|VI200, 4, 4660)", "1"},
      {"DEREFW(|VI200, 4)", "4660"},
      {"STOREC(|VI200, 6, 65)", "1"},
      {"DEREFC(|VI200, 6)", "65"},
      {"DEREFDW(|VI200, 4)", "4264500"},   // 0x00411234: the three stores side by side
      {"MEMSET(|VI200 + 8, 7, 4)", "1"},
      {"DEREFC(|VI200, 11)", "7"},
      {"MEMCOMPARE(|VI200, |VI200 + 8, 4)", "1"},
      {"MEMCOPY(|VI200 + 8, |VI200, 4)", "1"},
      {"MEMCOMPARE(|VI200, |VI200 + 8, 4)", "0"},
      {"DEREFDW(|VI200, 8)", "123456789"},
      {"FREE(|VI200)", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.text, -1), c.expected) << c.text;
}

// The fields of date-times and spans made by the date functions themselves;
// the current date-time gives the current year.
TEST_F(BuiltinCompileTest, DateAndSpanFunctionsFromTheirTexts) {
  // The current date-time with every field set (day first: valid in any month).
  auto at = [](int y, int d, int h, int mi, int s) {
    return "DATESETSECOND(DATESETMINUTE(DATESETHOUR(DATESETYEAR(DATESETMONTH(DATESETDAY(CURRENTDATETIME(), " +
           std::to_string(d) + "), 1), " + std::to_string(y) + "), " + std::to_string(h) + "), " +
           std::to_string(mi) + "), " + std::to_string(s) + ")";
  };
  std::string d = at(2005, 2, 3, 4, 5);
  std::string span = at(2005, 5, 6, 8, 10) + " - " + d;
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"DATEGETYEAR(" + d + ")", "2005"},       {"DATEGETMONTH(" + d + ")", "1"},
      {"DATEGETDAY(" + d + ")", "2"},           {"DATEGETHOUR(" + d + ")", "3"},
      {"DATEGETMINUTE(" + d + ")", "4"},        {"DATEGETSECOND(" + d + ")", "5"},
      {"DATEGETDAYOFWEEK(" + d + ")", "1"},     {"DATEGETDAYOFYEAR(" + d + ")", "2"},
      {"SPANDAYS(" + span + ")", "3"},          {"SPANHOURS(" + span + ")", "3"},
      {"SPANMINUTES(" + span + ")", "4"},       {"SPANSECONDS(" + span + ")", "5"},
      {"DATEGETMONTH(" + d + ") * 10 + 1", "11"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.text, -1), c.expected) << c.text;
  std::time_t now = std::time(nullptr);
  int before = std::localtime(&now)->tm_year + 1900;
  std::string year = evaluate("DATEGETYEAR(CURRENTDATETIME())", TYPE_STRING);
  now = std::time(nullptr);
  int after = std::localtime(&now)->tm_year + 1900;
  EXPECT_TRUE(year == std::to_string(before) || year == std::to_string(after)) << year;
}

// EVAL turns a date literal into its day number, as every target but DATE.
TEST_F(BuiltinCompileTest, DateLiteralsEvaluatedAsTexts) {
  EXPECT_EQ(evaluate("EVAL('12/31/2006')", -1), "733056");
  EXPECT_EQ(evaluate("12/31/2006", TYPE_STRING), "733056");
  EXPECT_EQ(evaluate("12/31/2006", TYPE_INTEGER), "733056");
  expEvalTextAs("12/31/2006", TYPE_DATE);
  EXPECT_EQ(valReg.type, TYPE_DATE);
  EXPECT_EQ(apiNumberToLong(&valReg.number), 733056);
}
}  // namespace
