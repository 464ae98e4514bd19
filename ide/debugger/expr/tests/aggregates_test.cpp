// Array and struct views over a byte map laid out as the program's data area.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"

namespace {
using expr::CMXArray;
using expr::CMXStruct;
using expr::ResultType;

// Offsets count from 1: a type at offset 0x100 starts at 0x100FF.
const uint32_t B = 0x10000;   // the data area; offset d lies at B + d - 1
enum : uint32_t { NONE = 0xFFFFFFFFu };

// A byte map with a shared block naming the data area.
struct DataArea : FakeMemory {
  // The context is given the address of part, so only one DataArea can be current at a time: a
  // second one alive would replace the first.
  DataArea() : block(new DBG_SHARED_T{}) {
    block->dataAddress = B;
    part.view = block.get();
    dbg::CDebuggeeContext::Get().SetPart(&part);
  }
  // Runs before part and block are destroyed, so the context is not left pointing at a dead part
  // when the next test starts.
  ~DataArea() { dbg::CDebuggeeContext::Get().SetPart(nullptr); }
  void put16(uint32_t a, uint16_t v) { bytes[a] = uint8_t(v), bytes[a + 1] = uint8_t(v >> 8); }
  void words(uint32_t a, std::initializer_list<uint32_t> ws) {
    for (uint32_t w : ws) put32(a, w), a += 4;
  }
  // A name text in the data area at offset d.
  uint32_t name(uint32_t d, const std::string& text) {
    // The zero byte is built as a string of length 1 because appending the literal "\0" would add
    // nothing.
    put(B + d - 1, text + std::string(1, '\0'));
    return d;
  }
  // A struct type at offset d: name, size, then (name, type, reference, offset) per member.
  void structType(uint32_t d, uint32_t nameOffset, uint32_t size, std::vector<std::array<uint32_t, 4>> members) {
    words(B + d - 1, {nameOffset, size, uint32_t(members.size())});
    for (size_t i = 0; i < members.size(); i++) {
      auto& m = members[i];
      // The header is three words, 12 bytes, and each member takes 16: member 2 starts 12 + 32 =
      // 44 bytes into the type.
      words(B + d - 1 + 12 + 16 * uint32_t(i), {m[0], m[1], m[2], m[3]});
    }
  }
  std::unique_ptr<DBG_SHARED_T> block;
  dbg::DebuggeePart part;
};

std::string thrown(const CMXArray& a, int32_t index) {
  try {
    a.ReadArrayElement(index);
    return "";
  } catch (const std::logic_error& e) {
    return e.what();
  }
}
}  // namespace

TEST(Arrays, ADynamicArrayOfIntegers) {
  DataArea m;
  // The words are element type, type reference, next level, number of dimensions and one size per
  // dimension, where 0 marks a dynamic one.
  m.words(0x2000, {3, NONE, 0, 1, 0});           // INTEGER, one dynamic dimension
  m.words(0x2100, {0x2000, 20, 32, 0x3000, 0});  // the array record: 20 bytes used
  m.words(0x3000, {10, 20, 30, 40, 50});
  CMXArray a = CMXArray::FromRecord(0x2100);
  // 20 used bytes / 4 bytes per INTEGER = 5; the 32 in the record plays no part in the count.
  EXPECT_EQ(a.ArrayElementCount(), 5);
  EXPECT_EQ(a.Text(), "Array of 5 elements");
  ResultType e = a.ReadArrayElement(4);
  EXPECT_TRUE(e.IsLValue() && e.IsCellForm());
  EXPECT_EQ(e.GetValue<TYPE_INTEGER>(), 50);
  for (int32_t bad : {5, -1}) EXPECT_EQ(thrown(a, bad), "Array index out of bounds") << bad;

  m.words(0x2200, {0x2000, 0, 0, 0x3000, 0});    // nothing used
  CMXArray empty = CMXArray::FromRecord(0x2200);
  EXPECT_EQ(empty.ArrayElementCount(), 0);
  EXPECT_EQ(empty.Text(), "Array of 0 elements");
  EXPECT_EQ(thrown(empty, 0), "Bad array pointer");
  EXPECT_EQ(thrown(CMXArray::FromRecord(0), 0), "Bad array pointer");

  m.words(0x2300, {0x2000, 4, 0, 0x3000, 0});
  EXPECT_EQ(CMXArray::FromRecord(0x2300).Text(), "Array of 1 element");
}

