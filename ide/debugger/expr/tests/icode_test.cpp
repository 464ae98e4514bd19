// Icode references and the translation of expressions for the runtime,
// over symbol tables of the test's own (no program: no local is visible).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/CDebuggerEngine.h"
#include "expr/Icode.h"
#include "expr/IcodeTranslation.h"

namespace {
// "VALUE", "error: TEXT" (runtime_error) or "logic: TEXT" (logic_error).
std::string outcome(const std::function<int32_t()>& f) {
  // The two caught types are siblings under std::exception, so the order of the handlers does not
  // matter and the prefix tells which one was thrown. An exception of another kind passes through
  // and fails the calling test.
  try {
    return std::to_string(f());
  } catch (const std::runtime_error& e) {
    return std::string("error: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic: ") + e.what();
  }
}

// Stores one symbol under its lower-case name, both as the table key and in the record. "Ratio"
// and "ratio" therefore meet on the same key, and emplace is used so that adding a name again does
// not assign over the record already there.
void add(dbg::SymbolTable& table, const std::string& name, const std::string& icode) {
  dbg::SymbolRecord r;
  r.name = dbg::LowerAscii(name);
  r.icode = icode;
  table.emplace(r.name, r);
}
}  // namespace

// The three functions are checked apart because they need different amounts of the text. For "|S"
// the operand class is already 11, the type fails for want of a second letter; "|SN" has type 1
// but no number. A class that depends on the type, as with V, fails along with it: "|V" and "|VE1"
// give no class. Digits are read up to the first other character, so "|FS3,2" gives 3, and a
// number too large for int32_t stops at 2147483647.
TEST(Icode, NumberTypeAndOperandClass) {
  struct Case {
    const char* icode;
    std::string number, type, opClass;
  } cases[] = {
      {"|SN12", "12", "1", "11"},
      {"|SN-3", "-3", "1", "11"},
      {"|RI7", "7", "3", "15"},
      {"|SN", "logic: invalid icode", "1", "11"},
      {"|S", "logic: invalid icode", "logic: invalid icode", "11"},
      {"|", "logic: invalid icode", "logic: invalid icode", "logic: invalid icode"},
      {"", "logic: invalid icode", "logic: invalid icode", "logic: invalid icode"},
      {"SN12", "logic: invalid icode", "logic: invalid icode", "logic: invalid icode"},
      {"|VI6", "6", "3", "6"},                    // an INTEGER global is a system integer
      {"|VS120", "120", "0", "4"},
      {"|VK40", "40", "19", "4"},
      {"|GB12", "12", "6", "6"},                  // an indicator
      {"|GN12", "12", "1", "error: unknown icode class"},
      {"|FS3,2", "3", "0", "error: unknown icode class"},
      {"|CI$1F", "0", "3", "error: unknown icode class"},
      {"|V", "logic: invalid icode", "logic: invalid icode", "logic: invalid icode"},
      {"|SE1", "1", "error: invalid icode type", "11"},
      {"|VE1", "1", "error: invalid icode type", "error: invalid icode type"},
      {"|s11", "1", "error: invalid icode type", "error: unknown icode class"},
      {"|SN99999999999", "2147483647", "1", "11"},
  };
  for (const Case& c : cases) {
    // Puts the icode into the failure message, since several rows share the same expected texts.
    SCOPED_TRACE(c.icode);
    EXPECT_EQ(outcome([&] { return expr::ParseIcode(c.icode); }), c.number) << c.icode;
    EXPECT_EQ(outcome([&] { return expr::IcodeType(c.icode); }), c.type) << c.icode;
    EXPECT_EQ(outcome([&] { return expr::IcodeOperandClass(c.icode); }), c.opClass) << c.icode;
  }
  // Every type id but 23 has its letter.
  const std::string letters = "SNDIHRBXTMFYCWUVZGOKPAQ?J@";
  // The position of a letter in the string is its type id, 0 to 25. The "?" at position 23 only
  // fills the gap, so that the letters after it keep their ids: J is 24 and @ is 25.
  for (int32_t id = 0; id <= 25; id++) {
    // The size_t index picks a single character: id 3 gives "|SI1", whose type must come back as
    // 3.
    std::string icode = std::string("|S") + letters[size_t(id)] + "1";
    EXPECT_EQ(outcome([&] { return expr::IcodeType(icode); }), id == 23 ? "error: invalid icode type" : std::to_string(id));
  }
}

