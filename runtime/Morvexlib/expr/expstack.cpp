// The value stack: raw moves, the string discipline, and the push and pop
// entries that move values between the value register and the stack.
#include <cstring>
#include <utility>

#include "expprivate.h"
#include "mxerror.h"
#include "structarr.h"
#include "valhooks.h"

namespace {
EXPR_ENGINE_T& e = expEngine;
}  // namespace

// Pop failure: the stack holds fewer bytes than the code's columns claim.
void expStackUnderflow() {
  // Control returns to the caller after the run is ended, so callers must still leave without
  // touching the stack.
  error(EXP_ERR_INVALID);
  expStopRun();
}

// Grows the stack, then checks again instead of relying on the growth. Testing top against limit
// first keeps the unsigned subtraction from wrapping, and an error already pending is kept rather
// than replaced by EXP_ERR_NO_MEMORY.
bool expStackRoomSlow(uint32_t n) {
  expGrowCode(n);
  if (e.base && e.top <= e.limit && e.limit - e.top >= n) return true;
  if (!errState.pending) error(EXP_ERR_NO_MEMORY);
  expErrorStop();
  return false;
}

uint32_t expStackSize(int32_t type) { return expStackSizeOf(type); }

// ---- Strings ------------------------------------------------------------------

bool expPushString() {
  // The newest live string stays in valReg.text and only older ones lie on the byte stack. The
  // first push therefore just raises the count to 1; a second spills the register's text, freeing
  // the register for the new string. If there is no room, the count stays unchanged.
  if (e.liveStrings > 0) {
    uint32_t n = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
    uint32_t s = expSpillSize(n);
    if (!expStackRoom(s + 4)) return false;
    expMoveBytes(e.base + e.top, valReg.text, n);
    // The length goes above the text, so a pop meets it first and can work back to where the text
    // starts.
    std::memcpy(e.base + e.top + s, &n, sizeof n);
    e.top += s + 4;
  }
  ++e.liveStrings;
  return true;
}

namespace {
// The spilled string on top of the byte stack: its length and address, or
// false (50, run ended) when the bytes there cannot be one.
EXP_CELL_BODY bool spilledTop(uint32_t* length, uint8_t** text) {
  uint8_t* head = expStackTop(4);
  if (!head) return false;
  uint32_t n;
  std::memcpy(&n, head, sizeof n);
  uint32_t s = expSpillSize(n);
  // The length is checked against the register's capacity and the whole entry against the stack
  // floor before anyone copies from it.
  if (n > valReg.maxLength || e.top - e.floor < s + 4) {
    expStackUnderflow();
    return false;
  }
  *length = n;
  *text = head - s;
  return true;
}

// Moves the spilled string on top back into the register's buffer.
void unspill() {
  uint32_t n;
  uint8_t* text;
  if (!spilledTop(&n, &text)) return;
  expMoveBytes(valReg.text, text, n);
  // The terminator follows up to maxLength bytes, so the register's buffer must hold maxLength +
  // 1.
  valReg.text[n] = 0;
  valReg.textLength = int32_t(n);
  e.top = uint32_t(text - e.base);
}
}  // namespace

void popString() {
  if (e.liveStrings == 0) {
    error(EXP_ERR_INVALID);
    return;
  }
  // The test sees the count before the decrement: going from 2 to 1 restores the older string,
  // while going from 1 to 0 finds nothing spilled and leaves the register's text as it was.
  if (e.liveStrings-- > 1) unspill();
}

// With two or more live strings this removes the second newest, not the newest: the register keeps
// its text, and the result points into the stack just above the new top. Use it before the next
// push overwrites it. Otherwise the register's own buffer is returned; the length is in
// poppedLength.
char* popStringInPlace() {
  if (e.liveStrings == 0) error(EXP_ERR_INVALID);
  if (e.liveStrings <= 1) {
    e.liveStrings = 0;
    e.poppedLength = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
    return valReg.text;
  }
  uint32_t n;
  uint8_t* text;
  if (!spilledTop(&n, &text)) return valReg.text;
  --e.liveStrings;
  text[n] = 0;
  e.top = uint32_t(text - e.base);
  e.poppedLength = n;
  return reinterpret_cast<char*>(text);
}

// ---- Typed stack forms -------------------------------------------------------

