// Local servers: a forked server process registers a class and serves it
// from its apartment thread; the test process is the client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <string>

#include "platform/clock/clock.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/local/comlocal.h"
#include "platform/com/variant.h"
#include "platform/process/winprocess.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"
#include "platform/user/winuser.h"

namespace {
VARIANT i4(int32_t v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; }
// Arguments go in as DISPPARAMS takes them, last parameter first. The VARIANTs are copied into
// `args` bit by bit, so a BSTR or by-ref target in them still belongs to the caller, who frees it
// after the call.
HRESULT call(IDispatch* d, DISPID id, std::vector<VARIANT> args, VARIANT* result, EXCEPINFO* e = nullptr) {
  DISPPARAMS params{args.data(), nullptr, uint32_t(args.size()), 0};
  return d->Invoke(id, IID{}, 0, DISPATCH_METHOD, &params, result, e, nullptr);
}
constexpr CLSID CLSID_Adder = {0x6A1F0C2E, 0x33B1, 0x4C55, {0x9E, 0x01, 0x52, 0x7D, 0x10, 0xA4, 0x88, 0x3C}};
// Served by a factory in shared mode, so two activations reach one Adder and a sink advised
// through one client gets events fired by the other.
constexpr CLSID CLSID_SharedAdder = {0x6A1F0C30, 0x33B1, 0x4C55, {0x9E, 0x01, 0x52, 0x7D, 0x10, 0xA4, 0x88, 0x3C}};
constexpr IID IID_AdderDual = {0x6A1F0C31, 0x33B1, 0x4C55, {0x9E, 0x01, 0x52, 0x7D, 0x10, 0xA4, 0x88, 0x3C}};
constexpr IID IID_AdderEvents = {0x6A1F0C2F, 0x33B1, 0x4C55, {0x9E, 0x01, 0x52, 0x7D, 0x10, 0xA4, 0x88, 0x3C}};
enum : DISPID { ID_ADD = 1, ID_ECHO = 2, ID_FILL = 3, ID_THREAD = 4, ID_FIRE = 5 };

// Add(a, b) -> a + b; Echo(text) -> text; Fill(out count, out text);
// Thread() -> the serving thread; Fire(n) fires event 1 with 0 .. n-1.
class Adder final : public ComObject<Adder, IDispatch, IConnectionPointContainer> {
 public:
  // The dual IID is answered with the plain IDispatch pointer, so callers may treat the result as
  // IDispatch only and reach members by dispid.
  HRESULT QueryInterface(REFIID iid, void** out) override {  // a dual interface
    if (iid == IID_AdderDual) return ComObject::QueryInterface(IDispatch::IID_, out);
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }
  HRESULT GetTypeInfoCount(uint32_t* n) override { *n = 0; return S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Looks up names[0] only; further names keep -1. The dispid is the table index plus one, so the
  // table must stay in the order of the enum: "Fill" at index 2 gives 3, ID_FILL. Fire is not in
  // the table and is called by its number.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) override {
    static const char16_t* known[] = {u"Add", u"Echo", u"Fill", u"Thread"};
    for (uint32_t i = 0; i < count; ++i) ids[i] = -1;
    for (int k = 0; k < 4; ++k)
      if (std::u16string(names[0]) == known[k]) return ids[0] = k + 1, S_OK;
    return DISP_E_UNKNOWNNAME;
  }
  // Arguments stand in reverse in rgvarg: for two parameters, rgvarg[1] is the first and rgvarg[0]
  // the second. Only the default case fills `e`.
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, uint32_t*) override {
    switch (id) {
      case ID_ADD:
        if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        r->vt = VT_I4;
        r->lVal = p->rgvarg[0].lVal + p->rgvarg[1].lVal;
        return S_OK;
      case ID_ECHO:
        if (p->cArgs != 1 || p->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        r->vt = VT_BSTR;
        // Copies by stored length rather than up to a terminator, so zeros inside the text
        // survive.
        r->bstrVal = SysAllocStringLen(p->rgvarg[0].bstrVal, SysStringLen(p->rgvarg[0].bstrVal));
        return S_OK;
      case ID_FILL:
        // Fill(count, text) in reverse order: the count reference is rgvarg[1] and the text
        // reference rgvarg[0].
        if (p->cArgs != 2 || p->rgvarg[1].vt != (VT_UI4 | VT_BYREF) || p->rgvarg[0].vt != (VT_BSTR | VT_BYREF))
          return DISP_E_TYPEMISMATCH;
        *static_cast<uint32_t*>(p->rgvarg[1].byref) = 42;
        // A by-ref BSTR is in/out: the old string has to be freed before the pointer is replaced,
        // or it leaks. The new one passes to the caller.
        SysFreeString(*static_cast<BSTR*>(p->rgvarg[0].byref));
        *static_cast<BSTR*>(p->rgvarg[0].byref) = SysAllocString(u"filled");
        return S_OK;
      case ID_FIRE:
        // A count of zero or less fires nothing and still answers S_OK.
        for (int32_t i = 0; i < p->rgvarg[0].lVal; ++i) {
          VARIANT arg = i4(i);
          DISPPARAMS one{&arg, nullptr, 1, 0};
          // The result of fire is dropped, so a sink that fails or cannot be reached does not
          // change the answer of Fire.
          points_.point(IID_AdderEvents)->fire(1, &one);
        }
        return S_OK;
      case ID_THREAD:
        r->vt = VT_UI4;
        r->ulVal = GetCurrentThreadId();
        return S_OK;
      default:
        // The caller may pass no EXCEPINFO. When it does, DISP_E_EXCEPTION tells it to look there
        // for the real code, and it then owns bstrDescription and must free it.
        if (e) {
          *e = EXCEPINFO{};
          e->bstrDescription = SysAllocString(u"no such member");
          e->scode = DISP_E_MEMBERNOTFOUND;
        }
        return DISP_E_EXCEPTION;
    }
  }

 private:
  // The destructor is private, so an Adder lives on the heap and ends through its reference count;
  // the base needs friendship to delete it.
  friend class ComObject<Adder, IDispatch, IConnectionPointContainer>;
  ~Adder() = default;
  ConnectionPoints points_{this, {IID_AdderEvents}};
};

// Makes a new Adder for each client, or hands every client the same one.
class AdderFactory final : public ComObject<AdderFactory, IClassFactory> {
 public:
  // In shared mode the factory keeps the creation reference of its one Adder until its own
  // destructor, so the object outlives clients that come and go.
  explicit AdderFactory(bool shared = false) : shared_(shared ? new Adder : nullptr) {}
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    if (shared_) return shared_->QueryInterface(iid, out);
    auto* a = new Adder;
    // QueryInterface takes the client's reference, then Release drops the creation reference. If
    // the interface is refused, that Release destroys the new object and nothing leaks.
    HRESULT hr = a->QueryInterface(iid, out);
    a->Release();
    return hr;
  }
  // Locks are not counted, as the server's life is set by the `stop` pipe and not by its clients.
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  friend class ComObject<AdderFactory, IClassFactory>;
  ~AdderFactory() {
    if (shared_) shared_->Release();
  }
  Adder* shared_;
};

