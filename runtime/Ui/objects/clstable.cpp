// The class table: the static classes, class creation, method tables,
// colours, the palette, the table's size and the class swap.
#include <cstring>

#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"

// Keeps the class records in one growable array, where a class number is the index and superclass
// numbers link the records into chains. clsSetCount builds the static classes, clsAddClass derives
// new ones by copying the superclass's record, and clsAddMethod fills a small hash table per
// class. clsLookup walks the chain to resolve a message and leaves the next class to forward to in
// objState, which clsRunningClass reads back. Growing the array may move it, so a CLASS_T pointer
// must not be held across a call that can add classes. Colour and scheme changes are announced to
// the objects of the class.
CLS_TABLE_T clsTable;

namespace {
struct STATIC_CLASS_T {
  CLASS_HANDLER handler;
  // Classes 0 and 1 have 0 here, which is where walks up the chain end.
  int32_t superclass;
  int32_t kind;
  uint16_t colour1, colour2;
  // Counts from 1, as clsPaletteGet does; 0 means the class sets no scheme of its own.
  uint8_t scheme;
};

// Classes 0 to 27 in number order; each is its own family.
const STATIC_CLASS_T STATIC_CLASSES[CLS_STATIC_COUNT] = {
    {NULL_HANDLER, 0, KIND_PLAIN, 0, 0, 1},           // 0
    {COBJECT_HANDLER, 0, KIND_PLAIN, 0, 0, 1},        // 1 root of all classes
    {CUIOBJECT_HANDLER, 1, KIND_PLAIN, 0, 0, 0},      // 2 user-interface base
    {MENU_HANDLER, 2, KIND_MENU, 0, 0, 0},            // 3
    {WORD_HANDLER, 2, KIND_EDIT, 112, 2, 0},          // 4
    {SCROLL_HANDLER, 2, KIND_SCROLL, 0, 0, 0},        // 5
    {LIST_HANDLER, 3, KIND_LIST, 0, 0, 0},            // 6
    {MENU_HANDLER, 3, KIND_MENU, 0, 0, 0},            // 7
    {MENU_HANDLER, 3, KIND_MENU, 0, 0, 0},            // 8
    {LIST_HANDLER, 6, KIND_LIST, 0, 0, 0},            // 9
    {MENU_HANDLER, 3, KIND_MENU, 0, 0, 0},            // 10
    {LIST_HANDLER, 6, KIND_LIST, 0, 0, 0},            // 11
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 2},      // 12
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 13
    {MENU_HANDLER, 3, KIND_MENU, 1, 112, 3},          // 14
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 15
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 16
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 17
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 18
    {ATOM_HANDLER, 1, KIND_ARRAY, 0, 0, 0},           // 19 array class
    {TRACE_HANDLER, 4, KIND_EDIT, 112, 2, 0},         // 20
    {ENTRY_HANDLER, 3, KIND_MENU, 0, 0, 0},           // 21 entry form
    {ENTRY_HANDLER, 6, KIND_LIST, 0, 0, 0},           // 22 entry list
    {CUIOBJECT_HANDLER, 2, KIND_PLAIN, 0, 0, 0},      // 23
    {MENU_HANDLER, 3, KIND_MENU, 0, 0, 0},            // 24
    {LIST_HANDLER, 6, KIND_LIST, 0, 0, 0},            // 25
    {VCON_HANDLER, 2, KIND_PLAIN, 0, 0, 0},           // 26 virtual console
    {CLIP_HANDLER, 4, KIND_EDIT, 112, 2, 1},          // 27 clipboard
};

// Row i holds scheme i + 1, so scheme 1, element 2 is 112. The empty rows start as zeros.
const uint8_t DEFAULT_PALETTE[CLS_SCHEME_COUNT][CLS_SCHEME_ELEMENTS] = {
    {0, 2, 112, 240, 9, 1, 120, 1},
    {0, 2, 112, 240, 9, 1, 120, 1},
    {112, 127, 15, 7, 15, 1, 9, 1},
    {}, {}, {}, {}, {},
};
uint8_t palette[CLS_SCHEME_COUNT][CLS_SCHEME_ELEMENTS];

