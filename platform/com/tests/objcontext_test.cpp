// The thread's object context and the layer's VARIANT enumeration.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/objcontext.h"
#include "platform/com/variant.h"

namespace {
struct IContextProbe : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x5A11C0DE, 0x0001, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}};
  virtual int Tag() = 0;
};
// Counts itself in *alive_ for as long as it lives, so a count of 0 at the end of the test proves
// that no reference was left over.
struct ContextProbe final : ComObject<ContextProbe, IContextProbe> {
  ContextProbe(int tag, int* alive) : tag_(tag), alive_(alive) { ++*alive_; }
  ~ContextProbe() { --*alive_; }
  int Tag() override { return tag_; }
  int tag_;
  int* alive_;
};

// Answers -1 when the calling thread has no context. The reference obtained is dropped when p goes
// out of scope.
int tagOfCurrent() {
  ComRef<IContextProbe> p;
  if (FAILED(CoGetObjectContext(IContextProbe::IID_, p.putVoid()))) return -1;
  return p->Tag();
}

VARIANT textVariant(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
}  // namespace

TEST(ObjectContext, SetPerThreadNestedAndReleased) {
  int alive = 0;
  // Starts out non-null to show that the failing call resets it.
  void* out = &alive;
  EXPECT_EQ(CoGetObjectContext(IContextProbe::IID_, &out), CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoGetObjectContext(IContextProbe::IID_, nullptr), E_POINTER);
  auto* outer = new ContextProbe(1, &alive);
  auto* inner = new ContextProbe(2, &alive);
  // The setter takes its own reference and hands the previous context, here none, to the caller
  // along with the reference it held.
  EXPECT_EQ(comSetObjectContext(outer), nullptr);
  EXPECT_EQ(tagOfCurrent(), 1);
  // Another thread sees no context.
  int other = 0;
  std::thread([&] { other = tagOfCurrent(); }).join();
  EXPECT_EQ(other, -1);
  IUnknown* saved = comSetObjectContext(inner);
  EXPECT_EQ(tagOfCurrent(), 2);
  EXPECT_EQ(CoGetObjectContext(IDispatch::IID_, &out), E_NOINTERFACE);
  // For outer the count runs: 1 from new, 2 when set, 2 when handed back as saved, 3 when set
  // again, 2 after saved->Release, 1 after the context is emptied, 0 after the last Release.
  IUnknown* replaced = comSetObjectContext(saved);
  saved->Release();
  replaced->Release();
  EXPECT_EQ(tagOfCurrent(), 1);
  comSetObjectContext(nullptr)->Release();
  outer->Release();
  inner->Release();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(tagOfCurrent(), -1);
}

TEST(EnumVariant, NextSkipResetAndClone) {
  VARIANT values[3] = {textVariant(u"a"), textVariant(u"b"), textVariant(u"c")};
  ComRef<IEnumVARIANT> e;
  ASSERT_EQ(platCreateEnumVariant(values, 3, e.put()), S_OK);
  for (VARIANT& v : values) VariantClear(&v);  // the enumeration holds copies

  VARIANT got[2];
  VariantInit(&got[0]);
  VariantInit(&got[1]);
  ULONG n = 9;
  ASSERT_EQ(e->Next(2, got, &n), S_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::u16string(got[0].bstrVal), u"a");
  EXPECT_EQ(std::u16string(got[1].bstrVal), u"b");
  VariantClear(&got[0]);
  VariantClear(&got[1]);

  ComRef<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  // One of three values is left, so two are asked for, one is delivered and got[1] stays unfilled.
  ASSERT_EQ(e->Next(2, got, &n), S_FALSE);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(std::u16string(got[0].bstrVal), u"c");
  VariantClear(&got[0]);
  // The count pointer may be null when one element is asked for; with two it is refused, as
  // checked further down.
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(got[0].vt, VT_EMPTY);

  // The clone walks on from where it was made.
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(std::u16string(got[0].bstrVal), u"c");
  VariantClear(&got[0]);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  // From position 2 of 3 just one element can be skipped; the enumeration still moves to its end,
  // so the next fetch finds nothing.
  EXPECT_EQ(e->Skip(2), S_FALSE);
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(2, got, nullptr), E_INVALIDARG);

  ComRef<IEnumVARIANT> empty;
  ASSERT_EQ(platCreateEnumVariant(nullptr, 0, empty.put()), S_OK);
  EXPECT_EQ(empty->Next(1, got, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // A null array is accepted only together with a count of 0.
  EXPECT_EQ(platCreateEnumVariant(nullptr, 1, empty.put()), E_POINTER);
}
