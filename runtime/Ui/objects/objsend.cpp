// Message dispatch: the send family, the dispatcher and its six kinds of
// target.
#include <cstdio>
#include <cstring>

#include "argstack.h"
#include "dbglink.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "msgdesc.h"
#include "objects.h"
#include "uistubs.h"
#include "valconv.h"
#include "valhooks.h"
#include "value.h"

// One record shared by all sends. The flags forward, skip and commandArgs are set just before a
// send and taken by the next dispatch, which clears them before the target runs. Code that sets
// one must send at once, or an unrelated send will pick it up.
OBJ_DISPATCH_T objState;

namespace {
int32_t addressWord(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
template <class T>
T* fromWord(int32_t w) {
  return reinterpret_cast<T*>(uintptr_t(uint32_t(w)));
}

// With stop at 1 the dispatcher answers with the register's text address instead of a typed
// result, and no answer is stored into an operand.
bool aborting() { return vm.stop == 1; }
bool builtin(int32_t m) { return m >= 0 && m <= MSG_BUILTIN_LAST; }

int32_t getSysint(uint32_t index) { return sysint.words && index < sysint.count ? sysint.words[index] : 0; }
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}

// Puts a C argument of `type` into the value register: 32-bit types as
// values, STRING from a text address (0: empty), wider types copied from
// the address the argument holds (0: the empty value).
void registerFromArg(int32_t type, int32_t value) {
  const void* p = fromWord<const void>(value);
  valReg.type = type;
  switch (type) {
    case TYPE_STRING: {
      const char* text = static_cast<const char*>(p);
      valSetText(text ? text : "", text ? uint32_t(std::strlen(text)) : 0);
      return;
    }
    // BIGINT comes by value and not by address; the 32-bit argument is sign-extended, so -1 stays
    // -1.
    case TYPE_BIGINT: valReg.big = value; return;
    case TYPE_ADDRESS: valReg.address = uint32_t(value); return;
    case TYPE_VARIANT:
      if (p) valHooks.variantCopy(&valReg.variant, static_cast<const VARIANT_T*>(p));
      else valClearSlot(TYPE_VARIANT);
      return;
    case TYPE_ROWID:
      if (p) valRowidCopy(&valReg.rowid, static_cast<const BUFFER_T*>(p));
      else valRowidFree(&valReg.rowid);
      return;
    default: break;
  }
  // Reached by the remaining types. Those with a slot of their own are copied from the address,
  // and those without one are taken as plain 32-bit values.
  if (void* slot = valSlot(type)) {
    if (p) std::memcpy(slot, p, valDataSize(type));
    else std::memset(slot, 0, valDataSize(type));
    return;
  }
  valReg.integer = value;
}

// Operand k of a send command converted to `type` as a 32-bit handler
// argument; STRING, VARIANT and ROWID arguments are heap copies.
int32_t argFromOperand(int32_t list, int32_t k, int32_t type) {
  // Leaves operand k in valReg, converted to the wanted type; the cases below only turn the
  // register into a 32-bit word.
  objArgStore(list, k, type);
  switch (type) {
    case TYPE_STRING: {
      char* copy = nullptr;
      // The extra byte holds the terminator, as handlers get only an address and no length.
      if (!mx_new(&copy, size_t(valReg.textLength) + 1)) return 0;
      std::memcpy(copy, valReg.text, size_t(valReg.textLength));
      copy[valReg.textLength] = 0;
      return addressWord(copy);
    }
    case TYPE_VARIANT: {
      VARIANT_T* v = nullptr;
      if (!mx_newzero(&v, sizeof *v)) return 0;
      valHooks.variantCopy(v, &valReg.variant);
      return addressWord(v);
    }
    case TYPE_ROWID: {
      BUFFER_T* b = nullptr;
      if (!mx_newzero(&b, sizeof *b)) return 0;
      valRowidCopy(b, &valReg.rowid);
      return addressWord(b);
    }
    case TYPE_ADDRESS: return int32_t(valReg.address);
    default: return valReg.integer;
  }
}

// Stands in for a text operand the command did not give, so the handler gets an empty text and not
// address 0. It is on the heap because freeArg will free it like any other text argument.
int32_t emptyTextArg() {
  char* copy = nullptr;
  if (!mx_new(&copy, 1)) return 0;
  copy[0] = 0;
  return addressWord(copy);
}

// Counterpart of argFromOperand: the type decides whether the word is an owned address. The type
// passed here must be the one the argument was made with, or a plain number would be freed as a
// pointer.
void freeArg(int32_t type, int32_t value) {
  switch (type) {
    case TYPE_STRING: {
      char* p = fromWord<char>(value);
      mx_free(&p);
      return;
    }
    case TYPE_VARIANT: {
      VARIANT_T* v = fromWord<VARIANT_T>(value);
      if (v) valHooks.variantClear(v);
      mx_free(&v);
      return;
    }
    case TYPE_ROWID: {
      BUFFER_T* b = fromWord<BUFFER_T>(value);
      if (b) valRowidFree(b);
      mx_free(&b);
      return;
    }
    default: return;
  }
}

CLASS_HANDLER handlerOf(int32_t classNumber) {
  CLASS_T* c = clsRecord(classNumber);
  return c ? c->handler : nullptr;
}

// A class without a record or a handler answers 0.
int32_t callHandler(int32_t classNumber, OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  CLASS_HANDLER h = handlerOf(classNumber);
  return h ? h(o, m, a1, a2) : 0;
}

// Kind 0: a program method with the send command's operands as arguments.
int32_t runMethodCmd(OBJECT_T* o, int32_t m, int32_t t, int32_t list, int32_t trailing) {
  int32_t count = objArgCount(list);
  int32_t pushed = 0;
  // Pushes from the last argument down so that argument 1 ends on top. Operand 0 is the message,
  // and a trailing operand receives the result, so neither is pushed: with 4 operands and trailing
  // 1, k runs over 2 and 1.
  for (int32_t k = count - 1 - trailing; k >= 1 && !errState.pending; --k) {
    OPERAND_T op;
    if (!objArgOperand(list, k, &op)) break;
    valFetchType(&op);
    if (errState.pending) break;
    valPushRegister();
    ++pushed;
  }
  // Only completed pushes were counted, so this takes back exactly those and leaves the argument
  // stack as it was before the command.
  if (errState.pending) {
    while (pushed-- > 0) valPopCell();
    return 0;
  }
  objSetCurrent(o);
  objRunMethod(m, t, true);
  if (aborting()) return addressWord(valReg.text);
  // The result goes into the last operand in the type the method returned. While unwinding there
  // is no result to store.
  if (trailing && vmTranGetState() != TRAN_UNWINDING) objArgStoreTyped(list, count - 1, valReg.type);
  return valReg.integer;
}

// Stores a handler's answer into the send command's operand by the answer type.
void storeAnswer(int32_t list, int32_t operand, int32_t type, int32_t answer) {
  switch (type) {
    case TYPE_STRING: {
      const char* text = fromWord<const char>(answer);
      valSetText(text ? text : "", text ? uint32_t(std::strlen(text)) : 0);
      break;
    }
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_BOOLEAN:
      valReg.integer = answer;
      break;
    case TYPE_ADDRESS: valReg.address = uint32_t(answer); break;
    default: break;  // the handler left the value in the register
  }
  // Set after the value, because the handler may have left another type in the register and the
  // operand is stored by this one.
  valReg.type = type;
  objArgStoreTyped(list, operand, type);
}

// Kind 1: a class handler with the send command's operands as arguments.
int32_t runHandlerCmd(OBJECT_T* o, int32_t start, int32_t m, int32_t t, int32_t list, int32_t trailing) {
  // Messages outside the built-in range have no descriptor to convert by. The handler gets the
  // list number and the trailing flag themselves, and commandArgs is raised again, after
  // objDispatch cleared it, for the length of the call.
  if (!builtin(m)) {
    objSetCurrent(o);
    objState.commandArgs = 1;
    int32_t answer = callHandler(start, o, t, list, trailing);
    objState.commandArgs = 0;
    valReg.integer = answer;
    return answer;
  }
  MSG_DESCRIPTOR_T d = msgDescriptor(m);
  int32_t count = objArgCount(list);
  int32_t args[3] = {0, 0, 0};
  // A type of -1 marks an argument that owns nothing, and the freeing loop at the end skips it.
  int32_t types[3] = {-1, -1, -1};
  for (int k = 1; k <= 3 && !errState.pending; ++k) {
    int32_t type = msgDescArgType(d, k);
    if (type < 0) continue;
    types[k - 1] = type;
    // Operand k exists only when k is below count, as operand 0 is the message. A missing number
    // stays 0.
    if (k < count) args[k - 1] = argFromOperand(list, k, type);
    else if (type == TYPE_STRING) args[k - 1] = emptyTextArg();
    else if (type == TYPE_VARIANT || type == TYPE_ROWID) types[k - 1] = -1;  // nothing owned
  }
  int32_t answer = 0;
  if (!errState.pending) {
    int32_t a1 = args[0];
    // A packed message carries arguments 1 and 3 in one word: 5 and 2 give 2 * 65536 + 5 = 131077.
    // Argument 2 still travels in the second word.
    if (msgDescPacked(d)) a1 = int32_t((uint32_t(args[2]) << 16) | (uint32_t(args[0]) & 0xFFFFu));
    // A raw message reaches its handler with the current object unchanged.
    if (!msgDescRaw(d)) objSetCurrent(o);
    answer = callHandler(start, o, t, a1, args[1]);
    valReg.integer = answer;
    int32_t operand = msgDescAnswerOperand(d);
    int32_t type = msgDescAnswerType(d);
    // Operand 0 means that the message has no answer operand; the answer is also dropped when the
    // command gave too few operands.
    if (operand && operand < count && type >= 0 && !aborting()) storeAnswer(list, operand, type, answer);
  }
  // The copies are freed only after storeAnswer, since the answer may be an address inside one of
  // them. The loop also runs when an error cut the conversion short, so arguments already made are
  // not lost.
  for (int k = 0; k < 3; ++k) {
    if (types[k] >= 0) freeArg(types[k], args[k]);
  }
  return answer;
}

// Kind 2: a program method with C arguments.
int32_t runMethodC(OBJECT_T* o, int32_t m, int32_t t, int32_t a1, int32_t a2) {
  // Outside the built-in range the descriptor is 0 and nothing is pushed, so the method gets none
  // of a1 and a2.
  MSG_DESCRIPTOR_T d = builtin(m) ? msgDescriptor(m) : 0;
  if (d) {
    int32_t values[3] = {a1, a2, 0};
    if (msgDescPacked(d)) {
      // Undoes the packing with signs kept: 131077 splits into 5 and 2, and 0x0002FFFF into -1 and
      // 2.
      values[0] = int16_t(a1 & 0xFFFF);
      values[2] = a1 >> 16;
    }
    // Pushed from 3 down to 1 so that argument 1 ends on top, the same order runMethodCmd uses.
    for (int k = 3; k >= 1; --k) {
      int32_t type = msgDescArgType(d, k);
      if (type < 0) continue;
      registerFromArg(type, values[k - 1]);
      valPushRegister();
    }
  }
  objSetCurrent(o);
  objRunMethod(m, t, true);
  if (aborting()) return addressWord(valReg.text);
  // A C caller reads the word according to the message, so the returned value is converted to the
  // answer type of the descriptor, or to INTEGER when it names none. For other messages the
  // method's own type stands.
  if (builtin(m)) {
    int32_t type = msgDescAnswerType(d);
    if (type < 0) type = TYPE_INTEGER;
    if (valReg.type != type) valConvert(valReg.type, type);
    valReg.type = type;
  }
  return objAnswerByType();
}

// Kind 4: the id of the child registered under access message m, searched
// from o up the parent chain.
int32_t childAccess(OBJECT_T* o, int32_t m) {
  valReg.type = TYPE_INTEGER;
  // Assumed missing until a match is found, so that callers can test the flag and need not rely on
  // the answer 0.
  objState.childNotFound = 1;
  bool ancestorScoped = false;
  int32_t steps = 0;
  // The step limit ends the walk even if the parent chain loops: with a highest id of 10, at most
  // 12 objects are visited.
  for (OBJECT_T* p = o; p && steps <= objTable.highest + 1; p = p->parent, ++steps) {
    if (p->childCount > 0) {
      for (CHILD_NODE_T* n = p->firstChild; n; n = n->next) {
        if (n->access == m) {
          objState.childNotFound = 0;
          return n->id;
        }
      }
    }
    // At each level the direct children come first and the scoped list after them. The scoped list
    // of o itself may always be searched, but above o only the nearest ancestor with a scope flag
    // has its list searched; those further up offer just their direct children.
    bool mayScope = p == o || !ancestorScoped;
    if ((p->flags & (OBJF_SCOPE_COLLECT | OBJF_SCOPE_STOP)) && mayScope) {
      if (p != o) ancestorScoped = true;
      for (CHILD_NODE_T* n = p->scoped; n; n = n->next) {
        if (n->access == m) {
          objState.childNotFound = 0;
          return n->id;
        }
      }
    }
  }
  return 0;
}

PROPERTY_T* findProperty(OBJECT_T* o, int32_t id) {
  PROPERTY_TABLE_T* table = o->properties;
  if (!table || !table->entries) return nullptr;
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->entries[i].id == id) return &table->entries[i];
  }
  return nullptr;
}