void staticRecord(int32_t n, CLASS_T* c) {
  const STATIC_CLASS_T& s = STATIC_CLASSES[n];
  std::memset(c, 0, sizeof *c);
  c->handler = s.handler;
  // Must not be 0, since clsAddClass takes a record with methodSize 0 for a free slot.
  c->methodSize = CLS_METHODS_START;
  c->colour1 = s.colour1;
  c->colour2 = s.colour2;
  c->scheme = s.scheme;
  c->family = n;
  c->superclass = s.superclass;
  c->kind = uint32_t(s.kind);
}

// The mask works as a remainder only if size is a power of two. Message 300 in a table of 16 gives
// 1 + 600 = 601, and 601 & 15 is slot 9.
uint32_t probeStart(int32_t message, int32_t size) {
  return (uint32_t(message >> 8) + uint32_t(message) * 2u) & uint32_t(size - 1);
}

// The slot holding `message`, or the empty slot where it goes.
METHOD_ENTRY_T* probe(METHOD_ENTRY_T* table, int32_t size, int32_t message) {
  uint32_t mask = uint32_t(size - 1);
  uint32_t slot = probeStart(message, size);
  // Steps to the next slot on a collision and wraps at the end. An empty slot ends the search,
  // which holds because entries are never removed singly. Null comes back only when the table is
  // full and lacks the message.
  for (int32_t i = 0; i < size; ++i, slot = (slot + 1) & mask) {
    METHOD_ENTRY_T* e = &table[slot];
    if (e->message == 0 || e->message == message) return e;
  }
  return nullptr;
}

void freeMethods(CLASS_T* c) {
  mx_free(&c->methods);
  c->methodCount = 0;
  c->methodSize = CLS_METHODS_START;
}

// On failure the old array and capacity stay in force. On success the records may have moved.
bool growTable(int32_t capacity) {
  void* p = mx_resizezero(clsTable.records, size_t(clsTable.capacity) * sizeof(CLASS_T),
                          size_t(capacity) * sizeof(CLASS_T));
  if (!p) return false;
  clsTable.records = static_cast<CLASS_T*>(p);
  clsTable.capacity = capacity;
  return true;
}

void sendToClass(int32_t classNumber, int32_t message) {
  if (!objTable.records) return;
  OBJECT_T* nullObject = objTable.records[0];
  // Reads the table afresh at each step, since a handler may create or destroy objects. Objects of
  // subclasses are not told.
  for (int32_t id = 1; id <= objTable.highest; ++id) {
    OBJECT_T* o = objTable.records[id];
    if (o && o != nullObject && o->classNumber == classNumber) objSend(o, message, 0, 0);
  }
}
}  // namespace

CLASS_T* clsRecord(int32_t n) {
  return n >= 0 && n < clsTable.count && clsTable.records ? &clsTable.records[n] : nullptr;
}

bool clsSetCount(int32_t n) {
  if (n < 0) return false;
  int32_t old = clsTable.count;
  if (n < old) {
    // Shrinking drops the method tables of the classes that stay as well as of those cut off.
    for (int32_t i = 0; i < old; ++i) freeMethods(&clsTable.records[i]);
    std::memset(&clsTable.records[n], 0, size_t(old - n) * sizeof(CLASS_T));
  }
  if (n > clsTable.capacity) {
    // Rounds up to a whole step: were the step 32, a count of 33 would give a capacity of 64.
    int32_t capacity = ((n + CLS_TABLE_STEP - 1) / CLS_TABLE_STEP) * CLS_TABLE_STEP;
    if (!growTable(capacity)) return false;
  }
  // A table made anew starts with the static classes.
  for (int32_t i = old; i < n && i < CLS_STATIC_COUNT; ++i) staticRecord(i, &clsTable.records[i]);
  clsTable.count = n;
  return true;
}

