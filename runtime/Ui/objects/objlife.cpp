// The object system's life cycle: the start of the user interface for each
// program run, its end, the self stack, and the whole state saved and
// restored around a nested program.
#include <cstring>

#include "fieldgroups.h"
#include "flow.h"
#include "focus.h"
#include "items.h"
#include "objtimer.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "objects.h"
#include "runtime/gui/guiclasses.h"
#include "runtime/gui/winclass.h"
#include "sysui.h"
#include "uistubs.h"
#include "value.h"

OBJ_UI_T objUi;

namespace {
enum : uint32_t { NULL_TEMPLATE_BYTES = 68 };

struct UI_SAVE_T {
  OBJ_UI_T ui;                 // the whole record; its owned arrays are copies
  OBJECT_T** slots;            // object table slots 0 to highest
  int32_t highest;
  OBJ_FREE_IDS_T freeIds;      // the outer run's stack (taken out)
  CLS_TABLE_T classes;         // the outer run's table (set aside)
  OBJECT_T* current;
  int32_t currentId;
  OBJECT_T* traceObject;
  uint8_t traceActive, traceStep, traceSuspended;
  void* timers;                // the outer run's timer state
  FOCUS_STATE_T focus;
  ITEM_LINKS_T links;
  FIELD_GROUPS_T fieldGroups;
};
static_assert(sizeof(UI_SAVE_T) <= 512, "the saved state stays a small record");

bool uiShutdownRegistered;

int32_t getSysint(uint32_t index) { return sysint.words && index < sysint.count ? sysint.words[index] : 0; }
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}
bool nested() { return flow.nestLevel > 0; }

void freeNodes(CHILD_NODE_T* node) {
  while (node) {
    CHILD_NODE_T* next = node->next;
    mx_free(&node);
    node = next;
  }
}

// Frees an object's record and all it owns, sending it nothing. The
// desktop shares object 0's label and leaves it.
void freeSilently(OBJECT_T* o) {
  OBJECT_T* nullObject = objTable.records[0];
  itemFreeAll(o);
  mx_free(&o->focusNode);  // every object goes: the nodes need no unlinking
  propFreeAll(o);
  freeNodes(o->firstChild);
  freeNodes(o->scoped);
  if (o->keys) mx_free(&o->keys->records);
  mx_free(&o->keys);
  if (nullObject && o->label == nullObject->label) o->label = nullptr;
  mx_free(&o->label);
  mx_free(&o);
}

// Frees the run's objects (ids 2 and up); the ids start again above 1.
void freeRunObjects() {
  if (!objTable.records) return;
  OBJECT_T* nullObject = objTable.records[0];
  for (int32_t id = objTable.highest; id >= OBJ_ID_DESKTOP; --id) {
    OBJECT_T* o = objTable.records[id];
    objTable.records[id] = nullptr;
    if (o && o != nullObject) freeSilently(o);
  }
  if (objTable.highest > OBJ_ID_CLIPBOARD) objTable.highest = OBJ_ID_CLIPBOARD;
  objFreeIds.top = -1;
}

void uiShutdown() {
  freeRunObjects();
  timerFreeAll();
  itemLinkFreeAll();
  fgFreeAll();
  mx_free(&focusState.defaults.records);
  focusState = FOCUS_STATE_T{};
  objReapDestroyed(true);
  mx_free(&objUi.displayed);
  mx_free(&objUi.selfStack);
  mx_free(&objUi.texts[0]);
  mx_free(&objUi.texts[1]);
  objUi = OBJ_UI_T{};
  uiShutdownRegistered = false;
}

void resetRunState(OBJECT_T* desktop) {
  objUi.modalDepth = 0;
  objUi.unresolved = 0;
  objUi.selfDepth = 0;
  objUi.displayedCount = 0;
  objUi.modalCount = 0;
  objUi.breakOut = 0;
  objUi.lastPrivateClass = 0;
  setSysint(SI_HIGHEST_OBJECT, 0);
  setSysint(SI_SEND_OPTIONS, 0);
  objTable.highest = OBJ_ID_DESKTOP;
  objSetCurrent(desktop);
}

