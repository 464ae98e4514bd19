// Struct and array values inside VARIANTs, and references to struct members
// and array elements written and read through VARIANTs.
#include <cstring>

#include "comvalue.h"
#include "structenv.h"
#include "valconv.h"

namespace {
class ComElementTest : public StructArrTest {
 protected:
  void SetUp() override {
    StructArrTest::SetUp();
    comInstallValueHooks();
  }
  void TearDown() override {
    comVariantClear(&valReg.variant);
    sdtSetDescriptor(&valReg.structValue, nullptr);
    arrSetDescriptor(&valReg.arrayValue, nullptr);
    convHooksReset();
    StructArrTest::TearDown();
  }
  // A VARIANT holding a reference to what element reference `r` names.
  VARIANT_T refTo(uint32_t r, int32_t type) {
    OPERAND_T op = makeOperand(OPERAND_DATA, type, int32_t(r));
    VARIANT_T v{};
    comVariantSetRef(&v, valMakeOperandRef(&op));
    EXPECT_EQ(v.vt, VT_RUNTIME_REF);
    return v;
  }
};

// Assigning through a member reference changes the member; an element
// reference beyond a dynamic array's end grows it; both read back.
TEST_F(ComElementTest, MemberAndElementReferencesWriteThrough) {
  uint32_t sdesc = b.addStructDesc("S", {{PB_INTEGER}, {PB_STRING}});
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t s = structVar(sdesc), a = arrayVar(adesc);
  uint32_t s1 = ref(s, sdesc, {1}), a10 = ref(a, adesc, {10});
  install();
  VARIANT_T member = refTo(s1, TYPE_STRUCT), element = refTo(a10, TYPE_ARRAY);
  setText("member");
  comValueToVariant(&member, TYPE_STRING);
  ASSERT_EQ(pendingError(), 0);
  valReg.real = 33.0;
  comValueToVariant(&element, TYPE_REAL);   // converted to the element's INTEGER
  ASSERT_EQ(pendingError(), 0);
  EXPECT_EQ(loadText(s1, TYPE_STRUCT), "member");
  EXPECT_EQ(loadInt(a10), 33);
  EXPECT_EQ(arrayAt(a)->used, 11u * 4u);
  setText("");
  EXPECT_EQ(comVariantToValue(&member), TYPE_STRING);
  EXPECT_EQ(std::string(valReg.text), "member");
  EXPECT_EQ(comVariantToValue(&element), TYPE_INTEGER);
  EXPECT_EQ(valReg.integer, 33);
  comVariantClear(&member);
  comVariantClear(&element);
}

TEST_F(ComElementTest, MismatchedStructStoresNothing) {
  uint32_t sdesc = b.addStructDesc("S", {{PB_INTEGER}});
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t s = structVar(sdesc), a = arrayVar(adesc);
  uint32_t whole = ref(s, sdesc), a0 = ref(a, adesc, {0});
  install();
  storeInt(a0, 4);
  OPERAND_T op = sOp(whole);
  valFetch(&op);
  VARIANT_T element = refTo(a0, TYPE_ARRAY);
  comValueToVariant(&element, TYPE_STRUCT);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  errClear();
  EXPECT_EQ(loadInt(a0), 4);
  comVariantClear(&element);
}

// A VARIANT array shares the array's storage, and so does its copy, until
// one of them changes.
TEST_F(ComElementTest, AnArrayInAVariantSharesItsStorage) {
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = arrayVar(adesc);
  uint32_t whole = ref(a, adesc), a2 = ref(a, adesc, {2});
  install();
  storeInt(a2, 6);
  OPERAND_T op = aOp(whole);
  valFetch(&op);
  VARIANT_T v{}, copy{};
  comValueToVariant(&v, TYPE_ARRAY);
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  ASSERT_EQ(v.vt, VT_RUNTIME_ARRAY);
  comVariantCopy(&copy, &v);
  ASSERT_EQ(copy.vt, VT_RUNTIME_ARRAY);
  auto* held = static_cast<ARRAY_VALUE_T*>(v.byref);
  auto* copied = static_cast<ARRAY_VALUE_T*>(copy.byref);
  EXPECT_NE(held, copied);
  EXPECT_EQ(held->data, arrayAt(a)->data);
  EXPECT_EQ(copied->data, arrayAt(a)->data);
  EXPECT_EQ(*arrayAt(a)->refCount, 3);
  // Loaded back, it is the same array.
  EXPECT_EQ(comVariantToValue(&copy), TYPE_ARRAY);
  EXPECT_EQ(valReg.arrayValue.data, arrayAt(a)->data);
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  comVariantClear(&copy);
  comVariantClear(&v);
  EXPECT_EQ(*arrayAt(a)->refCount, 1);
  EXPECT_EQ(loadInt(a2), 6);
}

// A struct in a VARIANT is its own value: the variable changing afterwards
// leaves it as it was.
TEST_F(ComElementTest, AStructInAVariantKeepsItsValue) {
  uint32_t sdesc = b.addStructDesc("S", {{PB_INTEGER}});
  uint32_t s = structVar(sdesc);
  uint32_t whole = ref(s, sdesc), s0 = ref(s, sdesc, {0});
  install();
  storeInt(s0, 5, TYPE_STRUCT);
  OPERAND_T op = sOp(whole);
  valFetch(&op);
  VARIANT_T v{}, copy{};
  comValueToVariant(&v, TYPE_STRUCT);
  sdtSetDescriptor(&valReg.structValue, nullptr);
  ASSERT_EQ(v.vt, VT_RUNTIME_STRUCT);
  comVariantCopy(&copy, &v);
  comVariantClear(&v);
  storeInt(s0, 9, TYPE_STRUCT);
  EXPECT_EQ(comVariantToValue(&copy), TYPE_STRUCT);
  int32_t held = 0;
  std::memcpy(&held, valReg.structValue.data, 4);
  EXPECT_EQ(held, 5);
  comVariantClear(&copy);
}
}  // namespace
