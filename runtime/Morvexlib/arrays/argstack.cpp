// The argument stack: cells, push, load, pop, release and growth.
#include "argstack.h"

#include <cstring>
#include <utility>

#include "mxerror.h"
#include "mxheap.h"
#include "valhooks.h"
#include "value.h"

// Keeps typed cells in two parallel arrays, a type byte and a 32-bit word that holds either the
// value or the address of a heap block. Values travel through valReg: valPushRegister stores it in
// a new top cell, valLoadCell brings a cell back, and valPopCell loads and then frees the top one.
// argInit has to run before the first push, because growth doubles the capacity and zero would
// stay zero.
static_assert(sizeof(void*) == 4, "argument-stack cells hold 32-bit addresses");

// top is the index of the last used cell; pushes raise it first, so cell 0 is never pushed to.
// pending counts the pushes since the last frame was made or removed, less the pops.
ARG_STACK_T argStack;

namespace {
// Heap-block size of a cell of each type; 0 for the types held in the cell.
uint32_t blockSize(int32_t type) {
  switch (type) {
    case TYPE_STRUCT: return sizeof(STRUCT_VALUE_T);
    case TYPE_ARRAY: return sizeof(ARRAY_VALUE_T);
    case TYPE_ROWID: return sizeof(BUFFER_T);
    case TYPE_STRING: return 0;   // sized by its text
    default: return valTypeIsAllocated(type) ? valDataSize(type) : 0;
  }
}
}  // namespace

bool argInit(uint32_t cells) {
  argFree();
  if (cells < 2) cells = 2;
  if (!mx_newzero(&argStack.types, cells)) return false;
  if (!mx_newzero(&argStack.values, size_t(cells) * sizeof(int32_t))) {
    // Both arrays exist or neither does, so a non-null values pointer is enough to show that the
    // stack is usable.
    mx_free(&argStack.types);
    return false;
  }
  argStack.top = argStack.frameBase = argStack.pending = 0;
  argStack.capacity = static_cast<int32_t>(cells);
  return true;
}

// Cells are freed from the top down before the arrays go, since the type byte is needed to release
// what a block holds.
void argFree() {
  if (argStack.values)
    for (int32_t i = argStack.top; i > 0; --i) valFreeCell(i);
  mx_free(&argStack.types);
  mx_free(&argStack.values);
  argStack = ARG_STACK_T{};
}

// Answers whether a cell's word is a block address. A type missing here would have its word
// treated as a plain value, and its block would not be freed.
int valTypeIsAllocated(int32_t type) {
  switch (type) {
    case TYPE_STRING: case TYPE_NUMBER: case TYPE_DATE: case TYPE_BIGINT: case TYPE_REAL:
    case TYPE_ADDRESS: case TYPE_TIME: case TYPE_DATETIME: case TYPE_FLOAT: case TYPE_UBIGINT:
    case TYPE_CURRENCY: case TYPE_STRUCT: case TYPE_TIMESPAN: case TYPE_ARRAY: case TYPE_DECIMAL:
    case TYPE_VARIANT: case TYPE_ROWID:
      return 1;
    default:
      return 0;
  }
}

// Doubles a block of size bytes and copies the old contents. On failure the old array stays in
// place and usable.
bool vmGrowArray(void** array, size_t size) {
  void* grown = nullptr;
  if (!mx_new(&grown, size * 2)) return false;
  if (size) std::memcpy(grown, *array, size);
  mx_free(array);
  *array = grown;
  return true;
}

// Makes index a valid cell and returns 1 on failure. With capacity 4, index 9 takes two rounds, 4
// to 8 to 16. Growth moves both arrays, so an address into them, such as valReg.storage after
// loading an integer, does not survive it.
int vmEnsureStack(int32_t index) {
  while (index >= argStack.capacity) {
    // If types grows and values does not, the capacity is unchanged and the larger types array is
    // simply used at its old size.
    size_t cells = static_cast<size_t>(argStack.capacity);
    if (!vmGrowArray(reinterpret_cast<void**>(&argStack.types), cells) ||
        !vmGrowArray(reinterpret_cast<void**>(&argStack.values), cells * sizeof(int32_t)))
      return 1;   // error 10 pending; the capacity stays
    argStack.capacity *= 2;
  }
  return 0;
}

