// Commands of group 17 for items, key bindings, event loops, modal popups,
// timers and item link groups, and the deferred initialisation of objects.
#include "uicmds.h"

#include <cstring>

#include "entryform.h"
#include "focus.h"
#include "items.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "objtimer.h"
#include "uistubs.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : int32_t {
  CMD_ITEM_COUNT = 1090, CMD_ITEM = 1091, CMD_ITEM_END = 1092, CMD_KEY = 1094, CMD_WAIT_FOCUSED = 1097,
  CMD_INIT_NEW = 1101, CMD_ITEM_OBJECT = 1105, CMD_POPUP = 1106, CMD_TIMER = 1117, CMD_LINK_GROUP = 1122,
  CMD_LINK_ITEM = 1123, CMD_WAIT_ANY = 1128, CMD_ENTRY_ITEM = 1115,
};

// The value passes through valReg, so whatever an earlier fetch left there is lost.
void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// These are the bits that resolveEntryWord takes to mean done. Setting them on a plainly defined
// item keeps objInitNew from reading its prompt and zoom words as argument lists.
void entryBits(OBJECT_T* o, ITEM_T* item) {
  if (objFamilyOf(o) == 21) item->words[6] |= int32_t(ENTRYF_PROMPT | ENTRYF_ZOOM);
}

// The next item the definition commands fill: appended to lists, the next
// record of a menu's preallocated items.
ITEM_T* nextItem() {
  OBJECT_T* o = objUi.building;
  ITEM_LIST_T* l = itemList(o);
  if (!l) {
    error(ITEM_ERR_WRONG_KIND);
    return nullptr;
  }
  // Inserting at the count appends. The text is left null for the caller to fill in.
  if (objKindOf(o) != KIND_MENU) return itemInsert(o, l->count, ITEM_DEFINED_DATA, nullptr);
  // A menu has no records until the item count command has made them, so that command must come
  // first.
  if (!l->first) {
    error(ITEM_ERR_POSITION);
    return nullptr;
  }
  // The records of the item count are filled in turn: the current item is
  // the one last filled and the display position counts them.
  ITEM_T* item = l->current && l->current->next ? l->current->next : l->first;
  // With three records the calls fill the first, second and third at positions 1, 2 and 3. No
  // current item means that none has been filled yet.
  l->displayPos = item == l->first ? 1 : l->displayPos + 1;
  l->current = item;
  // The record may have been filled before, so its old text is freed and its flags, the marked bit
  // apart, are dropped; a stale bound or resolved bit would mislead objInitNew.
  mx_free(&item->text);
  uint32_t keep = item->flags & ITEMF_MARKED;
  item->flags = keep;
  if (objFamilyOf(o) == 10 || objFamilyOf(o) == 11 || objFamilyOf(o) == 21 || objFamilyOf(o) == 22) item->flags |= ITEMF_ENTRY;
  if (objFamilyOf(o) == 8 || objFamilyOf(o) == 9 || objFamilyOf(o) == 24 || objFamilyOf(o) == 25) item->flags |= ITEMF_MARKED;
  return item;
}

void itemCount() {
  OBJECT_T* o = objUi.building;
  int32_t n = valGetInt(&vm.op1);
  if (errState.pending) return;
  ITEM_LIST_T* l = itemList(o);
  int32_t kind = objKindOf(o);
  if (!l || (kind != KIND_MENU && kind != KIND_LIST && kind != KIND_ITEMS)) {
    error(ITEM_ERR_WRONG_KIND);
    return;
  }
  // Lists accept the command and ignore the number, because their items are appended one at a
  // time.
  if (kind != KIND_MENU) return;
  // A repeated count starts afresh: the old items go before the new records are linked.
  itemFreeAll(o);
  ITEM_T** link = &l->first;
  for (int32_t i = 0; i < n; ++i) {
    ITEM_T* item = nullptr;
    // When memory runs out the list just ends early. The count still fits it, since a record is
    // counted only after it has been linked. A count of 0 or less leaves the list empty.
    if (!mx_newzero(&item, size_t(itemSizeFor(o)))) break;
    *link = item;
    link = &item->next;
    ++l->count;
  }
  // A null current item is what makes nextItem begin with the first record.
  l->current = nullptr;
  l->top = l->first;
  l->displayPos = 0;
}

