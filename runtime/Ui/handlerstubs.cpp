// Least forms of the built-in class handlers, the property values and the
// focus-tree broadcast, which their own modules replace: until then every
// handler answers 0, a property keeps only 32-bit values, and no object has
// activated children.
#include "objects.h"
#include "valconv.h"
#include "value.h"

int32_t NULL_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t COBJECT_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t CUIOBJECT_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t MENU_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t WORD_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t SCROLL_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t LIST_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t ATOM_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t ENTRY_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t VCON_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
int32_t CLIP_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }

namespace {
bool isWord(int32_t type) {
  switch (type) {
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_ADDRESS: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN:
      return true;
    default:
      return false;
  }
}
}  // namespace

void propStore(PROPERTY_T* entry) {
  if (!isWord(valReg.type)) {
    entry->type = TYPE_INTEGER;
    entry->value = 0;
    return;
  }
  entry->type = uint8_t(valReg.type);
  entry->value = valReg.type == TYPE_ADDRESS ? int32_t(valReg.address) : valReg.integer;
}

void propLoad(const PROPERTY_T* entry, int32_t type) {
  valReg.type = isWord(entry->type) ? entry->type : TYPE_INTEGER;
  valReg.integer = isWord(entry->type) ? entry->value : 0;
  if (valReg.type == TYPE_ADDRESS) valReg.address = uint32_t(entry->value);
  if (type >= 0 && type != valReg.type) {
    valConvert(valReg.type, type);
    valReg.type = type;
  }
}

int32_t objBroadcastFocus(OBJECT_T*, int32_t, int32_t, int32_t, int32_t) {
  objState.commandArgs = 0;
  return 0;
}
