// The register to and from VARIANTs by the type tables, dates, texts, and
// references to variables written and read through VARIANTs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "comvalue.h"
#include "expr.h"
#include "mxheap.h"
#include "mxlocale.h"
#include "platform/com/variant.h"
#include "runtime/Morvexlib/values/tests/valtestenv.h"
#include "valconv.h"

namespace {
// Drives conversions through one global register, `valReg`: a test fills a slot and calls
// `comValueToVariant`, or builds a VARIANT and calls `comVariantToValue`, then checks the slot,
// the returned type and `pendingError()`. Reference tests go one step further, through a VARIANT
// to a variable in the data area, the argument stack, the system integers or the indicators. The
// fixture builds the expression engine and installs the COM hooks before each test and undoes both
// afterwards. Errors stay pending until cleared, so loops that expect one call `errClear()` before
// the next case. VARIANTs that own a text or a reference are given back with `comVariantClear`.
class ComValueTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    expHooksReset();
    expEngine = EXPR_ENGINE_T{};
    // The size limit must follow the zeroing assignment, which would wipe it, and precede
    // `expInit()`. The COM hooks go in last, after the hook reset.
    expEngine.maxSize = EXP_AREA_MAX;
    expInit();
    comInstallValueHooks();
  }
  void TearDown() override {
    // Tests may leave something owned in the register's VARIANT slot: the reference test ends with
    // a copied reference there and relies on this call. It runs before the engine is shut down.
    comVariantClear(&valReg.variant);
    expShutdown();
    expEngine = EXPR_ENGINE_T{};
    expHooksReset();
    convHooksReset();
    ValueTest::TearDown();
  }
  std::string text() const { return std::string(valReg.text, size_t(valReg.textLength)); }
  // A null BSTR counts as an empty string: `SysStringLen` gives 0 for it, and the literal stands
  // in so that the constructor gets a valid pointer.
  static std::u16string wide(BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); }
};

