// Least forms of the built-in class handlers of the text-mode classes and
// the focus-tree broadcast, which their own modules replace: until then
// each handler passes every message to its base handler (so every object
// answers identity, destruction and the user-interface services), and no
// object has activated children.
#include "items.h"
#include "objects.h"

namespace {
// Item-holding classes: their records hold the item list, which goes with them.
int32_t itemBase(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return ITEM_RECORD_SIZE;
  if (m == MSG_DESTROY && o && itemList(o) && o->id != OBJ_ID_NULL) itemFreeAll(o);
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}
}  // namespace

int32_t WORD_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return CUIOBJECT_HANDLER(o, m, a1, a2); }
int32_t ATOM_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return COBJECT_HANDLER(o, m, a1, a2); }
int32_t ENTRY_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return itemBase(o, m, a1, a2); }
int32_t CLIP_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return CUIOBJECT_HANDLER(o, m, a1, a2); }

int32_t objBroadcastFocus(OBJECT_T*, int32_t, int32_t, int32_t, int32_t) {
  objState.commandArgs = 0;
  return 0;
}
