// The completion service as the development environment meets it: the
// component registered and loaded by name, the service, a code data
// structure and a metadata object created by ProgID, wired through
// ICDSConnection to an editor control, driven by the editor's events and
// called through IDispatch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "com/CodeMetadata.h"
#include "com/tests/host/ComHost.h"
#include "complete/CodeComplete.h"
#include "ide/editctl/EditorHost.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/guidtext.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {

using namespace comhost;
using namespace codemere;

// Sets up two modules, the one ComHost provides and the editor's. A service made with Create alone
// has no editor, metadata object or code data structure until a test connects them.
class CompleteHost : public ComHost {
 protected:
  void* editorLibrary = nullptr;
  editctl::EditorHost editor;
  void SetUp() override {
    ComHost::SetUp();
    // The list display makes the editor's positions and lists by class.
    editorLibrary = platLoadModule("VXEDITCTL.DLL");
    ASSERT_NE(editorLibrary, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(editorLibrary, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
  }
  // The base teardown runs before the editor module is freed, so that module's code is still
  // mapped while the base cleans up. The null check matters because gtest runs TearDown even after
  // an ASSERT has stopped SetUp.
  void TearDown() override {
    ComHost::TearDown();
    if (editorLibrary) platFreeModule(editorLibrary);
  }
  // Asks the module under test, not the editor's: S_FALSE while one of its objects lives, S_OK
  // once none is left.
  HRESULT canUnload() {
    return reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllCanUnloadNow"))();
  }
  // The service wired to a code data structure (on the editor), a metadata
  // object and the editor.
  ICodeComplete* Wired(ICodeDataStructure** cdsOut = nullptr) {
    auto* service = Create<ICodeComplete>(u"Codemere.CodeComplete");
    auto* cds = Create<ICodeDataStructure>(u"Codemere.CodeDataStructure.12.0");
    auto* metadata = Create<ICodeMetadata>(u"Codemere.CodeMetadata");
    ComRef<ICDSConnection> cdsLink, link;
    // EXPECT is used because ASSERT needs a function that returns void. The data structure is
    // given the editor before it is itself handed to the service, whose one Connect method takes
    // all three partners in turn.
    EXPECT_EQ(cds->QueryInterface(ICDSConnection::IID_, cdsLink.putVoid()), S_OK);
    EXPECT_EQ(cdsLink->Connect(editor.Control()), S_OK);
    EXPECT_EQ(service->QueryInterface(ICDSConnection::IID_, link.putVoid()), S_OK);
    EXPECT_EQ(link->Connect(editor.Control()), S_OK);
    EXPECT_EQ(link->Connect(metadata), S_OK);
    EXPECT_EQ(link->Connect(cds), S_OK);
    // The pointer goes out without an added reference, so the caller must not release it.
    if (cdsOut) *cdsOut = cds;
    return service;
  }
  void Load(const std::string& text) {
    editor.LoadText(text);
    int32_t last = editor.LineCount() - 1;
    ASSERT_TRUE(editor.SetCaret(last, int32_t(editor.Line(last).size())));
  }
};

TEST_F(CompleteHost, TheClassIsRegisteredUnderBothProgIdsAndCreatedByThem) {
  // A braced GUID has 38 characters: 32 hex digits, 4 hyphens and 2 braces. The 39th place is for
  // the terminator.
  char clsidText[39];
  guidFormat(CLSID_CodeComplete, clsidText);
  const std::string key = std::string("CLSID\\") + clsidText;
  HKEY k = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  char text[256];
  DWORD type = 0, size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(text), "CodeComplete Object");
  RegCloseKey(k);
  for (const char16_t* progId : {u"Codemere.CodeComplete.12.0", u"Codemere.CodeComplete"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_CodeComplete);
  }
  ICodeComplete* service = Create<ICodeComplete>(u"Codemere.CodeComplete.12.0");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE) << "a live object holds the module";
  ComRef<IProvideClassInfo2> info;
  ASSERT_EQ(service->QueryInterface(IProvideClassInfo2::IID_, info.putVoid()), S_OK);
  GUID source{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == _ICodeCompleteEvents::IID_);
  ComRef<ISupportErrorInfo> errors;
  ASSERT_EQ(service->QueryInterface(ISupportErrorInfo::IID_, errors.putVoid()), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(ICodeComplete::IID_), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(ICodeMetadata::IID_), S_FALSE);
  ComRef<IConnectionPointContainer> points;
  ASSERT_EQ(service->QueryInterface(IConnectionPointContainer::IID_, points.putVoid()), S_OK);
  ComRef<IConnectionPoint> events;
  EXPECT_EQ(points->FindConnectionPoint(_ICodeCompleteEvents::IID_, events.put()), S_OK);
  // These references hold the module's objects too, so they go first. The fixture's list is then
  // emptied so that it keeps no pointer to the object that the explicit Release destroys. With a
  // reference left over, the last check would still see S_FALSE.
  info.reset();
  errors.reset();
  points.reset();
  events.reset();
  owned.clear();
  service->Release();
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(CompleteHost, FindDefinitionAnswersAnArrayOfSymbolLocationsThroughDispatch) {
  ICodeComplete* service = Create<ICodeComplete>(u"Codemere.CodeComplete");
  LPOLESTR name = const_cast<LPOLESTR>(u"finddefinition");
  DISPID id = 0;
  ASSERT_EQ(service->GetIDsOfNames(IUnknown::IID_, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  Text word("cBasket");
  // Without an editor the answer is left as it was.
  SAFEARRAY* untouched = reinterpret_cast<SAFEARRAY*>(0x1234);
  // The pointer value is a marker that is compared and never dereferenced. Finding it unchanged
  // shows that the call succeeded without writing its out parameter.
  EXPECT_EQ(service->FindDefinition(word.b, &untouched), S_OK);
  EXPECT_EQ(untouched, reinterpret_cast<SAFEARRAY*>(0x1234));
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(service, 1, {Str(word)}, &result), S_OK);
  EXPECT_EQ(result.parray, nullptr);
  VariantClear(&result);
  // With one but no database: an empty array of tSymbolLocation.
  service = Wired();
  ASSERT_EQ(Call(service, 1, {Str(word)}, &result), S_OK);
  // An array of records carries its IRecordInfo, so the element type can be checked by GUID
  // although there are no elements. SafeArrayGetRecordInfo hands out a reference, hence the
  // Release.
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  ASSERT_NE(result.parray, nullptr);
  EXPECT_EQ(result.parray->rgsabound[0].cElements, 0u);
  EXPECT_EQ(result.parray->rgsabound[0].lLbound, 0);
  IRecordInfo* info = nullptr;
  ASSERT_EQ(SafeArrayGetRecordInfo(result.parray, &info), S_OK);
  GUID guid{};
  info->GetGuid(&guid);
  EXPECT_TRUE(guid == cds::GUID_tSymbolLocation);
  info->Release();
  VariantClear(&result);
  BSTR huge = SysAllocStringLen(nullptr, 100000);
  for (int i = 0; i < 100000; ++i) huge[i] = u'a';
  SAFEARRAY* array = nullptr;
  EXPECT_EQ(service->FindDefinition(huge, &array), S_OK);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->rgsabound[0].cElements, 0u);
  SafeArrayDestroy(array);
  SysFreeString(huge);
  // Cleared because the array was just destroyed: a call that wrote nothing would otherwise leave
  // the old pointer and pass the null check. A null BSTR stands for an empty string, and it too
  // yields an array.
  array = nullptr;
  EXPECT_EQ(service->FindDefinition(nullptr, &array), S_OK);
  ASSERT_NE(array, nullptr);
  SafeArrayDestroy(array);
  EXPECT_EQ(Call(service, 1, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(service, 2, {Str(word)}), DISP_E_MEMBERNOTFOUND);
}

// The host's answer to quick info, as a host writes it.
struct QuickInfoHost final : ComObject<QuickInfoHost, _ICodeCompleteEvents> {
  // Each word asked about is recorded in order, and the one equal to symbol gets answer. For other
  // words the caller's string stays as it was.
  std::string symbol, answer;
  std::vector<std::string> asked;
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != DISPID_OnEvaluateQuickInfo) return S_OK;
    std::string seen;
    // Dispatch arguments arrive last first: rgvarg[1] is the word and rgvarg[0] the by-reference
    // BSTR for the answer. A null BSTR reads as an empty word.
    for (const char16_t* c = p->rgvarg[1].bstrVal; c && *c; ++c) seen += char(*c);
    asked.push_back(seen);
    if (seen == symbol) {
      BSTR* value = static_cast<BSTR*>(p->rgvarg[0].byref);
      SysFreeString(*value);
      *value = SysAllocString(std::u16string(answer.begin(), answer.end()).c_str());
    }
    return S_OK;
  }
};

