// Fetching operands into the value register.
#include <cstddef>
#include <cstring>

#include "argstack.h"
#include "mxerror.h"
#include "valdata.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

// Brings operand values into the value register. valFetch works from the class and type that
// valDecodeOperand leaves and sends each class to the data area, system integers, database fields,
// form hooks, expressions or argument stack. It clears valReg.storage first, and the branches here
// that read addressable memory set it again. Data-area reads pass the bounds checks, which post an
// error and end the fetch when they fail. valFetchAs and valGetInt add a conversion on top.
uint8_t* valDataOutside() {
  error(VAL_ERR_BAD_IMAGE);
  return nullptr;
}

// Checks in two steps because the full size depends on a count stored in the header: first the
// header, then the items behind it. The count is widened before the multiplication so that a huge
// one cannot wrap to a small size.
const ELEMENT_REF_T* valElementRefAt(int32_t offset) {
  const uint8_t* head = valDataAt(offset, sizeof(ELEMENT_REF_T));
  if (!head) return nullptr;
  uint32_t count;
  std::memcpy(&count, head + offsetof(ELEMENT_REF_T, itemCount), sizeof count);
  uint64_t itemsSize = uint64_t(count) * sizeof(ELEMENT_ITEM_T);
  if (itemsSize > prog.dataSize) {
    error(VAL_ERR_BAD_IMAGE);
    return nullptr;
  }
  if (!valDataAt(int64_t(offset) + sizeof(ELEMENT_REF_T), uint32_t(itemsSize))) return nullptr;
  return reinterpret_cast<const ELEMENT_REF_T*>(head);
}

namespace {
int32_t readSmall(const uint8_t* p, int32_t type) {
  switch (type) {
    case TYPE_CHAR: return static_cast<int8_t>(p[0]);
    case TYPE_UCHAR: return p[0];
    // Only the lowest bit counts, so a stored 2 reads as 0 and a stored 3 as 1.
    case TYPE_BOOLEAN: return p[0] & 1;
    case TYPE_SHORT: { int16_t s; std::memcpy(&s, p, 2); return s; }
    case TYPE_USHORT: { uint16_t u; std::memcpy(&u, p, 2); return u; }
    // UINTEGER lands here and keeps its bit pattern, so 0xFFFFFFFF appears in the register as -1.
    default: { int32_t w; std::memcpy(&w, p, 4); return w; }
  }
}

bool isSmallInt(int32_t type) {
  return type == TYPE_CHAR || type == TYPE_UCHAR || type == TYPE_SHORT || type == TYPE_USHORT ||
         type == TYPE_UINTEGER || type == TYPE_BOOLEAN;
}

void fetchData(int32_t offset, int32_t type) {
  if (type == TYPE_STRING) {
    uint8_t* head = valDataAt(offset, 8);
    if (!head) return;
    uint32_t maxLen, length;
    std::memcpy(&maxLen, head, 4);
    std::memcpy(&length, head + 4, 4);
    // The check covers the whole capacity plus the NUL, not just the current length. A variable at
    // offset 101 with maximum 10 has its header at 101 to 108 and its text area at 109 to 119.
    uint8_t* text = length <= maxLen ? valDataAt(int64_t(offset) + 8, uint64_t(maxLen) + 1) : nullptr;
    if (!text) {
      // A failed valDataAt has posted its error already, so only the length mismatch is posted
      // here.
      if (length > maxLen) error(VAL_ERR_BAD_IMAGE);
      return;
    }
    valSetText(reinterpret_cast<char*>(text), length);
    valReg.storage = text;
    return;
  }
  if (type == TYPE_STRUCT || type == TYPE_ARRAY) {
    if (const ELEMENT_REF_T* ref = valElementRefAt(offset)) valHooks.loadElement(ref, type);
    return;
  }
  uint32_t size = valDataSize(type);
  if (!size) return;   // INTEGER, LOGICAL and ids without a value
  uint8_t* p = valDataAt(offset, size);
  if (!p) return;
  // Types with a slot have the same bytes in the register and the data area. The branches after
  // this one handle those that must be widened or copied deeply.
  if (void* slot = valSlot(type)) {
    std::memcpy(slot, p, size);
  } else if (isSmallInt(type)) {
    valReg.integer = readSmall(p, type);
  } else if (type == TYPE_FLOAT) {
    float f;
    std::memcpy(&f, p, 4);
    valReg.real = valWidenFloat(f);
  } else if (type == TYPE_VARIANT) {
    valHooks.variantClear(&valReg.variant);
    valHooks.variantCopy(&valReg.variant, reinterpret_cast<const VARIANT_T*>(p));
  } else if (type == TYPE_ROWID) {
    // The register gets its own copy of the bytes, so it does not share memory with the variable.
    BUFFER_T buffer;
    std::memcpy(&buffer, p, sizeof buffer);
    valRowidCopy(&valReg.rowid, &buffer);
    return;   // no storage pointer for a row id
  }
  valReg.storage = p;
}

void fetchSysint(int32_t value) {
  if (valReg.type == TYPE_LOGICAL) {
    // Bits 0 to 6 select the indicator and bit 7 inverts it: 133 is 128 + 5 and yields 1 when
    // indicator 5 is off.
    uint32_t n = static_cast<uint32_t>(value) & 127;
    int32_t on = vm.indicators[n] != 0;
    valReg.integer = (value & 128) ? !on : on;
    valReg.type = TYPE_INTEGER;
    valReg.storage = &vm.indicators[n];
  } else if (value & 0x8000) {
    valReg.integer = valHooks.systemValue(value);
  } else if (value == SI_ROWS) {
    // Asked of the hook before the table is tried, so a word at this index is not read. The
    // default 25 rows give 24.
    valReg.integer = valHooks.screenRows() - 1;
  } else if (value == SI_COLUMNS) {
    valReg.integer = valHooks.screenColumns() - 1;
  } else if (sysint.words && value >= 0 && static_cast<uint32_t>(value) < sysint.count) {
    valReg.integer = sysint.words[value];
    valReg.storage = &sysint.words[value];
  } else {
    // A number outside the table reads as 0 without an error.
    valReg.integer = 0;
  }
}

void fetchField(int32_t file, int32_t field) {
  if (valReg.type == TYPE_STRING) {
    if (!valReg.text) return;
    int32_t length = valHooks.getFieldValue(file, field, valReg.text, 0, static_cast<int32_t>(valReg.maxLength));
    // The hook's length is used as an index, so it is held between 0 and maxLength. The buffer has
    // one byte more for the NUL.
    if (length < 0) length = 0;
    if (static_cast<uint32_t>(length) > valReg.maxLength) length = static_cast<int32_t>(valReg.maxLength);
    valReg.text[length] = 0;
    valReg.textLength = length;
    valReg.storage = valReg.text;
  } else if (valReg.type == TYPE_NUMBER || valReg.type == TYPE_DATE) {
    valHooks.getFieldBCD(file, field, &valReg.number);
    valReg.storage = &valReg.number;
  }
}
}  // namespace

