// The walks of the edited tree (object names, declarations of a word) and
// the method and object lists where the tool cannot show them: empty lists
// with a caption, and "Self" in a browse list by where the caret stands.
// The slots are called as the service's own (the fixture's service answers
// the list display's calls itself).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "hintwise/BuiltinFunctions.h"

namespace completetest {
namespace {

// The number after each line is its zero-based index, which the expected locations below use, so
// an inserted line shifts them all. The names collide on purpose: oPanel and OPANEL differ only in
// case, and "value" is a Set procedure, an object, a function inside that object and a global
// function.
const char kTree[] =
    "Class cBox is a cObject\n"                  // 0
    "    Object oInClass is a cObject\n"         // 1
    "    End_Object\n"                           // 2
    "End_Class\n"                                // 3
    "Procedure Outside\n"                        // 4
    "    Object oInProc is a cObject\n"          // 5
    "    End_Object\n"                           // 6
    "End_Procedure\n"                            // 7
    "Object oPanel is a cObject\n"               // 8
    "    Procedure Set Value Integer iV\n"       // 9
    "    End_Procedure\n"                        // 10
    "    Object oDeep is a cObject\n"            // 11
    "        Object value is a cObject\n"        // 12
    "            Function Value Returns Integer\n"  // 13
    "            End_Function\n"                 // 14
    "        End_Object\n"                       // 15
    "    End_Object\n"                           // 16
    "End_Object\n"                               // 17
    "Object OPANEL is a cObject\n"               // 18
    "End_Object\n"                               // 19
    "Function Value Returns Integer\n"           // 20
    "End_Function\n"                             // 21
    "Move 1 to x\n";                             // 22

TEST_F(Workspace, WalksReachObjectsInsideObjectsOnly) {
  Write("ws/App.pkg", "Move 1 to x\n");
  Open({"App"});
  Edit(kTree, 22, 0);
  const cmd::NameSet names = service->GetDocumentObjectNames();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"oDeep", "oPanel", "value"}));

  cds::CDocument* document = CodeDataStructureDocument(cds.get());
  ASSERT_NE(document, nullptr);
  using L = hintwise::SymbolLocation;
  struct Case {
    const char* word;
    std::vector<L> found;
  };
  const Case cases[] = {
      {"value",
       {L{2, "App.pkg", 9, "Procedure Set Value in object oPanel"}, L{6, "App.pkg", 12, "Object value"},
        L{2, "App.pkg", 13, "Function Value in object value"}, L{2, "App.pkg", 20, "Function Value"}}},
      {"OPANEL", {L{6, "App.pkg", 8, "Object oPanel"}, L{6, "App.pkg", 18, "Object OPANEL"}}},
      {"oInClass", {}},
      {"oInProc", {}},
      {"outside", {L{2, "App.pkg", 4, "Procedure Outside"}}},
  };
  for (const Case& c : cases) {
    // A new vector for each word keeps the locations of one case out of the next comparison.
    std::vector<L> found;
    service->FindDocumentDefinitions(found, metadata.get(), c.word, *document, *document->Root());
    EXPECT_EQ(found, c.found) << c.word;
  }
  // A file outside the search path: the candidates stay, without a file.
  BSTR outside = SysAllocString(u"C:\\elsewhere\\App.pkg");
  cds->put_FileName(outside);
  SysFreeString(outside);
  std::vector<L> found;
  service->FindDocumentDefinitions(found, metadata.get(), "oDeep", *document, *document->Root());
  EXPECT_EQ(found, (std::vector<L>{L{6, "", 11, "Object oDeep"}}));
}

TEST_F(Workspace, WalksOfAnEmptyTree) {
  Write("ws/App.pkg", "\n");
  Open({"App"});
  Edit("", 0, 0);
  EXPECT_TRUE(service->GetDocumentObjectNames().empty());
  std::vector<hintwise::SymbolLocation> found;
  cds::CDocument* document = CodeDataStructureDocument(cds.get());
  // An empty text still has to give a document, since its root is dereferenced in the next call;
  // what is empty is the tree, not the pointer.
  ASSERT_NE(document, nullptr);
  service->FindDocumentDefinitions(found, metadata.get(), "x", *document, *document->Root());
  EXPECT_TRUE(found.empty());
}

const char kSelf[] =
    "Use Lib\n"                           // 0
    "Class cMine is a cPanel\n"           // 1
    "    Procedure Run\n"                 // 2
    "    End_Procedure\n"                 // 3
    "End_Class\n"                         // 4
    "Class cOther is a cHidden\n"         // 5
    "End_Class\n"                         // 6
    "Class cLost is a cNowhere\n"         // 7
    "End_Class\n"                         // 8
    "Object oPanel is a cPanel\n"         // 9
    "    Procedure Mine\n"                // 10
    "    End_Procedure\n"                 // 11
    "End_Object\n"                        // 12
    "Move 1 to x\n";                      // 13

