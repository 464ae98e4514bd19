// The method, object, expression and variable lists as codecomplete prints
// them on places of one edited file of a workspace built by mtdtool, and
// the browse flow continued from chosen entries.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mtdfixture.h"

namespace {

ToolOutput Codecomplete(const std::string& args) {
  return RunCommand(std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" '") + CODECOMPLETE + "' " +
                    args + " 2>/dev/null");
}

const char WS[] = "--db 'C:\\ws\\WS.mtd' --path 'C:\\ws' ";

// Lines are numbered from 1 as the tool counts them.
const char kApp[] =
    "Use Lib\n"                                   // 1
    "Object oPanel is a cPanel\n"                 // 2
    "    Procedure Set Value Integer iV\n"        // 3
    "    End_Procedure\n"                         // 4
    "    Object oInner is a cObject\n"            // 5
    "    End_Object\n"                            // 6
    "    Procedure Run\n"                         // 7
    "        Integer giCount iLocal\n"            // 8
    "        Send \n"                             // 9
    "        Get \n"                              // 10
    "        Move \n"                             // 11
    "    End_Procedure\n"                         // 12
    "End_Object\n"                                // 13
    "Object OSHARED is a cObject\n"               // 14
    "End_Object\n"                                // 15
    "Class cMine is a cPanel\n"                   // 16
    "    Function \n"                             // 17
    "    Procedure \n"                            // 18
    "End_Class\n"                                 // 19
    "Class cOther is a cHidden\n"                 // 20
    "    Procedure \n"                            // 21
    "End_Class\n"                                 // 22
    "Class cLost is a cNowhere\n"                 // 23
    "    Procedure \n"                            // 24
    "End_Class\n"                                 // 25
    "Procedure Outside\n"                         // 26
    "    Object oInProc is a cObject\n"           // 27
    "    End_Object\n"                            // 28
    "End_Procedure\n"                             // 29
    "Move vStruct.\n"                             // 30
    "Move Customer.\n"                            // 31
    "Move nothing.\n"                             // 32
    "Move x.\n"                                   // 33
    "Move (\n"                                    // 34
    "Move (vStruct.\n"                            // 35
    "Move (nothing.\n"                            // 36
    "Move (Customer.\n"                           // 37
    "Send Show to \n"                             // 38
    "Move v[1].\n"                                // 39
    "Move vStruct[1].\n"                          // 40
    "Move x..y\n"                                 // 41 (no list: the grammar stops)
    "Move vStruct[1][2].\n"                       // 42
    "Move nothing.\n";                            // 43

class CodecompleteLists : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/Lib.pkg",
          "Class cPanel is a cObject\n"
          "    Procedure Show\n    End_Procedure\n"
          "    Procedure Show Integer iHow\n    End_Procedure\n"
          "    { Visibility = Private }\n    Procedure Secret\n    End_Procedure\n"
          "    Property Integer piSize 0\n"
          "    Function Area Integer a Integer b Returns Number\n    End_Function\n"
          "    Procedure Set Value Integer iV\n    End_Procedure\n"
          "End_Class\n"
          "Class cHidden is a cObject\n"
          "    { Visibility = Private }\n    Procedure Inner\n    End_Procedure\n"
          "End_Class\n"
          "Object oGlobal is a cPanel\n"
          "    Function Extra Returns Integer\n    End_Function\n"
          "End_Object\n"
          "Object oShared is a cObject\nEnd_Object\n"
          "Struct tPoint\n    Integer x\n    Integer y\nEnd_Struct\n"
          "Global_Variable tPoint vStruct\n"
          "Global_Variable Integer giCount x\n"
          "Define C_MAX for 10\n"
          "Open Customer\n"
          "External_Function GetTicks \"GetTickCount\" Kernel32.dll Returns Integer\n");
    Write("ws/Customer.fd", "#Replace CUSTOMER.NAME |FS1,2\n#Replace CUSTOMER.CITY |FS1,3\n");
    Write("ws/App.pkg", kApp);
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "Lib App").status, 0);
  }
  ToolOutput At(int line, int column, const std::string& command) {
    return Codecomplete(WS + std::string("'C:\\ws\\App.pkg:") + std::to_string(line) + ":" +
                        std::to_string(column) + "' " + command);
  }
  // The entry texts of a list, after its caption line.
  static std::vector<std::string> Texts(const std::string& out) {
    std::vector<std::string> texts;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) texts.push_back(line.substr(0, line.find('\t')));
    return texts;
  }
};

