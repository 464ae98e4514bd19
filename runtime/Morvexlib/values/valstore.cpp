// Storing the value register into operands.
#include <cstring>
#include <map>
#include <set>

#include "argstack.h"
#include "mxerror.h"
#include "valdata.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

namespace {
// Writes the value register to the place an operand names. valStore decodes the operand, rejects
// what cannot be assigned, converts the register to the operand's type and dispatches by class.
// valStoreCell writes a stack cell by absolute index and shares storeCell with the operand path;
// both retype the cell first unless it can be reused. VARIANT variables written in the data area
// are remembered, and valReleaseDataVariants must run while prog.data still points to that area.
bool isValueType(int32_t type) { return type >= 0 && type < TYPE_COUNT && type != TYPE_UNASSIGNED; }

// The VARIANT variables stored into, by data area: what they hold (texts,
// interfaces, the runtime's records) is released when the area goes.
std::map<const uint8_t*, std::set<int32_t>> dataVariants;

// A type other than STRING, NUMBER or DATE stores nothing and posts no error.
void storeField(int32_t file, int32_t field, int32_t type) {
  if (type == TYPE_STRING)
    valHooks.setFieldValue(file, field, valReg.text ? valReg.text : "", 0, valReg.textLength, 0);
  else if (type == TYPE_NUMBER || type == TYPE_DATE)
    valHooks.setFieldBCD(file, field, &valReg.number);
}

void storeDataString(int32_t offset) {
  uint8_t* head = valDataAt(offset, 8);
  if (!head) return;
  uint32_t maxLen;
  // The maximum belongs to the variable and is only read. It decides how much text fits, and the
  // area including the NUL is checked before a byte is written.
  std::memcpy(&maxLen, head, 4);
  uint8_t* text = valDataAt(int64_t(offset) + 8, uint64_t(maxLen) + 1);
  if (!text) return;
  uint32_t length = valReg.text && valReg.textLength > 0 ? static_cast<uint32_t>(valReg.textLength) : 0;
  // With a maximum of 10, a 14-byte text is stored as 10 bytes and a NUL, and the register is cut
  // to 10 as well.
  if (length > maxLen) length = maxLen;
  if (length) std::memcpy(text, valReg.text, length);
  text[length] = 0;
  std::memcpy(head + 4, &length, 4);
  if (valReg.text) {   // the register follows the variable's cut
    valReg.text[length] = 0;
    valReg.textLength = static_cast<int32_t>(length);
  }
}

// Writes the register's text into memory at an ADDRESS value; 0 writes nothing.
void storeThroughAddress(uint32_t address) {
  if (!address || !valReg.text) return;
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), valReg.text,
              static_cast<size_t>(valReg.textLength) + 1);
}

void storeData(int32_t offset, int32_t type, int32_t srcType) {
  if (type == TYPE_STRING) return storeDataString(offset);
  if (type == TYPE_STRUCT || type == TYPE_ARRAY) {
    // The value arrives unconverted, so the hook also needs the source type.
    if (const ELEMENT_REF_T* ref = valElementRefAt(offset)) valHooks.storeElement(ref, type, srcType);
    return;
  }
  uint32_t size = valDataSize(type);
  if (!size) return;   // INTEGER, LOGICAL and ids without a value
  uint8_t* p = valDataAt(offset, size);
  if (!p) return;
  switch (type) {
    case TYPE_ADDRESS:
      // Text stored into an ADDRESS goes to the memory it points to, and the variable itself keeps
      // its value. valStore skips the conversion for this pair so that the text is still in the
      // register.
      if (srcType == TYPE_STRING) {
        uint32_t address;
        std::memcpy(&address, p, 4);
        storeThroughAddress(address);
      } else {
        std::memcpy(p, &valReg.address, 4);
      }
      return;
    case TYPE_CHAR: case TYPE_UCHAR: p[0] = static_cast<uint8_t>(valReg.integer); return;
    // Takes the lowest bit, to match the way readSmall reads it: a register value of 2 is stored
    // as 0.
    case TYPE_BOOLEAN: p[0] = static_cast<uint8_t>(valReg.integer & 1); return;
    case TYPE_SHORT: case TYPE_USHORT: {
      // Signed and unsigned share this path because the low 16 bits are the same: -1 and 65535
      // both give 0xFFFF.
      uint16_t low = static_cast<uint16_t>(valReg.integer);
      std::memcpy(p, &low, 2);
      return;
    }
    case TYPE_UINTEGER: std::memcpy(p, &valReg.integer, 4); return;
    case TYPE_FLOAT: {
      float f = static_cast<float>(valReg.real);
      std::memcpy(p, &f, 4);
      return;
    }
    case TYPE_VARIANT:
      // The set holds an offset once however often the variable is written, so the later release
      // clears it once.
      dataVariants[prog.data].insert(offset);
      valHooks.valueToVariant(reinterpret_cast<VARIANT_T*>(p), srcType);
      return;
    case TYPE_ROWID: {
      BUFFER_T buffer;
      // The descriptor is copied out, changed and written back. valRowidCopy frees the variable's
      // old bytes and allocates new ones, so the new pointer and length must both reach the data
      // area.
      std::memcpy(&buffer, p, sizeof buffer);
      valRowidCopy(&buffer, &valReg.rowid);
      std::memcpy(p, &buffer, sizeof buffer);
      return;
    }
    default:
      if (void* slot = valSlot(type)) std::memcpy(p, slot, size);
      return;
  }
}

