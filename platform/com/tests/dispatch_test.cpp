/*
 * Drives late-bound calls against a small in-process Server and checks what comes back.
 * platDispCall takes arguments in natural order and hands Invoke a DISPPARAMS, from which Invoke
 * fetches converted values with DispGetParam; the result, the error position and the EXCEPINFO
 * travel back to the test. One test leaves the server out and builds the reversed rgvarg array by
 * hand. The server keeps one integer between calls, so the put has to run before the get that
 * reads it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"

namespace {
// Takes the length from the BSTR, not from a terminator; a null BSTR has length 0 and gives an
// empty string.
std::u16string textOf(BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); }

enum : DISPID { MEMBER_JOIN = 1, MEMBER_VALUE = 2, MEMBER_FAIL = 3 };

// A server whose members fetch their arguments through the helpers:
// Join(count As I4, text As BSTR) answers the text repeated; Value is a
// property of type I4; Fail raises an exception filled in on demand.
struct Server final : ComObject<Server, IDispatch> {
  int32_t value = 0;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep,
                 uint32_t* argError) override {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    HRESULT hr = S_OK;
    if (id == MEMBER_JOIN) {
      // The count is checked before a fetch, so a wrong count leaves argError untouched here.
      if (FAILED(hr = platDispArgCount(p, 2, 2))) return hr;
      if (FAILED(hr = DispGetParam(p, 0, VT_I4, &a, argError))) return hr;
      // An early return leaks nothing: a holds a plain VT_I4, and b is filled only when this fetch
      // succeeds.
      if (FAILED(hr = DispGetParam(p, 1, VT_BSTR, &b, argError))) return hr;
      std::u16string joined;
      for (int i = 0; i < a.lVal; ++i) joined += textOf(b.bstrVal);
      // DispGetParam gave b its own string, which must be freed once its text is in joined. A
      // count of zero or less leaves joined empty.
      VariantClear(&b);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocStringLen(joined.data(), uint32_t(joined.size()));
    } else if (id == MEMBER_VALUE && (flags & DISPATCH_PROPERTYPUT)) {
      // The value of a put is a named argument, so it is looked up by its DISPID, cast to the
      // unsigned position type, and not by position 0.
      if (FAILED(hr = DispGetParam(p, uint32_t(DISPID_PROPERTYPUT), VT_I4, &a, argError))) return hr;
      value = a.lVal;
    } else if (id == MEMBER_VALUE) {
      result->vt = VT_I4;
      result->lVal = value;
    } else if (id == MEMBER_FAIL) {
      excep->scode = E_FAIL;
      // The text is not made here; the caller gets a function pointer and runs it when it wants
      // the description. The lambda captures nothing, which lets it convert to that pointer.
      excep->pfnDeferredFillIn = [](EXCEPINFO* e) -> HRESULT {
        e->bstrDescription = SysAllocString(u"filled in later");
        return S_OK;
      };
      return DISP_E_EXCEPTION;
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  }
};

VARIANT ofInt(int32_t v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
VARIANT ofText(const char16_t* s) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(s);
  return r;
}
}  // namespace

TEST(Dispatch, ArgumentsInNaturalOrderAndTheirErrors) {
  auto* server = new Server;
  struct CallCase {
    std::vector<VARIANT> args;
    HRESULT hr;
    uint32_t argError;  // natural position of the argument at fault
    const char16_t* answer;
  };
  // Each row owns the strings in its arguments until the loop clears them. In the third row "two"
  // does not convert to I4: it sits at rgvarg index 1 of 2, yet the caller is told natural
  // position 0. In the fourth row the integer 5 becomes the text "5", repeated once.
  CallCase cases[] = {
      {{ofInt(3), ofText(u"ab")}, S_OK, uint32_t(-1), u"ababab"},
      {{ofText(u"2"), ofText(u"x")}, S_OK, uint32_t(-1), u"xx"},  // a text converts
      {{ofText(u"two"), ofText(u"x")}, DISP_E_TYPEMISMATCH, 0, nullptr},
      {{ofInt(1), ofInt(5)}, S_OK, uint32_t(-1), u"5"},
      {{ofInt(1)}, DISP_E_BADPARAMCOUNT, uint32_t(-1), nullptr},
      {{ofInt(1), ofText(u"a"), ofInt(0)}, DISP_E_BADPARAMCOUNT, uint32_t(-1), nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CallCase& c = cases[i];
    VARIANT result;
    VariantInit(&result);
    // 99 is neither a position used here nor the "no argument" value, so a call that left argError
    // unwritten would show.
    uint32_t argError = 99;
    EXPECT_EQ(platDispCall(server, MEMBER_JOIN, DISPATCH_METHOD, c.args.data(), uint32_t(c.args.size()), &result,
                           nullptr, &argError),
              c.hr)
        << i;
    EXPECT_EQ(argError, c.argError) << i;
    if (c.answer) EXPECT_EQ(textOf(result.bstrVal), c.answer) << i;
    VariantClear(&result);
    for (VARIANT& v : c.args) VariantClear(&v);
  }

  // A put names its value DISPID_PROPERTYPUT; a get answers it.
  VARIANT put = ofInt(77), got;
  VariantInit(&got);
  // The put branch of Invoke never writes through result, so a null result pointer does here.
  EXPECT_EQ(platDispCall(server, MEMBER_VALUE, DISPATCH_PROPERTYPUT, &put, 1, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(platDispCall(server, MEMBER_VALUE, DISPATCH_PROPERTYGET, nullptr, 0, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.lVal, 77);
  server->Release();
}

TEST(Dispatch, ParamsAsTheServerSeesThem) {
  // rgvarg holds the last argument first; a named argument is found by its
  // DISPID, an omitted one (VT_ERROR, DISP_E_PARAMNOTFOUND) is missing.
  VARIANT args[4] = {ofInt(30), ofInt(20), ofInt(10), ofInt(0)};
  // Retagging in place is fine because the integer it held owns nothing.
  args[3].vt = VT_ERROR;
  args[3].scode = DISP_E_PARAMNOTFOUND;
  DISPID named[1] = {7};
  DISPPARAMS p{args, named, 4, 1};  // args[0] is named 7; positions 0..2 are args[3], args[2], args[1]
  struct FetchCase {
    uint32_t position;
    HRESULT hr;
    int32_t value;
  };
  // With four entries, position n lies at index 4 - 1 - n. Position 3 would reach args[0], but
  // that entry is named and so does not count as positional; 7 exceeds the positions and matches
  // the name instead.
  const FetchCase cases[] = {
      {0, DISP_E_PARAMNOTFOUND, 0}, {1, S_OK, 10}, {2, S_OK, 20}, {3, DISP_E_PARAMNOTFOUND, 0}, {7, S_OK, 30},
  };
  for (const FetchCase& c : cases) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(DispGetParam(&p, c.position, VT_I4, &v, nullptr), c.hr) << c.position;
    if (c.hr == S_OK) EXPECT_EQ(v.lVal, c.value) << c.position;
  }
  // Minimum and maximum are equal, so the count has to match exactly.
  EXPECT_EQ(platDispArgCount(&p, 3, 3), S_OK);
  EXPECT_EQ(platDispArgCount(&p, 4, 4), DISP_E_BADPARAMCOUNT);

  // An overflow names the argument's index in rgvarg.
  VARIANT big = ofInt(40000);
  DISPPARAMS one{&big, nullptr, 1, 0};
  VARIANT v;
  VariantInit(&v);
  uint32_t argError = 99;
  // 40000 is above 32767, the largest I2, so the conversion overflows instead of cutting the
  // value.
  EXPECT_EQ(DispGetParam(&one, 0, VT_I2, &v, &argError), DISP_E_OVERFLOW);
  EXPECT_EQ(argError, 0u);
}

TEST(Dispatch, DeferredExceptionTexts) {
  auto* server = new Server;
  EXCEPINFO e{};
  EXPECT_EQ(platDispCall(server, MEMBER_FAIL, DISPATCH_METHOD, nullptr, 0, nullptr, &e, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(e.bstrDescription, nullptr);
  // Runs the callback and then drops the pointer; that null pointer is what makes the second fill
  // below do nothing.
  platExcepInfoFill(&e);
  EXPECT_EQ(textOf(e.bstrDescription), u"filled in later");
  EXPECT_EQ(e.pfnDeferredFillIn, nullptr);
  platExcepInfoFill(&e);  // once only: the text is not made again
  platExcepInfoClear(&e);
  EXPECT_EQ(e.bstrDescription, nullptr);
  EXPECT_EQ(e.scode, 0);
  server->Release();
}
