// Native tables, a loaded program with a few variables, and one command at a
// time run through its group's handler, so that the error it leaves is
// still pending afterwards.
#pragma once
#include <cstring>
#include <string>

#include "dbcmd.h"
#include "dbdoubles.h"
#include "nativefiles_fixture.h"
#include "vmtran.h"

// Gives each test native tables, fresh recording doubles and a small loaded program whose
// variables serve as command operands. A test puts values in with setText or sysintWord, runs a
// command with cmd, and reads back through textOf, name or the indicators. Text passes through the
// shared value register, so these helpers overwrite what it held.
class DbCommandTest : public NativeFilesTest {
 protected:
  void SetUp() override {
    NativeFilesTest::SetUp();
    dbDoubles.reset();
    dbDoublesMakeObject();
    vmDbApiReset();
    vmTranInit();
    ProgBuilder b;
    text = b.addString(300);
    second = b.addString(300);
    number = b.addVariable(PB_NUMBER);
    address = b.addVariable(PB_ADDRESS);
    // literal(i) picks by position, so this order is fixed: 0 is "PEOPLE", 1 "Places", 2 "5", 4
    // "x9".
    for (const char* t : {"PEOPLE", "Places", "5", "  7 ", "x9"}) texts.push_back(b.addString(40, t));
    b.add(64);
    load(b);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  void TearDown() override {
    vmDbApiReset();
    vmTranInit();
    NativeFilesTest::TearDown();
  }

  // Runs one command record; the error it leaves stays pending.
  void cmd(int32_t code, OPERAND_T a = pbNone(), OPERAND_T b = pbNone()) {
    vm.code = code;
    vm.op1 = a;
    vm.op2 = b;
    // The group is the code divided by 64: 1282 gives 20, 836 gives 13, 192 gives 3.
    vm.group = (static_cast<uint32_t>(code) >> 6) & 0x3FF;
    vmDispatch();
  }
  static OPERAND_T field(int32_t file, int32_t f, uint8_t type = PB_STRING) {
    // File in the low half, field or index in the high half: file 5, field 2 is 0x20005.
    return pbOperand(PB_CLASS_FIELD, int32_t(uint32_t(file) | (uint32_t(f) << 16)), type);
  }
  OPERAND_T textVar() const { return pbData(text, PB_STRING); }
  OPERAND_T secondVar() const { return pbData(second, PB_STRING); }
  OPERAND_T literal(int i) const { return pbData(texts[i], PB_STRING); }
  static OPERAND_T si(int32_t n) { return pbSysint(n); }
  std::string textOf(OPERAND_T op) {
    valFetchAs(&op, TYPE_STRING);
    return std::string(valReg.text, size_t(valReg.textLength));
  }
  void setText(OPERAND_T op, const std::string& value) {
    valSetText(value.data(), uint32_t(value.size()));
    valStore(&op, TYPE_STRING);
  }
  static int32_t& sysintWord(int32_t n) { return sysint.words[n]; }
  std::string name(int32_t file) {
    char buffer[API_NAME_SIZE] = "";
    Get_Field_Value(file, F_NAME, buffer, 0, 0);
    std::string s(buffer);
    // For an all-blank value the search returns npos, and npos + 1 wraps to 0, which gives an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static void expectNoError() { EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra; }

  uint32_t text = 0, second = 0, number = 0, address = 0;
  std::vector<uint32_t> texts;
};
