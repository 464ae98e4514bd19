// The focus tree: activation with its refusals, deactivation, the focus
// object and its change notices, and the focus messages of the base
// user-interface handler.
#include "focus.h"

#include <cstring>
#include <initializer_list>

#include "mxerror.h"
#include "mxheap.h"
#include "runtime/gui/guistubs.h"
#include "uistubs.h"
#include "vmstate.h"

// Keeps a tree of focus nodes, one for each activated object, and moves the focus through it by
// messages that objects may refuse. objActivate makes the node, asks the holder to give up the
// focus and the object to take it, then calls focusSet. objDeactivate first finds an object to
// resume and then closes the old one. focusMessage turns message numbers into these calls, so much
// of the control flow runs through objSend and comes back here. The desktop's node must exist
// first, since it is the root and the fallback parent. The modal stack is a separate list of
// object ids.
FOCUS_STATE_T focusState;

namespace {
enum : int32_t { MSG_DISPLAYED_CLOSE = 162, MSG_DESTROY_WINDOW = 221, MSG_MODAL_TOP = 289, MSG_RELINK = 296,
                 MSG_MODAL_STOP_PASSED = 285, MSG_WINDOW_FAILED = 755, MSG_SHOW = 4 };

OBJECT_T* desktop() {
  return objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
}
// Record 0 is the null object and counts as no object here.
bool live(const OBJECT_T* o) { return o && objTable.records && o != objTable.records[0]; }

void unlink(FOCUS_NODE_T* n) {
  FOCUS_NODE_T* p = n->parent;
  // Bit 1 says the node is in its parent's child list. Without this test, a node with no
  // neighbours that was never linked would wipe the parent's first and last child.
  if (p && (n->flags & 1u)) {
    if (n->prev) n->prev->next = n->next;
    else p->firstChild = n->next;
    if (n->next) n->next->prev = n->prev;
    else p->lastChild = n->prev;
  }
  n->prev = n->next = nullptr;
  n->flags &= ~3u;
}

void linkUnder(FOCUS_NODE_T* n, FOCUS_NODE_T* p) {
  // The parent is set even when the node is not put in a child list. New children go to the end.
  n->parent = p;
  if (!p || p == n) return;
  n->prev = p->lastChild;
  if (p->lastChild) p->lastChild->next = n;
  else p->firstChild = n;
  p->lastChild = n;
  n->flags |= 1u;
  if (p->object == objUi.focus) n->flags |= 2u;
}

void freeNode(FOCUS_NODE_T* n) {
  while (n->firstChild) {
    FOCUS_NODE_T* c = n->firstChild;
    // Unlinking moves firstChild on, which is what ends this loop. The child's own unlink inside
    // freeNode then finds bit 1 clear and does nothing to the parent.
    unlink(c);
    freeNode(c);
  }
  unlink(n);
  if (n->object) n->object->focusNode = nullptr;
  mx_free(&n);
}

FOCUS_NODE_T* makeNode(OBJECT_T* o, int32_t parentId) {
  FOCUS_NODE_T* n = nullptr;
  if (!mx_newzero(&n, sizeof *n)) return nullptr;
  n->object = o;
  n->returnObject = desktop();
  OBJECT_T* p = parentId ? objFromId(parentId) : nullptr;
  FOCUS_NODE_T* pn = live(p) ? focusNodeOf(p) : nullptr;
  // A parent that is not activated has no node, so the new one goes under the desktop.
  if (!pn) pn = focusNodeOf(desktop());
  linkUnder(n, pn == n ? nullptr : pn);
  o->focusNode = n;
  return n;
}

// Whether `a` lies on the parent-node chain of `b` (b itself included).
bool above(const FOCUS_NODE_T* a, const FOCUS_NODE_T* b) {
  // The root is its own parent, so it is turned into null to end the walk; the step count guards
  // against any other loop.
  for (int32_t steps = 0; b && steps <= objTable.highest + 1; b = b->parent == b ? nullptr : b->parent, ++steps)
    if (a == b) return true;
  return false;
}

// The focus path moving from the focus object to n: objects with a modal
// stop between the focus object and the common ancestor hear of it.
void focusChange(OBJECT_T* n) {
  FOCUS_NODE_T* to = focusNodeOf(n);
  int32_t steps = 0;
  // Climbs from the focus object until a node also lies on the path to n. If the focus is on C
  // under B and n is under the desktop, C and B are visited and the desktop ends the walk.
  for (FOCUS_NODE_T* f = focusNodeOf(objUi.focus); f && !above(f, to) && steps <= objTable.highest + 1;
       f = f->parent == f ? nullptr : f->parent, ++steps) {
    if (f->object && f->object != n && (f->object->flags & OBJF_MODAL_STOP))
      objSend(f->object, MSG_MODAL_STOP_PASSED, n->id, 0);
  }
}

bool displayed(const OBJECT_T* o, int32_t* at) {
  for (int32_t i = 0; objUi.displayed && i < objUi.displayedCount; ++i)
    if (objUi.displayed[i] == o->id) {
      *at = i;
      return true;
    }
  return false;
}

// Closes an object: its node goes unless 281 refuses; a displayed object
// is taken off the screen.
int32_t closeObject(OBJECT_T* o) {
  if (o->focusNode) {
    // Answers 1 if the object refuses to detach, or agrees but still has its node. A refusal to
    // leave the screen gives 4.
    if (objSend(o, MSG_DETACH, 0, 0) != 0) return 1;
    if (o->focusNode) return 1;
  }
  int32_t at;
  if (displayed(o, &at)) {
    if (objSend(o, MSG_DISPLAYED_CLOSE, 0, 0) != 0) return 4;
    objSend(o, MSG_DESTROY_WINDOW, 0, 0);
    // Looked up again because the messages just sent may have changed the list, which would make
    // the earlier index wrong.
    if (displayed(o, &at)) {
      std::memmove(objUi.displayed + at, objUi.displayed + at + 1, size_t(objUi.displayedCount - at - 1) * sizeof(int32_t));
      --objUi.displayedCount;
    }
  }
  return 0;
}

int32_t idOf(const OBJECT_T* o) { return live(o) ? o->id : 0; }
int32_t nodeId(const FOCUS_NODE_T* n) { return n && n->object ? idOf(n->object) : 0; }
}  // namespace

