// Send-command argument lists: a count byte and that many 6-byte operands
// at a byte offset of the program's argument-list area (operand 0 the
// message, the rest its arguments). Every list is checked against the area
// before an operand is read.
#include <cstring>

#include "argstack.h"
#include "mxerror.h"
#include "msgdesc.h"
#include "mxrun.h"
#include "objects.h"
#include "valconv.h"
#include "value.h"

namespace {
enum : uint32_t { OPERAND_SIZE = sizeof(OPERAND_T) };

// The count of a list that lies wholly inside the area; -1 otherwise.
int32_t checkedCount(int32_t list) {
  if (!prog.argList || list < 0 || uint32_t(list) >= prog.argListSize) return -1;
  uint32_t count = prog.argList[list];
  uint64_t end = uint64_t(uint32_t(list)) + 1 + uint64_t(count) * OPERAND_SIZE;
  if (end > prog.argListSize) return -1;
  return int32_t(count);
}
}  // namespace

int32_t objArgCount(int32_t list) {
  int32_t count = checkedCount(list);
  if (count < 0) {
    error(OBJ_ERR_BAD_ARGLIST);
    return 0;
  }
  return count;
}

bool objArgOperand(int32_t list, int32_t n, OPERAND_T* out) {
  int32_t count = checkedCount(list);
  if (count < 0 || n < 0 || n >= count) {
    error(OBJ_ERR_BAD_ARGLIST);
    return false;
  }
  std::memcpy(out, prog.argList + list + 1 + uint32_t(n) * OPERAND_SIZE, OPERAND_SIZE);
  return true;
}

int32_t objArgFetch(int32_t list, int32_t n) {
  OPERAND_T op;
  if (!objArgOperand(list, n, &op)) return 0;
  return valGetInt(&op);
}

void objArgStore(int32_t list, int32_t n, int32_t type) {
  OPERAND_T op;
  if (objArgOperand(list, n, &op)) valFetchAs(&op, type);
}

void objArgStoreTyped(int32_t list, int32_t n, int32_t type) {
  OPERAND_T op;
  if (objArgOperand(list, n, &op)) valStore(&op, type);
}

int32_t objArgValue() { return valGetInt(&vm.op2); }

void objArgConverted(int32_t n, int32_t message, int32_t type) {
  if (objState.kind == KIND_HANDLER_C && msgDescRaw(msgDescriptor(message))) {
    // Argument 1 was pushed last: it lies just below the frame link.
    valLoadLocal(-(n + 1));
    if (!errState.pending && valReg.type != type) {
      valConvert(valReg.type, type);
      valReg.type = type;
    }
    return;
  }
  objArgStore(objArgValue(), n, type);
}
