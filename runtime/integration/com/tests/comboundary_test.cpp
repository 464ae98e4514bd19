// OLE VARIANTs at the COM boundary: scalars by type, write-back through
// references, structs as records of a type library and arrays as SAFEARRAYs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/com/comobject.h"
#include "platform/com/typelibbuilder.h"
#include "mxrun.h"
#include "runtime/integration/com/comboundary.h"
#include "structenv.h"
#include "valconv.h"

namespace {
// The four ids differ only in their second field. GUID_POINT and GUID_ORPHAN name the two records
// and IID_THING the interface, so a test can ask the built library for one type directly.
constexpr GUID LIBID = {0x6A11C0DE, 0x0001, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID GUID_POINT = {0x6A11C0DE, 0x0002, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID GUID_ORPHAN = {0x6A11C0DE, 0x0003, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_THING = {0x6A11C0DE, 0x0004, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 8}};

// The type library of the object called: records Point {x, y, label} and
// Orphan {n} (no struct of the program bears that name), and the object's
// interface.
ITypeLib* buildLibrary() {
  // Offsets and sizes are given by hand: two 4-byte integers at 0 and 4, then the BSTR pointer at
  // 8, which makes 12 bytes only where a pointer takes 4. StructsCrossAsRecordsOfTheObjectsLibrary
  // reads the record at these same offsets, so both must change together.
  TypeLibBuilder b(LIBID, 1, 0, "BoundaryLib");
  b.AddRecord(GUID_POINT, "Point", 12);
  b.AddField("x", VT_I4, 0);
  b.AddField("y", VT_I4, 4);
  b.AddField("label", VT_BSTR, 8);
  b.AddRecord(GUID_ORPHAN, "Orphan", 4);
  b.AddField("n", VT_I4, 0);
  b.AddDualInterface(IID_THING, "IThing");
  b.AddMember(1, "Take", INVOKE_FUNC, VT_EMPTY, {{"p", VT_VARIANT}});
  ITypeLib* lib = nullptr;
  // An ASSERT macro returns without a value and cannot stand in a function that returns a pointer,
  // so a failed build is recorded here and the function still runs on to its return.
  EXPECT_EQ(b.Build(&lib), S_OK) << b.Error();
  // The caller owns the reference returned; the fixture keeps it in lib_ and releases it in
  // TearDown.
  return lib;
}

// An object whose type description lies in that library.
class Thing final : public ComObject<Thing, IDispatch> {
 public:
  // Takes a reference of its own, paired with the one in the destructor, so the library lives as
  // long as the object whatever order the fixture releases them in.
  explicit Thing(ITypeLib* lib) : lib_(lib) { lib_->AddRef(); }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 1;
    return S_OK;
  }
  // Index and locale are ignored: whatever is asked for, the answer is the description of IThing.
  // That description leads back to the library that contains it, which is how
  // comTypeLibOfObject(thing_) arrives at lib_ and how struct conversions find the records.
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override { return lib_->GetTypeInfoOfGuid(IID_THING, info); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return E_NOTIMPL;
  }

 private:
  // The destructor is private and open only to the base template, so a Thing ends by its last
  // Release and cannot be deleted or put on the stack by a test.
  friend class ComObject<Thing, IDispatch>;
  ~Thing() { lib_->Release(); }
  ITypeLib* lib_;
};

// Counts its references, for write-back that must give one back.
class Counted final : public ComObject<Counted, IDispatch> {
 public:
  // Refusing type information makes this also the object without a type library:
  // comTypeLibOfObject answers null for it in RecordTypeLookupTakesRecordsOnly.
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return E_NOTIMPL;
  }
};

// The length comes from SysStringLen and not from a terminator, so embedded zeros survive. A null
// BSTR has length 0 and compares as the empty text.
std::u16string wide(BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); }

// Fixture around the global value register valReg, which the conversions read and fill. A test
// first declares its types, variables and references on the builder b, then calls installProgram,
// and only then stores values and converts. What is added to b after installProgram is missing
// from the image already copied.
class BoundaryTest : public StructArrTest {
 protected:
  void SetUp() override {
    StructArrTest::SetUp();
    comInstallValueHooks();
    lib_ = buildLibrary();
    thing_ = new Thing(lib_);
  }
  void TearDown() override {
    // The register is global and can still hold interfaces, records or arrays from the test. It is
    // emptied first, while the object and the library it may depend on are still referenced.
    comVariantClear(&valReg.variant);
    sdtSetDescriptor(&valReg.structValue, nullptr);
    arrSetDescriptor(&valReg.arrayValue, nullptr);
    thing_->Release();
    lib_->Release();
    // Some tests never call installProgram, for example RecordTypeLookupTakesRecordsOnly; the flag
    // keeps the symbol buffers from being freed for them.
    if (symbols_) progSymbolFreeBuffers();
    // prog.image points into image_, which dies with the fixture, so the global must not keep the
    // address for the next test.
    prog.image = nullptr;
    prog.imageSize = 0;
    convHooksReset();
    StructArrTest::TearDown();
  }
  // A struct type whose members carry names (in the word in front of each
  // member record).
  uint32_t namedStruct(const std::string& name, const std::vector<std::pair<uint8_t, std::string>>& members) {
    // Each member becomes its type, a fixed second value and its name. The names matter here
    // because struct and record types are matched across the boundary by name.
    std::vector<PB_MEMBER_T> named;
    for (const auto& m : members) named.push_back({m.first, 0xFFFFFFFFu, m.second});
    return b.addStructDesc(name, named);
  }
  // The data area and the symbols that name the struct types.
  void installProgram() {
    install();
    // The copy is kept in a member because prog.image points at its bytes; changing the size of
    // image_ later could move them and leave that pointer stale. The header is copied separately,
    // so prog.header and the image describe the same program.
    image_ = b.image();
    prog.image = image_.data();
    prog.imageSize = uint32_t(image_.size());
    std::memcpy(prog.header.bytes, image_.data(), PROG_HEADER_SIZE);
    symbols_ = true;
  }
  // Name, member names, types and order mirror the library's Point record. A struct whose name the
  // library lacks fails instead, as 'S' does in RecordTypesMissingOnEitherSideAreReported.
  uint32_t pointStruct() { return namedStruct("Point", {{PB_INTEGER, "x"}, {PB_INTEGER, "y"}, {PB_STRING, "label"}}); }
  // Reads the extra text only while an error is pending, so text left from an earlier error is not
  // mistaken for a new one.
  std::string errorText() const { return errState.pending ? std::string(errState.extra) : std::string(); }
  std::string text() const { return std::string(valReg.text, size_t(valReg.textLength)); }