// Writes the widest union member, so a narrower member reads the low bytes: 0xFFFB under VT_I2 is
// -5 in `iVal`. The bits are stored as they are, with nothing allocated.
VARIANT_T variantOf(uint16_t vt, uint64_t bits) {
  VARIANT_T v{};
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

// Table 1: each data type's VARIANT type and the value stored.
TEST_F(ComValueTest, EachDataTypeBecomesItsVariant) {
  struct CASE_T {
    int32_t type;
    void (*set)();
    uint16_t vt;
    bool (*check)(const VARIANT_T&);
  };
  // Some expected values need working out. BIGINT 9000000000 is 2 * 2^32 + 410065408, hence
  // `Mid32` 2. A DATE counts days from 1899-12-30, so noon on 1900-01-01 is 2.5. A true VT_BOOL is
  // -1, not 1. UINTEGER keeps its bits, so -1 reads as 0xFFFFFFFF. CURRENCY passes its scaled
  // integer through unchanged.
  const CASE_T cases[] = {
      {TYPE_STRING, [] { valSetText("abc", 3); }, VT_BSTR,
       [](const VARIANT_T& v) { return std::u16string(v.bstrVal) == u"abc"; }},
      {TYPE_INTEGER, [] { valReg.integer = -7; }, VT_I4, [](const VARIANT_T& v) { return v.lVal == -7; }},
      {TYPE_REAL, [] { valReg.real = 2.5; }, VT_R8, [](const VARIANT_T& v) { return v.dblVal == 2.5; }},
      {TYPE_LOGICAL, [] { valReg.integer = 1; }, VT_BOOL, [](const VARIANT_T& v) { return v.boolVal == -1; }},
      {TYPE_BOOLEAN, [] { valReg.integer = 0; }, VT_BOOL, [](const VARIANT_T& v) { return v.boolVal == 0; }},
      {TYPE_FLOAT, [] { valReg.real = 1.5; }, VT_R4, [](const VARIANT_T& v) { return v.fltVal == 1.5f; }},
      {TYPE_CHAR, [] { valReg.integer = -3; }, VT_I1, [](const VARIANT_T& v) { return v.cVal == -3; }},
      {TYPE_UCHAR, [] { valReg.integer = 200; }, VT_UI1, [](const VARIANT_T& v) { return v.bVal == 200; }},
      {TYPE_SHORT, [] { valReg.integer = -2; }, VT_I2, [](const VARIANT_T& v) { return v.iVal == -2; }},
      {TYPE_USHORT, [] { valReg.integer = 60000; }, VT_UI2, [](const VARIANT_T& v) { return v.uiVal == 60000; }},
      {TYPE_UINTEGER, [] { valReg.integer = -1; }, VT_UI4,
       [](const VARIANT_T& v) { return v.ulVal == 0xFFFFFFFFu; }},
      {TYPE_CURRENCY, [] { valReg.big = 123456; }, VT_CY, [](const VARIANT_T& v) { return v.cyVal == 123456; }},
      {TYPE_BIGINT, [] { valReg.big = 9000000000LL; }, VT_DECIMAL,
       [](const VARIANT_T& v) { return v.decVal.Lo32 == uint32_t(9000000000ULL) && v.decVal.Mid32 == 2; }},
      {TYPE_DATETIME, [] { valReg.datetime = DATETIME_T{}; }, VT_DATE,
       [](const VARIANT_T& v) { return v.date == 0.0; }},
      {TYPE_DATETIME, [] { valReg.datetime = DATETIME_T{0, 0, 0, 13, 0, 0, 5}; }, VT_DATE,
       [](const VARIANT_T& v) { return v.date == 0.0; }},
      {TYPE_DATETIME, [] { valReg.datetime = DATETIME_T{2024, 0, 0, 0, 7, 0, 0}; }, VT_DATE,
       [](const VARIANT_T& v) { return v.date == 0.0; }},   // refused by the calendar: the empty date
      {TYPE_DATETIME, [] { valReg.datetime = DATETIME_T{1900, 1, 1, 12, 0, 0, 0}; }, VT_DATE,
       [](const VARIANT_T& v) { return v.date == 2.5; }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " as " + std::to_string(c.vt));
    c.set();
    VARIANT_T v{};
    comValueToVariant(&v, c.type);
    // Holds for the refused date as well: it becomes 0.0 without posting an error.
    EXPECT_EQ(pendingError(), 0);
    EXPECT_EQ(v.vt, c.vt);
    // The type lookup on its own must agree with what the conversion really stored.
    EXPECT_EQ(comVarTypeOfValType(c.type), c.vt);
    EXPECT_TRUE(c.check(v));
    comVariantClear(&v);
    errClear();
  }
}

TEST_F(ComValueTest, ANumberTravelsAsADecimalThroughItsText) {
  setText("12345.6789");
  valConvert(TYPE_STRING, TYPE_NUMBER);
  VARIANT_T v{};
  comValueToVariant(&v, TYPE_NUMBER);
  ASSERT_EQ(v.vt, VT_DECIMAL);
  // A DECIMAL is an integer divided by a power of ten: 123456789 / 10^4 is 12345.6789.
  EXPECT_EQ(v.decVal.scale, 4);
  EXPECT_EQ(v.decVal.Lo32, 123456789u);
  // Wipes the source text, so the text compared at the end cannot be the one set at the start.
  setText("");
  EXPECT_EQ(comVariantToValue(&v), TYPE_NUMBER);
  valConvert(TYPE_NUMBER, TYPE_STRING);
  EXPECT_EQ(text(), "12345.6789");
  EXPECT_EQ(pendingError(), 0);
}

// With "," as the decimal separator the number still crosses exactly.
TEST_F(ComValueTest, ADecimalCommaLocaleKeepsTheNumber) {
  char saved = localeFormats.decimalSeparator;
  // The formats are shared by the whole process, so the old separator is put back at the end, with
  // `localeSync()` after each change.
  localeFormats.decimalSeparator = ',';
  localeSync();
  valReg.datetime = DATETIME_T{};
  VARIANT_T v{};
  v.vt = VT_R8;
  v.dblVal = 2.25;
  // Converts in place, source and target being the same VARIANT. 2.25 becomes 225 with scale 2,
  // and the same pair must come back after the trip through the register.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(comVariantToValue(&v), TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0);
  VARIANT_T back{};
  comValueToVariant(&back, TYPE_NUMBER);
  ASSERT_EQ(back.vt, VT_DECIMAL);
  EXPECT_EQ(back.decVal.scale, 2);
  EXPECT_EQ(back.decVal.Lo32, 225u);
  localeFormats.decimalSeparator = saved;
  localeSync();
}

TEST_F(ComValueTest, RowidsAndUnassignedIdsBecomeNothing) {
  for (int32_t type : {TYPE_ROWID, TYPE_UNASSIGNED}) {
    // Starts out holding an integer, so VT_EMPTY shows that the failed conversion emptied the
    // target instead of leaving it alone.
    VARIANT_T v = variantOf(VT_I4, 5);
    comValueToVariant(&v, type);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
    errClear();
  }
}

// Table 2: each VARIANT type's data type and the value loaded.
TEST_F(ComValueTest, EachVariantTypeLoadsItsDataType) {
  struct CASE_T {
    VARIANT_T v;
    int32_t type;
    int32_t integer;   // expected 32-bit slot, when the type is held there
  };
  // Signed types are sign-extended and unsigned ones zero-extended: the byte 0xFE is -2 as VT_I1
  // but 254 as VT_UI1. VT_BOOL's -1 is normalized to 1.
  auto cases = std::vector<CASE_T>{
      {variantOf(VT_I2, 0xFFFB), TYPE_SHORT, -5},
      {variantOf(VT_I4, 77), TYPE_INTEGER, 77},
      {variantOf(VT_INT, 78), TYPE_INTEGER, 78},
      {variantOf(VT_BOOL, 0xFFFF), TYPE_BOOLEAN, 1},
      {variantOf(VT_BOOL, 0), TYPE_BOOLEAN, 0},
      {variantOf(VT_I1, 0xFE), TYPE_CHAR, -2},
      {variantOf(VT_UI1, 0xFE), TYPE_UCHAR, 254},
      {variantOf(VT_UI2, 0xFFFE), TYPE_USHORT, 65534},
      {variantOf(VT_UI4, 9), TYPE_UINTEGER, 9},
      {variantOf(VT_UINT, 10), TYPE_UINTEGER, 10},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.v.vt);
    // No case expects this value, so a load that never writes the slot fails.
    valReg.integer = 12345;
    EXPECT_EQ(comVariantToValue(&c.v), c.type);
    EXPECT_EQ(valReg.integer, c.integer);
    EXPECT_EQ(pendingError(), 0);
  }
  VARIANT_T r4 = variantOf(VT_R4, 0);
  r4.fltVal = 0.1f;
  EXPECT_EQ(comVariantToValue(&r4), TYPE_FLOAT);
  // A plain cast of 0.1f would give about 0.1000000015 and fail this exact comparison.
  EXPECT_EQ(valReg.real, 0.1);   // widened through its six digits
  VARIANT_T cy = variantOf(VT_CY, 25000);
  EXPECT_EQ(comVariantToValue(&cy), TYPE_CURRENCY);
  EXPECT_EQ(valReg.big, 25000);
  setText("old");
  VARIANT_T empty{};
  EXPECT_EQ(comVariantToValue(&empty), TYPE_STRING);
  EXPECT_EQ(text(), "");
}

