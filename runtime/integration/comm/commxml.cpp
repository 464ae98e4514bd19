// The XML DOM classes (see commxml.h).
#include "runtime/integration/comm/commxml.h"

#include <cstring>
#include <vector>

#include "mxerror.h"
#include "mxrun.h"
#include "platform/com/unknown.h"
#include "value.h"
#include "vmstate.h"

namespace {
// How a message's values reach the library ("a", "b", "c" are its fourth to
// sixth arguments).
enum XML_PATTERN : int32_t {
  PAT_PLAIN,        // a = first argument, b = second; the library's answer
  PAT_TEXT,         // a = the string register, b = second argument; the text
  PAT_TEXT_ONLY,    // a = the string register, b = 0; the text
  PAT_TEXT_SECOND,  // a = first argument, b = the string register; the text
  PAT_VALUE,        // a = second argument; the library's answer
  PAT_SPECIAL,      // its own code below
};

// A row covers the message numbers from first to last inclusive; a single message has both equal.
struct XML_MESSAGES_T {
  int32_t first, last;
  XML_PATTERN pattern;
};

// One table per class. `kind` tells the library which interface a call is for, and a message that
// no row covers goes on to `superclass`.
struct XML_CLASS_T {
  int32_t kind;
  CLASS_HANDLER superclass;
  std::vector<XML_MESSAGES_T> messages;
};

XML_RECORD_T* rec(OBJECT_T* o) { return reinterpret_cast<XML_RECORD_T*>(o); }
// Narrows an address to the 32-bit word the library takes. The upper half is dropped, so an
// address has to lie in the low 4 GB to be recovered from the word.
int32_t word(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

// `object` is normally the interface pointer; XML_OP_CREATE passes the address of the handle field
// there instead. The library's last argument is fixed at 0 because no message here needs it.
int32_t call(OBJECT_T* o, int32_t operation, int32_t kind, int32_t object, int32_t a = 0, int32_t b = 0,
             int32_t c = 0) {
  return xmlObjectCall(o->label, vm.currentLine, operation, kind, object, a, b, c, 0);
}

// A call whose text answer lands in the string register: the library writes
// into a buffer that starts as the register's text (so that a call writing
// nothing leaves it as it was) and holds the longest text it writes.
struct TEXT_CALL_T {
  std::vector<char> buffer;
  // The extra byte stays zero: strncpy fills at most VM_STRING_CAPACITY bytes, so even a register
  // text of full capacity remains terminated for the strlen in finish.
  TEXT_CALL_T() : buffer(size_t(VM_STRING_CAPACITY) + 1, 0) {
    if (valReg.text) std::strncpy(buffer.data(), valReg.text, VM_STRING_CAPACITY);
  }
  int32_t address() { return word(buffer.data()); }
  // The text into the register; the answer of a text message.
  int32_t finish(int32_t answer) {
    // The register takes the buffer even when the answer is 0. The address returned is the
    // register's own text, since the buffer is freed when the TEXT_CALL_T goes out of scope in the
    // caller.
    valSetText(buffer.data(), uint32_t(std::strlen(buffer.data())));
    valReg.type = TYPE_STRING;
    return answer ? word(valReg.text) : 0;
  }
};

// Argument 1 is the node type, 2 the name and 3 a further text; argument 4 receives the answer. An
// error pending after any of these steps ends the message with 0 before the library is called.
int32_t createNode(OBJECT_T* o, int32_t kind) {
  int32_t list = objArgValue();
  int32_t type = objArgFetch(list, 1);
  if (errState.pending) return 0;
  objArgStore(list, 2, TYPE_STRING);
  if (errState.pending) return 0;
  // The name is copied out because argument 3 arrives in the same string register and would
  // overwrite it. A name longer than XML_NAME_MAX bytes is cut there, and the zeroed last byte
  // terminates it.
  char name[XML_NAME_MAX + 1] = {};
  std::strncpy(name, valReg.text ? valReg.text : "", XML_NAME_MAX);
  objArgStore(list, 3, TYPE_STRING);
  if (errState.pending) return 0;
  int32_t answer = call(o, XML_MSG_CREATE_NODE, kind, rec(o)->handle, type, word(name), word(valReg.text));
  // The typed store has no value parameter, so the answer is put into the register first, as an
  // integer.
  valReg.type = TYPE_INTEGER;
  valReg.integer = answer;
  objArgStoreTyped(list, 4, TYPE_INTEGER);
  return answer;
}

// Arguments 1 and 2 are the offset and count, 3 is the replacement, and 4 receives the answer,
// which is also returned.
int32_t replaceData(OBJECT_T* o, int32_t kind) {
  int32_t list = objArgValue();
  int32_t offset = objArgFetch(list, 1);
  int32_t count = objArgFetch(list, 2);
  if (errState.pending) return 0;
  // The replacement: a text argument gives its own text, any other value is
  // the address of one.
  OPERAND_T op;
  if (!objArgOperand(list, 3, &op)) return 0;
  std::vector<char> text;
  int32_t address = 0;
  if (valFetchType(&op) == TYPE_STRING) {
    text.assign(valReg.text ? valReg.text : "", (valReg.text ? valReg.text : "") + valReg.textLength);
    // The terminator goes in before the address is taken, because push_back may move the vector's
    // storage. The vector lives until the function returns, so the address holds during the call.
    text.push_back(0);
    address = word(text.data());
  } else {
    address = objArgFetch(list, 3);
  }
  // One check covers reading the operand's type and fetching it as an address, so a failed
  // conversion does not reach the library.
  if (errState.pending) return 0;
  int32_t answer = call(o, XML_MSG_REPLACE_DATA, kind, rec(o)->handle, offset, count, address);
  valReg.type = TYPE_INTEGER;
  valReg.integer = answer;
  objArgStoreTyped(list, 4, TYPE_INTEGER);
  return answer;
}

// Handles the messages whose arguments, answer or ownership do not fit a plain row. Each
// PAT_SPECIAL number in the tables below has a case here.
int32_t special(OBJECT_T* o, const XML_CLASS_T& cls, int32_t m, int32_t a1, int32_t a2) {
  int32_t handle = rec(o)->handle;
  switch (m) {
    case XML_MSG_QUERY: {
      int32_t answer = call(o, m, cls.kind, handle, a1, a2);
      if (!answer) return 0;
      // With a second argument of 1 the object itself becomes the queried interface: the answer
      // replaces the handle without a release or an added reference. A zero answer has already
      // returned, leaving the handle as it was.
      if (a2 == 1) {
        rec(o)->handle = answer;
      } else if (handle) {
        // The library moved the object's reference to the answer; the object
        // keeps its handle, so it takes a reference of its own.
        comAddRef(reinterpret_cast<COM_UNKNOWN_T*>(uintptr_t(uint32_t(handle))));
      }
      return answer;
    }
    case XML_MSG_XML_HEAP: case XML_MSG_TRANSFORM_HEAP: {
      // The library writes the block's address here, and that address is the message's answer
      // rather than the call's own. It stays 0 when the library writes nothing.
      int32_t block = 0;
      if (m == XML_MSG_XML_HEAP) call(o, m, cls.kind, handle, word(&block));
      else call(o, m, cls.kind, handle, a1, word(&block));
      valReg.address = uint32_t(block);
      valReg.integer = block;
      return block;
    }
    case XML_MSG_CREATE_NODE: return createNode(o, cls.kind);
    case XML_MSG_REPLACE_DATA: return replaceData(o, cls.kind);
    case XML_MSG_SUBSTRING: {
      // The text buffer is the third value here, after both message arguments, which none of the
      // text patterns can express.
      TEXT_CALL_T t;
      return t.finish(call(o, m, cls.kind, handle, a1, a2, t.address()));
    }
    case XML_MSG_LOAD_XML_INTEGER: {
      int32_t answer = call(o, m, cls.kind, handle, a1, a2);
      valReg.integer = answer;
      return answer;
    }
  }
  return 0;
}

// Common body of the class handlers. Size, creation, destruction and the handle messages are
// settled before the table is searched, so they use the object's own kind and do not pass through
// a superclass such as XMLDOMNODE_HANDLER.
int32_t handle(const XML_CLASS_T& cls, OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Answered before the null test, so the record size can be asked for without an object.
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(XML_RECORD_T));
  if (!o) return COBJECT_HANDLER(o, m, a1, a2);
  XML_RECORD_T* r = rec(o);
  switch (m) {
    case MSG_CREATE:
      if (!xmlBridge.loaded) xmlLoadProc();
      COBJECT_HANDLER(o, m, a1, a2);
      // Cleared before the library gets the field's address, so that a creation that writes
      // nothing leaves the object without an interface.
      r->handle = 0;
      call(o, XML_OP_CREATE, cls.kind, word(&r->handle));
      return 0;
    case MSG_DESTROY:
      // The interface is released through 1008 while the record still exists; only then does the
      // base class destroy the object.
      objSend(o, XML_MSG_SET_HANDLE, 0, 0);
      COBJECT_HANDLER(o, m, a1, a2);
      return 0;
    case XML_MSG_SET_HANDLE:
      // The old interface is released before the new one is stored. No reference is added for the
      // new handle, so the object takes over the one it is given; 0 just drops the old one.
      if (r->handle) call(o, XML_OP_RELEASE, cls.kind, r->handle);
      r->handle = a1;
      return 0;
    case XML_MSG_HANDLE: return r->handle;
  }
  // The first matching row wins and rows are not in numeric order. In the document class 1110
  // passes by 1104-1109 and 1111-1112 and ends at its own PAT_SPECIAL row.
  for (const XML_MESSAGES_T& row : cls.messages) {
    if (m < row.first || m > row.last) continue;
    switch (row.pattern) {
      case PAT_PLAIN: return call(o, m, cls.kind, r->handle, a1, a2);
      case PAT_VALUE: return call(o, m, cls.kind, r->handle, a2);
      case PAT_TEXT: case PAT_TEXT_ONLY: {
        TEXT_CALL_T t;
        return t.finish(call(o, m, cls.kind, r->handle, t.address(), row.pattern == PAT_TEXT ? a2 : 0));
      }
      case PAT_TEXT_SECOND: {
        TEXT_CALL_T t;
        return t.finish(call(o, m, cls.kind, r->handle, a1, t.address()));
      }
      case PAT_SPECIAL: return special(o, cls, m, a1, a2);
    }
  }
  // Inheritance is a chain of handlers. Message 17 on a CDATA section finds no row there or in the
  // text class, and is answered by the character data class with kind 7 and the same handle.
  return cls.superclass ? cls.superclass(o, m, a1, a2) : COBJECT_HANDLER(o, m, a1, a2);
}

// The tables hold vectors, which are filled during static initialisation, so a handler must not be
// called from another file's static initialiser.
const XML_CLASS_T NODE_CLASS{1, COBJECT_HANDLER,
                             {{1010, 1010, PAT_PLAIN}, {1012, 1016, PAT_PLAIN}, {1019, 1019, PAT_PLAIN},
                              {1021, 1023, PAT_PLAIN}, {1025, 1026, PAT_PLAIN}, {1029, 1029, PAT_PLAIN},
                              {1031, 1031, PAT_PLAIN}, {1033, 1033, PAT_PLAIN}, {1035, 1042, PAT_PLAIN},
                              {1113, 1113, PAT_PLAIN}, {1011, 1011, PAT_TEXT}, {1017, 1018, PAT_TEXT},
                              {1020, 1020, PAT_TEXT}, {1024, 1024, PAT_TEXT}, {1027, 1028, PAT_TEXT},
                              {1030, 1030, PAT_TEXT}, {1034, 1034, PAT_TEXT}, {1032, 1032, PAT_TEXT_SECOND},
                              {1193, 1193, PAT_TEXT_SECOND}, {1114, 1114, PAT_SPECIAL}, {1282, 1282, PAT_SPECIAL},
                              {1303, 1303, PAT_SPECIAL}}};
const XML_CLASS_T LIST_CLASS{2, COBJECT_HANDLER, {{1043, 1046, PAT_PLAIN}, {1115, 1115, PAT_PLAIN}}};
// The map does not inherit from the node list: 1043 to 1046 are repeated here so that they reach
// the library with kind 3.
const XML_CLASS_T MAP_CLASS{3, COBJECT_HANDLER, {{1043, 1051, PAT_PLAIN}, {1115, 1115, PAT_PLAIN}}};
const XML_CLASS_T PARSE_ERROR_CLASS{
    4, COBJECT_HANDLER, {{1056, 1056, PAT_TEXT}, {1079, 1080, PAT_TEXT}, {1075, 1078, PAT_PLAIN}}};
const XML_CLASS_T IMPLEMENTATION_CLASS{18, COBJECT_HANDLER, {{1082, 1082, PAT_PLAIN}}};
// An empty table leaves these messages to the node class, yet kind 5 is still the one used to
// create and release the interface.
const XML_CLASS_T FRAGMENT_CLASS{5, XMLDOMNODE_HANDLER, {}};
const XML_CLASS_T DOCUMENT_CLASS{6, XMLDOMNODE_HANDLER,
                                 {{1052, 1055, PAT_PLAIN}, {1057, 1074, PAT_PLAIN}, {1104, 1109, PAT_PLAIN},
                                  {1111, 1112, PAT_PLAIN}, {1283, 1283, PAT_SPECIAL}, {1056, 1056, PAT_TEXT},
                                  {1110, 1110, PAT_SPECIAL}}};
const XML_CLASS_T CHARACTER_DATA_CLASS{7, XMLDOMNODE_HANDLER,
                                       {{17, 17, PAT_TEXT}, {18, 18, PAT_VALUE}, {1044, 1044, PAT_PLAIN},
                                        {1084, 1086, PAT_PLAIN}, {1083, 1083, PAT_SPECIAL}, {1087, 1087, PAT_SPECIAL}}};
const XML_CLASS_T TEXT_CLASS{8, XMLDOMCHARACTERDATA_HANDLER, {{1097, 1097, PAT_PLAIN}}};
const XML_CLASS_T CDATA_CLASS{9, XMLDOMTEXT_HANDLER, {}};
const XML_CLASS_T COMMENT_CLASS{10, XMLDOMCHARACTERDATA_HANDLER, {}};
// Unlike character data, messages 17 and 1088 here pass 0 in place of the second argument.
const XML_CLASS_T ATTRIBUTE_CLASS{11, XMLDOMNODE_HANDLER,
                                  {{17, 17, PAT_TEXT_ONLY}, {1088, 1088, PAT_TEXT_ONLY}, {18, 18, PAT_VALUE}}};
const XML_CLASS_T ELEMENT_CLASS{12, XMLDOMNODE_HANDLER,
                                {{1070, 1070, PAT_PLAIN}, {1090, 1090, PAT_PLAIN}, {1092, 1095, PAT_PLAIN},
                                 {1089, 1089, PAT_TEXT_ONLY}, {1091, 1091, PAT_TEXT_SECOND}}};
const XML_CLASS_T PI_CLASS{13, XMLDOMNODE_HANDLER,
                           {{17, 17, PAT_TEXT_ONLY}, {1098, 1098, PAT_TEXT_ONLY}, {18, 18, PAT_VALUE}}};
const XML_CLASS_T DOCUMENT_TYPE_CLASS{14, XMLDOMNODE_HANDLER, {{1099, 1100, PAT_PLAIN}}};
const XML_CLASS_T NOTATION_CLASS{15, XMLDOMNODE_HANDLER, {{1101, 1102, PAT_TEXT_ONLY}}};
const XML_CLASS_T ENTITY_CLASS{16, XMLDOMNODE_HANDLER, {{1101, 1103, PAT_TEXT_ONLY}}};
const XML_CLASS_T ENTITY_REFERENCE_CLASS{17, XMLDOMNODE_HANDLER, {}};
}  // namespace