  ITypeLib* lib_ = nullptr;
  Thing* thing_ = nullptr;
  std::vector<uint8_t> image_;
  bool symbols_ = false;
};

// Table: each requested type, the value stored and the address answered.
TEST_F(BoundaryTest, ScalarsBecomeTheRequestedType) {
  // Offset 8 is where the value begins in a VARIANT, after the type word and three reserved words.
  // Offset 0 is the VARIANT itself: that is the answer for VT_VARIANT, and for VT_DECIMAL, whose
  // 16 bytes overlay the whole structure including the type word.
  struct CASE_T {
    uint16_t vt;
    int32_t in;
    int32_t offset;   // of the answered address inside the VARIANT, -1: null
    bool (*check)(const VARIANT&);
  };
  // The unsigned rows use 254 and 65534, the bit patterns of -2 in 8 and 16 bits, so a
  // sign-extended result would show. For VT_BOOL any nonzero number has to become VARIANT_TRUE,
  // not the number itself.
  const CASE_T cases[] = {
      {VT_I2, -2, 8, [](const VARIANT& v) { return v.iVal == -2; }},
      {VT_I4, -2, 8, [](const VARIANT& v) { return v.lVal == -2; }},
      {VT_INT, -2, 8, [](const VARIANT& v) { return v.lVal == -2; }},
      {VT_R4, -2, 8, [](const VARIANT& v) { return v.fltVal == -2.0f; }},
      {VT_R8, -2, 8, [](const VARIANT& v) { return v.dblVal == -2.0; }},
      {VT_BOOL, -2, 8, [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
      {VT_BSTR, -2, 8, [](const VARIANT& v) { return wide(v.bstrVal) == u"-2"; }},
      {VT_I1, -2, 8, [](const VARIANT& v) { return v.cVal == -2; }},
      {VT_UI1, 254, 8, [](const VARIANT& v) { return v.bVal == 254; }},
      {VT_UI2, 65534, 8, [](const VARIANT& v) { return v.uiVal == 65534; }},
      {VT_VARIANT, -2, 0, [](const VARIANT& v) { return v.vt == VT_I4 && v.lVal == -2; }},
      {VT_DECIMAL, -2, 0, [](const VARIANT& v) { return v.vt == VT_DECIMAL; }},
      {VT_EMPTY, -2, -1, [](const VARIANT& v) { return v.vt == VT_EMPTY; }},
      {VT_I8, -2, -1, [](const VARIANT& v) { return v.vt == VT_EMPTY; }},
      {VT_ERROR, -2, -1, [](const VARIANT& v) { return v.vt == VT_EMPTY; }},
  };
  installProgram();
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.vt);
    valReg.integer = c.in;
    VARIANT v;
    VariantInit(&v);
    void* at = comValueToComVariant(&v, c.vt, TYPE_INTEGER, nullptr);
    // This holds for the last three rows too: a type that cannot be served is told by the null
    // address and an empty VARIANT, not by a runtime error.
    EXPECT_EQ(pendingError(), 0);
    if (c.offset < 0) EXPECT_EQ(at, nullptr);
    else EXPECT_EQ(at, reinterpret_cast<char*>(&v) + c.offset);
    // A request for VT_VARIANT takes the type of the value, here VT_I4, so the requested type is
    // not what v.vt shows. That row and VT_DECIMAL leave the type to their own check.
    if (c.vt != VT_VARIANT && c.vt != VT_DECIMAL && c.offset >= 0) EXPECT_EQ(v.vt, c.vt);
    EXPECT_TRUE(c.check(v));
    VariantClear(&v);
    errClear();
  }
}