void expPushVariant(const VARIANT_T* v) {
  // Room is checked before the copy is made, so a failed push leaves no extra reference behind.
  if (!expStackRoom(sizeof(VARIANT_T) + sizeof v->vt)) return;
  VARIANT_T copy{};
  valHooks.variantCopy(&copy, v);   // the stack's copy holds its own reference
  std::memcpy(e.base + e.top, &copy, sizeof copy);
  // The type word is stored again on top of the variant, where expPopVariant reads it first.
  std::memcpy(e.base + e.top + sizeof copy, &copy.vt, sizeof copy.vt);
  e.top += sizeof copy + sizeof copy.vt;
}

// Overwrites v without releasing it, so the caller clears it beforehand and then owns the popped
// reference.
VARIANT_T* expPopVariant(VARIANT_T* v) {
  uint16_t vt;
  if (!expPopBytes(&vt, sizeof vt) || !expPopBytes(v, sizeof *v)) {
    *v = VARIANT_T{};
    return v;
  }
  v->vt = vt;
  return v;
}

void expPushBuffer(const BUFFER_T* buffer) {
  // A buffer without bytes is pushed as length 0, whatever its length field says. Ten bytes take
  // 14 on the stack, the length being on top.
  uint32_t n = buffer->bytes ? buffer->length : 0;
  if (!expStackRoom(n + 4)) return;
  if (n) std::memcpy(e.base + e.top, buffer->bytes, n);
  std::memcpy(e.base + e.top + n, &n, sizeof n);
  e.top += n + 4;
}

void expPopBuffer(BUFFER_T* buffer) {
  uint32_t n;
  *buffer = BUFFER_T{};
  if (!expPopBytes(&n, sizeof n)) return;
  uint8_t* bytes = expStackTop(n);
  if (!bytes) return;
  if (n) {
    bufAllocZero(buffer, n);
    if (buffer->bytes) std::memcpy(buffer->bytes, bytes, n);
  }
  // The bytes are dropped even if the allocation failed, which keeps the stack balanced.
  e.top -= n;
}

// The swap puts the target's old value into the bytes being dropped, where nothing releases it;
// callers must empty the target first, as popSlot does.
void expPopArray(ARRAY_VALUE_T* array) {
  uint8_t* p = expStackTop(sizeof(ARRAY_VALUE_T));
  if (!p) return;
  ARRAY_VALUE_T held;
  std::memcpy(&held, p, sizeof held);
  arrSwapValues(&held, array);
  std::memcpy(p, &held, sizeof held);
  e.top -= sizeof held;
}

// ---- Push and pop entries ---------------------------------------------------------

