// Comlatch loaded by name as the runtime loads it, with recording callbacks:
// the bridge table, the sink registries, event sinks against test sources
// (default source found three ways, events from another thread), the
// property and view sinks, and the site with its companions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/classinfo.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/ole/ole.h"
#include "platform/com/typelibbuilder.h"
#include "platform/dbgout/debugstring.h"
#include "platform/module/winmodule.h"
#include "platform/process/winprocess.h"
#include "platform/user/winuser.h"
#include "runtime-ext/comlatch/comlatch.h"

namespace {
// The library, its two event interfaces and the coclass differ in the second field alone, which is
// enough to make them distinct GUIDs.
constexpr GUID LIBID = {0x7C0FFEE0, 0x0001, 0x4B00, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr IID DIID_EVENTS = {0x7C0FFEE0, 0x0002, 0x4B00, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr IID DIID_OTHER = {0x7C0FFEE0, 0x0003, 0x4B00, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr CLSID CLSID_SOURCE = {0x7C0FFEE0, 0x0004, 0x4B00, {9, 8, 7, 6, 5, 4, 3, 2}};
// An interface the site refuses. Its value must agree with the text that the site test expects on
// the debug output.
constexpr IID IID_COMMAND_TARGET = {0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};
// A message number from WM_USER upwards, posted just to make a waiting GetMessageA return.
constexpr UINT WAKE = 0x0400 + 1;
// UNMAPPED is neither a member of the test library nor given to COM_EVENT_MAP, so an event with it
// must not reach the runtime.
enum : DISPID { PING = 1, UNMAPPED = 7 };
// HANDLE shows up as 4096 in the recorded calls. TearDown empties the registries for HANDLE only,
// so a test that uses OTHER_HANDLE has to destroy its own sinks.
enum : uint32_t { HANDLE = 0x1000, OTHER_HANDLE = 0x2000 };

// The source's library: the events interface is the coclass's default
// source; a second source interface is neither default nor chosen.
ITypeLib* library() {
  // Built on first use and kept for the whole run; the sources share this one library.
  static ITypeLib* lib = [] {
    TypeLibBuilder b(LIBID, 1, 0, "LatchSourcesLib");
    b.AddDispInterface(DIID_EVENTS, "_Events");
    b.AddMember(PING, "Ping", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
    b.AddDispInterface(DIID_OTHER, "_Other");
    b.AddMember(PING, "Ping", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
    b.AddCoClass(CLSID_SOURCE, "Source");
    // Listed first but without the default flag: its flags are 0x2, which fail the sink's test for
    // 0x3. A search that simply took the first source interface would pick this one and fail the
    // test.
    b.AddImplType(DIID_OTHER, IMPLTYPEFLAG_FSOURCE);
    b.AddImplType(DIID_EVENTS, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    ITypeLib* out = nullptr;
    EXPECT_EQ(b.Build(&out), S_OK) << b.Error();
    return out;
  }();
  return lib;
}

// BOTH offers IProvideClassInfo2 and IProvideClassInfo, ONLY_FIRST just the latter, so the sink
// must walk the coclass, and NONE neither, so that only a source named by its IID can be
// connected.
enum class CLASS_INFO { BOTH, ONLY_FIRST, NONE };

// An event source that tells of its class as configured.
class Source final : public ComObject<Source, IConnectionPointContainer, IProvideClassInfo2> {
 public:
  explicit Source(CLASS_INFO info) : info_(info) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out) *out = nullptr;
    // The refusals come before the base class's lookup because the class implements both
    // interfaces whatever its configuration.
    if (iid == IProvideClassInfo2::IID_ && info_ != CLASS_INFO::BOTH) return E_NOINTERFACE;
    if (iid == IProvideClassInfo::IID_ && info_ == CLASS_INFO::NONE) return E_NOINTERFACE;
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }
  HRESULT GetClassInfo(ITypeInfo** info) override { return library()->GetTypeInfoOfGuid(CLSID_SOURCE, info); }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    *guid = GUID{};
    // The GUID is already cleared here, so a refused kind leaves GUID_NULL behind.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID_EVENTS;
    return S_OK;
  }
  // The IID must be one of the three that points_ is built with, since the point is used without a
  // null test.
  uint32_t sinks(REFIID iid) const { return points_.point(iid)->sinkCount(); }
  // Fires PING with one VT_I4 argument. The result carries fire's bool, S_OK for true and S_FALSE
  // for false, not the HRESULT of a sink.
  HRESULT ping(REFIID iid, int32_t value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    return points_.point(iid)->fire(PING, &params) ? S_OK : S_FALSE;
  }
  HRESULT unmapped(REFIID iid) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return points_.point(iid)->fire(UNMAPPED, &none) ? S_OK : S_FALSE;
  }

 private:
  friend class ComObject<Source, IConnectionPointContainer, IProvideClassInfo2>;
  ~Source() = default;
  CLASS_INFO info_;
  // IPropertyNotifySink is in the list so that the same source also serves the property sink's
  // test.
  ConnectionPoints points_{this, {DIID_EVENTS, DIID_OTHER, IPropertyNotifySink::IID_}};
};

// A view with one advise sink.
class View final : public ComObject<View, IViewObject> {
 public:
  HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECTL*, const RECTL*, VIEW_CONTINUE_T,
               uint32_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, void**) override { return E_NOTIMPL; }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD aspects, DWORD, IAdviseSink* sink) override {
    // The new sink is referenced before the old one is released, so setting the same sink again
    // cannot destroy it in between. A null sink just clears the slot.
    if (sink) sink->AddRef();
    if (sink_) sink_->Release();
    sink_ = sink;
    aspects_ = aspects;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  IAdviseSink* sink_ = nullptr;
  DWORD aspects_ = 0;

 private:
  friend class ComObject<View, IViewObject>;
  ~View() {
    // Gives back the reference of a sink that was not unadvised.
    if (sink_) sink_->Release();
  }
};

// What the callbacks saw.
struct SEEN_T {
  std::vector<std::string> calls;
  // Atomic because the callback records whichever thread it runs on, which is the very thing the
  // thread tests check.
  std::atomic<uint32_t> invokeThread{0};
  int32_t lastMessage = 0;
  int32_t lastValue = 0;
  std::vector<std::string> debug;
};
SEEN_T seen;
// The answer of the getWindow callback; 0 makes the frame's GetWindow fail.
uint32_t frameWindow = 0;
// Borrowed, not owned: the getFrame callback adds a reference for each frame it hands out, and
// null makes it answer E_FAIL.
IOleInPlaceFrame* frameToGive = nullptr;

COM_SITE_CALLBACKS_T recordingCallbacks() {
  COM_SITE_CALLBACKS_T c{};
  // The callbacks are plain function pointers, so these lambdas capture nothing and record into
  // globals.
  c.invoke = [](uint32_t h, int32_t message, const void*, uint32_t, uint16_t, void* params, void*, void*, uint32_t*) {
    seen.invokeThread = GetCurrentThreadId();
    seen.lastMessage = message;
    auto* p = static_cast<DISPPARAMS*>(params);
    // The value -1 marks a call without arguments.
    seen.lastValue = p && p->cArgs ? p->rgvarg[0].lVal : -1;
    seen.calls.push_back("invoke " + std::to_string(h) + " " + std::to_string(message));
  };
  // The two rectangles differ so that a test can tell which callback filled which: a right edge of
  // 3 comes from getRect, a bottom of 40 from getSize.
  c.getRect = [](uint32_t, void* r) { *static_cast<RECT*>(r) = RECT{1, 2, 3, 4}; };
  c.getSize = [](uint32_t, void* r) { *static_cast<RECT*>(r) = RECT{0, 0, 30, 40}; };
  c.setRect = [](uint32_t, const void*) { seen.calls.push_back("setRect"); };
  c.getWindow = [](uint32_t) { return frameWindow; };
  c.getWindowRef = [](uint32_t) { return uint32_t(0); };
  c.getContainer = [](uint32_t, void** out) {
    *out = nullptr;
    return int32_t(E_NOTIMPL);
  };
  c.getFrame = [](uint32_t, void** out) {
    *out = frameToGive;
    if (frameToGive) frameToGive->AddRef();
    return frameToGive ? int32_t(S_OK) : int32_t(E_FAIL);
  };
  c.setInPlaceActive = [](uint32_t, int32_t on) { seen.calls.push_back("inPlace " + std::to_string(on)); };
  c.setUIActive = [](uint32_t, int32_t on) { seen.calls.push_back("uiActive " + std::to_string(on)); };
  c.setFocus = [](uint32_t, int32_t on) { seen.calls.push_back("focus " + std::to_string(on)); };
  // The answer depends on the DISPID, which shows that the id arrived intact: -701 must come back
  // as -1402.
  c.getAmbient = [](uint32_t, int32_t id, void* result) {
    auto* v = static_cast<VARIANT*>(result);
    v->vt = VT_I4;
    v->lVal = id * 2;
    return int32_t(S_OK);
  };
  c.invalidate = [](uint32_t h, uint32_t aspect, int32_t index) {
    seen.calls.push_back("invalidate " + std::to_string(h) + " " + std::to_string(aspect) + " " +
                         std::to_string(index));
  };
  c.onChanged = [](uint32_t h, int32_t message, int32_t id) {
    seen.calls.push_back("changed " + std::to_string(h) + " " + std::to_string(message) + " " + std::to_string(id));
  };
  c.requestEdit = [](uint32_t, int32_t zero, int32_t id) {
    seen.calls.push_back("requestEdit " + std::to_string(zero) + " " + std::to_string(id));
    // S_FALSE, because S_OK is also what the sink answers without a callback and would not prove
    // that this answer was passed on.
    return int32_t(S_FALSE);
  };
  c.transformCoords = [](uint32_t, void*, void*, uint32_t) { return int32_t(S_FALSE); };
  c.enableModeless = [](uint32_t, int32_t on) { seen.calls.push_back("modeless " + std::to_string(on)); };
  return c;
}

class Comlatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    module_ = CoLoadLibrary(const_cast<LPOLESTR>(u"COMLATCH.DLL"), TRUE);
    ASSERT_NE(module_, 0u) << "libcomlatch.so not found on VX_LIBRARY_PATH";
    auto init = reinterpret_cast<COMLATCH_INIT_FN>(GetProcAddress(module_, "comlatchInit"));
    ASSERT_NE(init, nullptr);
    // A local is enough, since comlatchInit keeps a copy and not the pointer.
    COM_SITE_CALLBACKS_T callbacks = recordingCallbacks();
    ASSERT_EQ(init(&bridge_, &callbacks), 0);
    // The record is global, so what an earlier test left must go.
    seen.calls.clear();
    seen.debug.clear();
    seen.invokeThread = 0;
  }
  void TearDown() override {
    // The results are ignored: a test that made no sink of a kind, or destroyed it already, gets
    // -1 here. The sinks go before CoUninitialize, while COM is still up.
    call(COM_EVENT_DESTROY, HANDLE);
    call(COM_PROP_DESTROY, HANDLE);
    call(COM_VIEW_DESTROY, HANDLE);
    platDebugSetObserver(nullptr);
    CoUninitialize();
  }
  int32_t call(int32_t slot, uint32_t h, uintptr_t a = 0, uintptr_t b = 0) {
    // Pointers are cut to 32 bits, so the objects and locals whose addresses the tests pass must
    // lie below 4 GB.
    return bridge_.slot[slot](h, uint32_t(a), uint32_t(b));
  }
  // Runs `fire` on a thread of its own while this thread takes the calls
  // sent to it.
  void fireFromThread(std::function<void()> fire) {
    std::atomic<bool> done{false};
    DWORD owner = GetCurrentThreadId();
    std::thread t([&] {
      // The firing thread enters the multithreaded apartment; it needs COM to fetch and call the
      // sink's proxy.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      fire();
      CoUninitialize();
      // The flag is set before the message is posted, so the loop finds it set when WAKE arrives.
      // Without the message the loop could sleep in GetMessageA for good.
      done = true;
      PostThreadMessageA(owner, WAKE, 0, 0);
    });
    // The event's call is delivered to this thread while it retrieves messages; a bare join here
    // would leave both threads waiting for each other.
    MSG m;
    while (!done && GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
    t.join();
  }

  HMODULE module_ = 0;
  COM_BRIDGE_T bridge_{};
};

TEST_F(Comlatch, EverySlotIsFilled) {
  for (int32_t i = 0; i < COM_BRIDGE_SLOTS; ++i) EXPECT_NE(bridge_.slot[i], nullptr) << i;
}

// The default source found through IProvideClassInfo2, through the
// coclass's [default, source] interface, and not at all.
TEST_F(Comlatch, AdviseFindsTheDefaultSource) {
  const struct {
    CLASS_INFO info;
    uint32_t connected;
  } cases[] = {{CLASS_INFO::BOTH, 1}, {CLASS_INFO::ONLY_FIRST, 1}, {CLASS_INFO::NONE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.info));
    Source* source = new Source(c.info);
    ASSERT_EQ(call(COM_EVENT_CREATE, HANDLE), 0);
    // GUID_NULL behind a valid pointer; the test with events from another thread passes a null
    // pointer instead, so both ways of asking for the default are used.
    GUID none{};
    EXPECT_EQ(call(COM_EVENT_ADVISE, HANDLE, uintptr_t(static_cast<IConnectionPointContainer*>(source)),
                   uintptr_t(&none)),
              0);
    EXPECT_EQ(source->sinks(DIID_EVENTS), c.connected);
    // Zero in each case: the source interface without the default flag must not be picked.
    EXPECT_EQ(source->sinks(DIID_OTHER), 0u);
    // Answers 0 also in the NONE case, where nothing was connected, because the result only tells
    // that the handle has a sink.
    EXPECT_EQ(call(COM_EVENT_UNADVISE, HANDLE, uintptr_t(static_cast<IConnectionPointContainer*>(source))), 0);
    EXPECT_EQ(source->sinks(DIID_EVENTS), 0u);
    EXPECT_EQ(call(COM_EVENT_DESTROY, HANDLE), 0);
    source->Release();
  }
}

