// ATOM_HANDLER: the array class, a growable list of typed cells, each
// stored like a property value (its own type and a value word that holds a
// 32-bit value or owns a block); and BROADCAST_HANDLER, an array of object
// ids that can pass every message on to its members.
#include <cstdlib>
#include <cstring>

#include "collate.h"
#include "msgdesc.h"
#include "mxerror.h"
#include "mxheap.h"
#include "number.h"
#include "objects.h"
#include "sysservices.h"
#include "valrecords.h"
#include "value.h"

namespace {
const char ARRAY_SOURCE[] = "objarray";
enum : int32_t {
  MSG_GET_TEXT = 17, MSG_STORE = 18, MSG_COUNT = 21, MSG_SET_COUNT = 22, MSG_INSERT = 56, MSG_DELETE = 58,
  MSG_CLEAR = 59, MSG_SORT = 60, MSG_GET_TYPED = 154, MSG_STORE_TOO = 155, MSG_GET_TEXT_TOO = 228,
  MSG_GET_NUMBER = 229, MSG_GET_NUMBER_TOO = 230, MSG_GET_INTEGER = 231, MSG_GET_TEXT_THIRD = 232,
  MSG_BROADCAST_SET = 275, MSG_BROADCAST_MODE = 276,
  ARRAY_RECORD_SIZE = 300, ARRAY_STEP = 64, ARRAY_INDEX_LIMIT = 268435453, ARRAY_ERR_INDEX = 67,
  DELEGATE_ANSWER_ZERO = 1, FOCUS_NONE = 3,
};
// A two-bit field at bits 4 and 5 of the object flags; only the value 1 means broadcasting.
enum : uint32_t { BROADCAST_SHIFT = 4, BROADCAST_MASK = 3u << 4 };

#pragma pack(push, 4)
// A cell: the first two fields of a property entry.
struct ARRAY_CELL_T {
  uint8_t type;
  uint8_t unused[3];
  int32_t value;
};
// Cells below count are in use, and capacity is the allocated number. The cell block belongs to
// the array and is freed when the object is destroyed.
struct ARRAY_DATA_T {
  ARRAY_CELL_T* cells;
  int32_t count;
  int32_t capacity;
};
#pragma pack(pop)
static_assert(sizeof(ARRAY_CELL_T) == 8, "an array cell is 8 bytes");
static_assert(OBJ_RECORD_SIZE + sizeof(ARRAY_DATA_T) <= ARRAY_RECORD_SIZE, "the array's data fits its record");

// The array's data directly follows the common object record, inside the 300 bytes answered for
// MSG_RECORD_SIZE. The object's class is not checked, so callers must pass an array.
ARRAY_DATA_T* dataOf(OBJECT_T* o) { return reinterpret_cast<ARRAY_DATA_T*>(reinterpret_cast<uint8_t*>(o) + OBJ_RECORD_SIZE); }

// The property functions work on a full entry; a cell is its first 8 bytes.
PROPERTY_T entryOf(const ARRAY_CELL_T& c) { return PROPERTY_T{c.type, {0, 0, 0}, c.value, 0}; }
void cellFrom(ARRAY_CELL_T* c, const PROPERTY_T& e) {
  c->type = e.type;
  c->value = e.value;
}
// Zeroing after the release keeps a block from being released twice and leaves the slot ready for
// reuse when the count grows again.
void emptyCell(ARRAY_CELL_T* c) {
  PROPERTY_T e = entryOf(*c);
  propRelease(&e);
  std::memset(c, 0, sizeof *c);
}
// The entry starts with the cell's old contents, so propStore sees the value it replaces. It works
// on a copy, so the result must be written back.
void storeCell(ARRAY_CELL_T* c) {
  PROPERTY_T e = entryOf(*c);
  propStore(&e);
  cellFrom(c, e);
}

// Never less than one step: 0 and 64 give 64, while 65 gives (65 + 63) / 64 * 64 = 128.
int32_t roundUp(int32_t n) { return n <= ARRAY_STEP ? ARRAY_STEP : (n + ARRAY_STEP - 1) / ARRAY_STEP * ARRAY_STEP; }

// Makes room for `count` cells (the capacity in steps of 64; new cells
// empty); false with error 10 when the cells cannot grow.
bool setCapacity(ARRAY_DATA_T* d, int32_t count) {
  // This also shrinks: a capacity of 128 drops to 64 once 64 or fewer cells are asked for. Callers
  // must empty the cells they drop beforehand, since nothing is released here.
  int32_t want = roundUp(count);
  if (want == d->capacity && d->cells) return true;
  ARRAY_CELL_T* cells = nullptr;
  // The new block is obtained before the old one is given up, so a failure leaves the array as it
  // was.
  if (!mx_newzero(&cells, size_t(want) * sizeof(ARRAY_CELL_T))) return false;
  int32_t keep = d->count < want ? d->count : want;
  // Cells move as plain bytes and take their owned blocks along, so the old array is freed without
  // emptying its cells.
  if (d->cells && keep > 0) std::memcpy(cells, d->cells, size_t(keep) * sizeof(ARRAY_CELL_T));
  mx_free(&d->cells);
  d->cells = cells;
  d->capacity = want;
  return true;
}

bool setCount(ARRAY_DATA_T* d, int32_t count) {
  if (count < 0) count = 0;
  // Dropped cells are released and zeroed while still reachable, and the count is lowered before
  // the reallocation, so a failure there leaves no released cell inside the count.
  for (int32_t i = count; i < d->count; ++i) emptyCell(&d->cells[i]);
  if (count < d->count) d->count = count;
  if (!setCapacity(d, count)) return false;
  d->count = count;
  return true;
}

ARRAY_CELL_T* cellAt(ARRAY_DATA_T* d, int32_t i) { return i >= 0 && i < d->count && d->cells ? &d->cells[i] : nullptr; }

// The cell's value in the register as `type` (its own type when negative);
// outside the count an empty value of the type.
void loadCell(ARRAY_DATA_T* d, int32_t i, int32_t type) {
  ARRAY_CELL_T empty{};
  if (ARRAY_CELL_T* c = cellAt(d, i)) empty = *c;
  else if (type < 0) empty.type = TYPE_INTEGER;
  PROPERTY_T e = entryOf(empty);
  propLoad(&e, type);
}

// The send command's operand n (or, sent from code, the argument given).
int32_t indexArg(int32_t m, int32_t n, int32_t given) {
  // Only a command send without a message descriptor takes the index from its argument list;
  // otherwise the argument already holds it.
  if (objState.kind == KIND_HANDLER_CMD && !msgDescriptor(m)) return objArgFetch(objArgValue(), n);
  return given;
}
// The value of the send's second argument in the register with its own
// type: the command's operand, or the C argument by the message's type.
void valueArg(int32_t m, int32_t given) {
  if (objState.kind == KIND_HANDLER_CMD) {
    OPERAND_T op;
    if (objArgOperand(objArgValue(), 2, &op)) valFetchType(&op);
    return;
  }
  if (msgDescArgType(msgDescriptor(m), 2) == TYPE_STRING) {
    // The text address arrives as a 32-bit argument and is widened without sign extension. A null
    // address stores an empty string.
    const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(given)));
    valReg.type = TYPE_STRING;
    valSetText(text ? text : "", text ? uint32_t(std::strlen(text)) : 0);
    return;
  }
  valReg.type = TYPE_INTEGER;
  valReg.integer = given;
}