// NextWord counts positions from 1 and skips to the next word at or after the given position. In "
// abc + 1" the word starts at 3 with length 3. When no word is left, the start is one past the end
// and the length 0: " + - " has five characters and gives 6. An icode reference is taken whole
// with its numbers, but stops before "[" or a blank, while a quoted text keeps its case and may
// lack its closing quote.
TEST(Icode, TheTokenizerWordsAndReferences) {
  struct Case {
    const char* text;
    size_t position;
    std::string token;
    size_t start, length;
    const char* after;   // the text afterwards
  } cases[] = {
      {"  abc + 1", 1, "ABC", 3, 3, "  ABC + 1"},
      {"+ x.y_1#!?$@ z", 1, "X.Y_1#!?$@", 3, 10, "+ X.Y_1#!?$@ z"},
      {"a + bc", 2, "BC", 5, 2, "a + BC"},
      {"|SN12 + x", 1, "|SN12", 1, 5, "|SN12 + x"},
      {"|FS3,2 + x", 1, "|FS3,2", 1, 6, "|FS3,2 + x"},
      {"|FS3.2]", 1, "|FS3.2", 1, 6, "|FS3.2]"},
      {"|SA12[1]", 1, "|SA12", 1, 5, "|SA12[1]"},
      {"|SN x", 1, "|SN", 1, 3, "|SN x"},
      {"|S", 1, "|S", 1, 2, "|S"},
      {"|[a]", 1, "|", 1, 1, "|[a]"},
      {"|1ab", 1, "1AB", 1, 4, "|1AB"},   // the "|" passed over belongs to the range
      {"'a b' c", 1, "'a b'", 1, 5, "'a b' c"},
      {"\"a 'b", 1, "\"a 'b", 1, 5, "\"a 'b"},
      {" + - ", 1, "", 6, 0, " + - "},
      {"", 1, "", 1, 0, ""},
  };
  for (const Case& c : cases) {
    // The text is a copy because the call writes the upper-case word back into it. The token
    // starts as "junk" so that a row without a word proves it is cleared, not merely left alone.
    std::string text = c.text, token = "junk";
    size_t position = c.position, start = 0, length = 0;
    expr::NextWord(text, position, &token, &start, &length);
    EXPECT_EQ(token, c.token) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    // The position moves to the first character behind the word, so a caller can pass it straight
    // back for the next one: after ABC at 3 with length 3 it is 6.
    EXPECT_EQ(position, c.start + c.length) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
  std::string text = "abcdef";
  // Offsets here count from 0, unlike the starts NextWord returns, so such a start needs 1
  // subtracted. Offset 1 and length 3 take out "bcd", and the replacement may be longer than the
  // range.
  expr::ReplaceTextRange("|VI12", text, 1, 3);
  EXPECT_EQ(text, "a|VI12ef");
  expr::ReplaceTextRange("", text, 0, 1);
  EXPECT_EQ(text, "|VI12ef");
  // An offset equal to the text's length, here 7, with length 0 is allowed and appends.
  expr::ReplaceTextRange("!", text, 7, 0);
  EXPECT_EQ(text, "|VI12ef!");
}

TEST(Icode, TranslationForTheRuntime) {
  dbg::CDebuggerEngine engine;
  // A reference, so the records added below land in the engine's own tables, which the translation
  // reads.
  dbg::ProgramSymbols& s = engine.Symbols();
  add(s.globalSymbols, "total", "|VI200");
  add(s.globalSymbols, "name", "|VS12");
  add(s.globalSymbols, "flag", "|GB12");
  add(s.globalSymbols, "box", "|VK40");
  add(s.globalSymbols, "box.inner", "|VK60");
  add(s.globalSymbols, "box.inner.n", "|VI7");
  add(s.globalSymbols, "pt", "|VK80");
  add(s.globalSymbols, "Ratio", "|VR90");
  add(s.globalSymbols, "ratio", "|VR99");    // a second record: the first counts
  add(s.fieldSymbols, "customer.name", "|FS3,2");
  add(s.fieldSymbols, "total", "|FI3,4");    // a global wins over a field
  struct Case {
    const char* expression;
    const char* posted;
  } cases[] = {
      {"total + 1", "|VI200 + 1"},
      {"Total+Name", "|VI200+|VS12"},
      {"flag", "|12"},                                 // an indicator as "|" and its digits
      {"f(name, total)", "F(|VS12 , |VI200)"},         // a comma stays apart
      {"f(x,name)", "F(X,|VS12)"},
      {"name,n", "|VS12 ,N"},
      {"customer.name = 'Smith'", "|FS3,2 = 'SMITH'"},  // from "|" on in upper case
      {"'Smith' = customer.name", "'Smith' = |FS3,2"},
      {"\"name\" + 'total'", "\"name\" + 'total'"},   // quoted texts unchanged
      {"nosuch + 2", "NOSUCH + 2"},
      {"box.inner.n", "|VI7"},                         // A.B.C as a symbol
      {"box.inner.x", "|VK60.X"},                      // A.B, then .C
      {"box.other.x", "|VK40.OTHER.X"},                // A, then .B.C
      {"pt.y + 1", "|VK80.Y + 1"},
      {"ratio", "|VR90"},
      {"name.x", "NAME.X"},                            // a member only of a struct
      {"$name", "$NAME"},
      {"|vs12 + name", "|VS12 + |VS12"},               // a reference: from "|" on in upper case
      {"  name  ", "  |VS12"},                         // blanks at the end removed
      {"   ", "   "},                                  // only blanks stay blanks
      {"", ""},
      {" |sn1 'a'", " |SN1 'A'"},
      {".name", ".NAME"},
  };
  for (const Case& c : cases) {
    std::string posted;
    EXPECT_TRUE(expr::RuntimeExpressionText(engine, c.expression, &posted)) << c.expression;
    EXPECT_EQ(posted, c.posted) << c.expression;
  }
  std::string icode;
  // The result tells where the name was found: 1 for a global, 2 for a field, 0 for neither. The
  // icode returned for an indicator is already in the runtime's short form, "|12" for the stored
  // "|GB12".
  EXPECT_EQ(expr::FindSymbolIcode(engine, "FLAG", &icode), 1);
  EXPECT_EQ(icode, "|12");
  EXPECT_EQ(expr::FindSymbolIcode(engine, "Customer.Name", &icode), 2);
  EXPECT_EQ(icode, "|FS3,2");
  EXPECT_EQ(expr::FindSymbolIcode(engine, "nosuch", &icode), 0);
}

// The length limit applies to the translated text, not to what the user typed. Above it the
// function returns false but still delivers the complete translation, so that a caller can report
// its real length.
TEST(Icode, ATranslationLongerThanTheRuntimeTakesIsReportedWhole) {
  dbg::CDebuggerEngine engine;
  add(engine.Symbols().globalSymbols, "n", "|VS123456");
  std::string expression = "n";
  for (int i = 0; i < 200; i++) expression += "+n";   // 401 characters, 3609 translated
  std::string posted;
  EXPECT_FALSE(expr::RuntimeExpressionText(engine, expression, &posted));
  // Each of the 201 names becomes the 9 characters of "|VS123456", and 200 plus signs stay: 1809 +
  // 200 = 2009.
  EXPECT_EQ(posted.size(), 201u * 9u + 200u);
  EXPECT_EQ(posted.compare(0, 10, "|VS123456+"), 0);
  // Digits translate to themselves, so the length going in is the length coming out and the limit
  // can be met exactly: that many characters pass, one more is refused.
  std::string fits(expr::RUNTIME_EXPRESSION_LIMIT, '1');
  EXPECT_TRUE(expr::RuntimeExpressionText(engine, fits, &posted));
  EXPECT_EQ(posted, fits);
  EXPECT_FALSE(expr::RuntimeExpressionText(engine, fits + "1", &posted));
  EXPECT_EQ(posted.size(), fits.size() + 1);
  // A dotted word of a million characters, shortened part by part: no part
  // names anything, or only the first part names a struct.
  add(engine.Symbols().globalSymbols, "box", "|VK40");
  // Both strings grow by two characters a pass, giving 500000 parts. Work that copied the
  // remaining name for each part would touch some 250 thousand million characters, so the
  // translation has to shorten the name without that.
  std::string members, upper;
  while (members.size() < 1000000) members += ".b", upper += ".B";
  EXPECT_FALSE(expr::RuntimeExpressionText(engine, "b" + members, &posted));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both million-character texts on
  // failure; the first 20 characters are enough to see what went wrong.
  EXPECT_TRUE(posted == "B" + upper) << posted.substr(0, 20);
  EXPECT_FALSE(expr::RuntimeExpressionText(engine, "box" + members, &posted));
  EXPECT_TRUE(posted == "|VK40" + upper) << posted.substr(0, 20);
}
