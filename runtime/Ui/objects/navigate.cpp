// Focus traversal over the focus tree.
#include "navigate.h"

#include "focus.h"
#include "items.h"
#include "objects.h"

namespace {
enum : int32_t {
  MSG_STOP_AT_RING = 309, MSG_RING_REPLACE = 1339, MSG_NEXT_OBJECT = 333, MSG_PREV_OBJECT = 334,
  MSG_ACTIVATE = 117, MSG_ENTER_FROM = 328, MSG_CURRENT = 13, MSG_COUNT = 21, MSG_SET_CURRENT = 14,
  MSG_FOCUS_NEXT = 209, MSG_FOCUS_PREV = 210, MSG_NOT_TAKEN = 755, KEY_NEXT = 52,
  FOCUS_MODE_RESUME = 2,
};
enum : uint32_t {
  F_ACTIVE_CHILDREN = 1u << 12, F_WALK_END = 1u << 13, F_ITEM_WALK = 1u << 14, F_RING = 1u << 17,
  F_PASS_OVER = 1u << 19, D_FOLLOW_TOP = 1u << 7,
};

OBJECT_T* nullObject() { return objFromId(OBJ_ID_NULL); }
bool has(const OBJECT_T* o, uint32_t f) { return o && (o->flags & f); }
int32_t focusMode(const OBJECT_T* o) { return int32_t((o->flags & OBJF_FOCUS_MODE_MASK) >> 6); }

// The nearest ancestor node (from n up) whose object carries flag 17.
OBJECT_T* ringOwner(FOCUS_NODE_T* n) {
  // A node that is its own parent marks the root; following it would loop forever.
  for (; n; n = n->parent == n ? nullptr : n->parent)
    if (has(n->object, F_RING)) return n->object;
  return nullptr;
}

// One step of the walk from node n; forward or backward. Answers the
// candidate, or null when a ring owner stops the walk.
OBJECT_T* step(FOCUS_NODE_T* n, int32_t mode, bool forward, bool* stopped, bool* ended) {
  FOCUS_NODE_T* child = forward ? n->firstChild : n->lastChild;
  // Modes 0 and those with bit 1 set enter the children in both directions; going backward, the
  // active-children flag is enough by itself.
  bool descend = forward ? (mode == 0 || (mode & 2)) : has(n->object, F_ACTIVE_CHILDREN) || mode == 0 || (mode & 2);
  if (descend && child) return child->object;
  for (FOCUS_NODE_T* at = n;;) {
    FOCUS_NODE_T* sibling = forward ? at->next : at->prev;
    if (sibling) return sibling->object;
    FOCUS_NODE_T* parent = at->parent == at ? nullptr : at->parent;
    // Without a sibling the search climbs until a parent has one, or until the root or a walk-end
    // object closes the ring.
    if (!parent || has(parent->object, F_WALK_END)) {
      // The ring closes at the top: the walk starts over at its first (last) child.
      FOCUS_NODE_T* top = parent ? parent : at;
      FOCUS_NODE_T* first = forward ? top->firstChild : top->lastChild;
      // A top without children offers its own object.
      OBJECT_T* candidate = first ? first->object : top->object;
      // Only a walk-end object sets this, not a plain root; walk then answers its start object
      // instead of the candidate.
      if (parent && has(parent->object, F_WALK_END)) *ended = true;
      if (OBJECT_T* owner = ringOwner(top)) {
        if (objSend(owner, MSG_STOP_AT_RING, forward ? 1 : 0, 0) != 0) {
          *stopped = true;
          return nullptr;
        }
        // The ring owner may name another object; an unknown id or the null object keeps the
        // candidate.
        if (OBJECT_T* r = objFromId(objSend(owner, MSG_RING_REPLACE, candidate->id, forward ? 1 : 0)))
          if (r->id != OBJ_ID_NULL) candidate = r;
      }
      return candidate;
    }
    at = parent;
  }
}

// Repeats single steps until a candidate may be used, skipping those flagged to be passed over.
// Failure is reported as the null object, not a null pointer.
OBJECT_T* walk(OBJECT_T* start, int32_t mode, bool forward) {
  OBJECT_T* at = start;
  for (int32_t steps = 0; steps < NAV_STEP_LIMIT; ++steps) {
    FOCUS_NODE_T* n = focusNodeOf(at);
    if (!n) return nullObject();
    bool stopped = false, ended = false;
    OBJECT_T* candidate = step(n, mode, forward, &stopped, &ended);
    if (stopped || !candidate) return nullObject();
    if (ended) return start;
    if (has(candidate, F_WALK_END) && candidate != start) return start;
    if (!has(candidate, F_PASS_OVER)) return candidate;
    // Reached only when the start itself is to be passed over: the circle is complete and nothing
    // else was found.
    if (candidate == start) return start;
    at = candidate;
  }
  return nullObject();
}

// The focus moves on from `object` until an object takes it.
int32_t focusMove(OBJECT_T* object, int32_t mode, OBJECT_T* stop, bool forward) {
  // This code, 1 forward or 9 backward, is answered only when the stop object is reached; every
  // other exit answers 0.
  int32_t reached = forward ? 1 : 9;
  OBJECT_T* at = object;
  for (int32_t guard = 0; at && guard < NAV_STEP_LIMIT; ++guard) {
    // The neighbour is requested by message, so an object's handler decides what follows it.
    OBJECT_T* candidate = objFromId(objSend(at, forward ? MSG_NEXT_OBJECT : MSG_PREV_OBJECT, mode, 0));
    // An object that names itself has nowhere to go on to.
    if (!candidate || candidate->id == OBJ_ID_NULL || candidate == at) return 0;
    if (stop && candidate == stop) return reached;
    if (focusMode(candidate) == 0) {
      int32_t answer = objSend(candidate, MSG_ACTIVATE, 0, 0);
      if (answer == 2) return 0;
      // After a 0 the search resumes from the object that now has the focus, which need not be the
      // candidate, and only if that object answers nonzero to the enter message.
      if (answer == 0) {
        OBJECT_T* focus = objUi.focus;
        if (!focus || objSend(focus, MSG_ENTER_FROM, forward ? 1 : 0, 0) == 0) return 0;
        at = focus;
        continue;
      }
    }
    at = candidate;   // cannot take the focus or refused: the walk goes on from it
  }
  return 0;
}
}  // namespace

