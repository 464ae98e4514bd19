// The expression compiler: trees and precedence, literal and operator
// scanning, parse errors, inference, golden code words, message and routine
// calls, restricted mode and compiled texts run end to end.
#include <cstring>
#include <string>
#include <vector>

#include "argstack.h"
#include "dbapi.h"
#include "exptestenv.h"
#include "expparse.h"
#include "exptext.h"
#include "msgdesc.h"
#include "mxrun.h"
#include "number.h"
#include "valconv.h"
#include "tests/support/progbuilder.h"

namespace {
// Words of the form row * 32 + type id: 995 is 31 * 32 + 3, row 31 for INTEGER, and 0x0023 is row
// 1 for the same type. For the binary operators the row is the tree kind, which the golden words
// below rely on.
enum : int16_t {
  W_CONST_INT = 0x0023, W_CONST_NUMBER = 0x0021, W_OUTPUT_NUMBER = 0x03E1, W_OUTPUT_INT = 995,
  W_OUTPUT_LOGICAL = 998, W_CONVERT = 126 + 992, W_FAILED = 0x0160,
};

// Recording object system: ids asked for, messages sent, routines called.
struct CALLS_T {
  // A send appends one entry to messages, firsts and argCounts, and a routine call one to routines
  // and argCounts, so argCounts mixes both in call order. Tests assign a fresh CALLS_T before a
  // step whose exact lists they compare.
  std::vector<int32_t> ids, messages, firsts, routines, argCounts;
};
CALLS_T calls;
// The pointer is only a token: id 0 gives 0x1000, so even object 0 resolves to something other
// than null. recordSend ignores it, so nothing dereferences it.
void* recordId(int32_t id) {
  calls.ids.push_back(id);
  return reinterpret_cast<void*>(uintptr_t(0x1000 + id));
}
int32_t recordSend(void*, int32_t m, int32_t first, int32_t) {
  calls.messages.push_back(m);
  calls.firsts.push_back(first);
  calls.argCounts.push_back(argStack.pending);
  valReg.type = TYPE_INTEGER;
  // The size is read after the push, so the first message since the last reset answers 41. Tests
  // that expect 41 therefore depend on calls having been cleared just before.
  return 40 + int32_t(calls.messages.size());
}
// Answers 7 for whatever routine, a value distinct from the 0 and 1 of a logical result, which
// lets the AND test tell a passed-through operand from a truth value.
int32_t recordRoutine(int32_t r) {
  calls.routines.push_back(r);
  calls.argCounts.push_back(argStack.pending);
  valReg.type = TYPE_INTEGER;
  return 7;
}

// Built-in message descriptors of the tests in place of the object
// system's table: count in bits 28-29, codes type id + 1.
MSG_DESCRIPTOR_T descriptors[MSG_DESCRIBED_LAST + 1];
// The count includes the object itself, and a code of 0 means none is given. For example desc(2,
// C_S, C_S) is 2 << 28 | 1 << 21 | 1 = 0x20200001: an object, one STRING argument and a STRING
// answer.
constexpr MSG_DESCRIPTOR_T desc(int count, int result, int first = 0, int second = 0) {
  return MSG_DESCRIPTOR_T(count) << 28 | MSG_DESCRIPTOR_T(result) << 21 | MSG_DESCRIPTOR_T(second) << 7 |
         MSG_DESCRIPTOR_T(first);
}
// STRING has type id 0, so the codes are shifted up by one to keep 0 free for an absent result or
// argument.
enum : int { C_S = TYPE_STRING + 1, C_N = TYPE_NUMBER + 1, C_D = TYPE_DATE + 1, C_I = TYPE_INTEGER + 1,
             C_R = TYPE_REAL + 1 };

// Holds what the global program state points at while a test runs. A test calls symbols() before
// it parses a name, recordCalls() before it runs a text that sends messages, and then parse(),
// compile() or evaluate().
class CompileTest : public ExprTest {
 protected:
  // The call record and the descriptor table live outside the fixture and would carry over from
  // one test to the next, so both are emptied here.
  void SetUp() override {
    ExprTest::SetUp();
    calls = CALLS_T{};
    // A zeroed descriptor equals desc(0, 0), so a built-in message that a test does not describe
    // has pattern 0.
    std::memset(descriptors, 0, sizeof descriptors);
    msgSetDescriptorTable(descriptors);
  }
  // The global program state refers to memory of this fixture. The symbol buffers are released
  // first, while the image is still attached, and the image is detached before its vector is
  // destroyed.
  void TearDown() override {
    msgSetDescriptorTable(nullptr);
    progSymbolFreeBuffers();
    prog.image = nullptr;
    prog.imageSize = 0;
    std::memset(&prog.header, 0, sizeof prog.header);
    ExprTest::TearDown();
  }
  // A program whose symbol table holds these symbols and whose data area is the builder's.
  void symbols(const std::vector<std::pair<std::string, std::string>>& list) {
    // Symbols go into the builder before the image is taken, so anything else a test wants in the
    // program, such as a struct descriptor, has to be added to b before symbols() is called.
    for (const auto& s : list) b.addSymbol(s.first, s.second);
    b.add(0);
    image = b.image();
    // The pointer goes into the fixture's own vector, so image must not be resized or reassigned
    // without setting prog.image again.
    prog.image = image.data();
    prog.imageSize = uint32_t(image.size());
    // The header is a separate copy in prog, not a view of the image, so it has to be filled in as
    // well.
    std::memcpy(prog.header.bytes, image.data(), PROG_HEADER_SIZE);
    dataBytes = b.data();
    // The 64 extra zero bytes are added before data() is read, since the resize may move the
    // buffer.
    dataBytes.resize(dataBytes.size() + 64, 0);
    prog.data = dataBytes.data();
    prog.dataSize = uint32_t(dataBytes.size());
  }
  // Replaces the three ways an expression can leave the engine: resolving an object id, sending a
  // message and calling a routine.
  void recordCalls() {
    expHooks.objFromId = recordId;
    expHooks.objSend = recordSend;
    expHooks.objCallRoutine = recordRoutine;
  }
  // The words a text compiles to (the area's top is given back).
  std::vector<int16_t> compile(const char* text, int32_t type, int32_t* result = nullptr, int restricted = 0) {
    // Everything between this mark and the index after compiling is what the text produced. The
    // words are copied out before the top is set back, because the next compilation writes over
    // the same area.
    int32_t mark = expCodeIndex();
    // A type of -1 leaves the result type to the text, and the return value tells which type it
    // came to.
    int32_t r = expCompileText(text, type, restricted);
    if (result) *result = r;
    std::vector<int16_t> words(expCodeAddress(mark), expCodeAddress(mark) + (expCodeIndex() - mark));
    expSetCodeTop(mark);
    return words;
  }
  // Compiles and runs; the value is in the register.
  void evaluate(const char* text, int32_t type) {
    // An error left by an earlier step would otherwise be taken for one of this text.
    errClear();
    expEvalTextAs(text, type);
  }
  // Stores the new root in the fixture without freeing the old one, so a test that parses again
  // must call expFreeTree(tree) first. The returned pointer is the same tree, not a second owner.
  EXPR_TUPLE_T* parse(const char* text) {
    errClear();
    tree = expParseText(text, -1);
    return tree;
  }
  // Reads the NUMBER part of the register, so it has a meaning only when the evaluated type is
  // NUMBER.
  int32_t numberAsInt() { return apiNumberToLong(&valReg.number); }
  std::string numberText() {
    char buf[NUM_TEXT_SIZE + 1];
    apiNumberToText(&valReg.number, buf, 0, 0);
    return buf;
  }

