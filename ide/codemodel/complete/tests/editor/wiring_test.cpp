// Connect, Disconnect, Swap and destruction: which partner is taken as
// what, and where the editor's events arrive.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ServiceFixture.h"
#include "platform/gdi/wingdi.h"

namespace completetest {
namespace {

// A partner that answers the interfaces it is told to with its own unknown
// (the service only holds partners while wiring) and notes every question.
class StandIn final : public ComObject<StandIn, IDispatch> {
 public:
  // `offered` is set by the test before connecting; `asked` grows with each question, in the order
  // they come.
  std::vector<IID> offered, asked;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Noted before the search, so that refused interfaces show up in the order too.
    asked.push_back(iid);
    for (const IID& o : offered)
      if (o == iid) {
        *out = static_cast<IDispatch*>(this);
        // The caller owns the pointer it gets, and the reference count checked at the end of the
        // connect test relies on this.
        AddRef();
        return S_OK;
      }
    return E_NOINTERFACE;
  }
  // These four only make the class concrete; the tests need nothing but its identity and its
  // reference count.
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }

 private:
  // The destructor is private, so a StandIn cannot live on the stack and ends through its base,
  // which needs the friendship to delete it.
  friend class ComObject<StandIn, IDispatch>;
  ~StandIn() = default;
};

TEST_F(Service, ConnectTakesTheFirstInterfaceInTheOrderCodeDataStructureMetadataEditor) {
  const IID cdsIid = ICodeDataStructure::IID_, mdIid = ICodeMetadata::IID_, edIid = IEditorControl::IID_;
  struct Case {
    std::vector<IID> offered;
    HRESULT hr;
    std::vector<IID> asked;
    int takenAs;  // 0 code data structure, 1 metadata, 2 editor, -1 nothing
  };
  // The first row lists metadata first but is taken as a code data structure: the order of the
  // service's questions decides, not that of the partner's offers. The questions end at the first
  // match, so row two never needs the editor's interface, and the last row is refused only after
  // all three.
  const Case cases[] = {
      {{mdIid, cdsIid}, S_OK, {cdsIid}, 0},
      {{mdIid, edIid}, S_OK, {cdsIid, mdIid}, 1},
      {{edIid}, S_OK, {cdsIid, mdIid, edIid}, 2},
      {{}, E_INVALIDARG, {cdsIid, mdIid, edIid}, -1},
  };
  for (const Case& c : cases) {
    // A new service for each row, so that a partner taken earlier cannot pass for one taken now.
    TestComplete* fresh = new TestComplete;
    StandIn* partner = new StandIn;
    partner->offered = c.offered;
    EXPECT_EQ(fresh->Connect(static_cast<IDispatch*>(partner)), c.hr);
    // The expected questions are only the beginning of the list; a partner that has been taken may
    // be asked for more.
    EXPECT_EQ(partner->asked.size() >= c.asked.size(), true);
    for (std::size_t i = 0; i < c.asked.size(); ++i) EXPECT_TRUE(partner->asked[i] == c.asked[i]) << i;
    // StandIn gives out its IDispatch address for whatever it offers, so the typed pointers below
    // are good for comparing addresses only; calling a method of the claimed interface through
    // them would go wrong.
    IUnknown* self = static_cast<IDispatch*>(partner);
    EXPECT_EQ(static_cast<IUnknown*>(fresh->ConnectedCodeDataStructure()), c.takenAs == 0 ? self : nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(fresh->ConnectedMetadata()), c.takenAs == 1 ? self : nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(fresh->ConnectedEditor()), c.takenAs == 2 ? self : nullptr);
    EXPECT_FALSE(fresh->Advised());  // a stand-in editor has no connection points
    static_cast<ICodeComplete*>(fresh)->Release();
    // The count of 1 is the reference from `new`, still held by the test; a higher one would mean
    // the service kept its partner.
    EXPECT_EQ(partner->refCount(), 1u) << "the service released what it held";
    partner->Release();
  }
  EXPECT_EQ(service->Connect(nullptr), E_INVALIDARG);
}

