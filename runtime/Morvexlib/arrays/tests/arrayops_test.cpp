// The array operations on array values: the sorts of every element type
// (with property checks against a plain model), searches, counts, minimum and
// maximum with and without a method, reverse, shuffle, copy, resize and fill.
#include <algorithm>
#include <random>

#include "arrtestenv.h"
#include "collate.h"
#include "number.h"

namespace {
// Each test builds an array with make, writes elements straight into its storage with setInts,
// setTexts or setRecords, calls one operation and reads the storage back with ints or texts.
// Searches, counts and fills take their value from the register valReg, so it has to be set just
// before the call. Operations that take a method reach compareHandler through the fixture's
// object, and a test can replace its answer. A posted error stays pending until errClear, so a
// test that provokes one clears it before the next check.
struct IntSortCase {
  int32_t type;
  std::vector<int64_t> in, out;
};

// setInts copies only the low bytes that fit the element, and ints widens them again by type, so
// each row compares 64-bit values. The rows hold values whose top bit is set: 4000000000 read as
// signed would come before 5, and 200 as a signed byte would be -56.
TEST_F(ArrayOpsTest, IntegerTypesSortBySignedOrUnsignedValue) {
  const IntSortCase cases[] = {
      {TYPE_INTEGER, {-1, 5, -300, 0}, {-300, -1, 0, 5}},
      {TYPE_UINTEGER, {4000000000LL, 5}, {5, 4000000000LL}},
      {TYPE_CHAR, {5, -128, 127, -1}, {-128, -1, 5, 127}},
      {TYPE_UCHAR, {200, 5, 255, 0}, {0, 5, 200, 255}},
      {TYPE_SHORT, {300, -300, 0, -32768}, {-32768, -300, 0, 300}},
      {TYPE_USHORT, {65535, 256, 1}, {1, 256, 65535}},
      {TYPE_BIGINT, {1LL << 40, -(1LL << 40), 7, -7}, {-(1LL << 40), -7, 7, 1LL << 40}},
      {TYPE_CURRENCY, {3, -2}, {-2, 3}},
      {TYPE_UBIGINT, {-1, 1, 0}, {0, 1, -1}},   // -1 is the largest unsigned value
      {TYPE_ADDRESS, {int64_t(0x80000000u), 16}, {16, int64_t(0x80000000u)}},
  };
  for (const IntSortCase& c : cases) {
    ARRAY_VALUE_T* a = make(c.type);
    setInts(a, c.in);
    arrSort(a);
    EXPECT_EQ(pendingError(), 0) << c.type;
    EXPECT_EQ(ints(a), c.out) << c.type;
  }
}

TEST_F(ArrayOpsTest, RadixSortsAgreeWithAPlainSortOnRandomValues) {
  // The fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (int32_t type : {TYPE_INTEGER, TYPE_SHORT, TYPE_CHAR, TYPE_BIGINT, TYPE_UINTEGER, TYPE_UCHAR, TYPE_UBIGINT}) {
    ARRAY_VALUE_T* a = make(type);
    std::vector<int64_t> v;
    for (int i = 0; i < 3000; ++i) v.push_back(int64_t(gen()) << 32 | gen());
    setInts(a, v);
    // Narrow types drop the upper bits of v, so the model has to start from what the array holds.
    // A value ending in 0x1FF is stored in a CHAR as 0xFF and reads back as -1.
    std::vector<int64_t> model = ints(a);   // the values as the element type holds them
    // Unsigned types narrower than 64 bits come back from ints zero-extended and never negative,
    // so the plain signed order is right for them. A UBIGINT fills all 64 bits, and its large
    // values look negative as int64_t, so only that type needs the unsigned comparison.
    if (type == TYPE_UINTEGER || type == TYPE_UCHAR)
      std::sort(model.begin(), model.end());
    else if (type == TYPE_UBIGINT)
      std::sort(model.begin(), model.end(), [](int64_t x, int64_t y) { return uint64_t(x) < uint64_t(y); });
    else
      std::sort(model.begin(), model.end());
    arrSort(a);
    EXPECT_EQ(ints(a), model) << type;
  }
}