// An interface is served from a VARIANT register, even when it holds VT_DISPATCH and VT_UNKNOWN is
// asked for; an integer is refused.
TEST_F(BoundaryTest, InterfaceRequestsNeedAnInterface) {
  installProgram();
  Counted* object = new Counted;
  comVariantClear(&valReg.variant);
  valReg.variant.vt = VT_DISPATCH;
  valReg.variant.pdispVal = object;   // the register holds the one reference
  VARIANT v;
  VariantInit(&v);
  void* at = comValueToComVariant(&v, VT_UNKNOWN, TYPE_VARIANT, nullptr);
  EXPECT_EQ(at, &v.punkVal);
  EXPECT_EQ(v.vt, VT_UNKNOWN);
  EXPECT_NE(v.punkVal, nullptr);
  // One reference belongs to the register and one to v. VariantClear gives back the second, and
  // the fixture's TearDown the first.
  EXPECT_EQ(object->refCount(), 2u);
  VariantClear(&v);
  // A number is no interface: 4381 and a null pointer.
  valReg.integer = 5;
  at = comValueToComVariant(&v, VT_DISPATCH, TYPE_INTEGER, nullptr);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  // The requested type is set even on failure, with a null pointer beside it, so v is still a
  // well-formed interface argument and clearing it would release nothing.
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(v.pdispVal, nullptr);
}

// Table: OLE VARIANTs by value and by reference into the register.
TEST_F(BoundaryTest, EventArgumentsLoadByTheirType) {
  installProgram();
  struct CASE_T {
    uint16_t vt;
    uint64_t bits;
    int32_t loaded;   // 1 or 0
    int32_t type;
    int32_t integer;
  };
  // The bits hold the value in the low bytes with zeros above, so the width and sign of the load
  // can be seen: 0xFFFE as VT_I2 must give -2 and not 65534, and 0xFF gives -1 as VT_I1 but 255 as
  // VT_UI1. VARIANT_TRUE, all bits set, must arrive as 1. In the refused rows the last two fields
  // are not compared.
  const CASE_T cases[] = {
      {VT_I2, 0xFFFE, 1, TYPE_SHORT, -2},       {VT_I4, 0xFFFFFFF9u, 1, TYPE_INTEGER, -7},
      {VT_BOOL, 0xFFFF, 1, TYPE_LOGICAL, 1},    {VT_BOOL, 0, 1, TYPE_LOGICAL, 0},
      {VT_I1, 0xFF, 1, TYPE_CHAR, -1},          {VT_UI1, 0xFF, 1, TYPE_UCHAR, 255},
      {VT_UI2, 0xFFFF, 1, TYPE_USHORT, 65535},  {VT_UI4, 7, 1, TYPE_UINTEGER, 7},
      {VT_ERROR, 1, 0, -1, 0},                  {VT_I8, 1, 0, -1, 0},
      {VT_EMPTY, 0, 0, -1, 0},
  };
  for (const CASE_T& c : cases) {
    for (bool byref : {false, true}) {
      SCOPED_TRACE(std::to_string(c.vt) + (byref ? " by reference" : ""));
      // Eight bytes cover the widest type in the table, so a by-reference load never reads past
      // the storage. The VARIANT only borrows this address and needs no clearing.
      uint64_t storage = c.bits;
      VARIANT v;
      VariantInit(&v);
      v.vt = uint16_t(c.vt | (byref ? VT_BYREF : 0));
      if (byref) v.byref = &storage;
      else v.ullVal = c.bits;
      // Marker values: no row of the table loads as TYPE_STRING, so a refused argument that
      // touched the register, or a loaded one that forgot the type, is caught.
      valReg.type = TYPE_STRING;
      valReg.integer = 12345;
      EXPECT_EQ(comPushVariantArg(&v), c.loaded);
      if (c.loaded) {
        EXPECT_EQ(valReg.type, c.type);
        EXPECT_EQ(valReg.integer, c.integer);
      } else {
        EXPECT_EQ(valReg.type, TYPE_STRING);   // the register is not changed
        EXPECT_EQ(valReg.integer, 12345);
      }
    }
  }
  // A text, a date and a reference to a VARIANT holding a text.
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(u"event");
  EXPECT_EQ(comPushVariantArg(&s), 1);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(text(), "event");
  // A plain copy, so s and inner share one BSTR. Only s is cleared below; clearing inner as well
  // would free the text twice.
  VARIANT inner = s;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  valSetText("", 0);
  EXPECT_EQ(comPushVariantArg(&ref), 1);
  // A reference to a VARIANT stays a VARIANT in the register, while the text passed by value above
  // became a TYPE_STRING.
  EXPECT_EQ(valReg.type, TYPE_VARIANT);
  EXPECT_EQ(valReg.variant.vt, VT_BSTR);
  ref.byref = nullptr;   // nothing behind the reference: an empty VARIANT
  // Unlike a null reference to an array, which is refused in BadArraysAndRecordsAreNotLoaded, this
  // one counts as loaded.
  EXPECT_EQ(comPushVariantArg(&ref), 1);
  EXPECT_EQ(valReg.variant.vt, VT_EMPTY);
  VariantClear(&s);
  double date = 0.0;
  VARIANT d;
  VariantInit(&d);
  d.vt = VT_BYREF | VT_DATE;
  d.byref = &date;
  // A year set beforehand shows that the date 0.0 really overwrites the register and arrives as
  // the empty datetime, with year 0.
  valReg.datetime.year = 1999;
  EXPECT_EQ(comPushVariantArg(&d), 1);
  EXPECT_EQ(valReg.type, TYPE_DATETIME);
  EXPECT_EQ(valReg.datetime.year, 0);
}