// Kinds 5 and 6: a property get or set.
int32_t propertyAccess(OBJECT_T* o, int32_t kind, int32_t m, int32_t t, int32_t a1, int32_t a2) {
  // The class knows the message, but the entry belongs to the object. An object on which the
  // property was never registered is treated as not understanding the message.
  PROPERTY_T* e = findProperty(o, t & MSG_PROPERTY_ID_MASK);
  if (!e) {
    objNotUnderstood(o, m, a1, a2);
    valReg.type = TYPE_INTEGER;
    return 0;
  }
  if (t & MSG_PROPERTY_SET_BIT) {
    // For a C send a1 is the value itself; for a send command it is the list number, and the value
    // is operand 1. Both are brought to the entry's type, so a set does not change the type of a
    // property.
    if (kind == KIND_PROPERTY_C) registerFromArg(e->type, a1);
    else objArgStore(a1, 1, e->type);
    // A failed conversion leaves the old value in place.
    if (!errState.pending) propStore(e);
    return 0;
  }
  propLoad(e, -1);
  // In the command form a get writes the value into operand 1, the place a set reads it from.
  if (kind == KIND_PROPERTY_CMD) objArgStoreTyped(a1, 1, valReg.type);
  return objAnswerByType();
}

// The object context that a dispatch replaces. Each dispatch keeps its own copy in a local
// variable, so nested sends unwind in the right order.
struct DISPATCH_SAVE_T {
  OBJECT_T* current;
  int32_t currentId;
  int32_t forwardClass;
  int32_t kind;
  OBJECT_T* caller;
};