TEST_F(ArrayOpsTest, DecimalRecordsSortNumerically) {
  ARRAY_VALUE_T* n = make(TYPE_NUMBER);
  setRecords(n, TYPE_NUMBER, {"-2", "3", "-10", "0", "1.5"});
  // Sorting has to move whole records: the check below compares 12 bytes of each element with a
  // freshly built record of the expected number.
  arrSort(n);
  std::vector<std::string> want = {"-10", "-2", "0", "1.5", "3"};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(std::memcmp(arrAt(n, uint32_t(i)), exasmDecimalRecord(TYPE_NUMBER, want[i]).data(), 12), 0) << i;

  // Random NUMBERs and DECIMALs come out in numCompare (decCompare) order.
  std::mt19937 gen(3);
  for (int32_t type : {TYPE_NUMBER, TYPE_DECIMAL}) {
    ARRAY_VALUE_T* a = make(type);
    std::vector<std::string> v;
    // The draws repeat whole parts and fractions, and the fraction has no leading zeros: a draw of
    // 5 gives ".5", not ".005".
    for (int i = 0; i < 500; ++i)
      v.push_back((gen() % 2 ? "-" : "") + std::to_string(gen() % 100000) + "." + std::to_string(gen() % 1000));
    setRecords(a, type, v);
    arrSort(a);
    // Each neighbouring pair may be equal but not descending, so duplicates pass.
    // arrCompareElements serves as the judge, which ties the sort to the comparison used
    // elsewhere.
    for (uint32_t i = 1; i < 500; ++i)
      EXPECT_LE(arrCompareElements(type, arrAt(a, i - 1), arrAt(a, i), true), 0) << type << " at " << i;
  }
}

TEST_F(ArrayOpsTest, TextsSortByCollatingWeightWithPrefixesFirst) {
  ARRAY_VALUE_T* a = make(TYPE_STRING);
  setTexts(a, {"b", "ab", "a", ""});
  arrSort(a);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"", "a", "ab", "b"}));

  // 30 texts with one 10-character prefix go through the radix path.
  std::vector<std::string> v, want;
  // The letter runs from z down to a and starts again at i = 26, so z, y, x and w occur twice and
  // the number after them decides: "z0" comes before "z26". The texts differ only after the tenth
  // character.
  for (int i = 0; i < 30; ++i) v.push_back("prefix0123" + std::string(1, char('z' - i % 26)) + std::to_string(i));
  want = v;
  std::sort(want.begin(), want.end());
  ARRAY_VALUE_T* p = make(TYPE_STRING);
  setTexts(p, v);
  arrSort(p);
  EXPECT_EQ(texts(p), want);
}

TEST_F(ArrayOpsTest, TextRadixAgreesWithTheCollatingComparison) {
  std::mt19937 gen(11);
  std::vector<std::string> v;
  for (int i = 0; i < 4000; ++i) {
    // Lengths run from 0 to 8, so empty texts, duplicates and texts that are prefixes of others
    // all turn up among the 4000.
    std::string s(gen() % 9, ' ');
    // The literal has seven characters, so an index of 0 to 6 never reaches its terminating zero.
    // The last one, 0x81, lies above the ASCII range and is negative where char is signed, which
    // is why the weight lookup below casts to uint8_t.
    for (char& c : s) c = "abAB z\x81"[gen() % 7];
    v.push_back(s);
  }
  ARRAY_VALUE_T* a = make(TYPE_STRING);
  setTexts(a, v);
  arrSort(a);
  const uint8_t* w = collateGetTable();
  // Texts compare weight by weight, and lexicographical_compare puts a text that is a prefix of
  // another first, the rule arrSort is expected to follow.
  auto less = [w](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [w](char p, char q) { return w[uint8_t(p)] < w[uint8_t(q)]; });
  };
  std::vector<std::string> model = v;
  // Different texts can have the same weights and so compare equal. Only a stable model gives them
  // one defined order, which the exact comparison below needs.
  std::stable_sort(model.begin(), model.end(), less);
  EXPECT_EQ(texts(a), model);   // the radix order is stable too
}