// The server process: registers the class, tells the test its serving
// thread through `ready`, serves until `stop` is readable, revokes.
[[noreturn]] void serve(int ready, int stop) {
  CoInitialize(nullptr);
  auto* f = new AdderFactory;
  uint32_t cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_Adder, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  // The registration holds its own reference to the factory. If registering failed, this Release
  // destroys it.
  f->Release();
  auto* sf = new AdderFactory(true);
  uint32_t sharedCookie = 0;
  // Tried only after the first registration worked, so `hr` stands for both and one failure is
  // enough to report.
  if (SUCCEEDED(hr)) hr = CoRegisterClassObject(CLSID_SharedAdder, sf, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &sharedCookie);
  sf->Release();
  // Zero stands for a failed registration; startServer asserts on it.
  uint32_t word = SUCCEEDED(hr) ? GetCurrentThreadId() : 0;
  (void)!write(ready, &word, 4);
  fd_set set;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // select overwrites the set and may change the timeout, so both are built anew on each turn.
    FD_ZERO(&set);
    FD_SET(stop, &set);
    // 2000 microseconds: select watches only the stop pipe, so this 2 ms limit is what brings the
    // loop back to pump the messages of the apartment thread.
    timeval tv{0, 2000};
    // Nothing is ever written to the pipe. It turns readable at end of file, once its last write
    // end is closed.
    if (select(stop + 1, &set, nullptr, nullptr, &tv) > 0) break;
  }
  CoRevokeClassObject(sharedCookie);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  // This process is a fork of the test program, so it must leave without running the inherited
  // exit handlers or flushing inherited output a second time.
  _exit(0);
}

