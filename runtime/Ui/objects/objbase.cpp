// The root handlers: NULL_HANDLER and COBJECT_HANDLER, which answers what
// every object understands, decides what becomes of a message no class
// answers (the delegation mode) and destroys objects.
#include <cstring>

#include "argstack.h"
#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "msgdesc.h"
#include "focus.h"
#include "objects.h"
#include "textwin.h"
#include "uistubs.h"
#include "value.h"

namespace {
enum : int32_t {
  MODE_PARENT = 0, MODE_IGNORE = 1, MODE_ERROR = 2, MODE_ECHO = 3, MODE_FOCUS_PARENT = 4,
  DESTROY_TEARDOWN = 2,   // the desktop's own teardown at the end of a run
};
enum : uint32_t { SCOPE_SHIFT = 23, SCOPE_BITS = 3u << 23 };

OBJECT_T* nullRecord() { return objTable.records ? objTable.records[0] : nullptr; }
bool isNullObject(OBJECT_T* o) { return !o || o == nullRecord() || o->id == OBJ_ID_NULL; }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }

uint32_t kindOf(int32_t classNumber) {
  CLASS_T* c = clsRecord(classNumber);
  return c ? (c->kind & CLS_KIND_MASK) : 0;
}

// Records of destroyed objects that a send in progress may still name as
// its sender or current object: they read as object 0 until they are freed.
OBJECT_T* graveyard;

void bury(OBJECT_T* o) {
  std::memset(o, 0, OBJ_RECORD_SIZE);
  o->flags = OBJF_INITIALISED;
  o->parent = graveyard;
  graveyard = o;
}

void freeNodes(CHILD_NODE_T* node) {
  while (node) {
    CHILD_NODE_T* next = node->next;
    mx_free(&node);
    node = next;
  }
}

// Mode 0: the parent is asked, with the sender's current object current
// again. A raw-argument message sent by the send command takes its
// operands along on the argument stack.
int32_t passToParent(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  objSetCurrent(objState.caller);
  OBJECT_T* parent = o->parent;
  if (!parent) return 0;
  if (m >= 0 && m < MSG_BUILTIN_LAST && msgDescRaw(msgDescriptor(m)) && objState.kind == KIND_HANDLER_CMD) {
    int32_t list = objArgValue();
    int32_t count = objArgCount(list);
    for (int32_t k = count - 1; k >= 1 && !errState.pending; --k) {
      OPERAND_T op;
      if (!objArgOperand(list, k, &op)) break;
      valFetchType(&op);
      if (!errState.pending) valPushRegister();
    }
    if (errState.pending) return 0;
    vmPushFrame(0);
    int32_t answer = objSendStacked(parent, m);
    vmPopFrame();
    return answer;
  }
  if (objState.stacked) return objSendStacked(parent, m);
  return objSend(parent, m, a1, a2);
}

int32_t delegate(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (objState.quiet) return 0;
  int32_t mode = int32_t(o->flags & OBJF_DELEGATION_MASK);
  if (mode == MODE_ERROR || o->id == OBJ_ID_DESKTOP) return objNotUnderstood(o, m, a1, a2);
  switch (mode) {
    case MODE_PARENT: return passToParent(o, m, a1, a2);
    case MODE_ECHO: return m;
    case MODE_FOCUS_PARENT: {
      // The object under which this one became active; an object that was
      // never activated has none, and the message goes nowhere.
      objSetCurrent(objState.caller);
      FOCUS_NODE_T* n = focusNodeOf(o);
      OBJECT_T* up = n && n->parent && n->parent != n ? n->parent->object : nullptr;
      if (!up || up == o || up == nullRecord()) return 0;
      return objSend(up, m, a1, a2);
    }
    default: return 0;
  }
}

int32_t reparent(OBJECT_T* o, int32_t id) {
  OBJECT_T* to = nullptr;
  if (id != 0) {
    to = objFromId(id);
    if (!to || errState.pending) return 0;
    for (OBJECT_T* p = to; p; p = p->parent)
      if (p == o) return 0;  // under itself or a descendant: the tree would become a cycle
  }
  if (o->parent) {
    objRemoveChild(o->parent, o, to);
    if (!to) o->parent = nullptr;
  } else if (to && objAddChild(to, o->id, o->access)) {
    o->parent = to;
  }
  return 0;
}

