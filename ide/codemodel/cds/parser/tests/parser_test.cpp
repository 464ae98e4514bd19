/*
 * Runs CParser over short source texts and checks the node tree, line positions, error count and
 * messages that come out. Parsed ties the parts together: its constructor parses the text into a
 * RecordingDocument over its own line map, and Child, Count and Lines then read the finished tree.
 * Lines read from the tree are 0-based, while those recorded by the handler are 1-based, so one
 * place shows as 3 in the first and 4 in the second. The later tests build document and parser
 * themselves, because they look at exceptions, at the scanner's claim, or at a second parse
 * started while the first is running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "cds/parser/Scanner.h"

namespace {

using namespace cds;
using parser::CParser;

// A document that also keeps the errors and messages the parser reports.
class RecordingDocument : public CDocument {
 public:
  using CDocument::CDocument;
  // Keeps name and 1-based line in one string, such as "cA@4", so a single vector comparison
  // checks which blocks failed, where, and in what order.
  void OnParseError(Node* node, std::int32_t line) override {
    errors.push_back(node->name + "@" + std::to_string(line));
  }
  void OnParseMessage(std::int32_t line, const std::string& message) override {
    messages.push_back(std::to_string(line) + ": " + message);
  }
  std::vector<std::string> errors;
  std::vector<std::string> messages;
};

// Knows a fixed list of type names.
class TypeAssist : public parser::CParserAssist {
 public:
  // The match ignores case. Any other type name in a test text has to be declared by the text
  // itself before a declaration with it is recognised.
  bool IsTypeName(const std::string& name) override {
    return utils::striequal(name, "String") || utils::striequal(name, "Integer");
  }
  const parser::ConditionalSymbols* GetConditionalSymbols() override { return nullptr; }
};

// One finished parse with everything it left behind. The tree, the line map and the counters stay
// readable as long as this object lives.
struct Parsed {
  // Has to stand before doc, which is built with its address. Members are destroyed in reverse
  // order, so the map also outlives the document.
  CStaticLineDataMap map;
  RecordingDocument doc{&map};
  bool result = false;
  std::int32_t errorCount = 0;

  Parsed(const std::string& text, parser::CParserAssist* assist = nullptr, bool abort = false) {
    CParser p(&doc, assist);
    p.abortOnError = abort;
    result = p.ParseBuffer(doc.Root(), text.data(), text.size());
    // The parser ends with this constructor, so its count is copied out here, while the nodes live
    // on under the document's root.
    errorCount = p.errorCount;
  }

  // Walks the sibling chain from the first child, taking the root when no parent is given. An
  // index past the last child gives null.
  Node* Child(std::size_t i, const NonLeafNode* parent = nullptr) {
    const Node* c = (parent ? parent : doc.Root())->firstChild.get();
    while (c && i--) c = c->nextSibling.get();
    return const_cast<Node*>(c);
  }
  std::size_t Count(const NonLeafNode* parent = nullptr) {
    std::size_t n = 0;
    for (const Node* c = (parent ? parent : doc.Root())->firstChild.get(); c; c = c->nextSibling.get()) ++n;
    return n;
  }
  // The node's four lines, 0-based, -1 for none.
  std::vector<std::int32_t> Lines(const Node* n) {
    // Id 0 marks a line that was never set. It is turned into -1 here and not looked up in the
    // map.
    auto line = [&](std::int32_t id) { return id == 0 ? -1 : map.FindLine(id); };
    // Only blocks carry a header end and a footer start. A leaf therefore shows -1 in the two
    // middle places, as in {0, -1, -1, 0} for a statement on the first line.
    auto* list = dynamic_cast<const NonLeafNode*>(n);
    return {line(n->startLineId), list ? line(list->endHeaderLineId) : -1,
            list ? line(list->startFooterLineId) : -1, line(n->endLineId)};
  }
};

template <class T>
T& As(Node* n) {
  EXPECT_NE(dynamic_cast<T*>(n), nullptr);
  return *dynamic_cast<T*>(n);
}

using Lines = std::vector<std::int32_t>;
using Names = std::vector<std::string>;

TEST(Parser, ClassLinesAndSuperClass) {
  Parsed p("Class cButton is a cObject\n  Procedure DoIt\n  End_Procedure\nEnd_Class\nClass cRoot is a Null\nEnd_Class\n");
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.errorCount, 0);
  auto& c = As<ClassNode>(p.Child(0));
  EXPECT_EQ(c.name, "cButton");
  EXPECT_EQ(c.superClass, "cObject");
  EXPECT_EQ(p.Lines(&c), (Lines{0, 0, 3, 3}));
  EXPECT_EQ(p.Lines(p.Child(0, &c)), (Lines{1, 1, 2, 2}));
  auto& root = As<ClassNode>(p.Child(1));
  EXPECT_EQ(root.name, "cRoot");
  // "Null" as the superclass means that there is none, so the name is left empty and is not stored
  // as text.
  EXPECT_EQ(root.superClass, "");
}

// A class cannot hold another class, so the second Class closes the first one. That costs one
// error but loses neither class.
TEST(Parser, SecondClassBeforeEndClass) {
  const std::string text = "Class cA\n  Procedure P\n  End_Procedure\nClass cB\nEnd_Class\n";
  Parsed p(text);
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.errorCount, 1);
  EXPECT_EQ(p.doc.errors, (Names{"cA@4"}));
  ASSERT_EQ(p.Count(), 2u);
  EXPECT_EQ(p.Lines(p.Child(0)), (Lines{0, 0, -1, 2}));  // ends on the line before the second Class
  EXPECT_EQ(p.Child(1)->name, "cB");
  EXPECT_EQ(p.Lines(p.Child(1)), (Lines{3, 3, 4, 4}));

  // With abortOnError the parse stops at that same first error. The class already in the tree
  // stays there, but cB is never added.
  Parsed aborted(text, nullptr, true);
  EXPECT_FALSE(aborted.result);
  EXPECT_EQ(aborted.errorCount, 1);
  EXPECT_EQ(aborted.Count(), 1u);
}

// Covers the places where Object is ignored, where it ends the open block, and where an activation
// line before it becomes part of the object.
TEST(Parser, ObjectsAndWhereTheyMayStand) {
  Parsed p(
      "Procedure P\n  Object oX is a cY\n  End_Object\nEnd_Procedure\n"
      "MXCreate_Menu 'File' oMenu is a cMenu\n  On_Item 'Open' Send DoOpen\n  Object oBad\n  End_Object\nEnd_Menu\n"
      "Deferred_View Activate_oV for ;\nObject oV is a cView\nCD_End_Object\n"
      "Activate_View Activate_oW\n\nObject oW is a cPanel\nEnd_Object\n"
      "CD_Popup_Object oPop is a cModal\nEnd_Object\n");
  ASSERT_EQ(p.Count(), 6u);
  auto& proc = As<ProcedureNode>(p.Child(0));
  // The inner End_Object has to be skipped together with its Object. The procedure still closes
  // normally, since the only error recorded for the whole text is the menu's.
  EXPECT_EQ(p.Count(&proc), 0u);  // ignored inside a procedure
  auto& menu = As<MenuNode>(p.Child(1));
  EXPECT_EQ(menu.itemText, "'File'");
  EXPECT_EQ(menu.name, "oMenu");
  EXPECT_EQ(menu.superClass, "cMenu");
  EXPECT_EQ(p.Lines(&menu), (Lines{4, 4, -1, 5}));  // ended by Object, with an error
  auto& item = As<MenuItemNode>(p.Child(0, &menu));
  EXPECT_EQ(item.name, "'Open'");
  EXPECT_EQ(item.message, "DoOpen");
  auto& bad = As<ObjectNode>(p.Child(2));  // the Object that ended the menu
  EXPECT_EQ(bad.name, "oBad");
  EXPECT_EQ(p.Lines(&bad), (Lines{6, 6, 7, 7}));
  // The End_Menu left over after oBad adds neither a node nor an error, so the menu is reported
  // once, at its forced end.
  EXPECT_EQ(p.doc.errors, (Names{"oMenu@7"}));

  auto& deferred = As<ObjectNode>(p.Child(3));
  EXPECT_EQ(deferred.objectSyntax, cdsObject_Deferred);
  EXPECT_EQ(deferred.activationMsg, "Activate_oV");
  EXPECT_EQ(deferred.name, "oV");
  EXPECT_EQ(deferred.superClass, "cView");
  EXPECT_EQ(p.Lines(&deferred), (Lines{9, 10, 11, 11}));
  auto& activate = As<ObjectNode>(p.Child(4));
  EXPECT_EQ(activate.objectSyntax, cdsObject_Normal);
  EXPECT_EQ(activate.activationMsg, "Activate_oW");
  EXPECT_EQ(activate.name, "oW");
  EXPECT_EQ(activate.superClass, "cPanel");
  EXPECT_EQ(p.Lines(&activate), (Lines{12, 14, 15, 15}));
  auto& popup = As<ObjectNode>(p.Child(5));
  EXPECT_EQ(popup.objectSyntax, cdsObject_CDPopup);
  EXPECT_EQ(popup.name, "oPop");
}

// Each header places its modifiers differently, so this pins which words are read as modifiers and
// which as parameter types or names.
TEST(Parser, MethodHeaders) {
  Parsed p(
      "Procedure Set Value Integer iNew\nEnd_Procedure\n"
      "Function Area Global Integer iW Integer iH Returns Integer\nEnd_Function\n"
      "Function Area Overloaded Global iW Returns Integer[5]\nEnd_Procedure\n"
      "Procedure Show Desktop For cView String[] ByRef sText\nEnd_Procedure\n"
      "Procedure_Section Body Global Integer x\nEnd_Procedure\n");
  ASSERT_EQ(p.Count(), 5u);
  auto& set = As<ProcedureNode>(p.Child(0));
  // "Set" directly after Procedure is a flag and not the name. The name is the word after it, here
  // "Value".
  EXPECT_TRUE(set.procedureSet);
  EXPECT_EQ(set.name, "Value");
  ASSERT_EQ(set.parameters.size(), 1u);
  EXPECT_EQ(set.parameters[0].parameterType.name, "Integer");
  EXPECT_EQ(set.parameters[0].name, "iNew");

  auto& area = As<FunctionNode>(p.Child(1));
  EXPECT_TRUE(area.global);
  EXPECT_FALSE(area.overloaded);
  ASSERT_EQ(area.parameters.size(), 2u);
  EXPECT_EQ(area.parameters[1].name, "iH");
  EXPECT_EQ(area.returnType.name, "Integer");

  auto& over = As<FunctionNode>(p.Child(2));
  EXPECT_TRUE(over.overloaded);
  // Once Overloaded has been read, the next word is no longer taken as a modifier. "Global iW"
  // thus becomes a parameter of type Global, where the function before it had Global as its flag.
  EXPECT_FALSE(over.global);
  ASSERT_EQ(over.parameters.size(), 1u);
  EXPECT_EQ(over.parameters[0].parameterType.name, "Global");
  EXPECT_EQ(over.parameters[0].name, "iW");
  EXPECT_EQ(over.returnType.arrayDims, (Names{"5"}));

  auto& show = As<ProcedureNode>(p.Child(3));
  EXPECT_FALSE(show.procedureSet);
  // "Desktop" is passed over, and the word after For goes to forClass. The parameters begin only
  // after that.
  EXPECT_EQ(show.forClass, "cView");
  ASSERT_EQ(show.parameters.size(), 1u);
  // Empty brackets still count as one dimension, kept as an empty string, so String[] can be told
  // from plain String.
  EXPECT_EQ(show.parameters[0].parameterType.arrayDims, (Names{""}));
  EXPECT_TRUE(show.parameters[0].byrefParameter);
  EXPECT_EQ(show.parameters[0].name, "sText");

  auto& section = As<ProcedureNode>(p.Child(4));
  EXPECT_EQ(section.name, "Body");
  // A Procedure_Section keeps only its name. "Global Integer x" sets no flag and makes no
  // parameter.
  EXPECT_FALSE(section.global);
  EXPECT_TRUE(section.parameters.empty());
  // Also covers the second Area function, which End_Procedure closes without an error.
  EXPECT_EQ(p.errorCount, 0);
}

TEST(Parser, SetStatements) {
  Parsed p("Object oA\n  Set Value Item 0 to 'x'\n  Set Location of oB to 1 2\n  Set Size to 10 Item 20\nEnd_Object\n");
  auto& obj = As<ObjectNode>(p.Child(0));
  // Three Set statements give two nodes, because the one with "of oB" addresses another object and
  // is left out.
  ASSERT_EQ(p.Count(&obj), 2u);
  auto& value = As<SetNode>(p.Child(0, &obj));
  EXPECT_EQ(value.name, "Value");
  // Values before "to" go to arguments1 and those after it to arguments2. The word Item only
  // separates them and is stored in neither list.
  EXPECT_EQ(value.arguments1, (Names{"0"}));
  EXPECT_EQ(value.arguments2, (Names{"'x'"}));
  auto& size = As<SetNode>(p.Child(1, &obj));
  EXPECT_TRUE(size.arguments1.empty());
  EXPECT_EQ(size.arguments2, (Names{"10", "20"}));
}

// Shows how the place of a declaration decides which words become variable names: "String sName
// 20" is written at file level, in a class and in a procedure.
TEST(Parser, VariableDeclarations) {
  TypeAssist assist;
  const std::string text =
      "String sName 20\nClass cA\n  String sName 20\n  Procedure P\n    String sName 20\n    Local Integer[3] i j\n  "
      "End_Procedure\nEnd_Class\nGlobal_Variable Integer iCount\nInteger iCount\n";
  Parsed p(text, &assist);
  ASSERT_EQ(p.Count(), 4u);
  auto& fileLevel = As<VariableDeclarationNode>(p.Child(0));
  EXPECT_TRUE(fileLevel.global);
  // Outside a procedure the 20 after the name is not taken as a variable. Inside one, each word on
  // the line goes into the list, so the same text there gives "sName" and "20".
  EXPECT_EQ(fileLevel.variableNames, (Names{"sName"}));
  auto& cls = As<ClassNode>(p.Child(1));
  EXPECT_EQ(As<VariableDeclarationNode>(p.Child(0, &cls)).variableNames, (Names{"sName"}));
  auto& proc = As<ProcedureNode>(p.Child(1, &cls));
  auto& local = As<VariableDeclarationNode>(p.Child(0, &proc));
  EXPECT_FALSE(local.global);
  EXPECT_EQ(local.variableNames, (Names{"sName", "20"}));
  auto& keyword = As<VariableDeclarationNode>(p.Child(1, &proc));
  EXPECT_EQ(keyword.dataType.name, "Integer");
  EXPECT_EQ(keyword.dataType.arrayDims, (Names{"3"}));
  EXPECT_EQ(keyword.variableNames, (Names{"i", "j"}));
  // A declaration of several variables takes the first one as its node name.
  EXPECT_EQ(keyword.name, "i");
  EXPECT_TRUE(As<VariableDeclarationNode>(p.Child(2)).global);
  EXPECT_EQ(As<VariableDeclarationNode>(p.Child(3)).name, "iCount");

  // Without an assistant Integer is not known as a type, and both lines are passed over like any
  // other unknown statement.
  Parsed plain("Integer iCount\nClass cA\n  Integer iCount\nEnd_Class\n");
  ASSERT_EQ(plain.Count(), 1u);  // no assistant: no declaration anywhere
  EXPECT_EQ(plain.Count(static_cast<NonLeafNode*>(plain.Child(0))), 0u);
}

// The assistant knows only String and Integer, so tPoint, tAlias and tNum can be recognised only
// if the parser remembers types from the struct, Define and #Replace statements above their use.
TEST(Parser, TypeNamesDeclaredInTheText) {
  TypeAssist assist;
  Parsed p(
      "Struct tPoint\n  Integer x\n  Integer y\nEnd_Struct\ntPoint ptA\nDefine tAlias for tPoint\ntAlias ptB\n"
      "#Replace tNum Integer\ntNum n\n#Replace Max 10\nMax m\n",
      &assist);
  ASSERT_EQ(p.Count(), 7u);
  auto& st = As<StructDeclarationNode>(p.Child(0));
  EXPECT_EQ(p.Count(&st), 2u);
  EXPECT_FALSE(As<VariableDeclarationNode>(p.Child(0, &st)).global);
  EXPECT_EQ(As<VariableDeclarationNode>(p.Child(1)).dataType.name, "tPoint");
  EXPECT_EQ(As<DefineNode>(p.Child(2)).value, "tPoint");
  EXPECT_EQ(As<VariableDeclarationNode>(p.Child(3)).dataType.name, "tAlias");
  EXPECT_EQ(As<ReplaceNode>(p.Child(4)).value, "Integer");
  EXPECT_EQ(As<VariableDeclarationNode>(p.Child(5)).dataType.name, "tNum");
  // A #Replace makes a type name only when its value is itself a type. Max stands for 10, so "Max
  // m" adds no eighth node.
  EXPECT_EQ(As<ReplaceNode>(p.Child(6)).name, "Max");  // "Max m" declares nothing
}

// Each case is one tag set followed by a Use statement, which shows that parsing goes on properly
// whether the set is kept or dropped.
TEST(Parser, TagSets) {
  struct Case {
    const char* text;
    const char* tags;     // "tag=value" list, empty when the set is dropped
    const char* message;  // or ""
  };
  const Case cases[] = {
      {"{ Category = 200, 100 }\n", "8192=13107300", ""},
      {"{ Category = 40000, 1 }\n", "8192=-1673527295", ""},
      {"{ Category = 1 Category = 2 Visibility += Private }\n", "1+=Private 8192=1", ""},
      {"{ OverrideProperty = Color Description = 'x' }\n", "2048=Color 33554432='x'", ""},
      {"{ NoDoc }\n", "16384=", ""},
      {"{ Visibility = Public Colour = 2 }\n", "",
       "1: Unknown metadata tag 'Colour', discarding entire metadata tag set"},
      {"{ Visibility = Public OverrideProperty = x }\n", "",
       "1: OverrideProperty metadata tag must be the first tag in the tag set, discarding entire metadata tag set"},
  };
  for (const auto& c : cases) {
    Parsed p(std::string(c.text) + "Use after\n");
    std::string tags;
    Node* first = p.Child(0);
    if (auto* set = dynamic_cast<MetaTagSetNode*>(first)) {
      EXPECT_EQ(set->name, "Metadata Tag Set");
      EXPECT_EQ(p.Lines(set), (Lines{0, -1, -1, 0}));
      // The entries come out in order of tag number, not of writing, which is why Visibility (1)
      // precedes Category (8192) in the third case.
      for (const auto& [tag, v] : set->metadataTags)
        tags += (tags.empty() ? "" : " ") + std::to_string(tag) + (v.appendValue ? "+=" : "=") + v.value;
      // A kept set is the first child and pushes the Use to second place. For a dropped set the
      // Use is already the first child.
      first = p.Child(1);
    }
    EXPECT_EQ(tags, c.tags) << c.text;
    EXPECT_EQ(p.doc.messages.empty() ? "" : p.doc.messages[0], c.message) << c.text;
    // Dropping a set is reported as a message only and does not count as a parse error.
    EXPECT_EQ(p.errorCount, 0);
    ASSERT_NE(first, nullptr) << c.text;
    EXPECT_EQ(first->name, "after") << c.text;  // the line after the set parses normally
  }
  // A tag set where statements ignore it does not swallow the lines after it.
  Parsed menu("MXCreate_Menu oM\n  { Visibility = Private }\n  On_Item 'a' Send b\nEnd_Menu\n");
  auto& m = As<MenuNode>(menu.Child(0));
  EXPECT_EQ(menu.Count(&m), 1u);
  EXPECT_EQ(menu.errorCount, 0);
}

// No assistant is passed, so this also shows that Property and External_Function read their types
// by position and need no list of known type names.
TEST(Parser, LeafStatements) {
  Parsed p(
      "Use 'My Lib.pkg' extra\n#Include Defs.inc\nDeclare_DataFile Customer\n"
      "Open Customer as Cust Mode DF_SHARE 2\nOpen Vendor\n"
      "External_Function GetTicks 'GetTickCount' Kernel32.dll Integer i Returns Integer\n"
      "Property Integer[2] piCount Private 0\n"
      "Class cA\n  Import_Class_Protocol cMixin\n  Property String psName 'x' ;\n    'continued'\nEnd_Class\n"
      "Object oA\n  Begin_Row\n    Entry_Item Customer.Name\n  End_Row\n"
      "  Embed_ActiveX_Resource Control\n  AAB+\n  /==\n  End_Embed_ActiveX_Resource\nEnd_Object\n");
  ASSERT_EQ(p.Count(), 9u);
  // The quotes stay part of the name and keep the space inside it. The word after the file name is
  // ignored.
  EXPECT_EQ(As<UseNode>(p.Child(0)).name, "'My Lib.pkg'");
  EXPECT_EQ(As<IncludeNode>(p.Child(1)).name, "Defs.inc");
  EXPECT_EQ(As<DeclareDataFileNode>(p.Child(2)).name, "Customer");
  auto& open = As<OpenNode>(p.Child(3));
  EXPECT_EQ(open.FileName, "Customer");
  // The name after "as" becomes the node name while FileName keeps the table. Without "as", as for
  // Vendor below, the file's own name is used.
  EXPECT_EQ(open.name, "Cust");
  EXPECT_EQ(open.tableMode, "DF_SHARE");
  EXPECT_EQ(open.bufferIndex, "2");
  EXPECT_EQ(As<OpenNode>(p.Child(4)).name, "Vendor");
  auto& ext = As<ExternalFunctionNode>(p.Child(5));
  EXPECT_EQ(ext.name, "GetTicks");
  EXPECT_EQ(ext.dllFunctionName, "'GetTickCount'");
  EXPECT_EQ(ext.dllFileName, "Kernel32.dll");
  ASSERT_EQ(ext.parameters.size(), 1u);
  EXPECT_EQ(ext.returnType.name, "Integer");
  auto& prop = As<PropertyNode>(p.Child(6));
  EXPECT_EQ(prop.type.arrayDims, (Names{"2"}));
  EXPECT_EQ(prop.name, "piCount");
  EXPECT_TRUE(prop.isPrivate);
  EXPECT_EQ(prop.initialValue, "0");

  auto& cls = As<ClassNode>(p.Child(7));
  EXPECT_EQ(As<ImportClassProtocolNode>(p.Child(0, &cls)).name, "cMixin");
  auto& ps = As<PropertyNode>(p.Child(1, &cls));
  // Only the first value counts as the initial value. The text on the continued line is dropped,
  // although it moves the end line.
  EXPECT_EQ(ps.initialValue, "'x'");
  EXPECT_EQ(p.Lines(&ps), (Lines{9, -1, -1, 10}));  // a continued statement ends on its last line
  EXPECT_EQ(p.Lines(&cls), (Lines{7, 7, 11, 11}));

  auto& obj = As<ObjectNode>(p.Child(8));
  ASSERT_EQ(p.Count(&obj), 2u);
  auto& row = As<EntryItemListNode>(p.Child(0, &obj));
  EXPECT_EQ(row.name, "Entry Item List");
  EXPECT_EQ(As<EntryItemNode>(p.Child(0, &row)).name, "Customer.Name");
  auto& res = As<ActiveXResourceNode>(p.Child(1, &obj));
  EXPECT_EQ(res.name, "ActiveX Resource Section");
  // The data lines are joined without their breaks, "AAB+" and "/==" giving one string.
  EXPECT_STREQ(res.dataPtr.get(), "AAB+/==");
  EXPECT_EQ(p.Lines(&res), (Lines{16, -1, -1, 19}));
  EXPECT_EQ(p.Lines(&obj), (Lines{12, 12, 20, 20}));
  EXPECT_EQ(p.errorCount, 0);
}

TEST(Parser, SkippedCommandsConstraintsAndSections) {
  Parsed p(
      "#Command MyCmd\n  Class cNot\n#EndCommand\n"
      "Class cA\n  Begin_Constraints\n    Property Integer piInside\n  End_Constraints\n  Procedure P\n  End_Procedure\nEnd_Class\n"
      "Class cB\n  Begin_Constraints\n    Class cC\nEnd_Class\n"
      "#IfDef is$windows\nUse win.pkg\n#Else\nUse unix.pkg\n#EndIf\n");
  // cNot, between #Command and #EndCommand, makes no node, and of the two Use statements only the
  // one in the taken branch does. That leaves cA, cB, cC and win.pkg.
  ASSERT_EQ(p.Count(), 4u);
  auto& a = As<ClassNode>(p.Child(0));
  EXPECT_EQ(a.name, "cA");
  ASSERT_EQ(p.Count(&a), 2u);
  EXPECT_EQ(p.Child(0, &a)->name, "piInside");  // constraint statements belong to the class
  EXPECT_EQ(p.Child(1, &a)->name, "P");
  EXPECT_EQ(p.Lines(&a), (Lines{3, 3, 9, 9}));
  // Class inside constraints ends them without an error and then ends cB with one.
  EXPECT_EQ(p.Child(1)->name, "cB");
  EXPECT_EQ(p.Child(2)->name, "cC");
  EXPECT_EQ(p.doc.errors, (Names{"cB@13"}));
  EXPECT_EQ(p.Child(3)->name, "win.pkg");
  // Lines skipped inside commands and branches still count, so this node keeps its true position
  // in the text.
  EXPECT_EQ(p.Lines(p.Child(3)), (Lines{15, -1, -1, 15}));
}

TEST(Parser, UnterminatedBlockAtTheEnd) {
  Parsed withBreak("Use a\nClass cA\n  Procedure P\n");
  // Both open blocks are reported, the procedure and the class around it.
  EXPECT_EQ(withBreak.errorCount, 2);
  auto& cls = As<ClassNode>(withBreak.Child(1));
  EXPECT_EQ(withBreak.Lines(&cls), (Lines{1, 1, -1, 2}));  // the last line
  EXPECT_EQ(withBreak.Lines(withBreak.Child(0, &cls)), (Lines{2, 2, -1, 2}));
  Parsed withoutBreak("Use a\nClass cA\n  Procedure P");
  EXPECT_EQ(withoutBreak.Lines(withoutBreak.Child(1)), (Lines{1, 1, -1, 1}));
}

TEST(Parser, InputErrors) {
  CStaticLineDataMap map;
  CDocument doc(&map);
  CParser p(&doc, nullptr);
  try {
    p.ParseFile(doc.Root(), "/nonexistent/dir/file.pkg");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to open input file: /nonexistent/dir/file.pkg");
  }
  // A failed open has to give the scanner back. Otherwise each later parse in the process would be
  // refused as already in use.
  EXPECT_FALSE(parser::scanner::IsInUse());
  try {
    p.ParseBuffer(doc.Root(), nullptr, 5);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to set parser input buffer");
  }
  EXPECT_FALSE(parser::scanner::IsInUse());
  // The same parser and document work again after two failed starts.
  EXPECT_TRUE(p.ParseBuffer(doc.Root(), "Use x\n", 6));
}

// Starts another parse from inside the first one's handler.
class NestingDocument : public CDocument {
 public:
  using CDocument::CDocument;
  void OnNodeStartLine(Node* node, std::int32_t line) override {
    CDocument::OnNodeStartLine(node, line);
    // Only the first node tries the nested parse. The result string doubles as the guard, so the
    // second Use leaves it alone.
    if (!nested.empty()) return;
    try {
      CStaticLineDataMap m;
      CDocument d(&m);
      CParser inner(&d, nullptr);
      inner.ParseBuffer(d.Root(), "Use y\n", 6);
      nested = "parsed";
    } catch (const std::logic_error& e) {
      nested = e.what();
    }
  }
  std::string nested;
};

TEST(Parser, OneParseAtATime) {
  CStaticLineDataMap map;
  NestingDocument doc(&map);
  CParser p(&doc, nullptr);
  const std::string text = "Use a\nUse b\n";
  EXPECT_TRUE(p.ParseBuffer(doc.Root(), text.data(), text.size()));
  EXPECT_EQ(doc.nested, "Parser is already in use");
  EXPECT_NE(doc.Root()->lastChild, nullptr);
  // The refused attempt must not close or reset the scanner that the outer parse is still reading
  // from.
  EXPECT_EQ(doc.Root()->lastChild->name, "b");  // the outer parse went on
}

// Holds the parse inside its handler while another thread tries one.
class BlockingDocument : public CDocument {
 public:
  using CDocument::CDocument;
  void OnNodeStartLine(Node* node, std::int32_t line) override {
    CDocument::OnNodeStartLine(node, line);
    if (tried) return;
    tried = true;
    // The async policy forces a real second thread. A deferred call would run on this one and only
    // repeat the nested case.
    auto other = std::async(std::launch::async, [] {
      try {
        CParser inner(nullptr, nullptr);
        DocumentNode root;
        inner.ParseBuffer(&root, "Use y\n", 6);
        return std::string("parsed");
      } catch (const std::logic_error& e) {
        return std::string(e.what());
      }
    });
    // Waits inside the handler, so the outer parse holds the scanner for the whole attempt and the
    // outcome does not depend on timing.
    result = other.get();
  }
  bool tried = false;
  std::string result;
};

TEST(Parser, AParseOnAnotherThreadIsRefused) {
  CStaticLineDataMap map;
  BlockingDocument doc(&map);
  CParser p(&doc, nullptr);
  EXPECT_TRUE(p.ParseBuffer(doc.Root(), "Use a\n", 6));
  EXPECT_EQ(doc.result, "Parser is already in use");
}

TEST(Parser, NestingAndTokenLimits) {
  std::string deep;
  // None of these objects is closed, so each one nests inside the one before and the depth grows
  // with every line.
  for (int i = 0; i < 100000; ++i) deep += "Object o" + std::to_string(i) + "\n";
  {
    CStaticLineDataMap map;
    CDocument doc(&map);
    CParser p(&doc, nullptr);
    try {
      p.ParseBuffer(doc.Root(), deep.data(), deep.size());
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Blocks nested deeper than 1024 levels");
    }
    EXPECT_FALSE(parser::scanner::IsInUse());
    int depth = 0;
    // Follows the single chain of first children. The cast holds because each node in it is an
    // Object block, and the root is not counted, so the result is the number of open blocks.
    for (const NonLeafNode* n = doc.Root(); n->firstChild; n = static_cast<const NonLeafNode*>(n->firstChild.get()))
      ++depth;
    EXPECT_EQ(depth, CParser::MAX_BLOCK_DEPTH);
  }  // the partial tree is destroyed here
  std::string big = "Use (" + std::string(parser::scanner::SCANNER_TOKEN_MAX + 1, 'x') + ")\n";
  {
    CStaticLineDataMap map;
    CDocument doc(&map);
    CParser p(&doc, nullptr);
    EXPECT_THROW(p.ParseBuffer(doc.Root(), big.data(), big.size()), std::runtime_error);
  }
  // A parse that ended in an exception leaves no open block or scanner state behind for the next
  // one.
  Parsed after("Class cA\nEnd_Class\n");
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.Count(), 1u);
}

}  // namespace