TEST_F(ArrayOpsTest, MessageNoCaseSortsTextsByUpperCaseWithoutCalls) {
  ARRAY_VALUE_T* a = make(TYPE_STRING);
  setTexts(a, {"b", "A", "a", "B", "c"});
  // The method names a real object, yet this message must be handled without running its handler.
  // Equal texts keep their input order: "A" stood before "a" and "b" before "B", and so they come
  // out.
  arrSortWith(a, ARR_METHOD_T{object->id, ARR_MESSAGE_NOCASE});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"A", "a", "b", "B", "c"}));
}

TEST_F(ArrayOpsTest, ComparisonSortsOrderTheOtherTypes) {
  ARRAY_VALUE_T* r = make(TYPE_REAL);
  resizeTo(r, 3);
  double reals[] = {2.5, -1, 0};
  // The doubles are copied in as raw bytes, since setInts would store integer bit patterns.
  std::memcpy(r->data, reals, sizeof reals);
  arrSort(r);
  double got[3];
  std::memcpy(got, r->data, sizeof got);
  EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{-1, 0, 2.5}));

  ARRAY_VALUE_T* t = make(TYPE_TIME);
  resizeTo(t, 3);
  // Two times share hour and minute, so the seconds must decide between them, while 9:59:59 must
  // come first although its minutes and seconds are larger.
  TIME_OF_DAY_T times[] = {{10, 0, 5}, {9, 59, 59}, {10, 0, 1}};
  std::memcpy(t->data, times, sizeof times);
  arrSort(t);
  TIME_OF_DAY_T tg[3];
  std::memcpy(tg, t->data, sizeof tg);
  EXPECT_EQ(tg[0].hour, 9);
  EXPECT_EQ(tg[1].second, 1);
  EXPECT_EQ(tg[2].second, 5);

  ARRAY_VALUE_T* d = make(TYPE_DATETIME);
  resizeTo(d, 2);
  // The negative year checks that the year compares as a signed number: read as unsigned, -5 would
  // sort after 2000.
  DATETIME_T dts[] = {{2000, 1, 1, 0, 0, 0, 0}, {-5, 12, 31, 23, 59, 59, 999}};
  std::memcpy(d->data, dts, sizeof dts);
  arrSort(d);
  DATETIME_T dg;
  std::memcpy(&dg, d->data, sizeof dg);
  EXPECT_EQ(dg.year, -5);

  ARRAY_VALUE_T* l = make(TYPE_LOGICAL);
  // Only the two leading zeros are checked; the order of the values 1 and 5 is left open.
  setInts(l, {1, 0, 5, 0});
  arrSort(l);
  EXPECT_EQ(ints(l)[0], 0);
  EXPECT_EQ(ints(l)[1], 0);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ArrayOpsTest, StructsSortOnlyWithAMethod) {
  uint32_t sd = b.addStructDesc("P", {{PB_INTEGER}, {PB_STRING}});
  ARRAY_VALUE_T* a = make(TYPE_STRUCT, {0}, sd);
  resizeTo(a, 4);
  int32_t keys[] = {30, 10, 40, 20};
  uint32_t size = arrElemSize(a->descriptor);
  for (int i = 0; i < 4; ++i) {
    // The struct holds its INTEGER at offset 0, where compareHandler looks for the key, and its
    // text at offset 4.
    std::memcpy(a->data + i * size, &keys[i], 4);
    std::string label = "n" + std::to_string(keys[i]);
    elemStoreText(a->data + i * size + 4, label.data(), uint32_t(label.size()));
  }
  // Structs have no built-in order, so the sort without a method must refuse with an error.
  arrSort(a);
  EXPECT_EQ(pendingError(), ARR_ERR_SHAPE);
  errClear();
  // Every call of the method pushes arguments. The stack top is noted here to show after the sort
  // that all of them were removed.
  int32_t top = argStack.top;
  arrSortWith(a, method());
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(argStack.top, top);
  for (int i = 0; i < 4; ++i) {
    int32_t k;
    std::memcpy(&k, a->data + i * size, 4);
    EXPECT_EQ(k, 10 * (i + 1));
    const char* block = elemTextPtr(a->data + i * size + 4);   // members move with their struct
    EXPECT_EQ(std::string(block + 4), "n" + std::to_string(k));
  }
}

