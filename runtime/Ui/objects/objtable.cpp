// The object table: ids, records, creation, names and the free-id stack.
#include <cstring>

#include "expr.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "editint.h"
#include "objects.h"
#include "runtime/gui/guistubs.h"
#include "sysstubs.h"
#include "value.h"

// Keeps program objects in an array indexed by id, and handles their creation, names and child
// lists. Slot 0 holds the null object, and a released slot points back at it, so looking up a free
// id yields that record instead of a null pointer. objInitTables has to run first, because
// creation and lookup give nullptr until the records array exists. objCreate then takes an id from
// the free stack or from above the highest one, links the object to its parent and sends
// MSG_CREATE. objReleaseSlot gives the id back, and objShutdown frees what is left.
OBJ_TABLE_T objTable;
// top is the index of the last pushed id, so -1 means an empty stack.
OBJ_FREE_IDS_T objFreeIds = {nullptr, 0, -1};
OBJECT_T* objCurrent;

namespace {
const char OBJ_SOURCE[] = "objtable";

// The shared buffer of objFullName.
struct OBJ_NAME_BUFFER_T {
  char* text;
  uint32_t size;
};
OBJ_NAME_BUFFER_T nameBuffer;

void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}
int32_t getSysint(uint32_t index) { return sysint.words && index < sysint.count ? sysint.words[index] : 0; }

// The buffer grows but does not shrink here. Growing may move it, so a pointer into it from before
// the call can go stale.
bool nameBufferFits(uint32_t size) {
  if (size <= nameBuffer.size) return true;
  void* p = mx_resize(nameBuffer.text, size);
  if (!p) return false;
  nameBuffer.text = static_cast<char*>(p);
  nameBuffer.size = size;
  return true;
}

void freeNodes(CHILD_NODE_T* node) {
  while (node) {
    CHILD_NODE_T* next = node->next;
    mx_free(&node);
    node = next;
  }
}

CHILD_NODE_T* newNode(int32_t id, int32_t access) {
  CHILD_NODE_T* node = nullptr;
  if (!mx_new(&node, sizeof *node)) return nullptr;
  node->next = nullptr;
  node->id = id;
  node->access = access;
  return node;
}

// Appends to a singly linked list given by its head (and tail when kept).
void appendNode(CHILD_NODE_T** head, CHILD_NODE_T** tail, CHILD_NODE_T* node) {
  // Child lists keep a tail, so appending takes one step; a scoped list passes none and is walked
  // to its end.
  if (tail) {
    if (*tail) (*tail)->next = node;
    else *head = node;
    *tail = node;
    return;
  }
  CHILD_NODE_T** at = head;
  while (*at) at = &(*at)->next;
  *at = node;
}

// Frees every object record and node, the class method tables and the
// shared buffer; the expression engine goes back to its own answers.
void objShutdown() {
  if (objTable.records) {
    OBJECT_T* nullObject = objTable.records[0];
    for (int32_t id = objTable.highest; id >= 1; --id) {
      OBJECT_T* o = objTable.records[id];
      // Released slots all share the null object's pointer. They are skipped so that this record
      // is freed once, after the loop, and not once per free slot.
      if (!o || o == nullObject) continue;
      if (id == OBJ_ID_CLIPBOARD) wordFreeEdit(o);   // the one edit window that outlives the runs
      freeNodes(o->firstChild);
      freeNodes(o->scoped);
      objDiscard(&o);
    }
    if (nullObject) {
      freeNodes(nullObject->firstChild);
      objDiscard(&nullObject);
    }
    mx_free(&objTable.records);
  }
  objTable = OBJ_TABLE_T{};
  mx_free(&objFreeIds.ids);
  objFreeIds = {nullptr, 0, -1};
  mx_free(&nameBuffer.text);
  // The size must drop with the text, or nameBufferFits would report a freed buffer as large
  // enough.
  nameBuffer.size = 0;
  clsSetCount(0);
  mx_free(&clsTable.records);
  clsTable = CLS_TABLE_T{};
  objCurrent = nullptr;
  expHooksReset();
}

// The expression engine's view: ids of 0 and below are no object.
void* hookFromId(int32_t id) { return id <= 0 ? nullptr : objFromId(id); }
int32_t hookSend(void* object, int32_t message, int32_t a1, int32_t a2) {
  return objSend(static_cast<OBJECT_T*>(object), message, a1, a2);
}
int hookAnswerLength() { return objState.answerHasLength; }

bool createNullObject() {
  OBJECT_T* o = nullptr;
  if (!mx_newzero(&o, OBJ_RECORD_SIZE)) return false;
  if (!mx_stralloc(&o->label, "NULL")) {
    mx_free(&o);
    return false;
  }
  o->flags = OBJF_INITIALISED;
  o->classNumber = 0;
  o->id = OBJ_ID_NULL;
  objTable.records[0] = o;
  objTable.highest = 0;
  setSysint(SI_HIGHEST_OBJECT, 0);
  return true;
}