// Checks the upper end only. For a negative index, store does nothing and insert uses 0.
bool indexTooLarge(int32_t i) {
  if (i < ARRAY_INDEX_LIMIT) return false;
  error(ARRAY_ERR_INDEX);
  return true;
}

void store(ARRAY_DATA_T* d, int32_t i, int32_t m, int32_t given) {
  if (i < 0 || indexTooLarge(i)) return;
  // The value is fetched into the register before the array changes, so a failed fetch leaves the
  // count alone.
  valueArg(m, given);
  if (errState.pending) return;
  // Storing past the end grows the array: with 3 cells, a store at 10 makes the count 11 and
  // leaves cells 3 to 9 empty.
  if (i >= d->count && !setCount(d, i + 1)) return;
  storeCell(&d->cells[i]);
}

void insert(ARRAY_DATA_T* d, int32_t i, int32_t m, int32_t given) {
  if (indexTooLarge(i)) return;
  if (i < 0) i = 0;
  // An index past the end appends: with 3 cells, inserting at 9 uses position 3.
  if (i > d->count) i = d->count;
  valueArg(m, given);
  // Room for one more cell is made before the shift, which writes one cell past the old end. It
  // may also replace the cell block, so no cell pointer may be kept across it.
  if (errState.pending || !setCapacity(d, d->count + 1)) return;
  std::memmove(&d->cells[i + 1], &d->cells[i], size_t(d->count - i) * sizeof(ARRAY_CELL_T));
  // After the shift this slot still holds the bytes of the cell that moved up. Without the
  // zeroing, storeCell would treat that cell's block as the old value here.
  std::memset(&d->cells[i], 0, sizeof(ARRAY_CELL_T));
  ++d->count;
  storeCell(&d->cells[i]);
}

