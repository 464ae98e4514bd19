// The interpreter's object and class commands (group 17): the object
// section mark, objects, classes, methods, properties, sends, presets,
// method imports and the argument-count check of expression calls.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "argstack.h"
#include "expr.h"
#include "fieldgroups.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "objects.h"
#include "structarr.h"
#include "uicmds.h"
#include "uistubs.h"
#include "value.h"

namespace {
enum : int32_t {
  CMD_OBJECT_SECTION = 1088, CMD_CREATE = 1089, CMD_STOP = 1096, CMD_SEND = 1098, CMD_SEND_STORE = 1099,
  CMD_SEND_OTHER = 1100, CMD_END_OBJECT = 1102, CMD_PRESET = 1103, CMD_RETURN = 1104, CMD_DEFINE_CLASS = 1107,
  CMD_DEFINE_METHOD = 1108, CMD_RETURN_OTHER = 1109, CMD_PUSH_LOCALS = 1110, CMD_FIND_NAME = 1111,
  CMD_FIELD_GROUP = 1113, CMD_WINDOW_MODE = 1118, CMD_HOLD_UPDATES = 1120, CMD_EXTEND_GROUP = 1124,
  CMD_CLASS_OPTION = 1112, CMD_PRIVATE_CLASS = 1114, CMD_EVALUATE = 1116, CMD_PROPERTY = 1119,
  CMD_ASK_CLASS = 1121, CMD_IMPORT = 1125, CMD_FREE_METHODS = 1126, CMD_ARG_CHECK = 1127,
};
// The two IMPORT values are bits of one flags operand and combine: 3 asks for superclass methods
// and for missing entries alone.
enum : int32_t {
  ERR_NO_CLASS = 51, ERR_UI_SUBSYSTEM = 4132, ERR_OBJECT_MODEL = 4357, ERR_ARG_COUNT = 4379,
  OBJECT_MODEL_MARK = 41, VERSION_UI = 1, VERSION_OBJECTS = 3,
  IMPORT_SUPERCLASSES = 1, IMPORT_MISSING_ONLY = 2,
};

// Gives 0 when the table is absent or too short for the index, so a missing current-object word
// reads as object 0.
int32_t getSysint(uint32_t index) { return sysint.words && index < sysint.count ? sysint.words[index] : 0; }

// The current object read through its id, so that an object destroyed by
// a method of its own reads as object 0.
OBJECT_T* currentObject() {
  int32_t id = getSysint(SI_CURRENT_OBJECT);
  if (!objTable.records || id < 0 || id > objTable.highest) return objTable.records ? objTable.records[0] : nullptr;
  return objTable.records[id];
}

// Goes through the value register and overwrites it, so a caller must be done with any value
// fetched there before.
void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// Operand n of the list as a heap text (0 on error).
char* listText(int32_t list, int32_t n) {
  // The operand arrives in the value register, which the next evaluation reuses; hence the copy.
  // The extra byte holds the terminator, and the caller frees the result with mx_free.
  objArgStore(list, n, TYPE_STRING);
  if (errState.pending) return nullptr;
  char* copy = nullptr;
  if (!mx_new(&copy, size_t(valReg.textLength) + 1)) return nullptr;
  std::memcpy(copy, valReg.text, size_t(valReg.textLength));
  copy[valReg.textLength] = 0;
  return copy;
}

// Both version checks come before the operand is evaluated. The first failure posts its error and
// leaves the command; the second also calls errAbort. The option then goes to the class of the
// desktop object.
void objectSection() {
  bool mark = prog.header.bytes[PH_MARK_253] == OBJECT_MODEL_MARK;
  if (!mark || !progCheckVersionRange(&prog.header, VERSION_UI)) {
    error(ERR_UI_SUBSYSTEM);
    return;
  }
  if (!progCheckVersionRange(&prog.header, VERSION_OBJECTS)) {
    error(ERR_OBJECT_MODEL);
    errAbort();
  }
  int32_t option = valGetInt(&vm.op1);
  if (errState.pending) return;
  OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
  // The record keeps the low byte alone: an option of 257 is stored as 1. Without a desktop or its
  // class the option is dropped.
  if (CLASS_T* c = desktop ? clsRecord(desktop->classNumber) : nullptr) c->option = uint8_t(option);
}

// The new object becomes the object under construction and the current
// object. A creation that fails leaves its error pending and pushes the
// desktop in its place, so that the end of the definition (1102) pops
// exactly what was pushed.
void createObject() {
  OBJECT_T* o = nullptr;
  int32_t list = objArgValue();
  int32_t cls = 0, value = 0, position = 0, access = 0;
  if (!errState.pending) {
    cls = objArgFetch(list, 1);
    value = objArgFetch(list, 2);
    position = objArgFetch(list, 3);
    access = objArgFetch(list, 4);
  }
  char* label = errState.pending ? nullptr : listText(list, 0);
  // Class 0 is refused whether or not it has a record. A null label means an error during
  // evaluation, and no second error is posted over it.
  if (label && (cls == 0 || !clsRecord(cls))) {
    error(ERR_NO_CLASS);
  } else if (label) {
    int32_t size = objClassRecordSize(cls);
    // One leading dot is dropped, so ".total" and "total" name the object alike.
    const char* name = label[0] == '.' ? label + 1 : label;
    // The position is the low 16 bits read as a signed number, without its sign: 65531 is 0xFFFB,
    // read as -5, and gives 5. The object current at this moment is passed along, so a definition
    // nested in another receives the enclosing object.
    o = objCreate(currentObject(), size, cls, name, value, std::abs(int32_t(int16_t(position & 0xFFFF))), access);
  }
  mx_free(&label);
  if (!o) o = objCreateFailed();
  if (!o) return;
  objSetBuilding(o);
  objPushSelf(o->id);
}

// The called method may create objects and leave another one under construction. Setting it again
// from the current id, after the send, puts the enclosing definition back in charge.
void sendCommand(int32_t store) {
  objSendCommand(store);
  objSetBuilding(currentObject());
}

// Writes op1's value into operand op2 of the argument list of the next
// command that is not a preset.
void preset() {
  int32_t line = vm.currentLine + 1;
  while (line >= 0 && uint32_t(line) < prog.commandCount && prog.commands[line].code == CMD_PRESET) ++line;
  if (line < 0 || uint32_t(line) >= prog.commandCount) {
    error(OBJ_ERR_BAD_ARGLIST);
    return;
  }
  OPERAND_T target = prog.commands[line].op2;
  int32_t list = valGetInt(&target);
  int32_t n = valGetInt(&vm.op2);
  if (errState.pending) return;
  OPERAND_T slot;
  if (!objArgOperand(list, n, &slot)) return;  // outside the list: 4131, nothing written
  // The value is fetched last, because it waits in the value register for valStore and another
  // evaluation in between could replace it.
  int32_t type = valFetchType(&vm.op1);
  if (errState.pending) return;
  valStore(&slot, type);
}

// List operands: 0 the superclass, 1 and 2 the colours, 3 the handler name. An empty name leaves
// the handler null. A negative superclass asks for the new class to take over that class's number.
void defineClass() {
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t super = objArgFetch(list, 0);
  int32_t colour1 = objArgFetch(list, 1);
  int32_t colour2 = objArgFetch(list, 2);
  if (errState.pending) return;
  char* name = listText(list, 3);
  if (!name) return;
  CLASS_HANDLER handler = nullptr;
  if (name[0]) {
    // The cast matters: toupper is undefined for a negative char other than EOF, which bytes above
    // 127 are where char is signed.
    for (char* p = name; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
    handler = clsFindHandler(name);
  }
  mx_free(&name);
  int32_t base = std::abs(super);
  if (!clsRecord(base)) {
    error(OBJ_ERR_BAD_ARGLIST);
    return;
  }
  int32_t n = clsAddClass(handler, base, colour1, colour2, 0, -1);
  if (n < 0) {
    if (!errState.pending) error(OBJ_ERR_NO_MEMORY);
    return;
  }
  // With a superclass of -12 and a new class numbered 40, the class is built on 12, the two are
  // swapped, and op1 receives 12. Code that already uses number 12 then reaches the new
  // definition.
  if (super < 0) {
    clsSwap(n, base);
    n = base;
  }
  storeInt(&vm.op1, n);
}

void defineMethod() {
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t message = objArgFetch(list, 0);
  int32_t cls = objArgFetch(list, 1);
  int32_t end = valGetInt(&vm.op1);
  if (errState.pending) return;
  if (cls == 0) cls = objUi.lastPrivateClass;
  if (message != 0) clsAddMethod(cls, message, -(vm.currentLine + 1));
  vm.nextLine = end + 1;
}

void privateClass() {
  OBJECT_T* o = currentObject();
  if (!o || o->id == OBJ_ID_NULL) return;
  // An object already on the latest private class keeps it, so repeating the command adds no
  // further class. The test for 0 matters because 0 means that no private class exists yet.
  if (o->classNumber == objUi.lastPrivateClass && objUi.lastPrivateClass != 0) return;
  int32_t n = clsAddClass(nullptr, o->classNumber, 0, 0, 1, -1);
  if (n < 0) {
    if (!errState.pending) error(OBJ_ERR_NO_MEMORY);
    return;
  }
  // The object moves to a subclass of its former class, and methods defined or imported for class
  // 0 now land there. The destroy code in objbase.cpp frees a private class's methods along with
  // its object.
  o->classNumber = n;
  objUi.lastPrivateClass = n;
}

void declareProperty() {
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t count = objArgCount(list);
  int32_t getMessage = objArgFetch(list, 0);
  int32_t id = objArgFetch(list, 1);
  int32_t type = objArgFetch(list, 2);
  if (errState.pending) return;
  OBJECT_T* o = currentObject();
  if (!o) return;
  if (type == TYPE_STRUCT) {
    const uint8_t* desc = sdtDescAt(uint32_t(objArgFetch(list, 3)));
    if (!desc || errState.pending) return;
    propRegister(o, id, getMessage, type, desc);
    return;
  }
  if (type == TYPE_ARRAY) {
    // The array descriptor: element type and descriptor, no next level,
    // the dimension count and each dimension's size.
    int32_t dims = objArgFetch(list, 3);
    int32_t element = objArgFetch(list, 4);
    if (errState.pending) return;
    // A structure element has its descriptor in operand 5, which pushes the dimension sizes to 6.
    // Two dimensions of a plain element need operands 0 to 6, so count must be at least 7. The
    // limit on dims also keeps the writes below inside words.
    int32_t first = element == TYPE_STRUCT ? 6 : 5;
    if (dims < 1 || uint32_t(dims) > ARR_MAX_DIMS || first + dims > count) {
      error(OBJ_ERR_BAD_ARGLIST);
      return;
    }
    uint32_t words[4 + ARR_MAX_DIMS] = {uint32_t(element), 0, 0, uint32_t(dims)};
    if (element == TYPE_STRUCT) words[1] = uint32_t(objArgFetch(list, 5));
    for (int32_t d = 0; d < dims; ++d) words[4 + d] = uint32_t(objArgFetch(list, first + d));
    if (errState.pending) return;
    propRegister(o, id, getMessage, type, words);
    return;
  }
  if (type < 0 || type >= TYPE_COUNT) {
    error(OBJ_ERR_BAD_ARGLIST);
    return;
  }
  propRegister(o, id, getMessage, type, nullptr);
  // The initial value is optional. It is converted to the declared type, and the property must be
  // registered first so that propFind can find the entry to fill.
  if (count > 3) {
    objArgStore(list, 3, type);
    if (errState.pending) return;
    if (PROPERTY_T* e = propFind(o, id)) propStore(e);
  }
}

// The class's own entry for a message; false when its table lacks it.
bool ownMethod(int32_t cls, int32_t message, int32_t* target) {
  // The message must not be 0, since 0 marks an empty entry and would match one; both callers
  // exclude it. On a miss the target is left untouched.
  CLASS_T* c = clsRecord(cls);
  if (!c || !c->methods) return false;
  for (int32_t i = 0; i < c->methodSize; ++i) {
    if (c->methods[i].message == message) {
      *target = c->methods[i].target;
      return true;
    }
  }
  return false;
}

// Works from the farthest superclass down to the source itself. The depth limit ends the recursion
// if the superclass links form a ring.
void importAll(int32_t src, int32_t dst, int32_t flags, int32_t depth) {
  CLASS_T* s = clsRecord(src);
  if (!s || depth > clsTable.count) return;
  if ((flags & IMPORT_SUPERCLASSES) && s->superclass > 0 && s->superclass != src)
    importAll(s->superclass, dst, flags, depth + 1);
  // Looked up again because the recursion may have added methods and moved the records. The source
  // can equal the destination when the destination is one of its superclasses; that level is
  // skipped.
  s = clsRecord(src);
  if (!s || !s->methods || src == dst) return;
  // A copy of the entries: adding to the destination may move tables.
  int32_t size = s->methodSize;
  METHOD_ENTRY_T* copy = nullptr;
  if (!mx_new(&copy, size_t(size) * sizeof(METHOD_ENTRY_T))) return;
  std::memcpy(copy, s->methods, size_t(size) * sizeof(METHOD_ENTRY_T));
  for (int32_t i = 0; i < size; ++i) {
    if (copy[i].message == 0) continue;
    int32_t existing;
    if ((flags & IMPORT_MISSING_ONLY) && ownMethod(dst, copy[i].message, &existing)) continue;
    clsAddMethod(dst, copy[i].message, copy[i].target);
  }
  mx_free(&copy);
}

// List operands: 0 the source, 1 the destination (0 for the last private class), 2 the message (0
// for all of them), 3 the flags. An unknown class ends the command without an error.
void importMethods() {
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t src = objArgFetch(list, 0);
  int32_t dst = objArgFetch(list, 1);
  int32_t message = objArgFetch(list, 2);
  int32_t flags = objArgFetch(list, 3);
  if (errState.pending) return;
  if (dst == 0) dst = objUi.lastPrivateClass;
  if (!clsRecord(src) || !clsRecord(dst)) return;
  if (message == 0) {
    importAll(src, dst, flags, 0);
    return;
  }
  int32_t target;
  if ((flags & IMPORT_MISSING_ONLY) && ownMethod(dst, message, &target)) return;
  int32_t steps = 0;
  // The nearest class that has the message supplies it. Without the superclass bit the source
  // alone is searched, and the step count stops a ring of superclasses.
  for (int32_t c = src; c > 0 && steps <= clsTable.count; ++steps) {
    if (ownMethod(c, message, &target)) {
      clsAddMethod(dst, message, target);
      return;
    }
    if (!(flags & IMPORT_SUPERCLASSES)) return;
    CLASS_T* rec = clsRecord(c);
    if (!rec) return;
    c = rec->superclass;
  }
}

void argumentCheck() {
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t given = objArgFetch(list, 0);
  int32_t declared = objArgFetch(list, 1);
  int32_t message = objArgFetch(list, 2);
  int32_t check = objArgFetch(list, 3);
  if (errState.pending) return;
  // A positive declared count is one above the expected one. Declared 3 expects 2: given 2 passes
  // at once, given 3 passes because one surplus argument is tolerated, and given 1 or 4 is
  // reported if the message is in the built-in range, the check is on and an expression made the
  // call.
  int32_t expected = declared > 0 ? declared - 1 : declared;
  if (expected == given) return;
  if (message >= 1 && message <= MSG_BUILTIN_LAST && check == 1 && expEngine.expressionCall && given - 1 != expected)
    errorWithText(ERR_ARG_COUNT, "");
}
}  // namespace

void vmObjectCommands() {
  switch (vm.code) {
    case CMD_OBJECT_SECTION: objectSection(); break;
    case CMD_CREATE: createObject(); break;
    case CMD_STOP: vm.stop = 1; break;
    case CMD_SEND: case CMD_SEND_OTHER: sendCommand(0); break;
    case CMD_SEND_STORE: sendCommand(1); break;
    case CMD_END_OBJECT:
      // Sent before the pop, while the object is still the current one; objPopSelf then makes the
      // enclosing object both current and under construction.
      if (objUi.building) objSend(objUi.building, MSG_END_DEFINITION, 0, 0);
      objPopSelf();
      break;
    case CMD_PRESET: preset(); break;
    case CMD_RETURN: case CMD_RETURN_OTHER:
      // A full stop (1) already requested is not weakened to a return (2).
      if (vm.stop != 1) vm.stop = 2;
      break;
    case CMD_DEFINE_CLASS: defineClass(); break;
    case CMD_DEFINE_METHOD: defineMethod(); break;
    case CMD_PUSH_LOCALS: {
      int32_t k = valGetInt(&vm.op1);
      if (!errState.pending) vmPushEmptyLocals(k);
      break;
    }
    case CMD_FIND_NAME: {
      valFetchAs(&vm.op1, TYPE_STRING);
      if (errState.pending) break;
      OBJECT_T* o = objFindByName(valReg.text);
      // A name that is not found stores 0 and posts no error here.
      storeInt(&vm.op2, o ? o->id : 0);
      break;
    }
    case CMD_CLASS_OPTION: {
      int32_t cls = valGetInt(&vm.op1);
      int32_t option = valGetInt(&vm.op2);
      if (errState.pending) break;
      if (CLASS_T* c = clsRecord(cls)) c->option = uint8_t(option);
      break;
    }
    case CMD_PRIVATE_CLASS: privateClass(); break;
    case CMD_EVALUATE:
      // Both operands are evaluated for their effects and the values dropped; an error in the
      // first keeps the second from running.
      valFetchType(&vm.op1);
      if (!errState.pending) valFetchType(&vm.op2);
      break;
    case CMD_PROPERTY: declareProperty(); break;
    case CMD_FIELD_GROUP: fgBuildCommand(false); break;
    case CMD_EXTEND_GROUP: fgBuildCommand(true); break;
    case CMD_WINDOW_MODE: {
      // Whether the console writes into text windows (1) or straight to the screen (0).
      int32_t flag = valGetInt(&vm.op1);
      if (!errState.pending) termSetWindowMode(flag != 0 ? 1 : 0);
      break;
    }
    case CMD_HOLD_UPDATES: {
      int32_t hold = valGetInt(&vm.op1);
      if (!errState.pending) termHoldUpdates(hold != 0 ? 1 : 0);
      break;
    }
    case CMD_ASK_CLASS: {
      int32_t cls = valGetInt(&vm.op1);
      if (errState.pending) break;
      CLASS_T* c = clsRecord(cls);
      OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
      // The handler is called directly, not through a send, with the desktop as receiver, so the
      // class is asked without an instance of it. The class number travels as the first argument
      // and the answer is ignored.
      if (c && c->handler && desktop) c->handler(desktop, MSG_CLASS_OPTION, cls, 0);
      break;
    }
    case CMD_IMPORT: importMethods(); break;
    case CMD_FREE_METHODS: {
      int32_t cls = valGetInt(&vm.op1);
      if (!errState.pending) clsFreeMethods(cls);
      break;
    }
    case CMD_ARG_CHECK: argumentCheck(); break;
    default: objLayerCommand(); break;  // items, keys, loops, timers; field groups are their layer's
  }
}
