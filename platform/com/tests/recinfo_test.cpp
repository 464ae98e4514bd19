/*
 * Registers descriptions of two C structs and checks the record information that is then looked up
 * by GUID. The fixture registers the inner record first, because the outer one refers to it, and
 * holds one reference to each information object during a test. filled() builds a record that owns
 * strings, a nested record and arrays; the tests copy, clear, read and write it through the outer
 * object. Whoever receives a record, name or VARIANT frees it, and the field tables alone tell the
 * record code what there is to free.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/com/recinfo.h"
#include "platform/com/safearray.h"

namespace {
constexpr GUID LIB = {0x5A3E1F00, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr GUID INNER = {0x5A3E1F01, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr GUID OUTER = {0x5A3E1F02, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
// Never registered; stands for an unknown library in one place and an unknown record in others.
constexpr GUID NOWHERE = {0x5A3E1F0F, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

struct Inner {
  BSTR name;
  SAFEARRAY* dims;
};
struct Outer {
  int32_t count;
  BSTR text;
  Inner inner;
  SAFEARRAY* items;  // of Inner
  VARIANT_BOOL flag;
};

// The last entry of a field names the record type of a nested record or of an array's elements,
// and is null for other types. Offsets come from offsetof, so padding and pointer size need no
// care.
const RECORD_FIELD_T INNER_FIELDS[] = {{"name", VT_BSTR, 0, nullptr},
                                       {"dims", VT_ARRAY | VT_BSTR, offsetof(Inner, dims), nullptr}};
const RECORD_FIELD_T OUTER_FIELDS[] = {{"count", VT_I4, offsetof(Outer, count), nullptr},
                                       {"text", VT_BSTR, offsetof(Outer, text), nullptr},
                                       {"inner", VT_RECORD, offsetof(Outer, inner), &INNER},
                                       {"items", VT_ARRAY | VT_RECORD, offsetof(Outer, items), &INNER},
                                       {"flag", VT_BOOL, offsetof(Outer, flag), nullptr}};

// Widens char by char, which is right for the ASCII texts used here; narrow goes the other way and
// turns a null BSTR into an empty string.
std::u16string wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }
BSTR bstr(const char* s) { return SysAllocString(wide(s).c_str()); }
std::string narrow(BSTR s) { return s ? std::string(s, s + SysStringLen(s)) : std::string(); }

class RecordInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so in one process the same descriptions are registered
    // repeatedly. An identical description has to answer S_OK again, while a differing one for a
    // known GUID is refused.
    ASSERT_EQ(platRecordRegister({LIB, 3, 1, INNER, "tInner", sizeof(Inner), INNER_FIELDS, 2}), S_OK);
    ASSERT_EQ(platRecordRegister({LIB, 3, 1, OUTER, "tOuter", sizeof(Outer), OUTER_FIELDS, 5}), S_OK);
    // Asks for minor version 0 though 1 is registered: an older minor version is served by a newer
    // one.
    ASSERT_EQ(GetRecordInfoFromGuids(LIB, 3, 0, 0, OUTER, &outer), S_OK);
    ASSERT_EQ(GetRecordInfoFromGuids(LIB, 3, 1, 0x409, INNER, &inner), S_OK);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, and then these pointers may still
    // be null.
    if (outer) outer->Release();
    if (inner) inner->Release();
  }
  // A filled outer record: two items, a nested record with an array.
  Outer* filled() {
    auto* r = static_cast<Outer*>(outer->RecordCreate());
    r->count = 7;
    r->text = bstr("seven");
    r->inner.name = bstr("in");
    r->inner.dims = SafeArrayCreateVector(VT_BSTR, 0, 1);
    int32_t i = 0;
    BSTR d = bstr("10");
    // The array stores a copy of the string, so d remains ours to free.
    SafeArrayPutElement(r->inner.dims, &i, d);
    SysFreeString(d);
    // Two elements with lower bound 0. The information object tells the array the element size and
    // how to free the elements.
    SAFEARRAYBOUND b{2, 0};
    r->items = SafeArrayCreateEx(VT_RECORD, 1, &b, inner);
    Inner* items = static_cast<Inner*>(r->items->pvData);
    // Written straight into the array's memory, so no copy is made and the array now owns these
    // strings.
    items[0].name = bstr("a");
    items[1].name = bstr("b");
    r->flag = VARIANT_TRUE;
    // The caller owns the record and ends it with RecordDestroy on outer, or through a VARIANT
    // that does so.
    return r;
  }
  IRecordInfo* outer = nullptr;
  IRecordInfo* inner = nullptr;
};

TEST_F(RecordInfoTest, LookupAnswersOneObjectPerRecord) {
  IRecordInfo* again = nullptr;
  ASSERT_EQ(GetRecordInfoFromGuids(LIB, 3, 1, 0, OUTER, &again), S_OK);
  EXPECT_EQ(again, outer);
  // Counts references, not objects: outer, inner and again make 3, although again and outer are
  // the same object.
  EXPECT_EQ(platRecordInfoInUse(LIB), 3u);
  EXPECT_EQ(platRecordInfoInUse(NOWHERE), 0u);
  again->Release();

  struct Case {
    GUID lib;
    ULONG major, minor;
    GUID guid;
    HRESULT hr;
  };
  // An unknown GUID in a known library gives the element error; a wrong library or version gives
  // the library error. Registered is 3.1, so 3.0 is served while 3.2 and 4.0 are not.
  const Case cases[] = {{LIB, 3, 0, NOWHERE, TYPE_E_ELEMENTNOTFOUND},
                        {LIB, 3, 2, OUTER, TYPE_E_LIBNOTREGISTERED},  // a later minor version than registered
                        {LIB, 4, 0, OUTER, TYPE_E_LIBNOTREGISTERED},
                        {NOWHERE, 3, 1, OUTER, TYPE_E_LIBNOTREGISTERED}};
  for (const Case& c : cases) {
    // A marker that is never dereferenced; it shows that a failed lookup sets the pointer to null.
    IRecordInfo* info = reinterpret_cast<IRecordInfo*>(1);
    EXPECT_EQ(GetRecordInfoFromGuids(c.lib, c.major, c.minor, 0, c.guid, &info), c.hr);
    EXPECT_EQ(info, nullptr);
  }

  GUID g{};
  ULONG size = 0;
  BSTR name = nullptr;
  EXPECT_EQ(outer->GetGuid(&g), S_OK);
  EXPECT_TRUE(g == OUTER);
  EXPECT_EQ(outer->GetSize(&size), S_OK);
  EXPECT_EQ(size, sizeof(Outer));
  EXPECT_EQ(outer->GetName(&name), S_OK);
  EXPECT_EQ(narrow(name), "tOuter");
  SysFreeString(name);
  EXPECT_TRUE(outer->IsMatchingType(outer));
  EXPECT_FALSE(outer->IsMatchingType(inner));
  EXPECT_FALSE(outer->IsMatchingType(nullptr));

  ULONG count = 0;
  // Without an array the call just reports how many fields there are.
  ASSERT_EQ(outer->GetFieldNames(&count, nullptr), S_OK);
  ASSERT_EQ(count, 5u);
  BSTR names[5] = {};
  // On input the count is the room in the array, so the first three names arrive in the order of
  // the description.
  count = 3;
  ASSERT_EQ(outer->GetFieldNames(&count, names), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(narrow(names[0]) + narrow(names[1]) + narrow(names[2]), "counttextinner");
  for (ULONG i = 0; i < count; ++i) SysFreeString(names[i]);
}

TEST_F(RecordInfoTest, DescriptionsThatAreRefused) {
  // Four bytes at offset 6 end at 10, beyond the record size of 8.
  const RECORD_FIELD_T past[] = {{"n", VT_I4, 6, nullptr}};
  const RECORD_FIELD_T nestedPast[] = {{"in", VT_RECORD, 4, &INNER}};
  const RECORD_FIELD_T unknownNested[] = {{"in", VT_RECORD, 0, &NOWHERE}};
  const RECORD_FIELD_T badType[] = {{"n", VT_EMPTY, 0, nullptr}};
  const RECORD_FIELD_T byRef[] = {{"n", VT_I4 | VT_BYREF, 0, nullptr}};
  // The two fields do not overlap, bytes 0 to 3 and 4 to 5, so the name is what gets them refused:
  // case makes no difference.
  const RECORD_FIELD_T twice[] = {{"n", VT_I4, 0, nullptr}, {"N", VT_I2, 4, nullptr}};
  const RECORD_FIELD_T guidOnScalar[] = {{"n", VT_I4, 0, &INNER}};
  const RECORD_FIELD_T noName[] = {{"", VT_I4, 0, nullptr}};
  const RECORD_FIELD_T one[] = {{"n", VT_I4, 0, nullptr}};
  struct Case {
    const char* what;
    RECORD_DESC_T desc;
  };
  // Shared by the refused descriptions, so one lookup at the end can show that none of them left a
  // record behind.
  const GUID fresh = {0x5A3E1F10, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
  const GUID otherLib = {0x5A3E1F11, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
  const Case cases[] = {
      {"field past the size", {LIB, 3, 1, fresh, "r", 8, past, 1}},
      {"nested record past the size", {LIB, 3, 1, fresh, "r", 8, nestedPast, 1}},
      {"nested record not registered", {LIB, 3, 1, fresh, "r", 8, unknownNested, 1}},
      {"nested record of another library", {otherLib, 3, 1, fresh, "r", 8, nestedPast, 1}},
      {"no field type", {LIB, 3, 1, fresh, "r", 8, badType, 1}},
      {"by-reference field", {LIB, 3, 1, fresh, "r", 8, byRef, 1}},
      {"a name twice", {LIB, 3, 1, fresh, "r", 8, twice, 2}},
      {"record type of a scalar", {LIB, 3, 1, fresh, "r", 8, guidOnScalar, 1}},
      {"field without a name", {LIB, 3, 1, fresh, "r", 8, noName, 1}},
      {"record without a name", {LIB, 3, 1, fresh, "", 8, one, 1}},
      {"record without a size", {LIB, 3, 1, fresh, "r", 0, nullptr, 0}},
      {"known GUID, other description", {LIB, 3, 1, INNER, "tInner", 12, INNER_FIELDS, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(platRecordRegister(c.desc), E_INVALIDARG) << c.what;
  IRecordInfo* info = nullptr;
  EXPECT_EQ(GetRecordInfoFromGuids(LIB, 3, 1, 0, fresh, &info), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(RecordInfoTest, DeepCopyAndClearFieldByField) {
  Outer* a = filled();
  void* copy = nullptr;
  ASSERT_EQ(outer->RecordCreateCopy(a, &copy), S_OK);
  auto* b = static_cast<Outer*>(copy);
  // Differing pointers show that strings and arrays were duplicated, not shared.
  EXPECT_NE(b->text, a->text);
  EXPECT_NE(b->inner.dims, a->inner.dims);
  EXPECT_NE(b->items, a->items);
  // Destroyed before the copy is read, so memory shared between the two would already be gone in
  // the checks below.
  outer->RecordDestroy(a);  // the copy owns everything it shows
  EXPECT_EQ(b->count, 7);
  EXPECT_EQ(narrow(b->text), "seven");
  EXPECT_EQ(narrow(b->inner.name), "in");
  int32_t i = 0;
  BSTR d = nullptr;
  // Hands out a copy of the element, which is freed after the comparison.
  ASSERT_EQ(SafeArrayGetElement(b->inner.dims, &i, &d), S_OK);
  EXPECT_EQ(narrow(d), "10");
  SysFreeString(d);
  Inner* items = static_cast<Inner*>(b->items->pvData);
  EXPECT_EQ(narrow(items[0].name) + narrow(items[1].name), "ab");
  EXPECT_EQ(b->flag, VARIANT_TRUE);

  // Frees what the fields own and zeroes them, but keeps the record's memory, so RecordDestroy is
  // still needed.
  ASSERT_EQ(outer->RecordClear(b), S_OK);
  const Outer zero{};
  EXPECT_EQ(std::memcmp(b, &zero, sizeof zero), 0);
  EXPECT_EQ(outer->RecordDestroy(b), S_OK);
  EXPECT_EQ(outer->RecordDestroy(nullptr), S_OK);

  VARIANT v;  // a record in a VARIANT is copied and freed through its information
  VariantInit(&v);
  v.vt = VT_RECORD;
  v.pvRecord = filled();
  v.pRecInfo = outer;
  // The VARIANT owns a reference to its information object, and VariantClear gives it back.
  // Without this AddRef the release in TearDown would be one too many.
  outer->AddRef();
  VARIANT w;
  VariantInit(&w);
  ASSERT_EQ(VariantCopy(&w, &v), S_OK);
  EXPECT_EQ(narrow(static_cast<Outer*>(w.pvRecord)->text), "seven");
  VariantClear(&v);
  VariantClear(&w);
}

TEST_F(RecordInfoTest, FieldsByName) {
  Outer* r = filled();
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(outer->GetField(r, u"COUNT", &v), S_OK);  // names without regard to case
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 7);
  EXPECT_EQ(outer->GetField(r, u"text", &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(narrow(v.bstrVal), "seven");
  // The VARIANT holds its own string, so clearing it does not touch the record.
  EXPECT_NE(v.bstrVal, r->text);
  ASSERT_EQ(outer->GetField(r, u"inner", &v), S_OK);
  ASSERT_EQ(v.vt, VT_RECORD);
  EXPECT_TRUE(inner->IsMatchingType(v.pRecInfo));
  EXPECT_EQ(narrow(static_cast<Inner*>(v.pvRecord)->name), "in");

  // Changes the copy in the VARIANT; the record still reads "in" until PutField stores it.
  static_cast<Inner*>(v.pvRecord)->name[0] = u'I';
  ASSERT_EQ(outer->PutField(0, r, u"inner", &v), S_OK);
  EXPECT_EQ(narrow(r->inner.name), "In");
  VariantClear(&v);

  v.vt = VT_BSTR;
  v.bstrVal = bstr("12");
  ASSERT_EQ(outer->PutField(0, r, u"count", &v), S_OK);  // converted to the field's type
  EXPECT_EQ(r->count, 12);
  // Even this variant stores a string of its own, as the differing pointers show, so v keeps its
  // string and is cleared below.
  ASSERT_EQ(outer->PutFieldNoCopy(0, r, u"text", &v), S_OK);
  EXPECT_EQ(narrow(r->text), "12");
  EXPECT_NE(r->text, v.bstrVal);
  // A text converts to the integer field above, but neither to an array nor to a nested record.
  EXPECT_EQ(outer->PutField(0, r, u"items", &v), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(outer->PutField(0, r, u"inner", &v), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(outer->PutField(0, r, u"nothing", &v), TYPE_E_FIELDNOTFOUND);
  VARIANT noData;  // a record type without its data
  VariantInit(&noData);
  noData.vt = VT_RECORD;
  // Borrowed without AddRef, so noData must not be cleared: that would release a reference it does
  // not own.
  noData.pRecInfo = inner;
  EXPECT_EQ(outer->PutField(0, r, u"inner", &noData), DISP_E_TYPEMISMATCH);
  // A refused put leaves the field's former value in place.
  EXPECT_EQ(narrow(r->inner.name), "In");
  EXPECT_EQ(outer->GetField(r, u"nothing", &v), TYPE_E_FIELDNOTFOUND);
  VariantClear(&v);

  void* at = nullptr;
  // Nothing is copied: v is marked by reference and at points into the record, so both are valid
  // only until the record is destroyed.
  ASSERT_EQ(outer->GetFieldNoCopy(r, u"flag", &v, &at), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL | VT_BYREF);
  EXPECT_EQ(at, &r->flag);
  outer->RecordDestroy(r);
}
}  // namespace