// Gives each test its own endpoint directory and at most one server process at a time. The
// directory is named in the environment before the fork, so client and server agree on it.
class LocalServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char tmpl[] = "/tmp/vxcomlocal-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VX_ENDPOINT_DIR", dir_.c_str(), 1);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    // The server goes first: it still uses the endpoint directory that is removed below.
    stopServer();
    CoUninitialize();
    unsetenv("VX_ENDPOINT_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Forks the server and returns once it has reported its thread, so the classes are registered
  // before a test activates one.
  void startServer() {
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(ready[0]);
      // The server must not keep a write end of its own stop pipe, or it would never see end of
      // file and stopServer would wait forever.
      close(stop[1]);
      serve(ready[1], stop[0]);
    }
    // With this copy closed, a server that dies before reporting makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    ASSERT_EQ(read(ready[0], &serverThread_, 4), 4);
    close(ready[0]);
    ASSERT_NE(serverThread_, 0u);
  }
  // Closing the write end ends the serve loop, and waitpid returns once the server has exited.
  // Resetting pid_ lets a test stop the server itself, with TearDown's second call doing nothing.
  void stopServer() {
    if (pid_ <= 0) return;
    close(stop_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Returns a reference the caller must release, or null when the activation left the pointer
  // unset; callers check before use.
  IDispatch* create() {
    void* p = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p);
    EXPECT_EQ(hr, S_OK);
    return static_cast<IDispatch*>(p);
  }
  std::string dir_;
  pid_t pid_ = -1;
  int stop_ = -1;
  uint32_t serverThread_ = 0;
};


// A sink that records event arguments; it may fail, or call the server back.
class Recorder final : public ComObject<Recorder, IDispatch> {
 public:
  std::vector<int32_t> seen;
  HRESULT answer = S_OK;
  IDispatch* callBack = nullptr;  // not referenced
  int32_t callBackResult = 0;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The sink answers to the event IID with its IDispatch, which is all an event delivery needs.
    if (iid == IID_AdderEvents) return ComObject::QueryInterface(IDispatch::IID_, out);
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override { *n = 0; return S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    seen.push_back(p->rgvarg[0].lVal);
    // Runs while the server is still inside Fire, so the server has to take this nested Add before
    // it gets the answer to its event.
    if (callBack) {
      VARIANT r;
      VariantInit(&r);
      if (call(callBack, ID_ADD, {i4(p->rgvarg[0].lVal), i4(100)}, &r) == S_OK) callBackResult += r.lVal;
    }
    return answer;
  }

 private:
  friend class ComObject<Recorder, IDispatch>;
  ~Recorder() = default;
};
}  // namespace