TEST_F(ComValueTest, DatesGoBothWaysAndTheEmptyDateIsAllZero) {
  valReg.datetime = DATETIME_T{2024, 2, 29, 13, 45, 10, 0};
  VARIANT_T v{};
  comValueToVariant(&v, TYPE_DATETIME);
  ASSERT_EQ(v.vt, VT_DATE);
  valReg.datetime = DATETIME_T{};
  EXPECT_EQ(comVariantToValue(&v), TYPE_DATETIME);
  // A reference into the register, not a copy, so the checks after the second load see the new
  // fields.
  const DATETIME_T& d = valReg.datetime;
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second}),
            std::vector<int>({2024, 2, 29, 13, 45, 10}));
  // Every field starts nonzero, so each one must be written by the load. Date 0 is read as the
  // empty date, not as 1899-12-30.
  valReg.datetime = DATETIME_T{1999, 9, 9, 9, 9, 9, 9};
  VARIANT_T zero = variantOf(VT_DATE, 0);
  EXPECT_EQ(comVariantToValue(&zero), TYPE_DATETIME);
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second, int(d.millisecond)}),
            std::vector<int>(7, 0));
}

TEST_F(ComValueTest, TextLongerThanTheRegisterIsCut) {
  std::u16string longText(70000, u'x');
  // A distinct first character shows that the cut keeps the start of the text.
  longText[0] = u'a';
  VARIANT_T v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(longText.data(), uint32_t(longText.size()));
  EXPECT_EQ(comVariantToValue(&v), TYPE_STRING);
  EXPECT_EQ(uint32_t(valReg.textLength), valReg.maxLength);
  EXPECT_EQ(valReg.text[0], 'a');
  // The terminator sits at index `maxLength`, so the buffer needs one byte more than the longest
  // text.
  EXPECT_EQ(valReg.text[valReg.maxLength], 0);
  comVariantClear(&v);
  char small[4];
  BSTR s = comOemToBstr("abcdef", 6);
  // The size includes the terminator: 4 bytes hold "abc" and a zero, and the result counts only
  // the 3 characters.
  EXPECT_EQ(comBstrToOem(s, small, sizeof small), 3);
  EXPECT_STREQ(small, "abc");
  SysFreeString(s);
  BSTR none = comOemToBstr("", 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SysStringLen(none), 0u);
  SysFreeString(none);
}