void remove(ARRAY_DATA_T* d, int32_t i) {
  if (!cellAt(d, i)) return;
  emptyCell(&d->cells[i]);
  // Closes the gap: removing index 1 of 5 moves the 3 cells behind it down.
  std::memmove(&d->cells[i], &d->cells[i + 1], size_t(d->count - i - 1) * sizeof(ARRAY_CELL_T));
  // The last slot still has the bytes of the cell that moved down; zeroing it keeps two cells from
  // claiming one block.
  std::memset(&d->cells[d->count - 1], 0, sizeof(ARRAY_CELL_T));
  --d->count;
  // May give back a step, for example when the count falls from 65 to 64.
  setCapacity(d, d->count);
}

// ---- Sort ------------------------------------------------------------------
template <class T>
const T* blockOf(const ARRAY_CELL_T* c) {
  return reinterpret_cast<const T*>(uintptr_t(uint32_t(c->value)));
}
template <class T>
int cmpPlain(T a, T b) {
  // Comparing instead of subtracting avoids overflow for values far apart.
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Values whose block is missing compare as zero: a zeroed block.
template <class T>
T blockValue(const ARRAY_CELL_T* c) {
  T v{};
  // Copied out bytewise, so the block need not be aligned for T.
  if (const T* p = blockOf<T>(c)) std::memcpy(&v, p, sizeof v);
  return v;
}
// The 0 / 2 / 4 order of the number and collating compares as -1 / 0 / 1.
int fromOrder(int order) { return order - COLLATE_EQ > 0 ? 1 : (order - COLLATE_EQ < 0 ? -1 : 0); }
int cmpDateTime(const DATETIME_T& a, const DATETIME_T& b) {
  // Fields run from year to millisecond, so the first difference decides.
  const int32_t x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, int32_t(a.millisecond)};
  const int32_t y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, int32_t(b.millisecond)};
  for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

int compareCells(const ARRAY_CELL_T* a, const ARRAY_CELL_T* b) {
  // Cells of different types are not converted: they are ordered by type code, so a mixed array
  // sorts into groups by type.
  if (a->type != b->type) return a->type < b->type ? -1 : 1;
  switch (a->type) {
    case TYPE_STRING: {
      const uint8_t* pa = blockOf<uint8_t>(a);
      const uint8_t* pb = blockOf<uint8_t>(b);
      uint32_t la = 0, lb = 0;
      // A text block starts with its 4-byte length; the characters begin at byte 4.
      if (pa) std::memcpy(&la, pa, 4);
      if (pb) std::memcpy(&lb, pb, 4);
      // Empty text sorts before any other. Returning here also keeps the collating call from using
      // a null block.
      if (!la || !lb) return la ? 1 : (lb ? -1 : 0);
      return fromOrder(collateCompare(reinterpret_cast<const char*>(pa + 4), reinterpret_cast<const char*>(pb + 4),
                                      int32_t(la), int32_t(lb)));
    }
    case TYPE_NUMBER: case TYPE_DATE: {
      NUMBER_T x = blockValue<NUMBER_T>(a), y = blockValue<NUMBER_T>(b);
      return fromOrder(numCompare(&x, &y));
    }
    case TYPE_REAL: case TYPE_FLOAT: return cmpPlain(blockValue<double>(a), blockValue<double>(b));
    case TYPE_BIGINT: case TYPE_CURRENCY: return cmpPlain(blockValue<int64_t>(a), blockValue<int64_t>(b));
    case TYPE_UBIGINT: return cmpPlain(blockValue<uint64_t>(a), blockValue<uint64_t>(b));
    case TYPE_DECIMAL: {
      DECIMAL_T x = blockValue<DECIMAL_T>(a), y = blockValue<DECIMAL_T>(b);
      return fromOrder(decCompare(&x, &y));
    }
    case TYPE_TIME: {
      TIME_OF_DAY_T x = blockValue<TIME_OF_DAY_T>(a), y = blockValue<TIME_OF_DAY_T>(b);
      // The times get a zero date and no milliseconds, so the date-time comparison can serve them
      // too.
      DATETIME_T dx{0, 0, 0, x.hour, x.minute, x.second, 0}, dy{0, 0, 0, y.hour, y.minute, y.second, 0};
      return cmpDateTime(dx, dy);
    }
    case TYPE_DATETIME: case TYPE_TIMESPAN: return cmpDateTime(blockValue<DATETIME_T>(a), blockValue<DATETIME_T>(b));
    // Other types are compared by the value word itself, as a signed 32-bit number.
    default: return cmpPlain(a->value, b->value);
  }
}
int ascending(const void* a, const void* b) {
  return compareCells(static_cast<const ARRAY_CELL_T*>(a), static_cast<const ARRAY_CELL_T*>(b));
}
// compareCells answers only -1, 0 or 1, so the negation cannot overflow.
int descending(const void* a, const void* b) { return -ascending(a, b); }

