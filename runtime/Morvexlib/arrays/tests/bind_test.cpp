// Binding struct and array variables: locals created on first use, cells of
// other types, by-reference arguments through classes 15 and 11, and the
// by-reference records made for operands and element references.
#include <cstring>

#include "comvalue.h"
#include "mxheap.h"
#include "structenv.h"

namespace {
// Checks how an operand that names a struct or array finds its storage when the variable lies in
// the data area, in a local cell or behind a by-reference argument. A test first declares
// descriptors, variables and element references, then calls install, and only then opens a frame
// and loads or stores. By-reference arguments are pushed before the frame is opened, which puts
// the single argument at index -2. Records that a test makes for itself go into refs and are
// released at the end.
class BindTest : public StructArrTest {
 protected:
  void TearDown() override {
    // The records are freed before the base fixture is torn down, while what they refer to still
    // exists.
    for (VALUE_REF_T* r : refs) valFreeValueRef(r);
    StructArrTest::TearDown();
  }
  // A heap element reference to a data-area variable without items.
  ELEMENT_REF_T* heapRef(uint32_t var, uint32_t desc) {
    ELEMENT_REF_T* e = nullptr;
    // Zero-filling leaves the reference without items, so it names the whole variable and not one
    // element or member.
    mx_newzero(&e, sizeof *e);
    e->varClass = OPERAND_DATA;
    e->varIndex = int32_t(var);
    e->descOffset = desc;
    return e;
  }
  // Pushes a by-reference VARIANT carrying `r` as the next argument; the
  // register's VARIANT owns r and the pushed cell a copy of it.
  void pushByRef(VALUE_REF_T* r) {
    comVariantSetRef(&valReg.variant, r);
    valReg.type = TYPE_VARIANT;
    // The cell gets its own copy of the record, so the register can be reused without changing the
    // argument.
    valPushRegister();
  }
  std::vector<VALUE_REF_T*> refs;
};

TEST_F(BindTest, StructLocalIsCreatedOnFirstUseAndReused) {
  uint32_t desc = b.addStructDesc("L", {{PB_INTEGER}, {PB_STRING}});
  uint32_t member0 = ref(1, desc, {0}, OPERAND_STACK), member1 = ref(1, desc, {1}, OPERAND_STACK);
  install();
  vmPushFrame(1);
  int32_t cell = argStack.frameBase + 1;
  // Even a load creates the struct: the cell had no value yet, and the zero read here comes from
  // the new storage.
  EXPECT_EQ(loadInt(member0, TYPE_STRUCT), 0);   // zero-filled struct of the declared type
  ASSERT_EQ(argStack.types[cell], TYPE_STRUCT);
  const STRUCT_VALUE_T* local = reinterpret_cast<const STRUCT_VALUE_T*>(argCellBlock(cell));
  // The address is kept to show at the end that later loads and stores reuse this storage and do
  // not bind a new struct each time.
  uint8_t* storage = local->data;
  EXPECT_EQ(local->descriptor, at(desc));
  storeInt(member0, 5, TYPE_STRUCT);
  storeText(member1, "five", TYPE_STRUCT);
  EXPECT_EQ(loadInt(member0, TYPE_STRUCT), 5);
  EXPECT_EQ(loadText(member1, TYPE_STRUCT), "five");
  EXPECT_EQ(local->data, storage);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(BindTest, CellOfAnotherTypeIsReplacedThroughClass11AndRejectedThroughClass15) {
  uint32_t desc = b.addStructDesc("L", {{PB_INTEGER}});
  uint32_t viaLocal = ref(1, desc, {0}, OPERAND_STACK), viaRef = ref(2, desc, {0}, OPERAND_STACK_REF);
  install();
  vmPushFrame(2);
  // The cells are marked as INTEGER by hand, as if the locals had held a number before they were
  // used as a struct.
  for (int32_t i = 1; i <= 2; ++i) argStack.types[argStack.frameBase + i] = TYPE_INTEGER;
  // Through OPERAND_STACK the local may change its type, so the number gives way to a new struct
  // and no error is posted.
  storeInt(viaLocal, 4, TYPE_STRUCT);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(argStack.types[argStack.frameBase + 1], TYPE_STRUCT);
  EXPECT_EQ(loadInt(viaLocal, TYPE_STRUCT), 4);
  // OPERAND_STACK_REF must not replace a value that may belong to a caller. Even this load fails,
  // and the cell keeps its type.
  loadInt(viaRef, TYPE_STRUCT);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(argStack.types[argStack.frameBase + 2], TYPE_INTEGER);
}

TEST_F(BindTest, BindingChecksDescriptorAndArgumentIndex) {
  // A and B have the same layout but are separate descriptors. Binding goes by the descriptor, so
  // a variable of type A is refused as a B although its bytes would fit.
  uint32_t descA = b.addStructDesc("A", {{PB_INTEGER}});
  uint32_t descB = b.addStructDesc("B", {{PB_INTEGER}});
  uint32_t v = structVar(descA);
  install();
  ELEMENT_ACCESSOR_T acc{};
  EXPECT_EQ(sdtBindOperand(&acc, OPERAND_DATA, int32_t(v), descA, 0), 1);
  EXPECT_EQ(acc.record, structAt(v));
  EXPECT_EQ(sdtBindOperand(&acc, OPERAND_DATA, int32_t(v), descB, 0), 0);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  errClear();
  // The frame has no arguments, so index -2 must be rejected before any cell is read.
  vmPushFrame(0);   // no arguments
  EXPECT_EQ(sdtBindOperand(&acc, OPERAND_STACK, -2, descA, 0), 0);
  EXPECT_EQ(pendingError(), VAL_ERR_ARGUMENT);
}

TEST_F(BindTest, ByReferenceStructArgumentWritesThroughClass15Only) {
  uint32_t desc = b.addStructDesc("S", {{PB_INTEGER}});
  uint32_t caller = structVar(desc);
  uint32_t callerMember = ref(caller, desc, {0});
  // The index is signed but passed as uint32_t, hence the cast of -2.
  uint32_t byRef = ref(uint32_t(-2), desc, {0}, OPERAND_STACK_REF);
  uint32_t byLocal = ref(uint32_t(-2), desc, {0}, OPERAND_STACK);
  install();
  storeInt(callerMember, 1, TYPE_STRUCT);
  // The push has to come before vmPushFrame, or the cell would lie inside the new frame and not be
  // its argument.
  pushByRef(valMakeElementRef(TYPE_STRUCT, heapRef(caller, desc)));
  vmPushFrame(0);
  storeInt(byRef, 42, TYPE_STRUCT);
  ASSERT_EQ(pendingError(), 0);
  // The 42 was stored through the argument and is read through the caller's own reference, so both
  // must reach the same struct.
  EXPECT_EQ(loadInt(callerMember, TYPE_STRUCT), 42);
  EXPECT_EQ(loadInt(byLocal, TYPE_STRUCT), 42);   // reading through class 11 follows the reference

  storeInt(byLocal, 7, TYPE_STRUCT);   // the local gets a value of its own first
  EXPECT_EQ(loadInt(callerMember, TYPE_STRUCT), 42);
  EXPECT_EQ(loadInt(byLocal, TYPE_STRUCT), 7);
  // The write through OPERAND_STACK turned the by-reference VARIANT cell into a struct of its own,
  // so the caller keeps 42 while the local holds 7.
  EXPECT_EQ(argStack.types[argStack.frameBase - 2], TYPE_STRUCT);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(BindTest, ByReferenceArrayArgumentGrowsTheCallersArray) {
  uint32_t desc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t caller = arrayVar(desc);
  uint32_t caller3 = ref(caller, desc, {3});
  uint32_t byRef3 = ref(uint32_t(-2), desc, {3}, OPERAND_STACK_REF);
  install();
  pushByRef(valMakeElementRef(TYPE_ARRAY, heapRef(caller, desc)));
  vmPushFrame(0);
  storeInt(byRef3, 8);
  ASSERT_EQ(pendingError(), 0);
  // The caller's array starts empty. Storing at index 3 through the argument must resize the
  // caller's own array to 4 elements, not a copy.
  EXPECT_EQ(arrDimSize(arrayAt(caller), 0), 4);
  EXPECT_EQ(loadInt(caller3), 8);
}

TEST_F(BindTest, VariantRecordIsFoundOnlyForByReferenceCells) {
  uint32_t desc = b.addStructDesc("S", {{PB_INTEGER}});
  uint32_t caller = structVar(desc);
  uint32_t dataRef = ref(caller, desc), argRef = ref(uint32_t(-2), desc, {}, OPERAND_STACK_REF);
  install();
  VALUE_REF_T* r = valMakeElementRef(TYPE_STRUCT, heapRef(caller, desc));
  // The pushed cell is the top of the stack only until the frame is opened, so its record is
  // looked up right after this push.
  pushByRef(r);
  // The cell holds its own copy of the record.
  VALUE_REF_T* held = valVariantRef(reinterpret_cast<const VARIANT_T*>(argCellBlock(argStack.top)));
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, r);
  vmPushFrame(0);
  // The argument is reached in two ways, through an element reference and as a plain VARIANT
  // operand, and both must give the record held in the cell. The data variable has none and gives
  // null.
  OPERAND_T onData = sOp(dataRef), onArg = sOp(argRef);
  OPERAND_T direct = makeOperand(OPERAND_STACK_REF, TYPE_VARIANT, -2);
  EXPECT_EQ(valGetVariantRecord(&onData), nullptr);
  EXPECT_EQ(valGetVariantRecord(&onArg), held);
  EXPECT_EQ(valGetVariantRecord(&direct), held);
}

TEST_F(BindTest, OperandRefsRecordClassAndLocation) {
  uint32_t text = b.addString(8);
  install();
  vmPushFrame(1);
  // Each row pairs an operand with the type, class and location its record should carry. A
  // constant has no storage, so its location is 0 and not its index 77. The local's index 1
  // becomes the absolute cell frameBase + 1, which stays the same when another frame is opened.
  struct Case {
    OPERAND_T op;
    int32_t type, opClass, location;
  };
  const Case cases[] = {
      {makeOperand(OPERAND_CONSTANT, TYPE_INTEGER, 77), TYPE_INTEGER, OPERAND_CONSTANT, 0},
      {makeOperand(OPERAND_DATA, TYPE_STRING, int32_t(text)), TYPE_STRING, OPERAND_DATA, int32_t(text)},
      {makeOperand(OPERAND_SYSINT, TYPE_INTEGER, 40), TYPE_INTEGER, OPERAND_SYSINT, 40},
      {makeOperand(OPERAND_STACK, TYPE_NUMBER, 1), TYPE_NUMBER, OPERAND_STACK, argStack.frameBase + 1},
  };
  for (const Case& c : cases) {
    VALUE_REF_T* r = valMakeOperandRef(&c.op);
    ASSERT_NE(r, nullptr);
    // The record is stored before the checks, so TearDown frees it even when one of them fails.
    refs.push_back(r);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->opClass, c.opClass);
    EXPECT_EQ(r->location, c.location);
  }
  // Making the record for the untyped local also gave its cell the type NUMBER, so there is a
  // value to refer to.
  EXPECT_EQ(argStack.types[argStack.frameBase + 1], TYPE_NUMBER);   // the local now holds that type
}
}  // namespace