// Types the register has no slot for post 4381 and leave it alone; an
// interface gives 0, never its pointer.
TEST_F(ComValueTest, UnloadableTypesChangeNothing) {
  for (uint16_t vt : {uint16_t(VT_I8), uint16_t(VT_UI8), uint16_t(VT_NULL), uint16_t(VT_ERROR), uint16_t(15)}) {
    SCOPED_TRACE(vt);
    setText("kept");
    valReg.integer = 4;
    VARIANT_T v = variantOf(vt, 99);
    // The return value alone does not reveal the failure, since an empty VARIANT also gives
    // TYPE_STRING; only the pending error tells them apart.
    EXPECT_EQ(comVariantToValue(&v), TYPE_STRING);
    EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
    EXPECT_EQ(text(), "kept");
    EXPECT_EQ(valReg.integer, 4);
    errClear();
  }
  valReg.integer = 4;
  VARIANT_T object = variantOf(VT_DISPATCH, 0);
  // Any non-null address will do, as the load must not call through it. For the same reason this
  // VARIANT is not cleared: that would call Release on something that is no object.
  object.byref = &object;
  EXPECT_EQ(comVariantToValue(&object), TYPE_INTEGER);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(valReg.integer, 0);
}

TEST_F(ComValueTest, TheTypeOfAnArrayElementByVariantType) {
  // This mapping differs from the one for loading: VT_BOOL is LOGICAL here but loads as BOOLEAN,
  // and VT_DISPATCH is VARIANT here but loads as INTEGER. VT_BYREF is ignored, VT_ARRAY outweighs
  // the element type, and unmapped types fall back to STRING.
  const std::pair<uint16_t, int32_t> cases[] = {
      {VT_I2, TYPE_SHORT},     {VT_I4, TYPE_INTEGER},   {VT_R4, TYPE_FLOAT},      {VT_R8, TYPE_REAL},
      {VT_CY, TYPE_CURRENCY},  {VT_DATE, TYPE_DATETIME}, {VT_BSTR, TYPE_STRING},  {VT_DISPATCH, TYPE_VARIANT},
      {VT_VARIANT, TYPE_VARIANT}, {VT_UNKNOWN, TYPE_VARIANT}, {VT_BOOL, TYPE_LOGICAL}, {VT_DECIMAL, TYPE_NUMBER},
      {VT_I1, TYPE_CHAR},      {VT_UI1, TYPE_UCHAR},    {VT_UI2, TYPE_USHORT},    {VT_UI4, TYPE_UINTEGER},
      {VT_INT, TYPE_INTEGER},  {VT_UINT, TYPE_UINTEGER}, {VT_RECORD, TYPE_STRUCT}, {VT_ARRAY | VT_I4, TYPE_ARRAY},
      {VT_BYREF | VT_I2, TYPE_SHORT}, {VT_EMPTY, TYPE_STRING}, {VT_I8, TYPE_STRING}, {30, TYPE_STRING},
  };
  for (auto [vt, type] : cases) EXPECT_EQ(comValTypeOfVarType(vt), type) << vt;
}