TEST_F(Service, ASecondEditorTakesTheEventsAndTheFirstOneNoLongerReachesTheService) {
  Wire();
  Load("Send Foo to oObj 1,");
  // Shows that the first editor is answered before the change, which gives the 0 after it its
  // meaning.
  EXPECT_EQ(host.Fire500().kind, EDITOR_ANSWER_GIVEN);
  editctl::EditorHost second;
  second.LoadText("Send Foo to oObj 1,");
  // Column 19 is the end of the text, just behind the comma: "Send Foo to oObj" has 16 characters,
  // and " 1," adds three.
  ASSERT_TRUE(second.SetCaret(0, 19));
  ASSERT_EQ(service->Connect(second.Control()), S_OK);
  EXPECT_TRUE(service->Advised());
  EXPECT_EQ(service->ConnectedEditor(), second.Control());
  EXPECT_EQ(host.Fire500().kind, 0) << "no sink answered the first editor";
  EXPECT_EQ(second.Fire500().kind, EDITOR_ANSWER_GIVEN);
  // A second code data structure replaces the first.
  ComRef<ICodeDataStructure> other;
  ASSERT_EQ(CreateCodeDataStructure(nullptr, ICodeDataStructure::IID_, other.putVoid()), S_OK);
  ASSERT_EQ(service->Connect(other.get()), S_OK);
  EXPECT_EQ(service->ConnectedCodeDataStructure(), other.get());
  // `second` is destroyed at the end of this body while the service belongs to the fixture, so the
  // service has to let go of that editor first.
  ASSERT_EQ(service->Disconnect(), S_OK);
}

TEST_F(Service, DisconnectAndSwapOnAFreshObjectChangeNothingAndDisconnectUnwires) {
  EXPECT_EQ(service->Disconnect(), S_OK);
  EXPECT_EQ(service->ConnectedCodeDataStructure(), nullptr);
  EXPECT_EQ(service->ConnectedEditor(), nullptr);
  EXPECT_FALSE(service->Advised());
  Wire();
  TestComplete* other = new TestComplete;
  // Swap reports success but moves nothing: this service keeps its three partners and the other
  // one stays without an editor.
  EXPECT_EQ(service->Swap(static_cast<ICDSConnection*>(other)), S_OK);
  EXPECT_EQ(service->ConnectedCodeDataStructure(), cds.get());
  EXPECT_EQ(service->ConnectedMetadata(), metadata.get());
  EXPECT_EQ(service->ConnectedEditor(), host.Control());
  EXPECT_EQ(other->ConnectedEditor(), nullptr);
  static_cast<ICodeComplete*>(other)->Release();
  // The same text got an answer in the test above, so the 0 at the end comes from the unwiring and
  // not from the text.
  Load("Send Foo to oObj 1,");
  EXPECT_EQ(service->Disconnect(), S_OK);
  EXPECT_EQ(service->ConnectedMetadata(), nullptr);
  EXPECT_FALSE(service->Advised());
  EXPECT_EQ(host.Fire500().kind, 0);
}

TEST_F(Service, DestroyingAConnectedServiceUnadvisesTheEditorAndReleasesThePartners) {
  Wire();
  static_cast<ICodeComplete*>(service)->Release();
  // The reference is gone, so the fixture must not find the old pointer when it cleans up.
  service = nullptr;
  Load("Send Foo to oObj 1,");
  EXPECT_EQ(host.Fire500().kind, 0);
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  // AddRef returns the new count, so 3 would mean that the destroyed service still held the
  // metadata object.
  EXPECT_EQ(metadata->AddRef(), 2u);  // the test's and this one
  metadata->Release();
}

// A host sink that lets the service go (its last reference) when the event
// `id` reaches it.
struct Dropper final : ComObject<Dropper, IDispatch> {
  // The event interface this sink claims to implement. Advise asks a sink for it, so it has to be
  // set before connecting.
  IID events{};
  DISPID id = 0;
  // Owns one reference until the event arrives and is null from then on.
  IUnknown* held = nullptr;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An event interface of this kind is called through IDispatch, so one pointer serves all
    // three.
    if (iid != IUnknown::IID_ && iid != IDispatch::IID_ && iid != events) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID event, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    // The pointer is cleared before the release, so an event that arrives while the service is
    // going down finds null and cannot release it twice.
    if (event == id && held) std::exchange(held, nullptr)->Release();
    return S_OK;
  }
};

