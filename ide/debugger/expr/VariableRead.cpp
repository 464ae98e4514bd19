// Variables of the paused program as lvalues: where each type class keeps
// its variables, the argument-stack cells and the by-reference variants.
#include <cstring>
#include <stdexcept>

#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"

namespace expr {
namespace {
const char UNEXPECTED_CLASS[] = "unexpected type class";
const char UNHANDLED_TYPE[] = "unhandled type";

enum : int32_t { CLASS_DATA = 4, CLASS_SYSINT = 6, CLASS_CELL = 11, CLASS_CELL2 = 15 };
enum : uint32_t { INDICATOR_NEGATED = 0x80, CELL_SIZE = 4, FRAME_SIZE = 40 };
// A chain of references or a path longer than this is a damaged program.
enum : int { MAX_REFERENCES = 8 };
enum : uint32_t { MAX_PATH_STEPS = 64 };

// The runtime's table addresses of the shared block; all 0 without one.
struct Tables {
  uint32_t data = 0, indicators = 0, sysint = 0, cellValues = 0, cellTypes = 0, frames = 0;
  int32_t level = 0;
};

Tables tables() {
  dbg::CDebuggeeContext& c = dbg::CDebuggeeContext::Get();
  std::lock_guard<std::recursive_mutex> g(c.Lock());
  Tables t;
  dbg::DebuggeePart* part = c.Part();
  if (!part || !part->view) return t;
  const DBG_SHARED_T& v = *part->view;
  t.data = v.dataAddress;
  t.indicators = v.indicatorsAddress;
  t.sysint = v.sysintAddress;
  t.cellValues = v.argValuesAddress;
  t.cellTypes = v.argTypesAddress;
  t.frames = v.framesAddress;
  t.level = part->selectedLevel;
  return t;
}

bool isCellClass(int32_t typeClass) { return typeClass == CLASS_CELL || typeClass == CLASS_CELL2; }
bool knownKind(int32_t kind) { return uint32_t(kind) <= TYPE_ROWID && kind != TYPE_UNASSIGNED; }

// The local frame base of the selected call level; 0 when it cannot be read.
uint32_t selectedFrameBase() {
  Tables t = tables();
  if (!t.frames) return 0;
  return uint32_t(dbg::ReadCallFrame(t.frames + FRAME_SIZE * uint32_t(t.level)).frameBase);
}

// The type byte of argument-stack cell `index`; 0 (STRING) when unreadable.
int32_t cellType(uint32_t index) {
  uint32_t types = dbg::ReadDebuggeeDword(tables().cellTypes);
  return types ? dbg::ReadDebuggeeByte(types + index) : 0;
}

// The kinds whose value lies in the cell itself; the others keep a pointer
// to their storage there.
bool valueInCell(int32_t kind) {
  switch (kind) {
    case TYPE_STRING: case TYPE_INTEGER: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN:
      return true;
    default:
      return false;
  }
}

// The address an lvalue of `kind` holds for the variable (class, index).
uint32_t variableAddress(int32_t kind, int32_t typeClass, uint32_t index) {
  Tables t = tables();
  switch (typeClass) {
    case CLASS_DATA:
      return t.data + index - 1;
    case CLASS_SYSINT:
      return t.sysint + CELL_SIZE * index;
    case CLASS_CELL:
    case CLASS_CELL2: {
      uint32_t cells = dbg::ReadDebuggeeDword(t.cellValues);
      uint32_t cell = cells + CELL_SIZE * index;
      return valueInCell(kind) ? cell : dbg::ReadDebuggeeDword(cell);
    }
    default:
      throw std::logic_error(UNEXPECTED_CLASS);
  }
}

uint32_t word(const uint8_t* b, size_t at) {
  uint32_t w;
  std::memcpy(&w, b + at, sizeof w);
  return w;
}
}  // namespace

ResultType::ResultType(int32_t typeClass, int32_t type, uint32_t index) {
  lvalue_ = true;
  if (isCellClass(typeClass)) index += selectedFrameBase();
  ReadVariable(typeClass, type, index);
}

void ResultType::ReadVariable(int32_t typeClass, int32_t type, uint32_t index) { referTo(typeClass, type, index, 0); }

void ResultType::referTo(int32_t typeClass, int32_t type, uint32_t index, int depth) {
  cellForm_ = isCellClass(typeClass);
  int32_t kind = cellForm_ ? cellType(index) : type;
  kind_ = kind;
  value_.reset();
  if (!knownKind(kind)) throw std::logic_error(UNHANDLED_TYPE);
  negated_ = false;
  if (kind == TYPE_LOGICAL) {
    // Indicators live in their own table whatever the class; bit 7 of the
    // number marks a negated reference.
    bool negated = (index & INDICATOR_NEGATED) != 0;
    uint32_t number = negated ? index & (INDICATOR_NEGATED - 1) : index;
    value_ = KindLvalue<TYPE_LOGICAL>{tables().indicators + number};
    negated_ = negated;
    return;
  }
  uint32_t address = variableAddress(kind, typeClass, index);
  ForKind(kind, [&](auto k) { value_ = KindLvalue<k.value>{address}; });
  if (kind == TYPE_VARIANT) followReference(depth);
}

// A VARIANT with VT_BYREF set holds the address of a reference record
// (type, class or path record, index): the result becomes the variable, or
// the member or element the path selects.
void ResultType::followReference(int depth) {
  uint8_t variant[16] = {};
  dbg::ReadDebuggee(std::any_cast<KindLvalue<TYPE_VARIANT>>(value_).address, variant, sizeof variant);
  uint16_t vt;
  std::memcpy(&vt, variant, sizeof vt);
  uint32_t reference = word(variant, 8);
  if (!(vt & VT_BYREF) || reference == 0) return;
  if (depth >= MAX_REFERENCES) throw std::logic_error(UNHANDLED_TYPE);

  uint8_t record[12] = {};
  dbg::ReadDebuggee(reference, record, sizeof record);
  int32_t type = int32_t(word(record, 0));
  uint32_t classOrPath = word(record, 4), index = word(record, 8);
  kind_ = type;
  if (!knownKind(type)) throw std::logic_error(UNHANDLED_TYPE);
  if (type != TYPE_STRUCT && type != TYPE_ARRAY) {
    referTo(int32_t(classOrPath), type, index, depth + 1);
    return;
  }

  if (classOrPath == 0) {
    // No path: the empty struct or array.
    cellForm_ = false;
    ForKind(type, [&](auto k) { value_ = KindLvalue<k.value>{0}; });
    return;
  }
  uint8_t head[16] = {};
  dbg::ReadDebuggee(classOrPath, head, sizeof head);
  uint32_t steps = word(head, 12);
  if (steps > MAX_PATH_STEPS) throw std::logic_error(UNHANDLED_TYPE);
  referTo(head[0], type, word(head, 4), depth + 1);

  bool inStruct = type == TYPE_STRUCT;
  CMXStruct s;
  CMXArray a;
  if (inStruct) s = GetValue<TYPE_STRUCT>();
  else a = GetValue<TYPE_ARRAY>();
  if (steps == 0) return;
  ResultType selected;
  for (uint32_t i = 0; i < steps; i++) {
    int32_t n = dbg::ReadDebuggeeLong(classOrPath + 16 + 8 * i);
    selected = inStruct ? s.ReadStructMember(n) : a.ReadArrayElement(n);
    if (selected.Kind() == TYPE_STRUCT) s = selected.GetValue<TYPE_STRUCT>(), inStruct = true;
    else if (selected.Kind() == TYPE_ARRAY) a = selected.GetValue<TYPE_ARRAY>(), inStruct = false;
  }
  swap(selected);
}
}  // namespace expr