TEST(Structs, MembersOfEveryShape) {
  DataArea m;
  const uint32_t shorts = 0x100, dynamic = 0x140, person = 0x180, shape = 0x200;
  m.words(B + shorts - 1, {13, NONE, 0, 2, 3, 4});   // SHORT[3][4]
  m.words(B + dynamic - 1, {3, NONE, 0, 1, 0});      // INTEGER[]
  m.structType(person, m.name(0x20, "Person"), 8, {{m.name(0x30, "Name"), 0, NONE, 0}, {m.name(0x38, "Other"), 3, NONE, 4}});
  m.structType(shape, m.name(0x40, "Shape"), 72,
               {{m.name(0x48, "grid"), 21, shorts, 0},     // 24 bytes in place
                {m.name(0x50, "list"), 21, dynamic, 24},   // a pointer, 0: unassigned
                {m.name(0x58, "flag"), 6, NONE, 28},
                {m.name(0x60, "big"), 4, NONE, 29},
                {m.name(0x68, "var"), 24, NONE, 40},
                {m.name(0x70, "who"), 19, person, 56},
                {m.name(0x78, "at"), 8, NONE, 64}});
  const uint32_t data = 0x5000;
  m.put(data, std::string(72, '\0'));
  // Row 1 starts at 1 * 4 * 2 = 8 bytes and element 2 lies 4 further: 12.
  m.put16(data + 12, 77);                     // grid[1][2]
  m.put(data + 28, "\x02");
  m.words(data + 29, {5, 1});                 // big = 2^32 + 5
  m.words(data + 56, {0x6000, 9});            // who: the pointer to "Name"'s text record, Other 9
  m.words(0x6000, {2});
  m.put(0x6004, "hi");
  m.put16(data + 64, 13), m.put16(data + 66, 14), m.put16(data + 68, 15);
  CMXStruct s(B + shape - 1, data);

  EXPECT_EQ(s.StructMemberCount(), 7);
  EXPECT_EQ(s.StructTypeName(), "Shape");
  EXPECT_EQ(s.Text(), "(struct Shape )");
  EXPECT_EQ(s.StructMemberName(1), "list");
  EXPECT_EQ(s.StructMemberName(7), "");

  CMXArray grid = s.ReadStructMember(0).GetValue<TYPE_ARRAY>();
  EXPECT_EQ(grid.Size(), 24u);
  EXPECT_EQ(grid.ArrayElementCount(), 3);
  // One index into two dimensions gives a view of a row, not a value: 24 / 3 = 8 bytes, starting 1
  // * 8 bytes into the grid, with the second dimension's 4 as its count.
  CMXArray row = grid.ReadArrayElement(1).GetValue<TYPE_ARRAY>();
  EXPECT_EQ(row.Dimension(), 1);
  EXPECT_EQ(row.Size(), 8u);
  EXPECT_EQ(row.Offset(), 8u);
  EXPECT_EQ(row.ArrayElementCount(), 4);
  EXPECT_EQ(row.ReadArrayElement(2).GetValue<TYPE_SHORT>(), 77);

  // The pointer at data + 24 is still 0 from the fill, which reads as an array with no elements
  // instead of a failure.
  CMXArray list = s.ReadStructMember(1).GetValue<TYPE_ARRAY>();
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_EQ(list.ArrayElementCount(), 0);

  // LOGICAL, BIGINT and TIME members are read where they lie; a VARIANT
  // gives the value it holds, read when the member is.
  EXPECT_TRUE(s.ReadStructMember(2).GetValue<TYPE_LOGICAL>());
  EXPECT_EQ(s.ReadStructMember(3).GetValue<TYPE_BIGINT>(), (int64_t(1) << 32) + 5);
  m.words(data + 40, {VT_I4, 0, 31});
  ResultType var = s.ReadStructMember(4);
  // Overwrites the value word at 40 + 8 after the read. var must still give 31, so it holds a copy
  // and not an address.
  m.words(data + 48, {32});
  EXPECT_FALSE(var.IsLValue());
  EXPECT_EQ(var.GetValue<TYPE_INTEGER>(), 31);
  dbg::TIME_STRUCT t = s.ReadStructMember(6).GetValue<TYPE_TIME>();
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 131415);

  CMXStruct who = s.ReadStructMember(5).GetValue<TYPE_STRUCT>();
  EXPECT_EQ(who.StructTypeName(), "Person");
  EXPECT_EQ(who.ReadStructMember(0).GetValue<TYPE_STRING>(), "hi");
  EXPECT_EQ(who.ReadStructMember(1).GetValue<TYPE_INTEGER>(), 9);
  // Names match whole and without regard to case: a shorter or longer text such as Nam or Names
  // finds nothing.
  struct Find {
    const char* name;
    int32_t index;
  } finds[] = {{"NAME", 0}, {"name", 0}, {"Nam", -1}, {"other", 1}, {"Names", -1}, {"", -1}};
  for (const Find& f : finds) EXPECT_EQ(who.FindStructMember(f.name), f.index) << f.name;
  // Unlike an array element, a member index out of range does not throw but gives a result of kind
  // -1.
  for (int32_t bad : {2, -1}) EXPECT_EQ(who.ReadStructMember(bad).Kind(), -1) << bad;
}

