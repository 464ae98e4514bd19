// The channel commands' operands through the value register.
#include <cstring>

#include "mxrun.h"
#include "seqdev.h"
#include "value.h"
#include "vmstate.h"


namespace {
// Connects the channel commands to the operands vm.op1 and vm.op2 through the function table
// seqCmdIo. Text and integers travel in the one shared valReg: a result text is written into it,
// its length set, and then stored, so no other fetch may come in between.
const OPERAND_T* operand(int n) { return n == 1 ? &vm.op1 : &vm.op2; }

bool hasOperand(int n) { return operand(n)->opClass != OPERAND_NONE; }
int32_t getInt(int n) { return valGetInt(operand(n)); }

const char* fetchText(int n, int32_t* length) {
  valFetchAs(operand(n), TYPE_STRING);
  *length = valReg.textLength;
  return valReg.text;
}

char* registerText(int32_t* capacity) {
  *capacity = static_cast<int32_t>(valReg.maxLength) + 1;
  return valReg.text;
}

int32_t registerLength() { return valReg.textLength; }
void setRegisterLength(int32_t length) { valReg.textLength = length; }
void storeText(int n) { valStore(operand(n), TYPE_STRING); }

void storeInt(int n, int32_t value) {
  valReg.integer = value;
  valStore(operand(n), TYPE_INTEGER);
}

void nextArgument(char* out, int size) {
  out[0] = 0;
  if (size <= 0) return;
  static char token[SEQ_LINE_MAX + 1];
  token[0] = 0;
  vmNextArgument(token);
  // strncpy adds no terminator when it cuts, hence the zero put in the last byte: size 4 keeps 3
  // characters.
  std::strncpy(out, token, static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
}
}  // namespace

SEQ_CMD_IO_T seqCmdIo = {hasOperand, getInt, fetchText, registerText, registerLength,
                         setRegisterLength, storeText, storeInt, nextArgument};