TEST_F(ArrayOpsTest, WrongMethodAnswersPostAndKeepEveryElement) {
  ARRAY_VALUE_T* a = make(TYPE_INTEGER);
  std::vector<int64_t> v;
  // 7 and 200 share no factor, so the array holds every number from 0 to 199 exactly once, out of
  // order. A lost or doubled element would therefore show up in the final comparison.
  for (int i = 0; i < 200; ++i) v.push_back(i * 7 % 200);
  setInts(a, v);
  // The handler's answers are 0, 2 and 4 for less, equal and greater. 1 is none of these, so the
  // sort must post the method error.
  answer = [](int32_t, int32_t) { return 1; };
  arrSortWith(a, method());
  EXPECT_EQ(pendingError(), ARR_ERR_METHOD);
  EXPECT_STREQ(errState.extra, ARR_METHOD_TEXT);
  errClear();

  // Answers at random: the sort stays inside the array and keeps its elements.
  std::mt19937 gen(5);
  // These answers are the valid 0, 2 or 4 but contradict each other, so no order fits them. A
  // partition loop that trusted them to stop it could run past the ends of the array. Only the set
  // of elements is checked, not their order.
  answer = [&gen](int32_t, int32_t) { return int32_t(gen() % 3) * 2; };
  arrSortWith(a, method());
  std::vector<int64_t> got = ints(a), want = v;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(argStack.top, 0);
}

