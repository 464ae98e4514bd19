// The XML DOM classes 81 to 98: each object holds one interface pointer of
// the Markloom library (its handle, null until create or 1008) and turns its
// messages into MarkloomProc calls with its class's interface kind. A message
// a class does not handle goes to its superclass's handler, which calls the
// library with its own kind and the same handle. Every call is protected: a
// fault inside the library posts error 4380 and the message answers 0.
#pragma once
#include <cstdint>

#include "comvalue.h"
#include "objects.h"

enum : int32_t {
  XML_FIRST_CLASS = 81, XML_LAST_CLASS = 98,
  XML_ERR_PROGRAM = 4380,            // a fault inside the library
  XML_ERROR_TEXT_MAX = 255,          // the longest text of that error
  XML_NAME_MAX = 259,                // names of createNode (1110)
  XML_OP_INITIALISE = 0, XML_OP_END = 1, XML_OP_CREATE = 2, XML_OP_RELEASE = 3,
  XML_MSG_SET_HANDLE = 1008, XML_MSG_HANDLE = 1009,
  XML_MSG_QUERY = 1114, XML_MSG_XML_HEAP = 1282, XML_MSG_LOAD_XML_INTEGER = 1283,
  XML_MSG_TRANSFORM_HEAP = 1303, XML_MSG_CREATE_NODE = 1110, XML_MSG_REPLACE_DATA = 1087,
  XML_MSG_SUBSTRING = 1083, XML_MSG_TAG_NAME = 1089,
};

#pragma pack(push, 4)
struct XML_RECORD_T {
  OBJECT_T object;
  int32_t handle;                    // the interface pointer, 0 when none
};
#pragma pack(pop)

// The process-wide binding of the library.
struct XML_BRIDGE_T {
  XML_PROC_T proc;                   // null until bound
  void* module;
  bool loaded;                       // COM initialised since the last shutdown
  bool handlerAdded;
};
extern XML_BRIDGE_T xmlBridge;

// Binds the library when it is not bound; initialises it once per binding.
// Without the library: "Cannot find MARKLOOM.DLL" and the run ends (223).
void xmlLoadProc();
// A protected call for a class handler; the object's label and the program
// line go into the error text.
int32_t xmlObjectCall(const char* label, int32_t line, int32_t operation, int32_t kind, int32_t object, int32_t a,
                      int32_t b, int32_t c, int32_t d);

int32_t XMLDOMNODE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMNODELIST_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMNAMEDNODEMAP_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLPARSEERROR_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMIMPLEMENTATION_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMDOCUMENTFRAGMENT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMDOCUMENT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMCHARACTERDATA_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMTEXT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMCDATASECTION_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMCOMMENT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMATTRIBUTE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMELEMENT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMPROCESSINGINSTRUCTION_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMDOCUMENTTYPE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMNOTATION_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMENTITY_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t XMLDOMENTITYREFERENCE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