// An existing block is kept whatever its size. A new one is zeroed, which makes it an empty
// struct, array, variant or rowid that can be swapped or copied into.
bool argCellEnsureBlock(int32_t index, uint32_t size) {
  if (argStack.values[index]) return true;
  uint8_t* block = nullptr;
  if (!mx_newzero(&block, size)) return false;
  argStack.values[index] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(block));
  return true;
}

// Releases what the block owns, then the block itself. The word is set to 0 so that a second call
// finds nothing to free; the type byte stays.
void valFreeCell(int32_t index) {
  int32_t type = argStack.types[index];
  uint8_t* block = argCellBlock(index);
  if (block && valTypeIsAllocated(type)) {
    if (type == TYPE_VARIANT) valHooks.variantClear(reinterpret_cast<VARIANT_T*>(block));
    else if (type == TYPE_STRUCT) valHooks.structRelease(reinterpret_cast<STRUCT_VALUE_T*>(block));
    else if (type == TYPE_ARRAY) valHooks.arrayRelease(reinterpret_cast<ARRAY_VALUE_T*>(block));
    else if (type == TYPE_ROWID) valRowidFree(reinterpret_cast<BUFFER_T*>(block));
    mx_free(&block);
  }
  argStack.values[index] = 0;
}

void valPushRegister() {
  if (vmEnsureStack(argStack.top + 1)) return;
  int32_t index = ++argStack.top;
  int32_t type = valReg.type;
  // Type and zero word are set before any allocation, so if that fails the cell is still valid and
  // loads as the empty value of its type.
  argStack.types[index] = static_cast<uint8_t>(type);
  argStack.values[index] = 0;
  switch (type) {
    case TYPE_STRING: {
      uint32_t length = valReg.text && valReg.textLength > 0 ? static_cast<uint32_t>(valReg.textLength) : 0;
      // The block holds a 4-byte length, the text and a closing zero byte: "abc" takes 8 bytes.
      // Empty text gets no block at all.
      if (length && argCellEnsureBlock(index, length + 5)) {
        uint8_t* block = argCellBlock(index);
        std::memcpy(block, &length, 4);
        std::memcpy(block + 4, valReg.text, length);
        block[4 + length] = 0;
      }
      break;
    }
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_BOOLEAN:
      // The narrowed value is also written back, so register and cell agree after the push.
      valReg.integer = valNarrowInt(type, valReg.integer);
      argStack.values[index] = valReg.integer;
      break;
    case TYPE_FLOAT:
      if (argCellEnsureBlock(index, 4)) {
        float f = static_cast<float>(valReg.real);
        std::memcpy(argCellBlock(index), &f, 4);
      }
      break;
    case TYPE_STRUCT:   // the cell takes the value over; the register is left empty
      if (argCellEnsureBlock(index, sizeof(STRUCT_VALUE_T)))
        std::swap(*reinterpret_cast<STRUCT_VALUE_T*>(argCellBlock(index)), valReg.structValue);
      break;
    case TYPE_ARRAY:
      if (argCellEnsureBlock(index, sizeof(ARRAY_VALUE_T)))
        std::swap(*reinterpret_cast<ARRAY_VALUE_T*>(argCellBlock(index)), valReg.arrayValue);
      break;
    case TYPE_VARIANT:
      if (argCellEnsureBlock(index, sizeof(VARIANT_T)))
        valHooks.variantCopy(reinterpret_cast<VARIANT_T*>(argCellBlock(index)), &valReg.variant);
      break;
    case TYPE_ROWID:
      if (argCellEnsureBlock(index, sizeof(BUFFER_T)))
        valRowidCopy(reinterpret_cast<BUFFER_T*>(argCellBlock(index)), &valReg.rowid);
      break;
    default:
      // A type without a register slot leaves the word at 0.
      if (void* slot = valSlot(type))
        if (argCellEnsureBlock(index, blockSize(type))) std::memcpy(argCellBlock(index), slot, blockSize(type));
      break;
  }
  ++argStack.pending;
}