// Any mode bit bars an object from the focus, whereas objAttach refuses only when all of them are
// set. An object can thus be in the tree without being able to hold the focus.
bool focusCanTake(const OBJECT_T* o) { return o && !(o->flags & OBJF_FOCUS_MODE_MASK); }
FOCUS_NODE_T* focusNodeOf(const OBJECT_T* o) { return o ? static_cast<FOCUS_NODE_T*>(o->focusNode) : nullptr; }

bool focusStartDesktop(OBJECT_T* d) {
  FOCUS_NODE_T* n = nullptr;
  if (!mx_newzero(&n, sizeof *n)) return false;
  n->object = d;
  n->returnObject = d;
  n->parent = n;  // the desktop's node is its own parent
  d->focusNode = n;
  return true;
}

// Frees the nodes of the whole subtree, so activated children lose theirs too.
void focusForget(OBJECT_T* o) {
  FOCUS_NODE_T* n = focusNodeOf(o);
  if (!n) return;
  if (n->parent == n) n->parent = nullptr;
  freeNode(n);
  o->focusNode = nullptr;
  // The focus object may have been one of the activated children.
  if (objUi.focus == o || (objUi.focus && !objUi.focus->focusNode)) objUi.focus = desktop();
}

void focusSet(OBJECT_T* o, int32_t reason) {
  OBJECT_T* old = objUi.focus;
  // Moved before the notices go out, so handlers already see the new focus. The old object hears
  // first, with 0, then the new one, with 1. Other reasons move the focus silently.
  objUi.focus = o;
  if ((reason == FOCUS_ACTIVATE || reason == FOCUS_OTHER) && old != o) {
    if (live(old)) objSend(old, MSG_FOCUS_CHANGED, 0, reason);
    if (live(o)) objSend(o, MSG_FOCUS_CHANGED, 1, reason);
  }
}

