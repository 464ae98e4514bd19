// The object system: the object table, the class table with its method
// tables, the built-in class handlers' names, and message dispatch.
//
// Every object is an OBJECT_T record in one table indexed by object id; every
// class a CLASS_T record in one table indexed by class number. A message is a
// 32-bit number sent with two 32-bit arguments; the dispatcher looks it up in
// the method tables of the object's class chain, nearest class first, and
// runs what it finds: a program method (run by the interpreter), a built-in
// class handler, a child access or a property access. Failures are posted
// errors; the dispatcher's state is saved and restored around every send,
// so sends nest to any depth. Everything runs on the runtime's one thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "progimage.h"

struct OBJECT_T;

// A built-in class handler: (object, message, argument 1, argument 2) -> answer.
typedef int32_t (*CLASS_HANDLER)(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

enum : int32_t {
  OBJ_ID_NULL = 0, OBJ_ID_CLIPBOARD = 1, OBJ_ID_DESKTOP = 2,
  OBJ_TABLE_STEP = 512,              // initial capacity and growth step
  OBJ_TABLE_LIMIT = 16777216,        // ids 0 to 16777215
  OBJ_FREE_START = 128,              // first room of the free-id stack
  OBJ_RECORD_SIZE = 288,             // the base record
  OBJ_CLIPBOARD_SIZE = 292,
  OBJ_CLIPBOARD_ACCESS = 0x40000001,
  OBJ_NO_VALUE = -9999,              // creation value stored as 0 with flag bit 8

  CLS_STATIC_COUNT = 28,             // classes 0 to 27 exist before any program runs
  CLS_TABLE_STEP = 512,
  CLS_METHODS_START = 8,
  CLS_CLIPBOARD = 27,
  CLS_SCHEME_COUNT = 8,              // palette schemes 1 to 8
  CLS_SCHEME_ELEMENTS = 8,           // elements 0 to 7
  CLS_HANDLER_NAMES = 104,
};

// Object flag bits (OBJECT_T.flags).
enum : uint32_t {
  OBJF_DELEGATION_MASK = 0xF,        // bits 0-3: delegation mode
  OBJF_FOCUS_MODE_MASK = 0xC0,       // bits 6-7: both set, the object cannot take the focus
  OBJF_NO_VALUE = 1u << 8,           // creation value was -9999
  OBJF_ZERO_VALUE = 1u << 9,         // creation value was 0
  OBJF_INITIALISED = 1u << 11,
  OBJF_ACTIVE_CHILDREN = 1u << 12,
  OBJF_MODAL_STOP = 1u << 15,
  OBJF_REFRESH_SHIFT = 20,           // bits 20-22: pending refresh kind
  OBJF_REFRESH_MASK = 7u << 20,
  OBJF_SCOPE_COLLECT = 1u << 23,     // collects scoped access messages
  OBJF_SCOPE_STOP = 1u << 24,        // stops the upward search for a scope
};

// Message numbers and target bits.
enum : int32_t {
  MSG_BUILTIN_LAST = 1618,           // 1 to 1618 have built-in meanings and descriptors
  MSG_PROPERTY_BIT = 0x10000000,     // bit 28: a property access
  MSG_PROPERTY_SET_BIT = 0x20000000, // bit 29 with bit 28: set, else get
  MSG_ACCESS_BIT = 0x40000000,       // bit 30: an access message (a child's name)
  MSG_PROPERTY_ID_MASK = 0x0FFFFFFF,
  MSG_REPAINT = 49,
  MSG_NAME_OF = 46,                  // the desktop answers a message's name
  MSG_TRACE_SEND = 159,              // trace hook of every dispatch
  MSG_SET_COLOURS = 207,
  MSG_CREATE = 219,
};

// Errors posted by the object system.
enum : int32_t {
  OBJ_ERR_NO_MEMORY = 10,
  OBJ_ERR_BAD_ID = 69,
  OBJ_ERR_NOT_UNDERSTOOD = 98,
  OBJ_ERR_BAD_ARGLIST = 4131,
  OBJ_ERR_TABLE_FULL = 4138,
};

// System integers the object system reads and writes.
enum : uint32_t {
  SI_CURRENT_OBJECT = 85, SI_SEND_OPTIONS = 87, SI_CURRENT_MESSAGE = 88, SI_HIGHEST_OBJECT = 89,
  SI_METHOD_TRAP = 101, SI_NEW_OBJECT = 105,
};

// Send options (system integer 87), cleared by every send command.
enum : int32_t {
  SEND_FORWARD = 1 << 0, SEND_SKIP = 1 << 1, SEND_BROADCAST = 1 << 2, SEND_TO_PARENT = 1 << 3,
  SEND_BCAST_AFTER = 1 << 4, SEND_BCAST_FOCUS = 1 << 5, SEND_BCAST_BEFORE = 1 << 6,
  SEND_BCAST_GO_ON = 1 << 7,
};

// Broadcast flags.
enum : int32_t { BCAST_AFTER = 1, BCAST_BEFORE = 2, BCAST_GO_ON = 4 };

// Dispatch kinds.
enum OBJ_KIND : int32_t {
  KIND_METHOD_CMD = 0,     // program method, arguments in the send command
  KIND_HANDLER_CMD = 1,    // class handler, arguments in the send command
  KIND_METHOD_C = 2,       // program method, C arguments
  KIND_HANDLER_C = 3,      // class handler, C arguments
  KIND_CHILD = 4,          // child access
  KIND_PROPERTY_C = 5,     // property, C arguments
  KIND_PROPERTY_CMD = 6,   // property, arguments in the send command
};

#pragma pack(push, 4)
// A node of a child list or a scoped-access list.
struct CHILD_NODE_T {
  CHILD_NODE_T* next;
  int32_t id;
  int32_t access;          // message under which the parent knows the child; 0 none
};

// Key bindings of an object (records filled by the focus layer).
struct KEY_BINDINGS_T {
  void* records;
  int32_t nextObject;      // id of the object searched next (0: the parent)
  int32_t count;
};

// One property value of an object.
struct PROPERTY_T {
  uint8_t type;            // VALTYPE_T id
  uint8_t unused[3];
  int32_t value;           // 32-bit types in place, else an owned block (0: none)
  int32_t id;              // the number of the property's set message
};
struct PROPERTY_TABLE_T {
  PROPERTY_T* entries;
  int32_t count;
};

// The base object record; class data follows the 288 bytes.
struct OBJECT_T {
  OBJECT_T* parent;        // 0 for the roots
  int32_t childCount;
  CHILD_NODE_T* firstChild;   // creation order
  CHILD_NODE_T* lastChild;
  CHILD_NODE_T* scoped;    // scoped access messages of descendants (flag bit 23)
  int32_t reserved;
  KEY_BINDINGS_T* keys;
  char* label;             // the object's name, owned
  PROPERTY_TABLE_T* properties;
  void* focusNode;
  void* textWindow;
  int32_t id;
  int32_t link1, link2;
  int32_t value;           // creation value
  int32_t classNumber;
  uint32_t flags;
  int32_t access;          // the object's own access message
  uint8_t windowPart[OBJ_RECORD_SIZE - 72];
};

// One entry of a class's method table.
struct METHOD_ENTRY_T {
  int32_t message;         // 0: empty slot
  int32_t target;          // < 0: program method at line -target; bit 28: property;
                           // bit 30: child access; else a message for the handler
};

// One class.
struct CLASS_T {
  CLASS_HANDLER handler;
  METHOD_ENTRY_T* methods; // 0 while the class has no methods
  int32_t methodSize;      // power of 2; 0 marks a free record
  int32_t methodCount;
  uint16_t colour1, colour2;  // text-mode normal and highlight attributes
  uint8_t scheme;          // 1 to 8, 0 none
  uint8_t option;          // set by the object-section commands
  uint8_t reserved[2];
  int32_t family;          // static class it descends from
  int32_t superclass;      // 0 ends the chain
  uint32_t kind;           // bits 0-30 kind; bit 31 private class
};

// The object table; its first word is the address of the record array (the
// debugger reads it).
struct OBJ_TABLE_T {
  OBJECT_T** records;      // by id; a freed slot holds object 0's record
  int32_t capacity;
  int32_t highest;         // highest id in use (system integer 89)
};

struct OBJ_FREE_IDS_T {
  int32_t* ids;
  int32_t capacity;
  int32_t top;             // -1 when empty
};

struct CLS_TABLE_T {
  CLASS_T* records;
  int32_t count;           // classes 0 .. count - 1
  int32_t capacity;
};
#pragma pack(pop)
static_assert(sizeof(OBJECT_T) == 288, "OBJECT_T is 288 bytes");
static_assert(offsetof(OBJECT_T, label) == 28, "the debugger reads the label at 28");
static_assert(offsetof(OBJECT_T, classNumber) == 60 && offsetof(OBJECT_T, flags) == 64, "class at 60, flags at 64");
static_assert(offsetof(OBJECT_T, windowPart) == 72, "the window part begins after field 18");
static_assert(sizeof(CHILD_NODE_T) == 12, "CHILD_NODE_T is 12 bytes");
static_assert(sizeof(METHOD_ENTRY_T) == 8, "METHOD_ENTRY_T is 8 bytes");
static_assert(sizeof(CLASS_T) == 36, "CLASS_T is 36 bytes");
static_assert(sizeof(PROPERTY_T) == 12, "PROPERTY_T is 12 bytes");

enum : uint32_t { CLS_KIND_MASK = 0x7FFFFFFFu, CLS_PRIVATE = 0x80000000u };
enum : int32_t {
  KIND_PLAIN = 0, KIND_MENU = 1, KIND_LIST = 2, KIND_EDIT = 3, KIND_SCROLL = 4, KIND_ITEMS = 5,
  KIND_ARRAY = 6,          // classes of kind 6 and above get no key-binding header
};

extern OBJ_TABLE_T objTable;
extern OBJ_FREE_IDS_T objFreeIds;
extern CLS_TABLE_T clsTable;
// The current object (its id is system integer 85).
extern OBJECT_T* objCurrent;

// ---- Object table ---------------------------------------------------------------
// Builds the class table, the object table, the free-id stack, objects 0
// "NULL" and 1 "CLIPBOARD", installs the expression engine's object hooks and
// registers the shutdown handler that frees it all. Last step of start-up.
void objInitTables();
// The record of an id: a negative id reads as object 0; an id above the
// highest posts 69 (unless silent lookup is on) and gives 0; 0 without a table.
OBJECT_T* objFromId(int32_t id);
// The id of an object; 0 for none.
int32_t objGetId(OBJECT_T* object);
// Whether the object table holds this record (never reads through it).
bool objInTable(const OBJECT_T* object);
// Creates an object of `size` bytes (288 or more) under `parent` (0: none),
// sends it 219 and answers it. On failure nothing it allocated is left, the
// error stays pending (10 out of memory, 4138 table full) and the answer is
// objCreateFailed(): the desktop object, or 0 while there is none.
OBJECT_T* objCreate(OBJECT_T* parent, int32_t size, int32_t classNumber, const char* label,
                    int32_t value, int32_t position, int32_t access);
OBJECT_T* objCreateFailed();
// Frees what objCreate allocated for an object that holds no table slot
// (label, key-binding header, record); the pointer becomes 0.
void objDiscard(OBJECT_T** object);
// Makes a destroyed object's slot read as object 0 and hands its id back.
void objReleaseSlot(OBJECT_T* object);
// The dotted path of the object's labels below the desktop, own label last,
// in a shared buffer valid until the next call.
const char* objFullName(OBJECT_T* object);
// The first object (from id 1) whose full name is `text` exactly; 0 when none.
OBJECT_T* objFindByName(const char* text);
// Makes `object` the current object (system integer 85 follows).
void objSetCurrent(OBJECT_T* object);

// Free-id stack: pop answers -1 when empty; a failed growth drops the id.
int32_t objPopFreeId();
void objPushFreeId(int32_t id);

// Child lists. Add appends {id, access} (count + 1); remove drops the node of
// `child` and, with a new parent, appends it there and re-parents it.
bool objAddChild(OBJECT_T* parent, int32_t id, int32_t access);
void objRemoveChild(OBJECT_T* parent, OBJECT_T* child, OBJECT_T* newParent);
void objSetChildAccess(OBJECT_T* parent, int32_t id, int32_t access);
// Registers an access message of a new child of `parent` with the nearest
// scope above it (first object with flag bit 23 or 24, used only with 23).
void objRegisterScoped(OBJECT_T* parent, int32_t id, int32_t access);
// Removes `id` from the first scoped-access list that holds it, from `object` up.
void objRemoveScoped(OBJECT_T* object, int32_t id);

// ---- Class table ------------------------------------------------------------------
// Adds a class copied from `superclass` and answers its number (-1 when no
// memory). A non-zero handler or colour replaces the copied one; kind -1 keeps it.
int32_t clsAddClass(CLASS_HANDLER handler, int32_t superclass, int32_t colour1, int32_t colour2,
                    int32_t isPrivate, int32_t kind);
// Enters or replaces a method: 1 for a new slot, 0 for a replacement or no memory.
int32_t clsAddMethod(int32_t classNumber, int32_t message, int32_t target);
// The handler bound to a handler name (exact bytes); NULL_HANDLER when absent,
// 0 for a name whose handler is not built here (the class keeps its superclass's).
CLASS_HANDLER clsFindHandler(const char* name);
// Binds `handler` to a name the handler-name table holds, in place of the
// table's own entry (null gives the table's entry back); later lookups of the
// name answer it. False for a name the table does not hold.
bool clsBindHandler(const char* name, CLASS_HANDLER handler);
// The name table in order (CLS_HANDLER_NAMES entries).
struct CLS_HANDLER_NAME_T {
  const char* name;
  CLASS_HANDLER handler;
};
extern const CLS_HANDLER_NAME_T clsHandlerNames[CLS_HANDLER_NAMES];
// Colours and schemes of the static classes and the palette from the built-in defaults.
void clsApplyDefaults();
// The record of a class number, 0 outside the table.
CLASS_T* clsRecord(int32_t classNumber);
// Sets a class's scheme (class <= count, scheme <= 8, not 0 for class 0) and
// sends 49 to its objects; false when refused.
bool clsSetScheme(int32_t classNumber, int32_t scheme);
// Sets both colour attributes, then sends 207 and 49 to the class's objects.
bool clsSetColours(int32_t classNumber, int32_t colour1, int32_t colour2);
// (colour 1 << 16) + colour 2; 0 for a class outside the table.
int32_t clsGetColours(int32_t classNumber);
// Palette element of a scheme (1-8, 0-7); other places read 0 and ignore writes.
int32_t clsPaletteGet(int32_t scheme, int32_t element);
void clsPaletteSet(int32_t scheme, int32_t element, int32_t value);
// Sets the class count to n: shrinking first frees every class's method table.
bool clsSetCount(int32_t n);
// Exchanges a redefined class with its superclass: the new definition takes
// the superclass's number, its superclass being the old contents' new place.
void clsSwap(int32_t newClass, int32_t superclass);
// Whether class a is b or derives from it.
bool clsIsKindOf(int32_t a, int32_t b);

// ---- Dispatch -----------------------------------------------------------------------
// Process-wide dispatcher state.
struct OBJ_DISPATCH_T {
  int32_t nesting;          // sends in progress
  uint8_t quiet;            // unanswered messages give 0 without delegation
  uint8_t stacked;          // the arguments are on the argument stack
  uint8_t forward;          // the next lookup starts at the forwarding class
  uint8_t commandArgs;      // the arguments are the send command's operands
  int32_t skip;             // entries the next lookup passes over
  int32_t forwardClass;     // superclass of the class the running message was found in
  int32_t kind;             // OBJ_KIND of the running dispatch
  OBJECT_T* caller;         // the sender's current object (for delegation)
  uint8_t childNotFound;
  uint8_t answerHasLength;  // the register holds the STRING answer and its length
  uint8_t traceSuspended;   // a trace line is being shown
};
extern OBJ_DISPATCH_T objState;

// The lookup: the target of m in c's chain (m itself when no class has it);
// *found the class that had it (or c). Consumes the skip count; sets the
// forwarding class to the found class's superclass.
int32_t clsLookup(int32_t classNumber, int32_t message, int32_t* found);
// The class in c's chain whose superclass is the forwarding class, or c.
int32_t clsRunningClass(int32_t classNumber);

int32_t objSend(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t objSendQuiet(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t objForwardSend(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// The arguments (and for a program method the frame) are on the argument stack.
int32_t objSendStacked(OBJECT_T* object, int32_t message);
int32_t objDispatch(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t objDispatchStacked(OBJECT_T* object, int32_t message);
// Sends quietly to each child (desktop skipped); BCAST_* flags. The last answer.
int32_t objBroadcast(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2, int32_t flags);
// The same over the activated children of the focus tree.
int32_t objBroadcastFocus(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2, int32_t flags);
// Error 98 with the message's name (asked of the desktop with 46), handled at once.
int32_t objNotUnderstood(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// Runs the program method at line |target|: with newFrame a call frame over
// the pushed arguments. The returned value is left in the value register.
void objRunMethod(int32_t message, int32_t target, bool newFrame);
// The interpreter's send command; store set for the form that keeps the answer.
void objSendCommand(int32_t store);
// Hands the pending error to the object `id` (-1: the focus object) as
// message 433 with ((number << 16) + line, extra text), clearing it first; a
// program method gets the pair (or, when errors are reported with separate
// arguments, the number and the line) and the text as its arguments. Object
// 0 (or none) reports the error the default way.
void objSendFromVm(int32_t id, int32_t number, int32_t line);
// A routine call of an expression: below 1 a program routine at line
// -routine, above 0 an external function. Answers by the register's type.
int32_t objCallRoutine(int32_t routine);
// The 32-bit answer for the value register's type (the string buffer's
// address for STRING, the slot's address for wide types).
int32_t objAnswerByType();

// ---- Send-command argument lists -----------------------------------------------
// A list at byte `list` of the argument-list area: a count byte, then count
// OPERAND_T. The count (0 when the list lies outside the area, error 4131).
int32_t objArgCount(int32_t list);
// Operand n decoded into *out; false (error 4131) past the list or the area.
bool objArgOperand(int32_t list, int32_t n, OPERAND_T* out);
// Operand n as INTEGER.
int32_t objArgFetch(int32_t list, int32_t n);
// Operand n fetched into the value register converted to `type`.
void objArgStore(int32_t list, int32_t n, int32_t type);
// The value register stored into operand n as `type`.
void objArgStoreTyped(int32_t list, int32_t n, int32_t type);
// The current command's second operand as INTEGER (the list offset).
int32_t objArgValue();
// Argument n of a handler with raw arguments: from the send command's list,
// or, in a stacked dispatch of such a message, from the current call frame.
void objArgConverted(int32_t n, int32_t message, int32_t type);

// ---- Handlers --------------------------------------------------------------------------
int32_t NULL_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t COBJECT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t CUIOBJECT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// Releases the OLE container and frame objects made for the object's hosted
// controls (runtime/integration/com/comsite.h).
void comReleaseSiteObjects(OBJECT_T* object);
int32_t MENU_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t WORD_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t SCROLL_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t LIST_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t ATOM_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// The elements of an array object (class 19 and classes built on it) read
// and appended from code: the count, element i as text into `out` (false
// past the end or for a non-text element), a text appended (false without
// memory).
int32_t objArrayCount(OBJECT_T* object);
bool objArrayText(OBJECT_T* object, int32_t i, char* out, size_t size);
bool objArrayAppendText(OBJECT_T* object, const char* text);
int32_t TRACE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t ENTRY_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t VCON_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t CLIP_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t BROADCAST_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// Answers every message with 0 and does nothing else.
int32_t HELP_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// ---- Properties -------------------------------------------------------------------------
// The value register into a property entry, and an entry into the register
// converted to `type` (negative: the entry's own type).
void propStore(PROPERTY_T* entry);
void propLoad(const PROPERTY_T* entry, int32_t type);
// Frees what an entry owns; it keeps its type with value 0.
void propRelease(PROPERTY_T* entry);
// Releases a property table's values, entries and header.
void propFreeAll(OBJECT_T* object);
// Puts a new entry {type, 0, id} in front of the object's table; struct and
// array entries get a value with the descriptor (for arrays a descriptor in
// the data area's layout, of which the entry keeps a heap copy). Answers the entry, 0 when memory runs out.
PROPERTY_T* propAddEntry(OBJECT_T* object, int32_t id, int32_t type, const void* descriptor);
// Registers a property: (get -> id | 0x10000000) and (set -> id |
// 0x30000000) in the method table of the running method's class, and an
// entry on the object when it has none with this id. Answers 0 for a new
// entry, else the index of the last entry with the id (-1: no memory).
int32_t propRegister(OBJECT_T* object, int32_t id, int32_t getMessage, int32_t type, const void* descriptor);
// The object's entry with this id; 0 when it has none.
PROPERTY_T* propFind(OBJECT_T* object, int32_t id);

// ---- Base handlers' messages ---------------------------------------------------------
enum : int32_t {
  MSG_HAS_FOCUS_NODE = 1, MSG_PARENT = 2, MSG_REPARENT = 3, MSG_SET_LOCATION = 6,
  MSG_SIZE = 11, MSG_FOCUS_MODE = 27, MSG_BREAK_OUT = 45, MSG_BEEP = 48,
  MSG_LEAVE = 119, MSG_CLASS = 163, MSG_DELEGATION = 168, MSG_SET_DELEGATION = 169,
  MSG_KIND = 170, MSG_FULL_NAME = 202, MSG_DESTROY = 204, MSG_END_PROGRAM = 205,
  MSG_CHANGE_CLASS = 216, MSG_ID = 218, MSG_CHILD_COUNT = 252, MSG_RECORD_SIZE = 337,
  MSG_CLASS_OPTION = 395, MSG_END_DEFINITION = 459, MSG_SET_LABEL = 561, MSG_WINDOW_CHANGED = 755,
  MSG_LABEL = 1005, MSG_SCOPE = 1337, MSG_SET_SCOPE = 1338,
  OBJ_ERR_NO_PROPERTY = 4402,        // size or focus mode sent to a non-visual object
};

// ---- The user interface of a run --------------------------------------------------------
enum : int32_t {
  UI_DISPLAYED_STEP = 4096,          // the list of displayed text-mode objects grows by this many ids
  UI_MODAL_ROOM = 32,
  UI_MARK_TEXT = 15,                 // characters of a check or radio mark
  UI_SELF_STEP = 32,
};

// Process-wide state of the object system between the start and the end of
// a run (saved and restored as a whole around a nested run).
struct OBJ_UI_T {
  OBJECT_T* focus;                   // the object with the focus
  OBJECT_T* previousFocus;
  int32_t* displayed;                // ids of displayed text-mode objects
  int32_t displayedCount;
  int32_t displayedRoom;             // ids the list has room for
  int32_t* selfStack;                // saved current-object ids
  int32_t selfDepth;
  int32_t selfRoom;
  char* texts[2];                    // the text buffers of messages 315 to 318
  int32_t modalDepth;
  int32_t unresolved;                // object references still to resolve
  int32_t modalCount;
  int32_t modalStack[UI_MODAL_ROOM];
  int32_t breakOut;                  // event loops to leave
  int32_t lastPrivateClass;
  OBJECT_T* building;                // the object under construction
  int32_t keyHookWord;               // argument word of the key hook (initially 1)
  int32_t uiFlag;                    // messages 151 and 84 (initially 1)
  int32_t pendingWord;               // message 441
  int32_t scrollOffset;              // the desktop's scroll-bar column offset
  char checkMarks[2][UI_MARK_TEXT + 1];
  char radioMarks[2][UI_MARK_TEXT + 1];
};
extern OBJ_UI_T objUi;

// Makes `object` the object under construction (system integer 105).
void objSetBuilding(OBJECT_T* object);
// Pushes the current object's id and makes `id` current (system integer 85);
// popping restores it and makes it the object under construction.
void objPushSelf(int32_t id);
void objPopSelf();
// A destroyed object's record is kept, reading as object 0, while a send
// in progress may still name it; this frees those no send can reach any
// more (all of them with `all`, at the end of a run).
void objReapDestroyed(bool all);
// Frees a class's method table (its size stays).
void clsFreeMethods(int32_t classNumber);
// The record size that class `classNumber`'s handler gives (asked of the
// desktop, message 337, with the desktop made of that class for the call).
int32_t objClassRecordSize(int32_t classNumber);
