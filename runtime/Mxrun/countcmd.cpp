// Command group 2 (codes 128 to 136): moves with conversion, the counting
// commands and the new type descriptor of an array variable.
#include <cstring>

#include "flow.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "structarr.h"
#include "value.h"

namespace {
enum : int32_t {
  CMD_MOVE_STRING = 128, CMD_MOVE_NUMBER = 129, CMD_MOVE_INTEGER = 130, CMD_COUNT_UP = 131,
  CMD_MOVE_DATE = 132, CMD_MOVE_REAL = 133, CMD_MOVE = 134, CMD_COUNT_DOWN = 135,
  CMD_ARRAY_DESCRIPTOR = 136,
};
// Word positions in an operand list. The structure id is there only for TYPE_STRUCT, so the
// dimension sizes start at word 3 for structures and at word 2 for other types.
enum : uint32_t { LIST_DIMS = 0, LIST_TYPE = 1, LIST_STRUCT = 2 };

// Counts operand 1 by `step` and answers the new value. A stack cell is
// fetched and stored back; any other operand's value names a system integer.
int32_t countOperand(int32_t step) {
  const OPERAND_T* op = &vm.op1;
  if (op->opClass == OPERAND_STACK || op->opClass == OPERAND_STACK_REF) {
    // Added as unsigned, so that counting past the end of the range wraps and is not undefined:
    // 2147483647 counted up gives -2147483648.
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(valGetInt(op)) + static_cast<uint32_t>(step));
    valReg.integer = v;
    valStore(op, TYPE_INTEGER);
    return v;
  }
  if (!sysint.words || op->value < 0 || static_cast<uint32_t>(op->value) >= sysint.count) {
    error(ERR_FLOW_BAD_IMAGE);
    return 0;
  }
  int32_t& word = sysint.words[op->value];
  word = static_cast<int32_t>(static_cast<uint32_t>(word) + static_cast<uint32_t>(step));
  return word;
}

void cmdCount(int32_t step) {
  int32_t v = countOperand(step);
  if (errState.pending) return;
  flow.counter = v;
  int32_t limit = flowGetInt(&vm.op2);
  // The limit itself still counts as inside. Counting up to 10, the value 10 leaves the indicator
  // at 0 and 11 sets it; counting down to 1, the value 1 leaves it at 0 and 0 sets it.
  vm.indicators[IND_COUNTER] = (step > 0 ? v > limit : v < limit) ? 1 : 0;
}

// Word `i` of the operand list at byte `offset` of the argument-list area.
bool listWord(uint32_t offset, uint32_t i, int32_t* out) {
  // Summed in 64 bits, so a large offset cannot wrap round and pass the size test. The word is
  // then copied bytewise, as the offset need not be a multiple of 4.
  uint64_t at = uint64_t(offset) + uint64_t(i) * 4;
  if (!prog.argList || at + 4 > prog.argListSize) return false;
  std::memcpy(out, prog.argList + at, 4);
  return true;
}

void cmdArrayDescriptor() {
  int32_t offset = flowGetInt(&vm.op2);
  if (errState.pending) return;
  int32_t dims = 0, elemType = 0, structId = static_cast<int32_t>(DESC_NONE);
  // The dimension count is limited before it enters the size of the allocation below.
  if (offset < 0 || !listWord(uint32_t(offset), LIST_DIMS, &dims) ||
      !listWord(uint32_t(offset), LIST_TYPE, &elemType) || dims < 0 || dims > int32_t(ARR_MAX_DIMS)) {
    error(ERR_FLOW_BAD_IMAGE);
    return;
  }
  uint32_t first = LIST_STRUCT;
  if (elemType == TYPE_STRUCT) {
    if (!listWord(uint32_t(offset), LIST_STRUCT, &structId)) {
      error(ERR_FLOW_BAD_IMAGE);
      return;
    }
    first = LIST_STRUCT + 1;
  }
  uint32_t size = ARR_HEADER_SIZE + 4 * uint32_t(dims);
  uint8_t* desc = nullptr;
  // This function owns desc until arrSetDescriptor takes it, so each failure exit from here on
  // frees it.
  if (!mx_newzero(&desc, size)) return;
  uint32_t header[4] = {uint32_t(elemType), uint32_t(structId), 0, uint32_t(dims)};
  std::memcpy(desc, header, sizeof header);
  for (int32_t d = 0; d < dims; ++d) {
    int32_t n;
    if (!listWord(uint32_t(offset), first + uint32_t(d), &n)) {
      mx_free(&desc);
      error(ERR_FLOW_BAD_IMAGE);
      return;
    }
    std::memcpy(desc + ARR_HEADER_SIZE + 4 * d, &n, 4);
  }
  // The variable is bound only once the descriptor is complete, so a bad operand list leaves the
  // array as it was.
  ELEMENT_ACCESSOR_T acc{};
  if (!valDecodeOperand(&vm.op1) ||
      !arrBindOperand(&acc, valOperand.opClass, valOperand.value, 0, 1) || acc.type != TYPE_ARRAY) {
    mx_free(&desc);
    // An error raised by the decoding or binding is kept; the general one covers an operand that
    // is simply no array.
    if (!errState.pending) error(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  arrSetDescriptor(static_cast<ARRAY_VALUE_T*>(acc.record), desc);
}
}  // namespace

void vmMove(int32_t type) {
  valFetchAs(&vm.op1, type);
  valStore(&vm.op2, type);
}

void vmCmdGroup2() {
  switch (vm.code) {
    case CMD_MOVE_STRING: vmMove(TYPE_STRING); break;
    case CMD_MOVE_NUMBER: vmMove(TYPE_NUMBER); break;
    case CMD_MOVE_INTEGER: vmMove(TYPE_INTEGER); break;
    case CMD_MOVE_DATE: vmMove(TYPE_DATE); break;
    case CMD_MOVE_REAL: vmMove(TYPE_REAL); break;
    case CMD_COUNT_UP: cmdCount(1); break;
    case CMD_COUNT_DOWN: cmdCount(-1); break;
    case CMD_MOVE: {
      // The source's own type is used for the store, so any conversion happens on the side of
      // operand 2.
      int32_t type = valFetchType(&vm.op1);
      valStore(&vm.op2, type);
      break;
    }
    case CMD_ARRAY_DESCRIPTOR: cmdArrayDescriptor(); break;
    default: break;
  }
}