// Returns 0 on success or if o already has the focus. Otherwise 6 means no live object or no
// memory, 5 that its mode bars the focus, 2 that the holder would not give it up and 1 that o
// would not take it; a refused attach returns its own answer.
int32_t objActivate(OBJECT_T* o, int32_t p) {
  if (!live(o)) return 6;
  OBJECT_T* had = objUi.focus;
  if (o == had) return 0;
  if (!focusCanTake(o)) {
    objSend(o, MSG_WINDOW_FAILED, 1, 0);
    return 5;
  }
  // Remembers whether the node is made here, so that undo leaves alone an object that was
  // activated earlier.
  bool fresh = !o->focusNode;
  if (fresh && !makeNode(o, p)) return 6;
  focusChange(o);
  auto undo = [&]() {
    if (fresh && o->focusNode) focusForget(o);
  };
  // The desktop is not asked to give up the focus.
  if (objUi.focus == desktop()) {
    objUi.previousFocus = had;
  } else if (objSend(objUi.focus, MSG_GIVE_FOCUS, o->id, 0) != 0) {
    undo();
    objSend(o, MSG_WINDOW_FAILED, 1, 0);
    return 2;
  }
  if (fresh) {
    // The node already exists, so if this reaches objAttach it only relinks it and makes no second
    // one.
    int32_t answer = objSend(o, MSG_ATTACH, p, 0);
    if (answer != 0) {
      undo();
      return answer;
    }
  } else {
    objSend(o, MSG_REACTIVATED, 0, 0);
  }
  if (objSend(o, MSG_TAKE_FOCUS, 0, 0) != 0) {
    objSend(o, MSG_WINDOW_FAILED, 1, 0);
    return 1;
  }
  // Done before focusSet, while objUi.focus is still the old holder. objDeactivate looks at
  // returnObject first when that holder closes.
  if (FOCUS_NODE_T* hn = focusNodeOf(objUi.focus)) hn->returnObject = o;
  objUi.previousFocus = objUi.focus;
  focusSet(o, FOCUS_ACTIVATE);
  return 0;
}

int32_t objAttach(OBJECT_T* o, OBJECT_T* parent) {
  FOCUS_NODE_T* pn = focusNodeOf(parent);
  // The parent must be activated already, else the answer is 7.
  if (!pn) return 7;
  if ((o->flags & OBJF_FOCUS_MODE_MASK) == OBJF_FOCUS_MODE_MASK) return 5;
  if (FOCUS_NODE_T* n = focusNodeOf(o)) {
    if (n->parent != pn) objSend(o, MSG_RELINK, idOf(parent), 0);
    if (live(objUi.focus)) objSend(objUi.focus, MSG_REACTIVATED, 0, 0);
    return 0;
  }
  // Sent before the node is made, so a refused show leaves nothing in the tree to undo.
  if (objSend(o, MSG_SHOW, 1, 0) != 0) return 3;
  if (!makeNode(o, idOf(parent))) return 6;
  return 0;
}

int32_t objAttachWithChildren(OBJECT_T* o, int32_t parentId) {
  // Without a parent id the object's own parent is used, and the desktop if that is not live.
  OBJECT_T* parent = parentId ? objFromId(parentId) : o->parent;
  if (!live(parent)) parent = desktop();
  int32_t r = objAttach(o, parent);
  if (r != 0) return r;
  bool accepted = false;
  for (CHILD_NODE_T* c = o->firstChild; c; c = c->next) {
    OBJECT_T* child = objFromId(c->id);
    if (!live(child) || (child->flags & OBJF_FOCUS_MODE_MASK) == OBJF_FOCUS_MODE_MASK) continue;
    // A child's refusal does not fail the parent; one acceptance is enough to set the flag below.
    if (objSend(child, MSG_ATTACH, o->id, 0) == 0) accepted = true;
  }
  if (accepted && focusCanTake(o)) o->flags |= OBJF_ACTIVE_CHILDREN;
  return 0;
}

int32_t objActivateChild(OBJECT_T* o, int32_t a) {
  if (!focusCanTake(o)) return 5;
  if (o->focusNode) objSend(o, MSG_REACTIVATED, 0, 0);
  else if (int32_t r = objSend(o, MSG_ATTACH, a, 0)) return r;
  FOCUS_NODE_T* n = focusNodeOf(o);
  OBJECT_T* target = objUi.focus;
  // If the focus is already within o, it stays put and is only told of the reactivation. Otherwise
  // the first activated child able to take it is chosen, and o itself if there is none.
  if (n && !above(n, focusNodeOf(objUi.focus))) {
    target = nullptr;
    for (FOCUS_NODE_T* c = n->firstChild; c; c = c->next)
      if (focusCanTake(c->object)) {
        target = c->object;
        break;
      }
    if (!target) return objActivate(o, a);
  }
  if (target == objUi.focus) {
    objSend(target, MSG_REACTIVATED, 0, 0);
    return 0;
  }
  int32_t r = objSend(target, MSG_ACTIVATE_CHILD, a, 0);
  // Answer 2 means the holder refused to let go, and trying o would only ask it again. Other
  // failures fall back to o.
  if (r != 0 && r != 2) return objActivate(o, a);
  return r;
}