void valLoadCell(int32_t index) {
  if (!argStack.values || index < 0 || index >= argStack.capacity) return;
  int32_t type = argStack.types[index];
  uint8_t* block = argCellBlock(index);
  valReg.type = type;
  valReg.integer = argStack.values[index];
  // storage tells where the loaded value lives; here it is the cell itself, and the heap types
  // below replace it with their block.
  valReg.storage = &argStack.values[index];
  if (!valTypeIsAllocated(type)) {
    valReg.integer = valNarrowInt(type, valReg.integer);
    return;
  }
  if (!block) {   // a heap-held cell without a block is its type's empty value
    valClearSlot(type);
    valReg.storage = nullptr;
    return;
  }
  valReg.storage = block;
  switch (type) {
    case TYPE_STRING: {
      uint32_t length;
      std::memcpy(&length, block, 4);
      valSetText(reinterpret_cast<char*>(block + 4), length);
      // storage and integer point at the text, past its 4-byte length.
      valReg.storage = block + 4;
      valReg.integer = static_cast<int32_t>(reinterpret_cast<uintptr_t>(block + 4));
      break;
    }
    case TYPE_FLOAT: {
      float f;
      std::memcpy(&f, block, 4);
      valReg.real = valWidenFloat(f);
      break;
    }
    case TYPE_STRUCT: {
      const STRUCT_VALUE_T* value = reinterpret_cast<const STRUCT_VALUE_T*>(block);
      // The register's old struct is released first, or what it held would be lost when the new
      // one is assigned.
      valHooks.structRelease(&valReg.structValue);
      valHooks.structAssign(&valReg.structValue, value);
      valReg.storage = value->data;
      break;
    }
    case TYPE_ARRAY:   // the register lets go of its old array first: it may be of another type
      valHooks.arrayRelease(&valReg.arrayValue);
      valHooks.arrayAssign(&valReg.arrayValue, reinterpret_cast<const ARRAY_VALUE_T*>(block));
      valReg.storage = &argStack.values[index];
      break;
    case TYPE_VARIANT:
      valHooks.variantClear(&valReg.variant);
      valHooks.variantCopy(&valReg.variant, reinterpret_cast<const VARIANT_T*>(block));
      break;
    case TYPE_ROWID:
      valRowidCopy(&valReg.rowid, reinterpret_cast<const BUFFER_T*>(block));
      break;
    default:
      std::memcpy(valSlot(type), block, blockSize(type));
      if (type == TYPE_ADDRESS) valReg.integer = static_cast<int32_t>(valReg.address);
      if (type == TYPE_DATE) valHooks.dateFixCentury(&valReg.number);
      break;
  }
}

// Turns an offset from frameBase into a cell index, or posts an error and returns -1. Positive
// offsets are locals, 0 is the count cell, -1 the link cell, and arguments start at -2. With base
// 10 and two arguments, -2 and -3 give cells 8 and 7, while -4 is refused.
int32_t valLocalIndex(int32_t v) {
  int32_t base = argStack.frameBase;
  int32_t count = argStack.values && base >= 0 && base <= argStack.top ? argStack.values[base] : 0;
  // The sum is made in 64 bits, so extreme offsets cannot overflow before the range check.
  int64_t index = int64_t(base) + v;
  if ((v < 0 && int64_t(-int64_t(v)) - 1 > count) || index < 0 || index > argStack.top) {
    error(VAL_ERR_ARGUMENT);
    return -1;
  }
  return static_cast<int32_t>(index);
}

// A bad offset leaves integer 0 in the register, so the caller does not go on with an older value.
void valLoadLocal(int32_t v) {
  int32_t index = valLocalIndex(v);
  if (index < 0) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = 0;
    valReg.storage = nullptr;
    return;
  }
  valLoadCell(index);
}

void valPopCell() {
  if (argStack.top <= 0) return;
  // Loading has to come first, because valFreeCell destroys the block the value is read from.
  valLoadCell(argStack.top);
  valFreeCell(argStack.top);
  --argStack.top;
  --argStack.pending;
}
