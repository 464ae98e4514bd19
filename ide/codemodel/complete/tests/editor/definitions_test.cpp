// Find definition and quick info on a workspace database and the edited
// tree: the locations in file and line order, the host asked first for the
// tip, then the declarations and signatures joined.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "com/ComRecords.h"
#include "platform/com/comobject.h"

namespace completetest {
namespace {

using Lines = std::vector<std::string>;

const char kDefs[] =
    "Class Customer is a cObject\n"         // 0
    "    Function Name Returns String\n"    // 1
    "    End_Function\n"                    // 2
    "    Procedure Set Name String sV\n"    // 3
    "    End_Procedure\n"                   // 4
    "    Procedure Name Integer iA\n"       // 5
    "    End_Procedure\n"                   // 6
    "End_Class\n"                           // 7
    "Object oShared is a cObject\n"         // 8
    "End_Object\n"                          // 9
    "Object oPanel is a cObject\n"          // 10
    "    Object oButton is a cObject\n"     // 11
    "    End_Object\n"                      // 12
    "End_Object\n"                          // 13
    "Class cText is a cObject\n"            // 14
    "    Function Trim String s Returns String\n"  // 15
    "    End_Function\n"                    // 16
    "End_Class\n";                          // 17

const char kApp[] =
    "Use Defs\n"                            // 0
    "Use alpha\n"                           // 1
    "Object oMain is a Customer\n"          // 2
    "End_Object\n"                          // 3
    "Procedure Run Integer oShared\n"       // 4
    "    Send Name of oMain 1 // Name\n"    // 5
    "    Move (Name(oMain)) to x\n"         // 6
    "    Move \"Name to x\n"                // 7
    "    Move (Trim(x)) to x\n"             // 8
    "    Get Value of oPanel.oButton.Value to x\n"  // 9
    "End_Procedure\n"                       // 10
    "Object oTyped is a cObject\n"          // 11
    "End_Object\n"                          // 12
    "Move (Length(x)) to x\n";              // 13

// The host's side: notes each symbol asked for and answers one of them.
struct TipHost final : ComObject<TipHost, _ICodeCompleteEvents> {
  std::string symbol, answer;
  Lines asked;
  ICDSConnection* disconnect = nullptr;  // disconnected when asked
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != DISPID_OnEvaluateQuickInfo) return S_OK;
    const std::string seen = Narrow(p->rgvarg[1].bstrVal);
    asked.push_back(seen);
    if (disconnect) disconnect->Disconnect();
    if (seen == symbol) {
      BSTR* value = static_cast<BSTR*>(p->rgvarg[0].byref);
      SysFreeString(*value);
      *value = utils::ToBSTR(answer);
    }
    return S_OK;
  }
};

class Definitions : public Workspace {
 protected:
  TipHost* tipHost = nullptr;
  ComRef<IConnectionPoint> point;
  std::uint32_t cookie = 0;
  void SetUp() override {
    Workspace::SetUp();
    if (HasFatalFailure()) return;
    service->realSlots = true;
    Write("ws/Defs.pkg", kDefs);
    Write("ws/alpha.pkg", "\nObject oShared is a cObject\nEnd_Object\nClass customer is a cObject\nEnd_Class\n");
    Write("ws/App.pkg", kApp);
    Open({"App"});
    tipHost = new TipHost;
    ASSERT_EQ(service->FindConnectionPoint(_ICodeCompleteEvents::IID_, point.put()), S_OK);
    ASSERT_EQ(point->Advise(static_cast<_ICodeCompleteEvents*>(tipHost), &cookie), S_OK);
    Edit(kApp, 0, 0);
  }
  void TearDown() override {
    if (point) point->Unadvise(cookie);
    if (tipHost) tipHost->Release();
    point.reset();
    Workspace::TearDown();
  }
  // "file:line:description" per record of FindDefinition's array.
  Lines Find(const std::string& word) {
    SAFEARRAY* array = nullptr;
    BSTR w = utils::ToBSTR(word);
    EXPECT_EQ(service->FindDefinition(w, &array), S_OK);
    SysFreeString(w);
    Lines out;
    if (!array) return {"no array"};
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    auto* records = static_cast<cds::tSymbolLocation*>(data);
    for (std::uint32_t i = 0; i < array->rgsabound[0].cElements; ++i)
      out.push_back(Narrow(records[i].file) + ":" + std::to_string(records[i].line) + ":" +
                    Narrow(records[i].description));
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    return out;
  }
};