// The cell block and capacity are kept for reuse; only the values go.
void clearAll(ARRAY_DATA_T* d) {
  for (int32_t i = 0; i < d->count; ++i) emptyCell(&d->cells[i]);
  d->count = 0;
}

void create(OBJECT_T* o) {
  ARRAY_DATA_T* d = dataOf(o);
  d->count = 0;
  d->capacity = 0;
  // Must be null before setCapacity, which would otherwise copy from and free whatever the field
  // held.
  d->cells = nullptr;
  if (!setCapacity(d, 0)) sysFatalError(ARRAY_SOURCE, __LINE__, "array->data_ptr != ((void *)0)");
  o->flags = (o->flags & ~(OBJF_DELEGATION_MASK | OBJF_FOCUS_MODE_MASK)) | DELEGATE_ANSWER_ZERO | (FOCUS_NONE << 6);
}

bool broadcasting(const OBJECT_T* o) { return ((o->flags & BROADCAST_MASK) >> BROADCAST_SHIFT) == 1; }
}  // namespace

int32_t ATOM_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Without a real instance there is no array data to read, so only the record size is answered
  // here and the rest goes to the base class.
  if (!o || o == objTable.records[0]) {
    if (m == MSG_RECORD_SIZE) return ARRAY_RECORD_SIZE;
    return COBJECT_HANDLER(o, m, a1, a2);
  }
  ARRAY_DATA_T* d = dataOf(o);
  switch (m) {
    case MSG_GET_TEXT: case MSG_GET_TEXT_TOO: case MSG_GET_TEXT_THIRD:
      loadCell(d, a1, TYPE_STRING);
      return objAnswerByType();
    case MSG_GET_NUMBER: case MSG_GET_NUMBER_TOO:
      loadCell(d, indexArg(m, 1, a1), TYPE_NUMBER);
      return objAnswerByType();
    case MSG_GET_INTEGER:
      loadCell(d, a1, TYPE_INTEGER);
      return valReg.integer;
    case MSG_STORE: case MSG_STORE_TOO: store(d, indexArg(m, 1, a1), m, a2); return 0;
    case MSG_COUNT: return d->count;
    case MSG_SET_COUNT: setCount(d, a1); return 0;
    case MSG_INSERT: insert(d, indexArg(m, 1, a1), m, a2); return 0;
    case MSG_DELETE: remove(d, a1); return 0;
    case MSG_CLEAR: clearAll(d); return 0;
    case MSG_SORT:
      // qsort moves whole cells, so each value stays with its type and block. The order of equal
      // cells is not defined.
      if (d->count > 1) std::qsort(d->cells, size_t(d->count), sizeof(ARRAY_CELL_T), a1 ? descending : ascending);
      return 0;
    case MSG_GET_TYPED: {
      int32_t i = indexArg(m, 1, a1);
      loadCell(d, i, -1);
      // A command send gets the value written to its operand 2; for other sends it stays in the
      // value register.
      if (objState.kind == KIND_HANDLER_CMD) objArgStoreTyped(objArgValue(), 2, valReg.type);
      return 0;
    }
    case MSG_DESTROY:
      // The cells are released before the base class handles the destroy, because they are reached
      // through the object's own record.
      clearAll(d);
      mx_free(&d->cells);
      d->capacity = 0;
      return COBJECT_HANDLER(o, m, a1, a2);
    case MSG_CREATE:
      // The base class goes first, so the flags set in create are applied on top of its own.
      COBJECT_HANDLER(o, m, a1, a2);
      create(o);
      return 0;
    case MSG_RECORD_SIZE: return ARRAY_RECORD_SIZE;
    default: return COBJECT_HANDLER(o, m, a1, a2);
  }
}

