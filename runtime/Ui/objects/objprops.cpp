// Object properties: each object's table of typed values, stored from and
// loaded into the value register. 32-bit types live in the entry; every
// other type in a block the entry owns (a STRING block is its 32-bit length
// and the bytes, no block for an empty text).
#include <cstring>

#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"
#include "structarr.h"
#include "sysstubs.h"
#include "valconv.h"
#include "valhooks.h"
#include "value.h"

namespace {
const char PROP_SOURCE[] = "objprops";

// Decides for release and propStore whether an entry's value is the data itself or the address of
// an owned block. A type listed here must never be given a block, because release would only zero
// the word and the block would be lost.
bool inPlace(int32_t type) {
  switch (type) {
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_ADDRESS: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN: case TYPE_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

// Bytes of a fixed-size block and the register slot it copies; 0 for others.
uint32_t fixedSize(int32_t type) {
  // These sizes drive the memcpy calls in propStore and propLoad, so each must match its register
  // slot. The static_assert below ties 12, 6, 16 and 17 to the slot structures.
  switch (type) {
    case TYPE_NUMBER: case TYPE_DATE: return 12;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: case TYPE_REAL: case TYPE_FLOAT: return 8;
    case TYPE_TIME: return 6;
    case TYPE_DATETIME: case TYPE_TIMESPAN: return 16;
    case TYPE_DECIMAL: return 17;
    default: return 0;
  }
}
// FLOAT shares the REAL slot of the register, so both types copy the same 8 bytes.
void* fixedSlot(int32_t type) { return type == TYPE_FLOAT ? &valReg.real : valSlot(type); }
static_assert(sizeof(NUMBER_T) == 12 && sizeof(TIME_OF_DAY_T) == 6 && sizeof(DATETIME_T) == 16 &&
                  sizeof(DECIMAL_T) == 17,
              "property blocks copy the register's slots");

// Answers 0 for a type without a block of known size, and propStore then leaves the entry alone.
// STRING is such a type here, as its block varies in length and is handled by storeText.
uint32_t blockSize(int32_t type) {
  switch (type) {
    case TYPE_STRUCT: return sizeof(STRUCT_VALUE_T);
    case TYPE_ARRAY: return sizeof(ARRAY_VALUE_T);
    case TYPE_VARIANT: return sizeof(VARIANT_T);
    case TYPE_ROWID: return sizeof(BUFFER_T);
    default: return fixedSize(type);
  }
}

template <class T>
T* blockOf(const PROPERTY_T* e) {
  // Block addresses are kept in the entry's 32-bit value, so this and wordOf round-trip only for
  // addresses that fit in 32 bits.
  return reinterpret_cast<T*>(uintptr_t(uint32_t(e->value)));
}
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }

// Releases what the entry owns; the entry keeps its type with value 0.
void release(PROPERTY_T* e) {
  if (inPlace(e->type) || !e->value) {
    e->value = 0;
    return;
  }
  // What the block's value owns is let go first, because mx_free below releases only the block.
  // STRING and the fixed-size types own nothing beyond their block.
  switch (e->type) {
    case TYPE_STRUCT: sdtSetDescriptor(blockOf<STRUCT_VALUE_T>(e), nullptr); break;
    case TYPE_ARRAY: arrSetDescriptor(blockOf<ARRAY_VALUE_T>(e), nullptr); break;
    case TYPE_VARIANT: valHooks.variantClear(blockOf<VARIANT_T>(e)); break;
    case TYPE_ROWID: valRowidFree(blockOf<BUFFER_T>(e)); break;
    default: break;
  }
  uint8_t* block = blockOf<uint8_t>(e);
  mx_free(&block);
  // mx_free was given a local pointer, so the entry's own word is zeroed by hand. A second release
  // then finds nothing to free.
  e->value = 0;
}

// A zeroed block for the type; 0 (error 10 pending) when memory runs out.
uint8_t* newBlock(uint32_t size) {
  uint8_t* p = nullptr;
  if (!mx_newzero(&p, size)) return nullptr;
  return p;
}

// The entry's block for `type`, reused when it already holds one of that
// type, else allocated first and the old payload released after: a failed
// allocation leaves the entry as it was.
uint8_t* blockFor(PROPERTY_T* e, int32_t type, uint32_t size) {
  if (e->type == type && e->value) return blockOf<uint8_t>(e);
  uint8_t* p = newBlock(size);
  if (!p) return nullptr;
  release(e);
  e->type = uint8_t(type);
  e->value = wordOf(p);
  return p;
}

// The block has no terminator: "abc" takes 7 bytes, 4 for the length 3 and 3 for the text.
void storeText(PROPERTY_T* e) {
  // A negative length counts as empty, and an empty text ends as type STRING with value 0.
  uint32_t length = uint32_t(valReg.textLength < 0 ? 0 : valReg.textLength);
  if (length == 0) {
    release(e);
    e->type = TYPE_STRING;
    return;
  }
  uint8_t* old = e->type == TYPE_STRING ? blockOf<uint8_t>(e) : nullptr;
  uint32_t oldLength = 0;
  if (old) std::memcpy(&oldLength, old, 4);
  // The old block is reused only for a text of exactly the same length. Otherwise the new block is
  // allocated before the old one is released, so running out of memory keeps the old text.
  uint8_t* p = old && oldLength == length ? old : newBlock(length + 4);
  if (!p) return;
  if (p != old) {
    release(e);
    e->type = TYPE_STRING;
    e->value = wordOf(p);
  }
  std::memcpy(p, &length, 4);
  std::memcpy(p + 4, valReg.text, length);
}
}  // namespace

void propRelease(PROPERTY_T* e) { release(e); }

// Searches from the front, where propAddEntry puts new entries. The pointer leads into the entries
// array, and the next propAddEntry on the same object makes it stale because it replaces that
// array.
PROPERTY_T* propFind(OBJECT_T* o, int32_t id) {
  PROPERTY_TABLE_T* table = o ? o->properties : nullptr;
  if (!table || !table->entries) return nullptr;
  for (int32_t i = 0; i < table->count; ++i)
    if (table->entries[i].id == id) return &table->entries[i];
  return nullptr;
}

// The entry takes on the type of valReg, whatever type it had before. Callers that want to keep a
// property's type convert the register first, as propertyAccess does.
void propStore(PROPERTY_T* e) {
  int32_t type = valReg.type;
  if (inPlace(type)) {
    release(e);
    e->type = uint8_t(type);
    e->value = type == TYPE_ADDRESS ? int32_t(valReg.address) : valReg.integer;
    return;
  }
  if (type == TYPE_STRING) {
    storeText(e);
    return;
  }
  uint32_t size = blockSize(type);
  if (!size) return;
  uint8_t* p = blockFor(e, type, size);
  if (!p) return;
  switch (type) {
    case TYPE_STRUCT: sdtAssign(reinterpret_cast<STRUCT_VALUE_T*>(p), &valReg.structValue); return;
    case TYPE_ARRAY: arrAssign(reinterpret_cast<ARRAY_VALUE_T*>(p), &valReg.arrayValue); return;
    case TYPE_VARIANT: {
      VARIANT_T* v = reinterpret_cast<VARIANT_T*>(p);
      // blockFor may hand back the block already in use, still holding the old variant, so that is
      // cleared before the copy.
      valHooks.variantClear(v);
      valHooks.variantCopy(v, &valReg.variant);
      return;
    }
    case TYPE_ROWID: valRowidCopy(reinterpret_cast<BUFFER_T*>(p), &valReg.rowid); return;
    default: std::memcpy(p, fixedSlot(type), size); return;
  }
}

// Loads the entry in its own type and then converts it to the wanted one. A negative type, such as
// the dispatcher's -1, skips the conversion.
void propLoad(const PROPERTY_T* e, int32_t type) {
  int32_t own = e->type;
  valReg.type = own;
  // This is already the whole load for INTEGER, CHAR, SHORT and the other in-place types without a
  // case below; fixedSize gives 0 for them, so the default branch does nothing.
  valReg.integer = e->value;
  switch (own) {
    case TYPE_STRING: {
      const uint8_t* p = blockOf<const uint8_t>(e);
      uint32_t length = 0;
      if (p) std::memcpy(&length, p, 4);
      // A stored text longer than the register allows is cut for the load only: 300 bytes with a
      // maxLength of 255 load as the first 255, and the entry keeps all 300.
      if (length > valReg.maxLength) length = valReg.maxLength;
      valSetText(p ? reinterpret_cast<const char*>(p + 4) : "", length);
      break;
    }
    // Any nonzero value loads as 1, so a stored 5 reads as 1.
    case TYPE_LOGICAL: case TYPE_BOOLEAN: valReg.integer = e->value != 0; break;
    case TYPE_ADDRESS: valReg.address = uint32_t(e->value); break;
    case TYPE_STRUCT:
      if (e->value) sdtAssign(&valReg.structValue, blockOf<const STRUCT_VALUE_T>(e));
      else valClearSlot(TYPE_STRUCT);
      break;
    case TYPE_ARRAY:
      if (e->value) arrAssign(&valReg.arrayValue, blockOf<const ARRAY_VALUE_T>(e));
      else valClearSlot(TYPE_ARRAY);
      break;
    case TYPE_VARIANT:
      // Cleared even when the entry has no block, so that an unset property loads as an empty
      // variant and not as the register's previous one.
      valClearSlot(TYPE_VARIANT);
      if (e->value) valHooks.variantCopy(&valReg.variant, blockOf<const VARIANT_T>(e));
      break;
    case TYPE_ROWID:
      if (e->value) valRowidCopy(&valReg.rowid, blockOf<const BUFFER_T>(e));
      else valRowidFree(&valReg.rowid);
      break;
    default:
      if (uint32_t size = fixedSize(own)) {
        if (e->value) std::memcpy(fixedSlot(own), blockOf<const uint8_t>(e), size);
        else std::memset(fixedSlot(own), 0, size);
      }
      break;
  }
  // Set again so that the conversion below and the caller see the entry's type whatever the calls
  // above did to the register.
  valReg.type = own;
  if (type >= 0 && type != own) {
    valConvert(own, type);
    valReg.type = type;
  }
}

void propFreeAll(OBJECT_T* o) {
  if (!o || !o->properties) return;
  PROPERTY_TABLE_T* table = o->properties;
  // The entries' blocks are released before the array that holds their addresses, and the array
  // before the table.
  for (int32_t i = 0; i < table->count && table->entries; ++i) release(&table->entries[i]);
  mx_free(&table->entries);
  mx_free(&o->properties);
}

// Puts the new entry at index 0 and moves the others up by one, so indexes and pointers obtained
// earlier no longer fit. It does not look for an existing entry with the same id; propRegister
// does that first. Running out of memory here is fatal.
PROPERTY_T* propAddEntry(OBJECT_T* o, int32_t id, int32_t type, const void* descriptor) {
  if (!o->properties) {
    if (!mx_newzero(&o->properties, sizeof(PROPERTY_TABLE_T)))
      sysFatalError(PROP_SOURCE, __LINE__, "object->property != ((void *)0)");
  }
  PROPERTY_TABLE_T* table = o->properties;
  PROPERTY_T* grown = nullptr;
  if (!mx_newzero(&grown, size_t(table->count + 1) * sizeof(PROPERTY_T)))
    sysFatalError(PROP_SOURCE, __LINE__, "tmp != ((void *)0)");
  // Copying the raw entries hands their blocks over to the new array. The old array is therefore
  // freed without releasing its entries.
  if (table->count) std::memcpy(grown + 1, table->entries, size_t(table->count) * sizeof(PROPERTY_T));
  mx_free(&table->entries);
  table->entries = grown;
  ++table->count;
  PROPERTY_T* e = &table->entries[0];
  e->type = uint8_t(type);
  e->value = 0;
  e->id = id;
  // These two need a block at once to carry their descriptor. Other types start with value 0 and
  // get a block, if they need one, at the first propStore.
  if (type == TYPE_STRUCT || type == TYPE_ARRAY) {
    uint8_t* p = newBlock(blockSize(type));
    if (!p) sysFatalError(PROP_SOURCE, __LINE__, "object->property->data_ptr != ((void *)0)");
    e->value = wordOf(p);
    if (type == TYPE_STRUCT) sdtSetDescriptor(reinterpret_cast<STRUCT_VALUE_T*>(p), descriptor);
    else if (descriptor) arrSetDescriptor(reinterpret_cast<ARRAY_VALUE_T*>(p), arrCopyDataDesc(descriptor));
  }
  return e;
}

// Answers -1 without an object, the index of an entry that already has this id, or 0 for a new
// entry, which is where propAddEntry puts it. For an existing entry the type and descriptor passed
// in are ignored.
int32_t propRegister(OBJECT_T* o, int32_t id, int32_t getMessage, int32_t type, const void* descriptor) {
  if (!o) return -1;
  // Outside any method (no forwarding class) the object's own class runs.
  int32_t cls = objState.forwardClass ? clsRunningClass(o->classNumber) : o->classNumber;
  // Both targets carry the masked id and differ in bit 0x20000000: id 0x45, if wholly inside the
  // mask, gives 0x30000045 for set and 0x10000045 for get. They are added before the search for an
  // entry, so the class gets them even when the object already has the property.
  clsAddMethod(cls, id, int32_t(uint32_t(id & MSG_PROPERTY_ID_MASK) | 0x30000000u));
  clsAddMethod(cls, getMessage, int32_t(uint32_t(id & MSG_PROPERTY_ID_MASK) | 0x10000000u));
  PROPERTY_TABLE_T* table = o->properties;
  int32_t last = -1;
  for (int32_t i = 0; table && i < table->count; ++i)
    if (table->entries[i].id == id) last = i;
  if (last >= 0) return last;
  propAddEntry(o, id, type, descriptor);
  return 0;
}
