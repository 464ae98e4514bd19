// Struct members and array elements selected from results: the operands
// accepted, variants unwrapped, the index converted and the failure texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/Selectors.h"

namespace {
using namespace expr;

const uint32_t B = 0x10000;   // the data area; offset d lies at B + d - 1
// The areas lie far enough apart that no block written below runs into the next one. NONE fills
// the descriptor word that follows the kind of a member or element.
enum : uint32_t { NONE = 0xFFFFFFFFu, STRUCT_TYPE = 0x11000, STRUCT_DATA = 0x12000, ARRAY_RECORD = 0x13000,
                  ARRAY_DATA = 0x14000, GRID_RECORD = 0x15000, GRID_DATA = 0x16000 };

// A struct type "point" of x (INTEGER) and y (REAL) at STRUCT_TYPE with x = 7;
// a dynamic array of 20 INTEGERs i * 10; a fixed 2 x 3 array of INTEGERs.
struct Program : FakeMemory {
  // The part points into the block, so the view is set before the context learns of the part. The
  // tests must keep a Program alive while they select, even where they never use the variable.
  Program() : block(new DBG_SHARED_T{}) {
    block->dataAddress = B;
    part.view = block.get();
    dbg::CDebuggeeContext::Get().SetPart(&part);
    // Offset 0x10 is the start of "point"; its six bytes put "x" at 0x16 and "y" at 0x18, the name
    // offsets used in the struct type below. Moving or renaming one means changing those too.
    put(B + 0x10 - 1, std::string("point\0x\0y\0", 10));
    // The name, the size of 12 bytes and the member count 2 come first, then four words for each
    // member: name offset, kind, NONE and the place in the data. x takes bytes 0 to 3 and y the
    // eight from 4.
    words(STRUCT_TYPE, {0x10, 12, 2, 0x16, TYPE_INTEGER, NONE, 0, 0x18, TYPE_REAL, NONE, 4});
    words(STRUCT_DATA, {7, 0, 0});
    words(B + 0x100 - 1, {TYPE_INTEGER, NONE, 0, 1, 0});
    // The descriptor has one dimension of extent 0, so the element count has to come from the
    // record: 80 bytes of 4-byte INTEGERs make 20.
    words(ARRAY_RECORD, {B + 0x100 - 1, 80, 80, ARRAY_DATA, 0});
    for (uint32_t i = 0; i < 20; i++) put32(ARRAY_DATA + 4 * i, 10 * i);
    words(B + 0x200 - 1, {TYPE_INTEGER, NONE, 0, 2, 2, 3});
    words(GRID_RECORD, {B + 0x200 - 1, 24, 24, GRID_DATA, 0});
    // The elements count up row by row, so a value tells its place: row 1, column 2 is 1 * 3 + 2 =
    // 5 and holds 105.
    for (uint32_t i = 0; i < 6; i++) put32(GRID_DATA + 4 * i, 100 + i);
  }
  // The context keeps a bare pointer to the part, which must be withdrawn before the members are
  // destroyed or the next test would find a dangling one.
  ~Program() { dbg::CDebuggeeContext::Get().SetPart(nullptr); }
  void words(uint32_t a, std::initializer_list<uint32_t> ws) {
    for (uint32_t w : ws) put32(a, w), a += 4;
  }
  std::unique_ptr<DBG_SHARED_T> block;
  dbg::DebuggeePart part;
};

ResultType point() { return ResultType(TYPE_STRUCT, CMXStruct(STRUCT_TYPE, STRUCT_DATA)); }
ResultType list() { return ResultType(TYPE_ARRAY, CMXArray::FromRecord(ARRAY_RECORD)); }
ResultType grid() { return ResultType(TYPE_ARRAY, CMXArray::FromRecord(GRID_RECORD)); }

// The prefix records which exception class was thrown, since the selectors use both: runtime
// errors for wrong operands and failed conversions, logic errors for bounds and bad pointers. Any
// other exception escapes and fails the test.
std::string failure(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic: ") + e.what();
  }
}
}  // namespace

TEST(Selectors, StructMembersByNameInAnyCase) {
  Program m;
  // The type stores the name in lower case, so "X" is found only if the comparison ignores case.
  for (const char* name : {"x", "X"}) {
    ResultType x = StructMemberOperation(point(), name);
    EXPECT_TRUE(x.IsLValue() && x.IsCellForm()) << name;
    EXPECT_EQ(x.GetValue<TYPE_INTEGER>(), 7) << name;
  }
  EXPECT_EQ(StructMemberOperation(point(), "Y").Kind(), TYPE_REAL);
  EXPECT_EQ(failure([] { StructMemberOperation(point(), "z"); }),
            "runtime: 'z': undefined symbol, no such struct member");
  EXPECT_EQ(failure([] { StructMemberOperation(ResultType(TYPE_INTEGER, 1), "x"); }),
            "runtime: Left of '.x' is not of type struct or table");
  EXPECT_EQ(failure([] { StructMemberOperation(list(), "x"); }),
            "runtime: Left of '.x' is not of type struct or table");
}