// The host lets the service go while an event is under way: the code data
// structure's end of parse during a list request (the request still ends as
// asked), or another sink of the same editor before the service's own (the
// editor still holds the service's sink until its delivery ends). Either
// way the service goes only when the event is done, and then for good.
TEST_F(Service, AServiceTheHostLetsGoDuringAnEventGoesWhenTheEventIsDone) {
  struct Case {
    const char* what;
    bool onEditor;  // else on the code data structure
    DISPID id;
  };
  const Case cases[] = {
      {"end of parse in a list request", false, DISPID_OnEndParse},
      {"a list request", true, DISPID_EDITOR_SHOWLIST},
      {"a context query", true, DISPID_EDITOR_QUERYCONTEXT},
  };
  for (const Case& c : cases) {
    Dropper* dropper = new Dropper;
    dropper->events = c.onEditor ? _IEditorControlEvents::IID_ : _ICodeDataStructureEvents::IID_;
    dropper->id = c.id;
    ComRef<IConnectionPointContainer> container;
    IUnknown* source = c.onEditor ? static_cast<IUnknown*>(host.Control()) : static_cast<IUnknown*>(cds.get());
    ASSERT_EQ(source->QueryInterface(IConnectionPointContainer::IID_, container.putVoid()), S_OK);
    ComRef<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(dropper->events, point.put()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(dropper), &cookie), S_OK);  // before the service's sink
    // Each round uses up its service, so every round after the first needs a new one. Wire must
    // follow the Advise above, since the dropper has to be called before the service's own sink.
    if (!service) service = new TestComplete;
    Wire();
    // Gives the list request an entry to show, so that the first row can tell a finished request
    // from a dropped one.
    service->answers[17] = Entries({"Show"});
    // The test's reference moves to the dropper, and the test must not touch the service from here
    // on.
    dropper->held = static_cast<ICodeComplete*>(std::exchange(service, nullptr));
    Load("Send ");
    // In the first row the service is already at work when it is let go, so its list still comes
    // back. In the second the dropper runs before the service's sink, and no list is made. For the
    // context query only the letting go is checked, not the answer.
    if (c.id == DISPID_EDITOR_QUERYCONTEXT)
      host.Fire500();
    else
      EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get() != nullptr, !c.onEditor) << c.what;
    // Proves that the event did reach the dropper; without that the checks below would say nothing
    // about a service let go midway.
    EXPECT_EQ(dropper->held, nullptr) << c.what;
    EXPECT_EQ(metadata->AddRef(), 2u) << c.what << ": the service released its partners";
    metadata->Release();
    EXPECT_EQ(host.Fire500().kind, 0) << c.what << ": nothing answers any more";
    // The host and the code data structure serve all rounds, so a sink left connected would also
    // hear the events of the next one. The release after it gives up the test's own reference.
    point->Unadvise(cookie);
    dropper->Release();
  }
}

// Events to the host: sink after sink in connection order, each seeing
// what the one before wrote, until one fails.
struct HostSink final : ComObject<HostSink, _ICodeCompleteEvents> {
  std::string append;
  // Returned after the value has been written, so a failing sink still leaves its text behind.
  HRESULT answer = S_OK;
  // Shared by the sinks and owned by the test; it must be set before the first event, as Invoke
  // uses it unchecked.
  std::vector<std::string>* log = nullptr;
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    VARIANT& out = p->rgvarg[0];  // the by-reference answer is the last argument
    BSTR* value = static_cast<BSTR*>(out.byref);
    std::string seen = Narrow(*value);
    // Arguments are stored last to first, so with two of them the symbol is at index 1. The other
    // event has a single argument, and reading index 1 there would go past the end.
    std::string symbol = id == DISPID_OnEvaluateQuickInfo ? Narrow(p->rgvarg[1].bstrVal) : "";
    log->push_back(std::to_string(id) + ":" + symbol + ":" + seen);
    // Widens character by character, which is right for plain ASCII text such as the test's.
    std::u16string next(seen.begin(), seen.end());
    next += std::u16string(append.begin(), append.end());
    // The sink replaces a string it was handed by reference, so it frees the old one; `seen`
    // already holds a copy of the text.
    SysFreeString(*value);
    *value = SysAllocString(next.c_str());
    return answer;
  }
};

