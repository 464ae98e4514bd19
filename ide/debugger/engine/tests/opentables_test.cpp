// The open tables of a paused vexrun program, as the runtime's snapshot
// shows them: two native tables made in the test's directory.
#include "engine/FileSnapshot.h"
#include "engine/tests/EngineFixture.h"

using namespace dbgtest;

namespace {
struct StopAtStart : Recorder {
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

// people gets a record and finds it again; parts gets one and is cleared.
// The program pauses at "found", then at "renamed" after NAME changed.
const char PROGRAM[] = R"(.string ada 20 "ADA"
.string paris 20 "PARIS"
.string bea 20 "BEA"
.string bolt 20 "BOLT"
.nolines
        384 const:5 const:0
        384 const:6 const:0
        MOVEINT const:1 field:5.1
        MOVESTR data:ada field:5.2
        MOVESTR data:paris field:5.3
        194 field:5.0 none
        MOVESTR data:bolt field:6.1
        MOVEINT const:3 field:6.4
        194 field:6.0 none
        193 field:6.0 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2
.lines
found:  INC sysint:201
.nolines
        MOVESTR data:bea field:5.2
.lines
renamed: INC sysint:201
.nolines
        END
)";
}  // namespace

class OpenTables : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(std::system((buildDir() + "/bin/dbgtables " + dir_).c_str()), 0);
    setenv("MXPATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MXPATH");
    EngineTest::TearDown();
  }
  struct FILE_T {
    std::string caption;
    bool active, changed;
    int32_t counted;
    std::vector<std::string> fields;   // "NAME = TEXT", "NAME (overlap)"
  };
  // The snapshot as the reader gives it, values with their blanks cut.
  std::vector<FILE_T> snapshot() {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    std::vector<FILE_T> files;
    for (int32_t i = 0; i < dbg::FileSnapshotCount(); i++) {
      dbg::FileSnapshotEntry e(i);
      FILE_T f{e.Caption(), e.IsActive(), e.IsChanged(), e.FileSnapshotFieldCount(), {}};
      for (int32_t k = 0; e.HasField(k); k++) {
        std::string text = e.FileSnapshotFieldText(k);
        text.erase(text.find_last_not_of(' ') + 1);
        f.fields.push_back(e.FileSnapshotFieldName(k) + (e.IsOverlapField(k) ? " (overlap)" : " = " + text));
      }
      files.push_back(f);
    }
    return files;
  }
  StopAtStart rec;
};

TEST_F(OpenTables, TheSnapshotOfEachPause) {
  EngineStop stop{engine_};
  rec.engine = engine_.get();
  engine_->Advise(&rec);
  ASSERT_EQ(engine_->StartProgram(program("tables.exe", PROGRAM)), dbg::S_OK);
  ASSERT_TRUE(rec.waitFor("paused"));
  std::vector<FILE_T> files = snapshot();
  ASSERT_EQ(files.size(), 2u);
  const FILE_T& people = files[0];
  EXPECT_EQ(people.caption.substr(people.caption.find_last_of("/\\") + 1), "people (id=5)") << people.caption;
  EXPECT_TRUE(people.active);
  EXPECT_FALSE(people.changed);
  // A record-number table: its entries start at field 0.
  EXPECT_EQ(people.counted, 4);
  EXPECT_EQ(people.fields, (std::vector<std::string>{"Recnum = 1", "ID = 1", "NAME = ADA", "CITY = PARIS"}));
  const FILE_T& parts = files[1];
  EXPECT_EQ(parts.caption.substr(parts.caption.find_last_of("/\\") + 1), "parts (id=6)") << parts.caption;
  EXPECT_FALSE(parts.active) << "cleared";
  EXPECT_FALSE(parts.changed);
  EXPECT_EQ(parts.counted, 5) << "six entries, one of them an overlap field";
  ASSERT_EQ(parts.fields.size(), 6u);
  EXPECT_EQ(parts.fields[3], "WHOLE (overlap)");

  // After a change the next pause shows the changed record.
  engine_->StepOver();
  ASSERT_TRUE(rec.waitFor("paused", 2));
  files = snapshot();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].active);
  EXPECT_TRUE(files[0].changed);
  EXPECT_EQ(files[0].fields[2], "NAME = BEA");
  stopAndWait();
}

TEST_F(OpenTables, AProgramWithoutOpenTables) {
  EngineStop stop{engine_};
  rec.engine = engine_.get();
  engine_->Advise(&rec);
  ASSERT_EQ(engine_->StartProgram(program("none.exe", ".lines\nINC sysint:201\n.nolines\nEND\n")), dbg::S_OK);
  ASSERT_TRUE(rec.waitFor("paused"));
  EXPECT_TRUE(snapshot().empty());
  {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    EXPECT_EQ(dbg::FileSnapshotEntry(0).Caption(), " (id=-1)");
  }
  stopAndWait();
}
