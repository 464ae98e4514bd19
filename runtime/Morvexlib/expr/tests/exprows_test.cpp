// Operand rows (constants, fields, messages, routines, operands, variables,
// stored expressions) and the result row OUTPUT.
#include <cstring>

#include "datetime.h"
#include "exptestenv.h"
#include "number.h"

namespace {

// Each test runs a short row code through the expression engine and then checks the shared value
// register `valReg`, the pending error and the engine's stack counters. Codes come either from
// assembler text through `run` or from an `ExprAsm` chain through `runCode`, which is needed for
// binary records and data positions. `ExprCallTest` puts recording fakes behind the object hooks,
// so message and routine rows can be checked from both sides: what the callee saw and what the
// register holds afterwards. The tests at the end compare variables with equal constants and read
// past the data area.
TEST_F(ExprTest, StringConstantWords) {
  ExprAsm a;
  a.constString("abc").output(TYPE_STRING);
  std::vector<int16_t> w = a.code();
  // An assertion, because the checks below index up to `w[4]`.
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0], expRowWord(EXP_ROW_CONSTANT, TYPE_STRING));
  EXPECT_EQ(w[1], 3);
  // Two characters share a word, the first in the low byte: 'a' (0x61) and 'b' (0x62) give 0x6261.
  // An odd last character gets a word of its own with a zero high byte.
  EXPECT_EQ(w[2], int16_t('a' | 'b' << 8));
  EXPECT_EQ(w[3], int16_t('c'));
  EXPECT_EQ(w[4], expRowWord(EXP_ROW_OUTPUT, TYPE_STRING));   // follows at once
  runCode(a);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(expEngine.liveStrings, 0);
}

TEST_F(ExprTest, ConstantCells) {
  // INTEGER output exposes the whole stack cell, so it shows how each small type was widened: 200
  // as UCHAR gives 200 - 256 = -56, while SHORT -1 gives 65535. BOOLEAN constants keep only the
  // low bit, so 6 gives 0 and 3 gives 1.
  struct { const char* code; int32_t integer; } cells[] = {
      {"CONST UCHAR 200; OUTPUT INTEGER", -56},       // the low byte, sign-extended
      {"CONST CHAR 0x17F; OUTPUT INTEGER", 127},
      {"CONST USHORT 65535; OUTPUT INTEGER", 65535},  // zero-extended
      {"CONST SHORT -1; OUTPUT INTEGER", 65535},
      {"CONST BOOLEAN 6; OUTPUT INTEGER", 0},
      {"CONST BOOLEAN 3; OUTPUT INTEGER", 1},
      {"CONST LOGICAL 1; OUTPUT LOGICAL", 1},
      {"CONST UINTEGER -2; OUTPUT UINTEGER", -2},
  };
  for (const auto& c : cells) {
    run(c.code);
    EXPECT_EQ(valReg.integer, c.integer) << c.code;
  }
  run("CONST REAL 2.5; OUTPUT REAL");
  EXPECT_EQ(valReg.real, 2.5);
  run("CONST CURRENCY -15000; OUTPUT CURRENCY");
  // CURRENCY is held as an integer scaled by 10000; the assembler text takes that raw integer, so
  // -15000 here means -1.5.
  EXPECT_EQ(valReg.big, -15000);
  run("CONST ADDRESS 4096; OUTPUT ADDRESS");
  EXPECT_EQ(valReg.address, 4096u);
  run("CONST NUMBER -12.5; OUTPUT NUMBER");
  std::vector<uint8_t> number = exasmDecimalRecord(TYPE_NUMBER, "-12.5");
  EXPECT_EQ(std::memcmp(&valReg.number, number.data(), sizeof(NUMBER_T)), 0);
  run("CONST DECIMAL 3.25; OUTPUT DECIMAL");
  std::vector<uint8_t> decimal = exasmDecimalRecord(TYPE_DECIMAL, "3.25");
  EXPECT_EQ(std::memcmp(&valReg.decimal, decimal.data(), sizeof(DECIMAL_T)), 0);
  // Three different values, so that a shifted or swapped field cannot pass the minute check by
  // chance.
  TIME_OF_DAY_T t{7, 8, 9};
  ExprAsm a;
  a.constRecord(TYPE_TIME, &t, sizeof t).output(TYPE_TIME);
  runCode(a);
  EXPECT_EQ(valReg.time.minute, 8);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.type, TYPE_TIME);
}

