// The value register: its instance, its two string buffers and the helpers
// that fill its slots.
#include <cstdio>
#include <cstring>

#include "mxheap.h"
#include "valhooks.h"
#include "value.h"

// Keeps the single register that operand values pass through, and the helpers that fill, clear and
// release its slots. valSetStringBuffers must succeed before text can be held; without a buffer
// valSetText just sets the length to 0. Related types share a slot, while row ids, structs, arrays
// and variants are released instead of zeroed.
VALUE_REG_T valReg;
VAL_OPERAND_T valOperand;

bool valSetStringBuffers(uint32_t length) {
  char* text = nullptr;
  char* scratch = nullptr;
  // Both new buffers are obtained before the old ones are freed, so a failure leaves the
  // register's text and capacity as they were.
  if (!mx_new(&text, size_t(length) + 1)) return false;
  if (!mx_new(&scratch, size_t(length) + 1)) {
    mx_free(&text);
    return false;
  }
  mx_free(&valReg.text);
  mx_free(&valReg.scratch);
  text[0] = 0;
  scratch[0] = 0;
  valReg.text = text;
  valReg.scratch = scratch;
  valReg.textLength = 0;
  valReg.maxLength = length;
  return true;
}

void valReleaseRegister() {
  mx_free(&valReg.text);
  mx_free(&valReg.scratch);
  valReg.textLength = 0;
  valReg.maxLength = 0;
  valRowidFree(&valReg.rowid);
  valHooks.structRelease(&valReg.structValue);
  valHooks.arrayRelease(&valReg.arrayValue);
  valHooks.variantClear(&valReg.variant);
  valReg.storage = nullptr;
}

void valSetText(const char* text, uint32_t length) {
  if (!valReg.text) {
    valReg.textLength = 0;
    return;
  }
  // Longer text is cut without an error: with maxLength 10, twelve bytes become ten and the NUL
  // goes to index 10.
  if (length > valReg.maxLength) length = valReg.maxLength;
  // The source may lie inside the register's own buffer, hence memmove. When it is the buffer
  // itself, only the length and the NUL change.
  if (text != valReg.text) std::memmove(valReg.text, text, length);
  valReg.text[length] = 0;
  valReg.textLength = static_cast<int32_t>(length);
}

void valSetTextLength() {
  valReg.textLength = valReg.text ? static_cast<int32_t>(std::strlen(valReg.text)) : 0;
}

// Null tells the caller that the register form differs from the stored form, as with FLOAT, which
// is 4 bytes in the data area but a double here.
void* valSlot(int32_t type) {
  switch (type) {
    case TYPE_NUMBER: case TYPE_DATE: return &valReg.number;
    case TYPE_DECIMAL: return &valReg.decimal;
    case TYPE_REAL: return &valReg.real;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: return &valReg.big;
    case TYPE_ADDRESS: return &valReg.address;
    case TYPE_TIME: return &valReg.time;
    case TYPE_DATETIME: case TYPE_TIMESPAN: return &valReg.datetime;
    default: return nullptr;
  }
}

void valClearSlot(int32_t type) {
  if (void* slot = valSlot(type)) {
    std::memset(slot, 0, valDataSize(type));
    return;
  }
  switch (type) {
    case TYPE_STRING: valSetText("", 0); break;
    case TYPE_FLOAT: valReg.real = 0; break;
    case TYPE_STRUCT: valHooks.structRelease(&valReg.structValue); break;
    case TYPE_ARRAY: valHooks.arrayRelease(&valReg.arrayValue); break;
    case TYPE_VARIANT: valHooks.variantClear(&valReg.variant); break;
    case TYPE_ROWID: valRowidFree(&valReg.rowid); break;
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN: valReg.integer = 0; break;
    default: break;
  }
}

void valRowidCopy(BUFFER_T* dst, const BUFFER_T* src) {
  // Freeing the destination would destroy the source if both were the same buffer. After the free,
  // an empty source or a failed allocation leaves the destination with length 0.
  if (dst == src) return;
  valRowidFree(dst);
  if (!src->length || !src->bytes) return;
  if (!mx_new(&dst->bytes, src->length)) return;
  std::memcpy(dst->bytes, src->bytes, src->length);
  dst->length = src->length;
}

void valRowidFree(BUFFER_T* buffer) {
  mx_free(&buffer->bytes);
  buffer->length = 0;
}

// Goes through six significant decimal digits, so 0.1f becomes 0.1 and not 0.10000000149. The
// price is precision: 16777216 comes back as 16777200. The 12-character limit still fits the
// longest form, such as -1.23457e-05.
double valWidenFloat(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lg", static_cast<double>(value));
  double widened = 0;
  std::sscanf(text, "%12lg", &widened);
  return widened;
}

// Keeps the low bits for the short types, so 300 becomes 44 as UCHAR and 200 becomes -56 as CHAR.
// For BOOLEAN, anything but 0 becomes 1.
int32_t valNarrowInt(int32_t type, int32_t value) {
  switch (type) {
    case TYPE_CHAR: return static_cast<int8_t>(value);
    case TYPE_UCHAR: return static_cast<uint8_t>(value);
    case TYPE_SHORT: return static_cast<int16_t>(value);
    case TYPE_USHORT: return static_cast<uint16_t>(value);
    case TYPE_BOOLEAN: return value != 0;
    default: return value;
  }
}