TEST_F(ArrayOpsTest, SortedCopyLeavesTheSharerAlone) {
  ARRAY_VALUE_T* a = make(TYPE_INTEGER);
  setInts(a, {3, 1, 2});
  ARRAY_VALUE_T sharer{};
  arrAssign(&sharer, a);
  // Without this shared storage the test would prove nothing: the sort has to give a its own copy
  // before it moves elements.
  ASSERT_EQ(sharer.data, a->data);
  arrSort(a);
  EXPECT_EQ(ints(a), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(ints(&sharer), (std::vector<int64_t>{3, 1, 2}));
  // The sharer was not made by make, so TearDown does not know it and the test must release its
  // share itself.
  arrSetDescriptor(&sharer, nullptr);
}

// One row gives the elements, the value sought, the expected zero-based positions of the binary
// and the linear search (-1 for none) and the expected count.
struct SearchCase {
  std::vector<int64_t> elements;
  int32_t value;
  int32_t binary, search, count;
};

TEST_F(ArrayOpsTest, SearchesAndCountsInTheBuiltInOrder) {
  const SearchCase cases[] = {
      {{1, 3, 5, 7}, 5, 2, 2, 1},
      {{1, 3, 5, 7}, 4, -1, -1, 0},
      {{}, 4, -1, -1, 0},
      {{2, 1, 2}, 2, -1, 0, 2},   // not sorted: the binary search may miss
  };
  for (const SearchCase& c : cases) {
    ARRAY_VALUE_T* a = make(TYPE_INTEGER);
    setInts(a, c.elements);
    registerInt(TYPE_INTEGER, c.value);
    // The binary search is checked where a position is expected or the array has fewer than three
    // elements. For {2, 1, 2} the halving may or may not meet a 2, so its answer is not fixed.
    if (c.binary >= 0 || c.elements.size() < 3) EXPECT_EQ(arrBinarySearch(a), c.binary) << c.value;
    EXPECT_EQ(arrSearch(a), c.search) << c.value;
    EXPECT_EQ(arrCount(a), c.count) << c.value;
    EXPECT_EQ(pendingError(), 0);
  }
  ARRAY_VALUE_T* t = make(TYPE_STRING);
  setTexts(t, {"a", "ab", "b"});
  setText("ab");
  EXPECT_EQ(arrBinarySearch(t), 1);
  EXPECT_EQ(arrSearch(t), 1);
  ARRAY_VALUE_T* l = make(TYPE_LOGICAL);
  setInts(l, {0, 1});
  registerInt(TYPE_LOGICAL, 1);
  EXPECT_EQ(arrBinarySearch(l), -1);   // LOGICAL arrays never match
  EXPECT_EQ(arrCount(l), 0);
  // The maximum of {0, 1} is reported at position 0, because no LOGICAL element ever wins a
  // comparison and the search keeps the first one it started with.
  EXPECT_EQ(arrMinMax(l, true), 0);
}

TEST_F(ArrayOpsTest, MinimumAndMaximumKeepTheEarlierOfEqualElements) {
  ARRAY_VALUE_T* a = make(TYPE_INTEGER);
  setInts(a, {3, 7, 7});
  // The second argument picks the maximum (true) or minimum (false), and the result is a position.
  // For {3, 7, 7} it must be 1, not 2, so a later element has to be strictly better to replace the
  // current one.
  EXPECT_EQ(arrMinMax(a, true), 1);
  EXPECT_EQ(arrMinMax(a, false), 0);
  EXPECT_EQ(arrMinMaxWith(a, true, method()), 1);
  EXPECT_EQ(arrMinMaxWith(a, false, method()), 0);
  // A new dynamic array has no elements, so there is no position to report and the answer is -1
  // without any call.
  ARRAY_VALUE_T* e = make(TYPE_INTEGER);
  EXPECT_EQ(arrMinMax(e, false), -1);
  EXPECT_EQ(arrMinMaxWith(e, false, method()), -1);
  EXPECT_EQ(argStack.top, 0);
}

TEST_F(ArrayOpsTest, MethodSearchesAskWithTheValueFirst) {
  ARRAY_VALUE_T* a = make(TYPE_INTEGER);
  setInts(a, {1, 3, 5, 7, 5});
  registerInt(TYPE_INTEGER, 5);
  EXPECT_EQ(arrSearchWith(a, method()), 2);
  // The register must be loaded again before each call, because the handler reads its arguments
  // through valReg and so overwrites the value sought.
  registerInt(TYPE_INTEGER, 5);
  EXPECT_EQ(arrCountWith(a, method()), 2);
  // Setting four elements shrinks the array and drops the trailing 5, which leaves it ascending as
  // the binary search requires.
  setInts(a, {1, 3, 5, 7});
  registerInt(TYPE_INTEGER, 7);
  EXPECT_EQ(arrBinarySearchWith(a, method()), 3);
  registerInt(TYPE_INTEGER, 4);
  EXPECT_EQ(arrBinarySearchWith(a, method()), -1);
  EXPECT_EQ(pendingError(), 0);
  // 9 is outside 0, 2 and 4. The binary search cannot choose a half from it and posts an error,
  // while the count simply treats it as no match.
  answer = [](int32_t, int32_t) { return 9; };
  registerInt(TYPE_INTEGER, 4);
  EXPECT_EQ(arrBinarySearchWith(a, method()), -1);
  EXPECT_EQ(pendingError(), ARR_ERR_METHOD);
  errClear();
  registerInt(TYPE_INTEGER, 4);
  EXPECT_EQ(arrCountWith(a, method()), 0);   // other answers are ignored
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(argStack.top, 0);
}

TEST_F(ArrayOpsTest, WrongShapesAndTypesPostWithTheEmptyAnswers) {
  // The array has two dimensions, and one position cannot name an element there, so the search
  // answers -1 and the count 0, each with an error.
  ARRAY_VALUE_T* grid = make(TYPE_INTEGER, {2, 3});
  registerInt(TYPE_INTEGER, 0);
  EXPECT_EQ(arrSearch(grid), -1);
  EXPECT_EQ(pendingError(), ARR_ERR_SHAPE);
  errClear();
  EXPECT_EQ(arrCount(grid), 0);
  EXPECT_EQ(pendingError(), ARR_ERR_SHAPE);
  errClear();
  ARRAY_VALUE_T* v = make(TYPE_VARIANT);
  resizeTo(v, 2);
  // The answer for an element type that has no order is 0, unlike the -1 of an empty array, so a
  // caller must look at the pending error.
  EXPECT_EQ(arrMinMax(v, true), 0);
  EXPECT_EQ(pendingError(), ARR_ERR_SHAPE);
  errClear();
  ARRAY_VALUE_T none{};
  EXPECT_EQ(arrSearch(&none), -1);
  arrSort(&none);
  EXPECT_EQ(pendingError(), 0);   // a value without descriptor is left alone silently
}

TEST_F(ArrayOpsTest, ReverseAndShuffleMoveWholeRows) {
  ARRAY_VALUE_T* a = make(TYPE_INTEGER, {3, 2});
  setInts(a, {1, 2, 3, 4, 5, 6});
  // The rows (1,2), (3,4), (5,6) change places as units, and the order inside a row stays.
  arrReverse(a);
  EXPECT_EQ(ints(a), (std::vector<int64_t>{5, 6, 3, 4, 1, 2}));

  ARRAY_VALUE_T* one = make(TYPE_INTEGER);
  setInts(one, {9});
  arrShuffle(one);
  EXPECT_EQ(ints(one), (std::vector<int64_t>{9}));
  ARRAY_VALUE_T* two = make(TYPE_STRING);
  setTexts(two, {"x", "y"});
  // The array is not reset between seeds, so each expected result builds on the last: x,y becomes
  // y,x, then x,y, then y,x. Each of the three shuffles swaps the pair.
  for (int32_t seed : {1, 2, 3}) {
    rand48Seed(seed);
    arrShuffle(two);
    EXPECT_EQ(texts(two), (seed % 2 ? std::vector<std::string>{"y", "x"} : std::vector<std::string>{"x", "y"}));
  }
  // A shuffle keeps every element.
  ARRAY_VALUE_T* many = make(TYPE_INTEGER);
  std::vector<int64_t> v;
  for (int i = 0; i < 50; ++i) v.push_back(i);
  setInts(many, v);
  arrShuffle(many);
  std::vector<int64_t> got = ints(many);
  // No new seed is set, so the draws go on from seed 3 above and the result repeats in each run.
  EXPECT_NE(got, v);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, v);
}

