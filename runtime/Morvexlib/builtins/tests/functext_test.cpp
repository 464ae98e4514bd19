// Built-in text functions, MATCHES and CONTAINS: results, cuts at the
// maximum string length and the string discipline with strings below them.
#include <string>

#include "functestenv.h"
#include "sysstubs.h"

namespace {

// The code leaves out the OUTPUT, which textOf adds; want is compared exactly, trailing blanks
// included.
struct TextCase {
  std::string code;
  std::string want;
};

// The argument order differs between functions. MID takes the length and then the start, so 2 and
// 3 on abcdef give cd, while REMOVE takes the start and then the count, so the same numbers leave
// aef. INSERT and OVERSTRIKE take the new text first, then the target and the position; REPLACE
// and REPLACES take the text sought, the target and the replacement.
TEST_F(FuncTest, TextFunctions) {
  // Positions count from 1, and a start of 0 acts like 1 in MID, INSERT and REMOVE. A position
  // beyond the end is reached by filling with blanks: X inserted at 5 in ab gives two blanks
  // before it. CENTER puts the odd blank on the right. CHARACTER takes its code modulo 256, so 321
  // gives 65, the letter A. LEFT and RIGHT with -1 keep the whole text. Doubled backslashes leave
  // the escape for the assembler to resolve.
  const TextCase cases[] = {
      {str("aBc") + "; OP UPPERCASE", "ABC"},
      {str("aBc") + "; OP LOWERCASE", "abc"},
      {str(" \\t ab \\x0D\\n") + "; OP TRIM", "ab"},
      {str("  ab  ") + "; OP LTRIM", "ab  "},
      {str("  ab \\x00") + "; OP RTRIM", "  ab"},
      {num(321) + "; OP CHARACTER", "A"},
      {str("ab") + "; " + str("cd") + "; OP APPEND", "abcd"},
      {str("abc") + "; " + num(-1) + "; OP LEFT", "abc"},
      {str("abc") + "; " + num(2) + "; OP LEFT", "ab"},
      {str("abc") + "; " + num(2) + "; OP RIGHT", "bc"},
      {str("abc") + "; " + num(-1) + "; OP RIGHT", "abc"},
      {str("ab") + "; " + num(4) + "; OP PAD", "ab  "},
      {str("abcdef") + "; " + num(3) + "; OP PAD", "abc"},
      {str("abcdef") + "; " + num(2) + "; " + num(3) + "; OP MID", "cd"},
      {str("abc") + "; " + num(5) + "; " + num(0) + "; OP MID", "abc"},
      {str("abc") + "; " + num(2) + "; " + num(4) + "; OP MID", ""},
      {str("abc") + "; " + num(0) + "; " + num(1) + "; OP MID", ""},
      {str("ab") + "; " + num(3) + "; OP REPEAT", "ababab"},
      {str("ab") + "; " + num(0) + "; OP REPEAT", ""},
      {str("") + "; " + num(5) + "; OP REPEAT", ""},
      {str("a") + "; " + str("banana") + "; " + str("oo") + "; OP REPLACES", "boonoonoo"},
      {str("a") + "; " + str("banana") + "; " + str("") + "; OP REPLACE", "bnana"},
      {str("") + "; " + str("abc") + "; " + str("x") + "; OP REPLACES", "abc"},
      {str("aa") + "; " + str("aaaaa") + "; " + str("a") + "; OP REPLACES", "aaa"},   // not searched again
      {str("x") + "; " + str("abc") + "; " + str("y") + "; OP REPLACE", "abc"},
      {str("XY") + "; " + str("abc") + "; " + num(2) + "; OP INSERT", "aXYbc"},
      {str("X") + "; " + str("ab") + "; " + num(5) + "; OP INSERT", "ab  X"},
      {str("X") + "; " + str("ab") + "; " + num(0) + "; OP INSERT", "Xab"},
      {str("X") + "; " + str("ab") + "; " + num(3) + "; OP INSERT", "abX"},
      {str("XY") + "; " + str("abcd") + "; " + num(2) + "; OP OVERSTRIKE", "aXYd"},
      {str("X") + "; " + str("ab") + "; " + num(4) + "; OP OVERSTRIKE", "ab X"},
      {str("XYZ") + "; " + str("ab") + "; " + num(2) + "; OP OVERSTRIKE", "aXYZ"},
      {str("abcdef") + "; " + num(2) + "; " + num(3) + "; OP REMOVE", "aef"},
      {str("abc") + "; " + num(0) + "; " + num(1) + "; OP REMOVE", "bc"},
      {str("abc") + "; " + num(4) + "; " + num(1) + "; OP REMOVE", "abc"},
      {str("abc") + "; " + num(2) + "; " + num(9) + "; OP REMOVE", "a"},
      {str("abc") + "; " + num(1) + "; " + num(0) + "; OP REMOVE", "abc"},
      {str(" ab ") + "; " + num(6) + "; OP CENTER", "  ab  "},
      {str("abc") + "; " + num(6) + "; OP CENTER", " abc  "},
      {str("abcdef") + "; " + num(3) + "; OP CENTER", "abc"},
      {str("abc") + "; " + num(-2) + "; OP CENTER", ""},
      {str("12") + "; OP EVAL", "12"},   // a literal: no compiler needed
      {str("-1.5") + "; OP EVAL", "-1.5"},
      {num(0) + "; OP SYSCONF", "1"},
      {num(1) + "; OP SYSCONF", "\\"},
      {num(2) + "; OP SYSCONF", "WIN32"},
      {num(5) + "; OP SYSCONF", "WINDOWS NT"},
      {num(7) + "; OP SYSCONF", "*.*"},
      {num(8) + "; OP SYSCONF", "12.0"},
      {num(10) + "; OP SYSCONF", ";"},
  };
  // textOf also requires a run without errors and a balanced stack, so the odd arguments above
  // must be accepted quietly.
  for (const TextCase& c : cases) EXPECT_EQ(textOf(c.code), c.want) << c.code;
}

TEST_F(FuncTest, CharacterZeroIsOneCharacter) {
  // The expected text is built with an explicit length, since a literal would end at the NUL and
  // compare as empty. The length in the register confirms that a zero byte counts as a character.
  EXPECT_EQ(textOf(num(0) + "; OP CHARACTER"), std::string(1, '\0'));
  EXPECT_EQ(valReg.textLength, 1);
}

TEST_F(FuncTest, IntegerAnswersOfTexts) {
  // POS takes the text sought first, CONTAINS takes it second, and both answer 0 when it is empty.
  // In MATCHES the pattern comes second: a question mark stands for one character, and an asterisk
  // ends the comparison, so ABZZ matches AB*Q although no Q follows. Trailing blanks in the text
  // are ignored, other extra characters are not. ASCII is unsigned, so the byte 0xFF gives 255.
  struct IntCase {
    std::string code;
    int32_t want;
  } const cases[] = {
      {str("bc") + "; " + str("abcbc") + "; OP POS", 2},
      {str("") + "; " + str("abc") + "; OP POS", 0},
      {str("abcd") + "; " + str("abc") + "; OP POS", 0},
      {str("A") + "; OP ASCII", 65},
      {str("\\xFF") + "; OP ASCII", 255},
      {str("") + "; OP ASCII", 0},
      {str("ABCD") + "; " + str("AB?D") + "; OP MATCHES", 1},
      {str("ABCD   ") + "; " + str("AB?D") + "; OP MATCHES", 1},
      {str("ABC  ") + "; " + str("ABC") + "; OP MATCHES", 1},
      {str("ABCx") + "; " + str("ABC") + "; OP MATCHES", 0},
      {str("X") + "; " + str("*") + "; OP MATCHES", 1},
      {str("ABZZ") + "; " + str("AB*Q") + "; OP MATCHES", 1},
      {str("AB") + "; " + str("ABC") + "; OP MATCHES", 0},
      {str("AB") + "; " + str("AB*") + "; OP MATCHES", 1},
      {str("AXCD") + "; " + str("AB?D") + "; OP MATCHES", 0},
      {str("abc") + "; " + str("") + "; OP CONTAINS", 0},
      {str("abc") + "; " + str("bc") + "; OP CONTAINS", 1},
      {str("abc") + "; " + str("cb") + "; OP CONTAINS", 0},
  };
  for (const IntCase& c : cases) EXPECT_EQ(intOf(c.code), c.want) << c.code;
}

// Strings live below the arguments: each function leaves exactly its result.
TEST_F(FuncTest, StringsBelowTheArgumentsStayInPlace) {
  // The final APPEND joins this string with the result. If a function left an argument behind or
  // took one string too many, the joined text would come out wrong.
  std::string outer = str("x") + "; ";
  EXPECT_EQ(textOf(outer + str("a") + "; " + str("banana") + "; " + str("oo") + "; OP REPLACES; OP APPEND"),
            "xboonoonoo");
  // An integer answer is made visible as a character: POS gives 2, and 2 + 48 = 50 is the code of
  // the digit 2. The MATCHES case below does the same with 1.
  EXPECT_EQ(textOf(outer + str("bc") + "; " + str("abcbc") + "; OP POS; " + num(48) +
                   "; ADD INTEGER; OP CHARACTER; OP APPEND"),
            "x2");
  EXPECT_EQ(textOf(outer + str("XY") + "; " + str("abc") + "; " + num(2) + "; OP INSERT; OP APPEND"), "xaXYbc");
  EXPECT_EQ(textOf(outer + str("ab") + "; " + str("a?") + "; OP MATCHES; " + num(48) +
                   "; ADD INTEGER; OP CHARACTER; OP APPEND"),
            "x1");
  // SYSCONF takes no string at all, so here the result must be added above the outer string
  // without disturbing it.
  EXPECT_EQ(textOf(outer + num(8) + "; OP SYSCONF; OP APPEND"), "x12.0");
}

// Results are cut at the maximum string length.
TEST_F(FuncTest, ResultsFitTheMaximumLength) {
  // A limit of 10 keeps the expected texts short; ASSERT stops the test if the buffers cannot be
  // set, as the results below depend on it.
  ASSERT_TRUE(valSetStringBuffers(10));
  // A count of -1 repeats as often as whole copies fit: three copies take 9 characters and a
  // fourth would need 12.
  EXPECT_EQ(textOf(str("abc") + "; " + num(-1) + "; OP REPEAT"), "abcabcabc");
  EXPECT_EQ(textOf(str("ab") + "; " + num(99) + "; OP PAD"), "ab        ");
  // The width 20 is first cut to 10, which leaves two blanks for eight letters, one on each side.
  EXPECT_EQ(textOf(str("abcdefgh") + "; " + num(20) + "; OP CENTER"), " abcdefgh ");
  // Four replacements would make 12 characters; the last one is cut in the middle to stay at 10.
  EXPECT_EQ(textOf(str("a") + "; " + str("aaaa") + "; " + str("xyz") + "; OP REPLACES"), "xyzxyzxyzx");
  // The inserted text is kept whole and the tail of the target gives way: 9 + 3 = 12, so h and i
  // are lost.
  EXPECT_EQ(textOf(str("XYZ") + "; " + str("abcdefghi") + "; " + num(2) + "; OP INSERT"), "aXYZbcdefg");
  EXPECT_EQ(textOf(str("XYZ") + "; " + str("abcdefgh") + "; " + num(9) + "; OP INSERT"), "abcdefghX");
  // Position 11 lies beyond the limit, so the target comes back unchanged, without blanks added.
  // OVERSTRIKE does the same.
  EXPECT_EQ(textOf(str("X") + "; " + str("ab") + "; " + num(11) + "; OP INSERT"), "ab");
  EXPECT_EQ(textOf(str("XYZ") + "; " + str("ab") + "; " + num(9) + "; OP OVERSTRIKE"), "ab      X");
  EXPECT_EQ(textOf(str("X") + "; " + str("ab") + "; " + num(11) + "; OP OVERSTRIKE"), "ab");
}

TEST_F(FuncTest, SystemValues) {
  // Run through runFresh because textOf would fail on the error; the text must be empty as well.
  EXPECT_EQ(runFresh(num(13) + "; OP SYSCONF; OUTPUT STRING"), SYS_ERR_NO_SYSTEM_VALUE);
  EXPECT_EQ(text(), "");
  // This value depends on the machine, so the test just asks that there is one.
  EXPECT_FALSE(textOf(num(3) + "; OP SYSCONF").empty());
  std::string zone = textOf(num(12) + "; OP SYSCONF");
  // The C library's timezone counts the seconds west of UTC, so zones east of it give a negative
  // number.
  EXPECT_EQ(zone, std::to_string(long(timezone)));
  EXPECT_EQ(textOf(num(11) + "; OP SYSCONF").substr(0, 1), "/");   // a full path
}

// The cells without an operation end the run with error 50.
TEST_F(FuncTest, InternalNamesHaveNoOperation) {
  // Each name runs by itself, since the error stops the run; the constant and the OUTPUT merely
  // complete the code.
  for (const char* name : {"like", "escape", "subquery", "notquery", "subone"})
    EXPECT_EQ(runFresh(std::string("OP ") + name + "; CONST INTEGER 0; OUTPUT INTEGER"), EXP_ERR_INVALID) << name;
}

}  // namespace