OBJECT_T* objNextInOrder(OBJECT_T* o, int32_t mode) { return o ? walk(o, mode, true) : nullObject(); }
OBJECT_T* objPrevInOrder(OBJECT_T* o, int32_t mode) { return o ? walk(o, mode, false) : nullObject(); }
int32_t objFocusForward(OBJECT_T* o, int32_t mode, OBJECT_T* stop) { return focusMove(o, mode, stop, true); }
int32_t objFocusBackward(OBJECT_T* o, int32_t mode, OBJECT_T* stop) { return focusMove(o, mode, stop, false); }
int32_t objFocusForwardAll(OBJECT_T* o, int32_t mode) { return focusMove(o, mode, nullptr, true); }
int32_t objFocusBackwardAll(OBJECT_T* o, int32_t mode) { return focusMove(o, mode, nullptr, false); }

// Climbs from the focused node and, at each level, looks for a usable child outside the branch it
// came from. A walk-end parent stops the climb.
int32_t objFocusOtherGroup(int32_t forward) {
  FOCUS_NODE_T* n = focusNodeOf(objUi.focus);
  // n trails p by one level, so it is the child of p that holds the old focus. It must take p's
  // value before p moves up.
  for (FOCUS_NODE_T* p = n ? n->parent : nullptr; p && p != n; n = p, p = p->parent == p ? nullptr : p->parent) {
    if (has(p->object, F_WALK_END)) break;
    for (FOCUS_NODE_T* c = forward ? p->firstChild : p->lastChild; c; c = forward ? c->next : c->prev) {
      if (c == n || !c->object || focusMode(c->object) != 0 || has(c->object, F_PASS_OVER)) continue;
      if (objSend(c->object, MSG_ACTIVATE, 0, 0) != 0) return 1;
      return forward ? objFocusForwardAll(c->object, 0) : objFocusBackwardAll(c->object, 0);
    }
  }
  return 0;
}

// Moves within the items first and leaves the object only at either end. With 5 items, KEY_NEXT at
// position 3 selects 4; at position 4 the next would be 5, so the focus moves on. Any other key
// counts as backward.
int32_t objNextItemOrObject(OBJECT_T* o, int32_t key) {
  OBJECT_T* focus = objUi.focus ? objUi.focus : o;
  if (!focus) return 0;
  int32_t position = 0, count = 0;
  if (has(focus, F_ITEM_WALK)) {
    position = objSend(focus, MSG_CURRENT, 0, 0);
    count = objSend(focus, MSG_COUNT, 0, 0);
  }
  int32_t next = key == KEY_NEXT ? position + 1 : position - 1;
  if (has(focus, F_ITEM_WALK) && next >= 0 && next < count) {
    objSend(focus, MSG_SET_CURRENT, next, 0);
    return 0;
  }
  objSend(focus, key == KEY_NEXT ? MSG_FOCUS_NEXT : MSG_FOCUS_PREV, 0, 0);
  // Read again because the message just sent may have moved the focus.
  OBJECT_T* now = objUi.focus;
  if (!now) return 0;
  int32_t kind = objKindOf(now);
  bool itemHolder = kind == KIND_MENU || kind == KIND_LIST || kind == KIND_ITEMS;
  ITEM_LIST_T* l = itemHolder ? itemList(now) : nullptr;
  // Going forward into another list with this display flag, the enter message is left out.
  bool followsTop = l && (l->displayFlags & D_FOLLOW_TOP) && key == KEY_NEXT && now != focus;
  if (objFamilyOf(now) != 24 && kind != KIND_EDIT && has(now, F_ITEM_WALK) && !followsTop)
    objSend(now, MSG_ENTER_FROM, key == KEY_NEXT ? 1 : 0, 0);
  return 0;
}

int32_t objActivateById(int32_t id) {
  OBJECT_T* o = objFromId(id);
  if (!o || o->id == OBJ_ID_NULL) return 0;
  // Already focused: no activation is sent, only the previous focus is updated.
  if (o == objUi.focus) {
    objUi.previousFocus = o;
    return 0;
  }
  if (focusMode(o) == FOCUS_MODE_RESUME || !o->focusNode) return 0;
  int32_t answer = objSend(o, MSG_ACTIVATE, 0, 0);
  // The object is told when the focus did not end up on it, but the caller still gets the
  // activation's answer.
  if (objUi.focus != o) objSend(o, MSG_NOT_TAKEN, 1, 0);
  return answer;
}