// Takes the id for a new object; -1 (error pending) when the table cannot hold it.
int32_t takeId() {
  // With highest at 7 and an empty free stack the new id is 8 and highest follows; a popped 5 is
  // used as it is, since its slot already lies inside the table.
  int32_t id = objPopFreeId();
  if (id < 0) id = objTable.highest + 1;
  if (id > objTable.highest) {
    if (id >= objTable.capacity) {
      int64_t grown = int64_t(objTable.capacity) + OBJ_TABLE_STEP;
      if (grown > OBJ_TABLE_LIMIT) {
        error(OBJ_ERR_TABLE_FULL);
        return -1;
      }
      void* p = mx_resizezero(objTable.records, size_t(objTable.capacity) * sizeof(OBJECT_T*),
                              size_t(grown) * sizeof(OBJECT_T*));
      if (!p) return -1;
      objTable.records = static_cast<OBJECT_T**>(p);
      objTable.capacity = int32_t(grown);
    }
    objTable.highest = id;
    setSysint(SI_HIGHEST_OBJECT, id);
  }
  return id;
}
}  // namespace

void objInitTables() {
  objCurrent = nullptr;
  conSetMode(1);
  if (!clsSetCount(CLS_STATIC_COUNT)) return;
  if (!mx_newzero(&objTable.records, size_t(OBJ_TABLE_STEP) * sizeof(OBJECT_T*))) return;
  objTable.capacity = OBJ_TABLE_STEP;
  objTable.highest = 0;
  shutAddHandler(objShutdown);
  objFreeIds.capacity = OBJ_FREE_START;
  objFreeIds.top = -1;
  if (!mx_new(&objFreeIds.ids, size_t(OBJ_FREE_START) * sizeof(int32_t))) objFreeIds.capacity = 0;
  if (errState.pending) return;
  clsApplyDefaults();
  // The null object has to exist before the first objCreate: slot 0 is what a failed creation puts
  // back into a slot.
  if (!createNullObject()) return;
  if (!objTable.records[0]->label) sysFatalError(OBJ_SOURCE, __LINE__, "obj_list[0]->label != ((void *)0)");
  OBJECT_T* clip = objCreate(nullptr, OBJ_CLIPBOARD_SIZE, CLS_CLIPBOARD, "CLIPBOARD", 0, 0, OBJ_CLIPBOARD_ACCESS);
  // The clipboard is created without a parent and linked upwards only here, so the null object
  // gets no child node for it.
  if (clip) clip->parent = objTable.records[0];
  nameBufferFits(256);
  // The hooks go in last, so an early return above leaves the expression engine without access to
  // a half-built table.
  expHooks.objFromId = hookFromId;
  expHooks.objSend = hookSend;
  expHooks.objCallRoutine = objCallRoutine;
  expHooks.objAnswerHasLength = hookAnswerLength;
}

bool objInTable(const OBJECT_T* object) {
  if (!object || !objTable.records) return false;
  // Compares pointers without reading through object, so a pointer to a record that has since been
  // freed can still be tested.
  for (int32_t id = 0; id <= objTable.highest; ++id)
    if (objTable.records[id] == object) return true;
  return false;
}

OBJECT_T* objFromId(int32_t id) {
  if (!objTable.records) return nullptr;
  // Negative ids count as 0 and give the null object, whereas an id above highest raises an error
  // and gives nullptr. Callers that need a live object must also compare the result with
  // records[0].
  if (id < 0) id = 0;
  if (id > objTable.highest) {
    guiBadObjectIdError();
    return nullptr;
  }
  return objTable.records[id];
}

int32_t objGetId(OBJECT_T* object) { return object ? object->id : 0; }

void objSetCurrent(OBJECT_T* object) {
  objCurrent = object;
  setSysint(SI_CURRENT_OBJECT, object ? object->id : 0);
}

void objDiscard(OBJECT_T** object) {
  // Frees the record and what it owns directly, its label and key bindings. The table slot and the
  // child and scoped nodes are left to the caller.
  OBJECT_T* o = *object;
  if (!o) return;
  mx_free(&o->label);
  if (o->keys) mx_free(&o->keys->records);
  mx_free(&o->keys);
  mx_free(object);
}

OBJECT_T* objCreateFailed() {
  // A failed creation answers with the desktop when there is one, so a non-null result of
  // objCreate does not prove that a new object was made.
  if (!objTable.records || objTable.highest < OBJ_ID_DESKTOP) return nullptr;
  OBJECT_T* desktop = objTable.records[OBJ_ID_DESKTOP];
  return desktop != objTable.records[0] ? desktop : nullptr;
}

