// Variables of the program as lvalues: the storage of each type class, the
// argument-stack cells of the selected call level, indicators and the
// by-reference variants, over a byte map laid out as the runtime's tables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"

namespace {
using expr::ResultType;

enum : uint32_t {
  DATA = 0x10000, INDICATORS = 0x20000, SYSINT = 0x30000, CELL_POINTER = 0x40000, TYPE_POINTER = 0x40010,
  CELLS = 0x41000, TYPES = 0x42000, FRAMES = 0x50000, NONE = 0xFFFFFFFFu,
};

// The runtime's tables: frame bases 10 (level 0) and 20 (level 1).
struct Tables : FakeMemory {
  Tables() : block(new DBG_SHARED_T{}) {
    block->dataAddress = DATA;
    block->indicatorsAddress = INDICATORS;
    block->sysintAddress = SYSINT;
    block->argValuesAddress = CELL_POINTER;
    block->argTypesAddress = TYPE_POINTER;
    block->framesAddress = FRAMES;
    put32(CELL_POINTER, CELLS);
    put32(TYPE_POINTER, TYPES);
    for (uint32_t level = 0; level < 2; level++)
      for (uint32_t at = 0; at < 40; at += 4) put32(FRAMES + 40 * level + at, at == 12 ? 10 * (level + 1) : 0);
    part.view = block.get();
    dbg::CDebuggeeContext::Get().SetPart(&part);
  }
  ~Tables() { dbg::CDebuggeeContext::Get().SetPart(nullptr); }
  void words(uint32_t a, std::initializer_list<uint32_t> ws) {
    for (uint32_t w : ws) put32(a, w), a += 4;
  }
  // Argument-stack cell `index`: its type byte and its 32-bit word.
  void cell(uint32_t index, uint8_t type, uint32_t content) {
    bytes[TYPES + index] = type;
    put32(CELLS + 4 * index, content);
  }
  // A VARIANT at data-area offset d: by reference to the record at `data`.
  void byReference(uint32_t d, uint32_t data) {
    words(DATA + d - 1, {VT_BYREF | VT_I4, 0, data, 0});
  }
  std::unique_ptr<DBG_SHARED_T> block;
  dbg::DebuggeePart part;
};

uint32_t addressOf(const ResultType& r) {
  uint32_t a = 0;
  expr::ForKind(r.Kind(), [&](auto k) { a = r.template GetLvalue<k.value>().address; });
  return a;
}

std::string failure(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::logic_error& e) {
    return e.what();
  }
}
}  // namespace

TEST(Variables, EachClassAddressesItsStorage) {
  Tables m;
  m.cell(12, TYPE_INTEGER, 0);
  m.cell(22, TYPE_INTEGER, 0);
  m.cell(13, TYPE_NUMBER, 0x60000);     // declared STRING, holds a NUMBER now
  m.cell(14, TYPE_BOOLEAN, 1);
  m.cell(15, TYPE_REAL, 0x61000);
  struct Case {
    const char* name;
    int32_t typeClass, type;
    uint32_t index;
    int32_t level, kind;
    uint32_t address;
    bool cellForm;
  } cases[] = {
      {"global at 1", 4, TYPE_INTEGER, 1, 0, TYPE_INTEGER, DATA, false},
      {"global at 5", 4, TYPE_INTEGER, 5, 0, TYPE_INTEGER, DATA + 4, false},
      {"system integer", 6, TYPE_INTEGER, 3, 0, TYPE_INTEGER, SYSINT + 12, false},
      {"local 2 at base 10", 11, TYPE_INTEGER, 2, 0, TYPE_INTEGER, CELLS + 4 * 12, true},
      {"local 2 at base 20", 15, TYPE_INTEGER, 2, 1, TYPE_INTEGER, CELLS + 4 * 22, true},
      {"cell type wins", 11, TYPE_STRING, 3, 0, TYPE_NUMBER, 0x60000, true},
      {"BOOLEAN in its cell", 11, TYPE_BOOLEAN, 4, 0, TYPE_BOOLEAN, CELLS + 4 * 14, true},
      {"REAL behind its cell", 11, TYPE_REAL, 5, 0, TYPE_REAL, 0x61000, true},
      {"DATETIME", 4, TYPE_DATETIME, 9, 0, TYPE_DATETIME, DATA + 8, false},
      {"TIMESPAN as DATETIME", 4, TYPE_TIMESPAN, 9, 0, TYPE_TIMESPAN, DATA + 8, false},
      {"STRUCT global", 4, TYPE_STRUCT, 9, 0, TYPE_STRUCT, DATA + 8, false},
  };
  for (const Case& c : cases) {
    m.part.selectedLevel = c.level;
    ResultType r(c.typeClass, c.type, c.index);
    EXPECT_TRUE(r.IsLValue()) << c.name;
    EXPECT_EQ(r.Kind(), c.kind) << c.name;
    EXPECT_EQ(addressOf(r), c.address) << c.name;
    EXPECT_EQ(r.IsCellForm(), c.cellForm) << c.name;
    EXPECT_FALSE(r.Negated()) << c.name;
  }
}