DISPATCH_SAVE_T enterDispatch() {
  DISPATCH_SAVE_T s{objCurrent, getSysint(SI_CURRENT_OBJECT), objState.forwardClass, objState.kind, objState.caller};
  // The object that was current becomes the caller for the target about to run. The old caller has
  // to be saved first, as the line above does.
  objState.caller = objCurrent;
  ++vm.callLevel;
  return s;
}

// Each enterDispatch needs exactly one call of this, or the call level and the current object stay
// wrong for the sender.
void leaveDispatch(const DISPATCH_SAVE_T& s, bool debuggerLevel) {
  objCurrent = s.current;
  setSysint(SI_CURRENT_OBJECT, s.currentId);
  objState.forwardClass = s.forwardClass;
  objState.kind = s.kind;
  objState.caller = s.caller;
  --vm.callLevel;
  // objDispatch opens a debugger level itself and passes true. objDispatchStacked passes false,
  // because objSendStacked opens and closes the level around it.
  if (debuggerLevel) dbgLeaveCall();
  // Polled last, when the sender's objects and call level are back in place.
  if (vmTranGetState() != TRAN_IDLE) vmTranPoll();
}

// The kind of a target; with the command-arguments flag the send command's forms.
int32_t kindOf(int32_t t, bool commandArgs) {
  // A negative target is a program line and others belong to a class handler. The flag bits are
  // tested only on positive targets, since a negated line such as -120 has its high bits set
  // anyway. The property bit wins over the access bit.
  int32_t kind = commandArgs ? (t >= 0 ? KIND_HANDLER_CMD : KIND_METHOD_CMD) : (t >= 0 ? KIND_HANDLER_C : KIND_METHOD_C);
  if (t > 0) {
    if (t & MSG_PROPERTY_BIT) kind = commandArgs ? KIND_PROPERTY_CMD : KIND_PROPERTY_C;
    else if (t & MSG_ACCESS_BIT) kind = KIND_CHILD;
  }
  return kind;
}

