// The object table: handles are slot numbers with a reuse count.
#include <cstring>
#include "tgint.h"

namespace {
// Hands out objects from a fixed array and resolves handles back to them. Freeing raises the
// slot's reuse count, so an old handle no longer matches when the slot is taken again.
enum : uint32_t { TG_SLOT_BITS = 16, TG_SLOT_MASK = 0xFFFF, TG_REUSE_MAX = 0x7FFF };

struct TG_TABLE_T {
  TG_OBJECT_T slot[TG_MAX_OBJECTS];
  int32_t live;
};
TG_TABLE_T tgTable;

TG_HANDLE_T tgHandleOf(int32_t index) {
  // The index is stored plus one so that no handle is 0: slot 0 with count 1 gives 0x10001.
  return (TG_HANDLE_T)(((uint32_t)tgTable.slot[index].reuse << TG_SLOT_BITS) | (uint32_t)(index + 1));
}
}  // namespace

TG_HANDLE_T tgObjectNew(int32_t kind, TG_OBJECT_T** object) {
  for (int32_t i = 0; i < TG_MAX_OBJECTS; i++) {
    TG_OBJECT_T* o = &tgTable.slot[i];
    if (o->kind != 0) continue;
    // The count must survive the memset, or old handles would match again; a slot never used
    // starts at 1.
    uint16_t reuse = o->reuse == 0 ? 1 : o->reuse;
    memset(o, 0, sizeof *o);
    o->kind = kind;
    o->reuse = reuse;
    o->hasValue = 1;
    tgTable.live++;
    *object = o;
    return tgHandleOf(i);
  }
  *object = nullptr;
  return 0;
}

TG_OBJECT_T* tgObjectGet(TG_HANDLE_T handle) {
  uint32_t h = (uint32_t)handle;
  uint32_t index = (h & TG_SLOT_MASK) - 1;
  if ((h & TG_SLOT_MASK) == 0 || index >= (uint32_t)TG_MAX_OBJECTS) return nullptr;
  TG_OBJECT_T* o = &tgTable.slot[index];
  if (o->kind == 0 || (h >> TG_SLOT_BITS) != o->reuse) return nullptr;
  return o;
}

void tgObjectFree(TG_HANDLE_T handle) {
  TG_OBJECT_T* o = tgObjectGet(handle);
  if (o == nullptr) return;
  o->kind = 0;
  // Wraps from 0x7FFF to 1, skipping 0 and keeping the handle's top bit clear.
  o->reuse = o->reuse >= TG_REUSE_MAX ? 1 : (uint16_t)(o->reuse + 1);
  tgTable.live--;
}

int32_t tgObjectCount() { return tgTable.live; }
