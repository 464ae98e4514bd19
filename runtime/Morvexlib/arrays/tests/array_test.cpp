// Array values: sharing and copy on write, growth of dynamic arrays, index
// checks, the compatibility rules with their texts, chains for dynamic inner
// dimensions, slices and the release of texts when an array shrinks.
#include "structenv.h"

namespace {
using ArrayTest = StructArrTest;

// Two variables over one descriptor show the full cycle: share on assignment, split on the first
// write.
TEST_F(ArrayTest, AssignedArrayIsCopiedOnFirstChange) {
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = arrayVar(desc), c = arrayVar(desc);
  uint32_t aWhole = ref(a, desc), cWhole = ref(c, desc);
  uint32_t a1 = ref(a, desc, {1}), c1 = ref(c, desc, {1});
  install();
  // Writing index 1 into an empty dynamic array first grows it to two elements.
  storeInt(a1, 7);
  assign(cWhole, aWhole, TYPE_ARRAY);
  ASSERT_EQ(pendingError(), 0);
  EXPECT_EQ(arrayAt(a)->data, arrayAt(c)->data);   // shared after assignment
  // Loading for the assignment left a share in the register, which would otherwise be counted on
  // the next line.
  arrSetDescriptor(&valReg.arrayValue, nullptr);   // the register lets go of its share
  EXPECT_EQ(*arrayAt(a)->refCount, 2);

  // The write gives c storage of its own, so a keeps its 7 and both counts fall to 1.
  storeInt(c1, 99);
  EXPECT_EQ(loadInt(c1), 99);
  EXPECT_EQ(loadInt(a1), 7);
  EXPECT_NE(arrayAt(a)->data, arrayAt(c)->data);
  EXPECT_EQ(*arrayAt(a)->refCount, 1);
  EXPECT_EQ(*arrayAt(c)->refCount, 1);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ArrayTest, WritingBeyondTheEndOfADynamicArrayGrowsIt) {
  uint32_t ints = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t texts = b.addArrayDesc(PB_STRING, DESC_NONE, {0});
  uint32_t n = arrayVar(ints), t = arrayVar(texts);
  uint32_t n10 = ref(n, ints, {10}), n11 = ref(n, ints, {11}), t10 = ref(t, texts, {10});
  std::vector<uint32_t> nRefs, tRefs;
  for (int32_t i = 0; i < 10; ++i) nRefs.push_back(ref(n, ints, {i}));
  for (int32_t i = 0; i < 10; ++i) tRefs.push_back(ref(t, texts, {i}));
  install();
  // Index 10 on an empty array makes 11 elements. The ten skipped ones must read as 0 or as empty
  // text.
  storeInt(n10, 5);
  storeText(t10, "last");
  ASSERT_EQ(pendingError(), 0);
  EXPECT_EQ(arrDimSize(arrayAt(n), 0), 11);
  EXPECT_EQ(arrDimSize(arrayAt(t), 0), 11);
  EXPECT_EQ(loadInt(n10), 5);
  EXPECT_EQ(loadText(t10), "last");
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(loadInt(nRefs[i]), 0) << i;
    EXPECT_EQ(loadText(tRefs[i]), "") << i;
  }
  EXPECT_EQ(pendingError(), 0);
  // Reading past the end never grows an array; index 11 is one beyond the last.
  loadInt(n11);
  EXPECT_EQ(pendingError(), VAL_ERR_INDEX);
}

TEST_F(ArrayTest, IndexOutOfRangePosts4509) {
  uint32_t fixed = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3});
  uint32_t dynamic = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t f = arrayVar(fixed), d = arrayVar(dynamic);
  struct Case {
    uint32_t ref;
    bool write;
    int expected;
  };
  // Fixed arrays refuse index 3 of 3 for reading and writing alike. A dynamic array refuses a read
  // while empty and a negative index even for a write.
  const Case cases[] = {
      {ref(f, fixed, {3}), false, VAL_ERR_INDEX},  {ref(f, fixed, {3}), true, VAL_ERR_INDEX},
      {ref(f, fixed, {-1}), false, VAL_ERR_INDEX}, {ref(f, fixed, {-1}), true, VAL_ERR_INDEX},
      {ref(f, fixed, {2}), false, 0},              {ref(f, fixed, {2}), true, 0},
      {ref(d, dynamic, {0}), false, VAL_ERR_INDEX}, {ref(d, dynamic, {-1}), true, VAL_ERR_INDEX},
  };
  install();
  for (const Case& c : cases) {
    // Clears the previous case's error, which would otherwise be taken for this one's.
    errClear();
    if (c.write) storeInt(c.ref, 1);
    else loadInt(c.ref);
    EXPECT_EQ(pendingError(), c.expected) << "ref " << c.ref << (c.write ? " write" : " read");
  }
  EXPECT_EQ(arrayAt(d)->used, 0u);   // a failed write does not grow
}