TEST_F(CodecompleteLists, MethodListsAndTheBrowseFlow) {
  struct Case {
    int line, column;
    const char* command;
    int status;
    const char* out;
  };
  const Case cases[] = {
      // Everything in scope with "Browse Objects" first: each name once (an
      // overload too), never a private method, only the prefix asked for.
      {9, 14, "list", 0,
       "\nBrowse Objects\t18\t\tchains notplain insert= of \nOutside\t12\t\t-\nRun\t12\t\t-\nShow\t12\t\t-\n"},
      {10, 13, "list", 0,
       "\nBrowse Objects\t18\t\tchains notplain insert= of \nArea\t12\t\t-\nExtra\t12\t\t-\npiSize\t17\t\t-\n"},
      // Choosing "Browse Objects": the objects of the tree and the scope,
      // each name once (OSHARED and oShared), and Self inside an object.
      {10, 13, "choose 1 list", 0,
       "Browse Objects\noGlobal\t18\t\tchains insert=oGlobal\noInner\t18\t\tchains insert=oInner\n"
       "oPanel\t18\t\tchains insert=oPanel\nOSHARED\t18\t\tchains insert=OSHARED\nSelf\t18\t\tchains\n"},
      // Then an object of the tree (its own members and its class's), a
      // global object, and Self (the class's members, not the object's).
      {9, 14, "list choose 1 list choose 3 list", 0, "Object msg Members\nRun\t12\t\t-\nShow\t12\t\t-\n"},
      {10, 13, "choose 1 list choose 1 list", 0,
       "Object get Members\nArea\t12\t\t-\nExtra\t12\t\t-\npiSize\t17\t\t-\n"},
      {9, 14, "choose 1 list choose 5 list", 0, "Object msg Members\nShow\t12\t\t-\n"},
      // An object without members: no list at all.
      {9, 14, "choose 1 list choose 4 list", 1, ""},
      // Overrides: the superclass's public members with their declarations.
      {17, 14, "list", 0,
       "Method Overrides\nArea\t12\t\tinsert=Area Integer a Integer b returns Number\n"
       "piSize\t17\t\tinsert=piSize returns Integer\n"},
      {18, 15, "list", 0, "Method Overrides\nShow\t12\t\tinsert=Show\n"},
      // Only private methods, an unknown superclass: nothing to offer.
      {21, 15, "list", 1, ""},
      {24, 15, "list", 1, ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = At(c.line, c.column, c.command);
    EXPECT_EQ(r.status, c.status) << c.line << ":" << c.column << " " << c.command;
    EXPECT_EQ(r.out, c.out) << c.line << ":" << c.column << " " << c.command;
  }
  // A chosen entry that the list does not have is a usage error.
  EXPECT_EQ(At(9, 14, "choose 9 list").status, 2);
  EXPECT_EQ(At(9, 14, "choose 0 list").status, 2);
  EXPECT_EQ(At(9, 14, "choose list").status, 2);
}

TEST_F(CodecompleteLists, VariableAndObjectLists) {
  using V = std::vector<std::string>;
  // A global and a local of one name once; the objects of the tree and the
  // scope once each, objects inside a procedure never; Self last.
  const V all = {"True", "False", "giCount", "iLocal", "vStruct", "x", "CUSTOMER", "C_MAX",
                 "oGlobal", "oInner", "oPanel", "OSHARED", "Self"};
  const V outside = {"True", "False", "giCount", "vStruct", "x", "CUSTOMER", "C_MAX",
                     "oGlobal", "oInner", "oPanel", "OSHARED", "Self"};
  struct Case {
    int line, column;
    const char* command;
    int status;
    V texts;
  };
  const Case cases[] = {
      {11, 14, "list", 0, all},
      {30, 14, "auto", 0, V{"x", "y"}},
      {31, 15, "auto", 0, V{"NAME", "CITY", "File_Number"}},
      // A text that reaches nothing: empty when automatic, the builder's
      // list when asked for.
      {32, 14, "auto", 1, V{}},
      {32, 14, "list", 0, outside},
      {33, 8, "auto", 1, V{}},
      {33, 8, "list", 0, outside},
      // An indexer that is not resolved: empty both ways.
      {39, 11, "auto", 1, V{}},
      {39, 11, "list", 1, V{}},
      {40, 17, "list", 1, V{}},
      {42, 20, "list", 1, V{}},
      // An object list with the variables first.
      {38, 14, "list", 0, V{"giCount", "vStruct", "x", "oGlobal", "oInner", "oPanel", "OSHARED", "Self"}},
  };
  for (const Case& c : cases) {
    ToolOutput r = At(c.line, c.column, c.command);
    EXPECT_EQ(r.status, c.status) << c.line << ":" << c.column << " " << c.command;
    EXPECT_EQ(Texts(r.out), c.texts) << c.line << ":" << c.column << " " << c.command;
  }
  const std::string members = At(30, 14, "auto").out;
  EXPECT_EQ(members, "\nx\t7\t\t-\ny\t7\t\t-\n");
  const std::string columns = At(31, 15, "list").out;
  EXPECT_EQ(columns, "\nNAME\t25\t\t-\nCITY\t25\t\t-\nFile_Number\t25\t\t-\n");
}

TEST_F(CodecompleteLists, ExpressionListsInTheirOrder) {
  ToolOutput r = At(34, 7, "list");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> texts = Texts(r.out);
  auto position = [&](const std::string& text) {
    auto found = std::find(texts.begin(), texts.end(), text);
    return found == texts.end() ? -1 : int(found - texts.begin());
  };
  // Values, get-members, "Browse Objects", built-ins, external functions,
  // objects, Self.
  const std::vector<std::string> head = {"True", "False", "giCount", "vStruct", "x", "CUSTOMER", "C_MAX",
                                         "Area",  "Extra", "piSize", "Browse Objects", "Abs"};
  ASSERT_GE(texts.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + head.size()), head);
  EXPECT_LT(position("Uppercase"), position("GetTicks"));
  EXPECT_EQ(position("GetTicks"), position("oGlobal") - 1);
  const std::vector<std::string> tail = {"oGlobal", "oInner", "oPanel", "OSHARED", "Self"};
  EXPECT_EQ(std::vector<std::string>(texts.end() - tail.size(), texts.end()), tail);
  // A built-in with two signatures is listed twice.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "CountArray"), 2);
  EXPECT_NE(r.out.find("\nBrowse Objects\t18\t\tchains notplain insert=(\n"), std::string::npos);

  // Into a struct or a table: only what it reaches; after nothing, automatic: empty.
  EXPECT_EQ(At(35, 15, "auto").out, "\nx\t7\t\t-\ny\t7\t\t-\n");
  EXPECT_EQ(At(37, 16, "auto").out, "\nNAME\t25\t\t-\nCITY\t25\t\t-\nFile_Number\t25\t\t-\n");
  EXPECT_EQ(At(36, 15, "auto").status, 1);
  EXPECT_EQ(Texts(At(36, 15, "list").out), texts);

  // The browse continuation of an expression: the objects, then the get
  // members of the one chosen.
  const std::string browse = At(34, 7, "choose 11 list").out;
  EXPECT_EQ(browse.substr(0, browse.find('\n')), "Browse Objects");
  EXPECT_EQ(At(34, 7, "choose 11 list choose 3 list").out, "Object Expr Members\nArea\t12\t\t-\npiSize\t17\t\t-\n");
}