int32_t objDeactivate(OBJECT_T* o) {
  if (!live(o) || o == desktop()) return 0;
  // The focus moves only if it lies in o or below it; otherwise o is simply closed.
  if (objOnFocusPath(o)) {
    FOCUS_NODE_T* n = focusNodeOf(o);
    OBJECT_T* resume = nullptr;
    OBJECT_T* r = n ? n->returnObject : nullptr;
    // Candidates are tried in order: the remembered object if its window is still valid, then
    // later siblings that can take the focus, then the parent.
    if (live(r) && r != o && winGetBindingWord(guiWindowHandleOf(r), 0) == uint32_t(WIN_SIGNATURE)) resume = r;
    for (FOCUS_NODE_T* s = n ? n->next : nullptr; !resume && s; s = s->next)
      if (focusCanTake(s->object)) resume = s->object;
    if (!resume && n && n->parent && n->parent != n) resume = n->parent->object;
    if (!live(resume) || resume == desktop()) {
      objUi.previousFocus = objUi.focus;
      focusSet(desktop(), FOCUS_DESKTOP);
    } else {
      // The resuming object takes the focus back; moving the focus off o
      // first lets it activate (o may still refuse to close).
      objUi.focus = desktop();
      int32_t answer = objSend(resume, MSG_ACTIVATE_CHILD, 0, 0);
      if (answer == 5 && (resume->flags & OBJF_ACTIVE_CHILDREN) && !focusCanTake(o)) {
        OBJECT_T* parent = resume->parent;
        int32_t pid = (resume->flags & OBJF_UNDER_PARENT) && parent && parent->focusNode ? parent->id : 0;
        answer = objActivate(resume, pid);
      }
      // If the object did not take the focus and nothing else did, it is made the focus object
      // without notices, so the focus does not stay on the desktop.
      if (answer != 0 && objUi.focus == desktop()) objUi.focus = resume;
    }
  }
  return closeObject(o);
}

// The search starts at o itself. Only mask 2 selects OBJF_NEAREST_STOP; other values look for a
// modal stop. The desktop is the answer when none is found.
OBJECT_T* objNearestStop(OBJECT_T* o, int32_t mask) {
  uint32_t bit = mask == 2 ? OBJF_NEAREST_STOP : OBJF_MODAL_STOP;
  int32_t steps = 0;
  for (FOCUS_NODE_T* n = focusNodeOf(o); n && steps <= objTable.highest + 1; n = n->parent == n ? nullptr : n->parent, ++steps)
    if (n->object && n->object != desktop() && (n->object->flags & bit)) return n->object;
  return desktop();
}

bool objOnFocusPath(const OBJECT_T* o) {
  FOCUS_NODE_T* n = focusNodeOf(o);
  return n && above(n, focusNodeOf(objUi.focus));
}

// ---- Modal object stack ------------------------------------------------------------
void modalPush(OBJECT_T* o) {
  if (!live(o)) return;
  // An object already stacked keeps its place. The last entry is the top, and a push onto a full
  // stack is dropped.
  for (int32_t i = 0; i < objUi.modalCount; ++i)
    if (objUi.modalStack[i] == o->id) return;
  if (objUi.modalCount < UI_MODAL_ROOM) objUi.modalStack[objUi.modalCount++] = o->id;
}
void modalRemove(OBJECT_T* o) {
  for (int32_t i = 0; o && i < objUi.modalCount; ++i)
    if (objUi.modalStack[i] == o->id) {
      std::memmove(objUi.modalStack + i, objUi.modalStack + i + 1, size_t(objUi.modalCount - i - 1) * sizeof(int32_t));
      --objUi.modalCount;
      return;
    }
}
OBJECT_T* modalTop() { return objUi.modalCount ? objFromId(objUi.modalStack[objUi.modalCount - 1]) : nullptr; }
OBJECT_T* modalBelowTop() { return objUi.modalCount > 1 ? objFromId(objUi.modalStack[objUi.modalCount - 2]) : nullptr; }
void modalAnnounce() {
  if (OBJECT_T* d = desktop()) objSend(d, MSG_MODAL_TOP, idOf(modalTop()), 0);
}
// Brings the bottom entry to the top: 3, 5, 9 becomes 5, 9, 3, and 3 is announced. With fewer than
// two entries the order stays, but the announcement is still made.
void modalRotate() {
  if (objUi.modalCount > 1) {
    int32_t bottom = objUi.modalStack[0];
    std::memmove(objUi.modalStack, objUi.modalStack + 1, size_t(objUi.modalCount - 1) * sizeof(int32_t));
    objUi.modalStack[objUi.modalCount - 1] = bottom;
  }
  modalAnnounce();
}