// The block comes zeroed from the runtime heap, so `element` is null. `comVariantSetRef` hands it
// to a VARIANT, whose clearing gives it back.
VALUE_REF_T* newRef(int32_t type, int32_t opClass, int32_t location) {
  VALUE_REF_T* ref = nullptr;
  EXPECT_TRUE(mx_newzero(&ref, sizeof *ref));
  ref->type = type;
  ref->opClass = opClass;
  ref->location = location;
  return ref;
}

// A VARIANT holding a reference: assigning to it changes the variable it
// names, and it stays a reference; loading it reads the variable.
TEST_F(ComValueTest, AssigningToAReferenceChangesTheVariable) {
  uint32_t name = data.addString(10, "old");
  data.install();
  valReg.type = TYPE_INTEGER;
  valReg.integer = 5;
  valPushRegister();
  // `top` is the index of the value just pushed, so `cell` names the 5 itself.
  int32_t cell = argStack.top;

  struct CASE_T {
    VALUE_REF_T* ref;
    int32_t srcType;
    void (*set)();
  };
  // The second case also converts: a REAL 42.0 assigned to an INTEGER variable is stored as the
  // integer 42.
  const CASE_T cases[] = {
      {newRef(TYPE_STRING, OPERAND_DATA, int32_t(name)), TYPE_STRING, [] { valSetText("new", 3); }},
      {newRef(TYPE_INTEGER, OPERAND_SYSINT, 210), TYPE_REAL, [] { valReg.real = 42.0; }},
      {newRef(TYPE_INTEGER, OPERAND_STACK, cell), TYPE_INTEGER, [] { valReg.integer = 9; }},
  };
  for (const CASE_T& c : cases) {
    VARIANT_T v{};
    comVariantSetRef(&v, c.ref);
    c.set();
    comValueToVariant(&v, c.srcType);
    EXPECT_EQ(v.vt, VT_RUNTIME_REF);
    EXPECT_EQ(v.byref, c.ref);
    EXPECT_EQ(pendingError(), 0);
    // Gives up the reference, not the variable it names; the values are checked after this.
    comVariantClear(&v);
  }
  EXPECT_EQ(data.stringAt(name), "new");
  EXPECT_EQ(sysint.words[210], 42);
  EXPECT_EQ(argStack.values[cell], 9);

  // Loading reads them back, through the register's own VARIANT slot too.
  VARIANT_T v{};
  comVariantSetRef(&v, newRef(TYPE_INTEGER, OPERAND_STACK, cell));
  valReg.integer = 0;
  EXPECT_EQ(comVariantToValue(&v), TYPE_INTEGER);
  EXPECT_EQ(valReg.integer, 9);
  comVariantCopy(&valReg.variant, &v);
  valReg.integer = 0;
  comVariantLoadAs(TYPE_STRING);
  EXPECT_EQ(text(), "9");
  EXPECT_EQ(valReg.variant.vt, VT_RUNTIME_REF);
  VARIANT_T value{};
  // Dereferencing writes the value to another VARIANT and leaves `v` a reference;
  // `comVariantResolveRef` below replaces the reference in `v` itself.
  comVariantDeref(&value, &v);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 9);
  comVariantResolveRef(&v);
  EXPECT_EQ(v.vt, VT_I4);
  comVariantClear(&v);
  comVariantClear(&value);
}