  // prog.image and prog.data point into image and dataBytes once symbols() has run.
  ProgBuilder b;
  std::vector<uint8_t> image, dataBytes;
  // Owned by the fixture and null in tests that parse nothing, a case expFreeTree is given
  // regularly.
  EXPR_TUPLE_T* tree = nullptr;

 public:
  // Frees the last tree even when an ASSERT leaves the test body early. This runs after TearDown,
  // when the program image is already detached.
  ~CompileTest() override { expFreeTree(tree); }
};

// The tree as nested operator forms: (+ 1 2); leaves by kind.
std::string shape(const EXPR_TUPLE_T* t) {
  // Writes a tree as text so that a whole shape can be compared in one expectation. Kinds without
  // a name print as k and their number, which is how POWER comes out as k41 and MID as k53.
  if (!t) return "null";
  // Indexed by kind - EXK_ADD, so the order must follow the kinds from EXK_ADD to EXK_NE. MIN is
  // entry 6 and has kind 14, which puts EXK_ADD at 8.
  static const char* const OPS[] = {"+", "-", "*", "/", "IAND", "IOR", "MIN", "MAX", "neg",
                                    "<", "<=", "=", ">=", ">", "<>"};
  switch (t->kind) {
    // Parentheses are a node of their own in the tree but leave no mark in the text; their effect
    // shows in the nesting.
    case EXK_GROUP: return shape(t->first);
    case EXK_CONSTANT: return t->text;
    case EXK_DATA: return "v" + std::to_string(t->value);
    default: break;
  }
  std::string head = t->kind >= EXK_ADD && t->kind <= EXK_NE ? OPS[t->kind - EXK_ADD]
                     : t->kind == EXK_AND                    ? "AND"
                     : t->kind == EXK_OR                     ? "OR"
                                                             : "k" + std::to_string(t->kind);
  std::string s = "(" + head;
  // An operator keeps its left operand in first and its right operand in its own next, unlike a
  // function, whose arguments are a list starting at first. A negation has no next and prints one
  // operand.
  if ((t->kind >= EXK_ADD && t->kind < EXK_BUILTIN_FIRST) || t->kind == EXK_POWER || t->kind == EXK_AND ||
      t->kind == EXK_OR) {
    s += " " + shape(t->first);
    if (t->next) s += " " + shape(t->next);
  } else {
    for (const EXPR_TUPLE_T* c = t->first; c; c = c->next) s += " " + shape(c);
  }
  return s + ")";
}

// Arithmetic has no ranking of its own and groups from the left, so 1+2*3 is (1+2)*3. Comparisons
// bind looser than arithmetic, and AND and OR looser still, equal to each other: in the OR ... AND
// row the later AND ends up at the root.
TEST_F(CompileTest, OperatorsBindByTheLanguagesPrecedence) {
  symbols({{"A", "|VI200"}, {"B", "|VI201"}, {"C", "|VI202"}});
  const std::pair<const char*, const char*> cases[] = {
      {"1+2*3", "(* (+ 1 2) 3)"},
      {"(1+2)*3", "(* (+ 1 2) 3)"},
      {"1+(2*3)", "(+ 1 (* 2 3))"},
      {"1+2=3", "(= (+ 1 2) 3)"},
      {"A = B + C", "(= v200 (+ v201 v202))"},
      {"A=1 AND B=2", "(AND (= v200 1) (= v201 2))"},
      {"A AND B OR C", "(OR (AND v200 v201) v202)"},
      {"A AND B = C", "(AND v200 (= v201 v202))"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"2 ^ 3 MIN 4", "(MIN (k41 2 3) 4)"},
      {"1 <= 2 OR 3 => 4 AND 5 <> 6", "(AND (OR (<= 1 2) (>= 3 4)) (<> 5 6))"},
      {"1 $- 2", "(MIN 1 2)"},   // "$" and a character: kind c - 31
  };
  for (const auto& c : cases) {
    // Compares text built from the live tree, so the tree is freed only after both checks.
    EXPECT_EQ(shape(parse(c.first)), c.second) << c.first;
    EXPECT_EQ(pendingError(), 0) << c.first;
    expFreeTree(tree);
    tree = nullptr;
  }
}

// Nine digits already make a NUMBER, sixteen a DECIMAL and seventeen a REAL, while an exponent
// gives REAL at once. Signs before a numeric literal fold into its text: two cancel and leave a
// blank in the sign's place, hence " 5", and three leave "-5". Before a parenthesis or a string
// the sign stays a NEGATE node.
TEST_F(CompileTest, LiteralsTakeTheTypeOfTheirDigits) {
  // A type of -1 or a null constantText means that the row does not check that part, as for nodes
  // that are not constants.
  struct Case {
    const char* text;
    int32_t kind, type;
    const char* constantText;
  };
  const Case cases[] = {
      {"12", EXK_CONSTANT, TYPE_INTEGER, "12"},
      {"123456789", EXK_CONSTANT, TYPE_NUMBER, "123456789"},
      {"1234567890123456", EXK_CONSTANT, TYPE_DECIMAL, "1234567890123456"},
      {"12345678901234567", EXK_CONSTANT, TYPE_REAL, "12345678901234567"},
      {"1.5", EXK_CONSTANT, TYPE_NUMBER, "1.5"},
      {"1.123456789", EXK_CONSTANT, TYPE_DECIMAL, "1.123456789"},
      {"1E5", EXK_CONSTANT, TYPE_REAL, "1E5"},
      {"31/12/2006", EXK_CONSTANT, TYPE_DATE, "31/12/2006"},
      {"31/12", EXK_DIVIDE, -1, nullptr},
      {"-5", EXK_CONSTANT, TYPE_INTEGER, "-5"},
      {"--5", EXK_CONSTANT, TYPE_INTEGER, " 5"},
      {"---5", EXK_CONSTANT, TYPE_INTEGER, "-5"},
      {"-(5)", EXK_NEGATE, -1, nullptr},
      {"-'a'", EXK_NEGATE, -1, nullptr},
      {"$1F", EXK_CONSTANT, TYPE_INTEGER, "31"},
      {"$FFFFFFFF", EXK_CONSTANT, TYPE_INTEGER, "-1"},
      {"'it''s'", EXK_CONSTANT, TYPE_STRING, "it"},   // then characters are left: see the errors
      {"\"a b\"", EXK_CONSTANT, TYPE_STRING, "a b"},
      {"STRING", EXK_CONSTANT, TYPE_INTEGER, "0"},    // a type name is its id
      {"DECIMAL", EXK_CONSTANT, TYPE_INTEGER, "22"},
  };
  for (const Case& c : cases) {
    // Hex literals fill 32 bits: $1F is 1 * 16 + 15 = 31, and $FFFFFFFF wraps to -1.
    EXPR_TUPLE_T* t = parse(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    if (c.type >= 0) {
      // A constant keeps its type id in extra; other kinds use that field differently, such as the
      // packed pair of a field reference.
      EXPECT_EQ(t->extra, c.type) << c.text;
    }
    if (c.constantText) {
      EXPECT_STREQ(t->text, c.constantText) << c.text;
    }
    expFreeTree(tree);
    tree = nullptr;
  }
  // The tree of this last parse stays in the fixture and is freed by the destructor.
  EXPECT_TRUE(expWordFixed(parse("31/12/2006")->opType)) << "a DATE constant is fixed";
}

// Symbol texts are parsed in their turn, so BAD fails on the parenthesis in its own text, and LOOP
// expands to itself until the nesting bound stops it.
TEST_F(CompileTest, ParseErrorsAndTheirTexts) {
  symbols({{"S", "|VS100"}, {"ARR", "|WA5"}, {"BAD", "1)"}, {"LOOP", "LOOP"}});
  // A null extra leaves the error's text unchecked, whereas an empty string requires that it be
  // empty.
  struct Case {
    const char* text;
    int error;
    const char* extra;
  };
  const Case cases[] = {
      {"MID(S, 2)", 51, ") expected ,"},
      {"ABS(1", 51, ""},
      {"$", 51, nullptr},
      {"$123456789", 51, nullptr},
      {"X)", 54, "X"},
      {"1)", 54, nullptr},
      {"'it''s'", 52, "'"},
      {"UNKNOWN(1)", 4367, "UNKNOWN"},
      {"1 ? 2", 52, "?"},
      {"1 PLUS 2", 52, "PLUS"},
      {"1 $! 2", 52, "$!"},          // "$" naming a kind that is no operator
      {"SORTARRAY(ARR, 1)", 4379, nullptr},
      {"MINARRAY(ARR, 1, 2, 3)", 4379, nullptr},
      {"&5", 54, nullptr},
      {"SIZEOFARRAY(5)", 54, EXP_NOT_ARRAY_TEXT},
      {"SIZEOFTYPE(NOTHING)", 54, "NOTHING"},
      {"|QQ1", 55, nullptr},
      {"|ZI1", 55, nullptr},
      {"|CT1", 55, nullptr},
      {"|CD1-2-3", 16, nullptr},
      {"|VI32768+|VS1", 55, nullptr},
      {"|VA10K2,5.NAME", 4507, nullptr},   // an array of structs still needing subscripts
      {"BAD", 54, "BAD"},            // a symbol text with characters left
      {"LOOP", 54, nullptr},         // a symbol naming itself nests until the bound
      {"CONVERT(1)", 51, nullptr},
  };
  for (const Case& c : cases) {
    parse(c.text);
    // A failed parse may return null or a partial tree; either goes to expFreeTree below.
    EXPECT_EQ(pendingError(), c.error) << c.text;
    if (c.extra) {
      EXPECT_STREQ(errState.extra, c.extra) << c.text;
    }
    expFreeTree(tree);
    tree = nullptr;
  }
}

// Each text here exceeds a different bound, on name length, nesting, operator chains or signs, and
// all end in the same error 54.
TEST_F(CompileTest, LongNamesAndDeepTextsAreRefusedWithoutOverrun) {
  symbols({});
  std::string longName(300, 'N');
  parse(longName.c_str());
  EXPECT_EQ(pendingError(), 54);
  expFreeTree(tree);
  // A name that fits, whose lookup copy with its "@n" suffix would not.
  std::string edge = std::string(254, 'M') + "(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)";
  // The suffix counts the arguments after the first, so eleven arguments give "@10", and 254 + 3
  // makes 257 characters to look up.
  tree = parse(edge.c_str());
  EXPECT_EQ(pendingError(), 54);
  expFreeTree(tree);
  // Each parenthesis opens one more level, so the text asks for 5000 nested levels around a single
  // literal.
  std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  tree = parse(deep.c_str());
  EXPECT_EQ(pendingError(), 54);
  expFreeTree(tree);
  // There are no parentheses here, but operators group from the left, so the tree would still grow
  // 5000 levels deep along its first operands.
  std::string longSum = "1";
  for (int i = 0; i < 5000; ++i) longSum += "+1";
  tree = parse(longSum.c_str());
  EXPECT_EQ(pendingError(), 54);
  expFreeTree(tree);
  tree = nullptr;
  // A run of signs is bounded too, although three signs before a literal simply fold.
  std::string minus = std::string(5000, '-') + "1";
  tree = parse(minus.c_str());
  EXPECT_EQ(pendingError(), 54);
}

// ITEM may follow a comma or take its place. The argument count selects the kind of the array
// functions: SORTARRAY is 153 with one argument and 154 with three, and two are refused in the
// error test. IF reports an argCount of 0 although it has three parts.
TEST_F(CompileTest, ArgumentsSpecialFormsAndOverloads) {
  symbols({{"S", "|VS100"}, {"ARR", "|WA5"}, {"A", "|5"}});
  struct Case {
    const char* text;
    int32_t kind, args;
  };
  const Case cases[] = {
      {"MID(S, ITEM 2, 3)", EXK_MID, 3},
      {"MID(S ITEM 2 ITEM 3)", EXK_MID, 3},
      {"~(A)", EXK_NOT, 1},
      {"NOT(A)", EXK_NOT, 1},
      {"SORTARRAY(ARR)", 153, 1},
      {"SORTARRAY(ARR, 1, 2)", 154, 3},
      {"MINARRAY(ARR, 1, 2)", 163, 3},
      {"RESIZEARRAY(ARR, 1, 2)", 168, 3},
      {"FILLARRAY(1, ARR, 0, 2)", 170, 4},
      {"SIZEOFARRAY(ARR)", EXK_SIZEOFARRAY, 1},
      {"ADDRESSOF(S)", EXK_ADDRESSOF, 1},
      {"CURRENTDATETIME()", 118, 0},
      {"IF(A, 1, 2)", EXK_IF, 0},
  };
  for (const Case& c : cases) {
    EXPR_TUPLE_T* t = parse(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(pendingError(), 0) << c.text;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(t->argCount, c.args) << c.text;
    expFreeTree(tree);
    tree = nullptr;
  }
  // The size of a named type is worked out while parsing and arrives as a constant text, with no
  // node left to run.
  EXPECT_STREQ(parse("SIZEOFTYPE(REAL)")->text, "8");
  expFreeTree(tree);
  tree = parse("MID(S, ITEM 2, 3)");
  // ITEM leaves no trace in the tree; the arguments are listed as if commas alone had been used.
  EXPECT_EQ(shape(tree), "(k53 v100 2 3)");
}

// NUMBER references to the data area and to stored values hold an offset one lower than written,
// |VN100 giving 99 and |EN10 giving 9, while STRING and INTEGER ones keep theirs. In a pair joined
// by + the second address wins. An array with fewer subscripts than dimensions still has type
// ARRAY.
TEST_F(CompileTest, ReferencesAndElementReferences) {
  symbols({});
  struct Case {
    const char* text;
    int32_t kind, type, value, opClass;
  };
  const Case cases[] = {
      {"|12", EXK_DATA, TYPE_LOGICAL, 12, 0},
      {"|VS100", EXK_DATA, TYPE_STRING, 100, OPERAND_DATA},
      {"|VN100", EXK_DATA, TYPE_NUMBER, 99, OPERAND_DATA},
      {"|VI200", EXK_DATA, TYPE_INTEGER, 200, OPERAND_SYSINT},
      {"|VI32768", EXK_DATA, TYPE_INTEGER, 32768, OPERAND_SYSINT},
      {"|VI32768+|VI33792", EXK_DATA, TYPE_INTEGER, 33792, OPERAND_SYSINT},
      {"|VB1,7", EXK_DATA, TYPE_LOGICAL, 7, 0},
      {"|EN10", EXK_STORED, TYPE_NUMBER, 9, 0},
      {"|FN3,4", EXK_FIELD, TYPE_NUMBER, 3, OPERAND_FIELD},
      {"|FS3,4&", EXK_FIELD_REF, TYPE_STRING, 3, OPERAND_FIELD},
      {"|RI2", EXK_OPERAND, TYPE_INTEGER, 2, OPERAND_STACK_REF},
      {"|SN3", EXK_OPERAND, TYPE_NUMBER, 3, OPERAND_STACK},
      {"|WN4", EXK_VARIABLE, TYPE_NUMBER, 4, 0},
      {"|WS4&", EXK_OPERAND, TYPE_STRING, 4, OPERAND_FORM_NUMBER},
      {"|CS'a|b'", EXK_CONSTANT, TYPE_STRING, 0, 0},
      {"|CI-12", EXK_CONSTANT, TYPE_INTEGER, 0, 0},
      {"|CI$10", EXK_CONSTANT, TYPE_INTEGER, 0, 0},
      {"|CD31/12/2006", EXK_CONSTANT, TYPE_DATE, 0, 0},
      {"|VA10I2[1][2]", EXK_ARRAY_REF, TYPE_INTEGER, 10, OPERAND_DATA},
      {"|SA3S1CI4", EXK_ARRAY_REF, TYPE_STRING, 3, OPERAND_STACK},
      {"|VA10I2[1]", EXK_ARRAY_REF, TYPE_ARRAY, 10, OPERAND_DATA},
  };
  for (const Case& c : cases) {
    EXPR_TUPLE_T* t = parse(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(pendingError(), 0) << c.text;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(expWordType(t->opType), c.type) << c.text;
    // A constant carries its content in text, so the zeros in the CONSTANT rows are not compared.
    if (c.kind != EXK_CONSTANT) {
      EXPECT_EQ(t->value, c.value) << c.text;
      EXPECT_EQ(t->opClass, c.opClass) << c.text;
    }
    expFreeTree(tree);
    tree = nullptr;
  }
  EXPECT_STREQ(parse("|CS'a|b'")->text, "a|b");
  expFreeTree(tree);
  EXPECT_STREQ(parse("|CI$10")->text, "16");
  expFreeTree(tree);
  tree = parse("|FN3,4");
  // Both numbers of a field reference share one word, the first in the upper half: 3 * 65536 + 4 =
  // 196612.
  EXPECT_EQ(tree->extra, 3 << 16 | 4);
  expFreeTree(tree);
  // A leading & asks for the reference instead of the value, and an array gets a kind of its own
  // for this.
  tree = parse("&|VN100");
  EXPECT_EQ(tree->kind, EXK_BYREF);
  expFreeTree(tree);
  tree = parse("&|VA10I2");
  EXPECT_EQ(tree->kind, EXK_ARRAY_REF_BYREF);
}

// Only kind 1 is accepted. Entry 2 still returns its offset 60 but posts error 56, and an index
// outside 0 to 2 returns 0 with the same error.
TEST_F(CompileTest, FormVariableOffsetsComeFromTheFieldSegment) {
  // Entries of 24 bytes: the word at 4 is the offset, the low two bits of
  // byte 8 the kind (1: a plain variable).
  std::vector<uint8_t> fields(3 * PROG_FORM_FIELD_SIZE, 0);
  const struct {
    int32_t offset;
    uint8_t kind;
  } entries[] = {{0, 0}, {40, 1}, {60, 2}};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(&fields[size_t(i) * PROG_FORM_FIELD_SIZE + 4], &entries[i].offset, 4);
    // Bits 2 and 3 are set on purpose, so the kind is found only if the upper bits are masked off:
    // 0x0D & 3 is 1.
    fields[size_t(i) * PROG_FORM_FIELD_SIZE + 8] = uint8_t(entries[i].kind | 0x0C);
  }
  prog.fields = fields.data();
  prog.fieldCount = 3;
  const struct {
    int32_t n, offset;
    int error;
  } cases[] = {{1, 40, 0}, {2, 60, 56}, {3, 0, 56}, {-1, 0, 56}};
  for (const auto& c : cases) {
    errClear();
    EXPECT_EQ(progVarOffset(c.n), c.offset) << c.n;
    EXPECT_EQ(pendingError(), c.error) << c.n;
  }
  // The % makes the parser resolve the variable to a plain data reference at once. Its offset is
  // 40, and the NUMBER rule lowers it to 39.
  EXPR_TUPLE_T* t = parse("|WN1%");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(t->kind, EXK_DATA);
  EXPECT_EQ(t->value, 39);
  // The table is a local vector, so the global pointer is cleared before the test returns.
  prog.fields = nullptr;
  prog.fieldCount = 0;
}

TEST_F(CompileTest, StructMembersByNumberAndName) {
  // A struct of an INTEGER and a STRING member, named through the word in
  // front of each member record.
  b.add(0);
  // Added before symbols(), which copies the builder's data area. The returned offset is written
  // into the reference texts below.
  uint32_t desc = b.addStructDesc("Pair", {{PB_INTEGER, 0xFFFFFFFFu, "Count"}, {PB_STRING, 0xFFFFFFFFu, "Label"}});
  symbols({});
  // The member index is an ordinary constant subscript, CI1, which counts from 0 and so selects
  // the STRING member. The descriptor offset ends up in extra.
  std::string byNumber = "|VK8," + std::to_string(desc) + "CI1";
  EXPR_TUPLE_T* t = parse(byNumber.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(t->kind, EXK_STRUCT_REF);
  EXPECT_EQ(expWordType(t->opType), TYPE_STRING);
  EXPECT_EQ(t->extra, int32_t(desc));
  expFreeTree(tree);
  // A name is turned into the same index form, here the constant "0" for the first member. Case
  // does not matter, since "count" finds "Count".
  std::string byName = "|VK8," + std::to_string(desc) + ".count";
  t = parse(byName.c_str());
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(expWordType(t->opType), TYPE_INTEGER);
  ASSERT_NE(t->first, nullptr);
  EXPECT_STREQ(t->first->first->text, "0");
  expFreeTree(tree);
  std::string unknown = "|VK8," + std::to_string(desc) + ".Size";
  tree = parse(unknown.c_str());
  EXPECT_EQ(pendingError(), 4328);
  // The name is reported in upper case, not as it was typed.
  EXPECT_STREQ(errState.extra, "SIZE");
}

// Two types are checked for each root. 1 < 2.5 is compared as NUMBER but yields LOGICAL, and DT -
// DT2 works in DATETIME but yields TIMESPAN. The operation takes the type of the left DATETIME or
// TIMESPAN operand, so SPAN + DT differs from DT + SPAN in that alone. Parentheses around DT are
// enough to make the result STRING.
TEST_F(CompileTest, InferenceByRanksAndTheDateRule) {
  symbols({{"F", "|FS5,1"}, {"DT", "|VM10"}, {"DT2", "|VM40"}, {"SPAN", "|VP70"}});
  // opType is the type the operator works in, wanted the type its result is to have.
  struct Case {
    const char* text;
    int32_t opType, wanted;
  };
  const Case cases[] = {
      {"1 + 2.5", TYPE_NUMBER, TYPE_NUMBER},
      {"1 + 2", TYPE_INTEGER, TYPE_INTEGER},
      {"1 + 1E5", TYPE_REAL, TYPE_REAL},
      {"F = 5", TYPE_INTEGER, TYPE_LOGICAL},
      {"31/12/2006 - 1/1/2006", TYPE_NUMBER, TYPE_NUMBER},
      {"31/12/2006 + 1", TYPE_DATE, TYPE_DATE},
      {"1 + 31/12/2006", TYPE_DATE, TYPE_DATE},
      {"5 - 31/12/2006", TYPE_NUMBER, TYPE_NUMBER},
      {"DT - DT2", TYPE_DATETIME, TYPE_TIMESPAN},
      {"DT + SPAN", TYPE_DATETIME, TYPE_DATETIME},
      {"SPAN + DT", TYPE_TIMESPAN, TYPE_DATETIME},
      {"(DT) + SPAN", TYPE_DATETIME, TYPE_STRING},
      {"1 < 2.5", TYPE_NUMBER, TYPE_LOGICAL},
      {"ABS(1.5)", TYPE_NUMBER, TYPE_NUMBER},
      {"LENGTH('abc')", TYPE_STRING, TYPE_INTEGER},
      {"SQRT(4)", TYPE_REAL, TYPE_REAL},
  };
  for (const Case& c : cases) {
    EXPR_TUPLE_T* t = parse(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(pendingError(), 0) << c.text;
    EXPECT_EQ(expWordType(t->opType), c.opType) << c.text;
    EXPECT_EQ(expWordType(t->wanted), c.wanted) << c.text;
    expFreeTree(tree);
    tree = nullptr;
  }
}

// Gives the code words of a NUMBER literal by running the same conversion from text and copying
// the bytes. The vector has room for 12 bytes, so NUMBER_T must not outgrow that.
std::vector<int16_t> numberWords(const char* text) {
  NUMBER_T n{};
  apiTextToNumber(text, &n);
  std::vector<int16_t> w(6);
  std::memcpy(w.data(), &n, sizeof n);
  return w;
}

// Compares complete word sequences, so a change in the order or encoding of emitted code shows up
// here even if texts still evaluate correctly. A 32-bit value takes two words, low half first.
TEST_F(CompileTest, GoldenWords) {
  symbols({{"X", "|VN10"}, {"F", "|FS5,1"}});
  int32_t result = -2;
  std::vector<int16_t> expected = {W_CONST_NUMBER};
  for (int16_t w : numberWords("1")) expected.push_back(w);
  expected.push_back(W_CONST_NUMBER);
  for (int16_t w : numberWords("2.5")) expected.push_back(w);
  // 0x0101 is 8 * 32 + 1, the ADD kind with type NUMBER. The integer 1 was written directly as a
  // NUMBER constant, so no conversion word appears. The casts give the braced list the single
  // element type that the loop needs.
  for (int16_t w : {int16_t(0x0101), int16_t(W_OUTPUT_NUMBER), int16_t(0), int16_t(W_FAILED), int16_t(0)})
    expected.push_back(w);
  EXPECT_EQ(compile("1 + 2.5", -1, &result), expected);
  EXPECT_EQ(result, TYPE_NUMBER);

  // X is |VN10, so its offset word is 9. The target type is pushed as an INTEGER constant, and the
  // source type follows the convert word. Since the target 3 is known while compiling, the result
  // type is INTEGER.
  const std::vector<int16_t> convert = {6 * 32 + TYPE_NUMBER, 9, 0, W_CONST_INT, 3, 0, W_CONVERT, TYPE_NUMBER,
                                        W_OUTPUT_INT, 0, W_FAILED, 0};
  EXPECT_EQ(compile("CONVERT(X, 3)", -1, &result), convert);
  EXPECT_EQ(result, TYPE_INTEGER);

  // The STRING field converted to INTEGER; the literal stays INTEGER.
  const std::vector<int16_t> field = {2 * 32 + TYPE_STRING, 5, 1, W_CONST_INT, TYPE_INTEGER, 0, W_CONVERT,
                                      TYPE_STRING, W_CONST_INT, 5, 0, 19 * 32 + TYPE_INTEGER, W_OUTPUT_LOGICAL,
                                      0, W_FAILED, 0};
  // The conversion stands between the field and the literal, because it has to act on the field's
  // value before the 5 is pushed. The comparison word is 19 * 32 + INTEGER, 19 being the kind of
  // "=".
  EXPECT_EQ(compile("F = 5", -1, &result), field);
  EXPECT_EQ(result, TYPE_LOGICAL);

  // A failed parse with a type given leaves only the two trailing words.
  EXPECT_EQ(compile("1 +", TYPE_STRING, &result), (std::vector<int16_t>{W_FAILED, 0}));
  // The requested type is returned even though the parse failed, so the result type does not
  // reveal the failure; the pending error does.
  EXPECT_EQ(result, TYPE_STRING);
  errClear();
  // Without a requested type a failed text emits nothing at all, and the result is 0.
  EXPECT_TRUE(compile("1 +", -1, &result).empty());
  EXPECT_EQ(result, 0);
  errClear();
  const int16_t failed[] = {W_FAILED, 0};
  // A text that compiled properly ends at its output word and does not reach this pair, so running
  // into it is reported as error 56.
  expRun(failed);
  EXPECT_EQ(pendingError(), 56);
}

TEST_F(CompileTest, IfJumpsOverExactlyTheOtherBranch) {
  symbols({{"C", "|5"}});
  // Asking for STRING forces a conversion in the INTEGER branch only, so the two branches differ
  // in length and a wrong jump distance cannot pass unnoticed.
  std::vector<int16_t> w = compile("IF(C, 1, 'x')", TYPE_STRING);
  // C, false-jump, then (INTEGER 1 converted to STRING), jump, else.
  ASSERT_GE(w.size(), 20u);
  EXPECT_EQ(w[0], 6 * 32 + TYPE_LOGICAL);
  EXPECT_EQ(w[3], 71 + 992);
  size_t thenAt = 5;
  EXPECT_EQ(w[thenAt], W_CONST_INT);
  EXPECT_EQ(w[thenAt + 3], W_CONST_INT);   // the conversion to STRING
  EXPECT_EQ(w[thenAt + 4], TYPE_STRING);
  EXPECT_EQ(w[thenAt + 6], W_CONVERT);
  EXPECT_EQ(w[thenAt + 7], TYPE_INTEGER);
  size_t jumpAt = thenAt + 8;
  EXPECT_EQ(w[jumpAt], 70 + 992);
  size_t elseAt = jumpAt + 2;
  // A distance counts from the word that holds it. With the then branch at 5 and the jump at 13,
  // the else branch starts at 15, so w[4] has to be 11.
  EXPECT_EQ(size_t(4 + w[4]), elseAt) << "the false-jump lands on the else branch";
  // Looks for the STRING output word from the else branch on. The search has no bound and relies
  // on that word being emitted.
  size_t end = elseAt;
  while (w[end] != int16_t(31 * 32 + TYPE_STRING)) ++end;
  EXPECT_EQ(size_t(jumpAt + 1 + w[jumpAt + 1]), end) << "the jump lands after the else branch";
  // C is the symbol text "|5", so indicator 5 decides which branch runs.
  vm.indicators[5] = 1;
  evaluate("IF(C, 1, 'x')", TYPE_STRING);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(text(), "1");
  evaluate("IF(C, 2.5, 1)", TYPE_NUMBER);
  EXPECT_EQ(numberText(), "2.5");
  vm.indicators[5] = 0;
  // The else branch holds an INTEGER literal, yet it must arrive as a NUMBER like the other
  // branch.
  evaluate("IF(C, 2.5, 1)", TYPE_NUMBER);
  EXPECT_EQ(numberAsInt(), 1);
}

// R is a routine, so the recorded calls show whether the right operand was run at all.
TEST_F(CompileTest, AndEvaluatesItsRightOperandOnlyWhenTheLeftIsTrue) {
  symbols({{"A", "|5"}, {"GET_R", "-3"}});
  recordCalls();
  vm.indicators[5] = 0;
  evaluate("A AND R()", TYPE_INTEGER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 0);
  EXPECT_TRUE(calls.routines.empty());
  vm.indicators[5] = 1;
  evaluate("A AND R()", TYPE_INTEGER);
  EXPECT_EQ(calls.routines, std::vector<int32_t>{-3});
  // A true left operand passes the right one's value on unchanged, so the result is 7 and not 1.
  EXPECT_EQ(valReg.integer, 7) << "B's value";
  vm.indicators[5] = 0;
  evaluate("A OR R()", TYPE_INTEGER);
  // With A false OR has to run R, which adds a second call to the one made by AND.
  EXPECT_EQ(calls.routines.size(), 2u);
}

// A descriptor's count and codes must match one of the known combinations to get a pattern.
// Program messages and properties share pattern 23, and negative numbers are routines with pattern
// 24, which is not a send.
TEST_F(CompileTest, CallPatternsFromTheDescriptors) {
  descriptors[10] = desc(0, 0);
  descriptors[11] = desc(1, C_I);
  descriptors[12] = desc(1, C_S);
  descriptors[13] = desc(1, C_N);              // no pattern
  descriptors[20] = desc(2, C_S, C_S);
  descriptors[21] = desc(2, C_I, C_S, C_I);
  descriptors[22] = desc(2, C_I, C_S);
  descriptors[23] = desc(2, C_S, C_I);
  descriptors[24] = desc(2, C_N, C_I);
  descriptors[25] = desc(2, C_D, C_I);
  descriptors[26] = desc(2, C_I, C_I);
  descriptors[27] = desc(2, C_R, C_I);
  descriptors[30] = desc(3, C_I, C_I, C_I);
  descriptors[31] = desc(3, C_S, C_I, C_I);
  descriptors[32] = desc(3, C_I, C_I, C_S);
  descriptors[33] = desc(3, C_I, C_S, C_I);
  descriptors[34] = desc(3, C_S, C_S, C_I);
  descriptors[35] = desc(3, C_I, C_S, C_S);
  descriptors[36] = desc(3, C_S, C_S, C_S);    // no pattern
  // Bit 30 here and bit 32 in the next descriptor each lead to pattern 22, whatever the count
  // says. The shift is done in MSG_DESCRIPTOR_T, as bit 32 does not fit an int.
  descriptors[40] = desc(1, C_I) | MSG_DESCRIPTOR_T(1) << 30;
  descriptors[41] = desc(2, C_I) | MSG_DESCRIPTOR_T(1) << 32;
  descriptors[232] = desc(2, C_S, C_I);        // 232 answers REAL whatever it says
  // send tells whether the pattern goes through a message send; only the routine row and the two
  // rows without a pattern are false.
  struct Case {
    int32_t m, pattern, result;
    bool send;
  };
  const Case cases[] = {
      {10, 0, TYPE_INTEGER, true}, {11, 1, TYPE_INTEGER, true}, {12, 2, TYPE_STRING, true},
      {13, MSG_PATTERN_NONE, TYPE_INTEGER, false}, {20, 11, TYPE_STRING, true}, {21, 15, TYPE_INTEGER, true},
      {22, 10, TYPE_INTEGER, true}, {23, 6, TYPE_STRING, true}, {24, 7, TYPE_NUMBER, true},
      {25, 8, TYPE_DATE, true}, {26, 5, TYPE_INTEGER, true}, {27, 9, TYPE_REAL, true},
      {30, 12, TYPE_INTEGER, true}, {31, 13, TYPE_STRING, true}, {32, 14, TYPE_INTEGER, true},
      {33, 15, TYPE_INTEGER, true}, {34, 16, TYPE_STRING, true}, {35, 17, TYPE_INTEGER, true},
      {36, MSG_PATTERN_NONE, TYPE_INTEGER, false}, {40, 22, TYPE_INTEGER, true},
      {41, 22, TYPE_INTEGER, true}, {232, 9, TYPE_REAL, true}, {0, 23, TYPE_INTEGER, true},
      {1619, 23, TYPE_STRING, true}, {5000, 23, TYPE_STRING, true},
      {0x40000005, 23, TYPE_INTEGER, true}, {-4, 24, TYPE_STRING, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msgCallPattern(c.m), c.pattern) << c.m;
    EXPECT_EQ(msgPatternResult(c.m), c.result) << c.m;
    EXPECT_EQ(msgPatternIsSend(c.m), c.send) << c.m;
  }
  EXPECT_EQ(msgPatternArgs(13), &msgCallPatterns[MSG_PATTERN_PROGRAM]) << "no pattern: pattern 23's list";
  // The object system's own table: message 1 answers INTEGER with the object
  // only, 17 STRING with one INTEGER after it, 194 takes any arguments.
  msgSetDescriptorTable(nullptr);
  // The patterns agree with the descriptors above: 17 gets 6, as desc(2, C_S, C_I) does, and 232
  // stays at 9 with either table.
  const int32_t expected[][2] = {{1, 1}, {17, 6}, {194, MSG_PATTERN_VARIABLE}, {47, 0}, {232, 9}};
  for (const auto& e : expected) EXPECT_EQ(msgCallPattern(e[0]), e[1]) << e[0];
}

TEST_F(CompileTest, MessagesAndRoutinesInExpressions) {
  descriptors[100] = desc(2, C_I, C_I);     // pattern 5: one INTEGER after the object
  descriptors[232] = desc(2, C_I, C_I);
  // A name in a text is looked up with GET_ in front, so M finds GET_M. The symbol's text is the
  // message or routine number, with $ for hex and a negative number for a routine.
  symbols({{"GET_M", "100"}, {"GET_REALM", "232"}, {"GET_PROP", "$40000005"}, {"GET_Q", "5000"},
           {"GET_R", "-3"}, {"GET_T@2", "$1001"}});
  recordCalls();
  words[85] = 42;   // the implicit object

  // A property of the program without parentheses: to the object in system integer 85.
  evaluate("PROP", -1);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(calls.ids, std::vector<int32_t>{42});
  EXPECT_EQ(calls.messages, std::vector<int32_t>{0x40000005});
  EXPECT_EQ(valReg.type, TYPE_INTEGER);

  // A program message with "()": an INTEGER 0 is the object.
  calls = CALLS_T{};
  evaluate("Q()", -1);
  EXPECT_EQ(calls.ids, std::vector<int32_t>{0});
  EXPECT_EQ(calls.messages, std::vector<int32_t>{5000});

  // A program message with arguments: all but the object on the argument stack.
  calls = CALLS_T{};
  evaluate("Q(9, 'a', 2.5)", TYPE_INTEGER);
  EXPECT_EQ(calls.ids, std::vector<int32_t>{9});
  // The 9 became the object, so only 'a' and 2.5 are counted.
  EXPECT_EQ(calls.argCounts, std::vector<int32_t>{2});
  EXPECT_EQ(valReg.integer, 41);

  // A built-in message: the argument after the object is the pending argument.
  calls = CALLS_T{};
  evaluate("M(7, 9)", TYPE_INTEGER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(calls.ids, std::vector<int32_t>{7});
  EXPECT_EQ(calls.firsts, std::vector<int32_t>{9});
  // The 9 reached the message through the pending argument, so the argument stack stayed empty,
  // and the pending argument must be back at 0 once the send is over.
  EXPECT_EQ(calls.argCounts, std::vector<int32_t>{0});
  EXPECT_EQ(expEngine.pendingArgument, 0);
  std::vector<int16_t> w = compile("M(7, 9)", -1);
  // The save-argument-count word comes first.
  std::vector<int16_t> expected = {77 + 992, W_CONST_INT, 7, 0, W_CONST_INT, 9, 0, 74 + 992,
                                   3 * 32 + TYPE_INTEGER, 100, 0, W_OUTPUT_INT, 78 + 992, 0, W_FAILED, 0};
  // The object comes first, then the argument, then the send with the message number 100 in two
  // halves. The word 78 + 992 stands after the output word.
  EXPECT_EQ(w, expected);
  // Message 232 answers REAL.
  calls = CALLS_T{};
  // The recorder answers INTEGER 41, so the REAL 41.0 shows that the engine converts the answer
  // for this message.
  evaluate("REALM(1, 2)", -1);
  EXPECT_EQ(valReg.type, TYPE_REAL);
  EXPECT_EQ(valReg.real, 41.0);

  // A routine: every argument on the argument stack, the last pushed first; row 4.
  calls = CALLS_T{};
  w = compile("R(1, 'two', 3.5)", TYPE_INTEGER);
  // Only the last 13 words are compared, from the output of an argument to the end. The routine
  // number -3 appears as its two halves, -3 and -1.
  std::vector<int16_t> tail(w.end() - 13, w.end());
  const std::vector<int16_t> routine = {W_OUTPUT_NUMBER, 73 + 992, 76 + 992, 31 * 32 + TYPE_INTEGER, 73 + 992,
                                        4 * 32 + TYPE_INTEGER, -3, -1, W_OUTPUT_INT, 78 + 992, 0, W_FAILED, 0};
  EXPECT_EQ(tail, routine);
  evaluate("R(1, 'two', 3.5)", TYPE_INTEGER);
  EXPECT_EQ(calls.routines, std::vector<int32_t>{-3});
  EXPECT_EQ(calls.argCounts, std::vector<int32_t>{3});
  EXPECT_EQ(valReg.integer, 7);
  EXPECT_EQ(argStack.pending, 0) << "the argument count is restored";

  // The "@n" arity suffix finds an overloaded message.
  calls = CALLS_T{};
  // Three arguments look for "@2", since the first one is the object and is not counted.
  evaluate("T(1, 2, 3)", -1);
  EXPECT_EQ(calls.messages, std::vector<int32_t>{0x1001});

  // Three or more arguments cannot reach a built-in message's object.
  calls = CALLS_T{};
  errClear();
  // The refusal comes while compiling, so no words are left and no message can be sent.
  EXPECT_TRUE(compile("M(7, 8, 9)", -1).empty());
  EXPECT_EQ(pendingError(), 4379);
  EXPECT_TRUE(calls.messages.empty());
}

// Runs whole texts and compares their values as text. Operators group from the left here too, so
// 1+2*3 gives 9.
TEST_F(CompileTest, TextsRunEndToEnd) {
  symbols({{"X", "|VI200"}});
  words[200] = 6;
  // Compiled words are temporary: after each evaluation the top must be back where it started,
  // including after EVAL, which compiles a second text while the first one runs.
  uint32_t top = expEngine.top;
  evaluate("1+2", TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.type, TYPE_NUMBER);
  // The text itself yields INTEGER, and the requested type turns it into a NUMBER.
  EXPECT_EQ(numberAsInt(), 3);
  EXPECT_EQ(expEngine.top, top);
  struct Case {
    const char* text;
    int32_t type;
    const char* expected;
  };
  const Case cases[] = {
      {"1+2*3", -1, "9"},
      {"X * 2 - 1", TYPE_STRING, "11"},
      {"(1 + 2) * 3.5", TYPE_STRING, "10.5"},
      {"'ab' + 'cd'", -1, "abcd"},
      {"LENGTH('abc') + 1", -1, "4"},
      {"-X + 1", -1, "-5"},
      {"2 MAX X", -1, "6"},
      {"X = 6 AND X > 5", TYPE_INTEGER, "1"},
      {"CONVERT('12', 3) + 1", -1, "13"},
      {"12/31/2006 - 1/1/2006", TYPE_STRING, "364"},   // month, day, year
      {"1/1/2006 + 1 = 1/2/2006", TYPE_INTEGER, "1"},
      {"MID('Hello world', 2, 3)", -1, "ll"},   // two characters from position 3
      {"UPPERCASE('ab') + LEFT('cdef', 2)", -1, "ABcd"},
      {"POS('l', 'Hello') * 10", -1, "30"},
      {"EVAL('1+2*3')", -1, "9"},
  };
  for (const Case& c : cases) {
    evaluate(c.text, c.type);
    EXPECT_EQ(pendingError(), 0) << c.text;
    // Values of other types are converted to STRING, so one expected text serves every row.
    if (valReg.type != TYPE_STRING) {
      valConvert(valReg.type, TYPE_STRING);
      valSetTextLength();
    }
    EXPECT_EQ(text(), c.expected) << c.text;
    EXPECT_EQ(expEngine.top, top) << c.text;
  }
}

// The rule covers the whole text: references, names, calls, comparisons, logic and powers are
// refused, and so are malformed texts, all with the one error code.
TEST_F(CompileTest, RestrictedTextsAcceptOnlyLiteralArithmetic) {
  descriptors[100] = desc(2, C_I, C_I);
  symbols({{"GET_M", "100"}, {"X", "|VI200"}});
  recordCalls();
  const char* refused[] = {"|FS5,1", "M", "M(1, 2)", "DEREFDW(0,0)", "X", "1 < 2", "1 AND 2", "2 ^ 3",
                           "&5", "12abc", "1 +", "(1"};
  for (const char* t : refused) {
    int32_t mark = expCodeIndex();
    errClear();
    expEvalRestricted(t, TYPE_NUMBER);
    EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE) << t;
    // A refused text must not move the code index, even though a type was requested. Unrestricted
    // compilation leaves two trailing words in that case.
    EXPECT_EQ(expCodeIndex(), mark) << t;
    errClear();
    EXPECT_TRUE(compile(t, TYPE_NUMBER, nullptr, 1).empty()) << t << ": nothing emitted";
  }
  // M would resolve to a message here, so the empty lists show that refusal happens before
  // anything is sent.
  EXPECT_TRUE(calls.ids.empty() && calls.messages.empty() && calls.routines.empty());
  errClear();
  // The quiet setting outlasts the call, so it is switched off again before the next checks depend
  // on pending errors.
  errSetQuiet(true);
  expEvalRestricted("DEREFDW(0,0)", TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0) << "posted quietly";
  errSetQuiet(false);
  errClear();
  // Grouped from the left: 3 * -3 is -9, and -9 / 2 is -4.5. A sign on a literal is accepted
  // within restricted texts.
  expEvalRestricted("(1 + 2) * -3 / 2", TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(numberText(), "-4.5");
  // A string literal is accepted as well and takes part in the sum as a number, 5 + 1.
  expEvalRestricted("'5' + 1", TYPE_INTEGER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 6);
  // A refusal belongs to its own text: a parse after it reads its text whole.
  expEvalRestricted("X", TYPE_NUMBER);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(shape(parse("1 + 2")), "(+ 1 2)");
  EXPECT_EQ(pendingError(), 0);
  expFreeTree(tree);
  tree = nullptr;
  parse("1 +");
  EXPECT_EQ(pendingError(), EXP_ERR_NAME) << "a plain parse reports its own error, not a refusal";
}

// The switch can be set and read back, but the date sum still has type DATE. It is reset at the
// end because it outlives the fixture.
TEST_F(CompileTest, OptionSwitchIsKept) {
  expSetOptionSwitch(5);
  EXPECT_EQ(expOptionSwitch(), 5);
  EXPECT_EQ(shape(parse("31/12/2006 + 1")), "(+ 31/12/2006 1)");
  EXPECT_EQ(expWordType(tree->opType), TYPE_DATE) << "the switch changes no inference";
  expSetOptionSwitch(0);
}
}  // namespace