TEST_F(ArrayOpsTest, CopiesAreDynamicAndClampTheRange) {
  ARRAY_VALUE_T* src = make(TYPE_INTEGER, {5});
  setInts(src, {10, 11, 12, 13, 14});
  ARRAY_VALUE_T copy{};
  arrCopyRange(&copy, src, 1, 10);
  // Both bounds are inclusive, and the end 10 is cut to the last index 4, which leaves elements 1
  // to 4.
  EXPECT_EQ(ints(&copy), (std::vector<int64_t>{11, 12, 13, 14}));
  EXPECT_TRUE(arrIsDynamic(copy.descriptor));
  // A start behind the end gives an empty array that still has its descriptor and element type,
  // not a value without descriptor.
  arrCopyRange(&copy, src, 3, 1);
  ASSERT_NE(copy.descriptor, nullptr);
  EXPECT_EQ(arrElemType(copy.descriptor), TYPE_INTEGER);
  EXPECT_EQ(arrDimSize(&copy, 0), 0);
  ARRAY_VALUE_T* texts = make(TYPE_STRING);
  setTexts(texts, {"a", "b", "c"});
  arrCopyRange(&copy, texts, -4, 1);
  // The local variable texts hides the fixture's function of that name, so the call needs the
  // class name.
  EXPECT_EQ(ArrayOpsTest::texts(&copy), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(elemTextPtr(copy.data), elemTextPtr(texts->data));   // texts are duplicated
  arrSetDescriptor(&copy, nullptr);
}

TEST_F(ArrayOpsTest, ResizeAndFillWriteTheRegistersValue) {
  ARRAY_VALUE_T* a = make(TYPE_STRING);
  setTexts(a, {"keep"});
  // The register has to be set after setTexts, which leaves its own last text, "keep", there.
  setText("new");
  // Only the two added elements receive the register's value; the existing one stays.
  EXPECT_EQ(arrResizeFill(a, 3), 1);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"keep", "new", "new"}));
  EXPECT_EQ(arrResizeFill(a, 1), 1);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"keep"}));

  ARRAY_VALUE_T* f = make(TYPE_INTEGER);
  setInts(f, {1, 2, 3, 4});
  registerInt(TYPE_INTEGER, 9);
  // The end is cut to index 3, so positions 2 and 3 change. The later call from -5 to 0 is cut at
  // the other end and changes position 0 alone.
  arrFill(f, 2, 99);
  EXPECT_EQ(ints(f), (std::vector<int64_t>{1, 2, 9, 9}));
  registerInt(TYPE_INTEGER, 0);
  arrFill(f, -5, 0);
  EXPECT_EQ(ints(f), (std::vector<int64_t>{0, 2, 9, 9}));
  arrFill(f, 3, 2);   // an empty range does nothing
  EXPECT_EQ(ints(f), (std::vector<int64_t>{0, 2, 9, 9}));
}
}  // namespace