// Returns the new class number, or -1 if the superclass does not exist or memory runs out.
int32_t clsAddClass(CLASS_HANDLER handler, int32_t superclass, int32_t colour1, int32_t colour2, int32_t isPrivate,
                    int32_t kind) {
  CLASS_T* super = clsRecord(superclass);
  if (!super) return -1;
  int32_t n = -1;
  // Searches the whole capacity, not just the count, so both gaps and unused room at the end are
  // found.
  for (int32_t i = 0; i < clsTable.capacity; ++i) {
    if (clsTable.records[i].methodSize == 0) {
      n = i;
      break;
    }
  }
  if (n < 0) {
    n = clsTable.capacity;
    // growTable may move the array and leave super dangling, so its index is kept and the pointer
    // taken again.
    int32_t index = int32_t(super - clsTable.records);
    if (!growTable(clsTable.capacity + CLS_TABLE_STEP)) return -1;
    super = &clsTable.records[index];
  }
  CLASS_T* c = &clsTable.records[n];
  *c = *super;
  if (handler) c->handler = handler;
  c->superclass = superclass;
  // The record copy also copied the superclass's table pointer; keeping it would give one table
  // two owners. Inherited methods are still found, because clsLookup walks the chain.
  c->methods = nullptr;
  c->methodCount = 0;
  c->methodSize = CLS_METHODS_START;
  // A kind of -1 keeps the superclass's kind, just as a zero colour below keeps its colour.
  if (kind != -1) c->kind = (c->kind & CLS_PRIVATE) | (uint32_t(kind) & CLS_KIND_MASK);
  if (colour1) c->colour1 = uint16_t(colour1);
  if (colour2) c->colour2 = uint16_t(colour2);
  c->kind = isPrivate ? (c->kind | CLS_PRIVATE) : (c->kind & ~CLS_PRIVATE);
  if (n >= clsTable.count) clsTable.count = n + 1;
  return n;
}

// Returns 1 only for a new entry; replacing a target and failing both give 0. Message 0 is refused
// because it marks an empty slot.
int32_t clsAddMethod(int32_t classNumber, int32_t message, int32_t target) {
  CLASS_T* c = clsRecord(classNumber);
  if (!c || message == 0) return 0;
  if (!c->methods) {
    if (!mx_newzero(&c->methods, CLS_METHODS_START * sizeof(METHOD_ENTRY_T))) return 0;
    c->methodSize = CLS_METHODS_START;
    c->methodCount = 0;
  } else if (c->methodCount + c->methodCount / 2 > c->methodSize) {
    // Doubling keeps size a power of two and leaves probe room. With 16 slots, 11 entries give 11
    // + 5 = 16 and fit, while 12 give 18 and grow the table to 32.
    int32_t size = c->methodSize * 2;
    METHOD_ENTRY_T* grown = nullptr;
    if (!mx_newzero(&grown, size_t(size) * sizeof(METHOD_ENTRY_T))) return 0;
    // Entries must be placed anew, as their slots depend on the table size.
    for (int32_t i = 0; i < c->methodSize; ++i) {
      if (c->methods[i].message == 0) continue;
      *probe(grown, size, c->methods[i].message) = c->methods[i];
    }
    mx_free(&c->methods);
    c->methods = grown;
    c->methodSize = size;
  }
  METHOD_ENTRY_T* e = probe(c->methods, c->methodSize, message);
  if (!e) return 0;
  bool added = e->message == 0;
  e->message = message;
  e->target = target;
  if (added) ++c->methodCount;
  return added ? 1 : 0;
}

// The nearest class with an entry wins. Without one, the message itself is the target and
// classNumber the class found.
int32_t clsLookup(int32_t classNumber, int32_t message, int32_t* found) {
  int32_t target = message;
  int32_t at = classNumber;
  int32_t steps = 0;
  // The step limit ends the walk even if the superclass links form a loop.
  for (int32_t c = classNumber; c > 0 && steps <= clsTable.count; ++steps) {
    CLASS_T* rec = clsRecord(c);
    if (!rec) break;
    if (rec->methods) {
      METHOD_ENTRY_T* e = probe(rec->methods, rec->methodSize, message);
      // probe also returns the empty slot where the message would go, hence the second test.
      if (e && e->message == message) {
        if (objState.skip == 0) {
          target = e->target;
          at = c;
        } else {
          // A pending skip uses up this match and ends the search, so the message stays its own
          // target.
          --objState.skip;
        }
        break;
      }
    }
    c = rec->superclass;
  }
  if (found) *found = at;
  CLASS_T* rec = clsRecord(at);
  objState.forwardClass = rec ? rec->superclass : 0;
  return target;
}