// A reference to a struct member carries its element path: a copy has a
// path of its own, so clearing one leaves the other whole.
TEST_F(ComValueTest, ACopiedMemberReferenceOwnsItsPath) {
  // Header and items share one block, with the items right behind the header, so `itemCount` must
  // match the room allocated here.
  size_t size = sizeof(ELEMENT_REF_T) + 2 * sizeof(ELEMENT_ITEM_T);
  ELEMENT_REF_T* path = nullptr;
  ASSERT_TRUE(mx_newzero(&path, size));
  path->varClass = OPERAND_DATA;
  path->itemCount = 2;
  reinterpret_cast<ELEMENT_ITEM_T*>(path + 1)[1].operand.value = 17;
  VALUE_REF_T* ref = nullptr;
  ASSERT_TRUE(mx_newzero(&ref, sizeof *ref));
  ref->type = TYPE_STRUCT;
  ref->element = path;
  VARIANT_T a{}, b{};
  comVariantSetRef(&a, ref);
  comVariantCopy(&b, &a);
  ASSERT_EQ(b.vt, VT_RUNTIME_REF);
  auto* copy = static_cast<VALUE_REF_T*>(b.byref);
  ASSERT_NE(copy, ref);
  ASSERT_NE(copy->element, path);
  // The original goes first, so a path shared with the copy would already be freed when the next
  // lines read it.
  comVariantClear(&a);
  EXPECT_EQ(copy->element->itemCount, 2u);
  EXPECT_EQ(reinterpret_cast<ELEMENT_ITEM_T*>(copy->element + 1)[1].operand.value, 17);
  comVariantClear(&b);
}

// The conversion hook is live: a VARIANT holding text "12" is INTEGER 12.
TEST_F(ComValueTest, VariantOperandsConvertThroughTheHook) {
  valReg.variant.vt = VT_BSTR;
  valReg.variant.bstrVal = comOemToBstr("12", 2);
  valConvert(TYPE_VARIANT, TYPE_INTEGER);
  EXPECT_EQ(valReg.integer, 12);
  EXPECT_EQ(pendingError(), 0);
  valReg.integer = 3;
  // The slot still holds the text "12" here; the conversion must replace both its type and its
  // value.
  valConvert(TYPE_INTEGER, TYPE_VARIANT);
  EXPECT_EQ(valReg.variant.vt, VT_I4);
  EXPECT_EQ(valReg.variant.lVal, 3);
}
}  // namespace

namespace {
// A LOGICAL variable of the program is an indicator (class 6 with type
// LOGICAL): its reference reads and writes the indicator, and the system
// integer of the same number is left alone.
TEST_F(ComValueTest, AReferenceToALogicalVariableIsItsIndicator) {
  ASSERT_GT(sysint.count, 20u);
  // Indicator and system integer 20 get different values, and the register starts at 5, so the 1
  // read below can only come from the indicator.
  sysint.words[20] = 777;
  vm.indicators[20] = 1;
  VARIANT_T v{};
  comVariantSetRef(&v, newRef(TYPE_LOGICAL, OPERAND_SYSINT, 20));
  valReg.integer = 5;
  EXPECT_EQ(comVariantToValue(&v), TYPE_LOGICAL);
  EXPECT_EQ(valReg.integer, 1);
  valReg.integer = 0;
  comValueToVariant(&v, TYPE_BOOLEAN);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(vm.indicators[20], 0);
  EXPECT_EQ(sysint.words[20], 777);
  comVariantClear(&v);
}
}  // namespace
