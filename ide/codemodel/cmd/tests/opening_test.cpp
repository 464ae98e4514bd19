// Opening, loading and saving workspace databases over a system base
// database, and the operations on the whole database.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "TestTree.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/MetadataArchive.h"
#include "platform/msgsink/msgsink.h"
#include "platform/registry/registry.h"

namespace {

using namespace cmd;

// The code under test sees Windows paths; the test tree holds the same file as ws/WS.mtd.
const char WS_FILE[] = "C:\\ws\\WS.mtd";
const char NO_BASE[] =
    "Unable to load system base metadata database. The system base metadata database may be missing or "
    "incompatible.";

class Opening : public ::testing::Test {
 protected:
  cmdtest::TestTree tree;

  void SetUp() override {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char root[] = "C:\\prod\\";
    // For a REG_SZ value the size includes the terminating zero, which sizeof on the array counts.
    ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root), sizeof root), 0);
    RegCloseKey(key);
    tree.Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    // Puts a file in Lib so that the folder exists when the base database is saved there.
    tree.Write("prod/Lib/.keep");
    // Has to follow the writing of Base.pkg, which it parses.
    MakeBase();
    tree.Write("ws/A.pkg", "Use Window\nClass cA is a cObject\nEnd_Class\n");
    tree.Write("ws/Window.pkg", "Global_Variable Integer giW\n");
    // Messages are logged without being echoed, and the log starts empty so that a test can count
    // just its own.
    platMessageSetEcho(false);
    platMessageLogClear();
  }

  // Builds the base database with the code under test and then pins its file time. Workspaces
  // remember that time in their base record, so a fixed value makes the comparison repeatable.
  void MakeBase() {
    CVMXCodeMetadataDatabase base;
    base.ParseBaseFile("C:\\prod\\Base.pkg");
    base.Save("C:\\prod\\Lib\\BaseMetadata.mtd");
    tree.SetTime("prod/Lib/BaseMetadata.mtd", 1600000000);
  }

  std::string Bytes(const std::string& relative) {
    std::ifstream in(tree.Path(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Opens the workspace, parses A into it and saves it at destruction.
  void WorkspaceWithA() {
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    db.ParseFile("A");
  }

  // Lists the record keys in the map's own order, with the base record's empty key first.
  static std::vector<std::string> Keys(const CVMXCodeMetadataDatabase& db) {
    std::vector<std::string> keys;
    for (const auto& entry : db.files) keys.push_back(entry.first);
    return keys;
  }
};

TEST_F(Opening, NewWorkspaceStartsFromTheBase) {
  {
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    EXPECT_EQ(Keys(db), std::vector<std::string>{""});
    // The base record carries the time of the base database file, as pinned by MakeBase.
    EXPECT_EQ(db.files[""].modificationTime, 1600000000);
    EXPECT_TRUE(db.IsClassName("cObject"));
  }
  // Leaving the block destroyed the database, and that alone wrote the file, though nothing had
  // been parsed.
  ASSERT_TRUE(std::filesystem::exists(tree.Path("ws/WS.mtd")));
  WorkspaceWithA();
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  // Only A was parsed by name; Window.pkg came in through its Use line.
  EXPECT_EQ(Keys(db), (std::vector<std::string>{"", "A.pkg", "Window.pkg"}));
  EXPECT_TRUE(db.invalidFiles.empty());
  EXPECT_TRUE(db.files["A.pkg"].errors.empty());
  EXPECT_TRUE(db.IsClassName("cA"));
}

// Loading and saving again must lose nothing and reorder nothing, so the two files are compared
// byte for byte.
TEST_F(Opening, SaveLoadSaveKeepsTheBytes) {
  WorkspaceWithA();
  const std::string first = Bytes("ws/WS.mtd");
  { CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws"); }
  EXPECT_EQ(Bytes("ws/WS.mtd"), first);
}

TEST_F(Opening, ChangedBaseOrVersionStartsAgain) {
  WorkspaceWithA();
  // One second's difference is enough to make the saved workspace stale: A.pkg and Window.pkg are
  // dropped and only the new base record remains.
  tree.SetTime("prod/Lib/BaseMetadata.mtd", 1600000001);
  {
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    EXPECT_EQ(Keys(db), std::vector<std::string>{""});
    EXPECT_EQ(db.files[""].modificationTime, 1600000001);
  }
  for (char version : {'\x2d', '\x2f'}) {
    // The previous round left a file with only the base record, so A is parsed and saved again
    // before the byte is changed.
    WorkspaceWithA();
    std::string bytes = Bytes("ws/WS.mtd");
    bytes[48] = version;
    tree.Write("ws/WS.mtd", bytes);
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    EXPECT_EQ(Keys(db), std::vector<std::string>{""}) << int(version);
  }
}

TEST_F(Opening, ChangedSourcesAreDroppedAndMissingDependenciesQueued) {
  WorkspaceWithA();
  {
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    db.files["Live.pkg"].dependencies = {"Gone"};  // time 0: as built from a live document
    // Indexing creates an empty record for a file that has no source on disk.
    db.files["Old.pkg"];
    db.validationQueue.clear();
  }
  // Written after the save, so the file exists with a real time that can't match the record's 0.
  tree.Write("ws/Live.pkg");
  tree.SetTime("ws/Window.pkg", 1234);
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  EXPECT_EQ(Keys(db), (std::vector<std::string>{"", "A.pkg"}));
  // Live and Window differ from their sources in time, and Old has no source. The dependency Gone
  // is not queued, because the record that named it was itself dropped.
  EXPECT_EQ(db.invalidFiles, (NameSet{"Live.pkg", "Old.pkg", "Window.pkg"}));
  EXPECT_FALSE(db.IsClassName("cNone"));
  // Window alone is missing: A's dependency is queued with its extension.
  db.invalidFiles.clear();
  db.InvalidateChangedFiles();
  EXPECT_EQ(db.invalidFiles, NameSet{"Window.pkg"});
}

TEST_F(Opening, NoBaseDatabase) {
  std::filesystem::remove(tree.Path("prod/Lib/BaseMetadata.mtd"));
  try {
    CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), NO_BASE);
  }
  // A constructor that throws never gets its destructor run, so there is no save, and no message
  // box either.
  EXPECT_FALSE(std::filesystem::exists(tree.Path("ws/WS.mtd")));
  EXPECT_TRUE(platMessageLog().empty());
  // A base database without its base record.
  tree.Write("prod/Lib/BaseMetadata.mtd", WriteMetadataArchive({}, {}));
  // An archive that can be read but holds no base record is refused as well.
  EXPECT_THROW(CVMXCodeMetadataDatabase(WS_FILE, "C:\\ws"), std::runtime_error);
}

TEST_F(Opening, CurrentProject) {
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  db.InvalidateFile("A.pkg");
  // The name is given without its extension and is stored as the record key. Nothing parsed A.pkg
  // explicitly, yet it has a record once the project is set.
  db.SetCurrentProject("A");
  EXPECT_EQ(db.currentProject, "A.pkg");
  EXPECT_NE(db.FindFileInfo("A.pkg"), nullptr);
  // An unknown name leaves the current project as it was, unlike the empty name below, which
  // clears it.
  db.SetCurrentProject("Missing");
  EXPECT_EQ(db.currentProject, "A.pkg");
  // A record that is not autonomous in the project's closure is rebuilt.
  db.files["Window.pkg"].fileMode = CMD_FILE_MODE_LIMITED;
  db.SetCurrentProject("C:\\ws\\A.pkg");
  EXPECT_EQ(db.files["Window.pkg"].fileMode, CMD_FILE_MODE_AUTONOMOUS);
  // An error in a record of the project's closure is also a reason to rebuild it; the refresh
  // replaces the record and the planted error goes with it.
  db.files["Window.pkg"].errors.push_back({});
  db.RefreshCurrentProject(false);
  EXPECT_TRUE(db.files["Window.pkg"].errors.empty());
  db.SetCurrentProject("");
  EXPECT_EQ(db.currentProject, "");
}

// Changing the symbols drops the parsed records and queues their files, since other branches may
// now apply. The base record stays. Setting equal symbols, including an empty set at the start,
// does nothing.
TEST_F(Opening, ConditionalParse) {
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  db.ParseFile("A");
  db.SetConditionalParse({});
  EXPECT_TRUE(db.invalidFiles.empty());
  db.SetConditionalParse({{"is$windows", true}});
  EXPECT_EQ(db.invalidFiles, (NameSet{"A.pkg", "Window.pkg"}));
  EXPECT_EQ(Keys(db), std::vector<std::string>{""});
  db.invalidFiles.clear();
  db.SetConditionalParse({{"is$windows", true}});
  EXPECT_TRUE(db.invalidFiles.empty());
}

TEST_F(Opening, FileComponentType) {
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  // The file is merely marked invalid, not parsed by the test, and still counts as available. A
  // name the database doesn't know throws instead.
  db.InvalidateFile("A.pkg");
  EXPECT_EQ(db.GetFileComponentType("A"), cmpntNone);
  try {
    db.GetFileComponentType("Missing");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The specified file is not available in the meta database");
  }
}

TEST_F(Opening, FailedSaveAtDestructionIsShown) {
  // A folder with the database's name makes the write fail whatever rights the test runs with.
  std::filesystem::create_directories(tree.Path("ws/Dir.mtd"));
  { CVMXCodeMetadataDatabase db("C:\\ws\\Dir.mtd", "C:\\ws"); }
  // The failure is shown as one message box, not thrown from the destructor. The assertion stops
  // the test before an empty log could be indexed.
  ASSERT_EQ(platMessageLog().size(), 1u);
  const MSG_SINK_ENTRY_T& box = platMessageLog()[0];
  EXPECT_EQ(box.caption, "Benchloft Error");
  EXPECT_EQ(box.text,
            "Unable to write to metadata database file:\nC:\\ws\\Dir.mtd\n\nEnsure you have full write access to this "
            "file.");
  EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL | MB_TOPMOST);
}

TEST_F(Opening, FailedWriteKeepsTheOldFile) {
  { CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws"); }
  const std::string old = Bytes("ws/WS.mtd");
  CVMXCodeMetadataDatabase db(WS_FILE, "C:\\ws");
  db.ParseFile("A");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a file grows past the limit; ignored, it lets the
  // write return an error that Save can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The old file holds just the base record, and A and Window make the new one larger. With ten
  // bytes to spare, the write begins but can't finish.
  small.rlim_cur = old.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    db.Save(WS_FILE);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // The limit and the handler belong to the whole process, so both are restored before any check
  // can print or leave the test.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, "Internal error while saving database file:\nC:\\ws\\WS.mtd");
  EXPECT_EQ(Bytes("ws/WS.mtd"), old);
  EXPECT_FALSE(std::filesystem::exists(tree.Path("ws/WS.mtd.tmp")));
  // Destruction saves to the database's file, so the name is emptied first.
  db.databaseFile.clear();
}

}  // namespace
