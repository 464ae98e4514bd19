// The editor's events as a connected sink receives them, raised by typing,
// by the editor's commands and by the host, with the sinks' answers read
// back from the by-reference arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ide/editctl/EditorHost.h"
#include "ide/editctl/EditorList.h"
#include "ide/editctl/EditorText.h"

using namespace editctl;

namespace {

// One event as received: its id, the caret line's text at that moment, and
// its plain arguments in natural order (numbers, flags, 1/0 for a present
// or absent interface, -1 for a by-reference one).
struct Seen {
  DISPID id;
  std::string line;
  std::vector<int32_t> args;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Invoke is the one IDispatch method that does any work here. It reads the caret line through
// `host`, so `host` has to be set before the first event arrives.
struct Sink final : ComObject<Sink, _IEditorControlEvents> {
  EditorHost* host = nullptr;
  std::vector<Seen> seen;
  std::function<HRESULT(DISPID, DISPPARAMS*)> answer;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    Seen s{id, host->Line(host->Caret().line), {}};
    // DISPPARAMS holds its arguments last first, so counting down gives them in natural order.
    // Testing before the decrement keeps the unsigned index right for an event without arguments.
    for (uint32_t i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      // A by-reference interface has VT_BYREF added to its type, so it does not match VT_UNKNOWN
      // and falls to the -1 case. Any other type shows up as -100 minus its number, for example
      // -108 for a BSTR.
      s.args.push_back(v.vt == VT_I4     ? v.lVal
                       : v.vt == VT_BOOL ? v.boolVal
                       : v.vt == VT_UNKNOWN ? (v.punkVal ? 1 : 0)
                       : (v.vt & VT_BYREF) ? -1
                                            : -100 - v.vt);
    }
    // Recorded before the answer runs, so `seen` holds the arguments as sent and includes events
    // that the answer then fails.
    seen.push_back(s);
    return answer ? answer(id, p) : S_OK;
  }
  // The argument at natural position `i`.
  static VARIANT& arg(DISPPARAMS* p, uint32_t i) { return p->rgvarg[p->cArgs - 1 - i]; }
};

// The sink is counted, not deleted: the fixture owns the reference that comes with `new` and gives
// it up with Release.
struct Events : ::testing::Test {
  EditorHost host;
  Sink* sink = new Sink;
  ComRef<IConnectionPoint> point;
  uint32_t cookie = 0;
  void SetUp() override {
    sink->host = &host;
    ComRef<IConnectionPointContainer> container;
    ASSERT_EQ(host.Control()->QueryInterface(IConnectionPointContainer::IID_, container.putVoid()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(_IEditorControlEvents::IID_, point.put()), S_OK);
    ASSERT_EQ(point->Advise(static_cast<_IEditorControlEvents*>(sink), &cookie), S_OK);
  }
  void TearDown() override {
    // The cookie from Advise names the connection to end. Disconnecting comes first, while the
    // fixture's own reference still keeps the sink alive.
    point->Unadvise(cookie);
    sink->Release();
  }
};

TEST_F(Events, TypingRaisesTheEditorsEvents) {
  host.LoadText("  x");
  host.SetCaret(0, 3);
  host.Type("oPanel. a\r\nb");
  // Ordinary letters raise nothing; the ".", the blank and the line break do. The recorded lines
  // fix the timing: the "." and the blank are already in the text, the break is not yet. "\r\n"
  // counts as a single key, and VARIANT_TRUE marks a list asked for by typing.
  const std::vector<Seen> expected = {
      {DISPID_EDITOR_SHOWLIST, "  xoPanel.", {EDITOR_CMD_LIST, VARIANT_TRUE, 0, -1}},  // after the "."
      {DISPID_EDITOR_COMMAND, "  xoPanel. ", {EDITOR_CMD_BLANK_TYPED}},               // after the blank
      {DISPID_EDITOR_KEY, "  xoPanel. a", {EDITOR_KEY_LINE_FEED, 0}},                 // before the break
  };
  EXPECT_EQ(sink->seen, expected);
  EXPECT_EQ(host.Text(), "  xoPanel. a\nb");
  EXPECT_EQ(host.Caret(), (EditorPos{1, 1}));
}

TEST_F(Events, ASinkEditsWhileTheKeyIsReported) {
  host.LoadText("If x Begin");
  host.SetCaret(0, 10);
  sink->answer = [this](DISPID id, DISPPARAMS*) -> HRESULT {
    if (id != DISPID_EDITOR_KEY) return S_OK;
    BSTR end = ToBstr("End");
    HRESULT hr = host.Control()->InsertLine(1, end);  // the caret's line stays where it is
    SysFreeString(end);
    return hr;
  };
  host.Type("\n");
  EXPECT_EQ(host.Text(), "If x Begin\n\nEnd");
  EXPECT_EQ(host.Caret(), (EditorPos{1, 0}));
}

TEST_F(Events, ListRequestsKeepTheListTheSinkAnswers) {
  sink->answer = [](DISPID id, DISPPARAMS* p) {
    if (id != DISPID_EDITOR_SHOWLIST) return S_OK;
    VARIANT& out = Sink::arg(p, 3);
    EXPECT_EQ(out.vt, VT_BYREF | VT_UNKNOWN);
    IEditorList* list = nullptr;
    // The reference created here goes to the host together with the pointer, so the sink does not
    // release it.
    CreateObject<EditorList>(nullptr, IEditorList::IID_, reinterpret_cast<void**>(&list));
    // The caption carries the command number, which shows later which of the answered lists is
    // being kept.
    BSTR caption = ToBstr("for " + std::to_string(Sink::arg(p, 0).lVal));
    list->SetCaption(caption);
    SysFreeString(caption);
    *static_cast<IUnknown**>(out.byref) = list;
    return S_OK;
  };
  // A command sends VARIANT_FALSE where typing sends VARIANT_TRUE.
  EXPECT_EQ(host.ExecuteCommand(EDITOR_CMD_TIP), S_OK);
  EXPECT_EQ(host.ExecuteCommand(EDITOR_CMD_LIST_ALT), S_OK);
  EXPECT_EQ(host.ExecuteCommand(5), E_INVALIDARG);
  // Two events for three commands: the unknown command was refused without raising one.
  ASSERT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(sink->seen[0].args, (std::vector<int32_t>{262, VARIANT_FALSE, 0, -1}));
  EXPECT_EQ(sink->seen[1].args, (std::vector<int32_t>{260, VARIANT_FALSE, 0, -1}));
  BSTR caption = nullptr;
  ASSERT_NE(host.ShownList(), nullptr);
  host.ShownList()->GetCaption(&caption);
  // The list for 260 has replaced the one for 262. FromBstr does not free its argument, hence the
  // separate call below.
  EXPECT_EQ(FromBstr(caption), "for 260");
  SysFreeString(caption);

  // A request that continues a chosen entry hands the entry over.
  ComRef<IEditorListEntry> entry;
  BSTR text = ToBstr("oButton");
  host.ShownList()->AddEntry(text, nullptr, 0, entry.put());
  SysFreeString(text);
  ComRef<IEditorList> list = host.Fire26(EDITOR_CMD_LIST, false, entry.get());
  EXPECT_EQ(sink->seen.back().args, (std::vector<int32_t>{259, VARIANT_FALSE, 1, -1}));
  // The list is returned to the caller and also becomes the shown one.
  EXPECT_EQ(list.get(), host.ShownList());

  sink->answer = nullptr;  // no answer: no list is shown
  EXPECT_FALSE(host.Fire26(EDITOR_CMD_LIST, true, nullptr));
  EXPECT_EQ(host.ShownList(), nullptr);
}

TEST_F(Events, AnswersComeBackThroughTheReferences) {
  host.LoadText("Send Foo of oPanel");
  host.SetCaret(0, 8);
  sink->answer = [](DISPID id, DISPPARAMS* p) {
    switch (id) {
      case DISPID_EDITOR_QUICKINFO:
        // The string passes to the host through the reference. Kind 1 gets no answer, and the
        // untouched argument becomes nullopt.
        if (Sink::arg(p, 0).lVal == 0) *static_cast<BSTR*>(Sink::arg(p, 2).byref) = ToBstr("Procedure Foo");
        return S_OK;
      case DISPID_EDITOR_MEMBERLIST: {
        // This event has no by-reference result: the sink answers by changing the range object it
        // was handed, and the host reads that object afterwards.
        auto* range = static_cast<IEditorRange*>(Sink::arg(p, 0).punkVal);
        range->SetStartColumn(5);
        range->SetEndColumn(18);
        return S_OK;
      }
      case DISPID_EDITOR_QUERYCONTEXT:
        // Five different values, 10 to 14, so that two swapped fields in the host's answer would
        // show.
        for (uint32_t i = 0; i < 5; ++i) *static_cast<int32_t*>(Sink::arg(p, i).byref) = int32_t(10 + i);
        return S_OK;
      case DISPID_EDITOR_QUERYPARAMETER:
        EXPECT_EQ(FromBstr(Sink::arg(p, 0).bstrVal), "Foo(a, b)");
        *static_cast<int32_t*>(Sink::arg(p, 3).byref) = Sink::arg(p, 1).lVal;
        *static_cast<int32_t*>(Sink::arg(p, 4).byref) = Sink::arg(p, 2).lVal;
        *static_cast<int32_t*>(Sink::arg(p, 5).byref) = EDITOR_ANSWER_GIVEN;
        return S_OK;
    }
    return S_OK;
  };
  EXPECT_EQ(host.Fire28(0, 6), std::optional<std::string>("Procedure Foo"));
  EXPECT_EQ(host.Fire28(1, 6), std::nullopt);  // nothing written
  EditorHost::Span span = host.Fire29(nullptr);
  EXPECT_EQ(span.start, (EditorPos{0, 5}));
  EXPECT_EQ(span.end, (EditorPos{0, 18}));
  EditorControl::ContextAnswer c = host.Fire500();
  EXPECT_EQ((std::vector<int32_t>{c.line, c.column, c.argumentIndex, c.argumentStep, c.kind}),
            (std::vector<int32_t>{10, 11, 12, 13, 14}));
  EditorControl::ParameterAnswer a = host.Fire501("Foo(a, b)", 4, 9);
  EXPECT_EQ((std::vector<int32_t>{a.start, a.end, a.kind}), (std::vector<int32_t>{4, 9, 2}));
  // Index 2, because the two quick info requests were recorded first.
  EXPECT_EQ(sink->seen[2].args, (std::vector<int32_t>{1, 0}));  // event 29: a range, no entry
}

TEST_F(Events, DeliveryEndsAtAFailingSink) {
  Sink* second = new Sink;
  second->host = &host;
  uint32_t secondCookie = 0;
  ASSERT_EQ(point->Advise(static_cast<_IEditorControlEvents*>(second), &secondCookie), S_OK);
  host.Type(" ");
  sink->answer = [](DISPID, DISPPARAMS*) { return E_FAIL; };
  host.Type(" ");
  // The failing sink has recorded its second blank before answering, while the sink connected
  // after it is not reached and stays at one.
  EXPECT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(second->seen.size(), 1u);
  point->Unadvise(secondCookie);
  second->Release();
}

}  // namespace
