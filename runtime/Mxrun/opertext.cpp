// Operand texts shared by the command groups: operand 1 fetched as text with
// its work length, and the copy into the second string buffer.
#include <cstring>

#include "mxrun.h"
#include "value.h"

namespace {
int32_t workLength = 0;

int32_t clampLength(int32_t n) {
  if (n < 0) return 0;
  if (static_cast<uint32_t>(n) > valReg.maxLength) return static_cast<int32_t>(valReg.maxLength);
  return n;
}
}  // namespace

void vmFetchOperand1Text() {
  valFetchAs(&vm.op1, TYPE_STRING);
  workLength = clampLength(valReg.textLength);
}

int32_t vmWorkLength() { return workLength; }

void vmSaveStringRegister() {
  if (!valReg.text || !valReg.scratch) return;
  int32_t n = clampLength(valReg.textLength);
  std::memmove(valReg.scratch, valReg.text, static_cast<size_t>(n));
  valReg.scratch[n] = 0;
}

int32_t vmClampedSysint(uint32_t index) {
  if (!sysint.words || index >= sysint.count) return 0;
  return clampLength(sysint.words[index]);
}