TEST_F(CompleteHost, QuickInfoAndTheEntryRangeAnswerTheEditorsEvents) {
  ICodeComplete* service = Wired();
  ComRef<IConnectionPointContainer> points;
  ASSERT_EQ(service->QueryInterface(IConnectionPointContainer::IID_, points.putVoid()), S_OK);
  ComRef<IConnectionPoint> point;
  ASSERT_EQ(points->FindConnectionPoint(_ICodeCompleteEvents::IID_, point.put()), S_OK);
  auto* host = new QuickInfoHost;
  host->symbol = "oPanel.oButton";
  host->answer = "the button";
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<_ICodeCompleteEvents*>(host), &cookie), S_OK);
  Load("Get Value of oPanel.oButton.Value to x // note");
  // Column 16 lies in oPanel, which starts at 13. The service asks for that word, then for the
  // name grown by one dotted part, and stops at the first answer, so oPanel.oButton.Value is not
  // asked.
  EXPECT_EQ(editor.Fire28(0, 16), std::optional<std::string>("the button"));
  EXPECT_EQ(host->asked, (std::vector<std::string>{"oPanel", "oPanel.oButton"}));
  host->asked.clear();
  // No value means that the event was not answered, while an empty string is an answer with an
  // empty tip. Column 45 lies in the comment that starts at 39, and there the host is not even
  // asked.
  EXPECT_EQ(editor.Fire28(0, 45), std::nullopt) << "after //";
  EXPECT_TRUE(host->asked.empty());
  EXPECT_EQ(editor.Fire28(0, 6), std::optional<std::string>("")) << "no database: an empty tip";
  EXPECT_EQ(host->asked, (std::vector<std::string>{"Value"}));
  EXPECT_EQ(editor.Fire28(7, 2), std::nullopt) << "a line past the buffer";
  // A word of 100,000 characters, with a dot in every other place.
  std::string dotted;
  for (int i = 0; i < 50000; ++i) dotted += "a.";
  Load("Move " + dotted);
  host->asked.clear();
  EXPECT_EQ(editor.Fire28(0, 7), std::optional<std::string>(""));
  ASSERT_FALSE(host->asked.empty());
  // Nothing equals symbol here, so the search runs to its bound: 1 word + 64 longer names + 1
  // whole name = 66 questions, instead of one for each of the 50,000 parts.
  EXPECT_EQ(host->asked.size(), 66u) << "the word, the first 64 longer dotted names, then the whole";
  EXPECT_EQ(host->asked.back(), dotted);
  point->Unadvise(cookie);
  host->Release();

  ComRef<IEditorList> list;
  ASSERT_EQ(CoCreateInstance(CLSID_EditorList, nullptr, CLSCTX_ALL, IEditorList::IID_, list.putVoid()), S_OK);
  Load("Get Value of oPanel.oButton.Value to x // note");
  Text caption("Object get Members"), text("Value"), none("");
  list->SetCaption(caption.b);
  ComRef<IEditorListEntry> entry;
  ASSERT_EQ(list->AddEntry(text.b, none.b, 0, entry.put()), S_OK);
  ASSERT_TRUE(editor.SetCaret(0, 7));
  // The caret stands in the first Value, columns 4 to 8. The range runs from its start to the end
  // of the last Value, columns 28 to 32, so the end at 33 is exclusive.
  editctl::EditorHost::Span s = editor.Fire29(entry.get());
  EXPECT_EQ(s.start.line, 0);
  EXPECT_EQ(s.start.column, 4);
  EXPECT_EQ(s.end.line, 0);
  EXPECT_EQ(s.end.column, 33) << "the dotted object whole";
}

