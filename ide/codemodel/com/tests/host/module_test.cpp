// The component as a host meets it: registered by its own export, found
// by plain name through the library path, its objects created by ProgID on
// an apartment thread and driven through their interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/Probe.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guidtext.h"
#include "platform/com/tests/serverhost.h"

using namespace codemere;

using namespace serverhost;

namespace {

std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s);
  return out;
}

// A sink of the probe's events noting the values it gets; it may fail.
struct Sink final : ComObject<Sink, _IProbeEvents> {
  std::vector<int32_t> got;
  // Returned after the value is noted, so a sink set to fail still shows in got that it was
  // reached.
  HRESULT answer = S_OK;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    if (id == DISPID_OnProbe && p && p->cArgs == 1 && p->rgvarg[0].vt == VT_I4) got.push_back(p->rgvarg[0].lVal);
    return answer;
  }
};

template <class I>
I* query(IUnknown* from) {
  void* out = nullptr;
  EXPECT_EQ(from->QueryInterface(I::IID_, &out), S_OK);
  return static_cast<I*>(out);
}

class ComponentHost : public ServerHost {
 protected:
  ComponentHost() : ServerHost("CODEMERE.DLL", "/tmp/vxcodemereXXXXXX") {}
  // Needs DllRegisterServer to have run, since the ProgID is resolved through the registry. The
  // expectations here do not end the test, so callers assert that the result is not null before
  // using it, and release it when done.
  IProbe* createProbe() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Codemere.Probe", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_Probe);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IProbe::IID_, &out), S_OK);
    return static_cast<IProbe*>(out);
  }
};

TEST_F(ComponentHost, RegistersCreatesByProgIdAndUnregistersWhatItWrote) {
  HKEY other = 0;  // keys of others stay as they are
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32", &other),
            ERROR_SUCCESS);
  RegCloseKey(other);
  // Taken with the foreign key in place and before registration, so the comparison at the end
  // catches keys left behind as well as keys removed in excess.
  const auto before = classesTree();
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  // Room for the 38 characters of a braced GUID and the terminating zero.
  char clsidText[39];
  guidFormat(CLSID_Probe, clsidText);
  const std::string key = std::string("CLSID\\") + clsidText;
  EXPECT_EQ(text(key), "Probe Object");
  EXPECT_EQ(text(key + "\\InprocServer32"), "CODEMERE.DLL");
  EXPECT_EQ(text(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(text(key + "\\ProgID"), "Codemere.Probe.12.0");
  EXPECT_EQ(text(key + "\\VersionIndependentProgID"), "Codemere.Probe");
  EXPECT_EQ(text("Codemere.Probe\\CurVer"), "Codemere.Probe.12.0");
  EXPECT_EQ(text("Codemere.Probe.12.0\\CLSID"), clsidText);
  ASSERT_EQ(call("DllRegisterServer"), S_OK);  // a second registration changes nothing

  IProbe* probe = createProbe();
  ASSERT_NE(probe, nullptr);
  CLSID versioned{};
  EXPECT_EQ(CLSIDFromProgID(u"Codemere.Probe.12.0", &versioned), S_OK);
  EXPECT_TRUE(versioned == CLSID_Probe);
  BSTR echoed = nullptr;
  BSTR in = SysAllocString(u"caf\u00E9");
  EXPECT_EQ(probe->Echo(in, &echoed), S_OK);
  EXPECT_EQ(std::u16string(echoed), u"caf\u00E9");
  SysFreeString(echoed);
  SysFreeString(in);
  EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE);  // an object is alive
  probe->Release();
  EXPECT_EQ(call("DllCanUnloadNow"), S_OK);

  ASSERT_EQ(call("DllUnregisterServer"), S_OK);
  EXPECT_EQ(classesTree(), before);
  CLSID none{};
  // Both ways in are closed: the ProgID no longer resolves, and the known CLSID finds no server,
  // although the module was in use a moment ago.
  EXPECT_EQ(CLSIDFromProgID(u"Codemere.Probe", &none), CO_E_CLASSSTRING);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IProbe::IID_, &out), REGDB_E_CLASSNOTREG);
}