TEST_F(Definitions, LocationsFromTheDatabaseTheTreeAndTheLocalsInFileAndLineOrder) {
  struct Case {
    const char* word;
    Lines found;
  };
  const Case cases[] = {
      // Two files, ordered without regard to case ("alpha" before "Defs").
      {"oShared", {"alpha.pkg:1:Object oShared", "App.pkg:4:Integer oShared", "Defs.pkg:8:Object oShared"}},
      // The database's and the tree's location of one declaration are one.
      {"oMain", {"App.pkg:2:Object oMain"}},
      // Only in the edited text so far.
      {"oTyped", {"App.pkg:11:Object oTyped"}},
      // A class of two files: both.
      {"u_Customer", {"alpha.pkg:3:Class Customer", "Defs.pkg:0:Class Customer"}},
      {"CUSTOMER", {"alpha.pkg:3:Class CUSTOMER", "Defs.pkg:0:Class CUSTOMER"}},
      {"get_Name", {"Defs.pkg:1:Function Name in class Customer"}},
      {"set_name", {"Defs.pkg:3:Procedure Set name in class Customer"}},
      {"nowhere", {}},
      {"", {}},
  };
  host.SetCaret(5, 4);  // in procedure Run: its parameter is a local symbol
  for (const Case& c : cases) EXPECT_EQ(Find(c.word), c.found) << c.word;
  // The database follows the edited text: both see the object moved.
  Edit(std::string("\n") + kApp, 6, 4);
  EXPECT_EQ(Find("oMain"), (Lines{"App.pkg:3:Object oMain"}));
  EXPECT_EQ(Find("oShared"), (Lines{"alpha.pkg:1:Object oShared", "App.pkg:5:Integer oShared", "Defs.pkg:8:Object oShared"}));
}

TEST_F(Definitions, WithoutADatabaseTheArrayIsEmpty) {
  service->Disconnect();
  ComRef<ICodeMetadata> bare;
  ASSERT_EQ(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, bare.putVoid()), S_OK);
  ASSERT_EQ(service->Connect(bare.get()), S_OK);
  ASSERT_EQ(service->Connect(cds.get()), S_OK);
  EXPECT_EQ(Find("oShared"), Lines{"no array"}) << "no editor: the answer stays as it was";
  ASSERT_EQ(service->Connect(host.Control()), S_OK);
  EXPECT_EQ(Find("oShared"), Lines{});
  EXPECT_TRUE(service->FindDefinitionLocations("oShared").empty());
}

TEST_F(Definitions, QuickInfoAsksTheHostForTheWordAndEachLongerDottedName) {
  // After "//" and inside an unclosed literal: no tip, nobody asked.
  EXPECT_EQ(host.Fire28(5, 30), std::nullopt);
  EXPECT_EQ(host.Fire28(7, 12), std::nullopt);
  EXPECT_TRUE(tipHost->asked.empty());
  // Nobody answers: all three names, then the declarations.
  EXPECT_EQ(host.Fire28(9, 18), std::optional<std::string>("Object oPanel"));
  EXPECT_EQ(tipHost->asked, (Lines{"oPanel", "oPanel.oButton", "oPanel.oButton.Value"}));
  tipHost->asked.clear();
  tipHost->symbol = "oPanel.oButton";
  tipHost->answer = "the button";
  EXPECT_EQ(host.Fire28(9, 18), std::optional<std::string>("the button"));
  EXPECT_EQ(tipHost->asked, (Lines{"oPanel", "oPanel.oButton"}));
  // The word is the whole name: asked once.
  tipHost->asked.clear();
  EXPECT_EQ(host.Fire28(9, 32), std::optional<std::string>(""));
  EXPECT_EQ(tipHost->asked, (Lines{"oPanel.oButton.Value"}));
  // The host's answer for the word itself wins.
  tipHost->asked.clear();
  tipHost->symbol = "Name";
  tipHost->answer = "from the host";
  EXPECT_EQ(host.Fire28(5, 10), std::optional<std::string>("from the host"));
  EXPECT_EQ(tipHost->asked, (Lines{"Name"}));
}

TEST_F(Definitions, QuickInfoJoinsDeclarationsAndSignaturesSortedAndOnce) {
  struct Case {
    int32_t line, column;
    const char* tip;
  };
  const Case cases[] = {
      // Outside "(": the get, set and send forms of the method.
      {5, 10, "Function Name returns String\n \nProcedure Name Integer iA\n \nProcedure Set Name String sV"},
      // Inside "(": the get form only, as an expression calls it.
      {6, 13, "Name(Object) returns String"},
      // With the built-in functions of the name.
      {8, 14, "Trim(Object, String s) returns String\n \nTrim(String s) returns String"},
      // A built-in function alone still has its signature inside "(".
      {13, 9, "Length(String s) returns Integer"},
      // Two files declare it, the local parameter too: each text once, sorted.
      {4, 28, "Integer oShared\n \nObject oShared"},
      {2, 22, "Class Customer"},  // two files, one text
      {6, 26, ""},  // x: nothing
  };
  host.SetCaret(5, 4);  // the local symbols are those of the method at the caret
  for (const Case& c : cases)
    EXPECT_EQ(host.Fire28(c.line, c.column), std::optional<std::string>(c.tip)) << c.line << ":" << c.column;
  // Outside the method the parameter is no declaration.
  host.SetCaret(0, 0);
  EXPECT_EQ(host.Fire28(4, 28), std::optional<std::string>("Object oShared"));
}

// A host that disconnects the service while it is asked: no tip, and the
// handler reads nothing more through the connections it had.
TEST_F(Definitions, QuickInfoEndsWhenTheHostDisconnectsTheService) {
  tipHost->disconnect = service;
  EXPECT_EQ(host.Fire28(9, 18), std::nullopt);
  EXPECT_EQ(tipHost->asked, Lines{"oPanel"});
}

}  // namespace
}  // namespace completetest
