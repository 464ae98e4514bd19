// An application's event log file: entry names and bytes, trimming and
// clearing, older and damaged files, the exclusive open and a writer killed
// in the middle of a commit. Every file the log writes is read back the same
// by the independent reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "HalyardServer/cfb/CompoundFile.h"
#include "HalyardServer/cfb/tests/olefiledump.h"
#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/eventlog/EventLogReader.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "platform/eventlog/eventlog.h"

namespace fs = std::filesystem;

namespace {
// The source whose events the tests read back; events() finds nothing reported under another name.
const char SOURCE[] = "Visual Morvex 12.0 Web Application Server";

// Widens byte by byte, which is right for ASCII only; the paths and texts the tests pass through
// it are ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Least significant byte first whatever the host's order, so le32(10) is 0A 00 00 00, the form
// header() decodes.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Gives each test its own directory for log files and reported events. A test adds the paths it
// wants cross-checked to `written`; they must still exist, with their logs destroyed, when
// TearDown runs, because an open log holds its file exclusively.
class HalyardEventLog : public ::testing::Test {
 protected:
  fs::path dir;
  std::string file;   // the log's file
  std::vector<std::string> written;   // every file to check with the independent reader

  void SetUp() override {
    char tmpl[] = "/tmp/vxhlogXXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a literal.
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "events");
    // Set before a test constructs a log, so that its reports are kept apart from those of other
    // tests.
    setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
    file = (dir / "shop.log").string();
  }
  void TearDown() override {
    if (!written.empty()) {
      // Both dumps take the whole list at once, and have to run before remove_all deletes the
      // files.
      EXPECT_EQ(cfbtest::OleDump(written), cfbtest::OurDump(written));
    }
    unsetenv("VX_EVENTLOG_DIR");
    fs::remove_all(dir);
  }

  // The streams of a closed file: names and bytes.
  std::map<std::u16string, std::vector<uint8_t>> streams(const std::string& path) {
    std::map<std::u16string, std::vector<uint8_t>> out;
    CompoundFile f;
    EXPECT_EQ(f.Open(path), S_OK) << path;
    // out[n] makes the key before the read, so a stream appears in the map even when reading it
    // yields nothing.
    for (const std::u16string& n : f.Elements()) f.ReadStream(n, &out[n]);
    return out;
  }
  // The streams' names in the file's order.
  std::vector<std::u16string> names(const std::string& path) {
    // Elements() sorts by length first. The 22-character header name therefore comes after the
    // 16-character entry names, and 8-character names from a repair come before both.
    CompoundFile f;
    EXPECT_EQ(f.Open(path), S_OK) << path;
    return f.Elements();
  }
  uint32_t header(const std::string& path) {
    auto s = streams(path);
    // A missing header becomes an empty vector here, which fails the size check and returns 0
    // instead of indexing past the end.
    const std::vector<uint8_t>& b = s[HALYARD_LOG_HEADER];
    EXPECT_EQ(b.size(), 4u);
    return b.size() < 4 ? 0 : uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  }
  // Writes a compound file with these streams.
  void makeFile(const std::string& path, const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& s) {
    // The file is closed when `f` leaves scope, so the test can open a log on it right after. A
    // failed ASSERT ends only this helper, not the calling test.
    CompoundFile f;
    ASSERT_EQ(f.Create(path), S_OK);
    for (const auto& [n, data] : s) {
      ASSERT_EQ(f.CreateStream(n), S_OK);
      ASSERT_EQ(f.WriteStream(n, data), S_OK);
    }
    ASSERT_EQ(f.Commit(), S_OK);
  }
  // Keeps the order in which the events were read; callers compare the count before and after, and
  // take back() as the latest report.
  static std::vector<PLAT_EVENT_RECORD_T> events(DWORD id) {
    std::vector<PLAT_EVENT_RECORD_T> all, out;
    platEventLogRead(SOURCE, &all);
    for (const auto& r : all)
      if (r.eventId == id) out.push_back(r);
    return out;
  }
};