// Each class needs a function of its own because a CLASS_HANDLER carries no table argument. The
// header declares them ahead of the tables, which name some of them as superclasses.
#define XML_CLASS_HANDLER(NAME, TABLE) \
  int32_t NAME(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return handle(TABLE, o, m, a1, a2); }

XML_CLASS_HANDLER(XMLDOMNODE_HANDLER, NODE_CLASS)
XML_CLASS_HANDLER(XMLDOMNODELIST_HANDLER, LIST_CLASS)
XML_CLASS_HANDLER(XMLDOMNAMEDNODEMAP_HANDLER, MAP_CLASS)
XML_CLASS_HANDLER(XMLPARSEERROR_HANDLER, PARSE_ERROR_CLASS)
XML_CLASS_HANDLER(XMLDOMIMPLEMENTATION_HANDLER, IMPLEMENTATION_CLASS)
XML_CLASS_HANDLER(XMLDOMDOCUMENTFRAGMENT_HANDLER, FRAGMENT_CLASS)
XML_CLASS_HANDLER(XMLDOMDOCUMENT_HANDLER, DOCUMENT_CLASS)
XML_CLASS_HANDLER(XMLDOMCHARACTERDATA_HANDLER, CHARACTER_DATA_CLASS)
XML_CLASS_HANDLER(XMLDOMTEXT_HANDLER, TEXT_CLASS)
XML_CLASS_HANDLER(XMLDOMCDATASECTION_HANDLER, CDATA_CLASS)
XML_CLASS_HANDLER(XMLDOMCOMMENT_HANDLER, COMMENT_CLASS)
XML_CLASS_HANDLER(XMLDOMATTRIBUTE_HANDLER, ATTRIBUTE_CLASS)
XML_CLASS_HANDLER(XMLDOMELEMENT_HANDLER, ELEMENT_CLASS)
XML_CLASS_HANDLER(XMLDOMPROCESSINGINSTRUCTION_HANDLER, PI_CLASS)
XML_CLASS_HANDLER(XMLDOMDOCUMENTTYPE_HANDLER, DOCUMENT_TYPE_CLASS)
XML_CLASS_HANDLER(XMLDOMNOTATION_HANDLER, NOTATION_CLASS)
XML_CLASS_HANDLER(XMLDOMENTITY_HANDLER, ENTITY_CLASS)
XML_CLASS_HANDLER(XMLDOMENTITYREFERENCE_HANDLER, ENTITY_REFERENCE_CLASS)