template <class T>
bool copyOf(T** out, const T* from, size_t count) {
  *out = nullptr;
  if (!count) return true;
  if (!mx_new(out, count * sizeof(T))) return false;
  std::memcpy(*out, from, count * sizeof(T));
  return true;
}

void freeSave(UI_SAVE_T* s) {
  mx_free(&s->slots);
  mx_free(&s->ui.displayed);
  mx_free(&s->ui.selfStack);
  mx_free(&s->ui.texts[0]);
  mx_free(&s->ui.texts[1]);
  mx_free(&s);
}
}  // namespace

OBJECT_T* objFocusObject() { return objUi.focus; }

void objSetBuilding(OBJECT_T* object) {
  objUi.building = object;
  setSysint(SI_NEW_OBJECT, object ? object->id : 0);
}

void objStartUi() {
  if (!objTable.records || !objTable.records[0]) return;
  if (!uiShutdownRegistered) {
    shutAddHandler(uiShutdown);
    uiShutdownRegistered = true;
    objUi.uiFlag = 1;
    objUi.keyHookWord = 1;
  }
  // The window classes, once per process, before the first program's objects.
  if (!winEnsureClasses()) errAbort();
  guiRegisterClasses();
  // A GUI class out of its place is reported (999) and the program starts
  // all the same; any other error ends the start here.
  if (errState.pending && errState.number != GUI_ERR_CLASS_NUMBER) return;
  OBJECT_T* nullObject = objTable.records[0];
  CLASS_T* desktopClass = clsRecord(GUI_DESKTOP_CLASS);
  int32_t size = desktopClass && desktopClass->handler
                     ? desktopClass->handler(nullObject, MSG_RECORD_SIZE, GUI_DESKTOP_CLASS, 0)
                     : OBJ_RECORD_SIZE;
  if (size < OBJ_RECORD_SIZE) size = OBJ_RECORD_SIZE;
  OBJECT_T* desktop = nullptr;
  if (!mx_newzero(&desktop, size_t(size))) return;
  std::memcpy(desktop, nullObject, NULL_TEMPLATE_BYTES);
  // The template's tree links are object 0's own.
  desktop->parent = nullptr;
  desktop->childCount = 0;
  desktop->firstChild = desktop->lastChild = desktop->scoped = nullptr;
  desktop->properties = nullptr;
  desktop->focusNode = nullptr;
  desktop->keys = nullptr;
  if (!mx_newzero(&desktop->keys, sizeof(KEY_BINDINGS_T))) {
    mx_free(&desktop);
    return;
  }
  desktop->id = OBJ_ID_DESKTOP;
  desktop->classNumber = GUI_DESKTOP_CLASS;
  objTable.records[OBJ_ID_DESKTOP] = desktop;
  if (!focusStartDesktop(desktop)) {
    mx_free(&desktop->keys);
    mx_free(&desktop);
    objTable.records[OBJ_ID_DESKTOP] = nullptr;
    return;
  }
  objUi.previousFocus = desktop;
  objUi.focus = desktop;
  focusState.keyTarget = 0;
  resetRunState(desktop);
  if (!nested() && !objUi.displayed) {
    if (!mx_newzero(&objUi.displayed, size_t(UI_DISPLAYED_STEP) * sizeof(int32_t))) return;
    objUi.displayedRoom = UI_DISPLAYED_STEP;
  }
  objSetBuilding(desktop);
  objSend(desktop, MSG_CREATE, 0, 0);
}

namespace {
enum : int32_t { END_HANDLER_ROOM = 64 };   // every service that holds something for a run's objects
struct END_HANDLERS_T {
  OBJ_END_HANDLER_T handler[END_HANDLER_ROOM];
  int32_t count;
};
END_HANDLERS_T endHandlers;
}  // namespace

bool objAddEndHandler(OBJ_END_HANDLER_T handler) {
  for (int32_t i = 0; i < endHandlers.count; ++i)
    if (endHandlers.handler[i] == handler) return true;
  if (!handler || endHandlers.count >= END_HANDLER_ROOM) return false;
  endHandlers.handler[endHandlers.count++] = handler;
  return true;
}

