// Built-ins for COM values, row-id texts, CAST, ADDRESSOF and the XML
// bridge; VARIANTs that own interface references and by-reference records.
#include <cstring>

#include "comvalue.h"
#include "exptestenv.h"
#include "mxheap.h"
#include "platform/com/unknown.h"
#include "structarr.h"

namespace {
// A test object with two interfaces; both answer the first as IUnknown.
struct TwoFaced {
  // The member first must stay at offset 0: owner casts a pointer to it straight to TwoFaced,
  // while second needs its offset subtracted.
  COM_UNKNOWN_T first, second;
  // The starting 1 stands for the fixture's own hold, so a balanced test ends at 1 again.
  int32_t refs = 1;
};
// Declared ahead because the tables below name these functions, while their bodies reach the
// tables through owner.
int32_t query(COM_UNKNOWN_T* self, const COM_GUID_T* iid, void** out);
uint32_t addRef(COM_UNKNOWN_T* self);
uint32_t release(COM_UNKNOWN_T* self);
// Both tables hold the same functions, but their addresses tell the two interfaces apart. With one
// shared table, owner would take the address of second for the start of the object.
const COM_UNKNOWN_VTBL_T FIRST_VTBL = {query, addRef, release};
const COM_UNKNOWN_VTBL_T SECOND_VTBL = {query, addRef, release};
TwoFaced* owner(COM_UNKNOWN_T* self) {
  return self->vtbl == &FIRST_VTBL ? reinterpret_cast<TwoFaced*>(self)
                                   : reinterpret_cast<TwoFaced*>(reinterpret_cast<char*>(self) - offsetof(TwoFaced, second));
}
// Whichever interface is asked, the answer is the address of first, so two pointers into one
// object compare equal once both are turned into IUnknown. Success adds a reference that the
// caller must release; a refusal leaves out untouched.
int32_t query(COM_UNKNOWN_T* self, const COM_GUID_T* iid, void** out) {
  if (!comSameGuid(iid, &COM_IID_IUNKNOWN)) return COM_E_NOINTERFACE;
  TwoFaced* o = owner(self);
  ++o->refs;
  *out = &o->first;
  return COM_S_OK;
}
uint32_t addRef(COM_UNKNOWN_T* self) { return uint32_t(++owner(self)->refs); }
// Nothing is freed at zero, as the objects are members of the fixture; the count is just a record
// for TearDown to check.
uint32_t release(COM_UNKNOWN_T* self) { return uint32_t(--owner(self)->refs); }

class ComFunc : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    a.first.vtbl = &FIRST_VTBL;
    a.second.vtbl = &SECOND_VTBL;
    b.first.vtbl = &FIRST_VTBL;
    b.second.vtbl = &SECOND_VTBL;
  }
  // The argument stack and the value register may still own references when a test body ends. Both
  // are emptied before the counts are read, or a held cell would look like a leak.
  void TearDown() override {
    argFree();
    ASSERT_TRUE(argInit(ARG_START_CELLS));
    comVariantClear(&valReg.variant);
    EXPECT_EQ(a.refs, 1) << "a reference was left behind";
    EXPECT_EQ(b.refs, 1) << "a reference was left behind";
    // Takes away the callback that the INVOKEXML test installs, so that it does not outlive that
    // test.
    xmlSetProc(nullptr);
    ExprTest::TearDown();
  }
  // Pushes an interface VARIANT as an argument-stack cell; answers its frame index.
  static void pushInterface(uint16_t vt, COM_UNKNOWN_T* p) {
    // This local VARIANT borrows p without adding a reference, so it is never cleared. The copy in
    // the register owns one, and clearing the register after the push gives that one back.
    VARIANT_T v{};
    v.vt = vt;
    v.byref = p;
    comVariantCopy(&valReg.variant, &v);
    valReg.type = TYPE_VARIANT;
    valPushRegister();
    comVariantClear(&valReg.variant);
  }
  // Checks that the stack is balanced but not that errors are absent, so callers that expect an
  // error can look at it afterwards.
  int32_t intOf(const std::string& text) {
    uint32_t top = expEngine.top;
    run(text + "; OUTPUT INTEGER");
    EXPECT_EQ(expEngine.top, top) << text;
    return valReg.integer;
  }
  TwoFaced a, b;
};

TEST_F(ComFunc, SpecialVariantsAndNullObjects) {
  run("OP NOVALUE; OUTPUT VARIANT");
  EXPECT_EQ(valReg.variant.vt, VT_ERROR);
  EXPECT_EQ(uint32_t(valReg.variant.scode), 0x80020004u);
  EXPECT_EQ(intOf("OP NULLCOMOBJECT; OP ISNULLCOMOBJECT"), 1);
  EXPECT_EQ(intOf("OP NULLCOMOBJECT; OP NULLCOMOBJECT; OP ISSAMECOMOBJECT"), 1);
  // Checked here so that the error found below can come just from the NOVALUE case, which still
  // answers 1.
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(intOf("OP NOVALUE; OP ISNULLCOMOBJECT"), 1);   // not an interface: 4381, suppressible
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
}

