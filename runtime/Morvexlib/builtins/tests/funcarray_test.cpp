// The array built-ins through the expression engine: arguments taken off the
// value stack in their order, the value converted to the element type, the
// array or answer pushed back, and the stack left balanced; with them the
// struct and array access by computed indices that pushes the arrays.
#include "arrtestenv.h"

namespace {
// Runs short programs in assembler text through the expression engine and checks the value
// register, the variables and the stacks. A test first declares descriptors and variables, then
// calls fillVars, which installs them and writes the contents remembered in vars; code that reads
// the variables can run only after that. run assembles and executes a program, and intOf appends
// the output of an INTEGER and reads it from valReg. The program pieces come from arrayArg, words
// and num, whose order must match the order in which the handlers pop items and read inline words.
class ArrayFuncTest : public ArrayOpsTest {
 protected:
  // Code that pushes the variable's array (arrayrefarg without items).
  static std::string arrayArg(uint32_t var, uint32_t desc, std::vector<int32_t> items = {},
                              int32_t varClass = OPERAND_DATA) {
    std::string s;
    // Pushed last to first, since popReference stores the item it pops first as the first index:
    // for {2, 1} the code pushes 1, then 2.
    for (auto it = items.rbegin(); it != items.rend(); ++it) s += "CONST INTEGER " + std::to_string(*it) + "; ";
    // Count, class, variable and descriptor, in the order popReference reads them as 32-bit inline
    // values.
    return s + "OP arrayrefarg; " + words(int32_t(items.size())) + words(varClass) + words(int32_t(var)) +
           words(int32_t(desc));
  }
  static std::string words(int32_t v) {
    // Low half first, each half as a signed 16-bit number: 70000 becomes WORD 4464 and WORD 1.
    return "WORD " + std::to_string(int16_t(v & 0xFFFF)) + "; WORD " + std::to_string(int16_t(uint32_t(v) >> 16)) + "; ";
  }
  static std::string num(int32_t v) { return "CONST INTEGER " + std::to_string(v) + "; "; }
  // Runs code; expects a balanced value stack and string count.
  void run(const std::string& text, int expectedError = 0) {
    std::string failure;
    code = exasmCode(text, &failure);
    // A failed assembly leaves only run; intOf would go on and read whatever the register holds.
    ASSERT_TRUE(failure.empty()) << failure << " in " << text;
    uint32_t top = expEngine.top;
    uint16_t strings = expEngine.liveStrings;
    expRun(code.data());
    EXPECT_EQ(pendingError(), expectedError) << text;
    // The balance is asked only of runs meant to succeed, as an error ends a run midway.
    if (!expectedError) {
      EXPECT_EQ(expEngine.top, top) << text;
      EXPECT_EQ(expEngine.liveStrings, strings) << text;
    }
  }
  int32_t intOf(const std::string& text) {
    run(text + "OUTPUT INTEGER");
    return valReg.integer;
  }
  // An INTEGER (or other) array variable with its contents.
  uint32_t intVar(uint32_t desc, const std::vector<int64_t>& v) {
    uint32_t var = arrayVar(desc);
    // Only remembers the contents; fillVars writes them once the variables are installed.
    vars.push_back({var, desc, v});
    return var;
  }
  // Call it after the last intVar: a variable declared later gets neither descriptor nor values
  // here.
  void fillVars() {
    install();
    for (const Var& x : vars) {
      arrSetDescriptor(arrayAt(x.var), arrCopyDataDesc(arrDescAt(x.desc)));
      setInts(arrayAt(x.var), x.values);
    }
  }
  struct Var {
    uint32_t var, desc;
    std::vector<int64_t> values;
  };
  std::vector<Var> vars;
  std::vector<int16_t> code;
};

TEST_F(ArrayFuncTest, SortPushesASortedCopyAndLeavesTheVariable) {
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = intVar(desc, {3, 1, 2});
  fillVars();
  run(arrayArg(a, desc) + "OP SORTARRAY; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{1, 2, 3}));
  // The sort worked on the pushed copy, so the variable keeps its old order.
  EXPECT_EQ(ints(arrayAt(a)), (std::vector<int64_t>{3, 1, 2}));
  run(arrayArg(a, desc) + num(object->id) + num(MSG_COMPARE) + "OP sortarrayex; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{1, 2, 3}));
  // Shows that the comparison really went through the object's method; the next check shows that
  // its arguments were taken off again.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(argStack.top, 0);
}

// One search: the answer is a 0-based index, -1 for not found, or the number of matches for the
// counting operations.
struct ValueCase {
  const char* op;
  bool withMethod;
  int32_t value;
  std::vector<int64_t> elements;
  int32_t answer;
};

TEST_F(ArrayFuncTest, SearchesTakeTheValueFirstAndTheArraySecond) {
  const ValueCase cases[] = {
      {"BINARYSEARCHARRAY", false, 5, {1, 3, 5, 7}, 2},
      {"BINARYSEARCHARRAY", false, 4, {1, 3, 5, 7}, -1},
      {"BINARYSEARCHARRAY", false, 4, {}, -1},
      {"COUNTARRAY", false, 2, {2, 1, 2}, 2},
      {"SEARCHARRAY", false, 2, {2, 1, 2}, 0},
      {"SEARCHARRAY", false, 9, {2, 1, 2}, -1},
      {"binarysearcharrayex", true, 7, {1, 3, 5, 7}, 3},
      {"countarrayex", true, 2, {2, 1, 2}, 2},
      {"searcharrayex", true, 1, {2, 1, 2}, 1},
  };
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  std::vector<uint32_t> v;
  // All variables are made before the single fillVars call, so the cases run in a second loop.
  for (const ValueCase& c : cases) v.push_back(intVar(desc, c.elements));
  fillVars();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ValueCase& c = cases[i];
    std::string tail = c.withMethod ? num(object->id) + num(MSG_COMPARE) : "";
    // The value lies deepest, then the array, then object and method for the variants that compare
    // by a method. Throughout these tests the WORD after such an operation is 3 with an INTEGER
    // value and 0 with a string.
    EXPECT_EQ(intOf(num(c.value) + arrayArg(v[i], desc) + tail + "OP " + c.op + "; WORD 3; "), c.answer) << c.op;
  }
  EXPECT_EQ(argStack.top, 0);
}

TEST_F(ArrayFuncTest, TheValueIsConvertedToTheElementType) {
  uint32_t ints = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t texts = b.addArrayDesc(PB_STRING, DESC_NONE, {0});
  uint32_t a = intVar(ints, {4, 5, 6});
  // Made without intVar, because fillVars would write integers into it; its descriptor and texts
  // are set by hand below.
  uint32_t t = arrayVar(texts);
  fillVars();
  arrSetDescriptor(arrayAt(t), arrCopyDataDesc(arrDescAt(texts)));
  setTexts(arrayAt(t), {"7", "12", "12"});
  // "5" is converted to the INTEGER 5, found at index 1 of {4, 5, 6}.
  EXPECT_EQ(intOf("CONST STRING \"5\"; " + arrayArg(a, ints) + "OP SEARCHARRAY; WORD 0; "), 1);
  // Here 12 becomes the text "12", which occurs twice.
  EXPECT_EQ(intOf(num(12) + arrayArg(t, texts) + "OP COUNTARRAY; WORD 3; "), 2);
  // Under a live text of its own, the pushed value and array come off correctly.
  run("CONST STRING \"outer\"; " + num(12) + arrayArg(t, texts) + "OP SEARCHARRAY; WORD 3; POP INTEGER; OUTPUT STRING");
  EXPECT_STREQ(valReg.text, "outer");
}

TEST_F(ArrayFuncTest, AnArrayWithoutDescriptorAnswersMinusOne) {
  install();
  // PUSH ARRAY pushes the register's array, which has no descriptor.
  for (const char* op : {"SEARCHARRAY", "COUNTARRAY", "BINARYSEARCHARRAY"})
    EXPECT_EQ(intOf(num(5) + "PUSH ARRAY; OP " + op + "; WORD 3; "), -1) << op;
  // Without a descriptor there is no element type to convert to, yet a string value must still
  // come off the stack, which run checks by the string count.
  EXPECT_EQ(intOf("CONST STRING \"x\"; PUSH ARRAY; OP SEARCHARRAY; WORD 0; "), -1);
  run(num(5) + "PUSH ARRAY; OP FILLARRAY; WORD 3; OUTPUT ARRAY");
  EXPECT_EQ(valReg.arrayValue.descriptor, nullptr);
}

TEST_F(ArrayFuncTest, MinimumMaximumReverseAndSize) {
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = intVar(desc, {3, 7, 7});
  uint32_t e = intVar(desc, {});
  fillVars();
  // Of the equal maxima at 1 and 2 the first index is answered.
  EXPECT_EQ(intOf(arrayArg(a, desc) + "OP MAXARRAY; "), 1);
  EXPECT_EQ(intOf(arrayArg(a, desc) + "OP MINARRAY; "), 0);
  EXPECT_EQ(intOf(arrayArg(e, desc) + "OP MINARRAY; "), -1);
  EXPECT_EQ(intOf(arrayArg(a, desc) + num(object->id) + num(MSG_COMPARE) + "OP maxarrayex; "), 1);
  EXPECT_EQ(intOf(arrayArg(a, desc) + "OP SIZEOFARRAY; "), 3);
  run(arrayArg(a, desc) + "OP REVERSEARRAY; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{7, 7, 3}));
  run(arrayArg(a, desc) + "OP SHUFFLEARRAY; OUTPUT ARRAY");
  // The order after a shuffle is not predictable, so only the size is checked.
  EXPECT_EQ(arrDimSize(&valReg.arrayValue, 0), 3);
}

TEST_F(ArrayFuncTest, CopyResizeAndFill) {
  uint32_t fixed = b.addArrayDesc(PB_INTEGER, DESC_NONE, {5});
  uint32_t dynamic = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t f = intVar(fixed, {1, 2, 3, 4, 5});
  uint32_t d = intVar(dynamic, {1, 2});
  fillVars();
  // The two numbers are the first and last index, and the last is cut to the array: 1 to 10 over
  // five elements gives indices 1 to 4.
  run(arrayArg(f, fixed) + num(1) + num(10) + "OP COPYARRAY; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{2, 3, 4, 5}));
  // A first index above the last gives an empty array that still has its descriptor and element
  // type.
  run(arrayArg(f, fixed) + num(3) + num(1) + "OP COPYARRAY; OUTPUT ARRAY");
  ASSERT_NE(valReg.arrayValue.descriptor, nullptr);
  EXPECT_EQ(arrElemType(valReg.arrayValue.descriptor), TYPE_INTEGER);
  EXPECT_EQ(arrDimSize(&valReg.arrayValue, 0), 0);

  run(arrayArg(f, fixed) + num(8) + "OP RESIZEARRAY; OUTPUT ARRAY", ARR_ERR_FIXED);
  EXPECT_EQ(ints(arrayAt(f)), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // The pending error must go before the next run, which expects none.
  errClear();
  run(arrayArg(d, dynamic) + num(4) + "OP RESIZEARRAY; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{1, 2, 0, 0}));
  // Starts from {1, 2} again because the resize before changed only the pushed copy; the new
  // elements now get the converted "9" instead of 0.
  run(arrayArg(d, dynamic) + num(4) + "CONST STRING \"9\"; OP resizearrayex; WORD 0; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{1, 2, 9, 9}));
  run(arrayArg(f, fixed) + num(4) + num(9) + "OP resizearrayex; WORD 3; OUTPUT ARRAY", ARR_ERR_FIXED);
  errClear();
  run(num(6) + arrayArg(d, dynamic) + "OP FILLARRAY; WORD 3; OUTPUT ARRAY");
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{6, 6}));
  run(num(6) + arrayArg(f, fixed) + num(3) + num(9) + "OP fillarrayex; WORD 3; OUTPUT ARRAY");
  // The range 3 to 9 is cut to indices 3 and 4; the elements before it stay.
  EXPECT_EQ(ints(&valReg.arrayValue), (std::vector<int64_t>{1, 2, 3, 6, 6}));
  EXPECT_EQ(ints(arrayAt(f)), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(ArrayFuncTest, ElementsAndMembersByComputedIndices) {
  uint32_t grid = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3, 2});
  uint32_t sd = b.addStructDesc("S", {{PB_INTEGER}, {PB_STRING}});
  uint32_t g = intVar(grid, {1, 2, 3, 4, 5, 6});
  uint32_t s = structVar(sd);
  fillVars();
  // fillVars serves only the arrays in vars, so the struct gets its descriptor here, and its text
  // goes to offset 4, behind the 4-byte INTEGER.
  sdtSetDescriptor(structAt(s), sdtDescAt(sd));
  elemStoreText(structAt(s)->data + 4, "member", 6);
  // In a 3 by 2 grid, {2, 1} is element 2 * 2 + 1 = 5 counted from 0, which holds 6.
  EXPECT_EQ(intOf(arrayArg(g, grid, {2, 1})), 6);
  // One index of two leaves a row, itself an array of 2 elements.
  EXPECT_EQ(intOf(arrayArg(g, grid, {1}) + "OP SIZEOFARRAY; "), 2);

  auto refWords = [&](const char* op, uint32_t var, uint32_t desc, std::vector<int32_t> items) {
    std::string s;
    for (auto it = items.rbegin(); it != items.rend(); ++it) s += num(*it);
    return s + "OP " + op + "; " + words(int32_t(items.size())) + words(OPERAND_DATA) + words(int32_t(var)) +
           words(int32_t(desc));
  };
  run(refWords("arrayrefsizeofarray", g, grid, {1}) + "OUTPUT INTEGER");
  EXPECT_EQ(valReg.integer, 2);
  run(refWords("addressofarray", g, grid, {1, 1}) + "OUTPUT ADDRESS");
  // {1, 1} is element 1 * 2 + 1 = 3, at 4 bytes each; the address is narrowed to 32 bits just as
  // addressOfReference does.
  EXPECT_EQ(valReg.address, uint32_t(reinterpret_cast<uintptr_t>(arrayAt(g)->data + 3 * 4)));
  run(refWords("structrefarg", s, sd, {1}) + "OUTPUT STRING");
  EXPECT_STREQ(valReg.text, "member");
  // Without items the reference stands for the whole array.
  run(refWords("arrayrefbyref", g, grid, {}) + "OUTPUT VARIANT");
  const VALUE_REF_T* r = valVariantRef(&valReg.variant);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, TYPE_ARRAY);
  // Index 5 is beyond the first dimension of 3, so the load fails with the string already pushed
  // and loadReference stops the run.
  run(refWords("arrayrefarg", g, grid, {5, 0}) + "OUTPUT INTEGER", VAL_ERR_INDEX);
  EXPECT_EQ(valReg.type, TYPE_STRING);   // the run ended with an empty text
}
}  // namespace
