// Runs single commands of a group against a loaded program whose data area
// holds the operands' variables.
#pragma once
#include <cstring>
#include <string>

#include "mxrun_fixture.h"
#include "value.h"

class CommandTest : public RuntimeTest {
 protected:
  // Loads the builder (one END line is added) and runs `code` with the operands.
  void load(ProgBuilder& b) {
    b.add(64);
    RuntimeTest::load(b);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  void exec(void (*group)(), int32_t code, OPERAND_T op1 = pbNone(), OPERAND_T op2 = pbNone()) {
    vm.code = code;
    vm.op1 = op1;
    vm.op2 = op2;
    group();
  }
  std::string text(uint32_t offset) const {
    uint32_t length = 0;
    std::memcpy(&length, prog.data + offset - 1 + 4, 4);
    return std::string(reinterpret_cast<const char*>(prog.data + offset - 1 + 8), length);
  }
  void setText(uint32_t offset, const std::string& t) {
    uint32_t length = uint32_t(t.size());
    std::memcpy(prog.data + offset - 1 + 4, &length, 4);
    std::memcpy(prog.data + offset - 1 + 8, t.data(), t.size());
    prog.data[offset - 1 + 8 + t.size()] = 0;
  }
  int32_t word(uint32_t offset) const {
    int32_t v = 0;
    std::memcpy(&v, prog.data + offset - 1, 4);
    return v;
  }
  double real(uint32_t offset) const {
    double v = 0;
    std::memcpy(&v, prog.data + offset - 1, 8);
    return v;
  }
  OPERAND_T str(uint32_t offset) const { return pbData(offset, PB_STRING); }
  OPERAND_T num(uint32_t offset) const { return pbData(offset, PB_INTEGER); }
};