// Returns false for a message not handled here, and then leaves answer untouched.
bool focusMessage(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer) {
  FOCUS_NODE_T* n = focusNodeOf(o);
  switch (m) {
    case 117: case 118: *answer = objActivateChild(o, a1); return true;
    case 119:  // leave for good
      *answer = o == desktop() ? 0 : objDeactivate(o);
      if (o != desktop() && o->focusNode && !*answer) focusForget(o);
      return true;
    case MSG_DEACTIVATE: *answer = objDeactivate(o); return true;
    case MSG_MODAL_RUN:  // a modal run of an object: it takes the focus and the program waits
      *answer = objActivate(o, 0) == 0 ? objEventLoopAny() : 0;
      if (*answer) objSetKeyTarget(*answer);
      return true;
    case 240: *answer = nodeId(n ? n->prev : nullptr); return true;
    case 242: *answer = nodeId(n ? n->next : nullptr); return true;
    case MSG_ATTACH: *answer = objAttachWithChildren(o, a1); return true;
    case 280: *answer = objAttach(o, a1 ? objFromId(a1) : desktop()); return true;
    case MSG_DETACH:
      // The desktop keeps its node, because the other nodes hang from it.
      if (o != desktop()) focusForget(o);
      *answer = 0;
      return true;
    case MSG_TAKE_FOCUS: case MSG_GIVE_FOCUS: {
      // Forwarded to the linked objects; the first refusal answers.
      *answer = 0;
      for (int32_t link : {o->link1, o->link2}) {
        // Skipping a link to o itself keeps the message from coming straight back here.
        OBJECT_T* t = link > 0 && link != o->id && link <= objTable.highest ? objFromId(link) : nullptr;
        if (live(t) && !*answer) *answer = objSend(t, m, a1, a2);
      }
      return true;
    }
    case 288: *answer = n ? idOf(n->returnObject) : 0; return true;
    case 289: *answer = 0; return true;
    case 290: *answer = n && n->parent != n ? nodeId(n->parent) : 0; return true;
    case 291: *answer = nodeId(n ? n->firstChild : nullptr); return true;
    case MSG_RELINK:
      if (n && n->parent != n) {
        OBJECT_T* p = objFromId(a1);
        FOCUS_NODE_T* pn = live(p) ? focusNodeOf(p) : focusNodeOf(desktop());
        // Refuses a new parent that is n or lies below it, which would cut the subtree loose as a
        // ring.
        if (pn && !above(n, pn)) {
          unlink(n);
          linkUnder(n, pn);
        }
      }
      *answer = 0;
      return true;
    case 301: modalPush(o); *answer = 0; return true;
    case 302: modalRemove(o); *answer = 0; return true;
    case 303: *answer = idOf(modalBelowTop()); return true;
    case 304: *answer = idOf(modalTop()); return true;
    case 305: modalRotate(); *answer = 0; return true;
    case 306: modalAnnounce(); *answer = 0; return true;
    case 319: *answer = idOf(objUi.previousFocus); return true;
    case 322: *answer = objDispatchKey(o, a1, a1); return true;
    case 324: *answer = idOf(objNearestStop(o, 2)); return true;
    case 325: *answer = idOf(objNearestStop(o, 1)); return true;
    case 1340: *answer = objOnFocusPath(o) ? 1 : 0; return true;
    case 1341: {
      *answer = 0;
      // Starts at the parent, so o's own ring flag does not count, unlike the search in
      // objNearestStop.
      int32_t steps = 0;
      for (FOCUS_NODE_T* p = n ? n->parent : nullptr; p && steps <= objTable.highest + 1;
           p = p->parent == p ? nullptr : p->parent, ++steps)
        if (p->object && (p->object->flags & OBJF_RING)) {
          *answer = idOf(p->object);
          break;
        }
      return true;
    }
    default: return false;
  }
}