TEST_F(ComponentHost, DispatchByNameWithoutTypeInformation) {
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  IProbe* probe = createProbe();
  ASSERT_NE(probe, nullptr);
  // Starts at 7 so that the 0 below must have been written by the call.
  uint32_t count = 7;
  EXPECT_EQ(probe->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  struct NameCase {
    const char16_t* name;
    DISPID id;
  };
  // Case is ignored but the whole name must match: eCHO gives 1, while Echoes, which merely begins
  // with Echo, and the empty name are unknown.
  const NameCase names[] = {{u"Echo", 1}, {u"eCHO", 1}, {u"FIRE", 3}, {u"version", 4}, {u"Echoes", DISPID_UNKNOWN},
                            {u"", DISPID_UNKNOWN}};
  for (const NameCase& c : names) {
    LPOLESTR n = const_cast<LPOLESTR>(c.name);
    // 99 is no expected id, so a failed lookup must itself store DISPID_UNKNOWN.
    DISPID id = 99;
    EXPECT_EQ(probe->GetIDsOfNames(IID{}, &n, 1, 0, &id), c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
    EXPECT_EQ(id, c.id) << narrow(c.name);
  }

  VARIANT arg, result;
  VariantInit(&arg);
  VariantInit(&result);
  arg.vt = VT_I4;
  arg.lVal = 1252;  // converted to a text by the call
  ASSERT_EQ(platDispCall(probe, 1, DISPATCH_METHOD, &arg, 1, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(narrow(result.bstrVal), "1252");
  VariantClear(&result);
  ASSERT_EQ(platDispCall(probe, 4, DISPATCH_PROPERTYGET, nullptr, 0, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(result.bstrVal), "12.0");
  VariantClear(&result);
  // Member 4 exists but as a property, so a plain method call is refused just like the absent
  // member 42. Echo exists and is a method, so leaving out its argument gives the count error
  // instead.
  EXPECT_EQ(platDispCall(probe, 4, DISPATCH_METHOD, nullptr, 0, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(platDispCall(probe, 42, DISPATCH_METHOD, nullptr, 0, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(platDispCall(probe, 1, DISPATCH_METHOD, nullptr, 0, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);

  IProvideClassInfo2* info = query<IProvideClassInfo2>(probe);
  ASSERT_NE(info, nullptr);
  GUID events{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_TRUE(events == _IProbeEvents::IID_);
  EXPECT_EQ(info->GetGUID(2, &events), E_INVALIDARG);
  // A junk value that is never dereferenced: the method must set the pointer to null even though
  // it fails.
  ITypeInfo* typeInfo = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(info->GetClassInfo(&typeInfo), E_NOTIMPL);
  EXPECT_EQ(typeInfo, nullptr);
  info->Release();
  probe->Release();
}

TEST_F(ComponentHost, FailuresBecomeErrorInformationOfTheClass) {
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  IProbe* probe = createProbe();
  ASSERT_NE(probe, nullptr);
  ISupportErrorInfo* support = query<ISupportErrorInfo>(probe);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IProbe::IID_), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::IID_), S_FALSE);
  support->Release();

  BSTR why = SysAllocString(u"Invalid CDS node handle \u00E9");
  EXPECT_EQ(probe->Fail(why), DISP_E_EXCEPTION);
  SysFreeString(why);
  IErrorInfo* error = nullptr;
  // Takes the error object that Fail left for this thread and clears the slot, so it can be
  // fetched once.
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  ASSERT_NE(error, nullptr);
  BSTR source = nullptr, description = nullptr, help = nullptr;
  // This and the 9 below are non-zero, so the zero values expected later prove that the getters
  // wrote them.
  GUID iid{1, 0, 0, {}};
  uint32_t context = 9;
  error->GetSource(&source);
  error->GetDescription(&description);
  error->GetHelpFile(&help);
  error->GetGUID(&iid);
  error->GetHelpContext(&context);
  // The source is the versioned ProgID although the object was created by the plain one.
  EXPECT_EQ(narrow(source), "Codemere.Probe.12.0");
  EXPECT_EQ(std::u16string(description), u"Invalid CDS node handle \u00E9");
  // SysStringLen gives 0 for a null BSTR too, so no help file and an empty one both pass.
  EXPECT_EQ(SysStringLen(help), 0u);
  EXPECT_TRUE(iid == GUID{});
  EXPECT_EQ(context, 0u);
  SysFreeString(source);
  SysFreeString(description);
  SysFreeString(help);
  error->Release();
  probe->Release();
}

TEST_F(ComponentHost, EventDeliveryEndsAtAFailingSink) {
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  IProbe* probe = createProbe();
  ASSERT_NE(probe, nullptr);
  IConnectionPointContainer* container = query<IConnectionPointContainer>(probe);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(_IProbeEvents::IID_, &point), S_OK);
  auto* first = new Sink;
  auto* second = new Sink;
  uint32_t c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(static_cast<_IProbeEvents*>(first), &c1), S_OK);
  ASSERT_EQ(point->Advise(static_cast<_IProbeEvents*>(second), &c2), S_OK);
  int32_t called = 0;
  EXPECT_EQ(probe->Fire(5, &called), S_OK);
  EXPECT_EQ(called, 2);
  // From here the first sink fails after noting its value. Fire(6) reaches it, counts it and
  // stops, so called is 1, the first sink holds 5 and 6, and the second still just 5.
  first->answer = E_FAIL;
  EXPECT_EQ(probe->Fire(6, &called), S_OK);  // the firing method ignores the outcome
  EXPECT_EQ(called, 1);
  EXPECT_EQ(first->got, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(second->got, (std::vector<int32_t>{5}));
  point->Unadvise(c1);
  point->Unadvise(c2);
  point->Release();
  container->Release();
  probe->Release();
  first->Release();
  second->Release();
}

}  // namespace