// Write-back through references: the old text freed (the sanitizer pass
// sees a leak otherwise), an empty datetime as the empty date, an interface
// only from a VARIANT register, the interface written over given back.
TEST_F(BoundaryTest, ReferencesAreWrittenThrough) {
  installProgram();
  // The slot owns its text. The store frees this one and leaves a new BSTR in its place, which the
  // test then has to free.
  BSTR old = SysAllocString(u"before");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.byref = &old;
  setText("after");
  comStoreVariantArg(&ref, TYPE_STRING, nullptr);
  EXPECT_EQ(wide(old), u"after");
  SysFreeString(old);

  int32_t number = 0;
  ref.vt = VT_BYREF | VT_I4;
  ref.byref = &number;
  valReg.real = 41.6;
  comStoreVariantArg(&ref, TYPE_REAL, nullptr);
  EXPECT_EQ(number, 41);   // REAL to INTEGER drops the fraction
  int16_t flag = 0;
  ref.vt = VT_BYREF | VT_BOOL;
  ref.byref = &flag;
  valReg.integer = 3;
  comStoreVariantArg(&ref, TYPE_INTEGER, nullptr);
  // The number 3 is normalised to VARIANT_TRUE, which is -1 in 16 bits; copying the number would
  // leave 3 in the flag.
  EXPECT_EQ(flag, VARIANT_TRUE);

  double date = 1234.5;
  ref.vt = VT_BYREF | VT_DATE;
  ref.byref = &date;
  valReg.datetime = DATETIME_T{};
  comStoreVariantArg(&ref, TYPE_DATETIME, nullptr);
  EXPECT_EQ(date, 0.0);

  // The count is now 2, one for the test and one for the slot. The failed store still nulls the
  // slot and gives its reference back, so 1 remains: on an error the caller is left with a null
  // pointer, not with the old object.
  Counted* held = new Counted;
  held->AddRef();   // the caller's slot holds one reference
  IDispatch* slot = held;
  ref.vt = VT_BYREF | VT_DISPATCH;
  ref.byref = &slot;
  valReg.integer = 9;
  comStoreVariantArg(&ref, TYPE_INTEGER, nullptr);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(held->refCount(), 1u);
  errClear();
  // From a VARIANT register holding an interface: referenced, and the
  // one written over released.
  Counted* before = new Counted;
  before->AddRef();
  slot = before;
  comVariantClear(&valReg.variant);
  valReg.variant.vt = VT_DISPATCH;
  valReg.variant.pdispVal = held;
  held->AddRef();   // the register's
  comStoreVariantArg(&ref, TYPE_VARIANT, nullptr);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(slot, held);
  // One reference each for the test, the register and the slot. The object written over falls from
  // 2 to the test's own 1. The releases below hand these back one by one, so both objects end
  // here.
  EXPECT_EQ(held->refCount(), 3u);
  EXPECT_EQ(before->refCount(), 1u);
  before->Release();
  slot->Release();
  comVariantClear(&valReg.variant);
  held->Release();

  VARIANT target;
  VariantInit(&target);
  target.vt = VT_BSTR;
  target.bstrVal = SysAllocString(u"replaced");
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  valReg.integer = 8;
  comStoreVariantArg(&ref, TYPE_INTEGER, nullptr);
  // The target takes the type of the value, VT_I4, and does not keep its earlier VT_BSTR; the old
  // text is released on the way.
  EXPECT_EQ(target.vt, VT_I4);
  EXPECT_EQ(target.lVal, 8);
}