TEST_F(ArrayTest, IncompatibleArraysPost4381WithTheirTypes) {
  uint32_t i3 = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3});
  uint32_t i4 = b.addArrayDesc(PB_INTEGER, DESC_NONE, {4});
  uint32_t r3 = b.addArrayDesc(PB_REAL, DESC_NONE, {3});
  uint32_t i33 = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3, 3});
  uint32_t src = arrayVar(i3), toI4 = arrayVar(i4), toR3 = arrayVar(r3), toI33 = arrayVar(i33);
  struct Case {
    uint32_t to, desc;
    const char* text;
  };
  // The message gives the source type first and counts dimensions from 0. Each target differs from
  // INTEGER[3] in one respect: length, element type or number of dimensions.
  const Case cases[] = {
      {toI4, i4, "Incompatible size of 0. dimension - Cannot convert array of 'INTEGER[3]' to array of 'INTEGER[4]'"},
      {toR3, r3, "Incompatible data type - Cannot convert array of 'INTEGER[3]' to array of 'REAL[3]'"},
      {toI33, i33,
       "Incompatible number of dimensions - Cannot convert array of 'INTEGER[3]' to array of 'INTEGER[3][3]'"},
  };
  uint32_t whole = ref(src, i3);
  std::vector<uint32_t> targets;
  for (const Case& c : cases) targets.push_back(ref(c.to, c.desc));
  uint32_t one = ref(toI4, i4, {1});
  install();
  for (size_t k = 0; k < std::size(cases); ++k) {
    errClear();
    // This goes into the INTEGER[4] target, whose value is read again after the loop to show that
    // a refused assignment leaves its target unchanged.
    storeInt(one, 8);   // keeps its value through the failed assignment
    assign(targets[k], whole, TYPE_ARRAY);
    EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
    EXPECT_EQ(extra(), cases[k].text);
  }
  errClear();
  EXPECT_EQ(loadInt(one), 8);
}

TEST_F(ArrayTest, FixedArrayAssignedToDynamicOneIsShared) {
  uint32_t i3 = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3});
  uint32_t open = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t src = arrayVar(i3), dst = arrayVar(open);
  uint32_t s2 = ref(src, i3, {2}), whole = ref(src, i3), target = ref(dst, open);
  install();
  storeInt(s2, 4);
  assign(target, whole, TYPE_ARRAY);
  ASSERT_EQ(pendingError(), 0);
  // No elements are copied: the open array takes over the fixed array's storage, and its length
  // reads as 3.
  EXPECT_EQ(arrayAt(dst)->data, arrayAt(src)->data);
  EXPECT_EQ(arrDimSize(arrayAt(dst), 0), 3);
}

TEST_F(ArrayTest, DynamicSecondDimensionMakesRowsThatGrowOnTheirOwn) {
  // The outer dimension is fixed at two, while each row is a dynamic array with storage of its
  // own.
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {2, 0});
  uint32_t v = arrayVar(desc);
  uint32_t r0c5 = ref(v, desc, {0, 5}), r1c1 = ref(v, desc, {1, 1}), r0 = ref(v, desc, {0}),
           r1 = ref(v, desc, {1}), r1c5 = ref(v, desc, {1, 5});
  install();
  storeInt(r0c5, 50);
  storeInt(r1c1, 11);
  ASSERT_EQ(pendingError(), 0);
  // The value now carries a chain of two one-dimensional levels instead of the declared {2, 0}, so
  // the total is still 2.
  const void* chain = arrayAt(v)->descriptor;
  EXPECT_EQ(arrTotalDims(chain), 2u);
  EXPECT_EQ(arrElemType(chain), TYPE_ARRAY);
  EXPECT_EQ(arrDimSize(arrayAt(v), 0), 2);
  // A reference with one index names a whole row. Writing index 5 gave row 0 six elements, and
  // index 1 gave row 1 two.
  EXPECT_EQ(arrOperandDimSize(valElementRefAt(int32_t(r0))), 6);
  EXPECT_EQ(arrOperandDimSize(valElementRefAt(int32_t(r1))), 2);
  EXPECT_EQ(loadInt(r0c5), 50);
  EXPECT_EQ(loadInt(r1c1), 11);
  EXPECT_EQ(pendingError(), 0);
  loadInt(r1c5);   // row 1 has only two elements
  EXPECT_EQ(pendingError(), VAL_ERR_INDEX);
}