OBJECT_T* objCreate(OBJECT_T* parent, int32_t size, int32_t classNumber, const char* label, int32_t value,
                    int32_t, int32_t access) {
  if (!objTable.records) return nullptr;
  if (size < OBJ_RECORD_SIZE) size = OBJ_RECORD_SIZE;
  OBJECT_T* o = nullptr;
  if (!mx_newzero(&o, size_t(size))) return objCreateFailed();
  if (!mx_stralloc(&o->label, label ? label : "")) {
    error(OBJ_ERR_NO_MEMORY);
    objDiscard(&o);
    return objCreateFailed();
  }
  CLASS_T* cls = clsRecord(classNumber);
  // Key bindings are allocated only for class kinds below KIND_ARRAY; for other objects keys stays
  // null and has to be tested before use.
  if (cls && int32_t(cls->kind & CLS_KIND_MASK) < KIND_ARRAY) {
    if (!mx_newzero(&o->keys, sizeof(KEY_BINDINGS_T))) {
      objDiscard(&o);
      return objCreateFailed();
    }
  }
  o->classNumber = classNumber;
  int32_t id = takeId();
  if (id < 0) {
    objDiscard(&o);
    return objCreateFailed();
  }
  o->id = id;
  // The slot is filled before the parent is linked and MSG_CREATE is sent, so that handlers can
  // already find the object by its id.
  objTable.records[id] = o;
  // An object without a value also stores 0; OBJF_NO_VALUE is what tells it from one created with
  // a real 0.
  if (value == OBJ_NO_VALUE) {
    o->value = 0;
    o->flags |= OBJF_NO_VALUE;
  } else {
    o->value = value;
  }
  if (value == 0) o->flags |= OBJF_ZERO_VALUE;
  else o->flags &= ~OBJF_ZERO_VALUE;
  o->flags = (o->flags & ~OBJF_SCOPE_COLLECT) | OBJF_SCOPE_STOP;
  o->parent = parent;
  if (parent) {
    if (!objAddChild(parent, id, access)) {
      // Undoes the steps so far: the slot goes back to the null object before the id becomes free
      // for reuse.
      objTable.records[id] = objTable.records[0];
      objPushFreeId(id);
      objDiscard(&o);
      return objCreateFailed();
    }
    objRegisterScoped(parent, id, access);
  }
  // Handling MSG_CREATE may create further objects, each setting this word. Saving and restoring
  // it lets the outer creation see its own id again afterwards.
  int32_t savedNew = getSysint(SI_NEW_OBJECT);
  setSysint(SI_NEW_OBJECT, id);
  objSend(o, MSG_CREATE, 0, 0);
  o->access = access;
  setSysint(SI_NEW_OBJECT, savedNew);
  return o;
}

void objReleaseSlot(OBJECT_T* object) {
  if (!object || !objTable.records || object->id <= 0 || object->id > objTable.highest) return;
  // After a release the slot holds the null object, so a second call for the same object stops
  // here and its id is not pushed twice. The record itself is not freed.
  if (objTable.records[object->id] != object) return;
  objTable.records[object->id] = objTable.records[0];
  objPushFreeId(object->id);
}

int32_t objPopFreeId() {
  if (objFreeIds.top < 0 || !objFreeIds.ids) return -1;
  // The last id released is the first reused: after pushing 3 and then 5, the next two objects get
  // 5 and then 3.
  return objFreeIds.ids[objFreeIds.top--];
}

void objPushFreeId(int32_t id) {
  if (objFreeIds.top + 1 >= objFreeIds.capacity) {
    int32_t grown = objFreeIds.capacity ? objFreeIds.capacity * 2 : OBJ_FREE_START;
    // Noted before the resize, so that a failure here clears only its own error and not one that
    // was already waiting to be reported.
    bool pending = errState.pending;
    void* p = mx_resize(objFreeIds.ids, size_t(grown) * sizeof(int32_t));
    if (!p) {
      if (!pending) errClear();  // the id is dropped; nothing else is lost
      return;
    }
    objFreeIds.ids = static_cast<int32_t*>(p);
    objFreeIds.capacity = grown;
  }
  objFreeIds.ids[++objFreeIds.top] = id;
}

