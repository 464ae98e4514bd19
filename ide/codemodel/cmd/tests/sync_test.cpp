// Keeping the database up to date: invalidation, linking, live documents
// and failed parses.
#include <gtest/gtest.h>

#include "DbFixture.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/Scanner.h"

namespace {

using namespace cmd;
using Strings = std::vector<std::string>;

// A uses W and B, and B adds the method DoIt to the class that W declares. So W's record holds
// something that comes from B, and each test depends on that link.
class Sync : public cmdtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    Source("A.pkg", "Use W\nUse B\n");
    Source("W.pkg", "Class cButton\n  Procedure Own\n  End_Procedure\nEnd_Class\n");
    Source("B.pkg", "Procedure DoIt for cButton\nEnd_Procedure\n");
  }
  const std::string W = "W.pkg";
};

TEST_F(Sync, InvalidateTwice) {
  db.ParseFile("A");
  // The absolute name in lower case must end up as the same entry "W.pkg" as the relative one used
  // further down.
  db.InvalidateFile("C:\\ws\\w.pkg");
  EXPECT_EQ(db.invalidFiles.size(), 1u);
  EXPECT_TRUE(db.invalidFiles.count("W.pkg"));
  EXPECT_EQ(db.FindFileInfo(W), nullptr);
  // B keeps its record but had a method in the class that is gone, so it waits for validation.
  EXPECT_EQ(db.validationQueue, NameSet{"B.pkg"});
  EXPECT_FALSE(db.IsClassName("cButton"));
  db.InvalidateFile("W.pkg");
  EXPECT_EQ(db.invalidFiles.size(), 1u);
  EXPECT_EQ(db.files.size(), 2u);
  db.InvalidateFile("C:\\elsewhere\\x.pkg");  // does not resolve: ignored
  EXPECT_EQ(db.invalidFiles.size(), 1u);
}

TEST_F(Sync, LinkedMethodsComeBackOnce) {
  db.ParseFile("A");
  db.InvalidateFile(W);
  db.Synchronize(&W);
  EXPECT_TRUE(db.invalidFiles.empty());
  EXPECT_TRUE(db.validationQueue.empty());
  // Parsing W again yields only Own; DoIt has to be linked in again from B.
  EXPECT_EQ(Methods(Record(W).classes["cButton"].methods), (Strings{"DoIt/2", "Own/2"}));
  EXPECT_EQ(Record(W).linkedFiles, NameSet{"B.pkg"});
  // Validating B once more while its method is already linked must not add DoIt a second time.
  db.validationQueue.insert("B.pkg");
  db.Synchronize(nullptr);
  EXPECT_EQ(Record(W).classes["cButton"].methods.size(), 2u);
  // Removing B takes its method out of the class again.
  db.InvalidateFile("B.pkg");
  EXPECT_EQ(Methods(Record(W).classes["cButton"].methods), Strings{"Own/2"});
}

TEST_F(Sync, UpToDateFilesAreNotParsedAgain) {
  db.ParseFile("A");
  // An entry no source contains: a new parse would replace the record and lose it, so its survival
  // shows that none took place.
  Record("A.pkg").constants["marker"];
  db.ParseFile("A");
  EXPECT_TRUE(Record("A.pkg").constants.count("marker"));
  // A time far in the past also triggers the parse, so it is the difference that counts, not a
  // newer file.
  tree.SetTime("ws/A.pkg", 1000);
  db.ParseFile("A");
  EXPECT_FALSE(Record("A.pkg").constants.count("marker"));
  EXPECT_EQ(Record("A.pkg").modificationTime, 1000);
}

TEST_F(Sync, LiveDocumentIsBuiltAsItStands) {
  cds::CStaticLineDataMap map;
  cds::CDocument live(&map);
  {
    cds::parser::CParser parser(&live, nullptr);
    const std::string text = "Class cLive\nEnd_Class\n";
    parser.ParseBuffer(live.Root(), text.data(), text.size());
  }
  db.AttachDocument("C:\\ws\\A.pkg", &live);
  EXPECT_EQ(db.invalidFiles, NameSet{"A.pkg"});
  tree.Write("ws/A.pkg", "Use Missing\n");  // on disk, never read
  const std::string name = "C:\\ws\\A.pkg";
  db.Synchronize(&name);
  FileInfo& a = Record("A.pkg");
  // The record of a live document carries 0, not the time of the file on disk.
  EXPECT_EQ(a.modificationTime, 0);
  EXPECT_TRUE(a.classes.count("cLive"));
  EXPECT_TRUE(a.errors.empty());
  // Detaching drops the record built from the document, and the next Synchronize reads the disk,
  // where the missing file turns up.
  db.DetachDocument("C:\\ws\\A.pkg");
  EXPECT_EQ(db.FindFileInfo("A.pkg"), nullptr);
  db.Synchronize(&name);
  EXPECT_EQ(Messages(Record("A.pkg")), Strings{"0:E:Unable to find file: Missing.pkg"});
}

TEST_F(Sync, DepthRestoredAfterThrows) {
  ASSERT_TRUE(cds::parser::scanner::Claim());  // every parse now fails: the parser is in use
  EXPECT_THROW(db.ParseFile("A"), std::logic_error);
  EXPECT_EQ(db.parseDepth, 0);
  cds::CStaticLineDataMap map;
  cds::CDocument live(&map);
  // Built by hand, since no parser can run while the scanner is claimed.
  cds::Node* use = live.Root()->InsertChild(nullptr, std::make_unique<cds::UseNode>());
  use->name = "W";
  live.SetNodeStartLine(use, 0);
  db.AttachDocument("C:\\ws\\A.pkg", &live);
  db.ParseFile("A");  // built from the document; the nested parse of W fails
  // Gives the claim back; otherwise later parses would fail as well.
  cds::parser::scanner::CloseInput();
  EXPECT_EQ(db.parseDepth, 0);
  // A failure in a nested parse does not throw out of ParseFile but becomes an error in the file
  // with the Use line.
  EXPECT_EQ(Messages(Record("A.pkg")), Strings{"0:E:Internal error: Parser is already in use"});
  db.DetachDocument("C:\\ws\\A.pkg");
}

// The failed file leaves the invalid list, so a second Synchronize does not try again although the
// parser is free by then. Both spellings of the name have to behave alike.
TEST_F(Sync, FailedParseIsNotRetried) {
  for (const std::string name : {"A", "C:\\WS\\a"}) {
    db.InvalidateFile("A.pkg");
    ASSERT_TRUE(cds::parser::scanner::Claim());
    db.Synchronize(&name);
    cds::parser::scanner::CloseInput();
    EXPECT_TRUE(db.invalidFiles.empty()) << name;
    db.Synchronize(&name);
    EXPECT_EQ(db.FindFileInfo("A.pkg"), nullptr) << name;
  }
}

// Only B is asked for, yet A is parsed too because it is the current project.
TEST_F(Sync, CurrentProjectIsParsedFirst) {
  db.currentProject = "A.pkg";
  db.InvalidateFile("W.pkg");
  db.InvalidateFile("A.pkg");
  const std::string other = "B.pkg";
  db.Synchronize(&other);
  EXPECT_NE(db.FindFileInfo("A.pkg"), nullptr);
  EXPECT_EQ(Record("B.pkg").fileMode, CMD_FILE_MODE_EXTDEP);  // built inside the project's parse
}

}  // namespace