TEST_F(ArrayTest, ShrinkingReleasesDroppedTextsAndGrowingGivesEmptyOnes) {
  uint32_t desc = b.addArrayDesc(PB_STRING, DESC_NONE, {0});
  uint32_t v = arrayVar(desc);
  std::vector<uint32_t> refs;
  for (int32_t i = 0; i < 4; ++i) refs.push_back(ref(v, desc, {i}));
  install();
  for (int i = 0; i < 4; ++i) storeText(refs[i], ("text " + std::to_string(i)).c_str());
  ASSERT_EQ(arrDimSize(arrayAt(v), 0), 4);
  // Dropping three elements must also free their text blocks. One element of 4 bytes remains, and
  // the capacity shrinks with it.
  ASSERT_EQ(arrResize(arrayAt(v), 1), 1);   // the three dropped blocks go (leak checking sees it)
  EXPECT_EQ(arrayAt(v)->used, 4u);
  EXPECT_EQ(arrayAt(v)->capacity, 4u);
  // Elements added again must be empty rather than show the pointers of the freed texts.
  ASSERT_EQ(arrResize(arrayAt(v), 3), 1);
  EXPECT_EQ(loadText(refs[0]), "text 0");
  EXPECT_EQ(loadText(refs[1]), "");
  EXPECT_EQ(loadText(refs[2]), "");
  // A negative size is taken as empty, and the storage goes altogether.
  ASSERT_EQ(arrResize(arrayAt(v), -5), 1);
  EXPECT_EQ(arrayAt(v)->data, nullptr);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ArrayTest, ResizingASharedArrayCopiesItFirst) {
  uint32_t desc = b.addArrayDesc(PB_STRING, DESC_NONE, {0});
  uint32_t a = arrayVar(desc), c = arrayVar(desc);
  uint32_t a0 = ref(a, desc, {0}), c0 = ref(c, desc, {0});
  uint32_t aWhole = ref(a, desc), cWhole = ref(c, desc);
  install();
  storeText(a0, "kept");
  assign(cWhole, aWhole, TYPE_ARRAY);
  // Without a copy first, emptying c would also release the text that a still holds.
  ASSERT_EQ(arrResize(arrayAt(c), 0), 1);
  EXPECT_EQ(loadText(a0), "kept");
  EXPECT_EQ(arrDimSize(arrayAt(c), 0), 0);
  loadText(c0);
  EXPECT_EQ(pendingError(), VAL_ERR_INDEX);
}

TEST_F(ArrayTest, RowOfATwoDimensionalArrayLoadsAndStoresAsASlice) {
  uint32_t grid = b.addArrayDesc(PB_INTEGER, DESC_NONE, {2, 3});
  uint32_t row = b.addArrayDesc(PB_INTEGER, DESC_NONE, {3});
  uint32_t g = arrayVar(grid), r = arrayVar(row);
  uint32_t g12 = ref(g, grid, {1, 2}), g1 = ref(g, grid, {1}), g0 = ref(g, grid, {0}), g02 = ref(g, grid, {0, 2});
  uint32_t rWhole = ref(r, row), r2 = ref(r, row, {2});
  install();
  storeInt(g12, 12);
  // Index {1} on a {2, 3} grid is a slice of three integers, so element {1, 2} arrives as element
  // 2 of the row.
  assign(rWhole, g1, TYPE_ARRAY);   // the row becomes an INTEGER[3] of its own
  ASSERT_EQ(pendingError(), 0);
  EXPECT_EQ(loadInt(r2), 12);
  char name[ARR_TYPE_NAME_SIZE + 1];
  arrTypeName(arrayAt(r)->descriptor, name, sizeof name);
  EXPECT_STREQ(name, "INTEGER[3]");
  storeInt(r2, 33);
  // A store into a slice writes into the grid's own storage: {0, 2} becomes 33 while row 1 keeps
  // its 12.
  assign(g0, rWhole, TYPE_ARRAY);   // stored into row 0
  EXPECT_EQ(loadInt(g02), 33);
  EXPECT_EQ(loadInt(g12), 12);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ArrayTest, WholeArrayOfAnUninitializedLocalIsRejected) {
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t target = arrayVar(desc);
  uint32_t local = ref(1, desc, {}, OPERAND_STACK), whole = ref(target, desc);
  install();
  // The stack operand above names local 1, so a frame with at least one local must exist before it
  // is used.
  vmPushFrame(1);
  assign(whole, local, TYPE_ARRAY);   // the local holds no array yet
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  errClear();
  // The second route bypasses the load: the register itself holds an empty array when the store is
  // made.
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  OPERAND_T op = aOp(whole);
  valStore(&op, TYPE_ARRAY);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(extra(), "Incompatible data types - cannot convert uninitialized array");
}

TEST_F(ArrayTest, MalformedDescriptorsPostTheBadImageError) {
  // The first descriptor has no dimensions and the second has arrays as elements. arrDescAt
  // refuses both, so even index 0 cannot be read.
  uint32_t noDims = b.addArrayDesc(PB_INTEGER, DESC_NONE, {});
  uint32_t arrayOfArrays = b.addArrayDesc(PB_ARRAY, DESC_NONE, {2});
  uint32_t v1 = arrayVar(noDims), v2 = arrayVar(arrayOfArrays);
  uint32_t r1 = ref(v1, noDims, {0}), r2 = ref(v2, arrayOfArrays, {0});
  install();
  for (uint32_t r : {r1, r2}) {
    errClear();
    loadInt(r);
    EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  }
}
}  // namespace