TEST_F(CompleteHost, ConnectRefusesWhatIsNoPartnerAndDisconnectAndSwapAnswerOk) {
  ICodeComplete* service = Create<ICodeComplete>(u"Codemere.CodeComplete");
  ICodeComplete* other = Create<ICodeComplete>(u"Codemere.CodeComplete");
  ComRef<ICDSConnection> link, otherLink;
  ASSERT_EQ(service->QueryInterface(ICDSConnection::IID_, link.putVoid()), S_OK);
  ASSERT_EQ(other->QueryInterface(ICDSConnection::IID_, otherLink.putVoid()), S_OK);
  EXPECT_EQ(link->Disconnect(), S_OK);
  EXPECT_EQ(link->Connect(nullptr), E_INVALIDARG);
  EXPECT_EQ(link->Connect(other), E_INVALIDARG) << "a service is no partner";
  EXPECT_EQ(link->Swap(otherLink.get()), S_OK);
  EXPECT_EQ(link->Swap(nullptr), S_OK);
}

TEST_F(CompleteHost, TheEditorsEventsReachTheServiceOnceItIsWired) {
  Load("Send Foo to oObj 1,");
  EXPECT_EQ(editor.Fire500().kind, 0) << "nobody listens yet";
  ICodeDataStructure* cds = nullptr;
  Wired(&cds);
  // Column 8 is the place just after Foo, which fills columns 5 to 7, and not the caret's column
  // 19.
  editctl::EditorControl::ContextAnswer a = editor.Fire500();
  EXPECT_EQ(a.kind, EDITOR_ANSWER_GIVEN);
  EXPECT_EQ(a.line, 0);
  EXPECT_EQ(a.column, 8);
  EXPECT_EQ(a.argumentIndex, 0);
  EXPECT_EQ(a.argumentStep, 1);
  // The answer marks the second parameter: "String sB" begins at 24 and stops before 33, so the
  // end is exclusive.
  editctl::EditorControl::ParameterAnswer p =
      editor.Fire501("Function Foo Integer iA String sB Returns Integer", 1, 1);
  EXPECT_EQ(p.kind, EDITOR_ANSWER_GIVEN);
  EXPECT_EQ(p.start, 24);
  EXPECT_EQ(p.end, 33);
  EXPECT_EQ(editor.Fire501("", 0, 1).kind, EDITOR_ANSWER_NONE);
  // Until the lists are filled every slot answers nothing: no list, but the
  // tree was brought up to date for it.
  Load("Object oShop is a cWindow\nEnd_Object\nSend ");
  EXPECT_EQ(editor.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  // Starts at 0 so that a non-zero handle must come from the call. It shows that the object was
  // parsed even though the list event gave null.
  OLE_HANDLE first = 0;
  ASSERT_EQ(cds->GetFirstChild(0, &first), S_OK);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(editor.Fire26(EDITOR_CMD_TIP, false, nullptr).get(), nullptr);
  Load("Send Foo to oObj ");
  editor.Fire500();
  EXPECT_EQ(editor.Fire26(EDITOR_CMD_TIP, true, nullptr).get(), nullptr);
  editor.Type(".");
  EXPECT_EQ(editor.ShownList(), nullptr);
}

}  // namespace