TEST_F(LocalServer, CallsCarryValuesAndRunOnTheRegisteringThread) {
  startServer();
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(d, ID_ADD, {i4(40), i4(2)}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 42);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(u"a\0b", 3);  // a text with a zero inside keeps its length
  EXPECT_EQ(call(d, ID_ECHO, {text}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(r.bstrVal, SysStringLen(r.bstrVal)), std::u16string(u"a\0b", 3));
  VariantClear(&r);
  VariantClear(&text);

  uint32_t count = 0;
  BSTR out = SysAllocString(u"old");
  VARIANT refs[2];
  VariantInit(&refs[0]);
  VariantInit(&refs[1]);
  refs[1].vt = VT_UI4 | VT_BYREF;
  refs[1].byref = &count;
  refs[0].vt = VT_BSTR | VT_BYREF;
  refs[0].byref = &out;
  // refs[1] is the first parameter, the count, and refs[0] the text. The "old" string is replaced
  // through the reference, so `out` must be freed once, as the new string.
  EXPECT_EQ(call(d, ID_FILL, {refs[0], refs[1]}, &r), S_OK);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(std::u16string(out), u"filled");
  SysFreeString(out);

  EXPECT_EQ(call(d, ID_THREAD, {}, &r), S_OK);
  // The id came through the ready pipe from the thread that registered the class, so equality
  // shows the call ran there.
  EXPECT_EQ(r.ulVal, serverThread_);

  EXCEPINFO e{};
  // 99 has no case in Invoke, so this takes the default branch and brings the EXCEPINFO back
  // across the process boundary.
  EXPECT_EQ(call(d, 99, {}, &r, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(std::u16string(e.bstrDescription), u"no such member");
  SysFreeString(e.bstrDescription);

  LPOLESTR name = const_cast<LPOLESTR>(u"Fill");
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID{}, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, ID_FILL);
  d->Release();
}

TEST_F(LocalServer, TheClassesDualInterfaceIsCreatedAndCalledByDispid) {
  startServer();
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IID_AdderDual, &p), S_OK);
  auto* d = static_cast<IDispatch*>(p);
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(d, ID_ADD, {i4(40), i4(2)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 42);
  void* again = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_AdderDual, &again), S_OK);
  static_cast<IDispatch*>(again)->Release();
  d->Release();
  constexpr IID unknown = {0x6A1F0C32, 0x33B1, 0x4C55, {0x9E, 0x01, 0x52, 0x7D, 0x10, 0xA4, 0x88, 0x3C}};
  p = nullptr;
  // The class exists but its object refuses the IID. That answer has to come back as it is, with
  // the pointer null, and the next activation must still work.
  EXPECT_EQ(CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, unknown, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p), S_OK);
  static_cast<IDispatch*>(p)->Release();
}

TEST_F(LocalServer, BadArgumentsAreRefusedAndTheServerKeepsServing) {
  startServer();
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  VARIANT r;
  VariantInit(&r);
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_DISPATCH;
  odd.pdispVal = nullptr;
  // Adder's own Add does not look at argument types, so this refusal comes from the call layer
  // before Adder is reached.
  EXPECT_EQ(call(d, ID_ADD, {odd, i4(1)}, &r), DISP_E_TYPEMISMATCH);
  // Adder would answer 65 arguments with DISP_E_BADPARAMCOUNT; the type mismatch shows that the
  // list was turned down earlier.
  std::vector<VARIANT> many(65, i4(1));
  EXPECT_EQ(call(d, ID_ADD, many, &r), DISP_E_TYPEMISMATCH);
  VARIANT big;
  VariantInit(&big);
  big.vt = VT_BSTR;
  // 1048577 characters, one more than 2^20. Echo would accept any single BSTR, so here too the
  // refusal is not Adder's.
  big.bstrVal = SysAllocStringLen(nullptr, (1u << 20) + 1);
  EXPECT_EQ(call(d, ID_ECHO, {big}, &r), DISP_E_TYPEMISMATCH);
  VariantClear(&big);
  EXPECT_EQ(call(d, ID_ADD, {i4(1), i4(2)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 3);
  d->Release();
}

TEST_F(LocalServer, AClassNotListeningOrGoneAnswersItsError) {
  void* p = nullptr;
  // No server has run yet in this test's fresh endpoint directory.
  EXPECT_EQ(CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p), REGDB_E_CLASSNOTREG);
  startServer();
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  // Returns only after the server has exited, so the next call cannot race with its shutdown. The
  // proxy outlives the server and is still released as usual.
  stopServer();
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(d, ID_ADD, {i4(1), i4(2)}, &r), RPC_E_DISCONNECTED);
  d->Release();
}

