// The entry-item command: the next item of the form under construction,
// bound to a database field or a program variable, placed on the form's
// page from its form field.
#include "entryform.h"
#include "forms.h"
#include "items.h"
#include "mxerror.h"
#include "uicmds.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : uint32_t { ITEMF_PROMPT = 1u << 10, ITEMF_ZOOM = 1u << 11 };

// The form field's position among the windows of the form's page or group
// (0 when it is not there).
int32_t placeOf(OBJECT_T* form, int32_t window) {
  int32_t g = form->value, count = formGroupItemCount(g);
  for (int32_t k = 1; k <= count; ++k)
    if (formItemField(g, k) == window) return k;
  return 0;
}
}  // namespace

// op1: the form field (window number); op2: the argument list: list 0 the
// database field or variable, then the attribute byte, two window-position
// words, the display word, the prompt and zoom objects, the picture (list 8
// high, list 7 low half) and a further word.
void entDefineItem() {
  OBJECT_T* form = objUi.building;
  int32_t window = valGetInt(&vm.op1);
  int32_t list = objArgValue();
  if (errState.pending) return;
  OPERAND_T bound;
  if (!objArgOperand(list, 0, &bound)) return;
  int32_t values[10] = {};
  int32_t count = objArgCount(list);
  for (int32_t n = 1; n < 10; ++n)
    if (n < count && n != 5 && n != 6) values[n] = objArgFetch(list, n);
  if (errState.pending) return;
  int32_t family = objFamilyOf(form);
  if (family != 10 && family != 11 && family != 21 && family != 22) {
    error(ITEM_ERR_WRONG_KIND);
    return;
  }
  ITEM_T* item = objNextItem();
  if (!item) return;
  item->words[0] = values[1] & 0xFF;
  item->words[1] = int32_t((uint32_t(values[2]) << 16) | (uint32_t(values[3]) & 0xFFFF));
  item->words[2] = values[4];
  item->words[3] = int32_t((uint32_t(values[8]) << 16) | (uint32_t(values[7]) & 0xFFFF));
  item->words[4] = values[9];
  int32_t id;
  if (count > 5 && objResolveRef(list, 5, &id)) {
    item->value = id;
    item->flags |= ITEMF_PROMPT;
  }
  if (count > 6 && objResolveRef(list, 6, &id)) {
    item->data = id;
    item->flags |= ITEMF_ZOOM;
  }
  uint32_t flags = uint32_t(item->words[ENT_W_FLAGS]);
  if (valDecodeOperand(&bound) && valOperand.opClass == OPERAND_FIELD) {
    item->words[ENT_W_BINDING] = int32_t((uint32_t(valOperand.low) << 16) | (uint32_t(valOperand.high) & 0xFFFF));
    flags &= ~ENTF_VARIABLE;
  } else {
    errClear();
    item->words[ENT_W_BINDING] = list;
    flags |= ENTF_VARIABLE;
  }
  item->words[ENT_W_FLAGS] = int32_t(flags);
  if (FORM_FIELD_T* f = formField(window)) {
    item->words[5] = (f->length << 16) | f->kind;
    item->words[ENT_W_CHECK] = int32_t(f->check);
  }
  item->words[ENT_W_WINDOW] = (item->words[ENT_W_WINDOW] & ~0xFF) | (placeOf(form, window) & 0xFF);
}