// Mapped DISPIDs reach the runtime with their message; others are answered
// S_OK and reach nothing; a source named explicitly is used as given.
TEST_F(Comlatch, EventsReachTheRuntimeByTheirMap) {
  // The source tells nothing of its class, so the connection can come only from the IID that is
  // passed in.
  Source* source = new Source(CLASS_INFO::NONE);
  auto object = uintptr_t(static_cast<IConnectionPointContainer*>(source));
  ASSERT_EQ(call(COM_EVENT_CREATE, HANDLE), 0);
  ASSERT_EQ(call(COM_EVENT_MAP, HANDLE, PING, 6001), 0);
  // DIID_OTHER is not the default source, which shows that a named source is used without a
  // search.
  ASSERT_EQ(call(COM_EVENT_ADVISE, HANDLE, object, uintptr_t(&DIID_OTHER)), 0);
  ASSERT_EQ(source->sinks(DIID_OTHER), 1u);
  EXPECT_EQ(source->ping(DIID_OTHER, 42), S_OK);
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0], "invoke 4096 6001");
  EXPECT_EQ(seen.lastValue, 42);
  ASSERT_EQ(call(COM_EVENT_MAP, HANDLE, PING, 6002), 0);   // a second map replaces
  source->ping(DIID_OTHER, 1);
  EXPECT_EQ(seen.lastMessage, 6002);
  seen.calls.clear();
  // S_OK here comes from the source's fire; the empty record below is what shows that the runtime
  // was not called.
  EXPECT_EQ(source->unmapped(DIID_OTHER), S_OK);
  EXPECT_TRUE(seen.calls.empty());
  // The object must still be alive here, since Unadvise queries it for the connection point.
  call(COM_EVENT_UNADVISE, HANDLE, object);
  source->Release();
}