TEST(Variables, LogicalsAreIndicatorsWithBit7Negated) {
  Tables m;
  m.bytes[INDICATORS + 2] = 1;
  m.cell(130, TYPE_LOGICAL, 0);
  // The class plays no part; a cell's index is made absolute first (120 + 10).
  struct Case {
    int32_t typeClass;
    uint32_t index;
    bool negated;
  } cases[] = {{4, 130, true}, {4, 2, false}, {9, 130, true}, {9, 2, false}, {11, 120, true}};
  for (const Case& c : cases) {
    ResultType r(c.typeClass, TYPE_LOGICAL, c.index);
    EXPECT_EQ(r.Kind(), TYPE_LOGICAL) << c.typeClass << "/" << c.index;
    EXPECT_EQ(addressOf(r), INDICATORS + 2) << c.typeClass << "/" << c.index;
    EXPECT_EQ(r.Negated(), c.negated) << c.typeClass << "/" << c.index;
    EXPECT_EQ(r.GetValue<TYPE_LOGICAL>(), !c.negated) << c.typeClass << "/" << c.index;
  }
  // Only the low byte's bit 7 counts.
  EXPECT_EQ(addressOf(ResultType(4, TYPE_LOGICAL, 0x102)), INDICATORS + 0x102);
  EXPECT_EQ(addressOf(ResultType(4, TYPE_LOGICAL, 0x182)), INDICATORS + 2);
}

TEST(Variables, ValuesAreReadThroughTheAddress) {
  Tables m;
  m.put32(DATA + 4, 1234);
  m.cell(12, TYPE_STRING, 0x62000);   // a cell string: a pointer to length and characters
  m.put32(0x62000, 3);
  m.put(0x62004, "abc");
  m.cell(13, TYPE_REAL, 0x61000);
  double half = 0.5;
  std::string raw(reinterpret_cast<const char*>(&half), sizeof half);
  m.put(0x61000, raw);
  EXPECT_EQ(ResultType(4, TYPE_INTEGER, 5).GetValue<TYPE_INTEGER>(), 1234);
  EXPECT_EQ(ResultType(11, TYPE_STRING, 2).GetValue<TYPE_STRING>(), "abc");
  EXPECT_EQ(ResultType(11, TYPE_STRING, 3).GetValue<TYPE_REAL>(), 0.5);
}