namespace {
template <class T>
void pushValue(const T& value) { expPushBytes(&value, sizeof value); }

void pushSlot(int32_t type) {
  switch (type) {
    case TYPE_STRING: expPushString(); break;
    case TYPE_NUMBER: case TYPE_DATE: pushValue(valReg.number); break;
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT:
      pushValue(valReg.integer);
      break;
    case TYPE_BOOLEAN:
      valReg.integer &= 1;
      pushValue(valReg.integer);
      break;
    case TYPE_ADDRESS: pushValue(valReg.address); break;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: pushValue(valReg.big); break;
    case TYPE_REAL: pushValue(valReg.real); break;
    // The cast decides the slot size: FLOAT occupies sizeof(float), which popSlot must read back.
    case TYPE_FLOAT: pushValue(float(valReg.real)); break;
    case TYPE_TIME: pushValue(valReg.time); break;
    case TYPE_DATETIME: case TYPE_TIMESPAN: pushValue(valReg.datetime); break;
    case TYPE_DECIMAL: pushValue(valReg.decimal); break;
    case TYPE_STRUCT:
      // The value moves to the stack; the slot is left empty.
      if (expStackRoom(sizeof(STRUCT_VALUE_T))) {
        // Room is secured before the swap, since a value already taken from the register would be
        // lost if the push failed. After the swap, "empty" holds the register's value.
        STRUCT_VALUE_T empty{};
        sdtSwapValues(&empty, &valReg.structValue);
        pushValue(empty);
      }
      break;
    case TYPE_ARRAY:
      if (expStackRoom(sizeof(ARRAY_VALUE_T))) {
        ARRAY_VALUE_T empty{};
        arrSwapValues(&empty, &valReg.arrayValue);
        pushValue(empty);
      }
      break;
    case TYPE_VARIANT: expPushVariant(&valReg.variant); break;
    case TYPE_ROWID: expPushBuffer(&valReg.rowid); break;
    default: expInvalidOp(); break;
  }
}

void popSlot(int32_t type) {
  int32_t cell = 0;
  switch (type) {
    case TYPE_STRING:
      // Taken before unspill replaces the register's text and length with those of the older
      // string.
      e.poppedLength = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
      if (e.liveStrings > 0 && e.liveStrings-- > 1) unspill();
      break;
    case TYPE_NUMBER: case TYPE_DATE: expPopBytes(&valReg.number, sizeof valReg.number); break;
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER:
      valReg.integer = expPop32();
      break;
    case TYPE_CHAR: case TYPE_UCHAR:
      cell = expPop32();
      valReg.integer = int8_t(cell & 0xFF);
      break;
    case TYPE_SHORT: case TYPE_USHORT:
      cell = expPop32();
      valReg.integer = int16_t(cell & 0xFFFF);
      break;
    case TYPE_BOOLEAN:
      valReg.integer = expPop32() & 1;
      break;
    case TYPE_ADDRESS: expPopBytes(&valReg.address, sizeof valReg.address); break;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY:
      expPopBytes(&valReg.big, sizeof valReg.big);
      break;
    case TYPE_REAL: expPopBytes(&valReg.real, sizeof valReg.real); break;
    case TYPE_FLOAT: {
      float f;
      if (expPopBytes(&f, sizeof f)) valReg.real = valWidenFloat(f);
      break;
    }
    case TYPE_TIME: expPopBytes(&valReg.time, sizeof valReg.time); break;
    case TYPE_DATETIME: case TYPE_TIMESPAN: expPopBytes(&valReg.datetime, sizeof valReg.datetime); break;
    case TYPE_DECIMAL: expPopBytes(&valReg.decimal, sizeof valReg.decimal); break;
    case TYPE_STRUCT: {
      uint8_t* p = expStackTop(sizeof(STRUCT_VALUE_T));
      if (!p) break;
      STRUCT_VALUE_T held;
      std::memcpy(&held, p, sizeof held);
      // Empties the register first, because whatever the swap moves into "held" is abandoned.
      sdtSetDescriptor(&valReg.structValue, nullptr);
      sdtSwapValues(&held, &valReg.structValue);
      e.top -= sizeof(STRUCT_VALUE_T);
      break;
    }
    case TYPE_ARRAY:
      // Looks before clearing, so an underflow leaves the register's array intact.
      if (!expStackTop(sizeof(ARRAY_VALUE_T))) break;
      arrSetDescriptor(&valReg.arrayValue, nullptr);
      expPopArray(&valReg.arrayValue);
      break;
    case TYPE_VARIANT:
      valHooks.variantClear(&valReg.variant);
      expPopVariant(&valReg.variant);
      break;
    case TYPE_ROWID: {
      // Popped into a local first, so the old row id can be freed before ownership of the new
      // bytes passes to the register.
      BUFFER_T popped;
      expPopBuffer(&popped);
      valRowidFree(&valReg.rowid);
      valReg.rowid = popped;
      break;
    }
    default: expInvalidOp(); break;
  }
}

// The type becomes a template argument because table handlers are called without parameters.
template <int32_t T> void pushEntry() { pushSlot(T); }
template <int32_t T> void popEntry() { popSlot(T); }

}  // namespace

void expPushFromRegister(int32_t type) { pushSlot(type); }
void expPopToRegister(int32_t type) { popSlot(type); }

// Unlike pushSlot, leaves a string in the register without counting it, and masks a BOOLEAN
// without changing the register.
void expRegisterPush(int32_t type) {
  switch (type) {
    case TYPE_STRING: break;
    case TYPE_CHAR: case TYPE_UCHAR: pushValue(int32_t(int8_t(valReg.integer & 0xFF))); break;
    case TYPE_SHORT: case TYPE_USHORT: pushValue(int32_t(uint16_t(valReg.integer & 0xFFFF))); break;
    case TYPE_BOOLEAN: pushValue(int32_t(valReg.integer & 1)); break;
    default: pushSlot(type); break;
  }
}

// The position is the type code, so order matters. Code 23 has no slot form and gets expInvalidOp;
// raising TYPE_COUNT without adding entries would leave null handlers at the end.
#define EXP_ENTRIES(F)                                                                         \
  {F<0>, F<1>, F<2>, F<3>, F<4>, F<5>, F<6>, F<7>, F<8>, F<9>, F<10>, F<11>, F<12>, F<13>,     \
   F<14>, F<15>, F<16>, F<17>, F<18>, F<19>, F<20>, F<21>, F<22>, expInvalidOp, F<24>, F<25>}

const EXP_HANDLER_T expPushEntries[TYPE_COUNT] = EXP_ENTRIES(pushEntry);
const EXP_HANDLER_T expPopEntries[TYPE_COUNT] = EXP_ENTRIES(popEntry);
