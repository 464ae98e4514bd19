// Broadcasts: a message sent quietly to every child of an object in
// child-list order, optionally into the children's children before or after
// each child, surviving children that the message destroys.
#include "objects.h"

namespace {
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
      bool before = objTable.records && id <= objTable.highest && objTable.records[id] == child;
      if (!before) {
        stepOn(parent, &prev, &node);
        continue;
      }
      objState.commandArgs = commandArgs ? 1 : 0;
      answer = objSendQuiet(child, m, a1, a2);
      bool alive = objTable.records && id <= objTable.highest && objTable.records[id] == child;
      if (alive && (flags & BCAST_AFTER) && child->childCount > 0 && answer == 0) {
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
}  // namespace

int32_t objBroadcast(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t flags) {
  if (!o) return 0;
  bool commandArgs = objState.commandArgs != 0;
  bool stop = false;
  int32_t answer = broadcastChildren(o, m, a1, a2, flags, commandArgs, &stop);
  objState.commandArgs = 0;
  return answer;
}
