// The GUI entry context: a GUI list or entry object acting as window 0.
#include "runtime/gui/guientry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "entryform.h"
#include "forms.h"
#include "items.h"
#include "objects.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/formpriv.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/classes/menus.h"
#include "vmstate.h"

namespace {
// Lets one GUI object stand in for text-mode window 0, through a single shared context holding its
// id, the selected item and a cell buffer. A caller sets or enters a context, selects an item,
// which fills window record 0, then fetches the cells and, after writing them, reports them shown,
// which sends the text back to the object. contextObject resolves the id anew for its callers, so
// an object that is gone or has no item list counts as no context.
enum : int32_t { SI_WINDOW = 7, CELLS_MAX = 255, PAGE_COLOUR = 255 };

struct ENTRY_CONTEXT_T {
  int32_t objectId;
  int32_t item;                    // -1 while none is selected
  uint8_t cells[CELLS_MAX + 1];
};
ENTRY_CONTEXT_T context = {0, -1, {}};

OBJECT_T* contextObject() {
  if (!context.objectId) return nullptr;
  OBJECT_T* o = objFromId(context.objectId);
  return o && itemList(o) ? o : nullptr;
}

// The item's text as the user sees it: its control's text when it has one.
std::string itemText(OBJECT_T* o, int32_t index) {
  ITEM_T* item = itemFind(o, index);
  ITEM_WINDOW_T* r = index < guiItemWindowCount(o) ? guiItemWindow(o, index) : nullptr;
  // A control whose window no longer exists falls back to the item's stored text.
  if (r && r->control && IsWindow(r->control)) return guiFormControlText(o, r);
  return item && item->text ? item->text : "";
}
}  // namespace

bool guiHasEntryContext() { return contextObject() != nullptr; }
int32_t guiEntryContext() { return contextObject() ? context.objectId : 0; }
int32_t guiSetEntryContext(int32_t id) {
  int32_t before = context.objectId;
  // Setting the same id again keeps the selected item; another id drops it, since an item index
  // belongs to one object.
  if (id != before) context.item = -1;
  context.objectId = id;
  return before;
}

GUI_ENTRY_CONTEXT_SAVE_T guiEnterEntryContext(int32_t id) {
  GUI_ENTRY_CONTEXT_SAVE_T saved{context.objectId, context.item};
  guiSetEntryContext(id);
  return saved;
}
// Writes both fields directly, because guiSetEntryContext would reset the item when the id
// changes. The cell buffer is not saved, so cells must be fetched again after a nested context.
void guiLeaveEntryContext(GUI_ENTRY_CONTEXT_SAVE_T saved) {
  context.objectId = saved.objectId;
  context.item = saved.item;
}

int32_t guiEntryContextItemCount() {
  OBJECT_T* o = contextObject();
  ITEM_LIST_T* l = o ? itemList(o) : nullptr;
  return l ? int32_t(l->rows) * int32_t(l->columns) : 0;
}

int32_t guiEntryContextItem() { return contextObject() ? context.item : -1; }

void guiSelectEntryContextItem(int32_t n) {
  OBJECT_T* o = contextObject();
  int32_t count = guiEntryContextItemCount();
  if (!o || count <= 0) return;
  // Wraps both ways. With 6 items, n = 7 gives index 0, and n = 0 gives -1, which the next line
  // turns into 5.
  int32_t index = (n - 1) % count;
  if (index < 0) index += count;
  context.item = index;
  vm.currentField = 0;
  if (sysint.words && sysint.count > uint32_t(SI_WINDOW)) sysint.words[SI_WINDOW] = 0;
  FORM_FIELD_T* f = formField(0);
  if (!f) return;
  // The item's binding: its width and kind, window options and check record.
  ITEM_T* item = itemFind(o, index);
  ITEM_WINDOW_T* r = index < guiItemWindowCount(o) ? guiItemWindow(o, index) : nullptr;
  // Without this, an object whose items lack the entry words would keep the previous item's flags
  // and check.
  std::memset(f, 0, sizeof *f);
  int32_t width = r ? guiEntryWidth(o, r) : 0;
  if (width <= 0) width = item && item->text ? int32_t(std::strlen(item->text)) : 0;
  // The length is one byte: a width of 300 becomes 255, and an item with neither width nor text
  // gets 1.
  f->length = uint8_t(std::clamp(width, 1, int32_t(CELLS_MAX)));
  f->kind = uint8_t(r && r->dataType <= 255 ? r->dataType : 255);
  f->colour = PAGE_COLOUR;
  if (item && itemSizeFor(o) >= ITEM_ENTRY_SIZE) {
    // Takes the upper 16 bits with their sign: 0x80010000 becomes 0xFFFF8001.
    f->flags = uint32_t(int32_t(int16_t(uint32_t(item->words[ENT_W_FLAGS]) >> 16)));
    f->check = uint32_t(item->words[ENT_W_CHECK]);
  }
}

uint8_t* guiEntryContextCells(int32_t width) {
  OBJECT_T* o = contextObject();
  if (!o || context.item < 0 || !itemFind(o, context.item)) return nullptr;
  // At most 255, which leaves the last of the 256 cells for the terminator.
  width = std::clamp(width, 0, int32_t(CELLS_MAX));
  std::string text = itemText(o, context.item);
  std::memset(context.cells, ' ', size_t(width));
  std::memcpy(context.cells, text.data(), std::min(text.size(), size_t(width)));
  context.cells[width] = 0;
  return context.cells;
}

void guiEntryContextShown(int32_t width) {
  OBJECT_T* o = contextObject();
  if (!o || context.item < 0) return;
  width = std::clamp(width, 0, int32_t(CELLS_MAX));
  std::string text(reinterpret_cast<const char*>(context.cells), size_t(width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The text lives only until this function returns, so the receiver must copy what it keeps.
  objSend(o, GMSG_SET_TEXT, context.item, int32_t(uint32_t(uintptr_t(text.c_str()))));
}