// A VARIANT register holding no object (a null interface) writes a null
// pointer through a by-reference interface without an error, for either
// interface type, and gives back the interface written over.
TEST_F(BoundaryTest, ANullObjectIsWrittenBackAsNull) {
  installProgram();
  for (uint16_t base : {uint16_t(VT_DISPATCH), uint16_t(VT_UNKNOWN)}) {
    SCOPED_TRACE(base);
    Counted* before = new Counted;
    before->AddRef();   // the caller's slot holds one reference
    // The cast goes through IDispatch to reach IUnknown. With single inheritance both have the
    // same address, so one slot can serve both rounds of the loop.
    IUnknown* slot = static_cast<IDispatch*>(before);
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = uint16_t(VT_BYREF | base);
    ref.byref = &slot;
    comVariantClear(&valReg.variant);
    // Only the type is set here, so the case depends on comVariantClear having left a null pointer
    // in the value.
    valReg.variant.vt = VT_DISPATCH;   // a null object
    comStoreVariantArg(&ref, TYPE_VARIANT, nullptr);
    EXPECT_EQ(pendingError(), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(before->refCount(), 1u);
    before->Release();
    errClear();
  }
}

// Write-back of composite and wide values: a SAFEARRAY replaced (the old one
// destroyed), a DECIMAL written whole, a record reference left alone.
TEST_F(BoundaryTest, ArraysAndDecimalsAreWrittenBackWhole) {
  // A bound of 0 declares an array without a fixed size. Its length follows from what is stored:
  // writing indexes 0 and 1 below gives two elements.
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = arrayVar(adesc);
  uint32_t a0 = ref(a, adesc, {0}), a1 = ref(a, adesc, {1}), whole = ref(a, adesc);
  installProgram();
  storeInt(a0, 7);
  storeInt(a1, 8);
  OPERAND_T op = aOp(whole);
  valFetch(&op);
  // Five elements against the two in the register, so the bounds 0 to 1 read afterwards prove that
  // the array was replaced and not filled in place. The test owns the new array and destroys it.
  SAFEARRAY* held = SafeArrayCreateVector(VT_I4, 0, 5);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_ARRAY | VT_I4;
  ref.byref = &held;
  comStoreVariantArg(&ref, TYPE_ARRAY, nullptr);
  ASSERT_EQ(pendingError(), 0);
  ASSERT_NE(held, nullptr);
  int32_t lo = -1, hi = -1;
  SafeArrayGetLBound(held, 1, &lo);
  SafeArrayGetUBound(held, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  int32_t index = 1, value = 0;
  SafeArrayGetElement(held, &index, &value);
  EXPECT_EQ(value, 8);
  SafeArrayDestroy(held);

  VARIANT decimal;
  VariantInit(&decimal);
  ref.vt = VT_BYREF | VT_DECIMAL;
  ref.byref = &decimal.decVal;
  setText("2.5");
  comStoreVariantArg(&ref, TYPE_STRING, nullptr);
  // The DECIMAL shares its first word with the type of the VARIANT, and the store wrote all of it.
  // The type can therefore be set only after the store; set earlier, it would be overwritten.
  decimal.vt = VT_DECIMAL;
  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(VariantChangeType(&text, &decimal, 0, VT_BSTR), S_OK);
  EXPECT_EQ(wide(text.bstrVal), u"2.5");
  VariantClear(&text);

  // Neither a conversion nor an error is expected although an integer is no record: the bytes stay
  // as they were and nothing is pending.
  char record[12] = {1, 2, 3};
  ref.vt = VT_BYREF | VT_RECORD;
  ref.pvRecord = record;
  ref.pRecInfo = nullptr;
  valReg.integer = 5;
  comStoreVariantArg(&ref, TYPE_INTEGER, nullptr);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(pendingError(), 0);
}

// The type is set in both groups, reference flag included. Only the pointer tells whether the type
// is served, so a caller has to look at byref and not at vt. The address is stored and not read,
// which lets one integer stand for all these types.
TEST_F(BoundaryTest, SetDataPointerOnlyForTypesAPointerServes) {
  int32_t data = 0;
  for (uint16_t base : std::initializer_list<uint16_t>{VT_I2, VT_I4, VT_BSTR, VT_DISPATCH, VT_BOOL, VT_VARIANT, VT_DECIMAL, VT_I1, VT_UI4, VT_INT,
                        VT_UINT, uint16_t(VT_ARRAY | VT_I4)}) {
    VARIANT v;
    VariantInit(&v);
    comVariantSetDataPtr(&v, uint16_t(base | VT_BYREF), &data);
    EXPECT_EQ(v.vt, base | VT_BYREF);
    EXPECT_EQ(v.byref, &data) << base;
  }
  for (uint16_t base : std::initializer_list<uint16_t>{VT_ERROR, uint16_t(15), VT_I8, VT_UI8, VT_RECORD}) {
    VARIANT v;
    VariantInit(&v);
    comVariantSetDataPtr(&v, uint16_t(base | VT_BYREF), &data);
    EXPECT_EQ(v.vt, base | VT_BYREF);
    EXPECT_EQ(v.byref, nullptr) << base;
  }
}

// A 2 x 3 array of texts: bounds from 0 in the runtime's dimension order,
// element [i][j] at SAFEARRAY index (i, j); back again unchanged.
TEST_F(BoundaryTest, TwoDimensionalTextArrayRoundTrips) {
  uint32_t adesc = b.addArrayDesc(PB_STRING, DESC_NONE, {2, 3});
  uint32_t a = arrayVar(adesc);
  // Cells are listed row by row, so cell k is element [k / 3][k % 3]. Cell 4, for example, is
  // [1][1] and holds "t11".
  std::vector<uint32_t> cells;
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 3; ++j) cells.push_back(ref(a, adesc, {i, j}));
  uint32_t whole = ref(a, adesc);
  installProgram();
  for (size_t k = 0; k < cells.size(); ++k) storeText(cells[k], ("t" + std::to_string(k / 3) + std::to_string(k % 3)).c_str());
  OPERAND_T op = aOp(whole);
  valFetch(&op);
  VARIANT v;
  VariantInit(&v);
  void* at = comValueToComVariant(&v, VT_ARRAY | VT_VARIANT, TYPE_ARRAY, nullptr);
  ASSERT_EQ(pendingError(), 0);
  EXPECT_EQ(at, &v.parray);
  // Array of VARIANT was asked for, but the element type of the runtime's array decides, so texts
  // arrive as an array of BSTR.
  ASSERT_EQ(v.vt, VT_ARRAY | VT_BSTR);
  ASSERT_EQ(SafeArrayGetDim(v.parray), 2u);
  int32_t lo = -1, hi = -1;
  // SAFEARRAY calls number dimensions from 1. Dimension 1 is the runtime's first with two
  // elements, dimension 2 its second with three.
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  SafeArrayGetLBound(v.parray, 2, &lo);
  SafeArrayGetUBound(v.parray, 2, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      int32_t index[2] = {i, j};
      BSTR s = nullptr;
      ASSERT_EQ(SafeArrayGetElement(v.parray, index, &s), S_OK);
      EXPECT_EQ(wide(s), u"t" + std::u16string(1, char16_t('0' + i)) + std::u16string(1, char16_t('0' + j)));
      // SafeArrayGetElement hands out a copy of the text, which belongs to the caller.
      SysFreeString(s);
    }
  // Emptied first, so that what is examined below can only come from the SAFEARRAY.
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  ASSERT_EQ(comPushVariantArg(&v), 1);
  EXPECT_EQ(valReg.type, TYPE_ARRAY);
  const ARRAY_VALUE_T& back = valReg.arrayValue;
  ASSERT_NE(back.descriptor, nullptr);
  EXPECT_EQ(arrDimCount(back.descriptor), 2u);
  EXPECT_EQ(arrDimSize(&back, 0), 2);
  EXPECT_EQ(arrDimSize(&back, 1), 3);
  // The register keeps one 4-byte slot per text, 24 bytes for six elements, again row by row. The
  // characters begin four bytes after the address that elemTextPtr gives.
  ASSERT_EQ(back.used, 6u * 4u);
  for (uint32_t k = 0; k < 6; ++k) {
    const char* t = elemTextPtr(back.data + 4 * k);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t + 4), "t" + std::to_string(k / 3) + std::to_string(k % 3));
  }
  VariantClear(&v);
}

