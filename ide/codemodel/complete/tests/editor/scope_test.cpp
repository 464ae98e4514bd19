// What the service reads of the edited tree at the caret: its node, the
// enclosing class or object, object declarations by name, the local
// symbols of the enclosing method and their definitions; and editor
// command 1001 in full (block and declaration completion, then the
// editor's tip and list commands).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceFixture.h"

namespace completetest {
namespace {

const char kMethods[] =
    "Procedure DoIt Integer iA String sName\n"  // 0
    "    Integer iCount\n"                       // 1
    "    String SNAME\n"                         // 2
    "    Struct tInner\n"                        // 3
    "        Integer iInStruct\n"                // 4
    "    End_Struct\n"                           // 5
    "    Number iCount\n"                        // 6
    "End_Procedure\n"                            // 7
    "Move 1 to x\n"                              // 8
    "Object oPanel is a cObject\n"               // 9
    "    Object oButton is a cObject\n"          // 10
    "        Function Calc Number nX Returns Integer\n"  // 11
    "            Integer[3] aiCells\n"           // 12
    "        End_Function\n"                     // 13
    "    End_Object\n"                           // 14
    "End_Object\n";                              // 15

// "name:line:type" per local symbol, in map order.
std::vector<std::string> Locals(const LocalSymbolMap& symbols) {
  std::vector<std::string> out;
  for (const auto& [key, info] : symbols)
    out.push_back(info.name + ":" + std::to_string(info.line) + ":" + cmd::FormatDataType(info.dataType));
  return out;
}

TEST_F(Workspace, LocalSymbolsOfTheMethodAtTheCaret) {
  Write("ws/App.pkg", "Move 1 to x\n");
  Open({"App"});
  using V = std::vector<std::string>;
  struct Case {
    int32_t line;
    V locals;
  };
  const Case cases[] = {
      // On the header line the procedure itself is the caret node; a local
      // differing from a parameter only in case replaces it, a later
      // declaration of a name an earlier one.
      {0, V{"iA:0:Integer", "iCount:6:Number", "SNAME:2:String"}},
      {2, V{"iA:0:Integer", "iCount:6:Number", "SNAME:2:String"}},
      // Inside a struct of the procedure: the procedure's own statements only.
      {4, V{"iA:0:Integer", "iCount:6:Number", "SNAME:2:String"}},
      {8, V{}},   // outside every method
      {9, V{}},   // in an object, not in a method
      {12, V{"aiCells:12:Integer[3]", "nX:11:Number"}},
  };
  for (const Case& c : cases) {
    Edit(kMethods, c.line, 0);
    EXPECT_EQ(Locals(service->GetLocalSymbols()), c.locals) << c.line;
  }

  // Definitions: the word in any case, the name as declared, the file as
  // the database names it.
  Edit(kMethods, 2, 0);
  std::vector<hintwise::SymbolLocation> found;
  service->FindLocalDefinitions(found, metadata.get(), "sname");
  service->FindLocalDefinitions(found, metadata.get(), "ICOUNT");
  service->FindLocalDefinitions(found, metadata.get(), "iInStruct");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (hintwise::SymbolLocation{3, "App.pkg", 2, "String SNAME"}));
  EXPECT_EQ(found[1], (hintwise::SymbolLocation{3, "App.pkg", 6, "Number iCount"}));
  // A file outside the search path: the location has no file.
  BSTR outside = SysAllocString(u"C:\\elsewhere\\App.pkg");
  cds->put_FileName(outside);
  SysFreeString(outside);
  found.clear();
  service->FindLocalDefinitions(found, metadata.get(), "iA");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (hintwise::SymbolLocation{3, "", 0, "Integer iA"}));
  found.clear();
  service->FindLocalDefinitions(found, nullptr, "iA");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "");
}

TEST_F(Workspace, TheCaretNodeAndTheObjectsOfTheTree) {
  Write("ws/App.pkg", "Move 1 to x\n");
  Open({"App"});
  struct Case {
    int32_t line;
    const char* node;  // the caret node's name, "" none
    bool inClassOrObject;
  };
  const Case cases[] = {
      {0, "DoIt", false},     {3, "tInner", false},  {4, "iInStruct", false}, {8, "", false},
      {10, "oButton", true},  {11, "Calc", true},    {12, "aiCells", true},    {15, "oPanel", true},
  };
  for (const Case& c : cases) {
    Edit(kMethods, c.line, 0);
    const cds::Node* node = service->GetCaretNode();
    EXPECT_EQ(node ? node->name : "", c.node) << c.line;
    EXPECT_EQ(service->IsCaretInClassOrObject(), c.inClassOrObject) << c.line;
  }
  // Objects of the tree by name, nested ones too.
  ASSERT_NE(service->FindDocumentObject("OBUTTON"), nullptr);
  EXPECT_EQ(service->FindDocumentObject("OBUTTON")->name, "oButton");
  EXPECT_NE(service->FindDocumentObject("oPanel"), nullptr);
  EXPECT_EQ(service->FindDocumentObject("oMissing"), nullptr);
}