TEST_F(Service, HostEventsRunSinkBySinkAndStopAtTheFirstFailure) {
  std::vector<std::string> log;
  ComRef<IConnectionPoint> point;
  ASSERT_EQ(service->FindConnectionPoint(_ICodeCompleteEvents::IID_, point.put()), S_OK);
  HostSink* sinks[3];
  uint32_t cookies[3];
  const char* appends[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    sinks[i] = new HostSink;
    sinks[i]->append = appends[i];
    sinks[i]->log = &log;
    ASSERT_EQ(point->Advise(static_cast<_ICodeCompleteEvents*>(sinks[i]), &cookies[i]), S_OK);
  }
  // The middle sink fails, so the first event runs "a" and "b" and never reaches "c". The caller
  // still gets S_OK, and the value stays "ab".
  sinks[1]->answer = E_FAIL;
  BSTR symbol = SysAllocString(u"nCount");
  BSTR value = SysAllocString(u"");
  EXPECT_EQ(service->Fire_OnEvaluateQuickInfo(symbol, &value), S_OK);
  EXPECT_EQ(Narrow(value), "ab");
  sinks[1]->answer = S_OK;
  // The value is not reset, so the second event starts from "ab" and grows to "aba", "abab" and
  // "ababc".
  EXPECT_EQ(service->Fire_OnGetUserDefinedSourceFileExtensions(&value), S_OK);
  EXPECT_EQ(Narrow(value), "ababc");
  // Each entry shows the value before the sink added its letter: two entries from the event that
  // was cut short, three from the complete one.
  EXPECT_EQ(log, (std::vector<std::string>{"1:nCount:", "1:nCount:a", "2::ab", "2::aba", "2::abab"}));
  SysFreeString(symbol);
  SysFreeString(value);
  for (int i = 0; i < 3; ++i) {
    point->Unadvise(cookies[i]);
    // The connection held a reference of its own; this gives up the one from `new`.
    sinks[i]->Release();
  }
  ComRef<IConnectionPoint> notify;
  EXPECT_EQ(service->FindConnectionPoint(IPropertyNotifySink::IID_, notify.put()), S_OK);
  GUID source{};
  EXPECT_EQ(service->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == _ICodeCompleteEvents::IID_);
  EXPECT_EQ(service->InterfaceSupportsErrorInfo(ICodeComplete::IID_), S_OK);
  EXPECT_EQ(service->InterfaceSupportsErrorInfo(ICDSConnection::IID_), S_FALSE);
}

TEST(ImageStrip, TheBuildsStripLoadsAsOneBitmapOf28ImagesAndAMissingOneGivesZero) {
  // The variable must be set in the environment, as a std::string cannot be built from a null
  // pointer.
  const std::string lib = std::string(std::getenv("VX_BUILD_DIR")) + "/lib";
  std::uint32_t strip = LoadImageStrip(lib);
  ASSERT_NE(strip, 0u);
  BITMAP info{};
  ASSERT_NE(GetObjectA(strip, sizeof info, &info), 0);
  // 448 is 28 images of 16 pixels side by side, each as wide as the strip is high.
  EXPECT_EQ(info.bmWidth, 448);
  EXPECT_EQ(info.bmHeight, 16);
  EXPECT_EQ(info.bmBitsPixel, 24);
  // The loaded bitmap belongs to the caller, who has to delete it.
  DeleteObject(strip);
  EXPECT_EQ(LoadImageStrip("/nonexistent-directory"), 0u);
  EXPECT_EQ(LoadImageStrip("relative/dir"), 0u);
  EXPECT_EQ(LoadImageStrip(""), 0u);
}

}  // namespace
}  // namespace completetest