void itemListEnd() {
  OBJECT_T* o = objUi.building;
  ITEM_LIST_T* l = itemList(o);
  if (!l) {
    error(ITEM_ERR_WRONG_KIND);
    return;
  }
  if (!l->first) return;
  // A menu's list ends after the record last filled; a list's after its last item.
  ITEM_T* last = l->current ? l->current : l->first;
  if (objKindOf(o) != KIND_MENU)
    while (last->next) last = last->next;
  // Records past the last one defined are not items: they are freed so
  // that the count is the length of the list.
  ITEM_T* rest = last->next;
  // The list is cut before the rest is freed, so it does not point to freed records while the loop
  // runs.
  last->next = nullptr;
  while (rest) {
    ITEM_T* next = rest->next;
    itemFree(rest);
    rest = next;
  }
  // The index counts from 0, hence the 1: with four records and two filled, the last one has index
  // 1 and the count becomes 2.
  l->count = itemIndexOf(o, last) + 1;
  l->current = l->top = l->first;
  l->displayPos = 1;
}

// The number and the text are both fetched and the text is copied before nextItem is called, so a
// failed operand or allocation uses up no menu record. The copy belongs to this method until the
// item takes it over, and is freed if there is no item.
void defineItem() {
  int32_t data = valGetInt(&vm.op1);
  if (errState.pending) return;
  valFetchAs(&vm.op2, TYPE_STRING);
  if (errState.pending) return;
  char* text = nullptr;
  if (!mx_new(&text, size_t(valReg.textLength) + 1)) return;
  // textLength does not count a closing zero, so the buffer has one byte more and the zero is
  // added by hand.
  std::memcpy(text, valReg.text, size_t(valReg.textLength));
  text[valReg.textLength] = 0;
  ITEM_T* item = nextItem();
  if (!item) {
    mx_free(&text);
    return;
  }
  item->text = text;
  item->data = data;
  item->value = 0;
  entryBits(objUi.building, item);
}

void defineObjectItem() {
  valFetchAs(&vm.op1, TYPE_STRING);
  if (errState.pending) return;
  char* text = nullptr;
  if (!mx_new(&text, size_t(valReg.textLength) + 1)) return;
  std::memcpy(text, valReg.text, size_t(valReg.textLength));
  text[valReg.textLength] = 0;
  // The text had to be copied first, because valReg is shared and fetching the list may overwrite
  // it.
  int32_t list = objArgValue();
  int32_t data = errState.pending ? 0 : objArgFetch(list, 0);
  // An error from either fetch ends up as a null item, so one branch frees the text for all of
  // these failures.
  ITEM_T* item = errState.pending ? nullptr : nextItem();
  if (!item) {
    mx_free(&text);
    return;
  }
  item->text = text;
  item->data = data;
  item->flags |= ITEMF_BOUND;
  int32_t id;
  if (objResolveRef(list, 1, &id)) {
    item->value = id;
    item->flags |= ITEMF_RESOLVED;
  } else {
    // Until the object exists the value holds the argument list instead of an id. ITEMF_RESOLVED
    // tells the two apart, and objInitNew later evaluates operand 1 of this list again.
    item->value = list;
    ++objUi.unresolved;
  }
  entryBits(objUi.building, item);
}