TEST(Selectors, ElementIndexesConvertToInt) {
  Program m;
  struct Case {
    const char* name;
    ResultType index;
    std::string failure;
    int32_t value;
  } cases[] = {
      {"text 3", ResultType(TYPE_STRING, std::string("3")), "", 30},
      {"text $10", ResultType(TYPE_STRING, std::string("$10")), "", 160},
      {"real 2.9", ResultType(TYPE_REAL, 2.9), "", 20},
      {"LOGICAL true", ResultType(TYPE_LOGICAL, true), "", 10},
      {"last", ResultType(TYPE_INTEGER, 19), "", 190},
      {"-1", ResultType(TYPE_INTEGER, -1), "logic: Array index out of bounds", 0},
      {"n", ResultType(TYPE_INTEGER, 20), "logic: Array index out of bounds", 0},
      {"text abc", ResultType(TYPE_STRING, std::string("abc")), "runtime: type conversion error", 0},
      {"no index", ResultType(), "logic: unhandled type", 0},
  };
  // Each index becomes an int and the element holds ten times it. "$10" is hexadecimal, 16, and
  // gives 160; 2.9 is cut to 2 and gives 20; true counts as 1. The bounds apply after the
  // conversion: 19 is the last element and 20 is refused.
  for (const Case& c : cases) {
    ResultType e;
    EXPECT_EQ(failure([&] { e = ArrayElementOperation(list(), c.index); }), c.failure) << c.name;
    // After an expected failure e is still the default result, and reading it would throw outside
    // failure().
    if (!c.failure.empty()) continue;
    EXPECT_TRUE(e.IsLValue() && e.IsCellForm()) << c.name;
    EXPECT_EQ(e.GetValue<TYPE_INTEGER>(), c.value) << c.name;
  }
  // The left operand has the right kind here, so the check for an array passes and the failure
  // comes from the empty array itself.
  EXPECT_EQ(failure([] { ArrayElementOperation(ResultType(TYPE_ARRAY, CMXArray()), ResultType(TYPE_INTEGER, 0)); }),
            "logic: Bad array pointer");
  EXPECT_EQ(failure([] { ArrayElementOperation(ResultType(TYPE_INTEGER, 1), ResultType(TYPE_INTEGER, 0)); }),
            "runtime: Left of '[' is not of type array");
  EXPECT_EQ(failure([] { ArrayElementOperation(point(), ResultType(TYPE_INTEGER, 0)); }),
            "runtime: Left of '[' is not of type array");
}

TEST(Selectors, ATwoDimensionalArrayTakesTwoIndexes) {
  Program m;
  // One index into two dimensions selects row 1 as an array value of its own, not an lvalue. The
  // second index then applies to that row.
  ResultType row = ArrayElementOperation(grid(), ResultType(TYPE_INTEGER, 1));
  EXPECT_EQ(row.Kind(), TYPE_ARRAY);
  EXPECT_FALSE(row.IsLValue());
  EXPECT_EQ(row.GetValue<TYPE_ARRAY>().ArrayElementCount(), 3);
  ResultType e = ArrayElementOperation(row, ResultType(TYPE_INTEGER, 2));
  EXPECT_TRUE(e.IsLValue() && e.IsCellForm());
  EXPECT_EQ(e.GetValue<TYPE_INTEGER>(), 105);
  // Index 3 is below the 6 elements of the whole array and is still refused, because the bound is
  // the row's own extent of 3.
  EXPECT_EQ(failure([&] { ArrayElementOperation(row, ResultType(TYPE_INTEGER, 3)); }),
            "logic: Array index out of bounds");
}

TEST(Selectors, VariantsAreUnwrapped) {
  Program m;
  // A VARIANT holding the struct record at 0x17000, one holding 5, one
  // holding the array record.
  m.words(0x17000, {STRUCT_TYPE, STRUCT_DATA, 0});
  // The first word of each VARIANT is its type and the third its value: an address for the struct
  // and the array, the number itself for VT_I4. The 16-byte spacing keeps the three apart.
  m.words(0x18000, {VT_RECORD, 0, 0x17000, 0});
  m.words(0x18010, {VT_I4, 0, 5, 0});
  m.words(0x18020, {VT_ARRAY, 0, ARRAY_RECORD, 0});
  ResultType holdsStruct = ResultType::Lvalue(TYPE_VARIANT, 0x18000, false);
  ResultType holdsNumber = ResultType::Lvalue(TYPE_VARIANT, 0x18010, false);
  ResultType holdsArray = ResultType::Lvalue(TYPE_VARIANT, 0x18020, false);
  EXPECT_EQ(StructMemberOperation(holdsStruct, "x").GetValue<TYPE_INTEGER>(), 7);
  // Unwrapping gives an INTEGER, which then meets the same check and the same text as an INTEGER
  // given directly.
  EXPECT_EQ(failure([&] { StructMemberOperation(holdsNumber, "x"); }),
            "runtime: Left of '.x' is not of type struct or table");
  EXPECT_EQ(ArrayElementOperation(holdsArray, ResultType(TYPE_INTEGER, 4)).GetValue<TYPE_INTEGER>(), 40);
  EXPECT_EQ(failure([&] { ArrayElementOperation(holdsNumber, ResultType(TYPE_INTEGER, 0)); }),
            "runtime: Left of '[' is not of type array");
  // The index is converted as it is: a VARIANT index through its text.
  EXPECT_EQ(ArrayElementOperation(list(), holdsNumber).GetValue<TYPE_INTEGER>(), 50);
}