bool traceHook(OBJECT_T* o, int32_t m, int32_t t) {
  // A hook that answers nonzero takes the message over: the target does not run and the send
  // answers 1.
  if (!objTraceActive || objState.traceSuspended || aborting()) return false;
  return TRACE_HANDLER(o, MSG_TRACE_SEND, m, t) != 0;
}
}  // namespace

// Small types are answered as the value and wide ones as the address of their slot in valReg. Such
// an address shows the answer only until the register is next changed, so callers must read or
// copy it first.
int32_t objAnswerByType() {
  objState.answerHasLength = valReg.type == TYPE_STRING;
  switch (valReg.type) {
    case TYPE_STRING: return addressWord(valReg.text);
    case TYPE_NUMBER: case TYPE_DATE: return addressWord(&valReg.number);
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_LOGICAL: return valReg.integer;
    // The narrow types are cut to their width: register value 0xFFFF answers -1 as SHORT, 65535 as
    // USHORT and 255 as CHAR.
    case TYPE_SHORT: return int16_t(valReg.integer);
    case TYPE_USHORT: return uint16_t(valReg.integer);
    case TYPE_CHAR: case TYPE_UCHAR: return uint8_t(valReg.integer);
    case TYPE_BOOLEAN: return valReg.integer != 0;
    case TYPE_ADDRESS: return int32_t(valReg.address);
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: return addressWord(&valReg.big);
    case TYPE_REAL: case TYPE_FLOAT: return addressWord(&valReg.real);
    case TYPE_TIME: return addressWord(&valReg.time);
    case TYPE_DATETIME: case TYPE_TIMESPAN: return addressWord(&valReg.datetime);
    case TYPE_STRUCT: return addressWord(&valReg.structValue);
    case TYPE_ARRAY: return addressWord(&valReg.arrayValue);
    case TYPE_DECIMAL: return addressWord(&valReg.decimal);
    case TYPE_VARIANT: return addressWord(&valReg.variant);
    case TYPE_ROWID: return addressWord(&valReg.rowid);
    default: return valReg.integer;
  }
}