TEST_F(Comlatch, HandlesWithoutASinkAnswerMinusOne) {
  // The address goes to every slot as its last argument. Nothing reads it, because each function
  // returns -1 before it touches its arguments.
  GUID none{};
  for (int32_t slot : {COM_EVENT_DESTROY, COM_EVENT_ADVISE, COM_EVENT_UNADVISE, COM_EVENT_MAP, COM_PROP_DESTROY,
                       COM_PROP_ADVISE, COM_PROP_UNADVISE, COM_PROP_MAP, COM_VIEW_DESTROY, COM_VIEW_ADVISE,
                       COM_VIEW_UNADVISE})
    EXPECT_EQ(call(slot, OTHER_HANDLE, 0, uintptr_t(&none)), -1) << slot;
  // A second create replaces the first; one destroy then empties the registry.
  EXPECT_EQ(call(COM_EVENT_CREATE, OTHER_HANDLE), 0);
  EXPECT_EQ(call(COM_EVENT_CREATE, OTHER_HANDLE), 0);
  EXPECT_EQ(call(COM_EVENT_DESTROY, OTHER_HANDLE), 0);
  EXPECT_EQ(call(COM_EVENT_DESTROY, OTHER_HANDLE), -1);
}

// An event fired on another thread runs the runtime's callback on this
// thread, the one that made the sink.
TEST_F(Comlatch, EventsFromAnotherThreadRunOnTheSinksThread) {
  Source* source = new Source(CLASS_INFO::BOTH);
  auto object = uintptr_t(static_cast<IConnectionPointContainer*>(source));
  ASSERT_EQ(call(COM_EVENT_CREATE, HANDLE), 0);
  ASSERT_EQ(call(COM_EVENT_MAP, HANDLE, PING, 6001), 0);
  // A null source on a fresh sink: the default is found through IProvideClassInfo2.
  ASSERT_EQ(call(COM_EVENT_ADVISE, HANDLE, object, 0), 0);
  // Starts as a failure, so S_OK below can come only from the event having been fired.
  HRESULT hr = E_FAIL;
  uint32_t firing = 0;
  fireFromThread([&] {
    firing = GetCurrentThreadId();
    hr = source->ping(DIID_EVENTS, 9);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(seen.lastValue, 9);
  EXPECT_EQ(seen.invokeThread.load(), GetCurrentThreadId());
  // Guards the test itself: the event really came from a different thread.
  EXPECT_NE(firing, GetCurrentThreadId());
  call(COM_EVENT_UNADVISE, HANDLE, object);
  source->Release();
}

// A sink that left the global interface table (it was unadvised) refuses
// a foreign thread's call and never calls the runtime from there.
TEST_F(Comlatch, AForeignCallWithoutATableEntryIsRefused) {
  Source* source = new Source(CLASS_INFO::NONE);
  auto object = uintptr_t(static_cast<IConnectionPointContainer*>(source));
  ASSERT_EQ(call(COM_EVENT_CREATE, HANDLE), 0);
  ASSERT_EQ(call(COM_EVENT_MAP, HANDLE, PING, 6001), 0);
  ASSERT_EQ(call(COM_EVENT_ADVISE, HANDLE, object, uintptr_t(&DIID_OTHER)), 0);
  // The bridge hands out no pointer to a sink, so the test gets it from the source's list of
  // connections.
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(source->FindConnectionPoint(DIID_OTHER, &point), S_OK);
  IEnumConnections* list = nullptr;
  ASSERT_EQ(point->EnumConnections(&list), S_OK);
  CONNECTDATA cd{};
  ULONG n = 0;
  ASSERT_EQ(list->Next(1, &cd, &n), S_OK);
  list->Release();
  point->Release();
  IDispatch* sink = nullptr;
  // The query gives the test a reference of its own, so the one that came with the enumeration can
  // be released next. It also keeps the sink alive after the disconnect below.
  ASSERT_EQ(cd.pUnk->QueryInterface(IDispatch::IID_, reinterpret_cast<void**>(&sink)), S_OK);
  cd.pUnk->Release();
  // The sink is its source interface and no other; its type members are not offered.
  void* as = nullptr;
  // The sink answers to DIID_OTHER because Advise stored it as the source.
  EXPECT_EQ(sink->QueryInterface(DIID_OTHER, &as), S_OK);
  static_cast<IUnknown*>(as)->Release();
  as = reinterpret_cast<void*>(1);
  // The pointer was set to 1 beforehand so that the null below shows that a refusal clears it.
  EXPECT_EQ(sink->QueryInterface(DIID_EVENTS, &as), E_NOINTERFACE);
  EXPECT_EQ(as, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(sink->GetTypeInfoCount(&count), E_NOTIMPL);
  // An unmapped DISPID on the sink's own thread: S_OK and no callback.
  DISPPARAMS empty{nullptr, nullptr, 0, 0};
  EXPECT_EQ(sink->Invoke(UNMAPPED, GUID{}, 0, DISPATCH_METHOD, &empty, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(seen.calls.empty());
  ASSERT_EQ(call(COM_EVENT_UNADVISE, HANDLE, object), 0);   // disconnected, out of the table
  // Starts as S_OK, so the refusal has to be written by the call itself.
  HRESULT hr = S_OK;
  fireFromThread([&] {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // PING is mapped, so the refusal is due to the thread and the revoked entry and not to the
    // DISPID.
    hr = sink->Invoke(PING, GUID{}, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(seen.calls.empty());
  sink->Release();
  source->Release();
}

TEST_F(Comlatch, PropertyAndViewSinksReportToTheRuntime) {
  Source* source = new Source(CLASS_INFO::NONE);
  auto object = uintptr_t(static_cast<IConnectionPointContainer*>(source));
  ASSERT_EQ(call(COM_PROP_CREATE, HANDLE), 0);
  // Only DISPID 5 is mapped; 6 is left out to show that an unmapped property is reported with
  // message 0.
  ASSERT_EQ(call(COM_PROP_MAP, HANDLE, 5, 7005), 0);
  ASSERT_EQ(call(COM_PROP_ADVISE, HANDLE, object), 0);
  ASSERT_EQ(source->sinks(IPropertyNotifySink::IID_), 1u);
  IConnectionPoint* point = nullptr;
  source->FindConnectionPoint(IPropertyNotifySink::IID_, &point);
  IEnumConnections* list = nullptr;
  point->EnumConnections(&list);
  CONNECTDATA cd{};
  ULONG n = 0;
  list->Next(1, &cd, &n);
  IPropertyNotifySink* sink = nullptr;
  ASSERT_EQ(cd.pUnk->QueryInterface(IPropertyNotifySink::IID_, reinterpret_cast<void**>(&sink)), S_OK);
  EXPECT_EQ(sink->OnChanged(5), S_OK);
  EXPECT_EQ(sink->OnChanged(6), S_OK);
  EXPECT_EQ(sink->OnRequestEdit(6), S_FALSE);   // the runtime's answer
  // DISPID 5 carries its message 7005, 6 carries 0, and the edit request has the fixed 0 in the
  // message's place.
  const std::vector<std::string> expect = {"changed 4096 7005 5", "changed 4096 0 6", "requestEdit 0 6"};
  EXPECT_EQ(seen.calls, expect);
  sink->Release();
  cd.pUnk->Release();
  list->Release();
  point->Release();
  ASSERT_EQ(call(COM_PROP_UNADVISE, HANDLE, object), 0);
  EXPECT_EQ(source->sinks(IPropertyNotifySink::IID_), 0u);
  source->Release();

  View* view = new View;
  seen.calls.clear();
  ASSERT_EQ(call(COM_VIEW_CREATE, HANDLE), 0);
  ASSERT_EQ(call(COM_VIEW_ADVISE, HANDLE, uintptr_t(static_cast<IViewObject*>(view))), 0);
  ASSERT_NE(view->sink_, nullptr);
  EXPECT_EQ(view->aspects_, DVASPECT_CONTENT);
  view->sink_->OnViewChange(DVASPECT_CONTENT, -1);
  // OnClose reports nothing, so the record below must still hold the single entry of OnViewChange.
  view->sink_->OnClose();
  ASSERT_EQ(seen.calls.size(), 1u);
  // The 1 is DVASPECT_CONTENT, and the index -1 passes through unchanged.
  EXPECT_EQ(seen.calls[0], "invalidate 4096 1 -1");
  ASSERT_EQ(call(COM_VIEW_UNADVISE, HANDLE, uintptr_t(static_cast<IViewObject*>(view))), 0);
  EXPECT_EQ(view->sink_, nullptr);
  view->Release();
}

void recordDebug(const char* text) { seen.debug.push_back(text); }

TEST_F(Comlatch, TheSiteAndItsCompanions) {
  IDispatch* site = nullptr;
  // The bridge writes the site's IDispatch into this local through its address; the reference is
  // the test's and is released at the end.
  ASSERT_EQ(call(COM_SITE_CREATE, HANDLE, uintptr_t(&site)), 0);
  ASSERT_NE(site, nullptr);
  // Every site interface shares the site's identity.
  for (const IID& iid : {IOleClientSite::IID_, IOleWindow::IID_, IOleInPlaceSite::IID_, IOleInPlaceSiteEx::IID_,
                         IOleInPlaceUIWindow::IID_, IOleControlSite::IID_}) {
    IUnknown* part = nullptr;
    ASSERT_EQ(site->QueryInterface(iid, reinterpret_cast<void**>(&part)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(part->QueryInterface(IUnknown::IID_, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identity: asking any part of an object for IUnknown must give the same pointer, here the
    // site's own.
    EXPECT_EQ(identity, static_cast<IUnknown*>(site));
    identity->Release();
    part->Release();
  }
  platDebugSetObserver(recordDebug);
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(site->QueryInterface(IID_COMMAND_TARGET, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  // Three entries because the refusal reaches the observer in three separate outputs: the heading,
  // the GUID and the line end.
  const std::vector<std::string> lines = {"QueryInterface E_NOINTERFACE\n",
                                          "{B722BCCB-4E68-101B-A2BC-00AA00404770}", "\n"};
  EXPECT_EQ(seen.debug, lines);

  VARIANT ambient;
  VariantInit(&ambient);
  EXPECT_EQ(site->Invoke(-701, GUID{}, 0, DISPATCH_PROPERTYGET, nullptr, &ambient, nullptr, nullptr), S_OK);
  EXPECT_EQ(ambient.lVal, -1402);

  IOleInPlaceSiteEx* inPlace = nullptr;
  ASSERT_EQ(site->QueryInterface(IOleInPlaceSiteEx::IID_, reinterpret_cast<void**>(&inPlace)), S_OK);
  // Starts as TRUE to show that the call writes FALSE.
  BOOL noRedraw = TRUE;
  EXPECT_EQ(inPlace->OnInPlaceActivateEx(&noRedraw, 0), S_OK);
  EXPECT_EQ(noRedraw, FALSE);
  EXPECT_EQ(inPlace->OnUIActivate(), S_OK);
  EXPECT_EQ(inPlace->OnUIDeactivate(FALSE), S_OK);
  EXPECT_EQ(inPlace->OnInPlaceDeactivate(), S_OK);
  HWND window = 99;
  EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);   // the container has no window
  EXPECT_EQ(inPlace->Scroll(SIZE{}), E_NOTIMPL);
  // The Ex form of the activation and the plain deactivation report through the same callback, as
  // 1 and 0.
  const std::vector<std::string> calls = {"inPlace 1", "uiActive 1", "uiActive 0", "inPlace 0"};
  EXPECT_EQ(seen.calls, calls);

  // The window context: the frame from the runtime, MDI and no accelerators.
  IOleInPlaceFrame* frame = nullptr;
  ASSERT_EQ(call(COM_FRAME_CREATE, HANDLE, uintptr_t(&frame)), 0);
  ASSERT_NE(frame, nullptr);
  frameToGive = frame;
  frameWindow = 77;
  IOleInPlaceFrame* given = nullptr;
  IOleInPlaceUIWindow* doc = nullptr;
  RECT pos{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  // The three fields are filled beforehand to tell them apart afterwards: cb must survive, the
  // accelerator handle and count must be cleared.
  info.cb = 123;
  info.haccel = 5;
  info.cAccelEntries = 9;
  ASSERT_EQ(inPlace->GetWindowContext(&given, &doc, &pos, &clip, &info), S_OK);
  EXPECT_EQ(given, frame);
  EXPECT_NE(doc, nullptr);
  // The position comes from getRect, whose right edge is 3, and the clip from getSize, whose
  // bottom is 40.
  EXPECT_EQ(pos.right, 3);
  EXPECT_EQ(clip.bottom, 40);
  EXPECT_EQ(info.fMDIApp, TRUE);
  EXPECT_EQ(info.hwndFrame, 77u);
  EXPECT_EQ(info.haccel, 0u);
  EXPECT_EQ(info.cAccelEntries, 0u);
  EXPECT_EQ(info.cb, 123u);
  // The test gives back the reference that the getFrame callback added; its own reference to the
  // frame is still held.
  given->Release();
  doc->Release();
  // Without a frame the callback's E_FAIL becomes the answer, and the null pointers for the other
  // results are accepted.
  frameToGive = nullptr;
  EXPECT_EQ(inPlace->GetWindowContext(&given, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  inPlace->Release();

  // The frame and the container.
  seen.calls.clear();
  EXPECT_EQ(frame->EnableModeless(TRUE), S_OK);
  EXPECT_EQ(frame->SetStatusText(u"x"), E_NOTIMPL);
  EXPECT_EQ(seen.calls, std::vector<std::string>{"modeless 1"});
  // The frame asks the callback on each call and keeps no window, so the change shows at once.
  frameWindow = 0;
  EXPECT_EQ(frame->GetWindow(&window), E_FAIL);
  frame->Release();
  IOleContainer* container = nullptr;
  ASSERT_EQ(call(COM_CONTAINER_CREATE, HANDLE, uintptr_t(&container)), 0);
  ASSERT_NE(container, nullptr);
  IParseDisplayName* parse = nullptr;
  // IOleContainer derives from IParseDisplayName, so the container must answer to its base
  // interface as well.
  EXPECT_EQ(container->QueryInterface(IParseDisplayName::IID_, reinterpret_cast<void**>(&parse)), S_OK);
  parse->Release();
  EXPECT_EQ(container->LockContainer(TRUE), E_NOTIMPL);
  container->Release();
  site->Release();
}

// The sink a source's connection point `iid` calls (one reference), null
// when it has none.
IDispatch* connectedSink(Source* source, REFIID iid) {
  IConnectionPoint* point = nullptr;
  if (FAILED(source->FindConnectionPoint(iid, &point))) return nullptr;
  IEnumConnections* list = nullptr;
  CONNECTDATA cd{};
  ULONG n = 0;
  IDispatch* sink = nullptr;
  if (SUCCEEDED(point->EnumConnections(&list))) {
    if (list->Next(1, &cd, &n) == S_OK && n == 1) {
      // The query comes before the release of pUnk, so the sink returned has a reference that does
      // not depend on the connection.
      cd.pUnk->QueryInterface(IDispatch::IID_, reinterpret_cast<void**>(&sink));
      cd.pUnk->Release();
    }
    list->Release();
  }
  point->Release();
  return sink;
}

// An event from another thread is on its way to the sink's thread when that
// thread disconnects the sink: the disconnect does not wait for the event,
// and the event, arriving after it, reaches nothing.
TEST_F(Comlatch, ADisconnectDoesNotWaitForAForeignEvent) {
  Source* source = new Source(CLASS_INFO::NONE);
  auto object = uintptr_t(static_cast<IConnectionPointContainer*>(source));
  ASSERT_EQ(call(COM_EVENT_CREATE, HANDLE), 0);
  ASSERT_EQ(call(COM_EVENT_MAP, HANDLE, PING, 6001), 0);
  ASSERT_EQ(call(COM_EVENT_ADVISE, HANDLE, object, uintptr_t(&DIID_OTHER)), 0);
  IDispatch* sink = connectedSink(source, DIID_OTHER);
  ASSERT_NE(sink, nullptr);
  std::atomic<bool> fired{false};
  // Starts as S_OK, so the refusal expected at the end must come from the call.
  HRESULT hr = S_OK;
  DWORD owner = GetCurrentThreadId();
  std::thread firing([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Blocks in this thread until the sink's thread takes the call, which it does not do before
    // its message loop further down.
    hr = sink->Invoke(PING, GUID{}, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    CoUninitialize();
    fired = true;
    PostThreadMessageA(owner, WAKE, 0, 0);
  });
  // The event's call into this thread is waiting; it is not taken yet.
  bool waiting = false;
  // Polls for up to about a minute. The high word of GetQueueStatus tells what is in the queue
  // now, and asking does not deliver it, so the call stays pending. The loop also ends if the call
  // returned without waiting.
  for (int i = 0; i < 60000 && !waiting && !fired; ++i) {
    waiting = (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waiting);
  // A disconnect that waits for the event never ends: the run is stopped.
  std::atomic<bool> disconnected{false};
  // Allows 600 steps of 100 ms, about a minute. A blocked disconnect holds the test's own thread,
  // which could then not report a failure, so the process is aborted.
  std::thread watch([&] {
    for (int i = 0; i < 600 && !disconnected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (disconnected) return;
    std::fputs("the disconnect waits for the foreign event\n", stderr);
    std::abort();
  });
  // Runs while the foreign call is pending. If Invoke held tableLock_ while fetching the proxy,
  // this call would wait for the lock and the firing thread for this one.
  EXPECT_EQ(call(COM_EVENT_UNADVISE, HANDLE, object), 0);
  disconnected = true;
  watch.join();
  // Only now is the pending call taken. The table entry is already revoked, so the proxy fetch
  // fails and Invoke answers RPC_E_WRONG_THREAD.
  MSG m;
  while (!fired && GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
  firing.join();
  EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(seen.calls.empty());
  // Released after the join, because the firing thread uses this pointer without a reference of
  // its own.
  sink->Release();
  source->Release();
}
}  // namespace