TEST_F(ComFunc, SameObjectIsJudgedByItsIUnknown) {
  pushInterface(VT_UNKNOWN, &a.first);    // frame index -4
  pushInterface(VT_DISPATCH, &a.second);  // -3
  pushInterface(VT_UNKNOWN, &b.first);    // -2
  // The cells are pushed before the frame, since the operands reach them by negative index from
  // it.
  vmPushFrame(0);
  auto cell = [](int32_t v) { return "OPERAND VARIANT 11 " + std::to_string(v) + " 24"; };
  // The cells hold different addresses and different VARIANT types, yet query answers &a.first for
  // both, so they count as one object.
  EXPECT_EQ(intOf(cell(-4) + "; " + cell(-3) + "; OP ISSAMECOMOBJECT"), 1);
  EXPECT_EQ(intOf(cell(-4) + "; " + cell(-2) + "; OP ISSAMECOMOBJECT"), 0);
  EXPECT_EQ(intOf(cell(-3) + "; OP ISNULLCOMOBJECT"), 0);
  EXPECT_FALSE(errState.pending);
  vmPopFrame();
}

TEST_F(ComFunc, ByReferenceRecordsAreOwnedAndCopied) {
  VALUE_REF_T* r = nullptr;
  ASSERT_NE(mx_newzero(&r, sizeof *r), nullptr);
  r->type = TYPE_INTEGER;
  r->opClass = OPERAND_SYSINT;
  r->location = 40;
  VARIANT_T v{}, copy{};
  // From here v owns the record, which is why the test never frees r itself.
  comVariantSetRef(&v, r);
  comVariantCopy(&copy, &v);
  const VALUE_REF_T* c = valVariantRef(&copy);
  ASSERT_NE(c, nullptr);
  // The copy must have a record of its own; a shared one would be freed twice by the two clears
  // below.
  EXPECT_NE(c, r);
  EXPECT_EQ(c->location, 40);
  comVariantClear(&v);   // the leak check sees both records freed
  comVariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST_F(ComFunc, RowIdTexts) {
  run("CONST STRING \"0aff\"; OP DESERIALIZEROWID; OP SERIALIZEROWID; OUTPUT STRING");
  EXPECT_EQ(text(), "0aff");
  EXPECT_FALSE(errState.pending);
  // Capital hex digits are refused: the result is a null row id and an error is posted. Empty text
  // also gives a null row id, but without an error.
  EXPECT_EQ(intOf("CONST STRING \"0AFF\"; OP DESERIALIZEROWID; OP ISNULLROWID"), 1);
  EXPECT_EQ(pendingError(), 4510);
  errClear();
  EXPECT_EQ(intOf("CONST STRING \"\"; OP DESERIALIZEROWID; OP ISNULLROWID"), 1);
  EXPECT_FALSE(errState.pending);
  // The two row ids are made separately from equal text, so they are the same by content.
  EXPECT_EQ(intOf("CONST STRING \"0a\"; OP DESERIALIZEROWID; CONST STRING \"0a\"; OP DESERIALIZEROWID; OP ISSAMEROWID"), 1);
  EXPECT_EQ(intOf("OP NULLROWID; CONST STRING \"0a\"; OP DESERIALIZEROWID; OP ISSAMEROWID"), 0);
}

TEST_F(ComFunc, CastSuppressesTheConversionErrorsConvertPosts) {
  // 100000 is above the SHORT maximum of 32767, so the conversion cannot succeed. The error is
  // cleared before the CAST run, or it would be read a second time.
  run("CONST INTEGER 100000; CONST INTEGER 13; OP CONVERT; WORD 3; OUTPUT SHORT");
  EXPECT_NE(pendingError(), 0);
  errClear();
  run("CONST INTEGER 100000; CONST INTEGER 13; OP CAST; WORD 3; OUTPUT SHORT");
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ComFunc, InvokeXmlPassesTheFirstTwoArgumentsSwapped) {
  // Static, so that the lambda can fill it without a capture; cleared first because it outlives a
  // single run of the test.
  static std::vector<int32_t> seen;
  seen.clear();
  xmlSetProc([](int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
    seen = {a1, a2, a3, a4, a5, a6, a7};
    return 42;
  });
  EXPECT_EQ(intOf("CONST INTEGER 1; CONST INTEGER 2; CONST INTEGER 3; CONST INTEGER 4; CONST INTEGER 5; "
                  "CONST INTEGER 6; CONST INTEGER 7; OP INVOKEXML"), 42);
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 1, 3, 4, 5, 6, 7}));
}

TEST_F(ComFunc, AddressOfGivesTheVariablesStorage) {
  std::vector<uint8_t> data(64, 0);
  prog.data = data.data();
  prog.dataSize = uint32_t(data.size());
  // The NUMBER at offset 9 is pushed, then ADDRESSOF names it inline.
  run("OPERAND NUMBER 4 9 1; OP ADDRESSOF; WORD 9; WORD 1; WORD 4; OUTPUT ADDRESS");
  EXPECT_FALSE(errState.pending);
  // Data locations count from 1, so location 9 is byte 8 of the vector. Both sides are cut to 32
  // bits, the width of an ADDRESS.
  EXPECT_EQ(valReg.address, uint32_t(reinterpret_cast<uintptr_t>(data.data() + 8)));
  // The by-reference argument names the same variable by an 8-byte operand record.
  run("OP morvexargbyref; WORD 9; WORD 0; WORD " + std::to_string(OPERAND_DATA | TYPE_NUMBER << 8) +
      "; WORD 0; OUTPUT VARIANT");
  EXPECT_FALSE(errState.pending);
  // The record carried the operand class in its low byte and the type in the byte above; here they
  // come back as separate fields, with the location unresolved.
  const VALUE_REF_T* r = valVariantRef(&valReg.variant);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, TYPE_NUMBER);
  EXPECT_EQ(r->opClass, OPERAND_DATA);
  EXPECT_EQ(r->location, 9);
  // The vector dies with this function, so prog must let go of it before TearDown runs.
  prog.data = nullptr;
  prog.dataSize = 0;
}
}  // namespace