TEST_F(LocalServer, EventsReachEverySinkBeforeTheAnswerAndMayCallBack) {
  startServer();
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  void* c = nullptr;
  ASSERT_EQ(d->QueryInterface(IConnectionPointContainer::IID_, &c), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(static_cast<IConnectionPointContainer*>(c)->FindConnectionPoint(IID_AdderEvents, &point), S_OK);
  static_cast<IConnectionPointContainer*>(c)->Release();
  auto* failing = new Recorder;
  // The failing sink is advised first, so the second one's events show that a failure does not
  // stop delivery.
  failing->answer = E_FAIL;
  auto* second = new Recorder;
  // A borrowed pointer: `d` must stay alive until the last event. Fire(3) makes the sink add
  // 0+100, 1+100 and 2+100, which gives 303.
  second->callBack = d;
  uint32_t c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(failing, &c1), S_OK);
  ASSERT_EQ(point->Advise(second, &c2), S_OK);
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(d, ID_FIRE, {i4(3)}, &r), S_OK);
  EXPECT_EQ(failing->seen, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(second->seen, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(second->callBackResult, 303);  // the server served the sink's calls
  EXPECT_EQ(point->Unadvise(c1), S_OK);
  EXPECT_EQ(call(d, ID_FIRE, {i4(1)}, &r), S_OK);
  // Still the three events from before Unadvise, while the second sink has gone from three to
  // four.
  EXPECT_EQ(failing->seen.size(), 3u);
  EXPECT_EQ(second->seen.size(), 4u);
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  point->Release();
  d->Release();
  failing->Release();
  second->Release();
}

TEST_F(LocalServer, AnEventForAClientNotWaitingIsRefusedAndTheServerGoesOn) {
  startServer();
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SharedAdder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p), S_OK);
  IDispatch* idle = static_cast<IDispatch*>(p);
  // Both proxies lead to the same Adder, so what `busy` fires is meant for the sink advised
  // through `idle`.
  ASSERT_EQ(CoCreateInstance(CLSID_SharedAdder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p), S_OK);
  IDispatch* busy = static_cast<IDispatch*>(p);
  void* c = nullptr;
  ASSERT_EQ(idle->QueryInterface(IConnectionPointContainer::IID_, &c), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(static_cast<IConnectionPointContainer*>(c)->FindConnectionPoint(IID_AdderEvents, &point), S_OK);
  static_cast<IConnectionPointContainer*>(c)->Release();
  auto* sink = new Recorder;
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);

  // The other client fires while the sink's client makes no call: the
  // server must not wait for an answer that client never reads.
  auto fired = std::async(std::launch::async, [busy] {
    VARIANT r;
    VariantInit(&r);
    return call(busy, ID_FIRE, {i4(2)}, &r);
  });
  if (fired.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the server hangs on a sink whose client is idle";
    // Without the kill, get() below would block for good on the hung call. The process is still
    // reaped by stopServer in TearDown.
    kill(pid_, SIGKILL);
  }
  EXPECT_EQ(fired.get(), S_OK);
  // After a failure the server may have been killed, so these calls would only add noise.
  if (!HasFailure()) {
    // Both events were refused, yet Fire answered S_OK because Adder ignores the delivery count.
    EXPECT_TRUE(sink->seen.empty());
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(call(idle, ID_FIRE, {i4(1)}, &r), S_OK);  // while it waits, its sink is called
    // Just the 0 of this Fire(1): the two refused events were not kept for later delivery.
    EXPECT_EQ(sink->seen, (std::vector<int32_t>{0}));
    EXPECT_EQ(call(busy, ID_ADD, {i4(1), i4(2)}, &r), S_OK);
    EXPECT_EQ(r.lVal, 3);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
  }
  point->Release();
  busy->Release();
  idle->Release();
  sink->Release();
}

TEST_F(LocalServer, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // mkdtemp makes the directory for its owner only. Opened up, it lets the other account reach the
  // endpoint, so the refusal is not merely one of directory permissions.
  chmod(dir_.c_str(), 0755);
  startServer();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since setgid is no longer permitted once root is given up. Exit code 2
    // tells a failed switch from a wrong activation result, 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    CoInitialize(nullptr);
    void* p = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p);
    _exit(hr == E_ACCESSDENIED ? 0 : 1);
  }
  int status = 0;
  // The child inherited the write end of the stop pipe, so it must be gone before stopServer can
  // bring the server to end of file.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The server still serves its own user.
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  d->Release();
}