void objEndUi() {
  if (!objTable.records) return;
  int32_t code = vm.code;
  for (int32_t i = 0; i < endHandlers.count; ++i) endHandlers.handler[i]();
  OBJECT_T* desktop = objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
  if (desktop && desktop != objTable.records[0]) CUIOBJECT_HANDLER(desktop, MSG_END_PROGRAM, 0, 0);
  // Object 0 stays: every freed slot reads as its record, and a program
  // chained by the chain setting starts on it.
  // Items go while the objects' classes still tell their kind.
  for (int32_t id = OBJ_ID_DESKTOP; id <= objTable.highest; ++id)
    if (objTable.records[id] != objTable.records[0]) itemFreeAll(objTable.records[id]);
  for (int32_t n = 0; n < clsTable.count; ++n) clsFreeMethods(n);
  clsSetCount(CLS_STATIC_COUNT);
  fgFreeAll();
  itemLinkFreeAll();
  timerFreeAll();
  focusState.keyTarget = 0;
  freeRunObjects();
  objUi.focus = objUi.previousFocus = nullptr;
  objSetBuilding(nullptr);
  objUi.selfDepth = 0;
  objUi.lastPrivateClass = 0;
  objSetCurrent(objTable.records[0]);
  if (!nested()) objReapDestroyed(true);
  vm.code = code;
}

void objPushSelf(int32_t id) {
  if (objUi.selfDepth >= objUi.selfRoom) {
    int32_t room = objUi.selfRoom + UI_SELF_STEP;
    void* p = mx_resize(objUi.selfStack, size_t(room) * sizeof(int32_t));
    if (!p) return;
    objUi.selfStack = static_cast<int32_t*>(p);
    objUi.selfRoom = room;
  }
  objUi.selfStack[objUi.selfDepth++] = getSysint(SI_CURRENT_OBJECT);
  OBJECT_T* o = objFromId(id);
  objSetCurrent(o);
  setSysint(SI_CURRENT_OBJECT, id);
}

void objPopSelf() {
  int32_t id = objUi.selfDepth > 0 ? objUi.selfStack[--objUi.selfDepth] : OBJ_ID_DESKTOP;
  OBJECT_T* o = objTable.records && id >= 0 && id <= objTable.highest ? objTable.records[id] : nullptr;
  objSetCurrent(o);
  setSysint(SI_CURRENT_OBJECT, id);
  objSetBuilding(o);
}

int32_t objClassRecordSize(int32_t classNumber) {
  CLASS_T* c = clsRecord(classNumber);
  OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
  if (!c || !c->handler) return OBJ_RECORD_SIZE;
  if (!desktop || desktop == objTable.records[0]) return c->handler(objTable.records[0], MSG_RECORD_SIZE, classNumber, 0);
  int32_t saved = desktop->classNumber;
  desktop->classNumber = classNumber;
  int32_t size = c->handler(desktop, MSG_RECORD_SIZE, classNumber, 0);
  desktop->classNumber = saved;
  return size < OBJ_RECORD_SIZE ? OBJ_RECORD_SIZE : size;
}