TEST(Variables, UnreadableTablesCountAsZero) {
  Tables m;
  m.bytes.erase(FRAMES + 12);   // the frame base cannot be read: the index stays
  m.cell(2, TYPE_INTEGER, 0);
  EXPECT_EQ(addressOf(ResultType(11, TYPE_INTEGER, 2)), CELLS + 8);
  for (int i = 0; i < 4; i++) m.bytes.erase(CELL_POINTER + i), m.bytes.erase(TYPE_POINTER + i);
  // No cell array (address 0) and no type array (type byte 0, STRING).
  ResultType r(11, TYPE_INTEGER, 2);
  EXPECT_EQ(r.Kind(), TYPE_STRING);
  EXPECT_EQ(addressOf(r), 8u);
  EXPECT_EQ(r.GetValue<TYPE_STRING>(), "");
  dbg::CDebuggeeContext::Get().SetPart(nullptr);
  EXPECT_EQ(addressOf(ResultType(4, TYPE_INTEGER, 1)), 0u);
}

TEST(Variables, RefusedReferences) {
  Tables m;
  m.cell(10, TYPE_UNASSIGNED, 0);
  m.cell(11, 26, 0);
  struct Case {
    int32_t typeClass, type;
    uint32_t index;
    std::string text;
  } cases[] = {
      {9, TYPE_INTEGER, 1, "unexpected type class"},
      {0, TYPE_STRING, 1, "unexpected type class"},
      {4, TYPE_UNASSIGNED, 1, "unhandled type"},
      {9, TYPE_UNASSIGNED, 1, "unhandled type"},
      {4, 26, 1, "unhandled type"},
      {4, -1, 1, "unhandled type"},
      {11, TYPE_INTEGER, 0, "unhandled type"},   // its cell says 23
      {11, TYPE_INTEGER, 1, "unhandled type"},   // its cell says 26
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure([&] { ResultType(c.typeClass, c.type, c.index); }), c.text) << c.typeClass << "/" << c.type;
}

TEST(Variables, ByReferenceVariants) {
  Tables m;
  // Offset 0x101: VT_BYREF without a record; 0x201: a reference to the
  // INTEGER cell 7 of class 11; 0x301: a reference to 0x201.
  m.words(DATA + 0x100, {VT_BYREF | VT_I4, 0, 0, 0});
  m.byReference(0x201, 0x70000);
  m.words(0x70000, {TYPE_INTEGER, 11, 7});
  m.cell(7, TYPE_INTEGER, 77);
  m.byReference(0x301, 0x70100);
  m.words(0x70100, {TYPE_VARIANT, 4, 0x201});
  // A plain VARIANT holding 5.
  m.words(DATA + 0x400, {VT_I4, 0, 5, 0});

  ResultType empty(4, TYPE_VARIANT, 0x101);
  EXPECT_EQ(empty.Kind(), TYPE_VARIANT);
  EXPECT_EQ(addressOf(empty), DATA + 0x100);
  ResultType plain(4, TYPE_VARIANT, 0x401);
  EXPECT_EQ(plain.Kind(), TYPE_VARIANT);
  EXPECT_EQ(addressOf(plain), DATA + 0x400);

  for (uint32_t d : {0x201u, 0x301u}) {
    ResultType r(4, TYPE_VARIANT, d);
    EXPECT_EQ(r.Kind(), TYPE_INTEGER) << d;
    EXPECT_TRUE(r.IsLValue() && r.IsCellForm()) << d;
    EXPECT_EQ(addressOf(r), CELLS + 4 * 7) << d;   // not moved by the frame base 10
    EXPECT_EQ(r.GetValue<TYPE_INTEGER>(), 77) << d;
  }
}