int32_t objDispatch(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return 0;
  objState.answerHasLength = 0;
  // A forwarded message starts its lookup at forwardClass, any other at the object's own class.
  // This is read before the flags are cleared below.
  int32_t start = objState.forward ? objState.forwardClass : o->classNumber;
  DISPATCH_SAVE_T saved = enterDispatch();
  int32_t found = start;
  int32_t t = clsLookup(start, m, &found);
  bool commandArgs = objState.commandArgs != 0;
  int32_t kind = kindOf(t, commandArgs);
  objState.kind = kind;
  // The flags belong to this send alone. They are cleared before the target runs, so that sends
  // made by it begin as ordinary C sends.
  objState.skip = 0;
  objState.forward = 0;
  objState.commandArgs = 0;
  dbgEnterCall(o, m, true);
  int32_t answer = 0;
  if (traceHook(o, m, t)) {
    answer = 1;
  } else {
    switch (kind) {
      case KIND_METHOD_CMD: answer = runMethodCmd(o, m, t, a1, a2); break;
      case KIND_HANDLER_CMD: answer = runHandlerCmd(o, start, m, t, a1, a2); break;
      case KIND_METHOD_C: answer = runMethodC(o, m, t, a1, a2); break;
      case KIND_HANDLER_C: {
        objSetCurrent(o);
        answer = callHandler(start, o, t, a1, a2);
        // The handler answers with a bare word, so the register's type is set from the descriptor
        // to tell the sender how to read it.
        if (builtin(m)) {
          int32_t type = msgDescAnswerType(msgDescriptor(m));
          valReg.type = type < 0 ? TYPE_INTEGER : type;
        }
        break;
      }
      case KIND_CHILD: answer = childAccess(o, m); valReg.integer = answer; break;
      default: answer = propertyAccess(o, kind, m, t, a1, a2); break;
    }
  }
  // Only an answer by type leaves the text and its length in the register.
  if (kind != KIND_METHOD_C && !((kind == KIND_PROPERTY_C || kind == KIND_PROPERTY_CMD) && !(t & MSG_PROPERTY_SET_BIT)))
    objState.answerHasLength = 0;
  leaveDispatch(saved, true);
  return answer;
}