TEST_F(ExprTest, DateConstantTakesTheYearRule) {
  // The date settings are global, so they are saved here and put back at the end for the tests
  // that follow.
  DATE_SETTINGS_T saved = dateSettings;
  dateSettings.fourDigit = 1;
  dateSettings.epoch = 30;
  NUMBER_T early;
  numFromInt(dateDayNumber(50, 3, 1), &early);
  ExprAsm date, number;
  // Both codes carry the same bytes and both give out NUMBER. Only the constant's type differs, so
  // a changed year can come only from the DATE constant: with epoch 30, year 50 becomes 1950,
  // while the NUMBER constant keeps year 50.
  date.constRecord(TYPE_DATE, &early, sizeof early).output(TYPE_NUMBER);
  number.constRecord(TYPE_NUMBER, &early, sizeof early).output(TYPE_NUMBER);
  runCode(date);
  EXPECT_EQ(numToInt(&valReg.number), dateDayNumber(1950, 3, 1));
  runCode(number);
  EXPECT_EQ(numToInt(&valReg.number), dateDayNumber(50, 3, 1));
  dateSettings = saved;
}

TEST_F(ExprTest, FieldRow) {
  // The fake writes the file and field numbers into the text, so "f3.4" also proves that they
  // arrive in that order. It returns the length without the NUL.
  valHooks.getFieldValue = [](int32_t file, int32_t field, char* buffer, int32_t, int32_t) -> int32_t {
    int n = std::snprintf(buffer, 32, "f%d.%d", file, field);
    return n;
  };
  valHooks.getFieldBCD = [](int32_t, int32_t field, NUMBER_T* n) { numFromInt(field, n); };
  run("FIELD STRING 3 4; OUTPUT STRING");
  EXPECT_EQ(text(), "f3.4");
  run("FIELD NUMBER 3 21; OUTPUT NUMBER");
  EXPECT_EQ(numToInt(&valReg.number), 21);
  // A leftover value, so that the zero checked below must have been written by the row.
  valReg.real = 9;
  run("FIELD REAL 3 4; OUTPUT REAL");   // the typed read gives no value: zero
  EXPECT_EQ(valReg.real, 0.0);
  EXPECT_EQ(pendingError(), 0);
  run("FIELD ROWID 3 4; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), EXP_ERR_INVALID);
}

// Recording fakes of the object system.
struct OBJ_FAKE_T {
  // What the last call received. `fakeSend` fills the first four and `fakeRoutine` the last.
  int32_t objectId, message, first, second, routine;
  // The engine's `expressionCall` as it stood inside the callee; it cannot be checked after the
  // run, when it is back to its old value.
  int32_t flagDuringCall;
  // The type the fake leaves in `valReg.type`, which tells the engine how to take `answer`.
  int32_t answerType;
  int32_t answer;
  int hasLength;
  // When not zero, the fake posts this error and still answers normally.
  int postError;
  int calls;
};
OBJ_FAKE_T fake;
// Only the addresses matter: the element's index is the object id, and the contents are not read.
int32_t objectIds[8];

// Ids 1 to 7 exist. Id 0 gives null like the ids out of range, which lets `fakeSend` record 0 for
// "no object".
void* fakeFromId(int32_t id) { return id > 0 && id < 8 ? &objectIds[id] : nullptr; }
// Shared end of both fakes. It samples the engine's flag while the call is still running, then
// posts the error if one is set, then sets the answer's type.
int32_t fakeAnswer() {
  ++fake.calls;
  fake.flagDuringCall = expEngine.expressionCall;
  if (fake.postError) error(fake.postError);
  valReg.type = fake.answerType;
  return fake.answer;
}
int32_t fakeSend(void* object, int32_t m, int32_t first, int32_t second) {
  // Turns the pointer back into its id by its distance from the array's start: `&objectIds[3] -
  // objectIds` is 3.
  fake.objectId = object ? int32_t(static_cast<int32_t*>(object) - objectIds) : 0;
  fake.message = m;
  fake.first = first;
  fake.second = second;
  return fakeAnswer();
}
int32_t fakeRoutine(int32_t r) {
  fake.routine = r;
  return fakeAnswer();
}

class ExprCallTest : public ExprTest {
 protected:
  void SetUp() override {
    // The base fixture resets all engine hooks, so it must run before the fakes are installed.
    ExprTest::SetUp();
    fake = OBJ_FAKE_T{};
    expHooks.objFromId = fakeFromId;
    expHooks.objSend = fakeSend;
    expHooks.objCallRoutine = fakeRoutine;
    expHooks.objAnswerHasLength = [] { return fake.hasLength; };
  }
};

// Answers travel as `int32_t`, so an address passes through whole only if it fits in 32 bits.
int32_t address(const void* p) { return int32_t(reinterpret_cast<uintptr_t>(p)); }

TEST_F(ExprCallTest, MessageAnswers) {
  fake.answerType = TYPE_INTEGER;
  fake.answer = 42;
  // Starts from a known 0, so the later checks show the flag raised during the call and put back
  // after it.
  expEngine.expressionCall = 0;
  // The first constant becomes the message's first argument through the pending-argument row; the
  // second, 3, is the object id. The unused second argument arrives as 0, and the pending argument
  // is used up by the call.
  run("CONST INTEGER 31; OP pending-argument; CONST INTEGER 3; MESSAGE INTEGER 300; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 42);
  EXPECT_EQ(fake.objectId, 3);
  EXPECT_EQ(fake.message, 300);
  EXPECT_EQ(fake.first, 31);
  EXPECT_EQ(fake.second, 0);
  EXPECT_EQ(fake.flagDuringCall, 1);
  EXPECT_EQ(expEngine.expressionCall, 0);
  EXPECT_EQ(expEngine.pendingArgument, 0);

  // A STRING answer is the address of its text, counted up to its NUL.
  static const char answer[] = "hello\0tail";
  fake.answerType = TYPE_STRING;
  fake.answer = address(answer);
  run("CONST INTEGER 3; MESSAGE STRING 5; OUTPUT STRING");
  EXPECT_EQ(text(), "hello");
  // A zero address is a valid STRING answer and reads as the empty string.
  fake.answer = 0;
  run("CONST INTEGER 3; MESSAGE STRING 5; OUTPUT STRING");
  EXPECT_EQ(text(), "");
  // With the answer-length flag the length the object system set stands.
  fake.hasLength = 1;
  // Stands in for the length the object system would set. "hello", the NUL and "tail" make 10
  // characters, so the text now runs past the inner NUL.
  valReg.textLength = 10;
  fake.answer = address(answer);
  run("CONST INTEGER 3; MESSAGE STRING 5; OUTPUT STRING");
  EXPECT_EQ(text(), std::string(answer, 10));
  // The string spilled before the call is back after a non-STRING answer.
  fake.hasLength = 0;
  fake.answerType = TYPE_INTEGER;
  fake.answer = 6;
  // "kept" is in the register when the message is sent, so it has to be spilled and brought back
  // around the call. The INTEGER output then takes the 6 and leaves the string in the register.
  run("CONST STRING \"kept\"; CONST INTEGER 3; MESSAGE INTEGER 5; OUTPUT INTEGER");
  EXPECT_EQ(valReg.integer, 6);
  EXPECT_EQ(text(), "kept");
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprCallTest, MessageThatPostsAnErrorEndsTheExpression) {
  fake.answerType = TYPE_INTEGER;
  fake.answer = 42;
  fake.postError = 4379;
  // The constant 9 would become the result if the code went on after the message; the callee's own
  // answer of 42 must not show up either.
  run("CONST STRING \"kept\"; CONST INTEGER 3; MESSAGE INTEGER 5; CONST INTEGER 9; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), 4379);
  EXPECT_STRNE(errState.extra, EXP_STACK_TEXT);
  // The error stop leaves an empty STRING in the register, whatever type the code was to give out.
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(valReg.integer, 0);   // nothing after the message ran
  EXPECT_EQ(expEngine.expressionCall, 0);
}

TEST_F(ExprCallTest, RoutineAnswers) {
  fake.answerType = TYPE_INTEGER;
  fake.answer = -5;
  run("ROUTINE INTEGER 12; OUTPUT INTEGER");
  EXPECT_EQ(fake.routine, 12);
  EXPECT_EQ(valReg.integer, -5);
  // A routine answering in the register's own buffer keeps its length.
  expHooks.objCallRoutine = [](int32_t) -> int32_t {
    // Copies the terminating NUL as well, while the length is 5. Counting up to the first NUL
    // would cut the text to "ab".
    std::memcpy(valReg.text, "ab\0cd", 6);
    valReg.textLength = 5;
    valReg.type = TYPE_STRING;
    return address(valReg.text);
  };
  run("ROUTINE STRING 1; OUTPUT STRING");
  EXPECT_EQ(text(), std::string("ab\0cd", 5));
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprTest, OperandRow) {
  double real = 2.5;
  uint32_t realAt = data.addValue(TYPE_REAL, &real);
  uint32_t textAt = data.addString(10, "hi");
  // Installed after both values are added, before any code reads them.
  data.install();
  ExprAsm a;
  // Operands take the position as `addValue` returned it; the variable rows of the next test take
  // one less for types other than STRING.
  a.operand(TYPE_REAL, makeOperand(OPERAND_DATA, TYPE_REAL, int32_t(realAt))).output(TYPE_REAL);
  runCode(a);
  EXPECT_EQ(valReg.real, 2.5);
  ExprAsm s;
  s.operand(TYPE_STRING, makeOperand(OPERAND_DATA, TYPE_STRING, int32_t(textAt))).output(TYPE_STRING);
  runCode(s);
  EXPECT_EQ(text(), "hi");
  EXPECT_EQ(pendingError(), 0);
  // A failing fetch takes the error stop.
  ExprAsm bad;
  // Position 100000 lies far outside the data area. The constant 9 after it must not reach the
  // register, which the final check for 0 shows.
  bad.operand(TYPE_INTEGER, makeOperand(OPERAND_DATA, TYPE_REAL, 100000)).constInt(TYPE_INTEGER, 9);
  bad.output(TYPE_INTEGER);
  runCode(bad);
  EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(valReg.integer, 0);
}

TEST_F(ExprTest, VariableRow) {
  // INTEGER variable 12 reads the word at `SI_RESULT`.
  words[SI_RESULT] = 123;
  run("VAR INTEGER 12; OUTPUT INTEGER");
  EXPECT_EQ(valReg.integer, 123);
  struct { uint8_t indicator; int32_t pushed; } logical[] = {{0, 1}, {1, 0}};
  for (const auto& c : logical) {
    vm.indicators[5] = c.indicator;
    run("VAR LOGICAL 133; OUTPUT INTEGER");   // 128 + 5: indicator 5, negated
    EXPECT_EQ(valReg.integer, c.pushed);
  }
  uint32_t textAt = data.addString(8, "variable");
  uint8_t byte = 200;
  uint32_t byteAt = data.addValue(TYPE_UCHAR, &byte);
  uint16_t half = 65000;
  uint32_t halfAt = data.addValue(TYPE_USHORT, &half);
  double real = -1.5;
  uint32_t realAt = data.addValue(TYPE_REAL, &real);
  data.install();
  ExprAsm a;
  // A STRING variable is addressed by the position `addString` returned, without the subtraction
  // of one used for the other stored types below.
  a.variable(TYPE_STRING, int32_t(textAt)).output(TYPE_STRING);
  runCode(a);
  EXPECT_EQ(text(), "variable");
  // The BOOLEAN case reads the byte 200 and gives 1 although its low bit is clear. A stored
  // BOOLEAN therefore counts any such value as true, unlike the constant row, where 6 gives 0.
  struct { int32_t type; uint32_t at; int32_t cell; } cells[] = {
      {TYPE_UCHAR, byteAt, -56}, {TYPE_USHORT, halfAt, 65000}, {TYPE_BOOLEAN, byteAt, 1}};
  for (const auto& c : cells) {
    ExprAsm v;
    v.variable(c.type, int32_t(c.at) - 1).output(TYPE_INTEGER);
    runCode(v);
    EXPECT_EQ(valReg.integer, c.cell) << c.type;
  }
  ExprAsm r;
  r.variable(TYPE_REAL, int32_t(realAt) - 1).output(TYPE_REAL);
  runCode(r);
  EXPECT_EQ(valReg.real, -1.5);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprTest, StoredExpressions) {
  ExprAsm inner;
  // Uses a string of its own and gives out its length, 2.
  inner.constString("in").row(EXP_ROW_LENGTH, TYPE_STRING).output(TYPE_INTEGER);
  std::vector<uint8_t> bytes = inner.bytes();
  uint32_t at = data.addBytes(bytes.data(), uint32_t(bytes.size()));
  data.install();
  ExprAsm outer;
  // "out" is live while the stored code runs, so the inner string work must leave it intact for
  // the outer code.
  outer.constString("out").stored(TYPE_INTEGER, int32_t(at) - 1).output(TYPE_INTEGER);
  runCode(outer);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 2);
  EXPECT_EQ(text(), "out");
  // Operand class 9 runs the same code through the value model.
  OPERAND_T op = makeOperand(OPERAND_EXPRESSION, TYPE_INTEGER, int32_t(at));
  EXPECT_EQ(valGetInt(&op), 2);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprTest, OutputOfDateTimesAndFloat) {
  DATETIME_T dt{2024, 1, 2, 10, 20, 30, 0};
  ExprAsm a;
  a.constRecord(TYPE_DATETIME, &dt, sizeof dt).output(TYPE_DATETIME);
  // Set to a different time beforehand: a DATETIME output also fills the register's time part, so
  // 1:02:03 must give way to 10:20:30.
  valReg.time = TIME_OF_DAY_T{1, 2, 3};
  runCode(a);
  EXPECT_EQ(valReg.time.hour, 10);
  EXPECT_EQ(valReg.time.minute, 20);
  EXPECT_EQ(valReg.time.second, 30);
  ExprAsm span;
  span.constRecord(TYPE_TIMESPAN, &dt, sizeof dt).output(TYPE_TIMESPAN);
  // The same bytes as a TIMESPAN must leave the time part alone, so the hour stays 1.
  valReg.time = TIME_OF_DAY_T{1, 2, 3};
  runCode(span);
  EXPECT_EQ(valReg.time.hour, 1);
  EXPECT_EQ(valReg.type, TYPE_TIMESPAN);
  ExprAsm f;
  f.constFloat(1.234567f).output(TYPE_FLOAT);
  runCode(f);
  EXPECT_EQ(valReg.real, 1.23457);   // six significant digits, not the plain widening
  EXPECT_EQ(pendingError(), 0);
}

}  // namespace

namespace {
// The stack form of the register's value of `type` (what a push entry makes of it).
std::vector<uint8_t> registerBytes(int32_t type) {
  // The value is pushed only to copy the bytes between the old top and the new one; the top is
  // then put back, so the stack ends as it was.
  uint32_t top = expEngine.top;
  expPushFromRegister(type);
  std::vector<uint8_t> bytes(expEngine.base + top, expEngine.base + expEngine.top);
  expEngine.top = top;
  return bytes;
}

// Every stored column of row 6: a variable read twice and added (or
// compared) gives the bytes the same values as constants give, and a
// variable past the data area reads as zero with the bad-image error, the
// stack kept balanced.
TEST_F(ExprTest, VariablesOfEveryColumnReadAsTheirConstants) {
  NUMBER_T number;
  numFromText("-12.5", &number);
  DECIMAL_T decimal;
  decFromText("7.125", &decimal);
  int64_t big = -5000000000LL;
  double real = 2.25;
  float single = 1.5f;
  int32_t word = -7;
  int16_t half = -300;
  int8_t byte = -3;
  uint8_t on = 1;
  TIME_OF_DAY_T time{1, 2, 3};
  DATETIME_T stamp{2024, 1, 2, 10, 20, 30, 0};
  // Types of equal layout share a sample: DATE uses the NUMBER, UBIGINT and CURRENCY the 64-bit
  // integer. Each type is paired with one operation.
  struct {
    int32_t type;
    const void* value;
    uint32_t size;
    const char* row;
  } cells[] = {
      {TYPE_NUMBER, &number, sizeof number, "ADD"},     {TYPE_DATE, &number, sizeof number, "SUB"},
      {TYPE_DECIMAL, &decimal, sizeof decimal, "MUL"},  {TYPE_BIGINT, &big, 8, "ADD"},
      {TYPE_UBIGINT, &big, 8, "SUB"},                   {TYPE_CURRENCY, &big, 8, "DIV"},
      {TYPE_REAL, &real, 8, "MUL"},                     {TYPE_FLOAT, &single, 4, "ADD"},
      {TYPE_UINTEGER, &word, 4, "MUL"},                 {TYPE_ADDRESS, &word, 4, "ADD"},
      {TYPE_SHORT, &half, 2, "MUL"},                    {TYPE_USHORT, &half, 2, "ADD"},
      {TYPE_CHAR, &byte, 1, "SUB"},                     {TYPE_UCHAR, &byte, 1, "ADD"},
      {TYPE_BOOLEAN, &on, 1, "EQ"},                     {TYPE_TIME, &time, sizeof time, "LT"},
      {TYPE_DATETIME, &stamp, sizeof stamp, "GE"},      {TYPE_TIMESPAN, &stamp, sizeof stamp, "NE"},
  };
  for (const auto& c : cells) {
    DataLayout d;
    uint32_t at = d.addBytes(c.value, c.size);
    d.install();
    // Comparisons give an INTEGER, arithmetic a value of the operands' own type, so the output row
    // must follow the operation.
    bool compare = std::string(c.row) == "EQ" || std::string(c.row) == "LT" || std::string(c.row) == "GE" ||
                   std::string(c.row) == "NE";
    int32_t out = compare ? TYPE_INTEGER : c.type;
    int32_t row = exasmRowByName(c.row);
    ExprAsm viaVariables;
    viaVariables.variable(c.type, int32_t(at) - 1).variable(c.type, int32_t(at) - 1).row(row, c.type).output(out);
    runCode(viaVariables);
    // Bytes and error are taken now, because the next run overwrites the register, and the error
    // is cleared so that each run reports its own.
    std::vector<uint8_t> fromVariables = registerBytes(out);
    int fromVariablesError = pendingError();
    errClear();
    // The same value as a constant record of its stack form.
    ExprAsm viaConstant;
    // Reads the variable once and gives it out unchanged, which yields the stack bytes the
    // constants are built from.
    viaConstant.variable(c.type, int32_t(at) - 1).output(c.type);
    runCode(viaConstant);
    std::vector<uint8_t> cell = registerBytes(c.type);
    ExprAsm viaConstants;
    if (c.type == TYPE_CHAR || c.type == TYPE_UCHAR || c.type == TYPE_SHORT || c.type == TYPE_USHORT ||
        c.type == TYPE_BOOLEAN) {
      int32_t v;
      // The small types take a full 4-byte cell on the stack, so the widened integer is read back
      // and written as an integer constant.
      std::memcpy(&v, cell.data(), 4);
      viaConstants.constInt(c.type, v).constInt(c.type, v);
    } else if (c.type == TYPE_DECIMAL) {
      // The same text that filled the variable through `decFromText`.
      viaConstants.constDecimalText(TYPE_DECIMAL, "7.125").constDecimalText(TYPE_DECIMAL, "7.125");
    } else {
      viaConstants.constRecord(c.type, cell.data(), uint32_t(cell.size()))
          .constRecord(c.type, cell.data(), uint32_t(cell.size()));
    }
    viaConstants.row(row, c.type).output(out);
    runCode(viaConstants);
    EXPECT_EQ(fromVariables, registerBytes(out)) << c.type;
    // The errors need not be zero, only the same on both paths.
    EXPECT_EQ(fromVariablesError, pendingError()) << c.type;
    errClear();
    // Past the data area.
    ExprAsm outside;
    outside.variable(c.type, int32_t(at) + 1000).output(c.type);
    runCode(outside);
    EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE) << c.type;
    // Compared over the type's full stack size, so no byte of the missing value may be left over.
    std::vector<uint8_t> zero = registerBytes(c.type);
    EXPECT_EQ(zero, std::vector<uint8_t>(zero.size(), 0)) << c.type;
    EXPECT_EQ(expEngine.top, expEngine.floor) << c.type;
    errClear();
  }
  // STRING: the text past the data area reads empty.
  ExprAsm text;
  // Adding the unreadable text to "x" leaves "x": the failed read still supplies an empty string,
  // so the addition has both operands.
  text.constString("x").variable(TYPE_STRING, 100000).row(EXP_ROW_ADD, TYPE_STRING).output(TYPE_STRING);
  runCode(text);
  EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  EXPECT_EQ(this->text(), "x");
  EXPECT_EQ(expEngine.liveStrings, 0);
  errClear();
  // STRING: a stored length of the largest count has no room for its NUL
  // (the register would take its whole capacity from past the area's end).
  DataLayout d;
  uint32_t at = d.addString(8, "abc");
  const uint32_t huge = UINT32_MAX;
  // Overwrites the stored length, 4 bytes into the string's record. In 32 bits, this length plus
  // one for the NUL wraps to 0, so a limit check on that sum would pass.
  std::memcpy(d.at(at) + 4, &huge, 4);
  d.install();
  ExprAsm longest;
  longest.constString("x").variable(TYPE_STRING, int32_t(at)).row(EXP_ROW_ADD, TYPE_STRING).output(TYPE_STRING);
  runCode(longest);
  EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  EXPECT_EQ(this->text(), "x");
}
}  // namespace
