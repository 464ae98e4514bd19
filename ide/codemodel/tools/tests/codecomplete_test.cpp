// codecomplete as a user runs it: a workspace database built by mtdtool on
// a temporary drive C:, then the service's requests on places of a file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mtdfixture.h"

namespace {

// The component and the editor library both carry the platform layer; only
// definitions that differ in size are one-definition faults.
ToolOutput Codecomplete(const std::string& args) {
  return RunCommand(std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" '") + CODECOMPLETE + "' " +
                    args + " 2>/dev/null");
}

const char WS[] = "--db 'C:\\ws\\WS.mtd' --path 'C:\\ws' ";

class CodecompleteTool : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/App.pkg",
          "Object oObj is a cObject\n"
          "End_Object\n"
          "Send Foo to oObj 1,\n"
          "Move x to y\n"
          "Send \n");
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "App").status, 0);
  }
};

TEST_F(CodecompleteTool, RequestsOnPlacesOfAFile) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      // Inside the call: the tip's anchor and the argument counters.
      {"'C:\\ws\\App.pkg:3:20' tip", 0, "kind 2 line 3 column 9 argument 0 step 1\n"},
      {"'C:\\ws\\App.pkg:4:12' tip", 1, "kind 1\n"},
      {"'C:\\ws\\App.pkg:3:1' arg 'Function Foo Integer iA String sB Returns Integer' 1 1", 0,
       "kind 2 start 24 end 33 \"String sB\"\n"},
      {"'C:\\ws\\App.pkg:3:1' arg '' 0 1", 1, "kind 1\n"},
      // Nothing to send in the scope: only "Browse Objects"; never by itself.
      {"'C:\\ws\\App.pkg:5:6' list", 0, "\nBrowse Objects\t18\t\tchains notplain insert= of \n"},
      {"'C:\\ws\\App.pkg:5:6' auto", 1, ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(WS + std::string(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST_F(CodecompleteTool, WrongCommandLinesAndFilesExitWith2) {
  const std::string ws = WS;
  const std::string cases[] = {
      "",
      "'C:\\ws\\App.pkg:3:20' tip",                       // no database
      "--db 'C:\\ws\\WS.mtd' 'C:\\ws\\App.pkg:3:20' tip",  // no path
      ws + "'C:\\ws\\App.pkg:3' tip",
      ws + "'C:\\ws\\App.pkg:x:1' tip",
      ws + "'C:\\ws\\App.pkg:3:20' show",
      ws + "'C:\\ws\\App.pkg:3:20' tip extra",
      ws + "'C:\\ws\\App.pkg:3:20' arg 'Foo(a)' 1",
      ws + "'C:\\ws\\App.pkg:3:20' arg 'Foo(a)' x 1",
      // Files and places.
      ws + "'C:\\ws\\Missing.pkg:1:1' list",
      ws + "'C:\\ws\\App.pkg:99:1' list",
      ws + "'C:\\ws\\App.pkg:0:1' list",
      ws + "'C:\\ws\\App.pkg:3:21' list",
      "--db '' --path 'C:\\ws' 'C:\\ws\\App.pkg:3:20' tip",
  };
  for (const std::string& args : cases) {
    ToolOutput r = Codecomplete(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

// A command-line tool shows nothing: even in a desktop session it never
// reaches for the display. The "display" is a socket of this test that
// takes connections and never answers (a tool that connects would wait on
// it until the time-out ends it).
TEST_F(CodecompleteTool, NeverConnectsToTheDisplay) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  if (port <= 6000) {
    close(listener);
    GTEST_SKIP() << "no display number for port " << port;
  }
  const std::string display = "DISPLAY=127.0.0.1:" + std::to_string(port - 6000) + " ";
  ToolOutput r = RunCommand(display + "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" timeout 20 '" +
                            CODECOMPLETE + "' " + WS +
                            "'C:\\ws\\App.pkg:3:20' tip 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kind 2 line 3 column 9 argument 0 step 1\n");
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the tool connected to the display";
  close(listener);
}

// The vocabulary lists where their words are due, printed by the tool.
class CodecompleteVocabulary : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/Words.pkg",
          "\n"
          "Get_Attribute \n"
          "Set_Attribute \n"
          "On_Key \n"
          "Fill_Field x with \n"
          "Output_Aux_File \n"
          "Get_Attribute Mx_lo\n"
          "{ Visi\n"
          "{ ClassLibrary=\n"
          "{ Visibility=\n"
          "{ DataAware=\n");
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "Words").status, 0);
  }
  // The entry lines of a list (after its caption line).
  static std::vector<std::string> Entries(const std::string& out) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(out);
    std::getline(in, line);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
};