TEST_F(Workspace, SelfListsAndTheirCaptions) {
  // cPanel has a public procedure, a private one and a public function, so a list shows both the
  // filter by kind and the one by visibility. cHidden has nothing but a private procedure, which
  // leaves its list empty although the class is known.
  Write("ws/Lib.pkg",
        "Class cPanel is a cObject\n    Procedure Show\n    End_Procedure\n"
        "    { Visibility = Private }\n    Procedure Secret\n    End_Procedure\n"
        "    Function Area Integer a Integer b Returns Number\n    End_Function\n"
        "End_Class\n"
        "Class cHidden is a cObject\n    { Visibility = Private }\n    Procedure Inner\n    End_Procedure\n"
        "End_Class\n");
  Write("ws/App.pkg", kSelf);
  Open({"Lib", "App"});
  struct Case {
    int32_t line;
    int prefix;
    bool overrides;
    std::vector<std::string> texts;
    const char* caption;
  };
  const Case cases[] = {
      // In an object: its class's public members, not the object's own.
      {10, cmd::mpMsg, false, {"Show"}, ""},
      {2, cmd::mpMsg, true, {"Show"}, "Method Overrides"},
      {2, cmd::mpGet, true, {"Area"}, "Method Overrides"},
      // Only private methods: empty but captioned.
      {5, cmd::mpMsg, true, {}, "Method Overrides"},
      {5, cmd::mpMsg, false, {}, ""},
      // An unknown class: empty, no error.
      {7, cmd::mpMsg, true, {}, "Method Overrides"},
      // Outside every declaration: empty without caption.
      {13, cmd::mpMsg, false, {}, ""},
      {13, cmd::mpMsg, true, {}, ""},
  };
  for (const Case& c : cases) {
    Edit(kSelf, c.line, 0);
    hintwise::MethodRefAction action;
    action.methodKind = c.prefix;
    action.o1 = true;
    action.o2 = c.overrides;
    action.o5 = action.o6 = action.o7 = true;
    ListRequest request;
    const CompletionList list = service->CodeComplete::OnMethodRef(action, &request);
    std::vector<std::string> texts;
    for (const CompletionItem& item : list.items) texts.push_back(item.text);
    EXPECT_EQ(texts, c.texts) << c.line;
    EXPECT_EQ(list.caption, c.caption) << c.line;
  }
  // This is the caret of the "Area" row above, now checked for what the entry inserts rather than
  // for its name.
  Edit(kSelf, 2, 0);
  hintwise::MethodRefAction action;
  action.methodKind = cmd::mpGet;
  action.o1 = action.o2 = action.o5 = true;
  ListRequest request;
  const CompletionList list = service->CodeComplete::OnMethodRef(action, &request);
  ASSERT_EQ(list.items.size(), 1u);
  // An override inserts the whole signature, parameters and return type included. Lib.pkg writes
  // "Returns" but the entry says "returns", so the text is put together from the declaration and
  // not copied from the source line.
  EXPECT_EQ(list.items[0].insertText, "Area Integer a Integer b returns Number");
  EXPECT_EQ(list.items[0].image, 12);
}

TEST_F(Workspace, SelfInABrowseListOnlyInsideAClassOrObject) {
  Write("ws/App.pkg", kSelf);
  Open({"App"});
  struct Case {
    int32_t line;
    bool browseList;
    bool self;
  };
  const Case cases[] = {{13, false, true}, {13, true, false}, {10, true, true}, {2, true, true}};
  for (const Case& c : cases) {
    Edit(kSelf, c.line, 0);
    hintwise::ObjectRefAction action;
    action.option1 = true;
    action.browseList = c.browseList;
    ListRequest request;
    const CompletionList list = service->CodeComplete::OnObjectRef(action, &request);
    // The test must stop on an empty list, because front() and back() have no defined result
    // there.
    ASSERT_FALSE(list.items.empty()) << c.line;
    EXPECT_EQ(list.items.front().text, "oPanel");
    // "Self" is looked for at the end only, as it follows the objects when it is offered.
    EXPECT_EQ(list.items.back().text == "Self", c.self) << c.line << " " << c.browseList;
    EXPECT_EQ(list.items.front().chainsList, c.browseList);
    // An entry of a browse list inserts its own name and chains a further list; in the plain list
    // the insert text stays empty.
    EXPECT_EQ(list.items.front().insertText, c.browseList ? "oPanel" : "");
  }
}

TEST_F(Workspace, ListsWithoutADatabase) {
  Write("ws/App.pkg", kSelf);
  Open({"App"});
  // The caret is inside oPanel, a place where the tests above do get entries, so the empty lists
  // below are due to the missing database and not to a missing scope.
  Edit(kSelf, 10, 0);
  // A metadata object without a database in place of the workspace's.
  ComRef<ICodeMetadata> none;
  ASSERT_EQ(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, none.putVoid()), S_OK);
  ASSERT_EQ(service->Connect(none.get()), S_OK);
  ListRequest request;
  EXPECT_TRUE(service->CodeComplete::OnMethodRef(hintwise::MethodRefAction{}, &request).items.empty());
  EXPECT_TRUE(service->CodeComplete::OnObjectRef(hintwise::ObjectRefAction{}, &request).items.empty());
  hintwise::VariableRefAction variables;
  // With every option on, no group of entries can be missing merely because it was not asked for.
  variables.option0 = variables.option1 = variables.option2 = variables.option3 = variables.option4 = true;
  EXPECT_TRUE(service->CodeComplete::OnVariableRef(variables, &request).items.empty());
  // The expression list still offers "Browse Objects" and the built-ins.
  hintwise::ExprRefAction expression;
  expression.listAfterPeriod = expression.option1 = expression.option2 = true;
  const CompletionList list = service->CodeComplete::OnExprRef(expression, &request);
  ASSERT_FALSE(list.items.empty());
  EXPECT_EQ(list.items.front().text, "Browse Objects");
  // One entry for "Browse Objects" and one for each built-in function: any further entry would
  // break the count. Taking the size from the table keeps the check valid when a function is
  // added.
  EXPECT_EQ(list.items.size(), 1u + hintwise::BuiltinFunctions.size());
}

}  // namespace
}  // namespace completetest
