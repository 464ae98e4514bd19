// The web-service object class (105): a program publishes methods with typed
// descriptions, and the object runs the calls that the server client hands
// over as call blocks in a value record.
//
// A call block is bytes addressed by the record's text pointer, `length`
// bytes long; every number in it is an unsigned 32-bit little-endian word,
// every offset counts from the block's start, every text is UTF-16LE and
// NUL-terminated. A request is {name offset, argument count n, n slot
// offsets}; a value slot is {text offset (0: empty), 0} for a simple value or
// {0, m, m offsets of element or member slots} for an array or struct (an
// array nests one level per dimension, the highest-numbered dimension
// outermost, the elements in storage order). The block comes from outside
// the process: every offset, text and count is checked against the length,
// and a block that breaks a rule answers WS_NO_BLOCK without running anything.
#pragma once
#include <cstdint>

#include "objects.h"

enum : int32_t {
  WS_CLASS = 105,
  WS_MSG_INIT = 156,
  WS_MSG_CALL = 1284, WS_MSG_NAME = 1285, WS_MSG_MESSAGE = 1286, WS_MSG_DESCRIPTION = 1287, WS_MSG_NOTE = 1288,
  WS_MSG_FIND = 1289, WS_MSG_FIND_MESSAGE = 1290, WS_MSG_REGISTER = 1291, WS_MSG_REMOVE = 1292,
  WS_MSG_REMOVE_ALL = 1293, WS_MSG_TARGET_SET = 1294, WS_MSG_TARGET = 1295, WS_MSG_REGISTER_TYPED = 1296,
  WS_MSG_RESERVED_1297 = 1297, WS_MSG_COUNT = 1298, WS_MSG_RESERVED_1299 = 1299, WS_MSG_CALL_NAME = 1300,
  WS_MSG_RESERVED_1301 = 1301, WS_MSG_TYPED = 1302,
  WS_MSG_PARAM_COUNT = 1409, WS_MSG_PARAM_TYPE = 1410, WS_MSG_PARAM_TYPE_NAME = 1411, WS_MSG_PARAM_DIMS = 1412,
  WS_MSG_PARAM_NAME = 1413, WS_MSG_TYPES = 1414, WS_MSG_FAIL = 1419, WS_MSG_PARAM_BYREF = 1532,
  // Messages the object sends to its target for XML-handle values.
  WS_MSG_XML_FROM_TEXT = 1406, WS_MSG_XML_TO_TEXT = 1407, WS_MSG_XML_RELEASE = 1408,
};

// Numeric results of a call.
enum : int32_t { WS_OK = 0, WS_NO_METHOD = 4375, WS_NO_BLOCK = 4376, WS_ERROR_TEXT = 4502 };

enum : int32_t {
  WS_ERR_BAD_DESCRIPTION = 4386,     // unknown type token or too many parameters
  WS_TYPE_NONE = -1,                 // result entry only: no result
  WS_TYPE_XML = -2,                  // an XML handle
  WS_MAX_ENTRIES = 255,              // parameters plus the result entry stay below this
  WS_HASH_MODULUS = 16001,
  WS_MAX_TYPES = 255,                // struct types the types text lists
};

#pragma pack(push, 4)
// One parameter entry; the last entry of a table describes the result.
struct WS_PARAM_T {
  int32_t type;                      // VALTYPE_T id, 19 struct, WS_TYPE_XML, WS_TYPE_NONE
  uint32_t structId;                 // struct descriptor offset when type is 19
  int32_t dims;                      // array dimensions, 0 not an array
  int32_t byRef;
  char* name;                        // owned; null for the result entry
};

struct WS_METHOD_T {
  char* name;                        // as registered (owned)
  char* upperName;                   // upper case (owned)
  int32_t hash;                      // wsHashName of upperName
  int32_t message;                   // the target's message that implements it
  char* description;                 // owned; null when none was given
  char* note;                        // owned
  int32_t paramCount;
  WS_PARAM_T* params;                // typed methods: paramCount + 1 entries
  int32_t typed;
  WS_METHOD_T* next;
};

struct WS_OBJECT_T {
  OBJECT_T object;
  int32_t target;                    // object that receives the method messages
  int32_t count;
  WS_METHOD_T* first;
  WS_METHOD_T* last;
  char* pendingError;                // set by 1419 during a call (owned)
};

#pragma pack(pop)

// The value record the server client hands to programs. Programs may keep
// it anywhere, so it is read without alignment.
#pragma pack(push, 1)
struct WS_VALUE_RECORD_T {
  uint32_t notOwned;                 // nonzero: the text belongs to someone else
  uint32_t reserved;
  int32_t number;                    // the call's numeric result
  uint32_t length;                   // bytes of the block
  uint8_t* text;                     // the block; process heap unless notOwned
};
#pragma pack(pop)
static_assert(sizeof(WS_VALUE_RECORD_T) == 20, "the value record is 20 bytes");

int32_t MXWEBSERVICEHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// Hash of an upper-case name: the bytes as signed values, shifted in four
// bits at a time with the top nibble folded back; modulo 16001.
int32_t wsHashName(const char* upperName);
// Parses a description into `method` (paramCount, and for a typed method its
// parameter table). False after posting 4386; the method is then unchanged.
bool wsParseDescription(WS_METHOD_T* method, const char* description, bool typed);
// The method of that name (any case), or null; *position its 0-based place.
WS_METHOD_T* wsFindMethod(WS_OBJECT_T* ws, const char* name, int32_t* position);
// Runs one call (message 1284) and answers the numeric result, which the
// record also holds.
int32_t wsExecuteCall(WS_OBJECT_T* ws, WS_VALUE_RECORD_T* record, bool schemaForms);
// The method name of a call block in the OEM code page into `out`; false when
// the record holds no readable block.
bool wsCallName(const WS_VALUE_RECORD_T* record, char* out, uint32_t size);
// Writes the XML Schema types text of the methods' struct types into the
// string register (cut at its capacity).
void wsWriteTypes(WS_OBJECT_T* ws, const char* prefix, const char* uri);