void* objSaveUiState() {
  if (!objTable.records) return nullptr;
  // Every copy is made first: when one fails nothing has changed.
  UI_SAVE_T* s = nullptr;
  if (!mx_newzero(&s, sizeof *s)) return nullptr;
  s->ui = objUi;
  s->ui.displayed = nullptr;
  s->ui.selfStack = nullptr;
  s->ui.texts[0] = s->ui.texts[1] = nullptr;
  int32_t* freshIds = nullptr;
  CLASS_T* freshClasses = nullptr;
  bool ok = copyOf(&s->slots, objTable.records, size_t(objTable.highest) + 1) &&
            copyOf(&s->ui.displayed, objUi.displayed, objUi.displayed ? size_t(objUi.displayedRoom) : 0) &&
            copyOf(&s->ui.selfStack, objUi.selfStack, size_t(objUi.selfDepth)) &&
            (!objUi.texts[0] || mx_stralloc(&s->ui.texts[0], objUi.texts[0])) &&
            (!objUi.texts[1] || mx_stralloc(&s->ui.texts[1], objUi.texts[1])) &&
            mx_new(&freshIds, size_t(OBJ_FREE_START) * sizeof(int32_t)) &&
            mx_newzero(&freshClasses, size_t(CLS_TABLE_STEP) * sizeof(CLASS_T));
  if (!ok) {
    mx_free(&freshIds);
    mx_free(&freshClasses);
    freeSave(s);
    if (!errState.pending) error(OBJ_ERR_NO_MEMORY);
    return nullptr;
  }
  s->ui.selfRoom = objUi.selfDepth;
  s->highest = objTable.highest;
  s->freeIds = objFreeIds;
  objFreeIds = {freshIds, OBJ_FREE_START, -1};
  // A fresh table of the static classes keeps their present colours.
  s->classes = clsTable;
  clsTable = {freshClasses, 0, CLS_TABLE_STEP};
  clsSetCount(CLS_STATIC_COUNT);
  for (int32_t n = 0; n < CLS_STATIC_COUNT; ++n) {
    clsTable.records[n].colour1 = s->classes.records[n].colour1;
    clsTable.records[n].colour2 = s->classes.records[n].colour2;
  }
  s->current = objCurrent;
  s->currentId = getSysint(SI_CURRENT_OBJECT);
  objTable.records[OBJ_ID_DESKTOP] = nullptr;
  s->traceObject = objTraceObject;
  s->traceActive = objTraceActive;
  s->traceStep = objTraceStep;
  s->traceSuspended = objState.traceSuspended;
  objTraceObject = nullptr;
  objTraceActive = objTraceStep = objState.traceSuspended = 0;
  s->timers = timerSaveState();
  s->focus = focusState;
  focusState = FOCUS_STATE_T{};
  s->links = itemLinks;
  itemLinks = ITEM_LINKS_T{};
  s->fieldGroups = fieldGroups;
  fieldGroups = FIELD_GROUPS_T{};
  sysSaveSettings();
  return s;
}

void objRestoreUiState(void* state) {
  UI_SAVE_T* s = static_cast<UI_SAVE_T*>(state);
  if (!s) return;
  timerRestoreState(s->timers);
  mx_free(&focusState.defaults.records);
  focusState = s->focus;
  itemLinkFreeAll();
  itemLinks = s->links;
  fgFreeAll();
  fieldGroups = s->fieldGroups;
  clsSetCount(0);
  mx_free(&clsTable.records);
  clsTable = s->classes;
  // The inner run's table may have grown; slots 0 and 1 stay as they are.
  for (int32_t id = OBJ_ID_DESKTOP; id <= s->highest && id < objTable.capacity; ++id) objTable.records[id] = s->slots[id];
  objTable.highest = s->highest;
  setSysint(SI_HIGHEST_OBJECT, s->highest);
  mx_free(&objFreeIds.ids);
  objFreeIds = s->freeIds;
  // The list is one block for every level: the inner run may have grown it,
  // never shrunk it, so the saved entries fit and the larger room stays.
  if (objUi.displayed && s->ui.displayed)
    std::memcpy(objUi.displayed, s->ui.displayed, size_t(s->ui.displayedRoom) * sizeof(int32_t));
  mx_free(&s->ui.displayed);
  s->ui.displayed = objUi.displayed;
  s->ui.displayedRoom = objUi.displayedRoom;
  mx_free(&objUi.selfStack);
  mx_free(&objUi.texts[0]);
  mx_free(&objUi.texts[1]);
  objUi = s->ui;  // the self stack and the text buffers are the saved copies
  objCurrent = s->current;
  setSysint(SI_CURRENT_OBJECT, s->currentId);
  objTraceObject = s->traceObject;
  objTraceActive = s->traceActive;
  objTraceStep = s->traceStep;
  objState.traceSuspended = s->traceSuspended;
  sysRestoreSettings();
  s->ui = OBJ_UI_T{};
  freeSave(s);
}