TEST_F(BoundaryTest, IntegerVectorRoundTripsAsABlock) {
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t a = arrayVar(adesc);
  std::vector<uint32_t> cells;
  for (int32_t i = 0; i < 4; ++i) cells.push_back(ref(a, adesc, {i}));
  uint32_t whole = ref(a, adesc);
  installProgram();
  // Stores -5, 5, 15 and 25. Four 4-byte integers make the 16 bytes compared below, once in the
  // SAFEARRAY and once in the register, both against the variable's own data.
  for (int32_t i = 0; i < 4; ++i) storeInt(cells[size_t(i)], 10 * i - 5);
  OPERAND_T op = aOp(whole);
  valFetch(&op);
  VARIANT v;
  VariantInit(&v);
  comValueToComVariant(&v, VT_ARRAY | VT_I4, TYPE_ARRAY, nullptr);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_I4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, arrayAt(a)->data, 16), 0);
  // SafeArrayAccessData locks the array, and a locked array cannot be destroyed, so this must come
  // before VariantClear.
  SafeArrayUnaccessData(v.parray);
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  ASSERT_EQ(comPushVariantArg(&v), 1);
  ASSERT_EQ(valReg.arrayValue.used, 16u);
  EXPECT_EQ(std::memcmp(valReg.arrayValue.data, arrayAt(a)->data, 16), 0);
  EXPECT_TRUE(arrIsDynamic(valReg.arrayValue.descriptor));
  VariantClear(&v);
}

// Lower bounds other than 0: every element arrives, in order; a walk over
// two dimensions with bounds of their own reaches each element once.
TEST_F(BoundaryTest, SafeArraysWithOtherLowerBoundsComeInWhole) {
  installProgram();
  // Indexes run from 1 to 5 and hold 11 to 55. In the register the same values start at position
  // 0, so got[0] is 11: the lower bound is not carried over as a gap.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 1, 5);
  for (int32_t i = 1; i <= 5; ++i) {
    int32_t value = i * 11;
    SafeArrayPutElement(sa, &i, &value);
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_I4;
  // From here v owns the array, and VariantClear destroys it.
  v.parray = sa;
  ASSERT_EQ(comPushVariantArg(&v), 1);
  ASSERT_EQ(valReg.arrayValue.used, 20u);
  const int32_t* got = reinterpret_cast<const int32_t*>(valReg.arrayValue.data);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], (i + 1) * 11);
  VariantClear(&v);

  // Each bound is a count followed by a lower bound: {2, -1} covers -1 to 0 and {3, 5} covers 5 to
  // 7.
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {3, 5}};
  SAFEARRAY* grid = SafeArrayCreate(VT_VARIANT, 2, bounds);
  for (int32_t i = -1; i <= 0; ++i)
    for (int32_t j = 5; j <= 7; ++j) {
      int32_t index[2] = {i, j};
      VARIANT e;
      VariantInit(&e);
      e.vt = VT_I4;
      // The value encodes the position counted from 0. Index (0, 7) stores 12, and the register's
      // element 5 is expected to be (5 / 3) * 10 + 5 % 3, also 12.
      e.lVal = (i + 1) * 10 + (j - 5);
      SafeArrayPutElement(grid, index, &e);
    }
  int32_t index[2] = {-1, 5};
  std::vector<std::pair<int32_t, int32_t>> seen;
  // The index array starts at the lower bounds and is advanced in place. The last dimension moves
  // fastest and falls back to its own lower bound, 5, when the first one steps, so (-1, 7) is
  // followed by (0, 5).
  for (int k = 0; k < 6; ++k, comNextSafeArrayIndex(index, grid)) seen.push_back({index[0], index[1]});
  const std::vector<std::pair<int32_t, int32_t>> order = {{-1, 5}, {-1, 6}, {-1, 7}, {0, 5}, {0, 6}, {0, 7}};
  EXPECT_EQ(seen, order);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = grid;
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  ASSERT_EQ(comPushVariantArg(&v), 1);
  // An array of VARIANT keeps whole 16-byte VARIANTs in the register, each with its own type,
  // where the integer vector above kept bare 4-byte values.
  ASSERT_EQ(valReg.arrayValue.used, 6u * 16u);
  for (int32_t k = 0; k < 6; ++k) {
    const VARIANT* e = reinterpret_cast<const VARIANT*>(valReg.arrayValue.data) + k;
    EXPECT_EQ(e->vt, VT_I4);
    EXPECT_EQ(e->lVal, (k / 3) * 10 + k % 3);
  }
  VariantClear(&v);
}