void storeSysint(int32_t value, int32_t type) {
  if (type == TYPE_LOGICAL) {
    // The number is not masked as in fetchSysint. One outside the table stores nothing.
    if (value >= 0 && static_cast<uint32_t>(value) < INDICATOR_COUNT)
      vm.indicators[value] = valReg.integer != 0;
  } else if ((value & 0x8000) && !(value & 0x6000)) {   // key assignment
    // Bit 15 is set here and bits 13 and 14 are clear. The register must hold a key value within
    // the range; the hook receives its distance from VAL_KEY_FIRST and the operand value without
    // bit 15, so 0x8005 passes 5.
    if (valReg.integer < int32_t(VAL_KEY_FIRST) || valReg.integer > int32_t(VAL_KEY_LAST)) {
      error(VAL_ERR_NOT_ASSIGNABLE);
      return;
    }
    valHooks.setKeyCode(valReg.integer - int32_t(VAL_KEY_FIRST), value - 0x8000);
  } else if (sysint.words && value >= 0 && static_cast<uint32_t>(value) < sysint.count) {
    sysint.words[value] = valReg.integer;
  }
}

// Fills a cell of type t (already retyped) with the register's value of srcType.
void storeCell(int32_t index, int32_t srcType) {
  // The type is read from the cell, which may differ from the operand's type when storeStack keeps
  // a by-reference VARIANT.
  int32_t type = argStack.types[index];
  switch (type) {
    case TYPE_STRING: {
      uint32_t length = valReg.text && valReg.textLength > 0 ? static_cast<uint32_t>(valReg.textLength) : 0;
      // Empty text is held without a block, so the cell's memory is given back.
      if (!length) {
        valFreeCell(index);
        valReg.integer = 0;
        return;
      }
      // The block holds a 4-byte length, the text and a NUL, so three characters take 8 bytes.
      if (!argCellEnsureBlock(index, length + 5)) return;
      // Looked up after the block is ensured, since that step may give the cell another block.
      uint8_t* block = argCellBlock(index);
      std::memcpy(block, &length, 4);
      std::memcpy(block + 4, valReg.text, length + 1);
      return;
    }
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_BOOLEAN:
      // These types live in the cell itself and are narrowed on the way in, so a later read finds
      // a value the type can hold.
      argStack.values[index] = valNarrowInt(type, valReg.integer);
      return;
    case TYPE_ADDRESS: {
      if (!argCellEnsureBlock(index, 4)) return;
      uint8_t* block = argCellBlock(index);
      // As in storeData, text goes through the address already in the cell, and the cell is left
      // unchanged.
      if (srcType == TYPE_STRING) {
        uint32_t address;
        std::memcpy(&address, block, 4);
        storeThroughAddress(address);
      } else {
        std::memcpy(block, &valReg.address, 4);
      }
      return;
    }
    case TYPE_FLOAT: {
      if (!argCellEnsureBlock(index, 4)) return;
      float f = static_cast<float>(valReg.real);
      std::memcpy(argCellBlock(index), &f, 4);
      return;
    }
    case TYPE_VARIANT:
      if (!argCellEnsureBlock(index, sizeof(VARIANT_T))) return;
      valHooks.valueToVariant(reinterpret_cast<VARIANT_T*>(argCellBlock(index)), srcType);
      return;
    case TYPE_ROWID:
      if (!argCellEnsureBlock(index, sizeof(BUFFER_T))) return;
      valRowidCopy(reinterpret_cast<BUFFER_T*>(argCellBlock(index)), &valReg.rowid);
      return;
    default:
      if (void* slot = valSlot(type)) {
        if (!argCellEnsureBlock(index, valDataSize(type))) return;
        std::memcpy(argCellBlock(index), slot, valDataSize(type));
      }
      return;   // struct and array cells are reached through element references
  }
}

void storeStack(int32_t opClass, int32_t type, int32_t srcType);
}  // namespace

// The caller must have brought the register to the target type already, since no conversion
// happens here. Cells run from 1 to argStack.top, and an index outside that range is ignored.
void valStoreCell(int32_t index, int32_t type, int32_t srcType) {
  if (!argStack.values || index < 1 || index > argStack.top) return;
  int32_t cellType = argStack.types[index];
  uint8_t* block = argCellBlock(index);
  uint32_t stored = 0;
  if (cellType == TYPE_STRING && block) std::memcpy(&stored, block, 4);
  // A block is kept only for the same type and, for strings, the same length: five characters over
  // five are rewritten in place, while six over five free the cell first.
  bool reuse = cellType == type && block && valTypeIsAllocated(type) &&
               !(type == TYPE_STRING && stored != static_cast<uint32_t>(valReg.textLength));
  if (!reuse) {
    // The cell is freed while its old type is still recorded, and only then gets the new one.
    valFreeCell(index);
    argStack.types[index] = static_cast<uint8_t>(type);
  }
  storeCell(index, srcType);
}

