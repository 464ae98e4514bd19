// The GUI entry form (class 44): the GUI form bound to the text-mode entry
// class. Item moves, validation and the database binding stay the entry
// class's; the window messages and the item records are the form's. While
// the entry class runs for the form, the form is the entry context, so that
// window 0 of the screen-form code stands for its items. Typed texts are
// read back, formatted and checked; a conversion error is dispatched to the
// program at once and answered 1.
#include <cstring>
#include <string>

#include "datetime.h"
#include "entryform.h"
#include "mxerror.h"
#include "mxrun.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/formpriv.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/guientry.h"
#include "runtime/gui/wintext.h"
#include "vmstate.h"

namespace {
// SI_POINTER_ITEM is used as an index into sysint.words, and TEXT_MAX is the size of the work
// buffer in validate, so a formatted text holds at most 4095 characters and its terminator.
enum : int32_t {
  M_ASK_CURRENT = 13, M_EXITING = 199, M_MOUSE_A = 253, M_MOUSE_B = 256, M_MOUSE_C = 259, M_MOUSE_D = 262,
  M_FOCUS_IN = 282, M_FOCUS_IN2 = 284, M_OPTIONS = 459, SI_POINTER_ITEM = 82, TEXT_MAX = 4096,
  TYPE_DATE_ITEM = 128, TYPE_TEXT_ITEM = 255,
};
enum : uint32_t { OPT_SELECT_ALL = 1u << 29, D_FORWARDS = 1u << 10 };

// Messages the form answers for the entry form.
bool formMessage(int32_t m) {
  // Single numbers and ranges together form one set. It is consulted only after the switch in
  // MXENTRYHANDLER, so adding a number here that already has a case there has no effect.
  static const int16_t SINGLE[] = {11, 12, 14, 17, 18, 29, 30, 35, 38, 41, 42, 45, 47, 49, 68, 112, 127, 130, 162,
                                   166, 203, 206, 207, 213, 214, 224, 225, 265, 266, 270, 273, 320, 321, 337,
                                   413, 414, 468, 501, 502, 505, 506, 569, 570, 579, 580, 600, 641, 755, 756,
                                   760, 761, 766, 767, 786, 821, 856, 912, 913, 1003, 1004};
  static const int16_t RANGES[][2] = {{4, 6},     {55, 58},   {81, 83},   {89, 91},   {220, 222}, {471, 480},
                                      {535, 548}, {551, 560}, {562, 564}, {583, 591}, {595, 597}, {603, 605},
                                      {614, 617}, {625, 631}, {646, 653}, {688, 690}, {702, 708}, {829, 835},
                                      {864, 870}, {875, 877}, {1304, 1326}};
  for (int16_t s : SINGLE)
    if (s == m) return true;
  // Both ends of a range belong to it: with {55, 58}, messages 55 and 58 match and 59 does not.
  for (const auto& r : RANGES)
    if (m >= r[0] && m <= r[1]) return true;
  return false;
}

// The text-mode entry class with the form as the entry context.
int32_t entryClass(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // The saved context is a local, so nested calls unwind in reverse order and each gives back what
  // it found. The object must not be null, since its id is read here.
  GUI_ENTRY_CONTEXT_SAVE_T saved = guiEnterEntryContext(o->id);
  int32_t answer = ENTRY_HANDLER(o, m, a1, a2);
  guiLeaveEntryContext(saved);
  return answer;
}

// Message arguments are 32-bit integers, so a text travels as its address. The buffer behind it
// has to live until the send returns.
int32_t textArg(const char* text) { return int32_t(uint32_t(uintptr_t(text))); }

// The pending error goes to the program now; indicator 127 keeps its value.
int32_t dispatchNow() {
  // Callers return the 1 from here directly. The error is cleared only after the dispatch, which
  // still needs it, so nothing stays pending for the next check of errState.
  uint8_t indicator = vm.indicators[IND_ERROR];
  vmDispatchError();
  vm.indicators[IND_ERROR] = indicator;
  errClear();
  return 1;
}

// Takes the typed text from the control, brings it into display form and stores it with
// GMSG_SET_TEXT before the entry class validates. A pending error at any step ends in dispatchNow,
// and the entry class is then not asked.
int32_t validate(OBJECT_T* o, int32_t a1, int32_t n) {
  ITEM_WINDOW_T* r = guiFormRecord(o, n);
  ITEM_T* item = itemFind(o, guiFormIndex(o, n));
  // Without a control there is no typed text to read, so the entry class validates the item as it
  // stands.
  if (!r || !r->control || !item) return entryClass(o, GMSG_VALIDATE, a1, n);
  std::string typed = guiFormControlText(o, r);
  char work[TEXT_MAX];
  if (r->dataType == TYPE_DATE_ITEM) {
    // The first unacceptable character raises the error and ends the loop, so one bad text gives
    // one error. An empty text passes through to dateFromText.
    for (char c : typed)
      if (!guiEntryCharOk(uint8_t(c), GUI_CHARS_DATE)) {
        error(GUI_ERR_DATE_CHAR);
        break;
      }
    if (!errState.pending) {
      NUMBER_T date;
      // Converting to a number and back replaces whatever spelling was typed by the one dateToText
      // writes.
      dateFromText(typed.c_str(), &date);
      if (!errState.pending) {
        char text[DATE_TEXT_SIZE];
        dateToText(&date, text);
        guiEntryDisplayText(o, text, item, r, 0, work, int32_t(sizeof work));
        objSend(o, GMSG_SET_TEXT, n, textArg(work));
        if (!errState.pending) return entryClass(o, GMSG_VALIDATE, a1, n);
      }
    }
    return dispatchNow();
  }
  // Types above 255 are copied unformatted. Type 255 is formatted with the flag argument 0, lower
  // types with 1.
  if (r->dataType > TYPE_TEXT_ITEM) std::snprintf(work, sizeof work, "%s", typed.c_str());
  else guiEntryDisplayText(o, typed.c_str(), item, r, r->dataType != TYPE_TEXT_ITEM, work, int32_t(sizeof work));
  if (errState.pending) return dispatchNow();
  objSend(o, GMSG_SET_TEXT, n, textArg(work));
  if (errState.pending) return dispatchNow();
  return entryClass(o, GMSG_VALIDATE, a1, n);
}

// 283 and 285: the typed texts go back into the items; 283 checks the current item.
int32_t readBack(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  MXFORMHANDLER(o, m, a1, a2);
  // Clearing the conversion error first means that one found set later was raised during this
  // pass. The flag pointer is fetched again after the handler calls instead of being kept across
  // them.
  uint32_t* flags = guiEntryFormFlags(o);
  *flags = (*flags | GUI_ENTRY_READ_BACK) & ~GUI_ENTRY_CONVERSION_ERROR;
  int32_t answer = 0;
  for (int32_t i = 0; i < guiItemWindowCount(o) && itemFind(o, i); ++i) {
    ITEM_WINDOW_T* r = guiFormRecord(o, i);
    // Bit 0x80 of the kind is masked off before the comparison, so it does not keep an entry from
    // being read back.
    if (!r || !r->control || (r->kind & 0x7F) != ITEMW_KIND_ENTRY) continue;
    std::string typed = guiFormControlText(o, r);
    // Each pass overwrites the answer, so GMSG_READ_BACK_ALL returns that of the last item read,
    // or 0 if there was none.
    answer = MXFORMHANDLER(o, GMSG_SET_TEXT, i, textArg(typed.c_str()));
  }
  flags = guiEntryFormFlags(o);
  *flags &= ~GUI_ENTRY_READ_BACK;
  if (m == GMSG_READ_BACK && !(*flags & GUI_ENTRY_CONVERSION_ERROR)) {
    ITEM_LIST_T* l = itemList(o);
    if (l && l->current) {
      objSend(o, M_ASK_CURRENT, 0, 0);
      int32_t cur = itemIndexOf(o, l->current);
      // The check functions are called directly and not through entryClass, so the context has to
      // be switched by hand around them.
      GUI_ENTRY_CONTEXT_SAVE_T saved = guiEnterEntryContext(o->id);
      entMarkChanged(o, l->current, cur);
      answer = entCheckItem(o, l->current, cur, l->displayPos, 1);
      guiLeaveEntryContext(saved);
      if (answer == 0) {
        // An answer of 0 lets the next step run. If the check answers 3, for example, no M_EXITING
        // is sent, D_FORWARDS stays set and 3 is returned.
        answer = l->current->words[ENT_W_EXIT] ? objSend(o, M_EXITING, l->current->words[ENT_W_EXIT], cur) : 0;
        if (answer == 0) l->displayFlags &= ~D_FORWARDS;
      }
    } else {
      answer = 0;
    }
  }
  // Tested last because the item check may also raise the flag. A conversion error outranks any
  // answer collected so far.
  flags = guiEntryFormFlags(o);
  if (*flags & GUI_ENTRY_CONVERSION_ERROR) {
    *flags &= ~GUI_ENTRY_CONVERSION_ERROR;
    return dispatchNow();
  }
  return answer;
}

int32_t create(OBJECT_T* o, int32_t a1, int32_t a2) {
  bool entryKind = objKindOf(o) == KIND_MENU;
  if (entryKind) guiSetLayoutMode(o, 2);
  MXLISTHANDLER(o, GMSG_CREATE, a1, a2);
  // Set again so that mode 2 holds whatever the list handler did during creation.
  if (entryKind) guiSetLayoutMode(o, 2);
  // Items already present after the list's creation are dropped. Their pointers and the count are
  // reset too, or the insert below would work on freed items.
  if (ITEM_LIST_T* l = itemList(o); l && l->count) {
    itemFreeAll(o);
    l->current = l->top = nullptr;
    l->count = 0;
  }
  if (entryKind) {
    CLASS_T* c = clsRecord(o->classNumber);
    int32_t family = c ? c->family : 0;
    // The class record is changed only for the duration of the insert and must get its own family
    // back afterwards.
    if (c) c->family = 22;
    itemInsert(o, 0, ITEM_DEFINED_DATA, "");
    if (c) c->family = family;
    // The form starts without a current item; until one is set, mouseItem answers -1 for an
    // argument of 0.
    if (ITEM_LIST_T* l = itemList(o)) l->current = nullptr;
    objSend(o, GMSG_ITEM_KIND, 0, ITEMW_KIND_ENTRY);
  } else {
    objSend(o, GMSG_ITEM_KIND, 0, ITEMW_KIND_ENTRY | ITEMW_OWNER_PAINTED);
  }
  return 0;
}

int32_t destroy(OBJECT_T* o, int32_t a1, int32_t a2) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // Controls go before the form window, because destroying a parent window also destroys its
  // children and would leave these handles stale. The entry class comes last, when the form's own
  // records are gone.
  for (int32_t i = 0; i < guiItemWindowCount(o); ++i) {
    ITEM_WINDOW_T* r = guiItemWindow(o, i);
    if (r->control) DestroyWindow(r->control);
    r->control = 0;
  }
  guiFreeItemWindows(o);
  if (p->window) DestroyWindow(p->window);
  p->window = 0;
  // A partner reference left naming the null object goes.
  if (ITEM_LIST_T* l = itemList(o); l && l->scrollBar && l->scrollBar->id == OBJ_ID_NULL) l->scrollBar = nullptr;
  guiDropEntryFormFlags(o);
  return entryClass(o, GMSG_DESTROY, a1, a2);
}

