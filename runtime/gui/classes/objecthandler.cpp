// The GUI object class: the root of every built-in GUI class.
#include <cstdlib>
#include <cstring>

#include <unordered_set>

#include "argstack.h"
#include "envservices.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "uistubs.h"
#include "value.h"

namespace {
enum : int32_t { MSG_OEM_SET = 833, MSG_OEM_GET = 834 };

// Holds the objects whose title is a heap copy made by guiSetTitle, so that freeRunTitles can find
// them. An object has to leave the set before its record goes away, or the walk at the end would
// follow a dead pointer.
std::unordered_set<OBJECT_T*>& titleHolders() {
  static std::unordered_set<OBJECT_T*> holders;
  return holders;
}

// Registered as an end handler by guiSetTitle. Nulling each title keeps a later guiSetTitle from
// freeing the same copy twice.
void freeRunTitles() {
  for (OBJECT_T* o : titleHolders()) {
    WINDOW_PART_T* part = guiWindowPart(o);
    std::free(part->title);
    part->title = nullptr;
  }
  titleHolders().clear();
}

// Overwrites valReg on the way to the stack, which is why notifyCreated saves and restores the
// register around its calls.
void pushInteger(int32_t v) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = v;
  valPushRegister();
}

// Tells a program that listens (the notification switch) of the new window
// record: style, window flags and GUI default on the argument stack.
void notifyCreated(OBJECT_T* o, const WINDOW_PART_T* part, int32_t guiDefault) {
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  vmPushFrame(0);
  pushInteger(int32_t(part->style));
  pushInteger(int32_t(part->flags));
  pushInteger(guiDefault);
  objSend(o, MSG_GUI_NOTIFY, 0, 0);
  vmPopFrame();
  valReg.type = savedType;
  valReg.integer = savedInteger;
}
}  // namespace

// Copies before it frees, so `text` may point into the title being replaced. Null text, or a
// failed copy, leaves no title and takes the object out of the set.
void guiSetTitle(OBJECT_T* o, const char* text) {
  WINDOW_PART_T* part = guiWindowPart(o);
  if (!part) return;
  char* copy = text ? strdup(text) : nullptr;
  std::free(part->title);
  part->title = copy;
  if (copy) {
    objAddEndHandler(freeRunTitles);
    titleHolders().insert(o);
  } else {
    titleHolders().erase(o);
  }
}

int32_t MXOBJECTHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return GUI_OBJECT_RECORD_SIZE;
  if (!o) return CUIOBJECT_HANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_CREATE: {
      WINDOW_PART_T* part = guiClearWindowPart(o, WIN_PART_CLEAR_SIZE);
      titleHolders().erase(o);
      part->style = WIN_DEFAULT_STYLE;
      part->flags = WINF_DEFAULT;
      o->flags |= OBJF_NO_VALUE | OBJF_ZERO_VALUE;
      *guiOemFlag(o) = 1;
      int32_t guiDefault = sysGetWindowDefault();
      part->reserved18 = guiDefault;
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      // The base handler runs first; the lookup by id then confirms that the object is still
      // registered before its part is read.
      if (sysGetNotifyFlag() && objFromId(o->id) == o) notifyCreated(o, part, guiDefault);
      return answer;
    }
    case MSG_DESTROY: {
      WINDOW_PART_T* part = guiWindowPart(o);
      // The window, title and font go before the base handler is called, because their handles are
      // read from the object's own record.
      if (part->window) winDestroyWindowResources(o);
      guiSetTitle(o, nullptr);
      if (part->font) {
        fontTableFree(part->font);
        part->font = 0;
      }
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    }
    case 787: case 864: case 868: case 870: return 0;
    case MSG_OEM_SET: *guiOemFlag(o) = a1; return 0;
    case MSG_OEM_GET: return *guiOemFlag(o);
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}