// An empty array slot, a null reference, a null array by value and a record without its
// description are all turned away with 0 and no pending error. Nothing here is owned by v, so it
// is not cleared.
TEST_F(BoundaryTest, BadArraysAndRecordsAreNotLoaded) {
  installProgram();
  SAFEARRAY* none = nullptr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_ARRAY | VT_I4;
  v.byref = &none;
  EXPECT_EQ(comPushVariantArg(&v), 0);
  v.byref = nullptr;
  EXPECT_EQ(comPushVariantArg(&v), 0);
  v.vt = VT_ARRAY | VT_I4;
  v.parray = nullptr;
  EXPECT_EQ(comPushVariantArg(&v), 0);
  char data[16] = {};
  v.vt = VT_RECORD;
  v.pvRecord = data;
  v.pRecInfo = nullptr;
  EXPECT_EQ(comPushVariantArg(&v), 0);
  EXPECT_EQ(pendingError(), 0);
}

// A struct becomes a record of the called object's library and back.
TEST_F(BoundaryTest, StructsCrossAsRecordsOfTheObjectsLibrary) {
  uint32_t sdesc = pointStruct();
  uint32_t s = structVar(sdesc);
  uint32_t x = ref(s, sdesc, {0}), y = ref(s, sdesc, {1}), label = ref(s, sdesc, {2}), whole = ref(s, sdesc);
  installProgram();
  storeInt(x, 3, TYPE_STRUCT);
  storeInt(y, -4, TYPE_STRUCT);
  storeText(label, "corner", TYPE_STRUCT);
  OPERAND_T op = sOp(whole);
  valFetch(&op);
  VARIANT v;
  VariantInit(&v);
  // The last argument is the object being called. Its type library is searched for a record with
  // the struct's name.
  void* at = comValueToComVariant(&v, VT_RECORD, TYPE_STRUCT, thing_);
  ASSERT_EQ(pendingError(), 0);
  ASSERT_EQ(v.vt, VT_RECORD);
  ASSERT_NE(v.pRecInfo, nullptr);
  // The answered address is the record itself, which lies outside the VARIANT, unlike the scalar
  // cases.
  EXPECT_EQ(at, v.pvRecord);
  const char* record = static_cast<const char*>(v.pvRecord);
  int32_t fx, fy;
  std::memcpy(&fx, record, 4);
  std::memcpy(&fy, record + 4, 4);
  EXPECT_EQ(fx, 3);
  EXPECT_EQ(fy, -4);
  BSTR fl;
  // The pointer is only borrowed from the record. It goes with v at the end and must not be freed
  // here.
  std::memcpy(&fl, record + 8, sizeof fl);
  EXPECT_EQ(wide(fl), u"corner");

  sdtSetDescriptor(&valReg.structValue, nullptr);
  ASSERT_EQ(comPushVariantArg(&v), 1);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.type, TYPE_STRUCT);
  // The way back finds the program's struct type by the record's name, and it is the same
  // descriptor the value started with.
  EXPECT_EQ(valReg.structValue.descriptor, sdtDescAt(sdesc));
  OPERAND_T dst = sOp(whole);
  // Overwritten so that the 3 read below can come only from the value that made the round trip.
  storeInt(x, 0, TYPE_STRUCT);
  valStore(&dst, TYPE_STRUCT);
  EXPECT_EQ(loadInt(x, TYPE_STRUCT), 3);
  EXPECT_EQ(loadInt(y, TYPE_STRUCT), -4);
  EXPECT_EQ(loadText(label, TYPE_STRUCT), "corner");
  comVariantClear(&valReg.variant);
  VariantClear(&v);
}

TEST_F(BoundaryTest, RecordTypesMissingOnEitherSideAreReported) {
  uint32_t sdesc = namedStruct("S", {{PB_INTEGER, "n"}});
  uint32_t s = structVar(sdesc);
  uint32_t whole = ref(s, sdesc);
  installProgram();
  OPERAND_T op = sOp(whole);
  valFetch(&op);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(comValueToComVariant(&v, VT_RECORD, TYPE_STRUCT, thing_), nullptr);
  EXPECT_EQ(pendingError(), COM_ERR_LOOKUP);
  EXPECT_EQ(errorText(), "Argument type lookup error. Struct type 'S' not found in type library.");
  // A failed lookup leaves v empty besides answering null, so it can be used again for the next
  // attempt without clearing.
  EXPECT_EQ(v.vt, VT_EMPTY);
  errClear();
  // Without a context no library can name it either.
  EXPECT_EQ(comValueToComVariant(&v, VT_RECORD, TYPE_STRUCT, nullptr), nullptr);
  EXPECT_EQ(pendingError(), COM_ERR_LOOKUP);
  errClear();

  ITypeInfo* orphan = nullptr;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(GUID_ORPHAN, &orphan), S_OK);
  EXPECT_TRUE(comIsRecordType(orphan));
  IRecordInfo* info = nullptr;
  ASSERT_EQ(GetRecordInfoFromTypeInfo(orphan, &info), S_OK);
  orphan->Release();
  v.vt = VT_RECORD;
  v.pRecInfo = info;
  // v takes over both the new record and the reference held in info, so the VariantClear at the
  // end is the only cleanup they get here.
  v.pvRecord = info->RecordCreate();
  // Answers 1 although an error is pending: the argument has a usable description and only the
  // program lacks the type. The pending error has to be checked as well as the result.
  EXPECT_EQ(comPushVariantArg(&v), 1);
  EXPECT_EQ(pendingError(), COM_ERR_LOOKUP);
  EXPECT_EQ(errorText(), "Argument type lookup error. Struct type 'Orphan' not found in program.");
  VariantClear(&v);
}