TEST(LocalServerPeers, OnlyRootAndTheServersOwnUserAreAdmitted) {
  EXPECT_TRUE(comLocalPeerAllowed(0));
  EXPECT_TRUE(comLocalPeerAllowed(uint32_t(getuid())));
  // The next uid stands for a stranger: 1000 gives 1001. If adding one wraps to 0, that would be
  // root, who is admitted, so 2 is used instead.
  EXPECT_FALSE(comLocalPeerAllowed(uint32_t(getuid()) + 1 == 0 ? 2 : uint32_t(getuid()) + 1));
}

namespace {
// A server that never serves its class: its program or its service is
// started, and the activation fails once it has ended.
TEST_F(LocalServer, AServerThatNeverServesItsClassFailsTheActivation) {
  // Registry and service data live under dir_, so the entries made here stay apart from others and
  // go with the directory in TearDown.
  setenv("VX_REGISTRY_DIR", (dir_ + "/registry").c_str(), 1);
  setenv("VX_SERVICE_DIR", (dir_ + "/service").c_str(), 1);
  auto setText = [](const std::string& path, const char* name, const std::string& value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    // The stored size counts the terminator: "/bin/true" is written as 10 bytes.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(k);
  };
  // The text form of CLSID_Adder; the two must stay equal for the activation to find this key.
  const std::string classKey = "CLSID\\{6A1F0C2E-33B1-4C55-9E01-527D10A4883C}";
  const std::string appId = "{6A1F0C2E-33B1-4C55-9E01-527D10A4883D}";
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::u16string name = u"Failing Server", image = u"/bin/false";
  SC_HANDLE s = CreateServiceW(m, reinterpret_cast<LPCWSTR>(name.c_str()), nullptr, SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                               reinterpret_cast<LPCWSTR>(image.c_str()), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(s, 0u);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  struct {
    const char* what;
    std::string program, service;
  } cases[] = {
      {"a program that ends at once", "/bin/true", ""},
      {"a program that is not there", "\"" + dir_ + "/no such server\" -x", ""},
      {"a service that is not installed", "/bin/true", "No Such Server"},
      {"a service that ends at once", "", "Failing Server"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A null value name sets the key's default value, here the command to start.
    setText(classKey + "\\LocalServer32", nullptr, c.program);
    setText(classKey, "AppID", appId);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("AppID\\" + appId).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &k, nullptr), 0);
    // Clears the service name left by the case before, so that a case without a service really has
    // none.
    RegDeleteValueA(k, "LocalService");
    RegCloseKey(k);
    if (!c.service.empty()) setText("AppID\\" + appId, "LocalService", c.service);
    void* p = nullptr;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(CoCreateInstance(CLSID_Adder, nullptr, CLSCTX_LOCAL_SERVER, IDispatch::IID_, &p),
              HRESULT(int32_t(0x80080005u)));
    EXPECT_EQ(p, nullptr);
    // Not the whole wait for a class that may still come.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(25));
  }
  // TearDown unsets only the endpoint variable, so these two are cleared here or later tests would
  // see them.
  unsetenv("VX_SERVICE_DIR");
  unsetenv("VX_REGISTRY_DIR");
}
}  // namespace

namespace {
TEST_F(LocalServer, AClassAnotherProcessServesIsNotTakenFromIt) {
  startServer();
  auto* f = new AdderFactory;
  // Starts nonzero so that the check below proves a refused registration sets it to zero.
  uint32_t cookie = 7;
  HRESULT hr = CoRegisterClassObject(CLSID_Adder, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  EXPECT_EQ(hr, HRESULT(int32_t(0x800401FBu)));
  f->Release();
  if (SUCCEEDED(hr)) CoRevokeClassObject(cookie);   // taken: given up again, for the test to go on
  EXPECT_EQ(cookie, 0u);
  // The first server keeps its clients.
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(d, ID_ADD, {i4(1), i4(2)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 3);
  d->Release();
  // Once it has gone, the class is free again.
  stopServer();
  // The first factory was let go after the refusal, so the second attempt needs a new one.
  f = new AdderFactory;
  EXPECT_EQ(CoRegisterClassObject(CLSID_Adder, f, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  f->Release();
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}
}  // namespace
