/*
 * Drives TypeLibBuilder with tables of faulty descriptions, then with one complete library that is
 * built and read back. A description is a sequence of calls: AddField, AddMember and AddImplType
 * belong to the record, interface or coclass opened before them, so their order matters. Faults
 * are read from Build's result and from the text of Error(), not from the Add calls themselves.
 * Build yields the library once; after that the builder refuses both a second Build and further
 * additions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/com/typelibbuilder.h"

namespace {
// The GUIDs differ in their first field alone, which is enough to make them distinct. A row that
// means to collide uses the same constant twice.
constexpr GUID LIB = {0x51D0A700, 0x2C3B, 0x4F1E, {0x9D, 0x44, 0x6B, 0x10, 0x7E, 0x21, 0x88, 0x01}};
constexpr GUID G1 = {0x51D0A701, 0x2C3B, 0x4F1E, {0x9D, 0x44, 0x6B, 0x10, 0x7E, 0x21, 0x88, 0x01}};
constexpr GUID G2 = {0x51D0A702, 0x2C3B, 0x4F1E, {0x9D, 0x44, 0x6B, 0x10, 0x7E, 0x21, 0x88, 0x01}};
constexpr GUID G3 = {0x51D0A703, 0x2C3B, 0x4F1E, {0x9D, 0x44, 0x6B, 0x10, 0x7E, 0x21, 0x88, 0x01}};
// One character past the limit of 255; LONGEST_NAME below sits exactly on it and must be accepted.
// Both live at namespace scope, so their c_str() pointers stay valid until Build has run.
const std::string LONG_NAME(256, 'n');
const std::string LONGEST_NAME(255, 'n');

// Each faulty description is refused with E_INVALIDARG and a text naming
// the fault; nothing is built.
TEST(TypeLibBuilder, FaultyDescriptionsAreRefused) {
  struct Case {
    const char* what;
    // Runs on a builder that already has a valid LIBID, version and name, so the row's own fault
    // is the one reported.
    std::function<void(TypeLibBuilder&)> describe;
    // A part of the expected text, not the whole of it. Types appear there in decimal: VT_BYREF |
    // VT_I4 is 0x4000 + 3 and so reads 16387.
    const char* error;
  } cases[] = {
      {"record name too long", [](TypeLibBuilder& b) { b.AddRecord(G1, LONG_NAME.c_str(), 4); },
       "has a name of 256 characters (at most 255)"},
      {"field name too long",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 4), b.AddField(LONG_NAME.c_str(), VT_I4, 0); },
       "has a name of 256 characters"},
      {"member name too long",
       [](TypeLibBuilder& b) {
         // The interface has to be open first, or the member would be refused for standing outside
         // one before its name mattered.
         b.AddDispInterface(G1, "I");
         b.AddMember(1, LONG_NAME.c_str(), INVOKE_FUNC, VT_EMPTY);
       },
       "has a name of 256 characters"},
      {"parameter name too long",
       [](TypeLibBuilder& b) {
         // The interface and member names are valid here, which leaves the parameter's name as the
         // single fault.
         b.AddDispInterface(G1, "I");
         b.AddMember(1, "M", INVOKE_FUNC, VT_EMPTY, {{LONG_NAME.c_str(), VT_I4}});
       },
       "has a name of 256 characters"},
      {"empty type name", [](TypeLibBuilder& b) { b.AddCoClass(G1, ""); }, "coclass 0 has an empty name"},
      {"type name outside ASCII", [](TypeLibBuilder& b) { b.AddRecord(G1, "Gr\xF6" "\xDF" "e", 4); },
       "record 0 has a character outside printable ASCII in its name"},
      {"field name with a control character",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 4), b.AddField("a\tb", VT_I4, 0); },
       "character outside printable ASCII"},
      {"null type name", [](TypeLibBuilder& b) { b.AddRecord(G1, nullptr, 4); }, "a record has no name"},
      {"null GUID", [](TypeLibBuilder& b) { b.AddDispInterface(GUID{}, "I"); }, "interface \"I\" has a null GUID"},
      {"GUID twice",
       [](TypeLibBuilder& b) { b.AddDispInterface(G1, "I"), b.AddCoClass(G1, "C"); },
       "coclass \"C\" has the GUID of \"I\""},
      {"type name twice", [](TypeLibBuilder& b) { b.AddDispInterface(G1, "Shape"), b.AddCoClass(G2, "SHAPE"); },
       "coclass \"SHAPE\" is described twice"},
      {"record without size", [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 0); }, "record \"R\" has no size"},
      {"field past the end",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("x", VT_I4, 0), b.AddField("y", VT_R8, 4); },
       "field \"y\" at offset 4 reaches past the record's 8 bytes"},
      {"field offset wrapping",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("x", VT_I4, 0xFFFFFFFEu); },
       "reaches past the record's 8 bytes"},
      {"field of a type records cannot hold",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("v", VT_VOID, 0); },
       "field \"v\" has type 24, which a record cannot hold"},
      {"by-reference field",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("p", VT_BYREF | VT_I4, 0); },
       "which a record cannot hold"},
      {"field twice",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("x", VT_I4, 0), b.AddField("X", VT_I4, 4); },
       "field \"X\" is described twice"},
      {"nested record described later",
       [](TypeLibBuilder& b) {
         // Inner's 4 bytes would fit at offset 0 of 16, so the order alone is wrong: a nested
         // record must be described before the field that names it.
         b.AddRecord(G1, "Outer", 16), b.AddField("in", VT_RECORD, 0, &G2);
         b.AddRecord(G2, "Inner", 4);
       },
       "not described before it"},
      {"nested record that is an interface",
       [](TypeLibBuilder& b) {
         // G2 is described in time here, but as an interface. Finding the GUID is not enough; it
         // has to belong to a record.
         b.AddDispInterface(G2, "I");
         b.AddRecord(G1, "Outer", 16), b.AddField("in", VT_RECORD, 0, &G2);
       },
       "not described before it"},
      {"nested record too large",
       [](TypeLibBuilder& b) {
         // The nested record's own size counts: 8 + 12 = 20 bytes, past Outer's 16, while "n" in
         // bytes 0 to 3 fits.
         b.AddRecord(G2, "Inner", 12);
         b.AddRecord(G1, "Outer", 16), b.AddField("n", VT_I4, 0), b.AddField("in", VT_RECORD, 8, &G2);
       },
       "field \"in\" at offset 8 reaches past the record's 16 bytes"},
      {"record field without its type",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("r", VT_RECORD, 0); }, "names no record type"},
      {"record type on another field",
       [](TypeLibBuilder& b) { b.AddRecord(G1, "R", 8), b.AddField("x", VT_I4, 0, &G2); },
       "names a record type but is not a record"},
      {"field outside a record",
       [](TypeLibBuilder& b) { b.AddDispInterface(G1, "I"), b.AddField("x", VT_I4, 0); },
       "field \"x\" is not inside a record"},
      {"member outside an interface", [](TypeLibBuilder& b) { b.AddMember(1, "M", INVOKE_FUNC, VT_EMPTY); },
       "member \"M\" is not inside an interface"},
      {"interface implemented outside a coclass",
       [](TypeLibBuilder& b) { b.AddDispInterface(G1, "I"), b.AddImplType(G1, 1); }, "is implemented outside a coclass"},
      {"unknown invoke kind",
       [](TypeLibBuilder& b) { b.AddDispInterface(G1, "I"), b.AddMember(1, "M", INVOKEKIND(3), VT_EMPTY); },
       "member \"M\" has invoke kind 3"},
      {"DISPID of another member",
       [](TypeLibBuilder& b) {
         // Two different names may not share a DISPID. The accessors of one property may, as the
         // complete library in the next test shows.
         b.AddDispInterface(G1, "I");
         b.AddMember(1, "A", INVOKE_FUNC, VT_EMPTY), b.AddMember(1, "B", INVOKE_FUNC, VT_EMPTY);
       },
       "member \"B\" has the DISPID of \"A\""},
      {"one name, two DISPIDs",
       [](TypeLibBuilder& b) {
         // Names compare without regard to case, so "A" and "a" are one property, and its get and
         // put must agree on the DISPID. The text gives the new DISPID first, then the earlier
         // one.
         b.AddDispInterface(G1, "I");
         b.AddMember(1, "A", INVOKE_PROPERTYGET, VT_I4), b.AddMember(2, "a", INVOKE_PROPERTYPUT, VT_EMPTY);
       },
       "member \"a\" has DISPID 2 and 1"},
      {"member twice",
       [](TypeLibBuilder& b) {
         // Name, DISPID and invoke kind are the same; a different result type does not make it
         // another member.
         b.AddDispInterface(G1, "I");
         b.AddMember(1, "A", INVOKE_FUNC, VT_EMPTY), b.AddMember(1, "A", INVOKE_FUNC, VT_I4);
       },
       "member \"A\" is described twice"},
      {"record parameter",
       [](TypeLibBuilder& b) {
         // VT_RECORD is 36. Records can be nested in records, as above, but cannot be parameters.
         b.AddDispInterface(G1, "I"), b.AddMember(1, "M", INVOKE_FUNC, VT_EMPTY, {{"r", VT_RECORD}});
       },
       "parameter \"r\" has type 36, which a dispatch call cannot carry"},
      {"by-reference result",
       [](TypeLibBuilder& b) { b.AddDispInterface(G1, "I"), b.AddMember(1, "M", INVOKE_FUNC, VT_BYREF | VT_I4); },
       "has result type 16387"},
      {"parameter twice",
       [](TypeLibBuilder& b) {
         // Parameter names also compare without regard to case, and differing types do not tell
         // them apart.
         b.AddDispInterface(G1, "I"), b.AddMember(1, "M", INVOKE_FUNC, VT_EMPTY, {{"a", VT_I4}, {"A", VT_BSTR}});
       },
       "parameter \"A\" is described twice"},
      {"coclass implementing an unknown interface",
       [](TypeLibBuilder& b) { b.AddCoClass(G1, "C"), b.AddImplType(G2, 1); }, ", no interface of this library"},
      {"coclass implementing a record",
       [](TypeLibBuilder& b) {
         // The GUID is known to the library but belongs to a record, which gives the same refusal
         // as an unknown GUID.
         b.AddRecord(G2, "R", 4);
         b.AddCoClass(G1, "C"), b.AddImplType(G2, 1);
       },
       ", no interface of this library"},
      {"unknown implementation flags",
       [](TypeLibBuilder& b) { b.AddDispInterface(G2, "I"), b.AddCoClass(G1, "C"), b.AddImplType(G2, 0x10); },
       "with flags 16"},
      {"help text without a type", [](TypeLibBuilder& b) { b.SetDocumentation("text"); }, "help text without a type"},
  };
  for (const Case& c : cases) {
    // A new builder for each row keeps one row's types and error text out of the next.
    TypeLibBuilder b(LIB, 1, 0, "Lib");
    c.describe(b);
    // A non-null marker that is not dereferenced. It shows that a refused Build itself writes null
    // to the result, which a variable starting as null could not show.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(b.Build(&lib), E_INVALIDARG) << c.what;
    EXPECT_EQ(lib, nullptr) << c.what;
    EXPECT_NE(b.Error().find(c.error), std::string::npos) << c.what << ": " << b.Error();
  }
}

// Covers faults in the constructor's arguments, which also surface at Build, then the limits and
// results of a valid description.
TEST(TypeLibBuilder, LibraryFaultsAndOneBuild) {
  struct Case {
    GUID libid;
    const char* name;
    const char* error;
  } cases[] = {{GUID{}, "Lib", "the library has a null LIBID"},
               {LIB, "", "the library has an empty name"},
               {LIB, nullptr, "the library has no name"},
               {LIB, LONG_NAME.c_str(), "the library has a name of 256 characters"}};
  for (const Case& c : cases) {
    TypeLibBuilder b(c.libid, 1, 0, c.name);
    ITypeLib* lib = nullptr;
    EXPECT_EQ(b.Build(&lib), E_INVALIDARG) << c.error;
    EXPECT_NE(b.Error().find(c.error), std::string::npos) << b.Error();
  }

  // Names of exactly 255 characters pass for the library, a record and a field alike.
  TypeLibBuilder b(LIB, 1, 0, LONGEST_NAME.c_str());
  b.AddRecord(G1, LONGEST_NAME.c_str(), 4);
  b.AddField(LONGEST_NAME.c_str(), VT_I4, 0);
  b.AddDispInterface(G2, "I");
  b.AddMember(1, "Value", INVOKE_PROPERTYGET, VT_I4);
  // "value" counts as the same name as "Value", and the invoke kinds differ, so the pair is one
  // property and not a duplicate.
  b.AddMember(1, "value", INVOKE_PROPERTYPUT, VT_EMPTY, {{"v", VT_I4}});  // a property shares its DISPID
  b.AddMember(2, "Fill", INVOKE_FUNC, VT_EMPTY, {{"items", VT_ARRAY | VT_VARIANT}, {"count", VT_BYREF | VT_I4}});
  b.AddCoClass(G3, "C");
  b.AddImplType(G2, IMPLTYPEFLAG_FDEFAULT);
  // A null result pointer is refused without using up the single build: the call below still
  // succeeds.
  EXPECT_EQ(b.Build(nullptr), E_INVALIDARG);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(b.Build(&lib), S_OK) << b.Error();
  EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
  ITypeInfo* i = nullptr;
  // Types keep the order of their description: record 0, interface 1, coclass 2.
  ASSERT_EQ(lib->GetTypeInfo(1, &i), S_OK);
  FUNCDESC* f = nullptr;
  // The get and the put each take a function index although they share DISPID 1, so "Fill" is at
  // index 2.
  ASSERT_EQ(i->GetFuncDesc(2, &f), S_OK);
  // The array flag becomes a descriptor of its own, whose lptdesc leads to the element type.
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_SAFEARRAY);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_VARIANT);
  // A by-reference parameter likewise becomes a pointer to its base type, and is marked as passing
  // values both in and out.
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, 26);  // VT_PTR
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_I4);
  EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  // The description goes back to the type information that supplied it, so this comes before that
  // object's own release.
  i->ReleaseFuncDesc(f);
  i->Release();
  // A count of zero shows that neither the builder nor the released type information still holds
  // the library.
  EXPECT_EQ(lib->Release(), 0u);

  ITypeLib* again = nullptr;
  // A second Build has its own code, apart from the E_INVALIDARG of a faulty description.
  EXPECT_EQ(b.Build(&again), E_UNEXPECTED);
  EXPECT_EQ(again, nullptr);
  // An addition after the build is reported through Error() at once, with no further Build needed.
  b.AddRecord(G1, "Late", 4);
  EXPECT_NE(b.Error().find("has built its library"), std::string::npos);
}
}  // namespace