TEST_F(HalyardEventLog, EntriesAreNumberedAndLaidOut) {
  {
    CHalyardEventLog log(wide(file), 0);
    log.Write(1, u"SESSION-1", u"10.0.0.1", u"Session Started");
    // Both texts overrun their fields: 30 characters are cut to 19 and 39 to 15, which leaves room
    // for a NUL in the 20- and 16-character fields.
    log.Write(1, std::u16string(30, u's'), std::u16string(39, u'9'), u"Session Closed");
    log.Write(255, u"P", u"", u"");
  }
  written.push_back(file);
  EXPECT_EQ(names(file), (std::vector<std::u16string>{u"0000000100000001", u"0000000200000001",
                                                        u"00000003000000FF", HALYARD_LOG_HEADER}));
  // The header holds the next number, not the last one used: three entries leave 4.
  EXPECT_EQ(header(file), 4u);
  auto s = streams(file);
  const std::vector<uint8_t>& e = s[u"0000000200000001"];
  // "Session Closed" is 14 characters, 15 with its NUL, so the stream is 88 + 30 = 118 bytes.
  ASSERT_EQ(e.size(), 88u + 2 * 15);
  EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  // 19 characters fill bytes 0 to 37 of the field, the letter in each even byte and 0 in each odd
  // one; bytes 38 and 39 are the closing NUL.
  for (size_t i = 0; i < 40; i++) EXPECT_EQ(e[16 + i], i < 38 ? uint8_t(i % 2 ? 0 : 's') : 0) << "session " << i;
  for (size_t i = 0; i < 32; i++) EXPECT_EQ(e[56 + i], i < 30 ? uint8_t(i % 2 ? 0 : '9') : 0) << "address " << i;
  EXPECT_EQ(e[88], 'S');
  EXPECT_EQ(e[e.size() - 2], 0);
  EXPECT_EQ(e[e.size() - 1], 0);
  EXPECT_EQ(s[u"00000003000000FF"].size(), 90u);   // an empty message is its NUL

  // The first log went out of scope above and released the file; without that this open would
  // fail.
  CHalyardEventLog log(wide(file), 0);
  // The constructor already moves to the first entry, so the fields are checked before any call to
  // Next.
  EventLogReader r(&log);
  ASSERT_FALSE(r.AtEnd());
  EXPECT_EQ(r.GetName(), u"0000000100000001");
  EXPECT_EQ(r.GetEventId(), 1u);
  EXPECT_EQ(r.GetSessionId(), u"SESSION-1");
  EXPECT_EQ(r.GetClientAddress(), u"10.0.0.1");
  EXPECT_EQ(r.GetMessage(), u"Session Started");
  EXPECT_GT(r.GetLogTime(), 40000.0);   // an OLE date of this century
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.GetSessionId(), std::u16string(19, u's'));
  EXPECT_EQ(r.GetClientAddress(), std::u16string(15, u'9'));
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.GetEventId(), 255u);
  // The header stream is still left in the list, but Next skips it, so the third entry is the last
  // one.
  EXPECT_FALSE(r.Next());
  EXPECT_TRUE(r.AtEnd());
  EventLogReader none;
  EXPECT_TRUE(none.AtEnd());
  EXPECT_FALSE(none.Next());
}