// Works back from forwardClass: the class in the chain whose superclass it is must be the one
// running. If none fits, the answer is classNumber.
int32_t clsRunningClass(int32_t classNumber) {
  int32_t steps = 0;
  for (int32_t c = classNumber; c > 0 && steps <= clsTable.count; ++steps) {
    CLASS_T* rec = clsRecord(c);
    if (!rec) break;
    if (rec->superclass == objState.forwardClass) return c;
    c = rec->superclass;
  }
  return classNumber;
}

bool clsIsKindOf(int32_t a, int32_t b) {
  int32_t steps = 0;
  for (int32_t c = a; steps <= clsTable.count; ++steps) {
    // Tested before the record is looked up, so a class is a kind of itself. Class 9 is also a
    // kind of 3, by way of 6.
    if (c == b) return true;
    CLASS_T* rec = clsRecord(c);
    if (!rec || c == 0) return false;
    c = rec->superclass;
  }
  return false;
}

void clsApplyDefaults() {
  for (int32_t n = 0; n < CLS_STATIC_COUNT && n < clsTable.count; ++n) {
    const STATIC_CLASS_T& s = STATIC_CLASSES[n];
    CLASS_T* c = &clsTable.records[n];
    c->colour1 = s.colour1;
    c->colour2 = s.colour2;
    // A class without a default scheme keeps its current one.
    if (s.scheme) c->scheme = s.scheme;
  }
  std::memcpy(palette, DEFAULT_PALETTE, sizeof palette);
}

bool clsSetScheme(int32_t classNumber, int32_t scheme) {
  if (classNumber < 0 || classNumber > clsTable.count || scheme < 0 || scheme > CLS_SCHEME_COUNT) return false;
  if (classNumber == 0 && scheme == 0) return false;
  CLASS_T* c = clsRecord(classNumber);
  if (!c) return false;
  c->scheme = uint8_t(scheme);
  sendToClass(classNumber, MSG_REPAINT);
  return true;
}

bool clsSetColours(int32_t classNumber, int32_t colour1, int32_t colour2) {
  CLASS_T* c = clsRecord(classNumber);
  if (!c) return false;
  c->colour1 = uint16_t(colour1);
  c->colour2 = uint16_t(colour2);
  sendToClass(classNumber, MSG_SET_COLOURS);
  sendToClass(classNumber, MSG_REPAINT);
  return true;
}

int32_t clsGetColours(int32_t classNumber) {
  CLASS_T* c = clsRecord(classNumber);
  // The first colour takes the high 16 bits: class 14 with its default 1 and 112 gives 65536 + 112
  // = 65648.
  return c ? int32_t((uint32_t(c->colour1) << 16) + c->colour2) : 0;
}

int32_t clsPaletteGet(int32_t scheme, int32_t element) {
  if (scheme < 1 || scheme > CLS_SCHEME_COUNT || element < 0 || element >= CLS_SCHEME_ELEMENTS) return 0;
  return palette[scheme - 1][element];
}

void clsPaletteSet(int32_t scheme, int32_t element, int32_t value) {
  if (scheme < 1 || scheme > CLS_SCHEME_COUNT || element < 0 || element >= CLS_SCHEME_ELEMENTS) return;
  palette[scheme - 1][element] = uint8_t(value);
}

// Puts a new class in its superclass's place, so objects and subclasses that use the old number
// get the new record. If class 30 derives from 4, record 4 becomes the new class with superclass
// 30, and record 30 holds the old one with its former superclass. The method tables move with the
// records.
void clsSwap(int32_t newClass, int32_t superclass) {
  CLASS_T* a = clsRecord(newClass);
  CLASS_T* b = clsRecord(superclass);
  if (!a || !b || a == b) return;
  CLASS_T t = *a;
  *a = *b;
  *b = t;
  // After the swap this record would name its own number as superclass, and lookups would circle
  // on it.
  b->superclass = newClass;
}

void clsFreeMethods(int32_t classNumber) {
  if (CLASS_T* c = clsRecord(classNumber)) {
    int32_t size = c->methodSize;
    freeMethods(c);
    c->methodSize = size ? size : CLS_METHODS_START;
  }
}
