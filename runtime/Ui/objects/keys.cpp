// Key bindings and key routing, the modal event loops and modal runs.
#include <cctype>
#include <cstring>

#include "focus.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "platform/user/winuser.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/winpump.h"
#include "uistubs.h"
#include "vmstate.h"

namespace {
// Writes are dropped without an error when the table is absent or the index lies past its count.
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}
OBJECT_T* desktop() {
  return objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
}
// An object whose window the window layer has disabled takes its keys from
// the default binding list.
bool windowDisabled(OBJECT_T* o) {
  // An object without a window part or window counts as enabled, so it keeps its own bindings.
  WINDOW_PART_T* part = guiWindowPart(o);
  HWND window = part ? part->window : HWND(0);
  return window && !IsWindowEnabled(window);
}
// Publishes the pending key target and clears it, so the value is consumed once and a later loop
// does not end on it again.
int32_t takeKeyTarget() {
  int32_t answer = focusState.keyTarget;
  setSysint(SI_KEY_TARGET, answer);
  focusState.keyTarget = 0;
  return answer;
}
}  // namespace

// The new binding goes in at index 0, and keyLookup takes the first match, so a later binding for
// the same key hides the earlier ones without removing them.
bool keyBind(OBJECT_T* o, int32_t key, int32_t message, int32_t target, uint16_t flags) {
  if (!o || !o->keys) return false;
  KEY_BINDINGS_T* h = o->keys;
  void* p = mx_resize(h->records, size_t(h->count + 1) * sizeof(KEY_BINDING_T));
  if (!p) return false;
  // The resized block may have moved, so its address is stored before anything else happens.
  h->records = p;
  KEY_BINDING_T* r = static_cast<KEY_BINDING_T*>(p);
  std::memmove(r + 1, r, size_t(h->count) * sizeof(KEY_BINDING_T));
  r[0] = {target, message, uint16_t(key), flags};
  ++h->count;
  return true;
}

bool keyLookup(OBJECT_T* o, int32_t key, int32_t* message, OBJECT_T** target) {
  // Only codes 0 to 255 are folded to upper case; toupper is undefined for larger values.
  if (key >= 0 && key < 256) key = std::toupper(key);
  // Objects already searched end the walk: two objects naming each other
  // as the next one searched would otherwise never stop.
  const int32_t limit = objTable.highest + 2;
  // Only the first 64 ids are remembered; a cycle further along the chain is ended by the step
  // limit.
  int32_t visited[64];
  int32_t nVisited = 0;
  int32_t steps = 0;
  for (OBJECT_T* at = o; at && at != objTable.records[0] && steps < limit; ++steps) {
    for (int32_t i = 0; i < nVisited && i < 64; ++i)
      if (visited[i] == at->id) return false;
    if (nVisited < 64) visited[nVisited++] = at->id;
    const KEY_BINDINGS_T* h = windowDisabled(at) ? &focusState.defaults : at->keys;
    for (int32_t i = 0; h && i < h->count; ++i) {
      const KEY_BINDING_T& r = static_cast<const KEY_BINDING_T*>(h->records)[i];
      if ((r.key & KEY_MASK) != (key & KEY_MASK)) continue;
      // A private binding counts only on the object where the search began, not when reached from
      // another object.
      if ((r.flags & KEYB_PRIVATE) && at != o) continue;
      if ((r.flags & KEYB_OBJECT) && !(r.flags & KEYB_RESOLVED)) {
        error(ERR_KEY_UNRESOLVED);
        return false;
      }
      // An unbound key ends the whole search, so bindings further up the chain stay hidden too.
      if (r.message == KEY_UNBIND) return false;
      *message = r.message;
      *target = (r.flags & KEYB_OBJECT) ? objFromId(r.target) : o;
      // Without an object of its own, a binding found on an ancestor still targets the object the
      // search started from.
      return *target != nullptr;
    }
    int32_t next = h ? h->nextObject : 0;
    at = next ? objFromId(next) : at->parent;
  }
  return false;
}

int32_t objDispatchKey(OBJECT_T* o, int32_t key, int32_t extra) {
  focusState.boundKey = 0;
  if (!o) return 0;
  int32_t message = 0;
  OBJECT_T* target = nullptr;
  int32_t answer = 0;
  if (keyLookup(o, key, &message, &target)) {
    answer = objSend(target, MSG_ROUTE_BOUND, target->id, message);
    focusState.boundKey = 1;
  } else if (key == KEY_POINTER) {
    answer = 0;  // no pointer input exists: nothing is pending
  } else {
    answer = objSend(o, MSG_KEY, extra, 0);
  }
  // A zero answer leaves an earlier key target in place.
  if (answer) {
    focusState.keyTarget = answer;
    setSysint(SI_KEY_TARGET, answer);
  }
  return answer;
}

int32_t objGetKeyTarget() { return focusState.keyTarget; }
int32_t objSetKeyTarget(int32_t value) {
  int32_t old = focusState.keyTarget;
  focusState.keyTarget = value;
  return old;
}

int32_t objEventLoop(int32_t desktopTest) {
  ++objUi.modalDepth;
  if (desktopTest && objUi.focus == desktop()) {
    --objUi.modalDepth;
    return 1;
  }
  MSG msg;
  for (;;) {
    if (winGetMessage(&msg, 0, 0, 0, 1) != 1) break;
    // Cleared before each message, so only a target set while this one is processed ends the loop.
    focusState.keyTarget = 0;
    winProcessMessage(&msg);
    if (focusState.keyTarget || vm.stop) break;
    // A counter, not a flag: each loop uses up one, so a value of 2 ends two nested loops.
    if (objUi.breakOut) {
      --objUi.breakOut;
      break;
    }
  }
  --objUi.modalDepth;
  return takeKeyTarget();
}

int32_t objEventLoopFocused() { return objEventLoop(1); }
int32_t objEventLoopAny() { return objEventLoop(0); }

int32_t objRunModal(OBJECT_T* o, int32_t mode) {
  if (!o) return 0;
  int32_t asked = objSend(o, MSG_HAS_FOCUS_NODE, 0, 0);
  // When the focus is within reach but not on the object itself, it is remembered for
  // reactivation; if it is already on the object, the modal run is skipped.
  OBJECT_T* f = asked && objUi.focus != o ? objUi.focus : nullptr;
  uint32_t saved = o->flags & OBJF_FOCUS_LEAVE;
  o->flags |= OBJF_FOCUS_LEAVE;
  int32_t effective = (o->flags & OBJF_ACTIVE_CHILDREN) ? 1 : mode;
  if (!asked || f) {
    ++objUi.modalDepth;
    objSend(o, MSG_MODAL_RUN, objUi.modalDepth, effective);
    --objUi.modalDepth;
  }
  // The handler may have destroyed the object during the run, so the id is looked up again before
  // each use.
  if (!asked && objFromId(o->id) == o) objSend(o, effective != 1 ? MSG_LEAVE : MSG_DEACTIVATE, 0, 0);
  if (objFromId(o->id) == o) o->flags = (o->flags & ~OBJF_FOCUS_LEAVE) | saved;
  if (f && objFromId(f->id) == f) objSend(f, MSG_ACTIVATE_CHILD, 0, 0);
  return takeKeyTarget();
}