// The item of a mouse message: a1 - 1, or the current item for 0.
int32_t mouseItem(OBJECT_T* o, int32_t a1) {
  if (a1 != 0) return a1 - 1;
  ITEM_LIST_T* l = itemList(o);
  return l && l->current ? itemIndexOf(o, l->current) : -1;
}
}  // namespace

int32_t MXENTRYHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  // Answered before the object is looked at, so it also works with a null object.
  if (message == GMSG_RECORD_SIZE) return MXFORMHANDLER(o, message, a1, a2);
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  // An object without the form's window data is left to the entry class. A null one bypasses
  // entryClass, which would read its id.
  if (!p || !guiMenuFields(o)) return o ? entryClass(o, message, a1, a2) : ENTRY_HANDLER(o, message, a1, a2);
  switch (message) {
    case GMSG_MOVE: return guiFormMove(o, a1, a2, entryClass);
    case GMSG_VALIDATE: return validate(o, a1, a2);
    case GMSG_DESTROY: return destroy(o, a1, a2);
    case GMSG_CREATE: return create(o, a1, a2);
    case M_MOUSE_A: case M_MOUSE_C: case M_MOUSE_D: {
      p->flags &= ~WINF_HANDLED;
      int32_t item = mouseItem(o, a1);
      return item >= 0 && itemFind(o, item) ? MXFORMHANDLER(o, message, a1, a2) : 0;
    }
    case M_MOUSE_B: {
      p->flags &= ~WINF_HANDLED;
      int32_t item = mouseItem(o, a1);
      ITEM_LIST_T* l = itemList(o);
      ITEM_T* it = item >= 0 ? itemFind(o, item) : nullptr;
      // Here 0 does not stand for the current item: with a count of 5, arguments 1 to 5 are
      // accepted, 0 and 6 are not.
      if (it && l && a1 >= 1 && a1 <= l->count && l->current && (l->current->flags & ITEMF_ENTRY)) {
        bool current = it == l->current && !(it->flags & ITEMF_SHADOWED);
        // The word is written only if the array reaches index 82, that is, holds at least 83
        // words. Pointing at an item other than the current one, or at a shadowed one, stores 0.
        if (sysint.words && sysint.count > uint32_t(SI_POINTER_ITEM)) sysint.words[SI_POINTER_ITEM] = current ? a2 : 0;
      }
      return 0;
    }
    case M_FOCUS_IN: case M_FOCUS_IN2: {
      ITEM_WINDOW_T* cur = guiFormRecord(o, ITEM_CURRENT);
      // The range 0 to -1 selects the whole text of the edit control.
      if (cur && cur->control && (cur->options & OPT_SELECT_ALL)) SendMessageA(cur->control, EM_SETSEL, 0, -1);
      return entryClass(o, message, a1, a2);
    }
    case GMSG_READ_BACK: case GMSG_READ_BACK_ALL: return readBack(o, message, a1, a2);
    case M_OPTIONS: {
      int32_t answer = MXFORMHANDLER(o, message, a1, a2);
      for (int32_t i = 0; i < guiItemWindowCount(o); ++i) {
        ITEM_WINDOW_T* r = guiItemWindow(o, i);
        ITEM_T* item = itemFind(o, i);
        // ITEMW_OPTIONS marks a record whose options are settled, so explicit ones survive and a
        // repeated message does not overwrite them.
        if (!item || (r->setFlags & ITEMW_OPTIONS)) continue;
        // The flags word is read only where the items are large enough to be entry items; others
        // get 0.
        r->options = itemSizeFor(o) >= ITEM_ENTRY_SIZE ? uint32_t(item->words[ENT_W_FLAGS]) : 0;
        r->setFlags |= ITEMW_OPTIONS;
      }
      return answer;
    }
    default: break;
  }
  if (formMessage(message)) return MXFORMHANDLER(o, message, a1, a2);
  return entryClass(o, message, a1, a2);
}