namespace {
void storeStack(int32_t opClass, int32_t type, int32_t srcType) {
  int32_t index = valLocalIndex(valOperand.value);
  if (index < 0) return;
  // Leaves the absolute index in the operand, as valFetch does for a loaded cell.
  valOperand.value = index;
  int32_t cellType = argStack.types[index];
  uint8_t* block = argCellBlock(index);
  bool reuse;
  if (opClass == OPERAND_STACK_REF) {
    // A VARIANT that refers to another value must survive the store, so the cell keeps its type
    // and block even if the operand names another type.
    bool byRef = cellType == TYPE_VARIANT && block &&
                 (reinterpret_cast<const VARIANT_T*>(block)->vt & VARIANT_BYREF);
    // A string written through this class is freed and rebuilt each time, even at equal length.
    reuse = (cellType == type && type != TYPE_STRING) || byRef;
  } else {
    uint32_t stored = 0;
    if (cellType == TYPE_STRING && block) std::memcpy(&stored, block, 4);
    reuse = cellType == type && block && valTypeIsAllocated(type) &&
            !(type == TYPE_STRING && stored != static_cast<uint32_t>(valReg.textLength));
  }
  if (!reuse) {
    valFreeCell(index);
    argStack.types[index] = static_cast<uint8_t>(type);
  }
  storeCell(index, srcType);
}
}  // namespace

void valStore(const OPERAND_T* op, int32_t srcType) {
  if (!valDecodeOperand(op) || op->opClass == OPERAND_INDICATOR) return;   // an indicator operand is read-only
  int32_t opClass = valOperand.opClass;
  // This is the target type from decoding, while srcType describes what the register holds now.
  int32_t type = valReg.type;
  switch (opClass) {
    case OPERAND_CONSTANT: case 7: case 8:
      error(VAL_ERR_NOT_ASSIGNABLE);
      return;
    case OPERAND_FIELD: case OPERAND_FORM_TEXT: case OPERAND_FORM_NUMBER: case OPERAND_FORM_REAL:
    case OPERAND_DATA: case OPERAND_SYSINT: case OPERAND_STACK: case OPERAND_STACK_REF:
      break;
    default:
      return;   // classes 0, 9, 12, 13 store nothing
  }
  if (!isValueType(type)) {
    // An indirect argument-stack operand can be read but never written.
    if (opClass == OPERAND_STACK && (type & TYPE_INDIRECT)) errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  // Runs before the conversion, so a text or number made from a date already carries the adjusted
  // year.
  if (srcType == TYPE_DATE) valHooks.dateFixCentury(&valReg.number);
  // Struct, array and variant targets take the raw value together with srcType. An ADDRESS given
  // text needs that text intact for storeThroughAddress.
  if (srcType != type && type != TYPE_STRUCT && type != TYPE_ARRAY && type != TYPE_VARIANT &&
      !(type == TYPE_ADDRESS && srcType == TYPE_STRING))
    valHooks.convert(srcType, type);
  switch (opClass) {
    case OPERAND_FIELD: storeField(valOperand.low, valOperand.high, type); break;
    case OPERAND_FORM_TEXT: valHooks.formSelectField(); valHooks.formShowText(); break;
    case OPERAND_FORM_NUMBER: valHooks.formSelectField(); valHooks.formShowNumber(); break;
    case OPERAND_FORM_REAL: valHooks.formSelectField(); valHooks.formShowReal(); break;
    case OPERAND_DATA: storeData(valOperand.value, type, srcType); break;
    case OPERAND_SYSINT: storeSysint(valOperand.value, type); break;
    // Only the two stack classes get this far, because the first switch has returned for the rest.
    default: storeStack(opClass, type, srcType); break;
  }
}

void valStoreText(const OPERAND_T* op) {
  // Measures the text up to its first NUL, so a caller may fill the buffer directly without
  // setting the length.
  valSetTextLength();
  valStore(op, TYPE_STRING);
}

void valReleaseDataVariants() {
  auto it = dataVariants.find(prog.data);
  if (it == dataVariants.end()) return;
  // The set is moved out and its entry erased before any hook runs, so a hook that stores another
  // variant cannot change the set being walked.
  std::set<int32_t> offsets = std::move(it->second);
  dataVariants.erase(it);
  // Offsets are tested again against the current data size before the memory is touched.
  for (int32_t offset : offsets)
    if (prog.data && offset >= 1 && uint64_t(offset) - 1 + sizeof(VARIANT_T) <= prog.dataSize)
      valHooks.variantClear(reinterpret_cast<VARIANT_T*>(prog.data + (offset - 1)));
}