// Each write beyond the maximum trims the log again. With a maximum of 3 and 6 writes, the fourth
// write drops entry 1, the fifth entry 2 and the sixth entry 3, leaving 4, 5 and 6.
TEST_F(HalyardEventLog, MaximumKeepsTheNewest) {
  struct {
    uint32_t maximum;
    int writes;
    std::vector<std::u16string> kept;
  } cases[] = {
      {3, 5, {u"0000000300000001", u"0000000400000001", u"0000000500000001"}},
      {3, 6, {u"0000000400000001", u"0000000500000001", u"0000000600000001"}},
      {0, 4, {u"0000000100000001", u"0000000200000001", u"0000000300000001", u"0000000400000001"}},
      {1, 2, {u"0000000200000001"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = (dir / ("max" + std::to_string(n++) + ".log")).string();
    {
      CHalyardEventLog log(wide(path), c.maximum);
      for (int i = 0; i < c.writes; i++) log.Write(1, u"S", u"A", u"m");
    }
    std::vector<std::u16string> want = c.kept;
    want.push_back(HALYARD_LOG_HEADER);
    EXPECT_EQ(names(path), want) << c.maximum << " " << c.writes;
    // The numbering counts every write, including entries trimmed since: 5 writes with 3 kept
    // still leave 6.
    EXPECT_EQ(header(path), uint32_t(c.writes + 1));
    written.push_back(path);
  }
}

// Three names start with 8 hexadecimal digits: 1, 8 and 0x20. A maximum of 2 removes only 1.
// "notanumb" and "0000000G" are not numbers, so those streams stay and do not use up the maximum.
TEST_F(HalyardEventLog, TrimLeavesNamesThatAreNoNumber) {
  makeFile(file, {{HALYARD_LOG_HEADER, le32(10)},
                  {u"0000000100000001", {}},
                  {u"0000000800000001", {}},
                  {u"notanumber", {}},
                  {u"0000000G00000001", {}},
                  {u"0000002000000001", {}}});   // a number past the header's
  {
    CHalyardEventLog log(wide(file), 2);
    log.Trim();
  }
  EXPECT_EQ(names(file), (std::vector<std::u16string>{u"notanumber", u"0000000800000001", u"0000000G00000001",
                                                        u"0000002000000001", HALYARD_LOG_HEADER}));
  written.push_back(file);
}

TEST_F(HalyardEventLog, ClearKeepsTheNumbering) {
  {
    // No maximum, so Clear alone can be what removes the first two entries.
    CHalyardEventLog log(wide(file), 0);
    log.Write(1, u"S", u"A", u"one");
    log.Write(7, u"S", u"A", u"two");
    log.Clear();
    // Only the header stream is left, so the reader is at the end as soon as it is constructed.
    EventLogReader empty(&log);
    EXPECT_TRUE(empty.AtEnd());
    log.Write(1, u"S", u"A", u"three");
  }
  EXPECT_EQ(names(file), (std::vector<std::u16string>{u"0000000300000001", HALYARD_LOG_HEADER}));
  EXPECT_EQ(header(file), 4u);
  written.push_back(file);
}

// An entry whose name is taken is reported and lost; the numbering and the
// entries stay as they were.
TEST_F(HalyardEventLog, EntryThatCannotBeCreatedIsReported) {
  // Header 1 and event id 1 lead the next write to exactly the name that is already taken.
  makeFile(file, {{HALYARD_LOG_HEADER, le32(1)}, {u"0000000100000001", {7, 7}}});
  size_t before = events(EVT_APPLICATION_LOG_WRITE_FAILED).size();
  { CHalyardEventLog(wide(file), 0).Write(1, u"S", u"A", u"Session Started"); }
  auto ev = events(EVT_APPLICATION_LOG_WRITE_FAILED);
  ASSERT_EQ(ev.size(), before + 1);
  EXPECT_EQ(ev.back().strings, (std::vector<std::string>{file, "Session Started"}));
  // The number is not used up by the failed write, and the stream already there keeps its two
  // bytes.
  EXPECT_EQ(header(file), 1u);
  EXPECT_EQ(streams(file)[u"0000000100000001"], (std::vector<uint8_t>{7, 7}));
  written.push_back(file);
}

TEST_F(HalyardEventLog, OlderVersionIsBackedUp) {
  std::u16string text = u"Incompatible log file version found, making backup of old log file " + wide(file);
  // Each round leaves its backup in place, so the next one finds that name taken and has to move
  // on: .bak, then .bak1, then .bak2.
  for (const char* backup : {".bak", ".bak1", ".bak2"}) {
    makeFile(file, {{HALYARD_OLD_LOG_HEADER, le32(5)}, {u"00000001", {1, 2, 3}}});
    size_t before = events(EVT_APPLICATION_LOG_INIT_FAILED).size();
    { CHalyardEventLog log(wide(file), 0); }
    EXPECT_EQ(names(file + backup), (std::vector<std::u16string>{u"00000001", HALYARD_OLD_LOG_HEADER})) << backup;
    EXPECT_EQ(names(file), std::vector<std::u16string>{HALYARD_LOG_HEADER});
    EXPECT_EQ(header(file), 1u);
    auto ev = events(EVT_APPLICATION_LOG_INIT_FAILED);
    ASSERT_EQ(ev.size(), before + 1);
    ASSERT_EQ(ev.back().strings.size(), 1u);
    EXPECT_EQ(wide(ev.back().strings[0]), text);
    // Clears the way for the next round's older file; the backup stays, as the later rounds depend
    // on it.
    fs::remove(file);
    written.push_back(file + backup);
  }
}

TEST_F(HalyardEventLog, FileWithoutHeaderIsRepaired) {
  // Neither stream is the header, which is what sets off the repair. The copies are renumbered 1
  // and 2 and lose the event id from their names, so the next write becomes number 3 and the
  // header ends at 4.
  makeFile(file, {{u"0000000100000001", {1, 0, 0, 0}}, {u"00000002000000FF", {0xFF, 0, 0, 0, 9}}});
  {
    CHalyardEventLog log(wide(file), 0);
    log.Write(1, u"S", u"A", u"after");
  }
  auto s = streams(file);
  EXPECT_EQ(names(file),
            (std::vector<std::u16string>{u"00000001", u"00000002", u"0000000300000001", HALYARD_LOG_HEADER}));
  EXPECT_EQ(s[u"00000002"], (std::vector<uint8_t>{0xFF, 0, 0, 0, 9}));
  EXPECT_EQ(header(file), 4u);
  // The backup keeps the original names, event ids included.
  EXPECT_EQ(names(file + ".bak"), (std::vector<std::u16string>{u"0000000100000001", u"00000002000000FF"}));
  auto ev = events(EVT_APPLICATION_LOG_INIT_FAILED);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().strings[0], "Failed to open header entry. Attempting to repair log file " + file);
  written.push_back(file);
  written.push_back(file + ".bak");
}

TEST_F(HalyardEventLog, OpenFailures) {
  // Stays in scope for the whole test, so its lock is what the second open runs into.
  CHalyardEventLog first(wide(file), 0);
  try {
    CHalyardEventLog second(wide(file), 0);
    ADD_FAILURE() << "the second log opened";
  } catch (const CHalyardEventLog::CEventLogError& e) {
    EXPECT_EQ(e.GetText(), u"Unable to open " + wide(file) + u". Error 0x80030020");
  }
  std::string nowhere = (dir / "missing" / "x.log").string();
  try {
    CHalyardEventLog log(wide(nowhere), 0);
    ADD_FAILURE() << "a log in a missing directory";
  } catch (const CHalyardEventLog::CEventLogError& e) {
    // rfind from position 0 is a test for a prefix; the error code after "0x" is left open.
    EXPECT_EQ(e.GetText().rfind(u"Unable to create " + wide(nowhere) + u". Error 0x", 0), 0u);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the log
  // opens it.
  std::ofstream(dir / "text.log") << "not a compound file at all, but long enough to be read as a header......";
  try {
    CHalyardEventLog log(wide((dir / "text.log").string()), 0);
    ADD_FAILURE() << "a text file opened";
  } catch (const CHalyardEventLog::CEventLogError& e) {
    EXPECT_EQ(e.GetText().rfind(u"Unable to open ", 0), 0u);
  }
}

TEST_F(HalyardEventLog, ReaderBoundsWhatItReads) {
  // 88 + 80000 bytes is past the 65536 the reader keeps, so the message must come back cut to
  // (65536 - 88) / 2 = 32724 characters.
  std::vector<uint8_t> big(88 + 2 * 40000, 0);
  for (size_t i = 88; i < big.size(); i += 2) big[i] = 'x';
  makeFile(file, {{HALYARD_LOG_HEADER, le32(3)}, {u"0000000100000009", {9, 0, 0, 0, 0}}, {u"0000000200000001", big}});
  CHalyardEventLog log(wide(file), 0);
  EventLogReader r(&log);
  EXPECT_EQ(r.GetEventId(), 9u);   // short record: the rest reads as zero
  EXPECT_EQ(r.GetSessionId(), u"");
  EXPECT_EQ(r.GetMessage(), u"");
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.GetMessage(), std::u16string((65536 - 88) / 2, u'x'));
  // An entry removed between steps reads with empty fields.
  EventLogReader again(&log);
  // `again` copied the list of names when it was constructed and already stands on the first
  // entry. Next therefore still names the second one, whose read now fails.
  log.Clear();
  ASSERT_TRUE(again.Next());
  EXPECT_EQ(again.GetName(), u"0000000200000001");
  EXPECT_EQ(again.GetMessage(), u"");
}

// A writer killed before any sector of its third entry's commit: the file
// opens without repair and holds the two entries before it (or all three).
int64_t killAfter;
// Lets `killAfter` calls pass and kills on the one after: 0 kills at the first call, 3 at the
// fourth. SIGKILL cannot be caught, so no destructor gets to commit or tidy up.
void killHook(int64_t) {
  if (killAfter-- == 0) raise(SIGKILL);
}

TEST_F(HalyardEventLog, KilledWriterLeavesAFileThatOpens) {
  size_t repairsBefore = events(EVT_APPLICATION_LOG_INIT_FAILED).size();
  // Each round cuts one write later, until the child gets through the whole commit and exits
  // normally; that round ends the loop.
  for (int64_t cut = 0;; cut++) {
    fs::remove(file);
    pid_t pid = fork();
    if (pid == 0) {
      CHalyardEventLog log(wide(file), 0);
      log.Write(1, u"S", u"A", u"first");
      log.Write(1, u"S", u"A", u"second");
      // Armed only after two finished writes, so the count covers the third entry's commit alone.
      // It is set in the child, and the parent's copy is unchanged.
      killAfter = cut;
      CfbSetWriteHook(killHook);
      log.Write(1, u"S", u"A", u"third");
      // Leaving this way also keeps the child out of TearDown, which would delete the directory
      // the parent is using.
      _exit(0);   // the destructor's commit is not the subject here
    }
    int status = 0;
    // The child has to be gone before the parent opens the log, since its lock on the file lasts
    // as long as it lives.
    waitpid(pid, &status, 0);
    std::vector<std::u16string> want = {u"0000000100000001", u"0000000200000001"};
    // A normal exit means the third Write returned, so its entry must be there; after a kill it
    // must not be.
    if (WIFEXITED(status)) want.push_back(u"0000000300000001");
    else ASSERT_TRUE(WIFSIGNALED(status));
    {
      CHalyardEventLog log(wide(file), 0);
      std::vector<std::u16string> seen;
      for (EventLogReader r(&log); !r.AtEnd(); r.Next()) seen.push_back(r.GetName());
      EXPECT_EQ(seen, want) << "cut before write " << cut;
    }
    if (WIFEXITED(status)) {
      EXPECT_GT(cut, 3);   // the commit has several sectors to cut before
      break;
    }
    ASSERT_LT(cut, 100);
  }
  // Checked over all rounds: a log that opened only by way of a repair would have added a report
  // and a backup.
  EXPECT_EQ(events(EVT_APPLICATION_LOG_INIT_FAILED).size(), repairsBefore);
  EXPECT_FALSE(fs::exists(file + ".bak"));
  written.push_back(file);
}

// A server killed before any sector of a new log's creation: the next
// start opens a log on that file (a new one, or the one left, repaired when
// it has no header yet) and never finds a file it cannot open.
TEST_F(HalyardEventLog, KilledCreationLeavesAFileThatOpens) {
  for (int64_t cut = 0;; cut++) {
    // The prefix also matches the backups, such as "shop.log.bak", so no round starts with files
    // left by the one before.
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().string().rfind(file, 0) == 0) fs::remove(entry.path());
    pid_t pid = fork();
    if (pid == 0) {
      // Armed before the constructor, because creating the file is what gets cut short here.
      killAfter = cut;
      CfbSetWriteHook(killHook);
      CHalyardEventLog log(wide(file), 0);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    try {
      CHalyardEventLog log(wide(file), 0);
      log.Write(1, u"S", u"A", u"after");
    } catch (const CHalyardEventLog::CEventLogError& e) {
      ADD_FAILURE() << "cut before write " << cut << ": " << std::string(e.GetText().begin(), e.GetText().end());
    }
    // Whether the file was created anew, reopened or repaired, it held no entries: the one write
    // takes number 1 and leaves 2.
    EXPECT_EQ(header(file), 2u) << "cut before write " << cut;
    if (WIFEXITED(status)) break;
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_LT(cut, 100);
  }
  written.push_back(file);
}

// Damaged log files: the log opens (repaired, or with data changed) or
// throws CEventLogError; it never crashes or hangs.
TEST_F(HalyardEventLog, DamagedFilesOpenOrFailCleanly) {
  {
    CHalyardEventLog log(wide(file), 0);
    for (int i = 0; i < 5; i++) log.Write(1, u"S", u"A", u"message");
  }
  std::vector<uint8_t> good;
  {
    std::ifstream in(file, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::function<void(std::vector<uint8_t>&)>> damages = {
      [](auto& b) { b.resize(b.size() / 2); },
      [](auto& b) { b.resize(100); },
      [](auto& b) { b.assign(b.size(), 0xFF); },
  };
  // Changes one byte at a time at chosen offsets in each whole 512-byte sector. XOR with a nonzero
  // value always alters the byte, and the captures are by value because the functions run after
  // these loops end.
  for (size_t s = 0; s < good.size() / 512; s++)
    for (size_t at : {0, 4, 44, 48, 60, 64, 66, 68, 72, 76, 116, 120, 130, 300})
      damages.push_back([=](auto& b) { b[s * 512 + at] ^= 0x41; });
  for (size_t i = 0; i < damages.size(); i++) {
    // Removes the backups too; there are only 100 backup names, and the many rounds could use them
    // up.
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().string().rfind(file, 0) == 0) fs::remove(entry.path());
    std::vector<uint8_t> b = good;
    damages[i](b);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    try {
      // A maximum of 2, below the five entries in the undamaged file, takes the write through
      // trimming as well.
      CHalyardEventLog log(wide(file), 2);
      log.Write(1, u"S", u"A", u"after");
      // The reader works through a list copied at the start, so the loop is bounded even on a
      // damaged file.
      for (EventLogReader r(&log); !r.AtEnd(); r.Next()) {
      }
    } catch (const CHalyardEventLog::CEventLogError& e) {
      EXPECT_FALSE(e.GetText().empty()) << i;
    }
  }
}
}  // namespace
