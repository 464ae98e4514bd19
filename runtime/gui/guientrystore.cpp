// Objects without a GUI window store through the text-mode form store.
#include "runtime/gui/guientrystore.h"

#include "forms.h"
#include "mxerror.h"
#include "value.h"

int32_t guiEntryStoreItem(OBJECT_T*, int32_t, int32_t window, const char* text, int32_t) {
  valOperand.value = window;
  int32_t refused = formStoreValue(text);
  return refused || errState.pending ? 1 : 0;
}
