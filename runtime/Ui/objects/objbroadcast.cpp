// Broadcasts: a message sent quietly to every child of an object, optionally
// into the children's children before or after each child, surviving
// children that the message destroys. The plain broadcast walks the child
// list; the focus broadcast walks the activated children of the focus tree.
#include "focus.h"
#include "objects.h"

namespace {
bool stillThere(int32_t id, const OBJECT_T* child) {
  return objTable.records && id > 0 && id <= objTable.highest && objTable.records[id] == child;
}

// The next node of a walk. The node just visited may have gone with its
// child: the walk then continues from the previous node.
void stepOn(OBJECT_T* parent, CHILD_NODE_T** prev, CHILD_NODE_T** node) {
  CHILD_NODE_T* again = *prev ? (*prev)->next : parent->firstChild;
  if (again == *node) {
    *prev = *node;
    *node = (*node)->next;
  } else {
    *node = again;
  }
}

// The walk over one parent's children.
int32_t broadcastChildren(OBJECT_T* parent, int32_t m, int32_t a1, int32_t a2, int32_t flags, bool commandArgs,
                          bool* stop) {
  int32_t answer = 0;
  CHILD_NODE_T* prev = nullptr;
  CHILD_NODE_T* node = parent->firstChild;
  while (node && !*stop) {
    int32_t id = node->id;
    OBJECT_T* child = objFromId(id);
    if (child && child != objTable.records[0] && id != OBJ_ID_DESKTOP) {
      if ((flags & BCAST_BEFORE) && child->childCount > 0) {
        answer = broadcastChildren(child, m, a1, a2, flags, commandArgs, stop);
        if (*stop) break;
      }
      if (!stillThere(id, child)) {
        stepOn(parent, &prev, &node);
        continue;
      }
      objState.commandArgs = commandArgs ? 1 : 0;
      answer = objSendQuiet(child, m, a1, a2);
      if (stillThere(id, child) && (flags & BCAST_AFTER) && child->childCount > 0 && answer == 0) {
        answer = broadcastChildren(child, m, a1, a2, flags, commandArgs, stop);
        if (*stop) break;
      }
      if (answer != 0 && !(flags & BCAST_GO_ON)) {
        *stop = true;
        break;
      }
    }
    stepOn(parent, &prev, &node);
  }
  return answer;
}

// A node still hangs under `parent` as the child after `prev` (the first
// child when prev is 0), with the object it was made for.
bool nodeStays(const FOCUS_NODE_T* parent, const FOCUS_NODE_T* prev, const FOCUS_NODE_T* node, const OBJECT_T* child) {
  const FOCUS_NODE_T* at = prev ? prev->next : parent->firstChild;
  return at == node && node->object == child;
}

// The walk over one focus node's activated children. A message that
// deactivates or destroys a child frees its node: the walk goes on from the
// previous node. A ring of children (object flag 17) is walked once.
int32_t broadcastActivated(FOCUS_NODE_T* parent, int32_t m, int32_t a1, int32_t a2, int32_t flags,
                           bool commandArgs, bool* stop, int32_t depth) {
  int32_t answer = 0;
  if (depth > objTable.highest + 1) return answer;
  FOCUS_NODE_T* prev = nullptr;
  FOCUS_NODE_T* node = parent->firstChild;
  const FOCUS_NODE_T* first = node;
  int32_t steps = 0;
  while (node && !*stop && steps++ <= objTable.highest + 1) {
    OBJECT_T* child = node->object;
    int32_t id = child ? child->id : 0;
    bool sendable = child && stillThere(id, child) && id != OBJ_ID_DESKTOP && node != parent;
    if (sendable) {
      if ((flags & BCAST_BEFORE) && node->firstChild) {
        answer = broadcastActivated(node, m, a1, a2, flags, commandArgs, stop, depth + 1);
        if (*stop) break;
      }
      if (nodeStays(parent, prev, node, child) && stillThere(id, child)) {
        objState.commandArgs = commandArgs ? 1 : 0;
        answer = objSendQuiet(child, m, a1, a2);
        if (nodeStays(parent, prev, node, child) && stillThere(id, child) && (flags & BCAST_AFTER) &&
            node->firstChild && answer == 0) {
          answer = broadcastActivated(node, m, a1, a2, flags, commandArgs, stop, depth + 1);
          if (*stop) break;
        }
        if (answer != 0 && !(flags & BCAST_GO_ON)) {
          *stop = true;
          break;
        }
      }
    }
    if (nodeStays(parent, prev, node, child)) {
      prev = node;
      node = node->next;
    } else {
      node = prev ? prev->next : parent->firstChild;
    }
    if (node == first && prev) break;  // round a ring once
  }
  return answer;
}
}  // namespace

int32_t objBroadcast(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t flags) {
  if (!o) return 0;
  bool commandArgs = objState.commandArgs != 0;
  bool stop = false;
  int32_t answer = broadcastChildren(o, m, a1, a2, flags, commandArgs, &stop);
  objState.commandArgs = 0;
  return answer;
}

int32_t objBroadcastFocus(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t flags) {
  bool commandArgs = objState.commandArgs != 0;
  objState.commandArgs = 0;
  FOCUS_NODE_T* n = focusNodeOf(o);
  if (!n) return 0;
  bool stop = false;
  int32_t answer = broadcastActivated(n, m, a1, a2, flags, commandArgs, &stop, 0);
  objState.commandArgs = 0;
  return answer;
}