TEST_F(Service, WithoutATreeThereIsNoCaretScope) {
  ASSERT_EQ(service->Connect(host.Control()), S_OK);  // an editor only
  host.LoadText("Procedure DoIt Integer iA\nEnd_Procedure\n");
  EXPECT_EQ(service->GetCaretNode(), nullptr);
  EXPECT_FALSE(service->IsCaretInClassOrObject());
  EXPECT_EQ(service->FindDocumentObject("oPanel"), nullptr);
  EXPECT_TRUE(service->GetLocalSymbols().empty());
}

// Command 1001: block completion, declaration completion, then the tip and
// list commands, in that order, the list requests counting as automatic.
TEST_F(Workspace, TheBlankCommandCompletesThenAsksForTipAndList) {
  Write("ws/Lib.pkg",
        "Class cBase is a cObject\n"
        "    Procedure OnClick Integer iX Integer iY\n"
        "    End_Procedure\n"
        "End_Class\n");
  Write("ws/App.pkg", "Use Lib\n");
  Open({"Lib", "App"});
  const std::string text = "Use Lib\nObject oPanel is a cBase\n    Procedure OnClick xyz\nEnd_Object\n";
  for (bool active : {false, true}) {
    Edit(text, 2, 22);
    service->SetCommandActive(active);
    service->calls.clear();
    host.ClearCalls();
    host.Editor().FireCommand(EDITOR_CMD_BLANK_TYPED);
    EXPECT_EQ(host.Line(2), "    Procedure OnClick Integer iX Integer iY");
    EXPECT_EQ(service->CommandActive(), active);
    std::vector<std::string> ops;
    for (const editctl::EditorCall& c : host.Calls()) {
      if (c.op == editctl::EditorOp::CreateWordCursor) ops.push_back("cursor");
      if (c.op == editctl::EditorOp::ReplaceText) ops.push_back("replace");
      // Each list command without its optional argument.
      if (c.op == editctl::EditorOp::ExecuteCommand)
        ops.push_back(std::to_string(c.a) + (c.b ? "" : " with an argument"));
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"cursor", "replace", "262", "259"}));
    for (const TestComplete::SlotCall& call : service->calls) EXPECT_TRUE(call.automatic) << call.slot;
  }
}

// Slot 8 answers nothing without an open database, built-in functions
// included; an empty buffer gives no scope, no completion and no tip.
TEST_F(Service, TipsNeedAnOpenDatabase) {
  Wire();
  hintwise::ParameterInfoAction action;
  action.name = "Left";
  action.nested = true;
  ListRequest request;
  EXPECT_TRUE(service->CodeComplete::OnParameterInfo(action, &request).items.empty());
}

TEST_F(Workspace, AnEmptyBufferChangesNothing) {
  Write("ws/App.pkg", "Move 1 to x\n");
  Open({"App"});
  Edit("", 0, 0);
  host.ClearCalls();
  host.Editor().FireCommand(EDITOR_CMD_BLANK_TYPED);
  host.Editor().FireKey(EDITOR_KEY_LINE_FEED, 0);
  EXPECT_EQ(host.Text(), "");
  for (const editctl::EditorCall& c : host.Calls()) {
    EXPECT_NE(c.op, editctl::EditorOp::InsertLine);
    EXPECT_NE(c.op, editctl::EditorOp::ReplaceText);
  }
  EXPECT_EQ(service->GetCaretNode(), nullptr);
  EXPECT_TRUE(service->GetLocalSymbols().empty());
  hintwise::ParameterInfoAction action;
  action.name = "Missing";
  ListRequest request;
  EXPECT_TRUE(service->CodeComplete::OnParameterInfo(action, &request).items.empty());
  action.name = "left";
  action.nested = true;
  const hintwise::CompletionList tip = service->CodeComplete::OnParameterInfo(action, &request);
  ASSERT_EQ(tip.items.size(), 1u);
  EXPECT_EQ(tip.items[0].text, "left");
  EXPECT_EQ(tip.items[0].description, "Left(String s, Integer iNumChars) returns String");
  EXPECT_EQ(tip.items[0].image, 12);
  EXPECT_EQ(tip.caption, "");
}

}  // namespace
}  // namespace completetest