TEST(Structs, TheEmptyStruct) {
  DataArea m;
  for (const CMXStruct& s : {CMXStruct(), CMXStruct::FromRecord(0)}) {
    EXPECT_EQ(s.StructMemberCount(), 0);
    EXPECT_EQ(s.StructTypeName(), "???");
    EXPECT_EQ(s.Text(), "(struct ??? )");
    EXPECT_EQ(s.FindStructMember("x"), -1);
    EXPECT_EQ(s.StructMemberName(0), "");
    EXPECT_EQ(s.ReadStructMember(0).Kind(), -1);
  }
  // The answers above must come without touching memory, since a struct without a type has no
  // address to read.
  EXPECT_EQ(m.reads, 0);
}

TEST(Arrays, ElementsThatAreStructsOrArrays) {
  DataArea m;
  const uint32_t point = 0x100;
  m.structType(point, m.name(0x20, "Point"), 8, {{m.name(0x28, "x"), 3, NONE, 0}, {m.name(0x2c, "y"), 3, NONE, 4}});
  m.words(0x2000, {19, point, 0, 1, 0});          // Point[]
  m.words(0x3000, {1, 2, 3, 4});
  CMXArray points(0, 0x2000, 0, 16, 0x3000);
  EXPECT_EQ(points.ArrayElementCount(), 2);
  CMXStruct second = points.ReadArrayElement(1).GetValue<TYPE_STRUCT>();
  // Point is 8 bytes, so element 1 starts at 0x3000 + 8 and its y, 4 further, is the 4 at 0x300C.
  EXPECT_EQ(second.Data(), 0x3008u);
  EXPECT_EQ(second.ReadStructMember(second.FindStructMember("Y")).GetValue<TYPE_INTEGER>(), 4);

  // An array of arrays: each element an array record; the inner type is the
  // outer descriptor's next level.
  m.words(0x2100, {3, NONE, 0, 1, 0});            // INTEGER[]
  m.words(0x2200, {21, NONE, 0x2100, 1, 2});      // (INTEGER[])[2]
  // Two records of 20 bytes, which is the 40 given to outer. The first has 8 used bytes, 2
  // INTEGERs, and a descriptor word of 0, so the element type has to come from outer's descriptor;
  // the second is all 0 and counts as empty.
  m.words(0x4000, {0, 8, 8, 0x3000, 0, 0, 0, 0, 0, 0});
  CMXArray outer(0, 0x2200, 0, 40, 0x4000);
  CMXArray inner = outer.ReadArrayElement(0).GetValue<TYPE_ARRAY>();
  EXPECT_EQ(inner.ArrayElementCount(), 2);
  EXPECT_EQ(inner.ReadArrayElement(1).GetValue<TYPE_INTEGER>(), 2);
  EXPECT_EQ(outer.ReadArrayElement(1).GetValue<TYPE_ARRAY>().ArrayElementCount(), 0);
}