// Typed texts the reference parsers refuse, and a 2,000-character chain
// of members: a list built from what the parsers got, or none; the tool
// always answers (0 with a list, 1 without).
TEST_F(CodecompleteLists, DamagedReferencesGiveAListOrNone) {
  std::string chain = "Move vStruct";
  while (chain.size() < 2000) chain += ".x";
  chain += ".";
  Write("ws/App.pkg", std::string(kApp) + chain + "\nMove (a..b\nMove v[\nMove t.\nMove vStruct.x.\n");
  struct Case {
    int line;
    int column;
    int autoStatus, listStatus;
  };
  const Case cases[] = {
      {44, int(chain.size()) + 1, 1, 0},  // past the struct's members: the variables themselves
      {45, 11, 1, 1},                     // a..b
      {46, 8, 1, 0},                      // an open indexer
      {47, 8, 1, 0},                      // a table that does not exist
      {42, 20, 1, 1},                     // indexers on a struct that is no array
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(c.line, c.column, "auto").status, c.autoStatus) << c.line;
    EXPECT_EQ(At(c.line, c.column, "list").status, c.listStatus) << c.line;
  }
  // A refused reference offers the variables, as an empty text does; never
  // the members of a struct the parser passed on the way (vStruct.x.).
  const std::vector<std::string> head = {"True", "False", "giCount", "vStruct", "x", "CUSTOMER", "C_MAX"};
  for (int line : {44, 48}) {
    const std::vector<std::string> texts = Texts(At(line, line == 44 ? int(chain.size()) + 1 : 16, "list").out);
    ASSERT_GE(texts.size(), head.size()) << line;
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + head.size()), head) << line;
  }
}


// The set prefix through the browse flow: the set members of everything in
// scope, then of a chosen object, captioned for the prefix; a browse list
// outside every object offers no "Self".
TEST_F(CodecompleteLists, SetMembersThroughTheBrowseFlow) {
  Write("ws/App.pkg", std::string(kApp) + "Set \n");
  struct Case {
    const char* command;
    const char* out;
  };
  const Case cases[] = {
      {"list", "\nBrowse Objects\t18\t\tchains notplain insert= of \npiSize\t17\t\t-\nValue\t12\t\t-\n"},
      {"choose 1 list",
       "Browse Objects\noGlobal\t18\t\tchains insert=oGlobal\noInner\t18\t\tchains insert=oInner\n"
       "oPanel\t18\t\tchains insert=oPanel\nOSHARED\t18\t\tchains insert=OSHARED\n"},
      {"choose 1 list choose 1 list", "Object set Members\npiSize\t17\t\t-\nValue\t12\t\t-\n"},
      {"choose 1 list choose 3 list", "Object set Members\npiSize\t17\t\t-\nValue\t12\t\t-\n"},
  };
  for (const Case& c : cases) {
    ToolOutput r = At(44, 5, c.command);
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.out, c.out) << c.command;
  }
}

}  // namespace