TEST_F(CodecompleteVocabulary, ListsWhereTheirWordsAreDue) {
  struct Case {
    int line, column;
    const char* command;
    size_t count;  // entries (the command list: its last entries)
    const char *first, *last;
  };
  const Case cases[] = {
      {1, 1, "list", 190, "Abort\t3\t\t-", "ZeroString\t3\t\t-"},
      {2, 15, "list", 91, "MX_RUNTIME_PROGRESS_FREQUENCY\t1\t\t-", "MX_DRIVER_CONFORMANCE\t1\t\t-"},
      {3, 15, "list", 65, "MX_RUNTIME_PROGRESS_FREQUENCY\t1\t\t-", "MX_DRIVER_CONFORMANCE\t1\t\t-"},
      {4, 8, "list", 71, "Key_Alt\t7\t\t-", "Key_Slash\t7\t\t-"},
      {6, 17, "list", 2, "MX_AUX_FILE_DEF\t1\t\t-", "MX_AUX_FILE_FD\t1\t\t-"},
      // A word typed in part changes nothing in the list.
      {7, 20, "list", 91, "MX_RUNTIME_PROGRESS_FREQUENCY\t1\t\t-", "MX_DRIVER_CONFORMANCE\t1\t\t-"},
      {8, 7, "list", 27, "Category\t7\t\t-", "Visibility\t7\t\t-"},
      {9, 16, "auto", 3, "Windows\t1\t\t-", "Common\t1\t\t-"},
      {10, 14, "auto", 2, "Private\t1\t\t-", "Public\t1\t\t-"},
      {11, 13, "list", 2, "True\t1\t\t-", "False\t1\t\t-"},
  };
  for (const Case& c : cases) {
    const std::string at = std::to_string(c.line) + ":" + std::to_string(c.column);
    ToolOutput r = Codecomplete(WS + std::string("'C:\\ws\\Words.pkg:") + at + "' " + c.command);
    ASSERT_EQ(r.status, 0) << at;
    std::vector<std::string> entries = Entries(r.out);
    if (c.line == 1) {
      // A statement may begin here: the data types come first, the commands after them.
      ASSERT_GE(entries.size(), c.count);
      entries.erase(entries.begin(), entries.end() - c.count);
    }
    ASSERT_EQ(entries.size(), c.count) << at;
    EXPECT_EQ(entries.front(), c.first) << at;
    EXPECT_EQ(entries.back(), c.last) << at;
  }
  // Set_Attribute leaves the read-only constants out, Get_Attribute offers them.
  const std::string get = Codecomplete(WS + std::string("'C:\\ws\\Words.pkg:2:15' list")).out;
  const std::string set = Codecomplete(WS + std::string("'C:\\ws\\Words.pkg:3:15' list")).out;
  EXPECT_NE(get.find("\nMX_FILE_NUMBER\t"), std::string::npos);
  EXPECT_EQ(set.find("\nMX_FILE_NUMBER\t"), std::string::npos);
  EXPECT_NE(set.find("\nMX_FILE_MODE\t"), std::string::npos);
}

TEST(CodecompleteTables, VocabularyTablesPrintOneRowALine) {
  struct Case {
    const char* name;
    int status;
    size_t lines;
    const char *first, *last;
  };
  const Case cases[] = {
      {"commands", 0, 190, "Abort", "ZeroString"},
      {"keys", 0, 71, "Key_Alt", "Key_Slash"},
      {"attributes", 0, 91, "MX_RUNTIME_PROGRESS_FREQUENCY", "MX_DRIVER_CONFORMANCE"},
      {"extensions", 0, 11, ".pkg", ".src"},
      {"metatags", 0, 27, "Category", "Visibility"},
      {"values", 0, 61, "[fill-field]", "False"},
      {"builtins", 0, 115, "Abs(Real rValue) returns Real", "Uppercase(String s) returns String"},
      {"nothing", 2, 0, "", ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(std::string("--vocabulary ") + c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.lines) << c.name;
    if (lines.empty()) continue;
    EXPECT_EQ(lines.front(), c.first) << c.name;
    EXPECT_EQ(lines.back(), c.last) << c.name;
  }
  const std::string attributes = Codecomplete("--vocabulary attributes").out;
  EXPECT_NE(attributes.find("\nMX_FILE_NEXT_OPENED\tread-only\n"), std::string::npos);
  EXPECT_NE(attributes.find("\nMX_FILE_NEXT_EMPTY\n"), std::string::npos);
}

// The class and data-type lists of a file's scope, printed by the tool.
class CodecompleteClassesAndTypes : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/Lib.pkg",
          "Class cWindow\nEnd_Class\n"
          "{ Visibility = Private }\nClass cSecret\nEnd_Class\n"
          "{ ClassType = Abstract }\nClass cShape\nEnd_Class\n"
          "{ ClassType = Mixin }\nClass cMixin\nEnd_Class\n"
          "Define tCount for Integer\n"
          "{ Visibility = Private }\nDefine tHidden for String\n"
          "{ Visibility = Private }\nStruct tPrivate\n  Integer x\nEnd_Struct\n"
          "{ Visibility = Public }\nStruct tPoint\n  Integer x\nEnd_Struct\n");
    Write("ws/Two.pkg", "Class cWindow\nEnd_Class\n");
    Write("ws/Far.pkg", "Class cFar\nEnd_Class\nDefine tFar for Integer\n");
    Write("ws/App.pkg",
          "\n"
          "Use Lib\n"
          "Use Two\n"
          "Class cwindow is a \n"
          "Class cWindow is a \n"
          "Object oX is a \n"
          "Import_Class_Protocol \n"
          "Function f Returns \n");
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "Far App").status, 0);
  }
  std::vector<std::string> Entries(int line, int column) {
    ToolOutput r = Codecomplete(WS + std::string("'C:\\ws\\App.pkg:") + std::to_string(line) + ":" +
                                std::to_string(column) + "' list");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string text;
    std::getline(in, text);
    lines.push_back("caption=" + text + " status=" + std::to_string(r.status));
    while (std::getline(in, text)) lines.push_back(text.substr(0, text.find('\t', text.find('\t') + 1)));
    return lines;
  }
};

