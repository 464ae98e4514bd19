// Storing an edited entry value: the GUI forms' store by item record, the
// text-mode form store for every other object.
#include "runtime/gui/guientrystore.h"

#include <cstring>
#include <string>

#include "entryform.h"
#include "forms.h"
#include "mxerror.h"
#include "mxrun.h"
#include "mxstr.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winbind.h"
#include "valconv.h"
#include "value.h"
#include "vmstate.h"

namespace {
// Stores one edited entry value by one of two routes. An object whose window part carries
// WINF_DEFAULT and that has item windows gets its text converted by the item record's data type,
// checked and padded with blanks; any other object goes to the text-mode form store. Both routes
// answer from errState as well, so an error already pending on entry gives 1.
enum : int32_t { TYPE_TEXT_ITEM = 255, TYPE_DATE_ITEM = 128 };
enum : uint32_t { OPT_REAL = 1u << 31 };

bool guiObject(OBJECT_T* o) {
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  return p && (p->flags & WINF_DEFAULT) && guiItemWindowCount(o) > 0;
}

int32_t valueType(const ITEM_WINDOW_T* r) {
  switch (r->dataType) {
    case TYPE_DATE_ITEM: return TYPE_DATE;
    case TYPE_TEXT_ITEM: case 512: case 1024: case 2048: case 4096: case 8192: case 16384: case 32768:
    case 65536: return TYPE_STRING;
    // Types not listed above are numeric, and the top options bit alone picks real over plain
    // number.
    default: return (r->options & OPT_REAL) ? TYPE_REAL : TYPE_NUMBER;
  }
}

// The selected window takes the record's settings.
void applyFieldSettings(const ITEM_WINDOW_T* r, int32_t width) {
  FORM_FIELD_T* f = formField(vm.currentField);
  if (!f) return;
  f->flags = r->options;
  f->colour = uint8_t(r->color);
  // The field's kind is one byte, so type 512 becomes 255 here while the record keeps 512.
  f->kind = uint8_t(r->dataType >= 256 ? 255 : r->dataType);
  f->spare[0] = r->fillChar;
  f->length = uint8_t(width < 1 ? 1 : width > 255 ? 255 : width);
}
}  // namespace

int32_t guiEntryStoreItem(OBJECT_T* o, int32_t index, int32_t window, const char* text, int32_t format) {
  if (!guiObject(o)) {
    valOperand.value = window;
    int32_t refused = formStoreValue(text);
    return refused || errState.pending ? 1 : 0;
  }
  ITEM_WINDOW_T* r = guiItemWindow(o, index);
  ITEM_T* item = itemFind(o, index);
  // The format fills in only a type that was never set. The flag then makes it stick, so a later
  // call with another format changes nothing.
  if (!(r->setFlags & ITEMW_DATATYPE) && format) {
    r->dataType = uint32_t(format);
    r->setFlags |= ITEMW_DATATYPE;
  }
  std::string value = text ? text : "";
  valSetText(value.c_str(), uint32_t(value.size()));
  int32_t type = valueType(r);
  if (type != TYPE_STRING) valConvert(TYPE_STRING, type);
  int32_t width = guiEntryWidth(o, r);
  applyFieldSettings(r, width);
  // Shorter item records have no entry words, so they are checked with word 0.
  uint32_t checkWord = item && itemSizeFor(o) >= ITEM_ENTRY_SIZE ? uint32_t(item->words[ENT_W_FLAGS]) : 0;
  // A failed conversion skips the check, so its error is not followed by a second one.
  if (!errState.pending) guiEntryCheckValue(type, value.c_str(), width, checkWord);
  char padded[STR_PAD_LIMIT + 1];
  std::strncpy(padded, value.c_str(), STR_PAD_LIMIT - 1);
  // strncpy writes no terminator when the text fills the whole count.
  padded[STR_PAD_LIMIT - 1] = 0;
  strPadRight(padded, width);
  size_t n = std::strlen(padded);
  if (valReg.text && n <= valReg.maxLength) {
    std::memcpy(valReg.text, padded, n + 1);
    valReg.textLength = int32_t(n);
  }
  if (errState.pending && sysint.words && sysint.count > uint32_t(SI_TRAP_LINE))
    vmTrapError(sysint.words[SI_TRAP_LINE]);
  return errState.pending ? 1 : 0;
}
