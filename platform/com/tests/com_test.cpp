/*
 * Exercises the COM support layer piece by piece: object identity and reference counts, GUID
 * texts, BSTRs, VARIANT ownership and conversion, SAFEARRAYs, OLE dates, class creation and error
 * information. Small helper objects make lifetimes visible: Probe keeps a live count in the test's
 * own variable, and RecordType counts the operations run on its records. Tests that initialise COM
 * run on threads of their own, because that state is kept per thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/guidtext.h"
#include "platform/com/safearray.h"

namespace {
struct IProbe : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  virtual int value() = 0;
};

// Raises the caller's counter when built and lowers it when destroyed, so a test can tell exactly
// when the last reference went. The counter must outlive the object. With two interfaces it has
// two IUnknown bases, so converting to IUnknown* needs a cast through one of them.
struct Probe final : ComObject<Probe, IProbe, ISupportErrorInfo> {
  explicit Probe(int* alive) : alive_(alive) { ++*alive_; }
  ~Probe() { --*alive_; }
  int value() override { return 7; }
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  int* alive_;
};

std::u16string wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }
// Reads by stored length, so embedded NULs are kept, and a null BSTR gives an empty string.
std::string narrow(BSTR s) {
  std::string out;
  for (uint32_t i = 0; i < SysStringLen(s); ++i) out += char(s[i]);
  return out;
}
}  // namespace

TEST(ComObject, QueryInterfaceIdentityAndCounting) {
  int alive = 0;
  auto* p = new Probe(&alive);
  // none starts non-null to show that a refused interface nulls the output.
  void *unk1 = nullptr, *unk2 = nullptr, *support = nullptr, *none = &alive;
  ASSERT_EQ(p->QueryInterface(IUnknown::IID_, &unk1), S_OK);
  ASSERT_EQ(static_cast<IProbe*>(p)->QueryInterface(IProbe::IID_, &unk2), S_OK);
  ASSERT_EQ(p->QueryInterface(ISupportErrorInfo::IID_, &support), S_OK);
  void* unk3 = nullptr;
  ASSERT_EQ(static_cast<ISupportErrorInfo*>(support)->QueryInterface(IUnknown::IID_, &unk3), S_OK);
  EXPECT_EQ(unk1, unk3);  // one IUnknown whichever interface is asked
  EXPECT_EQ(static_cast<IProbe*>(unk2)->value(), 7);
  EXPECT_EQ(p->QueryInterface(IDispatch::IID_, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(p->QueryInterface(IUnknown::IID_, nullptr), E_POINTER);
  // The C view of the same object reaches the same table.
  EXPECT_EQ(comQueryUnknown(static_cast<COM_UNKNOWN_T*>(support)), unk1);
  // Five references are returned: four from QueryInterface and one from comQueryUnknown, which is
  // why unk1 is listed twice. The reference from new is still held, so the object lives until the
  // release after this loop.
  for (void* q : {unk1, unk2, unk3, support, unk1}) static_cast<IUnknown*>(q)->Release();
  EXPECT_EQ(alive, 1);
  static_cast<IProbe*>(p)->Release();
  EXPECT_EQ(alive, 0);
}

TEST(GuidText, RoundTripAndBadText) {
  const GUID g = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  // The braced form has 38 characters, and the terminating NUL makes 39. A buffer of 38 must give
  // 0 and not a cut text.
  OLECHAR text[39];
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  IID back;
  // Lower-case hex digits are accepted, though the text produced above is upper case.
  ASSERT_EQ(IIDFromString(u"{0123abcd-4567-89ef-fedc-ba9876543210}", &back), S_OK);
  EXPECT_TRUE(back == g);
  LPOLESTR owned = nullptr;
  ASSERT_EQ(StringFromIID(g, &owned), S_OK);
  EXPECT_EQ(std::u16string(owned), std::u16string(text));
  CoTaskMemFree(owned);
  // In order: a digit that is not hex, a missing dash, missing braces, a trailing character, too
  // few digits, and an empty text.
  for (const char16_t* bad : {u"{0123ABCD-4567-89EF-FEDC-BA987654321G}", u"{0123ABCD-4567-89EF-FEDCBA9876543210}",
                              u"0123ABCD-4567-89EF-FEDC-BA9876543210", u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x",
                              u"{0123ABCD-4567-89EF-FEDC-BA98765432}", u""}) {
    EXPECT_EQ(IIDFromString(bad, &back), CO_E_CLASSSTRING) << std::string(bad, bad + std::u16string(bad).size());
    // On the first pass back still holds g, so this proves that a failure zeroes the result.
    EXPECT_TRUE(back == GUID{});
  }
}

TEST(Bstr, LengthPrefixTerminatorAndEmbeddedNul) {
  const OLECHAR text[] = {'a', 0, 'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  uint32_t prefix;
  // The four bytes before the text hold its length in bytes without the terminator: 3 characters
  // of 2 bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(s[2], 'b');
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);  // null is the empty text
  // The source lies inside the string being replaced, so the new copy has to exist before the old
  // block is freed.
  ASSERT_EQ(SysReAllocString(&s, s + 2), 1);  // from its own text
  EXPECT_EQ(std::u16string(s), u"b");
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // The character count is the byte count halved and rounded down: 3 / 2 is 1.
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
  SysFreeString(s);
  SysFreeString(nullptr);
}

TEST(Variant, LayoutAndOwnership) {
  EXPECT_EQ(sizeof(VARIANT), 16u);
  // These offsets assume 4-byte pointers: pvRecord takes bytes 8 to 11 and pRecInfo follows at 12.
  EXPECT_EQ(offsetof(VARIANT, pvRecord), 8u);
  EXPECT_EQ(offsetof(VARIANT, pRecInfo), 12u);
  EXPECT_EQ(offsetof(VARIANT, dblVal), 8u);
  int alive = 0;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_UNKNOWN;
  // The VARIANT takes over the reference from new, so no separate Release follows. VariantCopy
  // adds the second, and the two clears drop both.
  a.punkVal = static_cast<IProbe*>(new Probe(&alive));
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(static_cast<Probe*>(static_cast<IProbe*>(b.punkVal))->refCount(), 2u);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(b.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(narrow(b.bstrVal), "text");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BSTR | VT_BYREF;
  // A by-reference VARIANT points at a's own text and owns nothing, so ref is never cleared.
  // VariantCopyInd follows the pointer and duplicates the text, which lets a and c be cleared
  // independently.
  ref.byref = &a.bstrVal;
  VARIANT c;
  VariantInit(&c);
  ASSERT_EQ(VariantCopyInd(&c, &ref), S_OK);
  EXPECT_EQ(c.vt, VT_BSTR);
  EXPECT_NE(c.bstrVal, a.bstrVal);
  VariantClear(&a);
  VariantClear(&b);
  VariantClear(&c);
  a.vt = 0x7F;
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
}

namespace {
// The VARIANT returned owns its text, so the caller must clear it.
VARIANT fromText(const char* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  std::u16string w = wide(s);
  v.bstrVal = SysAllocStringLen(w.data(), uint32_t(w.size()));
  return v;
}
}  // namespace

TEST(Variant, ChangeTypeScalars) {
  struct Case {
    VARTYPE from;
    double value;  // or ignored for text sources
    const char* text;
    VARTYPE to;
    HRESULT hr;
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Text may
    // carry surrounding blanks, a fraction or an exponent, and "True" becomes -1, the value of
    // VARIANT_TRUE. Out-of-range numbers report overflow, while unreadable text, empty text and
    // VT_NULL report a type mismatch.
    int64_t expect;
  } const cases[] = {
      {VT_R8, 2.5, nullptr, VT_I4, S_OK, 2},
      {VT_R8, 3.5, nullptr, VT_I4, S_OK, 4},
      {VT_R8, -2.5, nullptr, VT_I2, S_OK, -2},
      {VT_I4, 40000, nullptr, VT_I2, DISP_E_OVERFLOW, 0},
      {VT_I4, -1, nullptr, VT_UI1, DISP_E_OVERFLOW, 0},
      {VT_I4, 255, nullptr, VT_UI1, S_OK, 255},
      {VT_BOOL, -1, nullptr, VT_I4, S_OK, -1},
      {VT_BSTR, 0, "abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {VT_BSTR, 0, " -12 ", VT_I4, S_OK, -12},
      {VT_BSTR, 0, "2.5", VT_I4, S_OK, 2},
      {VT_BSTR, 0, "1e3", VT_I4, S_OK, 1000},
      {VT_BSTR, 0, "True", VT_I2, S_OK, -1},
      {VT_BSTR, 0, "", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {VT_NULL, 0, nullptr, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {VT_EMPTY, 0, nullptr, VT_I4, S_OK, 0},
      {VT_R8, 1e300, nullptr, VT_I8, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    VARIANT v;
    VariantInit(&v);
    if (c.text) v = fromText(c.text);
    else {
      // VT_EMPTY and VT_NULL also pass through here; the number stored for them is not part of
      // their value.
      v.vt = c.from;
      if (c.from == VT_R8) v.dblVal = c.value;
      else if (c.from == VT_BOOL) v.boolVal = VARIANT_BOOL(c.value);
      else v.lVal = int32_t(c.value);
    }
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &v, 0, c.to);
    EXPECT_EQ(hr, c.hr) << (c.text ? c.text : "") << " " << c.value;
    if (hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // Reads the union member that matches the target type, so a narrow result is not mixed with
      // neighbouring bytes.
      int64_t got = c.to == VT_I2 ? out.iVal : c.to == VT_UI1 ? out.bVal : c.to == VT_I8 ? out.llVal : out.lVal;
      EXPECT_EQ(got, c.expect) << (c.text ? c.text : "") << " " << c.value;
    }
    VariantClear(&v);
    VariantClear(&out);
  }
}

TEST(Variant, ChangeTypeTextDecimalInPlace) {
  VARIANT v = fromText("1234.5678");
  // Source and destination are the same VARIANT, so the text must be read before it is released.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_DECIMAL), S_OK);  // in place frees the text
  EXPECT_EQ(v.vt, VT_DECIMAL);
  EXPECT_EQ(v.decVal.scale, 4);
  // A DECIMAL is an integer divided by a power of ten: 12345678 / 10^4 is 1234.5678. The sign is
  // kept apart, so -0.125 below is 125 with scale 3 and the negative flag.
  EXPECT_EQ(v.decVal.Lo32, 12345678u);
  EXPECT_EQ(v.decVal.sign, 0);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(narrow(v.bstrVal), "1234.5678");
  VariantClear(&v);
  VARIANT d;
  VariantInit(&d);
  d.vt = VT_R8;
  d.dblVal = -0.125;
  ASSERT_EQ(VariantChangeType(&d, &d, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(d.decVal.sign, DECIMAL_NEG);
  EXPECT_EQ(d.decVal.scale, 3);
  EXPECT_EQ(d.decVal.Lo32, 125u);
  VARIANT b;
  VariantInit(&b);
  b.vt = VT_BOOL;
  b.boolVal = VARIANT_TRUE;
  VARIANT t;
  VariantInit(&t);
  // The flag asks for the word in place of the number.
  ASSERT_EQ(VariantChangeType(&t, &b, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(narrow(t.bstrVal), "True");
  VariantClear(&t);
  VARIANT big = fromText("79228162514264337593543950336");  // 2^96
  // A DECIMAL's integer part has 96 bits, so 2^96 is one more than the largest value it can hold.
  EXPECT_EQ(VariantChangeType(&t, &big, 0, VT_DECIMAL), DISP_E_OVERFLOW);
  VariantClear(&big);
}

namespace {
// A record type of one BSTR field that counts its element operations.
struct RecordType final : ComObject<RecordType, IRecordInfo> {
  int inits = 0, clears = 0, copies = 0;
  HRESULT RecordInit(void* r) override { ++inits; std::memset(r, 0, 4); return S_OK; }
  // Leaves the field null, so clearing the same record twice frees nothing twice.
  HRESULT RecordClear(void* r) override {
    ++clears;
    SysFreeString(*static_cast<BSTR*>(r));
    *static_cast<BSTR*>(r) = nullptr;
    return S_OK;
  }
  // Overwrites the target without freeing it, so whoever calls this must have cleared the target
  // first.
  HRESULT RecordCopy(void* f, void* t) override {
    ++copies;
    *static_cast<BSTR*>(t) = SysAllocString(*static_cast<BSTR*>(f));
    return S_OK;
  }
  HRESULT GetGuid(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(char16_t**) override { return E_NOTIMPL; }
  // The record is a single BSTR pointer, 4 bytes with 32-bit pointers.
  HRESULT GetSize(ULONG* s) override { *s = 4; return S_OK; }
  HRESULT GetTypeInfo(ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetField(void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetFieldNoCopy(void*, LPCOLESTR, VARIANT*, void**) override { return E_NOTIMPL; }
  HRESULT PutField(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT PutFieldNoCopy(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetFieldNames(ULONG*, char16_t**) override { return E_NOTIMPL; }
  int32_t IsMatchingType(IRecordInfo* o) override { return o == this; }
  void* RecordCreate() override { return nullptr; }
  HRESULT RecordCreateCopy(void*, void**) override { return E_NOTIMPL; }
  HRESULT RecordDestroy(void*) override { return E_NOTIMPL; }
};
}  // namespace

TEST(SafeArray, BoundsOrderAndLocks) {
  const SAFEARRAYBOUND bounds[] = {{2, 1}, {3, -1}};  // [1..2] x [-1..1]
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rgsabound[0].lLbound, -1);  // kept last dimension first
  int32_t lo, hi;
  ASSERT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(a, 3, &lo), DISP_E_BADINDEX);
  // The first index moves by one element and the second by two, the length of the first dimension.
  // So (1, 0) is 0 + 1 * 2 = 2, and (2, 1) is 1 + 2 * 2 = 5.
  struct { int32_t i, j; size_t element; } const at[] = {{1, -1, 0}, {2, -1, 1}, {1, 0, 2}, {2, 1, 5}};
  for (const auto& c : at) {
    const int32_t idx[] = {c.i, c.j};
    void* p;
    ASSERT_EQ(SafeArrayPtrOfIndex(a, idx, &p), S_OK);
    EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(a->pvData), ptrdiff_t(c.element * 4)) << c.i << "," << c.j;
  }
  // Each pair steps just outside one of the four limits: first index below and above, then second
  // index above and below.
  for (const auto& idx : {std::vector<int32_t>{0, 0}, {3, 0}, {1, 2}, {1, -2}}) {
    void* p;
    EXPECT_EQ(SafeArrayPtrOfIndex(a, idx.data(), &p), DISP_E_BADINDEX);
  }
  void* data;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  // A refused destroy leaves the array intact, so it can still be unlocked and destroyed below.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, CreatesWhoseSizeOverflowsFail) {
  // In 64-bit arithmetic this product wraps to 0, so a check made after multiplying would take it
  // for an empty array.
  const SAFEARRAYBOUND wraps[] = {{65536, 0}, {65536, 0}, {65536, 0}, {65536, 0}};  // 2^64 elements
  const SAFEARRAYBOUND tooBig[] = {{65536, 0}, {65536, 0}};                         // 16 GiB of VT_I4
  const SAFEARRAYBOUND emptyDim[] = {{0, 0}, {65536, 0}, {65536, 0}, {65536, 0}};   // no element at all
  EXPECT_EQ(SafeArrayCreate(VT_I4, 4, wraps), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 4, wraps), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 2, tooBig), nullptr);
  // 0x20000000 * 4 is 0x80000000, one byte over the limit of 0x7FFFFFFF.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 0x20000000u), nullptr);  // 2 GiB of bytes
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
  // The leading zero bound makes the size 0, so creation succeeds whatever the other bounds are.
  // Even index 0 is then out of range.
  SAFEARRAY* e = SafeArrayCreate(VT_I4, 4, emptyDim);
  ASSERT_NE(e, nullptr);
  const int32_t idx[] = {0, 0, 0, 0};
  void* p = nullptr;
  EXPECT_EQ(SafeArrayPtrOfIndex(e, idx, &p), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(e), S_OK);
}

TEST(SafeArray, OwnedElementsAndRecords) {
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 3);
  for (int32_t i = 0; i < 3; ++i) {
    BSTR s = SysAllocString(u"x");
    // With one dimension, the address of i serves as the whole index array.
    ASSERT_EQ(SafeArrayPutElement(texts, &i, s), S_OK);  // copied in
    SysFreeString(s);
  }
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(texts, &copy), S_OK);
  int32_t one = 1;
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy, &one, &got), S_OK);
  EXPECT_EQ(narrow(got), "x");
  SysFreeString(got);
  EXPECT_EQ(SafeArrayDestroy(texts), S_OK);  // ASan reports any text left behind
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  auto* type = new RecordType;
  const SAFEARRAYBOUND b = {2, 0};
  SAFEARRAY* records = SafeArrayCreateEx(VT_RECORD, 1, &b, static_cast<IRecordInfo*>(type));
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(type->inits, 2);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(records, &vt), S_OK);
  EXPECT_EQ(vt, VT_RECORD);
  BSTR field = SysAllocString(u"r");
  int32_t zero = 0;
  // Records are passed by address, and the address of a BSTR variable is a valid one-field record.
  ASSERT_EQ(SafeArrayPutElement(records, &zero, &field), S_OK);
  SysFreeString(field);
  EXPECT_EQ(type->copies, 1);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_RECORD;
  // The VARIANT now owns the array, so clearing v destroys it and no SafeArrayDestroy call
  // follows.
  v.parray = records;
  VARIANT w;
  VariantInit(&w);
  ASSERT_EQ(VariantCopy(&w, &v), S_OK);
  // One copy from the put, plus one for each of the two elements duplicated.
  EXPECT_EQ(type->copies, 3);
  VariantClear(&v);
  VariantClear(&w);
  // the put's old element, each fresh element of the copy before it is
  // copied into, then every element of both arrays
  EXPECT_EQ(type->clears, 1 + 2 + 4);
  // Each array held a reference to the record type, and both are gone; what is left is the test's
  // own.
  EXPECT_EQ(type->refCount(), 1u);
  type->Release();
}

#include "platform/com/oledate.h"

TEST(OleDate, BothWays) {
  // Day 0 is 30 December 1899. Before it, the whole part counts days backwards while the fraction
  // still runs forward from midnight: -1.25 is 29 December at 06:00. The third SYSTEMTIME field is
  // the day of the week.
  struct { SYSTEMTIME t; double date; } const cases[] = {
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 36526.0},
      {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25},
      {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 3, 4, 1, 12, 0, 0, 0}, 61.5},
      {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0},
  };
  for (const auto& c : cases) {
    double d = 99;
    ASSERT_EQ(SystemTimeToVariantTime(&c.t, &d), 1) << c.date;
    EXPECT_DOUBLE_EQ(d, c.date);
    SYSTEMTIME back{};
    ASSERT_EQ(VariantTimeToSystemTime(c.date, &back), 1) << c.date;
    // Comparing whole structures also checks the computed day of the week and that the smaller
    // time fields are zero.
    EXPECT_EQ(std::memcmp(&back, &c.t, sizeof back), 0) << c.date << " " << back.wYear << "-" << back.wMonth << "-"
                                                        << back.wDay << " " << back.wHour << " dow " << back.wDayOfWeek;
  }
  // In order: month 0, 29 February in a common year, a year before 100, and hour 24.
  for (SYSTEMTIME bad : {SYSTEMTIME{2000, 0, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2001, 2, 0, 29, 0, 0, 0, 0},
                         SYSTEMTIME{99, 12, 0, 31, 0, 0, 0, 0}, SYSTEMTIME{2000, 1, 0, 1, 24, 0, 0, 0}}) {
    double d;
    EXPECT_EQ(SystemTimeToVariantTime(&bad, &d), 0) << bad.wYear << "-" << bad.wMonth;
  }
  SYSTEMTIME t;
  // The last representable day, 31 December 9999, is number 2958465, so three million lies past
  // the end.
  EXPECT_EQ(VariantTimeToSystemTime(3e6, &t), 0);
}

#include <thread>

#include "platform/com/comclass.h"

namespace {
const CLSID PROBE_CLSID = {0xA1B2C3D4, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

struct ProbeFactory final : ComObject<ProbeFactory, IClassFactory> {
  int* alive;
  explicit ProbeFactory(int* a) : alive(a) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* p = new Probe(alive);
    // QueryInterface adds the caller's reference and the Release below drops the one from new. If
    // the interface is refused, that Release destroys the object, so nothing leaks.
    HRESULT hr = p->QueryInterface(iid, out);
    static_cast<IProbe*>(p)->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }
};
}  // namespace

TEST(ComClass, InitialiseCountsPerThread) {
  // A new thread starts without COM initialised, whatever other tests did on theirs.
  std::thread([] {
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(PROBE_CLSID, nullptr, CLSCTX_ALL, IProbe::IID_, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Two calls balance the S_OK and the S_FALSE initialisation. The refused mode change counted
    // nothing and needs no match.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start may pick again
    CoUninitialize();
  }).join();
}

TEST(ComClass, CreatesFromTheInProcessTable) {
  std::thread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    int alive = 0;
    auto* factory = new ProbeFactory(&alive);
    ASSERT_EQ(platComRegisterClass(PROBE_CLSID, factory), S_OK);
    // The class table keeps a reference of its own, so the factory stays usable after this.
    factory->Release();
    void* out = nullptr;
    ASSERT_EQ(CoCreateInstance(PROBE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IProbe::IID_, &out), S_OK);
    EXPECT_EQ(static_cast<IProbe*>(out)->value(), 7);
    static_cast<IProbe*>(out)->Release();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(CoCreateInstance(PROBE_CLSID, nullptr, CLSCTX_ALL, IDispatch::IID_, &out), E_NOINTERFACE);
    const CLSID other = {1, 2, 3, {4}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, IProbe::IID_, &out), REGDB_E_CLASSNOTREG);
    // A null factory removes the entry. This must happen before the thread ends, because the
    // factory points at the local alive.
    platComRegisterClass(PROBE_CLSID, nullptr);
    EXPECT_EQ(CoCreateInstance(PROBE_CLSID, nullptr, CLSCTX_ALL, IProbe::IID_, &out), REGDB_E_CLASSNOTREG);
    CoUninitialize();
  }).join();
}

#include "platform/com/errorinfo.h"

TEST(ErrorInfo, ReadOnceThenFalse) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetSource(u"Probe");
  create->SetDescription(u"went wrong");
  void* p = nullptr;
  ASSERT_EQ(create->QueryInterface(IErrorInfo::IID_, &p), S_OK);
  create->Release();
  auto* info = static_cast<IErrorInfo*>(p);
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  // SetErrorInfo keeps its own reference, so the object survives until it is fetched.
  info->Release();
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(got->GetDescription(&text), S_OK);
  EXPECT_EQ(narrow(text), "went wrong");
  SysFreeString(text);
  got->Release();
  // Fetching took the object out of the thread's slot, so a second call finds none. got still
  // holds the released pointer at this point, and the call must null it.
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}