int32_t objArrayCount(OBJECT_T* o) { return o ? dataOf(o)->count : 0; }

// Copies at most size - 1 characters and always ends them with a zero: "hello" into 4 bytes gives
// "hel". On false, out is left untouched.
bool objArrayText(OBJECT_T* o, int32_t i, char* out, size_t size) {
  ARRAY_DATA_T* d = o ? dataOf(o) : nullptr;
  if (!d || i < 0 || i >= d->count || size == 0 || d->cells[i].type != TYPE_STRING) return false;
  const uint8_t* block = blockOf<uint8_t>(&d->cells[i]);
  uint32_t length = 0;
  if (block) std::memcpy(&length, block, 4);
  size_t n = length < size - 1 ? length : size - 1;
  if (n) std::memcpy(out, block + 4, n);
  out[n] = 0;
  return true;
}

bool objArrayAppendText(OBJECT_T* o, const char* text) {
  ARRAY_DATA_T* d = o ? dataOf(o) : nullptr;
  if (!d || !text || !setCapacity(d, d->count + 1)) return false;
  // Only the register's type is put back afterwards; its previous text is not.
  int32_t savedType = valReg.type;
  valReg.type = TYPE_STRING;
  valSetText(text, uint32_t(std::strlen(text)));
  ARRAY_CELL_T* c = &d->cells[d->count];
  std::memset(c, 0, sizeof *c);
  storeCell(c);
  valReg.type = savedType;
  if (errState.pending) return false;
  // The count rises only after the store succeeded, so a failed append never shows up as a cell.
  ++d->count;
  return true;
}

// While broadcasting is on, everything except the two broadcast messages and destroy goes to the
// members. That includes store, count and clear, so the list itself can be changed by messages
// only while it is off.
int32_t BROADCAST_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || o == objTable.records[0]) return ATOM_HANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_BROADCAST_SET:
      o->flags = (o->flags & ~BROADCAST_MASK) | (a1 ? 1u << BROADCAST_SHIFT : 0);
      return 0;
    case MSG_BROADCAST_MODE: return broadcasting(o) ? 1 : 0;
    case MSG_DESTROY:
      // Switched off first, so messages that reach this object during its destruction are not
      // passed on.
      o->flags &= ~BROADCAST_MASK;
      return ATOM_HANDLER(o, m, a1, a2);
    default: break;
  }
  if (!broadcasting(o)) return ATOM_HANDLER(o, m, a1, a2);
  // Members are read by index each time: a send may change the list.
  int32_t id = o->id;
  // Saved because a send may change it; each member must start with the same value.
  uint8_t commandArgs = objState.commandArgs;
  for (int32_t i = 0;; ++i) {
    // A member's handler may destroy this array or let its id be reused, so the record is checked
    // before the data is touched again.
    if (!objTable.records || id > objTable.highest || objTable.records[id] != o) break;
    ARRAY_DATA_T* d = dataOf(o);
    if (i >= d->count) break;
    if (d->cells[i].type != TYPE_INTEGER) continue;
    int32_t member = d->cells[i].value;
    // Skips ids outside the table and the array's own id, which would make it broadcast to itself
    // without end.
    if (member <= OBJ_ID_NULL || member > objTable.highest || member == id) continue;
    OBJECT_T* target = objTable.records[member];
    if (!target || target == objTable.records[0]) continue;
    objState.commandArgs = commandArgs;
    // The members' answers are dropped; a broadcast always answers 0.
    objSendQuiet(target, m, a1, a2);
  }
  objState.commandArgs = 0;
  return 0;
}
