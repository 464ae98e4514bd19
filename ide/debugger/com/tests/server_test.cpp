// The server as hosts meet it: its registry keys, the one engine of the
// process, the module's unload test, the interfaces it answers and the
// checks of Invoke.
#include "EngineHost.h"
#include "platform/com/classinfo.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

using namespace comhost;

namespace {
// Reads one value below HKEY_CLASSES_ROOT as text; a null `value` asks for the key's default
// value. The two markers keep a key that is gone apart from a key that lacks the value, which the
// registration test relies on.
std::string keyText(const std::string& path, const char* value = nullptr) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[512];
  DWORD type = 0, size = sizeof data;
  // `size` goes in as the capacity of `data`, 512 bytes. The status is kept so that the key is
  // closed on success and failure alike before either result is returned.
  LSTATUS s = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? std::string(data) : "<no value>";
}
const char CLSID_KEY[] = "CLSID\\{5FB27CB3-4FB0-4C24-8399-BC472CA1F5E3}";
}  // namespace

// The body registers nothing itself: the keys must already be there when the fixture hands over,
// and only their removal is done here.
TEST_F(EngineHost, RegistrationWritesTheClassKeysAndRemovesThem) {
  struct Key {
    std::string path;
    const char* value;
    const char* text;
  };
  const std::string clsid = CLSID_KEY;
  // The rows form a closed circle: the class key names both program ids, each program id names the
  // class id again, and the versionless one points to the versioned one through CurVer. A null
  // value stands for the default value of the key.
  const Key keys[] = {
      {clsid, nullptr, "CDebuggerEngine Object"},
      {clsid + "\\InprocServer32", nullptr, "libtracewell.so"},
      {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {clsid + "\\ProgID", nullptr, "VMXDebugger.DebuggerEngine.12.0"},
      {clsid + "\\VersionIndependentProgID", nullptr, "VMXDebugger.DebuggerEngine"},
      {"VMXDebugger.DebuggerEngine.12.0", nullptr, "CDebuggerEngine Object"},
      {"VMXDebugger.DebuggerEngine.12.0\\CLSID", nullptr, "{5FB27CB3-4FB0-4C24-8399-BC472CA1F5E3}"},
      {"VMXDebugger.DebuggerEngine", nullptr, "CDebuggerEngine Object"},
      {"VMXDebugger.DebuggerEngine\\CLSID", nullptr, "{5FB27CB3-4FB0-4C24-8399-BC472CA1F5E3}"},
      {"VMXDebugger.DebuggerEngine\\CurVer", nullptr, "VMXDebugger.DebuggerEngine.12.0"},
  };
  for (const Key& k : keys) EXPECT_EQ(keyText(k.path, k.value), k.text) << k.path;
  ASSERT_EQ(exportCall("DllUnregisterServer"), S_OK);
  // Expecting "<no key>" and not "<no value>" means the keys themselves must go; emptying them
  // would fail here.
  for (const Key& k : keys) EXPECT_EQ(keyText(k.path, k.value), "<no key>") << k.path;
  CLSID c;
  // The name lookup must fail once the keys are removed, so a class id remembered from earlier
  // would show up here.
  EXPECT_EQ(CLSIDFromProgID(u"VMXDebugger.DebuggerEngine", &c), CO_E_CLASSSTRING);
}

// Three requests give a, b and c, each with a reference of its own. The unload answer is sampled
// between the steps, so a reference that is lost or left over changes one of the S_OK and S_FALSE
// results.
TEST_F(EngineHost, EveryRequestGetsTheOneEngineAndTheModuleStaysWhileItIsHeld) {
  // DllCanUnloadNow answers S_OK for "may go" and S_FALSE for "in use". Both are success codes, so
  // the tests compare the exact value.
  auto canUnload = [&] { return exportCall("DllCanUnloadNow"); };
  EXPECT_EQ(canUnload(), S_OK);
  CLSID byProgId, byVersionless;
  ASSERT_EQ(CLSIDFromProgID(u"VMXDebugger.DebuggerEngine.12.0", &byProgId), S_OK);
  ASSERT_EQ(CLSIDFromProgID(u"VMXDebugger.DebuggerEngine", &byVersionless), S_OK);
  EXPECT_TRUE(byProgId == tracewell::CLSID_DebuggerEngine && byVersionless == tracewell::CLSID_DebuggerEngine);

  void *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_, &a), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(CoCreateInstance(tracewell::CLSID_DebuggerEngine, nullptr, CLSCTX_ALL, IUnknown::IID_, &b), S_OK);
  ASSERT_EQ(CoCreateInstance(tracewell::CLSID_DebuggerEngine, nullptr, CLSCTX_INPROC_SERVER,
                             tracewell::IDebuggerEngine::IID_, &c),
            S_OK);
  // COM compares objects by their IUnknown pointers, so equal pointers here prove that both
  // requests reached one object. c was asked for another interface and is compared with the
  // IDispatch pointer instead.
  EXPECT_EQ(a, b);
  void* dispatch = nullptr;
  ASSERT_EQ(static_cast<IUnknown*>(a)->QueryInterface(IDispatch::IID_, &dispatch), S_OK);
  EXPECT_EQ(dispatch, c) << "IDispatch is the dual interface";
  // QueryInterface added a reference. Without this release the module would still count as in use
  // at the S_OK check further down.
  static_cast<IUnknown*>(dispatch)->Release();

  // Aggregation is refused, also once the engine exists.
  void* aggregated = reinterpret_cast<void*>(1);
  // The request is for IUnknown, the one interface COM allows together with an outer object, so
  // the refusal comes from the aggregation and not from the interface id. `aggregated` starts as 1
  // so that the null below must have been written by the call.
  EXPECT_EQ(CoCreateInstance(byProgId, static_cast<IUnknown*>(a), CLSCTX_INPROC_SERVER, IUnknown::IID_, &aggregated),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);

  static_cast<IUnknown*>(a)->Release();
  static_cast<IUnknown*>(b)->Release();
  // Two of the three references are gone; the one behind c is enough to keep the module.
  EXPECT_EQ(canUnload(), S_FALSE);
  static_cast<IUnknown*>(c)->Release();
  EXPECT_EQ(canUnload(), S_OK) << "only the factory holds the engine";
  // A class object held locks the module too.
  void* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(byProgId, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, &factory), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  static_cast<IUnknown*>(factory)->Release();
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(EngineHost, TheEngineAnswersItsInterfacesAndItsConnectionPoints) {
  // A fatal failure inside a helper only leaves the helper. The macro ends the test as well,
  // before `engine` is used.
  ASSERT_NO_FATAL_FAILURE(createEngine());
  void* p = nullptr;
  ASSERT_EQ(engine->QueryInterface(ISupportErrorInfo::IID_, &p), S_OK);
  auto* errors = static_cast<ISupportErrorInfo*>(p);
  // Rich errors are promised for the engine's own interface alone; IDispatch and the events
  // interface get S_FALSE, which is an answer and not a failure.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(tracewell::IDebuggerEngine::IID_), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::IID_), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(tracewell::DIID_IDebuggerEngineEvents), S_FALSE);
  errors->Release();

  ASSERT_EQ(engine->QueryInterface(IProvideClassInfo2::IID_, &p), S_OK);
  auto* info = static_cast<IProvideClassInfo2*>(p);
  GUID events{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_TRUE(events == tracewell::DIID_IDebuggerEngineEvents);
  // 7 is not the kind asked for above, and the engine refuses it instead of falling back to the
  // events interface.
  EXPECT_EQ(info->GetGUID(7, &events), E_INVALIDARG);
  ITypeInfo* type = nullptr;
  EXPECT_EQ(info->GetClassInfo(&type), E_NOTIMPL);
  info->Release();
  // The count starts at 9 so that the 0 has to come from the call. No type information fits the
  // E_NOTIMPL of GetClassInfo above.
  uint32_t count = 9;
  EXPECT_EQ(engine->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(engine->QueryInterface(IConnectionPointContainer::IID_, &p), S_OK);
  auto* container = static_cast<IConnectionPointContainer*>(p);
  IEnumConnectionPoints* all = nullptr;
  ASSERT_EQ(container->EnumConnectionPoints(&all), S_OK);
  // There is room for three but two are expected: S_FALSE together with a count of 2 shows that
  // the list ends there. The ASSERT on the count guards the use of found[0] and found[1].
  IConnectionPoint* found[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(all->Next(3, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  IID first{}, second{};
  found[0]->GetConnectionInterface(&first);
  found[1]->GetConnectionInterface(&second);
  // The order is checked too: the events interface comes first, the property sink second.
  EXPECT_TRUE(first == tracewell::DIID_IDebuggerEngineEvents);
  EXPECT_TRUE(second == tracewell::IID_IPropertyNotifySink);
  // Next hands out a reference with each pointer. The loop stops at `fetched` because found[2]
  // stays null.
  for (ULONG i = 0; i < fetched; i++) found[i]->Release();
  all->Release();
  IConnectionPoint* none = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(IDispatch::IID_, &none), CONNECT_E_NOCONNECTION);
  // A sink without the events interface cannot connect.
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(tracewell::DIID_IDebuggerEngineEvents, &point), S_OK);
  uint32_t cookie = 5;
  // The container is a live COM object, so the refusal must come from its lack of the events
  // interface and not from a bad pointer.
  EXPECT_EQ(point->Advise(static_cast<IUnknown*>(container), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
  point->Release();
  container->Release();
}

TEST_F(EngineHost, InvokeFindsMembersByNameAndChecksTheirArguments) {
  ASSERT_NO_FATAL_FAILURE(createEngine());
  // The spellings mix upper and lower case on purpose: "PAUSE" must give 7 just as "stopprogram"
  // gives 2.
  const struct {
    const char* name;
    DISPID id;
  } names[] = {{"StartProgram", 1}, {"stopprogram", 2}, {"PAUSE", 7},    {"SetBreakPoint", 8},
               {"Eval", 11},        {"getallmessages", 16}, {"ReallocProgramBuffer", 19}};
  for (const auto& n : names) {
    // The name list takes pointers to writable characters, so each name gets a string of its own
    // that outlives the call.
    std::u16string w = wide(n.name);
    LPOLESTR list[] = {w.data()};
    DISPID id = 0;
    EXPECT_EQ(engine->GetIDsOfNames(GUID{}, list, 1, 0, &id), S_OK) << n.name;
    EXPECT_EQ(id, n.id) << n.name;
  }
  std::u16string unknown = u"Launch";
  LPOLESTR list[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(engine->GetIDsOfNames(GUID{}, list, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // `id` starts at 0, so DISPID_UNKNOWN must have been written by the failed lookup.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // 20 is one above the highest id in the table. The parameters are null, so the member id has to
  // be judged before they are looked at.
  EXPECT_EQ(engine->Invoke(20, GUID{}, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  struct Case {
    const char* name;
    // A function and not a ready list, so the variants of a case are made only when its turn
    // comes.
    std::function<std::vector<VARIANT>()> args;
    HRESULT hr;
    uint32_t argError;   // index into the reversed list, ~0u: not set
  };
  uint32_t line = 1;
  // Invoke takes arguments last first. SetBreakPoint("a.vxa", "ten") arrives as {"ten", "a.vxa"},
  // so the bad line number is reported as argument 0. A wrong number of arguments points at no
  // single one and has no index to check.
  const Case cases[] = {
      {"StartProgram", [] { return std::vector<VARIANT>{}; }, DISP_E_BADPARAMCOUNT, ~0u},
      {"StopProgram", [] { return std::vector<VARIANT>{i4(1)}; }, DISP_E_BADPARAMCOUNT, ~0u},
      {"StopProgram", [] { return std::vector<VARIANT>{}; }, S_OK, ~0u},   // no session: nothing happens
      {"SelectActiveQueueLevel", [] { return std::vector<VARIANT>{text("deep")}; }, DISP_E_TYPEMISMATCH, 0},
      {"SelectActiveQueueLevel", [] { return std::vector<VARIANT>{i4(-1)}; }, S_OK, ~0u},   // no program
      {"SetBreakPoint", [&] { return std::vector<VARIANT>{text("a.vxa"), text("ten")}; }, DISP_E_TYPEMISMATCH, 0},
      {"RemoveBreakPoint", [] { return std::vector<VARIANT>{text("a.vxa"), text("x")}; }, DISP_E_TYPEMISMATCH, 0},
      {"SetBreakPoint", [&] { return std::vector<VARIANT>{text("a.vxa"), ref(VT_R8, &line)}; }, DISP_E_TYPEMISMATCH, 0},
      {"Eval", [] { return std::vector<VARIANT>{text("1"), i4(2)}; }, DISP_E_TYPEMISMATCH, 0},
      {"AsyncEval", [] { return std::vector<VARIANT>{i4(0), i4(1)}; }, DISP_E_BADPARAMCOUNT, ~0u},
  };
  for (const Case& c : cases) {
    Call call = invoke(c.name, c.args());
    EXPECT_EQ(call.hr, c.hr) << c.name;
    if (c.argError != ~0u) {
      EXPECT_EQ(call.argError, c.argError) << c.name;
    }
  }
  // Results of the queries without a program.
  Call messages = invoke("GetAllMessages");
  ASSERT_EQ(messages.hr, S_OK);
  // With no program the answer is still an array of texts, not an empty variant. The ASSERT keeps
  // `parray` from being read out of a variant of another type.
  ASSERT_EQ(messages.result.vt, VT_ARRAY | VT_BSTR);
  int32_t upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(messages.result.parray, 1, &upper), S_OK);
  // The upper bound is the lower bound plus the count minus one: 0 + 0 - 1 = -1 for an empty
  // array.
  EXPECT_EQ(upper, -1);
  Call valid = invoke("IsValidSourceFile", {text("a.vxa")});
  // The rendered text carries the type as well as the value, so an integer 0 would not pass for
  // BOOL 0.
  EXPECT_EQ(typed(valid.result), "BOOL:0");
  Call command = invoke("GetCommandFromSourceLine", {text("a.vxa"), i4(3)});
  EXPECT_EQ(typed(command.result), "I4:0");
  Call buffer = invoke("ReallocProgramBuffer", {i4(4096), i4(10)});
  EXPECT_EQ(buffer.hr, E_FAIL);
  // Named arguments are not taken.
  DISPID named = 1;
  VARIANT arg = i4(1);
  // One argument, and that one is named: both counts are 1.
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(engine->Invoke(10, GUID{}, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

// An out argument's incoming value is the caller's: the engine writes its
// answer there without freeing what was there (a text the caller still
// holds, or nothing valid at all).
TEST_F(EngineHost, AnOutTextIsWrittenNotFreed) {
  ASSERT_NO_FATAL_FAILURE(createEngine());
  BSTR kept = SysAllocString(u"the caller's");
  // `result` starts as the same pointer as `kept`. An engine that freed the incoming text would
  // destroy `kept`, which is read again below.
  BSTR result = kept;
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the 0 below must have been written.
  VARIANT_BOOL done = 7;
  std::u16string expr = u"1 + 1";
  // Having no program is not an error of the call: it returns S_OK, and `done` carries the
  // refusal.
  ASSERT_EQ(engine->Eval(expr.data(), &result, &done), S_OK);
  EXPECT_EQ(done, 0) << "no program";
  EXPECT_NE(result, kept);
  EXPECT_EQ(narrow(result), "");
  EXPECT_EQ(narrow(kept), "the caller's");
  // Two separate strings by now, so both are freed: the engine's answer belongs to the caller, and
  // `kept` was never given away.
  SysFreeString(result);
  SysFreeString(kept);
}
