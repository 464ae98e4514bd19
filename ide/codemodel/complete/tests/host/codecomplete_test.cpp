// The completion service as the development environment meets it: the
// component registered and loaded by name, the service, a code data
// structure and a metadata object created by ProgID, wired through
// ICDSConnection to an editor control, driven by the editor's events and
// called through IDispatch.
#include <gtest/gtest.h>

#include <string>

#include "com/CodeMetadata.h"
#include "com/tests/host/ComHost.h"
#include "complete/CodeComplete.h"
#include "ide/editctl/EditorHost.h"
#include "platform/com/comref.h"
#include "platform/com/guidtext.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {

using namespace comhost;
using namespace codemere;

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
  void TearDown() override {
    ComHost::TearDown();
    if (editorLibrary) platFreeModule(editorLibrary);
  }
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
    EXPECT_EQ(cds->QueryInterface(ICDSConnection::IID_, cdsLink.putVoid()), S_OK);
    EXPECT_EQ(cdsLink->Connect(editor.Control()), S_OK);
    EXPECT_EQ(service->QueryInterface(ICDSConnection::IID_, link.putVoid()), S_OK);
    EXPECT_EQ(link->Connect(editor.Control()), S_OK);
    EXPECT_EQ(link->Connect(metadata), S_OK);
    EXPECT_EQ(link->Connect(cds), S_OK);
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
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(service, 1, {Str(word)}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_RECORD);
  EXPECT_EQ(result.parray->rgsabound[0].cElements, 0u);
  IRecordInfo* info = nullptr;
  ASSERT_EQ(SafeArrayGetRecordInfo(result.parray, &info), S_OK);
  GUID guid{};
  info->GetGuid(&guid);
  EXPECT_TRUE(guid == cds::GUID_tSymbolLocation);
  info->Release();
  VariantClear(&result);
  EXPECT_EQ(Call(service, 1, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(service, 2, {Str(word)}), DISP_E_MEMBERNOTFOUND);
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
  editctl::EditorControl::ContextAnswer a = editor.Fire500();
  EXPECT_EQ(a.kind, EDITOR_ANSWER_GIVEN);
  EXPECT_EQ(a.line, 0);
  EXPECT_EQ(a.column, 8);
  EXPECT_EQ(a.argumentIndex, 0);
  EXPECT_EQ(a.argumentStep, 1);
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
