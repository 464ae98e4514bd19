/*
 * Drives the event log through its public calls and checks the formatted message, the bytes in the
 * log file and the records read back. The tests that read logs back use a fixture that points
 * VX_EVENTLOG_DIR into a scratch directory, so the user's own log stays untouched. They register a
 * source, report events, deregister, and then read the file by its source name. The variable
 * belongs to the whole process, so tests that set it must not overlap in one process and must
 * unset it when done.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "tests/support/errtextfile.h"

namespace {
// Keeps the low byte of each UTF-16 unit, which is right only for the ASCII texts used here.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(EventLogFormat, InsertsAndEscapes) {
  // The second string looks like an insert itself, so a second scan of inserted text would change
  // the result.
  const char16_t* two[] = {u"one", u"%2"};
  struct {
    const char16_t* text;
    WORD count;
    const char* expected;
  } cases[] = {
      {u"A %1 and %2.", 2, "A one and %2.\r\n"},      // inserted text is not scanned again
      {u"%1%n%2", 2, "one\r\n%2\r\n"},
      {u"missing %3 stays", 2, "missing %3 stays\r\n"},
      {u"%1!s! typed", 2, "one typed\r\n"},
      {u"100%% %. %! trailing %", 2, "100% . ! trailing %\r\n"},
      {u"no break%0", 2, "no break"},
      {u"%1", 0, "%1\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(platEventLogFormat(c.text, two, c.count)), c.expected);
  // Twelve strings tell a two-digit insert from a one-digit one: %11 is "k", while reading only
  // its first digit would give "a1-a".
  const char16_t* many[12] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"};
  EXPECT_EQ(narrow(platEventLogFormat(u"%11-%1", many, 12)), "k-a\r\n");
}

// The directory is only named here, not made, so each test also exercises its creation by the log.
class EventLogDir : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir_ = dir_.file("log");
    setenv("VX_EVENTLOG_DIR", logDir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VX_EVENTLOG_DIR"); }
  // The raw file of a source, escapes included; an empty string when it cannot be opened.
  std::string lines(const std::string& source) {
    std::ifstream in(logDir_ + "/" + source + ".log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ScratchDir dir_;
  std::string logDir_;
};

// The table has static storage because the log goes on using it after it is installed. Its %n puts
// a CR LF inside the text, which must not break the line in the file.
const PLAT_EVENT_MESSAGE_T MESSAGES[] = {{0x800000CB, u"App %1%nSession %2"}};

TEST_F(EventLogDir, OneEscapedLinePerEventInAPrivateFile) {
  platEventLogSetMessages(u"Test Source", MESSAGES, 1);
  HANDLE h = RegisterEventSourceW(nullptr, u"Test Source");
  ASSERT_NE(h, 0u);
  // One string for each kind of output: a tab, a backslash with a control character, and a letter
  // that takes two bytes in UTF-8.
  LPCWSTR strings[] = {u"tab\there", u"back\\slash\x01", u"\u00e9"};
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_WARNING_TYPE, 3, 0x800000CB, nullptr, 3, 0, strings, nullptr));
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_INFORMATION_TYPE, 0, 0x42, nullptr, 2, 0, strings, nullptr));
  EXPECT_TRUE(DeregisterEventSource(h));

  struct stat st;
  ASSERT_EQ(stat(logDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((logDir_ + "/Test Source.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string text = lines("Test Source");
  std::string first = text.substr(0, text.find('\n'));
  // The time takes 19 characters. The message uses two of the three strings, so the third appears
  // only in its own field.
  EXPECT_EQ(first.substr(19),  // after the local time
            "\tWarning\t0x800000CB\t3\tApp tab\\there\\r\\nSession back\\\\slash\\x01\ttab\\there\t"
            "back\\\\slash\\x01\t\xC3\xA9");
  std::vector<PLAT_EVENT_RECORD_T> records;
  ASSERT_EQ(platEventLogRead("Test Source", &records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "App tab\there\r\nSession back\\slash\x01");
  EXPECT_EQ(records[0].strings, (std::vector<std::string>{"tab\there", "back\\slash\x01", "\xC3\xA9"}));
  EXPECT_EQ(records[0].category, 3);
  EXPECT_EQ(records[0].time.size(), 19u);
  // An id without a message: the strings joined by blanks.
  EXPECT_EQ(records[1].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(records[1].text, "tab\there back\\slash\x01");
}

TEST_F(EventLogDir, DamagedLinesAreSkipped) {
  HANDLE h = RegisterEventSourceW(u"", u"Damaged");
  ASSERT_NE(h, 0u);
  LPCWSTR none[] = {nullptr};
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 0, 0, none, nullptr));
  DeregisterEventSource(h);
  {
    // Appends behind the one good event, so the reader has to get past the damage to reach the
    // valid last line.
    std::ofstream out(logDir_ + "/Damaged.log", std::ios::app);
    out << "garbage\n"
        << "2026-01-01 00:00:00\tWarning\t0x1\t0\ttext\n"           // short id
        << "2026-01-01 00:00:00\tNoSuchType\t0x00000001\t0\ttext\n"
        << "2026-01-01 00:00:00\tError\t0x00000001\t0\tbad \\q escape\n"
        << "2026-01-01 00:00:00\tError\t0x00000001\t0\tcut \\x4\n"
        << "2026-01-01 00:00:00\t2\t0x00000009\t70000\ttext\n"       // category too big
        << "2026-01-01 00:00:00\t2\t0x00000009\t1\tlast";           // no line feed
  }
  std::vector<PLAT_EVENT_RECORD_T> records;
  ASSERT_EQ(platEventLogRead("Damaged", &records), 0);
  // What remains is the reported event and the last line, which shows that a numeric type and a
  // missing final line feed are accepted. 70000 is dropped because a WORD ends at 65535.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].eventId, 7u);
  EXPECT_EQ(records[1].text, "last");
  EXPECT_EQ(records[1].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(platEventLogRead("Nobody", &records), -1);
}

TEST_F(EventLogDir, ConcurrentWritersKeepWholeLines) {
  auto writer = [](int n) {
    HANDLE h = RegisterEventSourceW(nullptr, u"Busy");
    // Each thread writes its own letter, so a line mixed from two writers would show two letters.
    std::u16string s(500, char16_t(u'a' + n));
    LPCWSTR strings[] = {s.c_str()};
    for (int i = 0; i < 50; ++i) ReportEventW(h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(h);
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n) threads.emplace_back(writer, n);
  for (auto& t : threads) t.join();
  std::vector<PLAT_EVENT_RECORD_T> records;
  ASSERT_EQ(platEventLogRead("Busy", &records), 0);
  // 4 threads with 50 events each; the threads ignore the result of ReportEventW, so a dropped
  // event shows up here.
  ASSERT_EQ(records.size(), 200u);
  for (const auto& r : records) {
    ASSERT_EQ(r.strings.size(), 1u);
    EXPECT_EQ(r.strings[0], std::string(500, r.strings[0][0]));
  }
}

TEST(EventLogSource, BadNamesAndHandlesAreRefused) {
  for (const char16_t* name : {u"", u".", u"..", u"a/b", u"a\\b", u"line\nfeed"}) {
    EXPECT_EQ(RegisterEventSourceW(nullptr, name), 0u) << narrow(name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  }
  EXPECT_EQ(RegisterEventSourceW(u"\\\\other", u"Remote"), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  HANDLE h = RegisterEventSourceW(nullptr, u"Gone");
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(DeregisterEventSource(h));
  // The first call has already ended the handle, so a second one must fail.
  EXPECT_FALSE(DeregisterEventSource(h));
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(EventLogDirectory, OpenDirectoryIsRefused) {
  ScratchDir dir;
  std::string open = dir.file("open");
  mkdir(open.c_str(), 0777);
  // The umask can take bits away from the mode given to mkdir; chmod sets them regardless.
  chmod(open.c_str(), 0777);
  setenv("VX_EVENTLOG_DIR", open.c_str(), 1);
  char out[256];
  EXPECT_EQ(platEventLogDirectory(out, sizeof out), -1);
  HANDLE h = RegisterEventSourceW(nullptr, u"Refused");
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  DeregisterEventSource(h);
  unsetenv("VX_EVENTLOG_DIR");
  struct stat st;
  // The refused event must not have left a file behind either.
  EXPECT_NE(stat((open + "/Refused.log").c_str(), &st), 0);
}
}  // namespace