// Dispatch for a message whose arguments already lie on the argument stack. No C arguments are
// passed on, so a handler gets 0 and 0, and a property set takes its value from vm.op1.
int32_t objDispatchStacked(OBJECT_T* o, int32_t m) {
  if (!o) return 0;
  objState.answerHasLength = 0;
  int32_t start = objState.forward ? objState.forwardClass : o->classNumber;
  DISPATCH_SAVE_T saved = enterDispatch();
  int32_t found = start;
  int32_t t = clsLookup(start, m, &found);
  bool commandArgs = objState.commandArgs != 0;
  // Unlike in objDispatch, a target of 0 counts here as a program method and not as a class
  // handler.
  int32_t kind = t == 0 ? (commandArgs ? KIND_METHOD_CMD : KIND_METHOD_C) : kindOf(t, commandArgs);
  objState.kind = kind;
  objState.skip = 0;
  objState.forward = 0;
  objState.commandArgs = 0;
  int32_t answer = 0;
  if (traceHook(o, m, t)) {
    answer = 1;
  } else {
    switch (kind) {
      case KIND_METHOD_CMD:
      case KIND_METHOD_C:
        objSetCurrent(o);
        // No new frame is pushed, in contrast to the runs started from objDispatch.
        objRunMethod(m, t, false);
        answer = aborting() ? int32_t(uint32_t(uintptr_t(valReg.text))) : objAnswerByType();
        break;
      case KIND_CHILD: answer = childAccess(o, m); valReg.integer = answer; break;
      case KIND_PROPERTY_C:
      case KIND_PROPERTY_CMD: {
        PROPERTY_T* e = findProperty(o, t & MSG_PROPERTY_ID_MASK);
        if (!e) {
          objNotUnderstood(o, m, 0, 0);
          valReg.type = TYPE_INTEGER;
        } else if (t & MSG_PROPERTY_SET_BIT) {
          valFetchAs(&vm.op1, e->type);
          if (!errState.pending) propStore(e);
        } else {
          propLoad(e, -1);
          answer = objAnswerByType();
        }
        break;
      }
      default: {
        // Only a built-in message can be raw here; for all others the object becomes current
        // before its handler runs.
        if (!(msgDescRaw(msgDescriptor(m)) && builtin(m))) objSetCurrent(o);
        // Recorded as the C form even after a send command, because the handler is called with
        // plain zeros and not with a list.
        objState.kind = KIND_HANDLER_C;
        answer = callHandler(start, o, t, 0, 0);
        break;
      }
    }
  }
  leaveDispatch(saved, false);
  return answer;
}

int32_t objSend(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  uint8_t quiet = objState.quiet, stacked = objState.stacked;
  // Both flags are lowered for the length of the dispatch and then put back, so an ordinary send
  // made inside a quiet or stacked one does not take on its mode.
  objState.quiet = 0;
  objState.stacked = 0;
  ++objState.nesting;
  int32_t answer = objDispatch(o, m, a1, a2);
  --objState.nesting;
  objState.quiet = quiet;
  objState.stacked = stacked;
  return answer;
}

int32_t objSendQuiet(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  uint8_t quiet = objState.quiet, stacked = objState.stacked;
  objState.quiet = 1;
  objState.stacked = 0;
  ++objState.nesting;
  int32_t answer = objDispatch(o, m, a1, a2);
  --objState.nesting;
  objState.quiet = quiet;
  objState.stacked = stacked;
  return answer;
}

int32_t objForwardSend(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // forwardClass must already name the class to start from; objDispatch reads it and then clears
  // the flag. The quiet and stacked modes of the running send stay in force.
  objState.forward = 1;
  ++objState.nesting;
  int32_t answer = objDispatch(o, m, a1, a2);
  --objState.nesting;
  return answer;
}

int32_t objSendStacked(OBJECT_T* o, int32_t m) {
  uint8_t quiet = objState.quiet, stacked = objState.stacked;
  objState.stacked = 1;
  objState.quiet = 0;
  ++objState.nesting;
  // enterDispatch raises the call level once more, so it stands two higher while the target runs.
  // The debugger level is opened only here.
  ++vm.callLevel;
  dbgEnterCall(o, m, true);
  dbgSetFrameLocals();
  int32_t answer = objDispatchStacked(o, m);
  dbgLeaveCall();
  --vm.callLevel;
  --objState.nesting;
  objState.quiet = quiet;
  objState.stacked = stacked;
  return answer;
}

int32_t objNotUnderstood(OBJECT_T*, int32_t m, int32_t, int32_t) {
  // Cleared before the send below, which passes plain C arguments; otherwise the message number
  // would be read as an argument list.
  objState.commandArgs = 0;
  char name[ERR_EXTRA_SIZE + 1] = "";
  OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
  // The name can be asked for only when a desktop object exists apart from record 0. Without one
  // the error is raised with an empty text.
  if (desktop && desktop != objTable.records[0]) {
    int32_t answer = objSend(desktop, MSG_NAME_OF, m, 0);
    const char* text = valReg.type == TYPE_STRING ? fromWord<const char>(answer) : nullptr;
    // The answer is an address inside the value register, so it is copied at once, cut to
    // ERR_EXTRA_SIZE characters.
    if (text) std::snprintf(name, sizeof name, "%s", text);
  }
  errorWithText(OBJ_ERR_NOT_UNDERSTOOD, name);
  vmDispatchError();
  return 0;
}