const std::vector<std::string> kBuiltinTypes = {
    "Boolean", "Date",     "Integer",  "Number",  "Real",  "RowId",    "String",  "Variant",
    "Address", "BigInt",   "Char",     "Currency", "DateTime", "Decimal", "Float", "Short",
    "Time",    "Timespan", "UBigInt",  "UChar",   "UInteger", "UShort"};

std::vector<std::string> WithImage(const std::vector<std::string>& names, const char* image) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(n + "\t" + image);
  return out;
}

TEST_F(CodecompleteClassesAndTypes, ClassListsByTypeInTheFilesScope) {
  // The file's scope is the base record, App itself, Lib and Two: never Far,
  // never a private class. App's own "cwindow" comes from its line 4.
  struct Case {
    int line, column;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Class cwindow is a: normal then abstract classes; the declared name
      // is skipped only where it matches letter for letter.
      {4, 20, {"cObject\t0", "cWindow\t0", "cWindow\t0", "cShape\t0"}},
      {5, 20, {"cObject\t0", "cwindow\t0", "cShape\t0"}},
      // Object oX is a: normal classes only, once per declaring file.
      {6, 16, {"cObject\t0", "cwindow\t0", "cWindow\t0", "cWindow\t0"}},
      // Import_Class_Protocol: the mixins.
      {7, 23, {"cMixin\t0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want = c.want;
    want.insert(want.begin(), "caption= status=0");
    EXPECT_EQ(Entries(c.line, c.column), want) << c.line << ":" << c.column;
  }
}

TEST_F(CodecompleteClassesAndTypes, DataTypesThenAliasTypesThenPublicStructs) {
  std::vector<std::string> types = {"caption= status=0"};
  for (const std::string& t : WithImage(kBuiltinTypes, "20")) types.push_back(t);
  // A private alias type is offered, a private struct is not.
  for (const char* t : {"tCount\t20", "tHidden\t20", "tPoint\t22"}) types.push_back(t);
  EXPECT_EQ(Entries(8, 20), types);

  // At the start of an empty line a statement or a declaration may begin:
  // the data types with their (empty) caption, then the 190 commands.
  std::vector<std::string> start = Entries(1, 1);
  ASSERT_EQ(start.size(), types.size() + 190);
  EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + types.size()), types);
  EXPECT_EQ(start[types.size()], "Abort\t3");
  EXPECT_EQ(start.back(), "ZeroString\t3");
}

TEST_F(CodecompleteClassesAndTypes, AnEmptyDatabaseOffersExactlyTheBuiltinTypes) {
  Write("ws/Empty.pkg", "Function f Returns \n");
  ASSERT_EQ(Mtdtool(std::string("build ") + WS + "Empty").status, 0);
  ToolOutput r = Codecomplete(WS + std::string("'C:\\ws\\Empty.pkg:1:20' list"));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "");
  while (std::getline(in, text)) lines.push_back(text);
  std::vector<std::string> want;
  for (const std::string& t : kBuiltinTypes) want.push_back(t + "\t20\t\t-");
  EXPECT_EQ(lines, want);
}

}  // namespace