const char* objFullName(OBJECT_T* object) {
  // The result lives in the shared buffer and lasts only until the next call, which overwrites or
  // moves it.
  if (!nameBufferFits(1)) return "";
  nameBuffer.text[0] = 0;
  if (!object) return nameBuffer.text;
  // Labels from the object up to (not including) the desktop or a root.
  uint32_t length = 0;
  int32_t depth = 0;
  for (OBJECT_T* o = object; o && o->id != OBJ_ID_DESKTOP && o->id != OBJ_ID_NULL; o = o->parent) {
    // Counts one extra character per label. For c inside b inside a, directly below the desktop,
    // length is 6 while "a.b.c" needs 5.
    length += uint32_t(std::strlen(o->label ? o->label : "")) + 1;
    if (++depth > objTable.highest + 1) break;  // a parent cycle ends the walk
  }
  if (!nameBufferFits(length + 1)) return "";
  char* end = nameBuffer.text + length;
  *end = 0;
  int32_t walked = 0;
  // Fills the buffer from its end backwards, since the walk meets the innermost label first. In
  // the example the text starts at offset 1, and the move below shifts it to 0. The depth limit
  // keeps this walk to the labels that were counted.
  for (OBJECT_T* o = object; o && o->id != OBJ_ID_DESKTOP && o->id != OBJ_ID_NULL && walked < depth;
       o = o->parent, ++walked) {
    const char* label = o->label ? o->label : "";
    uint32_t n = uint32_t(std::strlen(label));
    if (o != object) *--end = '.';
    end -= n;
    std::memcpy(end, label, n);
  }
  // The text begins where the outermost label begins.
  if (end != nameBuffer.text) std::memmove(nameBuffer.text, end, std::strlen(end) + 1);
  return nameBuffer.text;
}

OBJECT_T* objFindByName(const char* text) {
  if (!objTable.records || !text) return nullptr;
  const char* dot = std::strrchr(text, '.');
  const char* last = dot ? dot + 1 : text;
  OBJECT_T* nullObject = objTable.records[0];
  for (int32_t id = 1; id <= objTable.highest; ++id) {
    OBJECT_T* o = objTable.records[id];
    // Comparing the last label first avoids building the full name of every object. If several
    // objects share a full name, the lowest id wins. The text must not be a result of objFullName,
    // because the next line overwrites that buffer.
    if (!o || o == nullObject || !o->label || std::strcmp(o->label, last) != 0) continue;
    if (std::strcmp(objFullName(o), text) == 0) return o;
  }
  return nullptr;
}

// ---- Child lists ----------------------------------------------------------------

bool objAddChild(OBJECT_T* parent, int32_t id, int32_t access) {
  if (!parent) return false;
  CHILD_NODE_T* node = newNode(id, access);
  if (!node) return false;
  appendNode(&parent->firstChild, &parent->lastChild, node);
  ++parent->childCount;
  return true;
}

void objRemoveChild(OBJECT_T* parent, OBJECT_T* child, OBJECT_T* newParent) {
  if (!parent || !child) return;
  CHILD_NODE_T* prev = nullptr;
  for (CHILD_NODE_T* n = parent->firstChild; n; prev = n, n = n->next) {
    if (n->id != child->id) continue;
    if (prev) prev->next = n->next;
    else parent->firstChild = n->next;
    if (parent->lastChild == n) parent->lastChild = prev;
    --parent->childCount;
    if (newParent) {
      // The node itself moves to the new parent and keeps its access value, so nothing is
      // allocated and the move cannot fail halfway.
      n->next = nullptr;
      appendNode(&newParent->firstChild, &newParent->lastChild, n);
      ++newParent->childCount;
      child->parent = newParent;
    } else {
      mx_free(&n);
    }
    return;
  }
}

void objSetChildAccess(OBJECT_T* parent, int32_t id, int32_t access) {
  if (!parent) return;
  for (CHILD_NODE_T* n = parent->firstChild; n; n = n->next) {
    if (n->id == id) {
      n->access = access;
      return;
    }
  }
}

void objRegisterScoped(OBJECT_T* parent, int32_t id, int32_t access) {
  int32_t steps = 0;
  for (OBJECT_T* o = parent; o; o = o->parent) {
    // The nearest object with either flag ends the walk, and it records the id only if it
    // collects. objCreate sets the stop flag on new objects, so they collect nothing until their
    // flags change.
    if (o->flags & (OBJF_SCOPE_COLLECT | OBJF_SCOPE_STOP)) {
      if (o->flags & OBJF_SCOPE_COLLECT) {
        if (CHILD_NODE_T* node = newNode(id, access)) appendNode(&o->scoped, nullptr, node);
      }
      return;
    }
    if (++steps > objTable.highest + 1) return;
  }
}

void objRemoveScoped(OBJECT_T* object, int32_t id) {
  int32_t steps = 0;
  // Unlike registration, this walk ignores the scope flags and searches upwards until it finds the
  // id, then removes that one node.
  for (OBJECT_T* o = object; o; o = o->parent) {
    CHILD_NODE_T* prev = nullptr;
    for (CHILD_NODE_T* n = o->scoped; n; prev = n, n = n->next) {
      if (n->id != id) continue;
      if (prev) prev->next = n->next;
      else o->scoped = n->next;
      mx_free(&n);
      return;
    }
    if (++steps > objTable.highest + 1) return;
  }
}