// Key binding: key list 0, message op1, target list 1 (an object reference;
// 0 or absent: the key's receiver), list 2 non-zero for a private binding.
void bindKey() {
  int32_t message = valGetInt(&vm.op1);
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t count = objArgCount(list);
  int32_t key = objArgFetch(list, 0);
  int32_t priv = count > 2 ? objArgFetch(list, 2) : 0;
  if (errState.pending) return;
  uint16_t flags = priv ? KEYB_PRIVATE : 0;
  int32_t target = 0;
  if (count > 1) {
    OPERAND_T op;
    // A constant 0 means no target. A variable that holds 0 at the moment still counts as given,
    // so that it can be resolved once an id has been stored in it.
    bool given = objArgOperand(list, 1, &op) && !(op.opClass == 5 && op.value == 0);
    // Failing to read the operand here means just that there is no target, so the error must not
    // stop the binding.
    errClear();
    if (given) {
      flags |= KEYB_OBJECT;
      if (objResolveRef(list, 1, &target)) {
        flags |= KEYB_RESOLVED;
      } else {
        // As with items, an unresolved binding keeps the list as its target, and KEYB_RESOLVED
        // stays clear until objInitNew puts an id there.
        target = list;
        ++objUi.unresolved;
      }
    }
  }
  OBJECT_T* o = objCurrent;
  // The binding table is made when an object gets its first key.
  if (o && !o->keys) mx_newzero(&o->keys, sizeof(KEY_BINDINGS_T));
  // An error that is already pending is kept; only a silent failure is reported as lack of memory.
  if (!keyBind(o, key, message, target, flags) && !errState.pending) error(OBJ_ERR_NO_MEMORY);
}

void popup() {
  int32_t id = valGetInt(&vm.op1);
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t mode = objArgFetch(list, 0);
  if (errState.pending) return;
  // References in newly built objects are resolved before the modal loop starts, so that keys and
  // items can reach their targets while it runs.
  objInitNew();
  OBJECT_T* o = objFromId(id);
  if (errState.pending) return;
  int32_t result = objRunModal(o, mode);
  OPERAND_T slot;
  // The result operand is optional; without it the result is dropped.
  if (objArgOperand(list, 1, &slot)) storeInt(&slot, result);
}

void setTimer() {
  int32_t handle = valGetInt(&vm.op1);
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t kind = objArgFetch(list, 0);
  int32_t object = OBJ_ID_DESKTOP, message = 0, interval = 0;
  // Switching a timer off needs only the kind, so its list may be shorter. For the other kinds,
  // one check after the three fetches covers them together.
  if (kind != TIMER_OFF) {
    object = objArgFetch(list, 1);
    message = objArgFetch(list, 2);
    interval = objArgFetch(list, 3);
  }
  if (errState.pending) return;
  int32_t result = timerSet(handle, object, message, interval, kind);
  // Operand 1 is both the old handle and the place for the new one, so it has to be something that
  // can be stored to. A result of 0 leaves it unchanged.
  if (result) storeInt(&vm.op1, result);
}

void waitLoop(bool focused) {
  objInitNew();
  if (errState.pending) return;
  int32_t result = focused ? objEventLoopFocused() : objEventLoopAny();
  // The result goes into a system integer, and is dropped when the table is absent or too short to
  // have that word.
  if (sysint.words && SI_KEY_TARGET < int32_t(sysint.count)) sysint.words[SI_KEY_TARGET] = result;
}
// An entry item's word whose flag is clear holds the argument list of an
// object reference (operand n); false while the object does not exist.
bool resolveEntryWord(ITEM_T* item, int32_t word, int32_t n, uint32_t done) {
  if (uint32_t(item->words[ENT_W_FLAGS]) & done) return true;
  int32_t target;
  if (!objResolveRef(item->words[word], n, &target)) return false;
  // The id replaces the list in the same word, so the bit has to be set along with it; otherwise
  // the next pass would read the id as a list.
  item->words[word] = target;
  item->words[ENT_W_FLAGS] = int32_t(uint32_t(item->words[ENT_W_FLAGS]) | done);
  // The counter is kept from going below zero.
  if (objUi.unresolved > 0) --objUi.unresolved;
  return true;
}
}  // namespace

// Lets other source files take the next item by the same rules, so that the current item and the
// display position stay in step.
ITEM_T* objNextItem() { return nextItem(); }

// Evaluates operand n of the list and accepts it only as the id of an existing object. With 6 as
// the highest id, 5 passes if its record is not the null object's, while 0 and 7 fail. On failure
// *id is left as it was. A pending error is cleared either way, so callers check for their own
// errors first.
bool objResolveRef(int32_t list, int32_t n, int32_t* id) {
  objState.childNotFound = 0;
  int32_t value = objArgFetch(list, n);
  bool ok = !errState.pending && !objState.childNotFound && value > OBJ_ID_NULL && value <= objTable.highest &&
            objTable.records[value] != objTable.records[0];
  errClear();
  objState.childNotFound = 0;
  if (ok) *id = value;
  return ok;
}

