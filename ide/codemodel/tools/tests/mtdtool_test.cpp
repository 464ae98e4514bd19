// mtdtool on a temporary drive C: and on its tag fixture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mtdfixture.h"

namespace {

namespace fs = std::filesystem;

// The tests run the tool as a child process, which inherits VX_DRIVE_C and so takes the scratch
// directory for drive C:.
class MtdtoolResolve : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/mtdtoolXXXXXX";
    root = mkdtemp(tmpl);
    // Window exists with two extensions in two directories, so the tests can tell a name completed
    // with ".pkg" from one written in full. The directory wsx begins with the letters of ws but
    // lies outside it, which catches a containment test that only compares leading characters.
    for (const char* f : {"ws/app/Window.pkg", "ws/Window.inc", "ws/app/sub/x.pkg", "ws/Common.pkg", "wsx/y.pkg"}) {
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "\n";
    }
    setenv("VX_DRIVE_C", root.c_str(), 1);
  }
  void TearDown() override {
    // The variable belongs to the whole test process, so it is cleared before its directory goes;
    // otherwise later tests would start the tool with a drive that no longer exists.
    unsetenv("VX_DRIVE_C");
    fs::remove_all(root);
  }
};

TEST_F(MtdtoolResolve, PrintsPathsAndErrors) {
  // Seven names go in and seven lines come out in the same order: a name that fails is reported in
  // its place and the rest are still resolved. One failure is enough for status 1.
  ToolOutput r = Mtdtool("resolve --path 'C:\\ws\\app\\;C:\\ws' window Window.inc 'C:\\WS\\APP\\sub\\x.pkg' "
                  "'C:\\wsx\\y.pkg' Common Missing ''");
  EXPECT_EQ(r.status, 1);
  // A found name keeps the letter case it was asked with, so "window" gives window.pkg although
  // the file is Window.pkg. For C:\WS\APP\sub\x.pkg the directory is matched without regard to
  // case and printed as the search path spells it, and the second column is the rest, sub\x.pkg.
  EXPECT_EQ(r.out,
            "C:\\ws\\app\\window.pkg\twindow.pkg\n"
            "C:\\ws\\Window.inc\tWindow.inc\n"
            "C:\\ws\\app\\sub\\x.pkg\tsub\\x.pkg\n"
            "File is not within path: C:\\wsx\\y.pkg\n"
            "C:\\ws\\Common.pkg\tCommon.pkg\n"
            "Unable to find file: Missing.pkg\n"
            "Unable to find file: \n");
  EXPECT_EQ(Mtdtool("resolve --path 'C:\\ws' Window.inc").status, 0);
  // Status 2 marks a command that cannot run, here for want of --path, as against 1 for a name
  // that was not resolved.
  EXPECT_EQ(Mtdtool("resolve Window").status, 2);
}

TEST(Mtdtool, TagsMatchGoldenOutput) {
  std::string dir = CDSPARSE_FIXTURES "/";
  ToolOutput r = Mtdtool("tags '" + dir + "tags.src'");
  EXPECT_EQ(r.status, 0);
  // Both sides are compared byte for byte, so the golden file is read in binary mode.
  std::ifstream in(dir + "tags.out", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(r.out, golden.str());
  EXPECT_EQ(Mtdtool("tags /nonexistent/file.pkg").status, 2);
}

TEST_F(MtdtoolDatabase, BaseThenDumpMatchesGoldenOutput) {
  std::string dir = CDSPARSE_FIXTURES "/";
  fs::copy_file(dir + "dump.src", root / "prod/Base.pkg");
  // A fresh copy would carry the time of the test run; a fixed time makes the input the same on
  // each run.
  SetTime("prod/Base.pkg", 1600000000);
  EXPECT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
  ToolOutput r = Mtdtool("dump 'C:\\prod\\Lib\\BaseMetadata.mtd'");
  EXPECT_EQ(r.status, 0);
  std::ifstream in(dir + "dump.out", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(r.out, golden.str());
  // A source text given where a database is expected fails with 2, and so does a base source that
  // does not exist.
  EXPECT_EQ(Mtdtool("dump 'C:\\prod\\Base.pkg'").status, 2);
  EXPECT_EQ(Mtdtool("base 'C:\\prod\\Missing.pkg' out.mtd").status, 2);
}

TEST_F(MtdtoolDatabase, BuildAndErrors) {
  Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
  // The steps below need the base database, so a failure here ends the test at once.
  ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
  // A uses C ahead of B, so cC is already known when B is reached through A. B has no Use of its
  // own, and this is what the warning below depends on when B is asked about alone. cObject needs
  // no Use because it comes from the base database.
  Write("ws/A.pkg", "Use C\nUse B\nUse Missing\n");
  Write("ws/B.pkg", "Class cB is a cC\nEnd_Class\nClass cD is a cObject\nEnd_Class\n");
  Write("ws/C.pkg", "Class cC\nEnd_Class\n");
  EXPECT_EQ(Mtdtool("build --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' A").status, 0);
  ASSERT_TRUE(fs::exists(root / "ws/WS.mtd"));
  ToolOutput r = Mtdtool("errors --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' B");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1: warning: External reference to superclass 'cC'. Verify that the correct Use declaration is present "
            "and/or that the superclass is defined before this line.\n"
            "file mode: CMD_FILE_MODE_EXTDEP\n");
  r = Mtdtool("errors --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' A");
  EXPECT_EQ(r.out, "3: error: Unable to find file: Missing.pkg\nfile mode: CMD_FILE_MODE_AUTONOMOUS\n");
  EXPECT_EQ(Mtdtool("errors --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' Missing").status, 1);
  EXPECT_EQ(Mtdtool("build --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' Missing").status, 1);
  EXPECT_EQ(Mtdtool("build --db 'C:\\ws\\WS.mtd' A").status, 2);
}

// Without a base database the system's message is followed by the way
// forward: where the base database is looked for and what writes one.
TEST_F(MtdtoolDatabase, AMissingBaseDatabaseNamesTheRegistryValueAndTheCommand) {
  Write("ws/A.pkg", "Class cA\nEnd_Class\n");
  const std::string message =
      "Unable to load system base metadata database. The system base metadata database may be missing or "
      "incompatible.\n";
  const std::string where =
      "the registry value \"VMXRootDir\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Tellmarch Worldwide\\Visual "
      "Morvex\\12.0\\Defaults (registry files in VX_REGISTRY_DIR)";
  // RunCommand captures standard output alone, so 2>&1 is needed to compare the message. No base
  // command has run in this test, which leaves the named database absent.
  const std::string build = "'" + std::string(MTDTOOL) + "' build --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' A 2>&1";
  ToolOutput r = RunCommand(build);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, message + "The base database is C:\\prod\\Lib\\BaseMetadata.mtd, named by " + where +
                       "; \"mtdtool base SOURCE C:\\prod\\Lib\\BaseMetadata.mtd\" writes it.\n");
  // The assignment in front of the command holds for that one run. With an empty registry
  // directory the root is not known, so the expected message names only the relative part,
  // Lib\BaseMetadata.mtd.
  fs::create_directories(root / "empty-registry");
  r = RunCommand("VX_REGISTRY_DIR='" + (root / "empty-registry").string() + "' " + build);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, message + "The base database is Lib\\BaseMetadata.mtd in the directory named by " + where +
                       ", which is not set; \"mtdtool base SOURCE OUT.mtd\" writes a base database.\n");
  EXPECT_FALSE(fs::exists(root / "ws/WS.mtd"));
}