// Destruction: properties, private methods, the text window and the table slot go; the
// children move up to this object's parent; then the record itself.
int32_t destroy(OBJECT_T* o, int32_t a1) {
  if (isNullObject(o)) return 0;
  if (o->id == OBJ_ID_DESKTOP && a1 != DESTROY_TEARDOWN) return 0;
  if (o == objUi.focus && a1 != DESTROY_TEARDOWN) {
    o->flags |= OBJF_FOCUS_MODE_MASK;
    objSend(o, MSG_LEAVE, 0, 0);
  }
  propFreeAll(o);
  comReleaseSiteObjects(o);
  CLASS_T* cls = clsRecord(o->classNumber);
  if (cls && (cls->kind & CLS_PRIVATE)) clsFreeMethods(o->classNumber);
  focusForget(o);
  if (TEXT_WINDOW_T* w = static_cast<TEXT_WINDOW_T*>(o->textWindow)) {
    // Closed; what it covered is drawn again only when asked (a1 != 0).
    o->textWindow = nullptr;
    if (a1 == 0) w->flags |= TWIN_SUSPENDED;
    termCloseWindow(w);
  }
  objReleaseSlot(o);
  o->classNumber = 0;
  if (objUi.focus == o) objUi.focus = nullptr;
  if (objUi.previousFocus == o) objUi.previousFocus = nullptr;
  if (objUi.building == o) objSetBuilding(nullptr);
  OBJECT_T* parent = o->parent;
  while (o->firstChild) {
    CHILD_NODE_T* first = o->firstChild;
    OBJECT_T* child = objTable.records && first->id > 0 && first->id <= objTable.highest ? objTable.records[first->id] : nullptr;
    if (!child || isNullObject(child) || child->parent != o) {
      o->firstChild = first->next;
      if (o->lastChild == first) o->lastChild = nullptr;
      --o->childCount;
      mx_free(&first);
      continue;
    }
    objRemoveChild(o, child, parent);
    if (!parent) child->parent = nullptr;
  }
  if (parent) objRemoveChild(parent, o, nullptr);
  objRemoveScoped(parent, o->id);
  freeNodes(o->scoped);
  o->scoped = nullptr;
  if (o->keys) mx_free(&o->keys->records);
  mx_free(&o->keys);
  if (a1 != DESTROY_TEARDOWN) mx_free(&o->label);
  else o->label = nullptr;  // the teardown leaves the label to its owner
  objReapDestroyed(false);
  bury(o);
  return 0;
}
}  // namespace

void objReapDestroyed(bool all) {
  // Outside nested sends only the sender and the current object can still
  // name a record; everything else buried is freed.
  if (!all && objState.nesting > 1) return;
  OBJECT_T** at = &graveyard;
  while (*at) {
    OBJECT_T* o = *at;
    if (!all && (o == objCurrent || o == objState.caller)) {
      at = &o->parent;
      continue;
    }
    *at = o->parent;
    mx_free(&o);
  }
}

int32_t NULL_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  switch (m) {
    case MSG_ID: return 0;
    case MSG_LEAVE:
    case MSG_RECORD_SIZE: {
      // The record size of a class bound to this handler: the first class
      // up the chain with a handler of its own answers it.
      int32_t steps = 0;
      for (CLASS_T* c = clsRecord(a1); c && steps <= clsTable.count; ++steps) {
        CLASS_T* super = clsRecord(c->superclass);
        if (!super || c->superclass == a1) break;
        if (super->handler && super->handler != NULL_HANDLER) {
          OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : o;
          return super->handler(desktop, MSG_RECORD_SIZE, a1, 0);
        }
        if (c->superclass == 0) break;
        c = super;
      }
      return OBJ_RECORD_SIZE;
    }
    default: return objNotUnderstood(o, m, a1, a2);
  }
}

int32_t COBJECT_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return 0;
  switch (m) {
    case MSG_PARENT:
      return o->id <= OBJ_ID_DESKTOP || !o->parent ? 0 : o->parent->id;
    case MSG_REPARENT: return reparent(o, a1);
    case 6: case 156: case MSG_END_DEFINITION: return 0;
    case MSG_SIZE: apiPostError(OBJ_ERR_NO_PROPERTY, "Object does not support Size property."); return 0;
    case MSG_FOCUS_MODE:
      apiPostError(OBJ_ERR_NO_PROPERTY, "Object does not support Focus_Mode property.");
      return 0;
    case MSG_CLASS: return o->classNumber;
    case MSG_DELEGATION: return int32_t(o->flags & OBJF_DELEGATION_MASK);
    case MSG_SET_DELEGATION:
      o->flags = (o->flags & ~OBJF_DELEGATION_MASK) | (uint32_t(a1) & OBJF_DELEGATION_MASK);
      return 0;
    case MSG_KIND: return int32_t(kindOf(o->classNumber));
    case MSG_FULL_NAME: return wordOf(objFullName(o));
    case MSG_DESTROY: return destroy(o, a1);
    case MSG_CHANGE_CLASS:
      if (clsRecord(a1) && kindOf(a1) == kindOf(o->classNumber)) o->classNumber = a1;
      return 0;
    case MSG_ID: return o->id;
    case MSG_CREATE: o->flags |= OBJF_FOCUS_MODE_MASK; return 0;
    case MSG_CHILD_COUNT: return o->childCount;
    case MSG_RECORD_SIZE: return OBJ_RECORD_SIZE;
    case MSG_SET_LABEL: {
      const char* text = textAt(a1);
      char* label = nullptr;
      if (mx_stralloc(&label, text ? text : "")) {
        mx_free(&o->label);
        o->label = label;
      }
      return 0;
    }
    case MSG_LABEL: return wordOf(o->label ? o->label : "");
    case MSG_SCOPE: return int32_t((o->flags & SCOPE_BITS) >> SCOPE_SHIFT);
    case MSG_SET_SCOPE:
      o->flags = (o->flags & ~SCOPE_BITS) | ((uint32_t(a1) << SCOPE_SHIFT) & SCOPE_BITS);
      return 0;
    default: return delegate(o, m, a1, a2);
  }
}
