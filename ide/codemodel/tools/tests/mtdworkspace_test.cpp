// A workspace database kept across runs of mtdtool: queries right after a
// used file changed, record keys that resolve badly or are damaged, and the
// temporaries of saves that were stopped.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mtdfixture.h"
#include "platform/fileio/platfile.h"

namespace {

namespace fs = std::filesystem;

const char WS[] = " --db 'C:\\ws\\WS.mtd' --path 'C:\\ws'";

class MtdWorkspace : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
  }
  // A file written with a modification time of its own.
  void WriteAt(const std::string& relative, const std::string& text, time_t seconds) {
    Write(relative, text);
    SetTime(relative, seconds);
  }
  std::string Bytes(const std::string& relative) {
    std::ifstream in(root / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Each first query after a change answers as a second one would.
TEST_F(MtdWorkspace, FirstQueryAfterAUsedFileChangedSeesItsClasses) {
  WriteAt("ws/A.pkg", "Use B\nClass cA is a cB\nEnd_Class\n", 1600000000);
  WriteAt("ws/B.pkg", "Class cB is a cObject\n  Procedure Go\n  End_Procedure\nEnd_Class\n", 1600000000);
  ASSERT_EQ(Mtdtool(std::string("build") + WS + " A").status, 0);
  const std::string methodsB = std::string("methods cB --prefix msg") + WS + " --file A";
  const std::string inheritedA = std::string("methods cA --prefix msg --inherited") + WS + " --file A";
  SetTime("ws/B.pkg", 1600000100);
  EXPECT_EQ(Mtdtool(methodsB).out, "Go intfPublic mtMethod\n");
  SetTime("ws/B.pkg", 1600000200);
  EXPECT_EQ(Mtdtool(inheritedA).out, "Go intfPublic mtMethod\n");

  // A library file edited under an application file that uses it.
  WriteAt("ws/B.pkg",
          "Class cB is a cObject\n  Procedure Go\n  End_Procedure\n  Procedure Stop\n  End_Procedure\nEnd_Class\n",
          1600000300);
  EXPECT_EQ(Mtdtool(inheritedA).out, "Go intfPublic mtMethod\nStop intfPublic mtMethod\n");

  // The library moved off the search path, queried, and moved back.
  fs::create_directories(root / "away");
  fs::rename(root / "ws/B.pkg", root / "away/B.pkg");
  EXPECT_EQ(Mtdtool(methodsB).out, "error: Class not found: cB\n");
  fs::rename(root / "away/B.pkg", root / "ws/B.pkg");
  EXPECT_EQ(Mtdtool(methodsB).out, "Go intfPublic mtMethod\nStop intfPublic mtMethod\n");
}

// The same with the used file named by its full name, however spelled: the
// change is parsed by the first query, not lost for the queries after it.
TEST_F(MtdWorkspace, FirstQueryAfterAFileUsedByItsFullNameChanged) {
  for (const char* use : {"C:\\ws\\B", "c:\\WS\\b.PKG", "C:\\ws\\\\B", "C:\\ws/B"}) {
    SCOPED_TRACE(use);
    fs::remove(root / "ws/WS.mtd");
    WriteAt("ws/A.pkg", std::string("Use ") + use + "\nClass cA is a cB\nEnd_Class\n", 1600000000);
    WriteAt("ws/B.pkg", "Class cB is a cObject\n  Procedure Go\n  End_Procedure\nEnd_Class\n", 1600000000);
    ASSERT_EQ(Mtdtool(std::string("build") + WS + " A").status, 0);
    WriteAt("ws/B.pkg", "Class cB is a cObject\n  Procedure Stop\n  End_Procedure\nEnd_Class\n", 1600000100);
    for (int query = 0; query < 2; query++)
      EXPECT_EQ(Mtdtool(std::string("methods cA --prefix msg --inherited") + WS + " --file A").out,
                "Stop intfPublic mtMethod\n")
          << "query " << query;
  }
}

TEST_F(MtdWorkspace, FirstQueryInAUseCycleAfterOneFileChanged) {
  WriteAt("ws/P.pkg", "Use Q\nClass cP is a cObject\n  Procedure OnP\n  End_Procedure\nEnd_Class\n", 1600000000);
  WriteAt("ws/Q.pkg", "Use P\nClass cQ is a cP\n  Procedure OnQ\n  End_Procedure\nEnd_Class\n", 1600000000);
  ASSERT_EQ(Mtdtool(std::string("build") + WS + " P Q").status, 0);
  // The file asked about is up to date; the other one of the cycle changed.
  SetTime("ws/Q.pkg", 1600000100);
  EXPECT_EQ(Mtdtool(std::string("methods cQ --prefix msg --inherited") + WS + " --file P").out,
            "OnP intfPublic mtMethod\nOnQ intfPublic mtMethod\n");
  SetTime("ws/P.pkg", 1600000200);
  EXPECT_EQ(Mtdtool(std::string("methods cP --prefix msg") + WS + " --file Q").out, "OnP intfPublic mtMethod\n");
}

// Every open must end: `timeout` stops a tool that spins.
ToolOutput Bounded(const std::string& args) {
  return RunCommand(std::string("timeout 20 '") + MTDTOOL + "' " + args + " 2>/dev/null");
}

TEST_F(MtdWorkspace, DirectoryAndNameJoinedByTwoSeparatorsBuildAndReopen) {
  for (const char* dir : {"t7", "t6"}) {
    SCOPED_TRACE(dir);
    fs::create_directories(root / dir);
    Write(std::string(dir) + "/X.pkg", "Class cX is a cObject\nEnd_Class\n");
  }
  Write("ws/U.pkg", "Use C:\\t7\\/X.pkg\n");
  // The name joined by "\\/" in a Use, and by "//" on the command line.
  const struct {
    const char* file;
    const char* path;
  } cases[] = {{"U", "C:\\ws;C:\\t7"}, {"'C:\\t6//X.pkg'", "C:\\ws;C:\\t6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove(root / "ws/WS.mtd");
    const std::string options = std::string(" --db 'C:\\ws\\WS.mtd' --path '") + c.path + "'";
    ASSERT_EQ(Bounded("build" + options + " " + c.file).status, 0);
    for (int open = 0; open < 2; open++) {
      ToolOutput r = Bounded("class cX" + options + " --file " + c.file);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("class cX file \"X.pkg\" line 1", 0), 0u) << r.out;
    }
  }
}

// A name below a search directory written with a separator at its start
// is stored under the name without it, so the database stays usable: the
// reopens answer from it (the file rewritten under its old time is not
// parsed again), where a database given up would start anew.
TEST_F(MtdWorkspace, NameWithALeadingSeparatorReopensFromTheWorkspaceDatabase) {
  fs::create_directories(root / "ws/sub");
  WriteAt("ws/sub/X.pkg", "Class cX is a cObject\n  Procedure Old\n  End_Procedure\nEnd_Class\n", 1600000000);
  Write("ws/U.pkg", "Use \\sub\\X\nClass cU is a cX\nEnd_Class\n");
  ASSERT_EQ(Bounded(std::string("build") + WS + " U").status, 0);
  WriteAt("ws/sub/X.pkg", "Class cX is a cObject\n  Procedure New\n  End_Procedure\nEnd_Class\n", 1600000000);
  for (int open = 0; open < 2; open++) {
    ToolOutput r = Bounded(std::string("methods cU --prefix msg --inherited") + WS + " --file U");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Old intfPublic mtMethod\n");
  }
  ToolOutput dump = Bounded("dump 'C:\\ws\\WS.mtd'");
  EXPECT_NE(dump.out.find("file \"sub\\X.pkg\""), std::string::npos) << dump.out;
}

TEST_F(MtdWorkspace, DamagedKeyOpensFromTheBaseDatabase) {
  Write("ws/App.pkg", "Class cApp is a cObject\nEnd_Class\n");
  ASSERT_EQ(Mtdtool(std::string("build") + WS + " App").status, 0);
  std::string bytes = Bytes("ws/WS.mtd");
  size_t at = bytes.find("App.pkg");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = '\x01';  // the extension's dot
  std::ofstream(root / "ws/WS.mtd", std::ios::binary) << bytes;
  ToolOutput r = Bounded(std::string("class cApp") + WS + " --file App");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("class cApp file \"App.pkg\" line 1", 0), 0u) << r.out;
  // Saved anew from the base database: the damaged key is gone.
  ToolOutput dump = Bounded("dump 'C:\\ws\\WS.mtd'");
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out.find("App\x01pkg"), std::string::npos);
  EXPECT_NE(dump.out.find("App.pkg"), std::string::npos) << dump.out;
}

TEST_F(MtdWorkspace, TemporariesOfStoppedSavesNeverRunOut) {
  Write("ws/App.pkg", "Class cApp is a cObject\nEnd_Class\n");
  ASSERT_EQ(Mtdtool(std::string("build") + WS + " App").status, 0);
  auto temp = [](int i) { return "ws/WS.mtd.tmp" + (i ? std::to_string(i) : std::string()); };
  for (int i = 0; i < 100; i++) Write(temp(i), "left by a stopped save");
  // Another process's save in progress holds its temporary open.
  const std::string held = (root / temp(7)).string();
  int fd = platOpenFile(held.c_str(), PLAT_WRITE, PLAT_SHARE_NONE);
  ASSERT_GE(fd, 0);
  Write("ws/Two.pkg", "Class cTwo is a cObject\nEnd_Class\n");
  EXPECT_EQ(Mtdtool(std::string("build") + WS + " Two").status, 0);
  EXPECT_EQ(Mtdtool(std::string("class cTwo") + WS + " --file Two").status, 0);
  for (int i = 0; i < 100; i++) EXPECT_EQ(fs::exists(root / temp(i)), i == 7) << temp(i);
  EXPECT_EQ(Bytes(temp(7)), "left by a stopped save");
  platCloseFile(fd);
  EXPECT_EQ(Mtdtool(std::string("build") + WS + " App").status, 0);
  EXPECT_FALSE(fs::exists(root / temp(7)));
}

}  // namespace
