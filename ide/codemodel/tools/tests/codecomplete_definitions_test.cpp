// codecomplete's find definition, quick info, entry range and file-name
// lists on a workspace built by mtdtool, with the host's answers given on
// the command line.
#include <gtest/gtest.h>

#include <string>

#include "mtdfixture.h"

namespace {

// Builds a small workspace with two source folders for each test, runs codecomplete on places in
// it and compares exit status and stdout with exact text. A place is path:line:column, counted
// from 1, followed by a command such as define, info, range or list. Status 0 means an answer, 1
// that nothing was found and 2 that the arguments were refused.
ToolOutput Codecomplete(const std::string& args) {
  // Double quotes let the shell put in the caller's ASAN_OPTIONS, so the added option extends
  // those settings instead of replacing them.
  return RunCommand(std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" '") + CODECOMPLETE + "' " +
                    args + " 2>/dev/null");
}

const char WS[] = "--db 'C:\\ws\\WS.mtd' --path 'C:\\ws;C:\\d2' ";

class CodecompleteDefinitions : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    std::filesystem::create_directories(root / "ws/Sub/Deep");
    std::filesystem::create_directories(root / "d2/sub");
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/Defs.pkg",
          "Class Customer is a cObject\n"          // 1
          "    Function Name Returns String\n"     // 2
          "    End_Function\n"                     // 3
          "    Procedure Set Name String sV\n"     // 4
          "    End_Procedure\n"                    // 5
          "End_Class\n"                            // 6
          "Object oShared is a cObject\n"          // 7
          "End_Object\n");                         // 8
    Write("ws/alpha.pkg", "\nObject oShared is a cObject\nEnd_Object\nClass customer is a cObject\nEnd_Class\n");
    Write("ws/App.pkg",
          "Use Defs\n"                              // 1
          "Use alpha\n"                             // 2
          "Object oMain is a Customer\n"            // 3
          "End_Object\n"                            // 4
          "Get Name of oMain to x\n"                // 5
          "Move 1 to x // oShared\n"                // 6
          "Move (Trim(\"a\")) to x\n");             // 7
    // Both lines break off inside a name, and the list test asks just past it: column 11 after
    // "Use Sub\Fi", column 8 after "Open Cu".
    Write("ws/Edit.pkg", "Use Sub\\Fi\nOpen Cu\n");
    for (const char* f : {"ws/Sub/First.pkg", "ws/Sub/notes.txt", "ws/Sub/page.HTM", "ws/Sub/t.tpl", "d2/sub/Other.inc",
                          "ws/Customer.fd", "d2/Customer.fd", "ws/orders.fdx"})
      Write(f, "\n");
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "App").status, 0);
  }
};

TEST_F(CodecompleteDefinitions, DefinePrintsTheLocationsInFileOrder) {
  struct Case {
    const char* word;
    int status;
    const char* out;
  };
  // App.pkg uses Defs before alpha, so the expected order does not follow the Use lines. The class
  // that alpha.pkg spells "customer" is still printed as Customer.
  const Case cases[] = {
      // Without regard to case "alpha" comes before "Defs".
      {"oShared", 0, "alpha.pkg\t1\tObject oShared\nDefs.pkg\t6\tObject oShared\n"},
      // A class of two files: both, in file order.
      {"Customer", 0, "alpha.pkg\t3\tClass Customer\nDefs.pkg\t0\tClass Customer\n"},
      {"u_Customer", 0, "alpha.pkg\t3\tClass Customer\nDefs.pkg\t0\tClass Customer\n"},
      {"get_Name", 0, "Defs.pkg\t1\tFunction Name in class Customer\n"},
      {"oMain", 0, "App.pkg\t2\tObject oMain\n"},  // the database's and the document's are one
      {"nowhere", 1, ""},
  };
  // Lines count from 0, as the database keeps them.
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(WS + std::string("'C:\\ws\\App.pkg:1:1' define ") + c.word);
    EXPECT_EQ(r.status, c.status) << c.word;
    EXPECT_EQ(r.out, c.out) << c.word;
  }
}

TEST_F(CodecompleteDefinitions, InfoAsksTheHostFirstThenShowsDeclarations) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"'C:\\ws\\App.pkg:5:7' info", 0, "Function Name returns String\n \nProcedure Set Name String sV\n"},
      {"--quickinfo Name=Hello 'C:\\ws\\App.pkg:5:7' info", 0, "Hello\n"},
      {"--quickinfo oMain=Hello 'C:\\ws\\App.pkg:5:7' info", 0,
       "Function Name returns String\n \nProcedure Set Name String sV\n"},
      {"'C:\\ws\\App.pkg:6:18' info", 1, ""},  // after "//": no tip at all
      {"'C:\\ws\\App.pkg:7:9' info", 0, "Trim(String s) returns String\n"},
      {"'C:\\ws\\App.pkg:6:10' info", 1, "\n"},  // x: defined nowhere, an empty tip
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(WS + std::string(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST_F(CodecompleteDefinitions, RangePrintsWhatAChosenEntryStandsFor) {
  struct Case {
    const char* args;
    const char* out;
  };
  // The end is one past the last column. In "Get Name of oMain to x", Name alone gives 5 to 9, the
  // object caption reaches past oMain to 18, and Method Overrides runs to the line's end, 23.
  const Case cases[] = {
      {"'C:\\ws\\App.pkg:5:7' range 'Object get Members'", "line 5 start 5 end 18\n"},
      {"'C:\\ws\\App.pkg:5:7' range ''", "line 5 start 5 end 9\n"},
      {"'C:\\ws\\App.pkg:5:7' range", "line 5 start 5 end 9\n"},
      {"'C:\\ws\\App.pkg:5:7' range 'Method Overrides'", "line 5 start 5 end 23\n"},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(WS + std::string(c.args));
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST_F(CodecompleteDefinitions, FileNameListsWithTheHostsExtensions) {
  ToolOutput r = Codecomplete(WS + std::string("'C:\\ws\\Edit.pkg:1:11' list"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nDeep\t27\t\t-\nFirst.pkg\t26\t\t-\nOther.inc\t26\t\t-\n");
  // The given extensions add to the built-in ones, with a leading dot or "*." accepted and case
  // ignored, so ".htm" finds page.HTM. The empty item lets nothing more in: notes.txt stays out.
  r = Codecomplete(WS + std::string("--ext '.htm;;XML;*.tpl' 'C:\\ws\\Edit.pkg:1:11' list"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nDeep\t27\t\t-\nFirst.pkg\t26\t\t-\npage.HTM\t26\t\t-\nt.tpl\t26\t\t-\nOther.inc\t26\t\t-\n");
  // Customer.fd exists in both path folders and is listed once for each, without merging.
  r = Codecomplete(WS + std::string("'C:\\ws\\Edit.pkg:2:8' list"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nCustomer\t25\t\t-\nCustomer\t25\t\t-\n");
}

TEST_F(CodecompleteDefinitions, MalformedHostAnswersAreRefused) {
  // In turn: a --quickinfo without name=text, one with an empty name, define without a word, info
  // with an extra argument, and range with two captions.
  for (const char* args : {"--quickinfo 'C:\\ws\\App.pkg:5:7' info", "--quickinfo =x 'C:\\ws\\App.pkg:5:7' info",
                           "'C:\\ws\\App.pkg:5:7' define", "'C:\\ws\\App.pkg:5:7' info x",
                           "'C:\\ws\\App.pkg:5:7' range a b"}) {
    ToolOutput r = Codecomplete(WS + std::string(args));
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace
