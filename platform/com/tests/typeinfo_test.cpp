/*
 * Checks type libraries built in memory: what their descriptions answer, how references are
 * counted, how record information is made from them, and how they are kept and registered. Most
 * tests build a library with TypeLibBuilder, walk from ITypeLib to ITypeInfo and end by expecting
 * the library's last Release to return 0, so a forgotten reference on a description fails the
 * test. The registry tests add a temporary registry directory named by VX_REGISTRY_DIR. The last
 * groups put an object on top of a library and check dispatch, class information and the choice of
 * the default event source. Kept libraries and record information are state of the process, so
 * tests unregister what they keep and use GUIDs of their own for their own records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/probe/shapeprobe.h"
#include "platform/com/recinfo.h"
#include "platform/com/safearray.h"
#include "platform/com/tests/serverhost.h"
#include "platform/com/typedispatch.h"

namespace {
// Widens char by char without decoding, which is right for the ASCII names used here.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Takes the length from SysStringLen and not from a terminator. A null BSTR gives "<null>", so a
// failed comparison tells it from an empty text.
std::string narrow(BSTR s) { return s ? std::string(s, s + SysStringLen(s)) : std::string("<null>"); }

// Without an id this gives the name of the type itself, since MEMBERID_NIL stands for the type;
// with one it gives the member's. The BSTR belongs to the caller and is freed once copied.
std::string nameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr), S_OK);
  std::string s = narrow(name);
  SysFreeString(name);
  return s;
}

GUID guidOf(ITypeInfo* info) {
  TYPEATTR* a = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&a), S_OK);
  // Copied out first, because the attributes may not be read after ReleaseTypeAttr.
  GUID g = a->guid;
  info->ReleaseTypeAttr(a);
  return g;
}

// The shapes library, built here as its server builds it.
ITypeLib* buildShapes() {
  TypeLibBuilder b(SHAPES_LIBID, 1, 0, "ShapesLib", "Shapes 1.0 Type Library");
  shapesDescribe(b);
  ITypeLib* lib = nullptr;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works in void functions
  // alone. Callers see a failed build as a null library.
  EXPECT_EQ(b.Build(&lib), S_OK) << b.Error();
  return lib;
}

// Holds one freshly built shapes library per test. A description in use holds a reference on it,
// so a test must release each ITypeInfo it gets before TearDown counts.
class TypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override { lib = buildShapes(); ASSERT_NE(lib, nullptr); }
  void TearDown() override {
    if (lib) {
      EXPECT_EQ(lib->Release(), 0u);  // every description given back
    }
  }
  // Index: 0 Point, 1 IShape, 2 _ShapeEvents, 3 Shape.
  ITypeInfo* info(uint32_t index) {
    // The caller owns the returned reference and has to release it.
    ITypeInfo* i = nullptr;
    EXPECT_EQ(lib->GetTypeInfo(index, &i), S_OK);
    return i;
  }
  ITypeLib* lib = nullptr;
};

TEST_F(TypeLibTest, TypesInOrderWithTheirAttributes) {
  // Expected attributes in library order. Point's 12 bytes are two 4-byte integers and a 4-byte
  // BSTR pointer; the three types that are not records report 4. An interface counts its members
  // in funcs, a record its fields in vars, and a coclass its interfaces in impls.
  struct Case {
    const char* name;
    GUID guid;
    TYPEKIND kind;
    uint16_t funcs, vars, impls;
    uint32_t size;
    uint16_t flags;
  } cases[] = {
      {"Point", SHAPES_POINT, TKIND_RECORD, 0, 3, 0, 12, 0},
      {"IShape", SHAPES_IID_ISHAPE, TKIND_DISPATCH, 3, 0, 0, 4,
       TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE},
      {"_ShapeEvents", SHAPES_DIID_EVENTS, TKIND_DISPATCH, 2, 0, 0, 4, TYPEFLAG_FDISPATCHABLE},
      {"Shape", SHAPES_CLSID_SHAPE, TKIND_COCLASS, 0, 0, 2, 4, TYPEFLAG_FCANCREATE},
  };
  ASSERT_EQ(lib->GetTypeInfoCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    TYPEKIND kind{};
    ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, c.kind) << c.name;
    // Taken once per round and released at its end; the pointer itself serves below to compare
    // identity.
    ITypeInfo* t = info(i);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(t->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->guid, c.guid) << c.name;
    EXPECT_EQ(a->typekind, c.kind) << c.name;
    EXPECT_EQ(a->cFuncs, c.funcs) << c.name;
    EXPECT_EQ(a->cVars, c.vars) << c.name;
    EXPECT_EQ(a->cImplTypes, c.impls) << c.name;
    EXPECT_EQ(a->cbSizeInstance, c.size) << c.name;
    EXPECT_EQ(a->wTypeFlags, c.flags) << c.name;
    // The types answer with the version the library was built with, 1.0.
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 0);
    t->ReleaseTypeAttr(a);
    EXPECT_EQ(nameOf(t), c.name);
    // The kind is asked for in three ways, through the library, the attributes and ITypeInfo2, and
    // the three must agree.
    ITypeInfo2* t2 = nullptr;
    ASSERT_EQ(t->QueryInterface(ITypeInfo2::IID_, reinterpret_cast<void**>(&t2)), S_OK);
    ASSERT_EQ(t2->GetTypeKind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    t2->Release();
    ITypeInfo* byGuid = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(c.guid, &byGuid), S_OK);
    // Compares pointers and not contents: lookup by GUID must give the object already in use for
    // lookup by index.
    EXPECT_EQ(byGuid, t) << "one description per type";
    byGuid->Release();
    ITypeLib* containing = nullptr;
    // 99 is no index of this library, so a call that leaves it unwritten is noticed.
    uint32_t index = 99;
    ASSERT_EQ(t->GetContainingTypeLib(&containing, &index), S_OK);
    EXPECT_EQ(containing, lib);
    EXPECT_EQ(index, i);
    containing->Release();
    t->Release();
  }
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
  EXPECT_EQ(la->guid, SHAPES_LIBID);
  EXPECT_EQ(la->syskind, SYS_WIN32);
  EXPECT_EQ(la->wMajorVerNum, 1);
  lib->ReleaseTLibAttr(la);
  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks for the library's own name and text. Out pointers for parts nobody wants may be
  // null.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(name), "ShapesLib");
  EXPECT_EQ(narrow(doc), "Shapes 1.0 Type Library");
  SysFreeString(name), SysFreeString(doc);
  // Index 1 is IShape, so this reads the text of a type; the null name pointer shows that the text
  // can be had alone.
  ASSERT_EQ(lib->GetDocumentation(1, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(doc), "A shape that can be moved");
  SysFreeString(doc);
}

// FindName as hosts call it (hash 0, a wanted count), and IsName; both
// rewrite the name in the library's spelling when found.
TEST_F(TypeLibTest, FindNameAndIsName) {
  // wanted is both the room in the arrays and the limit of the search. "NAME" shows it: with 1 the
  // search ends at Point's third field, 0x40000000 + 2, and with 2 it goes on to IShape's Name,
  // yet the buffer keeps the field's spelling "name". A match on a type itself gives MEMBERID_NIL.
  // With 0 nothing is found and the buffer stays "point".
  struct Case {
    const char* name;
    uint16_t wanted;
    std::vector<std::pair<const char*, MEMBERID>> found;  // type name, member id
    const char* spelling;
  } cases[] = {
      {"point", 1, {{"Point", MEMBERID_NIL}}, "Point"},
      {"POINT", 5, {{"Point", MEMBERID_NIL}}, "Point"},
      {"nothere", 1, {}, "nothere"},
      {"point", 0, {}, "point"},
      {"move", 1, {{"IShape", SHAPE_DISPID_MOVE}}, "Move"},
      {"NAME", 1, {{"Point", 0x40000002}}, "name"},  // the field comes first
      {"NAME", 2, {{"Point", 0x40000002}, {"IShape", SHAPE_DISPID_NAME}}, "name"},  // the first found spelling
      {"shape", 3, {{"Shape", MEMBERID_NIL}}, "Shape"},
  };
  for (const Case& c : cases) {
    // FindName writes into the text it is given, so it needs a buffer of its own in each round.
    std::u16string buffer = wide(c.name);
    // Five slots cover the largest wanted count in the table.
    ITypeInfo* infos[5] = {};
    MEMBERID ids[5] = {};
    // Goes in as the number of matches wanted and comes back as the number found.
    uint16_t found = c.wanted;
    ASSERT_EQ(lib->FindName(buffer.data(), 0, infos, ids, &found), S_OK) << c.name;
    ASSERT_EQ(found, c.found.size()) << c.name;
    for (size_t i = 0; i < found; ++i) {
      EXPECT_EQ(nameOf(infos[i]), c.found[i].first) << c.name;
      EXPECT_EQ(ids[i], c.found[i].second) << c.name;
      // Every match handed out carries a reference; one left here would show in TearDown's count.
      infos[i]->Release();
    }
    EXPECT_EQ(buffer, wide(c.spelling)) << c.name;
    // Put back to the typed spelling, as FindName may have rewritten it; otherwise IsName would be
    // asked about the corrected name.
    buffer = wide(c.name);
    int32_t is = -1;
    ASSERT_EQ(lib->IsName(buffer.data(), 0, &is), S_OK);
    // strcmp gives 0 for "nothere" alone, so the other names are expected to be known. That
    // includes "point" with wanted 0, as IsName has no count.
    EXPECT_EQ(is, std::strcmp(c.name, "nothere") ? 1 : 0) << c.name;
  }
}

// Follows the steps a host takes to find an object's events: the flags of an implemented
// interface, then its reference, then the description behind the reference.
TEST_F(TypeLibTest, CoclassWalkReachesTheEventsInterface) {
  ITypeInfo* coclass = info(3);
  struct Case {
    int32_t flags;
    GUID iid;
  } cases[] = {{IMPLTYPEFLAG_FDEFAULT, SHAPES_IID_ISHAPE},
               {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, SHAPES_DIID_EVENTS}};
  for (uint32_t i = 0; i < 2; ++i) {
    int32_t flags = -1;
    HREFTYPE ref = 0;
    ITypeInfo* impl = nullptr;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, cases[i].flags);
    // The reference is a number with meaning inside this description; GetRefTypeInfo on the same
    // coclass turns it into an ITypeInfo.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &impl), S_OK);
    EXPECT_EQ(guidOf(impl), cases[i].iid);
    impl->Release();
  }
  IID source{};
  // The helper must come to the same interface as the walk above: index 1, whose flags hold both
  // default and source.
  EXPECT_EQ(platDefaultSourceOf(coclass, &source), S_OK);
  EXPECT_EQ(source, SHAPES_DIID_EVENTS);
  coclass->Release();
}

TEST_F(TypeLibTest, MembersAndFields) {
  ITypeInfo* shape = info(1);
  // Expected members of IShape. names starts with the member and goes on with its parameters in
  // order, so Move has three names for two parameters, and a property get without parameters has
  // one.
  struct Func {
    MEMBERID id;
    INVOKEKIND kind;
    VARTYPE result;
    std::vector<VARTYPE> params;
    std::vector<std::string> names;
  } funcs[] = {{SHAPE_DISPID_MOVE, INVOKE_FUNC, VT_VOID, {VT_I4, VT_I4}, {"Move", "dx", "dy"}},
               {SHAPE_DISPID_NAME, INVOKE_PROPERTYGET, VT_BSTR, {}, {"Name"}},
               {SHAPE_DISPID_ORIGIN, INVOKE_PROPERTYGET, VT_VARIANT, {}, {"Origin"}}};
  for (uint32_t i = 0; i < 3; ++i) {
    const Func& c = funcs[i];
    FUNCDESC* f = nullptr;
    ASSERT_EQ(shape->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, c.id);
    EXPECT_EQ(f->invkind, c.kind);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, c.result);
    // cParams is a signed 16-bit count, so it is widened before the comparison. ASSERT stops the
    // test here, since the loop below would otherwise read past the shorter list.
    ASSERT_EQ(size_t(f->cParams), c.params.size());
    for (size_t p = 0; p < c.params.size(); ++p) EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, c.params[p]);
    // The description and its parameter array go back here, so nothing below reads f.
    shape->ReleaseFuncDesc(f);
    BSTR names[4] = {};
    uint32_t n = 0;
    // Four slots are more than any member needs, so n tells the true number of names: 3 for Move,
    // 1 for each property.
    ASSERT_EQ(shape->GetNames(c.id, names, 4, &n), S_OK);
    ASSERT_EQ(n, c.names.size());
    for (uint32_t k = 0; k < n; ++k) {
      EXPECT_EQ(narrow(names[k]), c.names[k]);
      SysFreeString(names[k]);
    }
    EXPECT_EQ(nameOf(shape, c.id), c.names[0]);
  }
  BSTR one = nullptr;
  uint32_t n = 0;
  // With room for one name, the call succeeds and gives the member's name without dx and dy; n
  // counts the names written, not the names there are.
  ASSERT_EQ(shape->GetNames(SHAPE_DISPID_MOVE, &one, 1, &n), S_OK);
  EXPECT_EQ(n, 1u);
  SysFreeString(one);
  shape->Release();

  ITypeInfo* point = info(0);
  // Expected fields of Point. The offsets follow from the sizes: x takes 0 to 3, y takes 4 to 7,
  // and the text pointer starts at 8.
  const struct {
    const char* name;
    uint32_t offset;
    VARTYPE vt;
  } fields[] = {{"x", 0, VT_I4}, {"y", 4, VT_I4}, {"name", 8, VT_BSTR}};
  for (uint32_t i = 0; i < 3; ++i) {
    VARDESC* v = nullptr;
    ASSERT_EQ(point->GetVarDesc(i, &v), S_OK);
    EXPECT_EQ(v->oInst, fields[i].offset);
    EXPECT_EQ(v->elemdescVar.tdesc.vt, fields[i].vt);
    EXPECT_EQ(v->varkind, VAR_PERINSTANCE);
    // memid is read out of v, so the name is looked up before v is released.
    EXPECT_EQ(nameOf(point, v->memid), fields[i].name);
    point->ReleaseVarDesc(v);
  }
  point->Release();
}

TEST_F(TypeLibTest, IDsOfNames) {
  ITypeInfo* shape = info(1);
  // The first name picks the member and the others its parameters, numbered from 0 in declared
  // order. For Move(dx, dy), asking "MOVE", "dy", "DX" gives 1, 1, 0. A wrong parameter name
  // spoils its own slot and the result code but leaves the member's id; a wrong member name leaves
  // every slot unknown, as there are no parameters to search.
  struct Case {
    std::vector<const char*> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  } cases[] = {
      {{"move"}, S_OK, {1}},
      {{"MOVE", "dy", "DX"}, S_OK, {1, 1, 0}},
      {{"Move", "dz"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
      {{"nothere", "dx"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{"origin"}, S_OK, {3}},
  };
  for (const Case& c : cases) {
    // The texts are completed before pointers into them are taken. Growing the vector moves the
    // strings, and a short string keeps its characters inside the object, so earlier pointers
    // would go stale.
    std::vector<std::u16string> texts;
    for (const char* n : c.names) texts.push_back(wide(n));
    std::vector<LPOLESTR> names;
    for (auto& t : texts) names.push_back(t.data());
    // Filled with 77, which no case expects, so a slot left unwritten is noticed.
    std::vector<DISPID> ids(names.size(), 77);
    EXPECT_EQ(DispGetIDsOfNames(shape, names.data(), uint32_t(names.size()), ids.data()), c.hr) << c.names[0];
    EXPECT_EQ(ids, c.ids) << c.names[0];
  }
  shape->Release();
}

// Indexes, references and members that are not there, null out pointers,
// and the members nobody calls.
TEST_F(TypeLibTest, ErrorAnswers) {
  // These two bound the indexes tried below: the library has 4 types, IShape 3 members and the
  // coclass 2 interfaces, so 4, 3 and 2 are the first indexes past the end.
  ITypeInfo* shape = info(1);
  ITypeInfo* coclass = info(3);
  // Starts out non-null, so the null check at the end shows that the failing lookups cleared it.
  ITypeInfo* out = reinterpret_cast<ITypeInfo*>(1);
  TYPEKIND kind{};
  HREFTYPE ref = 0;
  int32_t flags = 0;
  FUNCDESC* f = nullptr;
  VARDESC* v = nullptr;
  BSTR s = nullptr;
  uint32_t n = 0;
  MEMBERID id = 0;
  uint16_t found = 1;
  void* p = nullptr;
  std::u16string name = u"Point";
  LPOLESTR names[] = {name.data()};
  // The calls run while the table is being filled, from top to bottom, and share the variables
  // above. The checks after the loop therefore see what the whole series left behind, and a new
  // row that succeeds would need its result released.
  const struct {
    const char* call;
    HRESULT got, want;
  } cases[] = {
      {"GetTypeInfo(4)", lib->GetTypeInfo(4, &out), TYPE_E_ELEMENTNOTFOUND},
      {"GetTypeInfoType(9)", lib->GetTypeInfoType(9, &kind), TYPE_E_ELEMENTNOTFOUND},
      {"GetTypeInfoOfGuid(libid)", lib->GetTypeInfoOfGuid(SHAPES_LIBID, &out), TYPE_E_ELEMENTNOTFOUND},
      {"GetDocumentation(4)", lib->GetDocumentation(4, &s, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND},
      {"GetDocumentation(-2)", lib->GetDocumentation(-2, &s, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND},
      {"GetFuncDesc(3)", shape->GetFuncDesc(3, &f), TYPE_E_ELEMENTNOTFOUND},
      {"GetVarDesc(0) of an interface", shape->GetVarDesc(0, &v), TYPE_E_ELEMENTNOTFOUND},
      {"GetImplTypeFlags(2)", coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND},
      {"GetRefTypeOfImplType(2)", coclass->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND},
      {"GetImplTypeFlags of an interface", shape->GetImplTypeFlags(0, &flags), TYPE_E_ELEMENTNOTFOUND},
      {"GetRefTypeInfo(99)", coclass->GetRefTypeInfo(99, &out), TYPE_E_ELEMENTNOTFOUND},
      {"GetNames(99)", shape->GetNames(99, &s, 1, &n), TYPE_E_ELEMENTNOTFOUND},
      {"GetDocumentation(member 99)", shape->GetDocumentation(99, &s, nullptr, nullptr, nullptr),
       TYPE_E_ELEMENTNOTFOUND},
      {"GetTypeInfo(null)", lib->GetTypeInfo(0, nullptr), E_INVALIDARG},
      {"GetTypeInfoType(null)", lib->GetTypeInfoType(0, nullptr), E_INVALIDARG},
      {"GetTypeInfoOfGuid(null)", lib->GetTypeInfoOfGuid(SHAPES_POINT, nullptr), E_INVALIDARG},
      {"GetLibAttr(null)", lib->GetLibAttr(nullptr), E_INVALIDARG},
      {"IsName(null)", lib->IsName(nullptr, 0, &flags), E_INVALIDARG},
      {"IsName(, null)", lib->IsName(name.data(), 0, nullptr), E_INVALIDARG},
      {"FindName(null)", lib->FindName(nullptr, 0, &out, &id, &found), E_INVALIDARG},
      {"FindName(, null infos)", lib->FindName(name.data(), 0, nullptr, &id, &found), E_INVALIDARG},
      {"FindName(, null ids)", lib->FindName(name.data(), 0, &out, nullptr, &found), E_INVALIDARG},
      {"FindName(, null count)", lib->FindName(name.data(), 0, &out, &id, nullptr), E_INVALIDARG},
      {"GetTypeAttr(null)", shape->GetTypeAttr(nullptr), E_INVALIDARG},
      {"GetFuncDesc(null)", shape->GetFuncDesc(0, nullptr), E_INVALIDARG},
      {"GetVarDesc(null)", shape->GetVarDesc(0, nullptr), E_INVALIDARG},
      {"GetNames(null)", shape->GetNames(1, nullptr, 1, &n), E_INVALIDARG},
      {"GetNames(, null count)", shape->GetNames(1, &s, 1, nullptr), E_INVALIDARG},
      {"GetRefTypeOfImplType(null)", coclass->GetRefTypeOfImplType(0, nullptr), E_INVALIDARG},
      {"GetImplTypeFlags(null)", coclass->GetImplTypeFlags(0, nullptr), E_INVALIDARG},
      {"GetRefTypeInfo(null)", coclass->GetRefTypeInfo(1, nullptr), E_INVALIDARG},
      {"GetContainingTypeLib(null)", shape->GetContainingTypeLib(nullptr, &n), E_INVALIDARG},
      {"GetIDsOfNames(null names)", shape->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG},
      {"GetIDsOfNames(null ids)", shape->GetIDsOfNames(names, 1, nullptr), E_INVALIDARG},
      {"GetIDsOfNames(none)", shape->GetIDsOfNames(names, 0, &id), E_INVALIDARG},
      {"DispGetIDsOfNames(null info)", DispGetIDsOfNames(nullptr, names, 1, &id), E_INVALIDARG},
      {"AddressOfMember", shape->AddressOfMember(1, INVOKE_FUNC, &p), E_NOTIMPL},
      {"CreateInstance", shape->CreateInstance(nullptr, IUnknown::IID_, &p), E_NOTIMPL},
      {"GetMops", shape->GetMops(1, &s), E_NOTIMPL},
      {"GetDllEntry", shape->GetDllEntry(1, INVOKE_FUNC, &s, &s, nullptr), E_NOTIMPL},
      {"Invoke", shape->Invoke(nullptr, 1, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL},
      {"GetTypeComp", shape->GetTypeComp(nullptr), E_NOTIMPL},
      {"QueryInterface(IDispatch)", shape->QueryInterface(IDispatch::IID_, &p), E_NOINTERFACE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.call;
  EXPECT_EQ(out, nullptr) << "a failed lookup leaves no description behind";
  // No failing call may hand out a text, which nobody would free.
  EXPECT_EQ(s, nullptr);
  // The library still answers after the refused calls.
  EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
  shape->Release();
  coclass->Release();
}

// Each description holds the library: the library may go first, and the
// last release of any of them frees all (the sanitizer pass sees leaks and
// double releases).
TEST(TypeLibLife, ReleaseOrder) {
  ITypeLib* lib = buildShapes();
  // shape and again will be one object with two references, while point is another.
  ITypeInfo *point = nullptr, *shape = nullptr, *again = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &point), S_OK);
  ASSERT_EQ(lib->GetTypeInfo(1, &shape), S_OK);
  ASSERT_EQ(lib->GetTypeInfo(1, &again), S_OK);
  // The library's count goes by described types and not by pointers: shape and again add one
  // between them and point adds one, which makes 2.
  EXPECT_EQ(lib->Release(), 2u) << "one reference per described type in use";
  TYPEATTR* a = nullptr;
  ASSERT_EQ(point->GetTypeAttr(&a), S_OK);
  EXPECT_EQ(a->cbSizeInstance, 12u);
  point->ReleaseTypeAttr(a);
  // Back to one reference, so this description goes on holding the library.
  EXPECT_EQ(again->Release(), 1u);
  // With its last reference gone the description lets go of the library, which now lives through
  // point alone.
  EXPECT_EQ(shape->Release(), 0u);
  ITypeLib* back = nullptr;
  // The library is reached again through a description, though the test gave up its own reference.
  // The index pointer may be null.
  ASSERT_EQ(point->GetContainingTypeLib(&back, nullptr), S_OK);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(back->GetTypeInfo(3, &coclass), S_OK);
  // The two left are point and coclass, the descriptions now in use.
  EXPECT_EQ(back->Release(), 2u);
  EXPECT_EQ(point->Release(), 0u);
  EXPECT_EQ(nameOf(coclass), "Shape");
  // The last holder of the library, so nothing made from it may be used after this.
  EXPECT_EQ(coclass->Release(), 0u);  // the library goes with it
}

// A release past the last reference is refused, so that the library's
// count stays right; sanitizer builds stop on it.
TEST(TypeLibLife, AnExtraReleaseOfADescription) {
  ITypeLib* lib = buildShapes();
  ITypeInfo* point = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &point), S_OK);
  // lib is still held here, so the description stays in memory without references of its own and
  // the next calls can reach it.
  EXPECT_EQ(point->Release(), 0u);
#ifdef __SANITIZE_ADDRESS__
  // EXPECT_DEATH makes the call in a child process, so the counts in this process are as before
  // and the rest of the test runs in either build.
  EXPECT_DEATH(point->Release(), "released once too often");
#else
  EXPECT_EQ(point->Release(), 0u);
#endif
  // Taking the description up again must add its hold on the library anew. The library's next
  // Release then gives 1; had the extra release been counted, it would be lower.
  ASSERT_EQ(lib->GetTypeInfo(0, &point), S_OK);
  EXPECT_EQ(lib->Release(), 1u) << "the description holds the library again";
  EXPECT_EQ(nameOf(point), "Point");
  EXPECT_EQ(point->Release(), 0u);
}

// A name that is both a member's and a later type's finds the type first,
// as a host wanting one record by name needs.
TEST(TypeLibNames, TypesComeBeforeMembers) {
  constexpr GUID LIB = {0x5E21A7C0, 0x18B3, 0x4F0D, {0xA4, 0x62, 0x0C, 0x3D, 0x90, 0x1E, 0x77, 0x20}};
  constexpr GUID IFACE = {0x5E21A7C1, 0x18B3, 0x4F0D, {0xA4, 0x62, 0x0C, 0x3D, 0x90, 0x1E, 0x77, 0x20}};
  constexpr GUID REC = {0x5E21A7C2, 0x18B3, 0x4F0D, {0xA4, 0x62, 0x0C, 0x3D, 0x90, 0x1E, 0x77, 0x20}};
  TypeLibBuilder b(LIB, 1, 0, "OrderLib");
  // The interface and its member "origin" are described before the record "Origin", so a search in
  // plain order of description would meet the member first.
  b.AddDispInterface(IFACE, "IPlace");
  b.AddMember(1, "origin", INVOKE_PROPERTYGET, VT_VARIANT);
  b.AddRecord(REC, "Origin", 8);
  b.AddField("x", VT_I4, 0);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(b.Build(&lib), S_OK) << b.Error();
  const struct {
    uint16_t wanted;
    // With one match wanted the record is found alone; with two it is followed by IPlace's member
    // 1.
    std::vector<std::pair<const char*, MEMBERID>> found;
  } cases[] = {{1, {{"Origin", MEMBERID_NIL}}}, {2, {{"Origin", MEMBERID_NIL}, {"IPlace", 1}}}};
  for (const auto& c : cases) {
    std::u16string buffer = u"ORIGIN";
    ITypeInfo* infos[2] = {};
    MEMBERID ids[2] = {};
    uint16_t found = c.wanted;
    ASSERT_EQ(lib->FindName(buffer.data(), 0, infos, ids, &found), S_OK);
    ASSERT_EQ(found, c.found.size());
    for (size_t i = 0; i < found; ++i) {
      EXPECT_EQ(nameOf(infos[i]), c.found[i].first) << c.wanted;
      EXPECT_EQ(ids[i], c.found[i].second) << c.wanted;
      infos[i]->Release();
    }
    // The two spellings differ in the first letter, so this also shows which match gave the buffer
    // its text.
    EXPECT_EQ(buffer, u"Origin") << "the type's spelling";
    buffer = u"ORIGIN";
    int32_t is = 0;
    ASSERT_EQ(lib->IsName(buffer.data(), 0, &is), S_OK);
    EXPECT_EQ(is, 1);
    EXPECT_EQ(buffer, u"Origin");
  }
  EXPECT_EQ(lib->Release(), 0u);
}

// The record information answers each field where the description puts it,
// for every field type, laid out as this target's compiler lays out the
// record (4-byte alignment of 8-byte values on i386).
TEST(TypeLibRecords, LayoutOfEveryFieldType) {
  constexpr GUID LIB = {0x6A4F0B30, 0x2C71, 0x4E5A, {0x8B, 0x19, 0x3E, 0x70, 0x05, 0xD2, 0x61, 0x40}};
  constexpr GUID REC = {0x6A4F0B31, 0x2C71, 0x4E5A, {0x8B, 0x19, 0x3E, 0x70, 0x05, 0xD2, 0x61, 0x40}};
  // Narrow and wide fields alternate so that padding matters. On i386 i1 lies at 0, i2 at 2 and r8
  // at 4, flag at 12, i8 at 16, u1 at 24 and cy at 28; with 8-byte alignment r8 would move to 8.
  struct Mixed {
    int8_t i1;
    int16_t i2;
    double r8;
    VARIANT_BOOL flag;
    int64_t i8;
    uint8_t u1;
    int64_t cy;
    BSTR text;
    float r4;
    VARIANT any;
    DECIMAL dec;
    double date;
    int32_t err;
    SAFEARRAY* list;
    uint16_t u2;
    IUnknown* unk;
  };
  // Offsets come from offsetof, so the table follows the compiler on every target. A field added
  // to Mixed needs a row here to be covered.
  const struct {
    const char* name;
    VARTYPE vt;
    uint32_t offset;
  } fields[] = {
      {"i1", VT_I1, offsetof(Mixed, i1)},         {"i2", VT_I2, offsetof(Mixed, i2)},
      {"r8", VT_R8, offsetof(Mixed, r8)},         {"flag", VT_BOOL, offsetof(Mixed, flag)},
      {"i8", VT_I8, offsetof(Mixed, i8)},         {"u1", VT_UI1, offsetof(Mixed, u1)},
      {"cy", VT_CY, offsetof(Mixed, cy)},         {"text", VT_BSTR, offsetof(Mixed, text)},
      {"r4", VT_R4, offsetof(Mixed, r4)},         {"any", VT_VARIANT, offsetof(Mixed, any)},
      {"dec", VT_DECIMAL, offsetof(Mixed, dec)},  {"date", VT_DATE, offsetof(Mixed, date)},
      {"err", VT_ERROR, offsetof(Mixed, err)},    {"list", VT_ARRAY | VT_I4, offsetof(Mixed, list)},
      {"u2", VT_UI2, offsetof(Mixed, u2)},        {"unk", VT_UNKNOWN, offsetof(Mixed, unk)},
  };
  TypeLibBuilder b(LIB, 1, 0, "LayoutLib");
  // sizeof includes padding at the end, which offsets and field sizes alone would not give.
  b.AddRecord(REC, "Mixed", sizeof(Mixed));
  for (const auto& f : fields) b.AddField(f.name, f.vt, f.offset);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(b.Build(&lib), S_OK) << b.Error();
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
  EXPECT_EQ(a->cbSizeInstance, sizeof(Mixed));
  // A wrong count stops the test, since the loop below asks for one variable per table row.
  ASSERT_EQ(a->cVars, std::size(fields));
  info->ReleaseTypeAttr(a);
  IRecordInfo* rec = nullptr;
  ASSERT_EQ(GetRecordInfoFromTypeInfo(info, &rec), S_OK);
  ULONG size = 0;
  ASSERT_EQ(rec->GetSize(&size), S_OK);
  EXPECT_EQ(size, sizeof(Mixed));
  // Memory from RecordCreate goes back through RecordDestroy on the same record information, so
  // rec is released after the record.
  auto* r = static_cast<Mixed*>(rec->RecordCreate());
  ASSERT_NE(r, nullptr);
  for (uint32_t i = 0; i < std::size(fields); ++i) {
    VARDESC* v = nullptr;
    ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
    EXPECT_EQ(v->oInst, fields[i].offset) << fields[i].name;
    // Fields get ids by position, starting at 0x40000000: i1 has that id and i2 the next.
    EXPECT_EQ(v->memid, MEMBERID(0x40000000 + i)) << fields[i].name;
    info->ReleaseVarDesc(v);
    std::u16string name = wide(fields[i].name);
    VARIANT value;
    VariantInit(&value);
    void* data = nullptr;
    ASSERT_EQ(rec->GetFieldNoCopy(r, name.c_str(), &value, &data), S_OK) << fields[i].name;
    // data points into r itself, so its distance from r is the offset the record information
    // really uses, checked apart from the one the description reports.
    EXPECT_EQ(static_cast<char*>(data) - reinterpret_cast<char*>(r), ptrdiff_t(fields[i].offset)) << fields[i].name;
  }
  // Values written by the compiler's layout read back through the record.
  r->r8 = 2.5, r->i8 = -7, r->date = 3.0, r->err = 11, r->u2 = 9;
  const struct {
    const char* name;
    double value;
  } reads[] = {{"r8", 2.5}, {"i8", -7}, {"date", 3.0}, {"err", 11}, {"u2", 9}};
  // Each value is converted to a double so that one comparison serves every type; the numbers
  // chosen are exact as doubles.
  for (const auto& c : reads) {
    std::u16string name = wide(c.name);
    VARIANT value, as;
    VariantInit(&value), VariantInit(&as);
    ASSERT_EQ(rec->GetField(r, name.c_str(), &value), S_OK) << c.name;
    // An error code is a type of its own for conversion. It is stored as 32 bits like VT_I4, so
    // changing the tag lets 11 be read as a plain integer.
    value.vt = value.vt == VT_ERROR ? VARTYPE(VT_I4) : value.vt;
    ASSERT_EQ(VariantChangeType(&as, &value, 0, VT_R8), S_OK) << c.name;
    EXPECT_EQ(as.dblVal, c.value) << c.name;
  }
  rec->RecordDestroy(r);
  rec->Release();
  info->Release();
  // Zero shows that neither the description nor the record information still holds the library.
  EXPECT_EQ(lib->Release(), 0u);
}

// Takes one record through its whole life by way of the description: create, fill, copy, clear,
// destroy. Then it looks the record information up again by other ways and with arguments that
// must be refused.
TEST(TypeLibRecords, RecordInfoFromThePointDescription) {
  ITypeLib* lib = buildShapes();
  ITypeInfo *point = nullptr, *shape = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &point), S_OK);
  ASSERT_EQ(lib->GetTypeInfo(1, &shape), S_OK);
  IRecordInfo* info = nullptr;
  ASSERT_EQ(GetRecordInfoFromTypeInfo(point, &info), S_OK);
  ULONG size = 0;
  ASSERT_EQ(info->GetSize(&size), S_OK);
  EXPECT_EQ(size, 12u);
  BSTR name = nullptr;
  ASSERT_EQ(info->GetName(&name), S_OK);
  EXPECT_EQ(narrow(name), "Point");
  SysFreeString(name);
  GUID g{};
  info->GetGuid(&g);
  EXPECT_EQ(g, SHAPES_POINT);

  // The cast relies on the server's struct having the layout that the description gives: 12 bytes
  // with the text pointer at 8.
  auto* r = static_cast<SHAPE_POINT_T*>(info->RecordCreate());
  ASSERT_NE(r, nullptr);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"corner");
  ASSERT_EQ(info->PutField(INVOKE_PROPERTYPUT, r, u"name", &v), S_OK);
  // Frees the test's text right after the put; the record's name is still read below, so PutField
  // must have made a copy.
  VariantClear(&v);
  v.vt = VT_I4, v.lVal = 5;
  // Asked for as "Y" while the field is described as "y": field names are found without regard to
  // case.
  ASSERT_EQ(info->PutField(INVOKE_PROPERTYPUT, r, u"Y", &v), S_OK);
  EXPECT_EQ(r->y, 5);
  EXPECT_EQ(narrow(r->name), "corner");
  auto* copy = static_cast<SHAPE_POINT_T*>(info->RecordCreate());
  ASSERT_EQ(info->RecordCopy(r, copy), S_OK);
  EXPECT_NE(copy->name, r->name) << "the copy has a text of its own";
  EXPECT_EQ(narrow(copy->name), "corner");
  // Empties the fields but keeps the memory, so r can still be read below and still needs its
  // RecordDestroy.
  ASSERT_EQ(info->RecordClear(r), S_OK);  // frees the text (the sanitizer pass sees a leak otherwise)
  EXPECT_EQ(r->name, nullptr);
  EXPECT_EQ(narrow(copy->name), "corner");
  info->RecordDestroy(copy);
  info->RecordDestroy(r);

  // A second lookup answers the same record information.
  IRecordInfo* again = nullptr;
  ASSERT_EQ(GetRecordInfoFromTypeInfo(point, &again), S_OK);
  EXPECT_EQ(again, info);
  again->Release();
  IRecordInfo* fromGuids = nullptr;
  // Finds the record by GUIDs alone, with no library registered in this test: the lookup through
  // the description has made the record information known to the process.
  ASSERT_EQ(GetRecordInfoFromGuids(SHAPES_LIBID, 1, 0, 0, SHAPES_POINT, &fromGuids), S_OK);
  EXPECT_EQ(fromGuids, info);
  fromGuids->Release();
  info->Release();

  // Non-null at the start, so the check below shows that a refused lookup clears the pointer.
  IRecordInfo* none = reinterpret_cast<IRecordInfo*>(1);
  // shape describes an interface, which has no record layout.
  EXPECT_EQ(GetRecordInfoFromTypeInfo(shape, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetRecordInfoFromTypeInfo(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(GetRecordInfoFromTypeInfo(point, nullptr), E_INVALIDARG);
  point->Release();
  shape->Release();
  EXPECT_EQ(lib->Release(), 0u);
}

// Nested records and arrays of records: the descriptions refer to the
// inner record, and its record information is registered with the outer.
TEST(TypeLibRecords, NestedRecordsRegisterTogether) {
  constexpr GUID LIB = {0x7B0C2E10, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x01}};
  constexpr GUID INNER = {0x7B0C2E11, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x01}};
  constexpr GUID OUTER = {0x7B0C2E12, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x01}};
  struct Inner {
    BSTR text;
    double value;
  };
  // Holds the inner record once in place and once through an array. On i386 first starts at 4 and
  // takes 12 bytes, which puts rest at 16.
  struct Outer {
    int32_t count;
    Inner first;
    SAFEARRAY* rest;
  };
  TypeLibBuilder b(LIB, 2, 1, "NestLib");
  b.AddRecord(INNER, "tInner", sizeof(Inner));
  b.AddField("text", VT_BSTR, offsetof(Inner, text));
  b.AddField("value", VT_R8, offsetof(Inner, value));
  b.AddRecord(OUTER, "tOuter", sizeof(Outer));
  b.AddField("count", VT_I4, offsetof(Outer, count));
  // VT_RECORD does not say which record, so the inner one is named by its GUID. The array field
  // below does the same for its elements.
  b.AddField("first", VT_RECORD, offsetof(Outer, first), &INNER);
  b.AddField("rest", VT_ARRAY | VT_RECORD, offsetof(Outer, rest), &INNER);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(b.Build(&lib), S_OK) << b.Error();
  ITypeInfo* outer = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(OUTER, &outer), S_OK);
  VARDESC* v = nullptr;
  ASSERT_EQ(outer->GetVarDesc(1, &v), S_OK);
  // A field added as VT_RECORD is described as VT_USERDEFINED with a reference, which the outer
  // description resolves to the inner one.
  ASSERT_EQ(v->elemdescVar.tdesc.vt, VT_USERDEFINED);
  ITypeInfo* ref = nullptr;
  ASSERT_EQ(outer->GetRefTypeInfo(v->elemdescVar.tdesc.hreftype, &ref), S_OK);
  EXPECT_EQ(guidOf(ref), INNER);
  ref->Release();
  outer->ReleaseVarDesc(v);
  ASSERT_EQ(outer->GetVarDesc(2, &v), S_OK);
  // An array field reads as VT_SAFEARRAY, and the element type hangs below it in lptdesc.
  ASSERT_EQ(v->elemdescVar.tdesc.vt, VT_SAFEARRAY);
  EXPECT_EQ(v->elemdescVar.tdesc.lptdesc->vt, VT_USERDEFINED);
  outer->ReleaseVarDesc(v);

  IRecordInfo* info = nullptr;
  ASSERT_EQ(GetRecordInfoFromTypeInfo(outer, &info), S_OK);
  IRecordInfo* inner = nullptr;
  // Information was asked for on the outer record alone, so finding the inner one by GUID shows
  // that it came along. Version 2.1 is the one this library was built with.
  ASSERT_EQ(GetRecordInfoFromGuids(LIB, 2, 1, 0, INNER, &inner), S_OK);
  auto* r = static_cast<Outer*>(info->RecordCreate());
  r->first.text = SysAllocString(u"in");
  // One dimension with two elements counted from 0. The vector is a temporary that lives to the
  // end of the statement, long enough for the call to read its bounds.
  r->rest = SafeArrayCreateEx(VT_RECORD, 1, std::vector<SAFEARRAYBOUND>{{2, 0}}.data(), inner);
  ASSERT_NE(r->rest, nullptr);
  void* copy = nullptr;
  ASSERT_EQ(info->RecordCreateCopy(r, &copy), S_OK);
  // The text inside the nested record must be copied as well, not just the fields at the top
  // level.
  EXPECT_EQ(narrow(static_cast<Outer*>(copy)->first.text), "in");
  info->RecordDestroy(copy);
  // Copy and original are destroyed one by one; a text or array shared between them would be freed
  // twice.
  info->RecordDestroy(r);
  inner->Release();
  info->Release();
  outer->Release();
  EXPECT_EQ(lib->Release(), 0u);
}

// A record keeps its GUID from one version of a library to the next, and
// a library may hold a record another library describes too: each
// description answers the record information of its GUID when the layouts
// agree, and is refused when they do not.
TEST(TypeLibRecords, ARecordGuidAcrossLibraries) {
  constexpr GUID LIB = {0x2D9B41E0, 0x7A3C, 0x4B8E, {0x95, 0x0F, 0x61, 0x2A, 0xC4, 0x08, 0x3B, 0x50}};
  constexpr GUID OTHER = {0x2D9B41E1, 0x7A3C, 0x4B8E, {0x95, 0x0F, 0x61, 0x2A, 0xC4, 0x08, 0x3B, 0x50}};
  constexpr GUID INNER = {0x2D9B41E2, 0x7A3C, 0x4B8E, {0x95, 0x0F, 0x61, 0x2A, 0xC4, 0x08, 0x3B, 0x50}};
  constexpr GUID OUTER = {0x2D9B41E3, 0x7A3C, 0x4B8E, {0x95, 0x0F, 0x61, 0x2A, 0xC4, 0x08, 0x3B, 0x50}};
  // innerSize alone changes the layout: with 4 the tag lies at 4 and the outer record takes 8
  // bytes, with 8 the tag lies at 8 and the outer takes 12. The fields and GUIDs stay the same.
  auto build = [&](const GUID& libid, uint16_t minor, uint32_t innerSize) {
    TypeLibBuilder b(libid, 1, minor, "SharedLib");
    b.AddRecord(INNER, "tInner", innerSize);
    b.AddField("n", VT_I4, 0);
    b.AddRecord(OUTER, "tOuter", innerSize + 4);
    b.AddField("inner", VT_RECORD, 0, &INNER);
    b.AddField("tag", VT_I4, innerSize);
    ITypeLib* lib = nullptr;
    EXPECT_EQ(b.Build(&lib), S_OK) << b.Error();
    return lib;
  };
  // The order matters: the first row fixes the layout for the two GUIDs, and the later rows are
  // measured against it. The last row brings 8 where 4 is known and is refused.
  const struct {
    const char* what;
    GUID libid;
    uint16_t minor;
    uint32_t innerSize;
    HRESULT hr;
  } cases[] = {
      {"first registration", LIB, 0, 4, S_OK},
      {"a later minor version", LIB, 3, 4, S_OK},
      {"another library", OTHER, 0, 4, S_OK},
      {"another library, another layout", OTHER, 1, 8, E_INVALIDARG},
  };
  IRecordInfo* first = nullptr;
  for (const auto& c : cases) {
    ITypeLib* lib = build(c.libid, c.minor, c.innerSize);
    ASSERT_NE(lib, nullptr);
    ITypeInfo* outer = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(OUTER, &outer), S_OK);
    IRecordInfo* info = nullptr;
    EXPECT_EQ(GetRecordInfoFromTypeInfo(outer, &info), c.hr) << c.what;
    if (c.hr == S_OK) {
      ASSERT_NE(info, nullptr) << c.what;
      ULONG size = 0;
      EXPECT_EQ(info->GetSize(&size), S_OK);
      EXPECT_EQ(size, c.innerSize + 4) << c.what;
      // Takes a reference of its own, so the object outlives the Release below and comparing
      // pointers in later rounds means something.
      if (!first) first = info, first->AddRef();
      EXPECT_EQ(info, first) << c.what;
      info->Release();
    } else {
      EXPECT_EQ(info, nullptr) << c.what;
    }
    outer->Release();
    // The library is gone after every round, while the record information lives on through first.
    EXPECT_EQ(lib->Release(), 0u);
  }
  if (first) first->Release();
}

// Registration keeps the library in the process and writes its keys.
class TypeLibRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    lib = buildShapes();
  }
  void TearDown() override {
    // Lets go of a 1.0 library that a test kept and did not unregister. The result is not checked,
    // because some tests have already unregistered it and the answer is then an error.
    UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32);
    if (lib) {
      EXPECT_EQ(lib->Release(), 0u) << "registration let the library go";
    }
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  char tmpl[32] = "/tmp/vxtypelib.XXXXXX";
  std::filesystem::path dir;
  ITypeLib* lib = nullptr;
};

TEST_F(TypeLibRegistry, RegisterLoadUnregister) {
  // Differs from the shapes GUIDs in the last digit of its first group, so it stands for a library
  // nobody registered.
  const GUID other = {0x3C8E51AF, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};
  ITypeLib* got = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &got), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(got, nullptr);
  // Both texts go into the registry as they are given: the file name below 0\win32 and the help
  // directory below HELPDIR.
  ASSERT_EQ(RegisterTypeLib(lib, u"VXSHAPES.DLL", u"/help"), S_OK);
  const std::string key = "TypeLib\\{3C8E51A0-6F2D-4B19-8E07-5A91D2440B71}\\1.0";
  EXPECT_EQ(serverhost::text(key), "Shapes 1.0 Type Library");
  EXPECT_EQ(serverhost::text(key + "\\0\\win32"), "VXSHAPES.DLL");
  EXPECT_EQ(serverhost::text(key + "\\FLAGS"), "0");
  EXPECT_EQ(serverhost::text(key + "\\HELPDIR"), "/help");

  // The major version must match and the minor must be at least the one asked for: with 1.0
  // registered, both 1.1 and 2.0 are refused.
  struct Case {
    GUID libid;
    uint16_t major, minor;
    HRESULT hr;
  } cases[] = {{SHAPES_LIBID, 1, 0, S_OK},
               {other, 1, 0, TYPE_E_LIBNOTREGISTERED},
               {SHAPES_LIBID, 1, 1, TYPE_E_LIBNOTREGISTERED},
               {SHAPES_LIBID, 2, 0, TYPE_E_LIBNOTREGISTERED}};
  for (const Case& c : cases) {
    ITypeLib* found = nullptr;
    // Registered without a language and asked for with 0x409: the language does not stand in the
    // way.
    EXPECT_EQ(LoadRegTypeLib(c.libid, c.major, c.minor, 0x409, &found), c.hr) << c.major << "." << c.minor;
    if (c.hr == S_OK) {
      // The same object comes back, so the answer is the library kept in the process and not one
      // read from a file.
      EXPECT_EQ(found, lib);
    }
    if (found) found->Release();
  }
  EXPECT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(nullptr, nullptr, nullptr), E_INVALIDARG);
  // Loading by file name is refused, and got is cleared.
  EXPECT_EQ(LoadTypeLib(u"shapes.tlb", &got), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(LoadTypeLib(u"shapes.tlb", nullptr), E_INVALIDARG);

  ASSERT_EQ(UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_EQ(serverhost::text(key), "<no key>");
  // 1.0 was the one version registered, so the LIBID's key goes with it.
  EXPECT_EQ(serverhost::text("TypeLib\\{3C8E51A0-6F2D-4B19-8E07-5A91D2440B71}"), "<no key>");
  EXPECT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &got), TYPE_E_LIBNOTREGISTERED);
  // A second call finds nothing left to remove and says so.
  EXPECT_EQ(UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibRegistry, KeepingWritesNothingAndANewerMinorAnswers) {
  // A picture of the whole tree, so that a key written anywhere would show.
  auto before = serverhost::classesTree();
  ASSERT_EQ(platTypeLibKeep(lib), S_OK);
  EXPECT_EQ(serverhost::classesTree(), before);
  // The same LIBID at 1.3, to be kept beside the 1.0 library.
  TypeLibBuilder b(SHAPES_LIBID, 1, 3, "ShapesLib");
  shapesDescribe(b);
  ITypeLib* newer = nullptr;
  ASSERT_EQ(b.Build(&newer), S_OK);
  ASSERT_EQ(platTypeLibKeep(newer), S_OK);
  ITypeLib* found = nullptr;
  ASSERT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &found), S_OK);
  EXPECT_EQ(found, newer) << "the highest minor version kept";
  found->Release();
  // Succeeds for a library that was kept without keys in the registry. 1.0 stays kept until
  // TearDown.
  EXPECT_EQ(UnRegisterTypeLib(SHAPES_LIBID, 1, 3, 0, SYS_WIN32), S_OK);
  // Zero shows that unregistering gave up the reference that keeping had taken.
  EXPECT_EQ(newer->Release(), 0u);
  EXPECT_EQ(platTypeLibKeep(nullptr), E_INVALIDARG);
}

// Version keys are hexadecimal; unregistering one version leaves the
// others and the LIBID's key.
TEST_F(TypeLibRegistry, VersionsRegisterApart) {
  // 12 and 10 are c and a in hexadecimal, so the key must be "c.a"; numbers below 10 would look
  // alike in both notations.
  TypeLibBuilder b(SHAPES_LIBID, 12, 10, "ShapesLib", "Shapes 12.10");
  shapesDescribe(b);
  ITypeLib* twelve = nullptr;
  ASSERT_EQ(b.Build(&twelve), S_OK) << b.Error();
  // Registered without a file name, so no win32 key is expected for 1.0 below.
  ASSERT_EQ(RegisterTypeLib(lib, nullptr, nullptr), S_OK);
  ASSERT_EQ(RegisterTypeLib(twelve, u"VXSHAPES.DLL", nullptr), S_OK);
  const std::string key = "TypeLib\\{3C8E51A0-6F2D-4B19-8E07-5A91D2440B71}";
  EXPECT_EQ(serverhost::text(key + "\\c.a"), "Shapes 12.10");
  EXPECT_EQ(serverhost::text(key + "\\c.a\\0\\win32"), "VXSHAPES.DLL");
  EXPECT_EQ(serverhost::text(key + "\\1.0"), "Shapes 1.0 Type Library");
  EXPECT_EQ(serverhost::text(key + "\\1.0\\0\\win32"), "<no key>");
  ITypeLib* found = nullptr;
  ASSERT_EQ(LoadRegTypeLib(SHAPES_LIBID, 12, 10, 0, &found), S_OK);
  EXPECT_EQ(found, twelve);
  found->Release();

  ASSERT_EQ(UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_EQ(serverhost::text(key + "\\1.0"), "<no key>");
  EXPECT_EQ(serverhost::text(key + "\\c.a"), "Shapes 12.10");
  // Asks for 12.0 and is answered by 12.10, the higher minor version of the same major.
  ASSERT_EQ(LoadRegTypeLib(SHAPES_LIBID, 12, 0, 0, &found), S_OK);
  found->Release();
  // 12.10 is still kept, but another major version does not serve a request for 1.0.
  EXPECT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(UnRegisterTypeLib(SHAPES_LIBID, 12, 10, 0, SYS_WIN32), S_OK);
  // The key that outlived the first removal goes with the last version.
  EXPECT_EQ(serverhost::text(key), "<no key>");
  EXPECT_EQ(twelve->Release(), 0u);
}

TEST_F(TypeLibRegistry, AnUnwritableRegistryKeepsNothing) {
  // An ordinary file where the registry directory should be: no key can be made below it. It lies
  // in dir, so TearDown removes it too.
  const std::filesystem::path notADirectory = dir / "file";
  { std::FILE* f = std::fopen(notADirectory.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  setenv("VX_REGISTRY_DIR", notADirectory.c_str(), 1);
  EXPECT_EQ(RegisterTypeLib(lib, u"VXSHAPES.DLL", nullptr), TYPE_E_REGISTRYACCESS);
  ITypeLib* found = nullptr;
  // The failed registration must not leave the library kept in the process, or it could be loaded
  // without any keys.
  EXPECT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
  // Points back to the real directory before TearDown unregisters.
  setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
}

// A class answering IDispatch and its class information from a library.
ITypeLib* testLibrary = nullptr;

// Passes itself to its bases and supplies what they need from a class: the library, the class id
// and InvokeMember. The two counters let a test see which calls came through and with which
// arguments.
struct TestShape final : ComObject<TestShape, TypedDispatch<TestShape, IShape>, ClassInfoFromLibrary<TestShape>> {
  static HRESULT TypeLibrary(ITypeLib** out) {
    if (!testLibrary) return TYPE_E_LIBNOTREGISTERED;
    // The caller gets a reference of its own to release; testLibrary keeps the fixture's.
    testLibrary->AddRef();
    *out = testLibrary;
    return S_OK;
  }
  static const CLSID& ClassId() { return SHAPES_CLSID_SHAPE; }
  HRESULT Move(int32_t dx, int32_t dy) override {
    // Adds both distances into one number, so a single Move(3, 3) leaves 6.
    moved += dx + dy;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return *name = SysAllocString(u"square"), S_OK; }
  HRESULT get_Origin(VARIANT*) override { return E_NOTIMPL; }
  HRESULT InvokeMember(DISPID id, uint16_t, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, uint32_t* argError) {
    // Counted before the arguments are read, so a call that fails further on is still seen as
    // having arrived.
    ++calls;
    // Writes into result without a check, so a call for Name must pass one. Any other id goes on
    // to Move.
    if (id == SHAPE_DISPID_NAME) return result->vt = VT_BSTR, get_Name(&result->bstrVal);
    VARIANT a, b;
    VariantInit(&a), VariantInit(&b);
    // DispGetParam counts from the left, so 0 is dx although DISPPARAMS stores arguments last to
    // first. It also converts the value to VT_I4, and the second argument is read only if the
    // first succeeded.
    HRESULT hr = DispGetParam(params, 0, VT_I4, &a, argError);
    if (SUCCEEDED(hr)) hr = DispGetParam(params, 1, VT_I4, &b, argError);
    return SUCCEEDED(hr) ? Move(a.lVal, b.lVal) : hr;
  }
  int calls = 0, moved = 0;
};

// Puts a kept library and one object on top of it. testLibrary has to be set while the object is
// in use, because TypeLibrary reads it whenever it is called.
class TypedObject : public ::testing::Test {
 protected:
  void SetUp() override {
    testLibrary = buildShapes();
    // Keeping makes the library loadable through LoadRegTypeLib without writing any keys.
    ASSERT_EQ(platTypeLibKeep(testLibrary), S_OK);
    object = new TestShape;
  }
  void TearDown() override {
    // The object goes first: a description it still held would keep the library's count above 0
    // below.
    object->Release();
    UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32);
    EXPECT_EQ(testLibrary->Release(), 0u);
    testLibrary = nullptr;
  }
  TestShape* object = nullptr;
};

TEST_F(TypedObject, DispatchThroughTheDescription) {
  IDispatch* d = static_cast<IShape*>(object);
  uint32_t count = 0;
  ASSERT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  // The object has one description, so index 1 is already past the end.
  EXPECT_EQ(d->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  ASSERT_EQ(d->GetTypeInfo(0, 0x409, &info), S_OK);
  EXPECT_EQ(guidOf(info), SHAPES_IID_ISHAPE);
  ITypeLib *lib = nullptr, *registered = nullptr;
  ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
  ASSERT_EQ(LoadRegTypeLib(SHAPES_LIBID, 1, 0, 0, &registered), S_OK);
  // The object's description leads back to the very library kept in the process, not to a second
  // one with the same GUID.
  EXPECT_EQ(lib, registered);
  lib->Release(), registered->Release(), info->Release();

  std::u16string name = u"move";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IUnknown::IID_, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, SHAPE_DISPID_MOVE);

  VARIANT args[2], result;
  VariantInit(&result);
  // Both arguments are 3, so their order makes no difference; the table's count says how many of
  // them a call passes.
  for (VARIANT& a : args) VariantInit(&a), a.vt = VT_I4, a.lVal = 3;
  // The description decides before the object is called: Move wants exactly two arguments and is
  // no property, and Name can be read but not set. Name with method and property get flags
  // together is allowed, since one fitting flag is enough. Id 42 does not exist.
  struct Case {
    DISPID id;
    uint16_t flags;
    uint32_t count;
    HRESULT hr;
  } cases[] = {{SHAPE_DISPID_MOVE, DISPATCH_METHOD, 2, S_OK},
               {SHAPE_DISPID_MOVE, DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT},
               {SHAPE_DISPID_MOVE, DISPATCH_PROPERTYGET, 0, DISP_E_MEMBERNOTFOUND},
               {SHAPE_DISPID_NAME, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, S_OK},
               {SHAPE_DISPID_NAME, DISPATCH_PROPERTYPUT, 1, DISP_E_MEMBERNOTFOUND},
               {42, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND}};
  int reached = 0;
  for (const Case& c : cases) {
    DISPPARAMS params{args, nullptr, c.count, 0};
    EXPECT_EQ(d->Invoke(c.id, IUnknown::IID_, 0, c.flags, &params, &result, nullptr, nullptr), c.hr) << c.id;
    reached += c.hr == S_OK;
    // Reading Name leaves a text in result, which has to be freed before the next round.
    VariantClear(&result);
  }
  // Two of the six rows succeed, so calls must be 2; a refused call that reached InvokeMember
  // would make it more.
  EXPECT_EQ(object->calls, reached) << "only calls the description allows reach the object";
  // One Move got through, with 3 + 3.
  EXPECT_EQ(object->moved, 6);
}

// Asks the object for its class information: the default source's IID, the coclass description,
// and the answers to bad arguments.
TEST_F(TypedObject, ClassInformation) {
  IProvideClassInfo2* info = object;
  GUID source{};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, SHAPES_DIID_EVENTS);
  EXPECT_EQ(info->GetGUID(2, &source), E_INVALIDARG);
  // source still held the events IID from the call before, so the zero GUID shows that a refused
  // kind clears it.
  EXPECT_EQ(source, GUID{});
  // Null out pointers give E_POINTER here, while the library's own methods answer E_INVALIDARG.
  EXPECT_EQ(info->GetGUID(1, nullptr), E_POINTER);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(info->GetClassInfo(&coclass), S_OK);
  EXPECT_EQ(guidOf(coclass), SHAPES_CLSID_SHAPE);
  TYPEKIND kind{};
  ITypeInfo2* c2 = nullptr;
  ASSERT_EQ(coclass->QueryInterface(ITypeInfo2::IID_, reinterpret_cast<void**>(&c2)), S_OK);
  c2->GetTypeKind(&kind);
  EXPECT_EQ(kind, TKIND_COCLASS);
  c2->Release();
  coclass->Release();
  EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
  IUnknown* unknown = nullptr;
  // The object must also answer for the older base interface, which a host may ask for by its own
  // IID.
  ASSERT_EQ(object->QueryInterface(IProvideClassInfo::IID_, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
}

// Which implemented interface is the default source: both flags, neither
// restricted nor a default vtable, the last such one.
TEST(DefaultSource, FlagsDecide) {
  const GUID lid = {0x7B0C2E20, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x02}};
  const GUID a = {0x7B0C2E21, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x02}};
  const GUID b = {0x7B0C2E22, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x02}};
  const GUID cls = {0x7B0C2E23, 0x4D1A, 0x4E6B, {0x91, 0x2C, 0x0A, 0x6E, 0x33, 0x58, 0x14, 0x02}};
  // In the flags 1 is default and 2 is source, so 3 is both. With 3 and 3 the later B wins; with 3
  // and 2 B lacks default and A stays. A restricted B is passed over in favour of A. In the last
  // two rows no interface qualifies: A is ruled out by its default vtable flag or lacks source,
  // and B lacks one of the two flags.
  struct Case {
    int32_t flagsA, flagsB;
    HRESULT hr;
    GUID source;
  } cases[] = {{3, 3, S_OK, b},
               {3, 2, S_OK, a},
               {3, 3 | IMPLTYPEFLAG_FRESTRICTED, S_OK, a},
               {3 | IMPLTYPEFLAG_FDEFAULTVTABLE, 1, TYPE_E_ELEMENTNOTFOUND, GUID{}},
               {1, 2, TYPE_E_ELEMENTNOTFOUND, GUID{}}};
  for (const Case& c : cases) {
    // The same LIBID is built anew in each round; the library is not kept, so the rounds do not
    // meet.
    TypeLibBuilder builder(lid, 1, 0, "SourceLib");
    builder.AddDispInterface(a, "A");
    builder.AddDispInterface(b, "B");
    builder.AddCoClass(cls, "C");
    builder.AddImplType(a, c.flagsA);
    builder.AddImplType(b, c.flagsB);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(builder.Build(&lib), S_OK) << builder.Error();
    ITypeInfo *coclass = nullptr, *other = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(cls, &coclass), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(a, &other), S_OK);
    GUID source{};
    EXPECT_EQ(platDefaultSourceOf(coclass, &source), c.hr) << c.flagsA << " " << c.flagsB;
    // When nothing qualifies the source stays the zero GUID.
    EXPECT_EQ(source, c.source);
    // other is a dispatch interface, which has no implemented interfaces to choose from.
    EXPECT_EQ(platDefaultSourceOf(other, &source), TYPE_E_ELEMENTNOTFOUND) << "not a coclass";
    EXPECT_EQ(platDefaultSourceOf(nullptr, &source), E_INVALIDARG);
    coclass->Release();
    other->Release();
    EXPECT_EQ(lib->Release(), 0u);
  }
}
}  // namespace
