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
enum : int32_t { OPERAND_PROMPT = 5, OPERAND_ZOOM = 6 };

// The prompt or zoom object of an entry item, kept in item word 6 or 7: an
// object that exists now is stored with its entry flag set; one named
// before it exists leaves the flag clear and the word holding the argument
// list, for the deferred initialisation to finish. No object named (the
// operand missing or the constant 0) counts as done.
void referTo(ITEM_T* item, int32_t list, int32_t count, int32_t n, int32_t word, uint32_t done) {
  OPERAND_T op;
  bool named = n < count && objArgOperand(list, n, &op) && !(op.opClass == OPERAND_CONSTANT && op.value == 0);
  errClear();
  uint32_t flags = uint32_t(item->words[ENT_W_FLAGS]) | done;
  int32_t id = 0;
  if (named && !objResolveRef(list, n, &id)) {
    id = list;
    flags &= ~done;
    ++objUi.unresolved;
  }
  item->words[word] = id;
  item->words[ENT_W_FLAGS] = int32_t(flags);
}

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
// words, the display word, the prompt and zoom objects (to item words 6 and
// 7), the picture (list 8 high, list 7 low half) and a further word. Only
// entry forms and entry lists (families 21 and 22) take entry items.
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
  if (family != 21 && family != 22) {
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
  referTo(item, list, count, OPERAND_PROMPT, ENT_W_PROGRAM1, ENTRYF_PROMPT);
  referTo(item, list, count, OPERAND_ZOOM, ENT_W_PROGRAM2, ENTRYF_ZOOM);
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
