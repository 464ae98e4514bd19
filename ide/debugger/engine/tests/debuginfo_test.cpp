// The debug information file and the program file's symbols, read into
// ProgramSymbols from files written by DbgBuilder and ProgBuilder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "engine/DebugInfoReader.h"
#include "tests/support/dbgbuilder.h"
#include "tests/support/progbuilder.h"

namespace {
class DebugInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this has to be an array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxdbginfoXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // Reads the debug file; the failure text or "".
  std::string readDebug(const DbgBuilder& d, uint32_t highest = 0) {
    std::string path = dir_ + "/p.dbg";
    // Each read overwrites the same p.dbg, and the path is part of the failure texts that the
    // tests compare.
    EXPECT_TRUE(d.write(path));
    // A new reader for each file: what one read leaves for the next is in `symbols_` alone, which
    // the tests clear themselves.
    dbg::DebugInfoReader r(symbols_);
    // With the default 0 the table below still loads entries for commands 1 to 3, so 0 sets no
    // limit.
    r.SetHighestCommand(highest);
    try {
      r.ReadDebugFile(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  // Reads the program file of `b`; the failure text or "".
  std::string readProgram(ProgBuilder& b, dbg::DebugInfoReader* reader = nullptr) {
    std::string path = dir_ + "/p.exe";
    EXPECT_TRUE(pbWriteFile(path, b.peFile()));
    // Used when the caller brings no reader. A test that wants Scopes() afterwards passes its own,
    // since this one ends with the call.
    dbg::DebugInfoReader local(symbols_);
    dbg::DebugInfoReader& r = reader ? *reader : local;
    try {
      r.ReadProgramFile(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  std::string dir_;
  dbg::ProgramSymbols symbols_;
};

// The whole failure text, for the tests that compare it exactly; the tables only search for the
// part that differs.
std::string corrupt(const std::string& file, const char* what) {
  return "Debug information file " + file + " appears corrupt, " + what +
         ". Please recompile program with debug information.";
}

TEST_F(DebugInfoTest, DebugFileCases) {
  struct Case {
    const char* name;
    std::function<void(DbgBuilder&)> build;
    const char* error;   // nullptr: loads
    std::function<void(const dbg::ProgramSymbols&)> check;
  };
  // The vector is indexed by source line and gives the command there, 0 for none; slot 0 stands
  // for no line. The file must have been loaded, as the result of FindFile is used unchecked.
  auto lines = [](const dbg::ProgramSymbols& s, const char* f) { return s.FindFile(f)->second; };
  const Case cases[] = {
      {"file index = count", [](DbgBuilder& d) { d.addFile("a"); d.addLine(1, 1, 1); }, "invalid line table entry", {}},
      {"file index -1", [](DbgBuilder& d) { d.addFile("a"); d.addLine(1, 1, -1); }, "invalid line table entry", {}},
      {"no entries", [](DbgBuilder& d) { d.addFile("a"); }, nullptr,
       [&](const dbg::ProgramSymbols& s) {
         EXPECT_TRUE(s.commandPositions.empty());
         EXPECT_TRUE(lines(s, "a").empty());
       }},
      {"two commands on one line", [](DbgBuilder& d) { d.addFile("a"); d.addLine(1, 2, 0); d.addLine(2, 2, 0); },
       nullptr, [&](const dbg::ProgramSymbols& s) { EXPECT_EQ(lines(s, "a"), (dbg::LineVector{0, 0, 2})); }},
      {"two runs of one file",
       [](DbgBuilder& d) {
         // Files are numbered from 0 in the order added, and addLine takes command, line and file.
         // Command 3 therefore returns to "a" after one entry of "inc".
         d.addFile("a");
         d.addFile("inc");
         d.addLine(1, 1, 0);
         d.addLine(2, 1, 1);
         d.addLine(3, 7, 0);
       },
       nullptr,
       [&](const dbg::ProgramSymbols& s) {
         EXPECT_EQ(lines(s, "a"), (dbg::LineVector{0, 1, 0, 0, 0, 0, 0, 3}));
         EXPECT_EQ(lines(s, "inc"), (dbg::LineVector{0, 2}));
         EXPECT_EQ(s.commandPositions[2].file, s.FindFile("inc"));
       }},
      {"names differing in case", [](DbgBuilder& d) { d.addFile("Main.vxa"); d.addFile("MAIN.VXA"); d.addLine(1, 1, 0); d.addLine(2, 2, 1); },
       nullptr,
       [&](const dbg::ProgramSymbols& s) {
         // The two spellings become one file under the name that came first, and both line entries
         // land in its vector. The lookup ignores case as well.
         ASSERT_EQ(s.sourceFiles.size(), 1u);
         EXPECT_EQ(s.sourceFiles.begin()->first, "Main.vxa");
         EXPECT_EQ(s.commandPositions[1].file, s.commandPositions[2].file);
         EXPECT_EQ(lines(s, "main.vxa"), (dbg::LineVector{0, 1, 2}));
       }},
      {"symbol offset at the end", [](DbgBuilder& d) { d.addLocal("x", "|SI1", 1); d.setHeaderWord(108, 10000); }, nullptr,
       [](const dbg::ProgramSymbols& s) { EXPECT_TRUE(s.localSymbols.empty()); }},
      {"first byte 0xFF", [](DbgBuilder& d) { d.addRawSymbol("\xff", "x"); d.addLocal("x", "|SI1", 1); }, nullptr,
       [](const dbg::ProgramSymbols& s) { EXPECT_TRUE(s.localSymbols.empty()); }},
      {"BGS$ without [", [](DbgBuilder& d) { d.addRawSymbol("BGS$x", "0000|SI1[1"); }, "invalid symbol table entry", {}},
      {"scope 0", [](DbgBuilder& d) { d.addLocal("x", "|SI1", 0); }, "invalid symbol table entry", {}},
      {"three-character value", [](DbgBuilder& d) { d.addRawSymbol("BGS$x[0]", "000"); }, "invalid symbol table entry", {}},
      {"name without BGS$", [](DbgBuilder& d) { d.addRawSymbol("XYZ$x[0]", "0000|SI1[1"); }, "invalid symbol table entry", {}},
      {"class V skipped", [](DbgBuilder& d) { d.addRawSymbol("BGS$x", "0000|VI1"); }, nullptr,
       [](const dbg::ProgramSymbols& s) { EXPECT_TRUE(s.localSymbols.empty() && s.fieldSymbols.empty()); }},
      {"a local in two procedures and a field",
       [](DbgBuilder& d) {
         // The two locals differ only in case and scope, so they share a key but must stay two
         // records. The raw symbol is a field: its icode follows the four leading characters, and
         // its scope index the "[".
         d.addLocal("Count", "|SI1", 1);
         d.addLocal("count", "|RI2", 2);
         d.addRawSymbol("BGS$Cust.Name[7]", "0000|FS3[ 4");
       },
       nullptr,
       [](const dbg::ProgramSymbols& s) {
         auto r = dbg::ProgramSymbols::Records(s.localSymbols, "COUNT");
         ASSERT_EQ(r.size(), 2u);
         // The name is stored in lower case, though the file has "Count".
         EXPECT_EQ(r[0]->name, "count");
         EXPECT_EQ(r[0]->icode, "|SI1");
         EXPECT_EQ(r[0]->scopeIndex, 1);
         EXPECT_EQ(r[1]->icode, "|RI2");
         // The "[7]" of the stored name is not part of the key.
         auto f = dbg::ProgramSymbols::Records(s.fieldSymbols, "cust.name");
         ASSERT_EQ(f.size(), 1u);
         EXPECT_EQ(f[0]->icode, "|FS3");
         EXPECT_EQ(f[0]->scopeIndex, 4);
       }},
      // Limits: counts, names and texts are checked against the file.
      {"source count past the file", [](DbgBuilder& d) { d.addFile("a"); d.setHeaderWord(96, 0x40000000); },
       "invalid source file table", {}},
      {"name running past the end", [](DbgBuilder& d) { d.addFile("abcdef"); d.setHeaderWord(100, 0); d.setHeaderWord(108, 0); d.truncate(115); d.noEndMark(); },
       "invalid source file table", {}},
      {"line count past the file", [](DbgBuilder& d) { d.addFile("a"); d.addLine(1, 1, 0); d.setHeaderWord(104, 0x10000000); },
       "invalid line table entry", {}},
      {"symbol text past the end", [](DbgBuilder& d) { d.addLocal("x", "|SI1", 1); d.noEndMark(); d.truncate(125); },
       "invalid symbol table entry", {}},
      {"version 11", [](DbgBuilder& d) { d.setVersion(11, 0); }, "Incompatible debug information file ", {}},
      {"one high line in each of 200 files",
       [](DbgBuilder& d) {
         // A file's vector reaches to its highest line, so each entry asks for 16777216 slots. One
         // such file loads in the next case; 200 of them would need 3355443200 slots, and the read
         // has to fail instead.
         for (int i = 0; i < 200; i++) {
           d.addFile("f" + std::to_string(i));
           d.addLine(1, 16777215, i);
         }
       },
       "invalid line table entry", {}},
      {"one high line in one file", [](DbgBuilder& d) { d.addFile("a"); d.addLine(1, 16777215, 0); }, nullptr,
       [&](const dbg::ProgramSymbols& s) { EXPECT_EQ(lines(s, "a").size(), 16777216u); }},
  };
  for (const Case& c : cases) {
    // A failed read may leave part of its data, and the next case must not see it.
    symbols_.Clear();
    DbgBuilder d;
    c.build(d);
    std::string err = readDebug(d);
    if (c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
      EXPECT_NE(err.find(dir_ + "/p.dbg"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(err, "") << c.name;
      // The checks index vectors and follow lookups without testing them, so they run only after a
      // successful load.
      if (err.empty() && c.check) c.check(symbols_);
    }
  }
}

TEST_F(DebugInfoTest, ALineEntryAboveTheHighestCommandIsInvalid) {
  DbgBuilder d;
  d.addFile("a");
  d.addLine(1, 1, 0);
  d.addLine(9, 2, 0);
  d.addLine(3, 3, 0);   // not the last entry's index: sized from the highest
  // The limit itself is allowed: command 9 passes with a highest command of 9 and fails below with
  // 8.
  EXPECT_EQ(readDebug(d, 9), "");
  // Slots 0 to 9. Sized from the last entry, command 3, the table would have only 4 and command 9
  // would lie outside.
  EXPECT_EQ(symbols_.commandPositions.size(), 10u);
  symbols_.Clear();
  EXPECT_EQ(readDebug(d, 8), corrupt(dir_ + "/p.dbg", "invalid line table entry"));
}

TEST_F(DebugInfoTest, ProgramSymbols) {
  ProgBuilder b;
  for (int i = 0; i < 40; i++) b.add(0);
  // "$1F" is hexadecimal for 31, the number GET_Second gives in decimal. The two names compete for
  // one message number, and the entry read later keeps it.
  b.addSymbol("MSG_First", "|CI$1F");
  b.addSymbol("GET_Second", "|CI31");
  b.addSymbol("SET_Plain", "12");
  b.addSymbol("MSG_Other", "|CI$0A");
  // The number in the name is the command before the procedure and the value its last command:
  // this one covers 11 to 40, the next one 20 to 30 inside it.
  b.addSymbol("OBJ$10$ENDPROC", "40");
  b.addSymbol("OBJ$19$ENDPROC", "30");
  // Has the prefix but not the form of a scope entry, and must be passed over without a failure.
  b.addSymbol("OBJ$Nothing", "3");
  b.addSymbol("Total", "|VN12");
  b.addSymbol("Flag12", "|12");
  b.addSymbol("Pi", "3.14");
  b.addSymbol("Other", "x");
  dbg::DebugInfoReader r(symbols_);
  ASSERT_EQ(readProgram(b, &r), "");
  // Entries are stored by hash bucket: "later" is the higher offset.
  const auto& at = b.layout().entryOffset;
  const char* later = at.at("MSG_First") > at.at("GET_Second") ? "msg_first" : "get_second";
  EXPECT_EQ(symbols_.messageNames, (std::map<int32_t, std::string>{{10, "msg_other"}, {31, later}}));
  ASSERT_GE(r.Scopes().size(), 41u);
  // Scopes are written over each other in the order read. If the inner one comes last, commands 20
  // to 30 keep it; if the outer one does, it covers them too.
  bool innerLast = at.at("OBJ$19$ENDPROC") > at.at("OBJ$10$ENDPROC");
  // Command 10 lies before both procedures, so its entry stays empty.
  EXPECT_EQ(r.Scopes()[10].first, 0u);
  EXPECT_EQ(r.Scopes()[11].first, 11u);
  EXPECT_EQ(r.Scopes()[19].last, 40u);
  EXPECT_EQ(r.Scopes()[20].first, innerLast ? 20u : 11u);
  EXPECT_EQ(r.Scopes()[30].last, innerLast ? 30u : 40u);
  // Command 31 is past the inner procedure, so it has the outer scope in either order.
  EXPECT_EQ(r.Scopes()[31].first, 11u);
  EXPECT_EQ(r.Scopes()[40].last, 40u);
  auto g = dbg::ProgramSymbols::Records(symbols_.globalSymbols, "flag12");
  ASSERT_EQ(g.size(), 1u);
  // A value of "|" and digits alone is given the type letters "GB".
  EXPECT_EQ(g[0]->icode, "|GB12");
  ASSERT_EQ(dbg::ProgramSymbols::Records(symbols_.globalSymbols, "total").size(), 1u);
  EXPECT_EQ(dbg::ProgramSymbols::Records(symbols_.constantSymbols, "pi")[0]->icode, "|CN3.14");
  // A SET_ name with a plain number is no constant, although Pi, also a plain number, is one.
  EXPECT_TRUE(dbg::ProgramSymbols::Records(symbols_.constantSymbols, "set_plain").empty());
  EXPECT_TRUE(dbg::ProgramSymbols::Records(symbols_.globalSymbols, "other").empty());
}

TEST_F(DebugInfoTest, ProgramFileFailures) {
  struct Case {
    const char* name;
    std::function<void(ProgBuilder&)> build;
    const char* error;
  } cases[] = {
      {"scope number 0", [](ProgBuilder& b) { b.addSymbol("OBJ$0$ENDPROC", "5"); }, "invalid scope entry"},
      {"scope 10 to 5", [](ProgBuilder& b) { b.addSymbol("OBJ$10$ENDPROC", "5"); }, "invalid scope entry"},
      {"scope past the highest command", [](ProgBuilder& b) { b.addSymbol("OBJ$10$ENDPROC", "41"); }, "invalid scope entry"},
      {"version 11", [](ProgBuilder& b) { b.set32(208, 11); }, "Incompatible program file "},
      {"minor 1", [](ProgBuilder& b) { b.set32(212, 1); }, "Incompatible program file "},
      {"symbol block outside the file", [](ProgBuilder& b) { b.addSymbol("Total", "|VN1"); b.set32(PH_SYMBOL_BLOCK, 1000000); }, nullptr},
  };
  for (const Case& c : cases) {
    symbols_.Clear();
    ProgBuilder b;
    // With 40 commands a scope may end at 40 at most, which makes the 41 above the first invalid
    // end. Its 10 to 5 case fails because the first command, 11, lies after the last.
    for (int i = 0; i < 40; i++) b.add(0);
    c.build(b);
    std::string err = readProgram(b);
    if (c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
      EXPECT_NE(err.find(dir_ + "/p.exe"), std::string::npos) << c.name;
    } else {
      // A symbol block outside the file is no failure: the program loads without symbols.
      EXPECT_EQ(err, "") << c.name;
      EXPECT_TRUE(symbols_.globalSymbols.empty()) << c.name;
    }
  }
}

TEST_F(DebugInfoTest, EntriesStartAtTheLowestBucketHead) {
  // "b" lies in a bucket above 0; bucket 0 holds no entry.
  ASSERT_NE(pbSymbolBucket("b"), 0u);
  ProgBuilder b;
  b.add(0);
  b.addSymbol("b", "|VI1");
  b.addSymbol("zz", "|VI2");
  ASSERT_EQ(readProgram(b), "");
  // Both must be found. A walk that took the empty bucket 0 for the start of the entries would
  // miss them or read from a wrong place.
  EXPECT_EQ(symbols_.globalSymbols.size(), 2u);
}

// The form of the text picks the type. Whole numbers go from CI at 8 digits to CN at 9, CQ at 15
// and CR at 17. "1.5E3" is CR but "1e5" is CI, and an incomplete date such as "12/31" is CI too.
TEST_F(DebugInfoTest, ConstantIcodes) {
  struct Case {
    const char* value;
    const char* prefix;
  } cases[] = {
      {"12345678", "|CI"},    {"123456789", "|CN"},   {"123456789012345", "|CQ"}, {"12345678901234567", "|CR"},
      {"3.14", "|CN"},        {"1.123456789", "|CQ"}, {"1.5E3", "|CR"},           {"12/31/1999", "|CD"},
      {"12/31", "|CI"},       {"5.", "|CI"},          {"'it'", "|CS"},            {"\"x\"", "|CS"},
      {"1e5", "|CI"},  {"1234567890e5", "|CR"},         {"|CI7", ""},           {"123456789012345.5", "|CQ"},
  };
  // The value is kept whole behind the prefix. "|CI7" has an icode already, so its empty prefix
  // means that it comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(dbg::ConstantIcode(c.value), std::string(c.prefix) + c.value) << c.value;
}

TEST_F(DebugInfoTest, LocalsTakeTheirProcedureScope) {
  DbgBuilder d;
  d.addLocal("a", "|SI1", 11);
  d.addLocal("b", "|SI2", 11);
  std::string dbgPath = dir_ + "/p.dbg", exe = dir_ + "/p.exe";
  ASSERT_TRUE(d.write(dbgPath));
  ProgBuilder b;
  for (int i = 0; i < 30; i++) b.add(0);
  // Gives commands 11 to 25 one scope. The locals name it by index 11, and Load joins the two
  // files to fill in their first and last command.
  b.addSymbol("OBJ$10$ENDPROC", "25");
  ASSERT_TRUE(pbWriteFile(exe, b.peFile()));
  dbg::DebugInfoReader r(symbols_);
  r.Load(exe, dbgPath);
  auto rec = dbg::ProgramSymbols::Records(symbols_.localSymbols, "a");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]->scopeFirst, 11);
  EXPECT_EQ(rec[0]->scopeLast, 25);
  // A scope index with no entry: 0 entries, past the table.
  for (int32_t scope : {5, 26, 1000}) {
    symbols_.Clear();
    DbgBuilder bad;
    bad.addLocal("a", "|SI1", scope);
    ASSERT_TRUE(bad.write(dbgPath));
    dbg::DebugInfoReader again(symbols_);
    try {
      again.Load(exe, dbgPath);
      // Reached only if Load accepts the bad scope, which would otherwise go unnoticed.
      ADD_FAILURE() << scope;
    } catch (const std::runtime_error& e) {
      // The text names the program file, although the bad index stands in the debug file: it is
      // the scope entry that is missing.
      EXPECT_EQ(std::string(e.what()), corrupt(exe, "missing scope entry for local symbol")) << scope;
    }
  }
}

TEST(DbgFileName, ReplacesTheExtensionOfTheLastComponent) {
  // The "." belongs to the directory, so the extension is added to "prog" and "a.v1" stays whole.
  EXPECT_EQ(dbgFileName("a.v1/prog"), "a.v1/prog.dbg");
  EXPECT_EQ(dbgFileName("dir/prog.exe"), "dir/prog.dbg");
  EXPECT_EQ(dbgFileName("prog"), "prog.dbg");
}
}  // namespace