// Goes through the objects that are not yet initialised and resolves their key targets, entry
// words and item values. It can be called again and again: resolved references are skipped, and
// objects with open ones come up again on the next call.
void objInitNew() {
  for (int32_t id = 1; objTable.records && id <= objTable.highest; ++id) {
    OBJECT_T* o = objTable.records[id];
    if (!o || o == objTable.records[0] || (o->flags & OBJF_INITIALISED)) continue;
    // The flag is set in advance and taken back by any reference that fails, so it stays set only
    // if nothing is left open.
    o->flags |= OBJF_INITIALISED;
    if (objKindOf(o) >= KIND_ARRAY) continue;
    // The object is made the current one while its references are evaluated. The loops below have
    // no way out past the matching pop.
    objPushSelf(id);
    if (KEY_BINDINGS_T* h = o->keys) {
      for (int32_t i = 0; i < h->count; ++i) {
        KEY_BINDING_T& r = static_cast<KEY_BINDING_T*>(h->records)[i];
        if (!(r.flags & KEYB_OBJECT) || (r.flags & KEYB_RESOLVED)) continue;
        int32_t target;
        if (objResolveRef(r.target, 1, &target)) {
          r.target = target;
          r.flags |= KEYB_RESOLVED;
          if (objUi.unresolved > 0) --objUi.unresolved;
        } else {
          // One failure does not stop the loop, so the other bindings still get their turn in this
          // pass.
          o->flags &= ~OBJF_INITIALISED;
        }
      }
    }
    int32_t family = objFamilyOf(o);
    if (ITEM_LIST_T* l = itemList(o)) {
      for (ITEM_T* item = l->first; item; item = item->next) {
        if (family == 21 || family == 22) {
          // Prompt and zoom objects named before they existed.
          if (!resolveEntryWord(item, ENT_W_PROGRAM1, 5, ENTRYF_PROMPT)) o->flags &= ~OBJF_INITIALISED;
          if (!resolveEntryWord(item, ENT_W_PROGRAM2, 6, ENTRYF_ZOOM)) o->flags &= ~OBJF_INITIALISED;
        }
        if (!(item->flags & ITEMF_BOUND) || (item->flags & ITEMF_RESOLVED)) continue;
        int32_t target;
        if (objResolveRef(item->value, 1, &target)) {
          // The id overwrites the list, and the flag that goes with it keeps the next pass from
          // evaluating the id as a list.
          item->value = target;
          item->flags |= ITEMF_RESOLVED;
          if (objUi.unresolved > 0) --objUi.unresolved;
        } else {
          o->flags &= ~OBJF_INITIALISED;
        }
      }
    }
    objPopSelf();
  }
}

// True means that the code belongs to this layer, even if the command raised an error; false
// leaves the code to the caller.
bool objLayerCommand() {
  switch (vm.code) {
    case CMD_ITEM_COUNT: itemCount(); return true;
    case CMD_ITEM: defineItem(); return true;
    case CMD_ITEM_END: itemListEnd(); return true;
    case CMD_KEY: bindKey(); return true;
    case CMD_WAIT_FOCUSED: waitLoop(true); return true;
    case CMD_INIT_NEW: objInitNew(); return true;
    case CMD_ITEM_OBJECT: defineObjectItem(); return true;
    case CMD_POPUP: popup(); return true;
    case CMD_TIMER: setTimer(); return true;
    case CMD_ENTRY_ITEM: entDefineItem(); return true;
    case CMD_LINK_GROUP: {
      int32_t room = valGetInt(&vm.op1);
      // A failed start that raised no error of its own is reported as lack of memory.
      if (!errState.pending && !itemLinkStart(room) && !errState.pending) error(OBJ_ERR_NO_MEMORY);
      return true;
    }
    case CMD_LINK_ITEM: {
      int32_t id = valGetInt(&vm.op1);
      int32_t item = valGetInt(&vm.op2);
      // Both operands are read before the check, so an error in either one stops the link.
      if (!errState.pending) itemLinkAdd(id, item);
      return true;
    }
    case CMD_WAIT_ANY: waitLoop(false); return true;
    default: return false;
  }
}