TEST_F(MtdtoolDatabase, DefinitionsClassesMethodsAndReferences) {
  Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
  ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
  Write("ws/Defs.pkg",
        "Struct tPart\n  Integer n\nEnd_Struct\n"
        "Global_Variable tPart[2] gParts\n"
        "{ HelpTopic = parts.hlp }\n"
        "Class cPart is a cObject\n  Procedure Go\n  End_Procedure\nEnd_Class\n"
        "Define cAlias for cPart\n"
        "Procedure Go\nEnd_Procedure\n");
  Write("ws/Customer.fd", "#Replace CUSTOMER.NAME |FS1,2\n");
  Write("ws/App.pkg",
        "Use Defs\nOpen Customer\n"
        "Class cOrder is a cPart\n  Procedure Set Go Integer i\n  End_Procedure\n  Procedure Own\n  End_Procedure\nEnd_Class\n");
  // No build comes before these queries, so the first one starts without a workspace database and
  // has to parse App and what it uses.
  const std::string options = " --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' --file App";
  struct Case {
    std::string args;
    int status;
    std::string out;
  };
  // cOrder itself declares only "Set Go" and Own, so the Go listed under the msg prefix is there
  // because of --inherited. gParts is an array: with an index its member n is offered, without one
  // the error follows the tables already printed. The three rows with status 2 have an unknown
  // prefix, no name and no --db.
  const Case cases[] = {
      {"define msg_Go" + options, 0, "Defs.pkg:7: Procedure Go in class cPart\nDefs.pkg:11: Procedure msg_Go\n"},
      {"define cAlias" + options, 0, "Defs.pkg:10: Alias Class cAlias cPart\n"},
      {"define u_cOrder" + options, 0, "App.pkg:3: Class cOrder\n"},
      {"define cPart --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' --file Missing", 0, ""},
      {"define tPart --db 'C:\\ws\\WS.mtd' --path 'C:\\ws'", 0, "Defs.pkg:1: Struct tPart\n"},
      {"methods cOrder --prefix msg --inherited" + options, 0, "Go intfPublic mtMethod\nOwn intfPublic mtMethod\n"},
      {"methods cOrder --prefix set" + options, 0, "Go intfPublic mtMethod\n"},
      {"methods cNone --prefix set" + options, 1, "error: Class not found: cNone\n"},
      {"ref Customer.N" + options, 0, "table NAME\ntable File_Number\nvariable gParts\n"},
      {"ref gparts[1]." + options, 0, "table CUSTOMER\nvariable n\n"},
      {"ref gparts." + options, 1, "table CUSTOMER\nvariable error: missing array indexer\n"},
      {"methods cOrder --prefix any" + options, 2, ""},
      {"define" + options, 2, ""},
      {"define x --path 'C:\\ws'", 2, ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Mtdtool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  ToolOutput r = Mtdtool("class cOrder" + options);
  EXPECT_EQ(r.status, 0);
  // Only parts of the output are pinned, so other lines may change without breaking the test.
  EXPECT_NE(r.out.find("class cOrder file \"App.pkg\" line 3 mask 0x00000100\n  superClass = cPart\n"), std::string::npos)
      << r.out;
  // cOrder has no tag of its own; the help topic is the one written before its superclass cPart.
  EXPECT_NE(r.out.find("  helpTopic = parts.hlp\n"), std::string::npos) << r.out;
}

}  // namespace