TEST(Variables, ByReferencePathsIntoStructsAndArrays) {
  Tables m;
  // A struct type at 0x11000: an INTEGER and an array of five INTEGERs
  // (type at offset 0x1201) four bytes on; the struct global at offset 0x301
  // has its record (descriptor, data) four bytes after its address.
  m.words(0x11000, {0, 24, 2, 0, TYPE_INTEGER, NONE, 0, 0, TYPE_ARRAY, 0x1201, 4});
  m.words(DATA + 0x1200, {TYPE_INTEGER, NONE, 0, 1, 5});
  m.words(DATA + 0x300 + 4, {0x11000, 0x12000, 0});
  m.words(0x12000, {1, 10, 20, 30, 40, 50});
  auto path = [&](uint32_t at, uint32_t steps, std::initializer_list<uint32_t> numbers) {
    m.words(at, {4, 0x301, 0, steps});
    uint32_t a = at + 16;
    for (uint32_t n : numbers) m.words(a, {n, 0}), a += 8;
  };
  path(0x71000, 2, {1, 3});
  m.byReference(0x401, 0x72000);
  m.words(0x72000, {TYPE_STRUCT, 0x71000, 0});

  ResultType e(4, TYPE_VARIANT, 0x401);
  EXPECT_EQ(e.Kind(), TYPE_INTEGER);
  EXPECT_TRUE(e.IsLValue() && e.IsCellForm());
  EXPECT_EQ(addressOf(e), 0x12010u);
  EXPECT_EQ(e.GetValue<TYPE_INTEGER>(), 40);

  // No steps: the struct variable itself.
  path(0x71100, 0, {});
  m.byReference(0x501, 0x72100);
  m.words(0x72100, {TYPE_STRUCT, 0x71100, 0});
  ResultType s(4, TYPE_VARIANT, 0x501);
  EXPECT_EQ(s.Kind(), TYPE_STRUCT);
  EXPECT_EQ(addressOf(s), DATA + 0x300);
  EXPECT_EQ(s.GetValue<TYPE_STRUCT>().Data(), 0x12000u);

  // One step: the array member, an rvalue view of its five elements.
  path(0x71200, 1, {1});
  m.byReference(0x601, 0x72200);
  m.words(0x72200, {TYPE_STRUCT, 0x71200, 0});
  ResultType a(4, TYPE_VARIANT, 0x601);
  EXPECT_EQ(a.Kind(), TYPE_ARRAY);
  EXPECT_EQ(a.GetValue<TYPE_ARRAY>().ArrayElementCount(), 5);

  // No path record: an empty struct.
  m.byReference(0x701, 0x72300);
  m.words(0x72300, {TYPE_STRUCT, 0, 0});
  EXPECT_EQ(ResultType(4, TYPE_VARIANT, 0x701).GetValue<TYPE_STRUCT>().Descriptor(), 0u);
}

TEST(Variables, DamagedReferencesEndWithUnhandledType) {
  Tables m;
  // A path of 65 steps (each selecting member 0 of the struct, which would
  // otherwise read on), a variant that refers to itself, a record of type 23
  // and a record that cannot be read (class 0, type 0).
  m.words(0x11000, {0, 4, 1, 0, TYPE_INTEGER, NONE, 0});
  m.words(DATA + 0x300 + 4, {0x11000, 0x12000, 0});
  m.words(0x71000, {4, 0x301, 0, 65});
  m.byReference(0x401, 0x72000);
  m.words(0x72000, {TYPE_STRUCT, 0x71000, 0});
  m.byReference(0x501, 0x72100);
  m.words(0x72100, {TYPE_VARIANT, 4, 0x501});
  m.byReference(0x601, 0x72200);
  m.words(0x72200, {TYPE_UNASSIGNED, 4, 1});
  m.byReference(0x701, 0x7F000);
  EXPECT_EQ(failure([] { ResultType(4, TYPE_VARIANT, 0x401); }), "unhandled type");
  EXPECT_EQ(failure([] { ResultType(4, TYPE_VARIANT, 0x501); }), "unhandled type");
  EXPECT_EQ(failure([] { ResultType(4, TYPE_VARIANT, 0x601); }), "unhandled type");
  EXPECT_EQ(failure([] { ResultType(4, TYPE_VARIANT, 0x701); }), "unexpected type class");
  // 64 steps are walked.
  m.put32(0x71000 + 12, 64);
  EXPECT_EQ(failure([] { ResultType(4, TYPE_VARIANT, 0x401); }), "");
}