TEST_F(BoundaryTest, RecordTypeLookupTakesRecordsOnly) {
  BSTR point = SysAllocString(u"Point"), thing = SysAllocString(u"IThing"), none = SysAllocString(u"Nothing");
  ITypeInfo* found = comFindRecordType(lib_, point);
  ASSERT_NE(found, nullptr);
  found->Release();
  // IThing does exist in the library, but as an interface. A matching name alone is not enough.
  EXPECT_EQ(comFindRecordType(lib_, thing), nullptr);
  EXPECT_EQ(comFindRecordType(lib_, none), nullptr);
  ITypeLib* of = comTypeLibOfObject(thing_);
  EXPECT_EQ(of, lib_);
  // comTypeLibOfObject, like comFindRecordType above, returns a reference that the caller must
  // release.
  if (of) of->Release();
  Counted* plain = new Counted;
  EXPECT_EQ(comTypeLibOfObject(plain), nullptr);
  plain->Release();
  SysFreeString(point);
  SysFreeString(thing);
  SysFreeString(none);
}

// An array of structs becomes a SAFEARRAY of records and back.
TEST_F(BoundaryTest, StructArraysCrossAsRecordArrays) {
  uint32_t sdesc = pointStruct();
  uint32_t adesc = b.addArrayDesc(PB_STRUCT, sdesc, {2});
  uint32_t a = arrayVar(adesc);
  // The path names the element first and the member second: {1, 0} is x of the second struct and
  // {0, 2} the label of the first.
  uint32_t x1 = ref(a, adesc, {1, 0}), label0 = ref(a, adesc, {0, 2}), whole = ref(a, adesc);
  installProgram();
  storeInt(x1, 21);
  storeText(label0, "first");
  OPERAND_T op = aOp(whole);
  valFetch(&op);
  VARIANT v;
  VariantInit(&v);
  comValueToComVariant(&v, VT_ARRAY | VT_RECORD, TYPE_ARRAY, thing_);
  ASSERT_EQ(pendingError(), 0);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_RECORD);
  arrSetDescriptor(&valReg.arrayValue, nullptr);
  ASSERT_EQ(comPushVariantArg(&v), 1);
  ASSERT_EQ(pendingError(), 0);
  OPERAND_T dst = aOp(whole);
  storeInt(x1, 0);
  valStore(&dst, TYPE_ARRAY);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(loadInt(x1), 21);
  EXPECT_EQ(loadText(label0), "first");
  VariantClear(&v);
}


// A reference to a VARIANT variable that holds a struct or an array: the
// value referenced crosses as a record or a SAFEARRAY, never as the
// runtime's own record.
TEST_F(BoundaryTest, AReferencedVariantsStructOrArrayCrossesAsOle) {
  uint32_t sdesc = pointStruct();
  uint32_t st = structVar(sdesc);
  uint32_t x = ref(st, sdesc, {0}), point = ref(st, sdesc);
  uint32_t adesc = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t arr = arrayVar(adesc);
  uint32_t a1 = ref(arr, adesc, {1}), numbers = ref(arr, adesc);
  // Aligns the data area before the VARIANT variable is placed in it, since the integers and
  // references declared before need not end on a suitable boundary.
  b.alignData();
  uint32_t var = b.addVariable(PB_VARIANT);
  installProgram();
  storeInt(x, 11, TYPE_STRUCT);
  storeInt(a1, 22);
  const struct {
    OPERAND_T value;
    int32_t type;
    uint16_t vt;
  } cases[] = {{sOp(point), TYPE_STRUCT, VT_RECORD}, {aOp(numbers), TYPE_ARRAY, VT_ARRAY | VT_I4}};
  OPERAND_T held = makeOperand(OPERAND_DATA, TYPE_VARIANT, int32_t(var));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    valFetch(&c.value);
    // Puts the value into the VARIANT variable; the register is then replaced by a reference to
    // that variable. The conversion therefore has to follow the reference before it can see a
    // struct or an array.
    valStore(&held, c.type);
    ASSERT_EQ(pendingError(), 0);
    comVariantSetRef(&valReg.variant, valMakeOperandRef(&held));
    valReg.type = TYPE_VARIANT;
    VARIANT v;
    VariantInit(&v);
    comValueToComVariant(&v, VT_VARIANT, TYPE_VARIANT, thing_);
    EXPECT_EQ(pendingError(), 0);
    // VT_VARIANT was requested, yet v itself becomes the record or the array, not a VARIANT that
    // refers to one.
    ASSERT_EQ(v.vt, c.vt);
    if (c.vt == VT_RECORD) {
      ASSERT_NE(v.pRecInfo, nullptr);
      int32_t fx = 0;
      std::memcpy(&fx, v.pvRecord, 4);
      EXPECT_EQ(fx, 11);
    } else {
      int32_t index = 1, element = 0;
      ASSERT_EQ(SafeArrayGetElement(v.parray, &index, &element), S_OK);
      EXPECT_EQ(element, 22);
    }
    VariantClear(&v);
  }
  // The second round replaced the struct in the variable, so the array is what remains to be
  // released by hand.
  comVariantClear(reinterpret_cast<VARIANT_T*>(at(var)));   // the variable's array
}
}  // namespace