void valFetch(const OPERAND_T* op) {
  valReg.storage = nullptr;
  if (!valDecodeOperand(op)) {
    if (valOperand.opClass == OPERAND_STACK) {   // argument index beyond the count
      valReg.type = TYPE_INTEGER;
      valReg.integer = 0;
    }
    return;
  }
  if (valReg.type == TYPE_ADDRESS) valReg.integer = 0;
  switch (valOperand.opClass) {
    case OPERAND_NONE:
      // Text, number and integer are all blanked, so an absent operand reads as empty or zero in
      // each of these forms.
      valSetText("", 0);
      valReg.number = NUMBER_T{};
      valReg.integer = 0;
      break;
    case OPERAND_FIELD: fetchField(valOperand.low, valOperand.high); break;
    case OPERAND_FORM_TEXT: valHooks.formSelectField(); valHooks.formReadText(); break;
    case OPERAND_FORM_NUMBER: valHooks.formSelectField(); valHooks.formReadNumber(); break;
    case OPERAND_FORM_REAL: valHooks.formSelectField(); valHooks.formReadReal(); break;
    case OPERAND_DATA: fetchData(valOperand.value, valReg.type); break;
    case OPERAND_CONSTANT: valReg.integer = valOperand.value; break;
    case OPERAND_SYSINT: fetchSysint(valOperand.value); break;
    case OPERAND_EXPRESSION:
      valHooks.runExpression(valOperand.value, valReg.type);
      if (valReg.type == TYPE_LOGICAL) valReg.type = TYPE_INTEGER;
      break;
    case OPERAND_STACK:
    case OPERAND_STACK_REF:
      valLoadLocal(valOperand.value);
      // Loading takes the frame-relative index. Only afterwards is it turned into an absolute
      // stack index.
      valOperand.value += argStack.frameBase;
      return;   // a loaded DATE cell has had its year rule already
    default: return;
  }
  if (valReg.type == TYPE_DATE) valHooks.dateFixCentury(&valReg.number);
}

int32_t valFetchType(const OPERAND_T* op) {
  valFetch(op);
  return valReg.type;
}

void valFetchAs(const OPERAND_T* op, int32_t type) {
  valFetch(op);
  if (valReg.type != type) {
    valHooks.convert(valReg.type, type);
    valReg.type = type;
  }
}

// The integer slot holds the converted result, but valReg.type is put back to the fetched type, so
// a caller can still see what the operand was.
int32_t valGetInt(const OPERAND_T* op) {
  valFetch(op);
  int32_t fetched = valReg.type;
  if (fetched != TYPE_INTEGER) {
    valHooks.convert(fetched, TYPE_INTEGER);
    valReg.type = fetched;
  }
  return valReg.integer;
}
