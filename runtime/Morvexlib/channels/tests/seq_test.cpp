/*
 * Exercises sequential channels on files in a test directory: opening by name syntax, writing,
 * reading back, seeking and failing. The fixture registers the devices and clears the error state
 * before each test, and closes its channel block afterwards. Opens and reads report through the
 * shared seqState.eof, so a test looks at it before its next channel call. File contents are
 * compared after the close, because written text may wait in the channel's buffer until then.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fiotestdir.h"
#include "mxerror.h"
#include "seqdev.h"

namespace {
class SeqTest : public ::testing::Test {
 protected:
  FIO_TEST_DIR_T dir;
  sfcbtype b{};
  void SetUp() override {
    fioInit();
    seqRegisterStartupDevices();
    errClear();
  }
  void TearDown() override {
    seqClose(&b);
    errClear();
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on to
  // its own checks.
  void writeLines(const std::string& name, int mode, std::initializer_list<const char*> lines) {
    seqOpen(&b, name.c_str(), mode);
    ASSERT_FALSE(seqState.eof) << name;
    for (const char* l : lines) seqWriteLine(&b, l);
    seqClose(&b);
  }
  // End of file is tested after the read and before the text is used. A last line without a line
  // end still counts, because it arrives with eof 0 and only the next read sets eof. The bar
  // behind each line makes empty lines visible.
  std::string readAll(const std::string& name) {
    std::string out;
    static char line[SEQ_LINE_MAX + 1];
    seqOpen(&b, name.c_str(), SEQ_INPUT);
    for (;;) {
      int32_t n = seqReadLine(&b, line);
      if (seqState.eof) break;
      out += std::string(line, static_cast<size_t>(n)) + "|";
    }
    seqClose(&b);
    return out;
  }
};
}  // namespace

TEST_F(SeqTest, NameSyntaxChoosesDeviceArgumentAndOptions) {
  fioTestWrite(dir / "in.txt", "x\n");
  std::string win = dir.path;
  // Options may stand before the name ("BINARY: ") or behind it (":PC-TEXT"), and a device word is
  // found without its colon and in lower case. "C:" before a path is a drive, not a device. A
  // failed open leaves the channel on "NUL". In the sums, / binds tighter than +, so the directory
  // is joined to the file name before the option goes in front.
  struct CASE_T { std::string name; int mode; const char* device; std::string arg; int textMode; int lineEnd; bool fails; } cases[] = {
      {"CON:", SEQ_INPUT, "CON", "CON", SEQ_TEXT, 10, false},
      {"con", SEQ_INPUT, "CON", "CON", SEQ_TEXT, 10, false},
      {"NUL:", SEQ_OUTPUT, "NUL", "NUL", SEQ_TEXT, 10, false},
      {"DIR:", SEQ_INPUT, "DIR", "", SEQ_TEXT, 10, false},
      {"BINARY: " + dir / "b.out", SEQ_OUTPUT, "FILE", dir / "b.out", SEQ_TEXT_BINARY, 10, false},
      {dir / "p.out:PC-TEXT", SEQ_OUTPUT, "FILE", dir / "p.out", SEQ_TEXT_PC, 10, false},
      {"EOL:59: " + dir / "e.out", SEQ_OUTPUT, "FILE", dir / "e.out", SEQ_TEXT, 59, false},
      {"C:" + dir / "in.txt", SEQ_INPUT, "FILE", "C:" + dir / "in.txt", SEQ_TEXT, 10, false},
      {"%" + dir / "d.out", SEQ_OUTPUT, "DIRECT", dir / "d.out", SEQ_TEXT, 10, false},
      {"=" + dir / "s.out", SEQ_OUTPUT, "NUL", "", SEQ_TEXT, 10, true},
      {dir / "missing.txt", SEQ_INPUT, "NUL", "", SEQ_TEXT, 10, true},
  };
  for (const CASE_T& c : cases) {
    errClear();
    seqOpen(&b, c.name.c_str(), c.mode);
    EXPECT_EQ(seqState.eof != 0, c.fails) << c.name;
    EXPECT_STREQ(b.device->name, c.device) << c.name;
    if (!c.fails) {
      std::string stored = c.arg;
      // Disk names are stored with backslashes, so the expected argument is converted first;
      // device words are compared as they stand.
      if (std::string(c.device) == "FILE" || std::string(c.device) == "DIRECT")
        for (char& ch : stored)
          if (ch == '/') ch = '\\';
      EXPECT_EQ(b.file.name, stored) << c.name;
      EXPECT_EQ(b.textMode, c.textMode) << c.name;
      EXPECT_EQ(b.lineEnd, c.lineEnd) << c.name;
    }
    seqClose(&b);
  }
  // An unregistered device word is a disk file of that name.
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The open below creates its file in the current directory. That directory belongs to the whole
  // process, so it is put back before the test ends.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  seqOpen(&b, "FOO:", SEQ_OUTPUT);
  EXPECT_STREQ(b.device->name, "FILE");
  seqClose(&b);
  EXPECT_EQ(chdir(cwd), 0);
  struct stat st;
  EXPECT_EQ(stat((dir / "FOO").c_str(), &st), 0);
}

TEST_F(SeqTest, LineEndsOfTextBinaryAndPcTextFiles) {
  writeLines(dir / "t.txt", SEQ_OUTPUT, {"one", "two"});
  EXPECT_EQ(fioTestRead(dir / "t.txt"), "one\r\ntwo\r\n");
  writeLines("BINARY: " + dir / "b.txt", SEQ_OUTPUT, {"one", "two"});
  EXPECT_EQ(fioTestRead(dir / "b.txt"), "one\ntwo\n");
  // The old end-of-file byte gives way to the appended line, and a single one stands at the end
  // again after the close.
  fioTestWrite(dir / "p.txt", "ab\r\n\x1A");
  writeLines("PC-TEXT:" + dir / "p.txt", SEQ_APPEND, {"cd"});
  EXPECT_EQ(fioTestRead(dir / "p.txt"), std::string("ab\r\ncd\r\n\x1A"));
  writeLines(dir / "t.txt", SEQ_APPEND, {"three"});
  EXPECT_EQ(fioTestRead(dir / "t.txt"), "one\r\ntwo\r\nthree\r\n");
  writeLines(dir / "new.txt", SEQ_APPEND, {"made"});  // append creates a missing file
  EXPECT_EQ(fioTestRead(dir / "new.txt"), "made\r\n");
  writeLines("%" + dir / "d.txt", SEQ_OUTPUT, {"direct"});
  EXPECT_EQ(fioTestRead(dir / "d.txt"), "direct\r\n");
}

TEST_F(SeqTest, ReadLineAtEndWithoutFinalLineEnd) {
  fioTestWrite(dir / "r.txt", "one\r\n\ttab\r\ntwo");
  static char line[SEQ_LINE_MAX + 1];
  seqOpen(&b, (dir / "r.txt").c_str(), SEQ_INPUT);
  // The tab is expanded to eight blanks. "two" has no line end, yet it arrives with eof 0; the
  // read after it gives an empty line and eof 1, and so does every further read here.
  struct STEP_T { const char* text; uint8_t eof; } steps[] = {{"one", 0}, {"        tab", 0}, {"two", 0}, {"", 1}, {"", 1}};
  for (const STEP_T& s : steps) {
    seqReadLine(&b, line);
    EXPECT_STREQ(line, s.text);
    EXPECT_EQ(seqState.eof, s.eof) << s.text;
  }
  // Offset 5 is the start of the second line, behind "one" and its two line-end bytes. The seek
  // also takes back the end of file.
  seqSeek(&b, 5);
  EXPECT_EQ(seqState.eof, 0);
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "        tab");
  seqClose(&b);
  fioTestWrite(dir / "z.txt", "ab\x1A" "cd\n");
  EXPECT_EQ(readAll(dir / "z.txt"), "ab|");  // text mode stops at the end-of-file byte
  fioTestWrite(dir / "z.txt", "ab\x1A" "cd\n");
  EXPECT_EQ(readAll("BINARY:" + dir / "z.txt"), "ab\x1A" "cd|");
}

TEST_F(SeqTest, LongFilesCrossManyBuffers) {
  seqOpen(&b, ("BUFFER:7:" + dir / "big.txt").c_str(), SEQ_OUTPUT);
  ASSERT_EQ(b.seqbufsize, 7);
  std::string expect;
  for (int i = 0; i < 300; ++i) {
    std::string l = "line " + std::to_string(i);
    seqWriteLine(&b, l.c_str());
    expect += l + "|";
  }
  seqClose(&b);
  EXPECT_EQ(readAll("BUFFER:5:" + dir / "big.txt"), expect);
  EXPECT_EQ(readAll("RESIDENT:" + dir / "big.txt"), expect);
}

TEST_F(SeqTest, DirectoryListingMarksDirectories) {
  fioTestWrite(dir / "a.txt", "");
  mkdir((dir / "sub").c_str(), 0777);
  std::string out = readAll("DIR:" + dir.path);
  // Either order is accepted, since the listing promises none.
  EXPECT_TRUE(out == "a.txt|[sub]|" || out == "[sub]|a.txt|") << out;
  EXPECT_EQ(readAll("DIR:" + dir / "*.txt"), "a.txt|");
  // A pattern that matches nothing gives an empty listing, not an error.
  EXPECT_EQ(readAll("DIR:" + dir / "*.none"), "");
}

TEST_F(SeqTest, FailedOpenReportsOnFirstReadAndWrite) {
  int c;
  // A missing file shows at the open only as eof; the error itself is recorded by the first read.
  seqOpen(&b, (dir / "missing").c_str(), SEQ_INPUT);
  EXPECT_EQ(seqState.eof, 1);
  EXPECT_FALSE(errState.pending);
  seqReadChar(&b, &c);
  EXPECT_EQ(errState.number, ERR_SEQ_INPUT);
  errClear();
  seqReadChar(&b, &c);
  EXPECT_FALSE(errState.pending);  // only the first read
  seqOpen(&b, (dir / "no/such/dir/x").c_str(), SEQ_OUTPUT);
  EXPECT_EQ(seqState.eof, 1);
  seqWriteChar(&b, 'x');
  EXPECT_EQ(errState.number, ERR_SEQ_OUTPUT);
  errClear();
  seqOpen(&b, "NUL:", SEQ_OUTPUT);
  seqWriteChar(&b, 'x');
  EXPECT_FALSE(errState.pending);
  // Reading from "NUL" yields the end-of-file character 26 and sets eof without an error.
  seqReadChar(&b, &c);
  EXPECT_EQ(c, 26);
  EXPECT_EQ(seqState.eof, 1);
  // Unlike a missing directory, a name that is too long records its error at the open, before
  // anything is written.
  seqOpen(&b, (std::string(300, 'n')).c_str(), SEQ_OUTPUT);  // bad name
  EXPECT_EQ(errState.number, ERR_SEQ_OUTPUT);
}

TEST_F(SeqTest, ListOutputGoesToStandardOutputOrThePrinterFile) {
  std::string out = dir / "stdout.txt", printer = dir / "printer.txt";
  // The work runs in a child process because freopen and setenv change the whole process; a
  // nonzero return reports a failed redirection.
  EXPECT_EQ(fioTestInChild([&] {
    if (!std::freopen(out.c_str(), "w", stdout)) return 1;
    unsetenv("MXPRINTER");
    sfcbtype l{};
    seqOpen(&l, "LST:", SEQ_OUTPUT);
    seqWriteLine(&l, "hello");
    seqClose(&l);
    // The target is settled when "LST:" is opened, so the variable is set between the close and
    // the second open.
    setenv("MXPRINTER", printer.c_str(), 1);
    seqOpen(&l, "LST:", SEQ_OUTPUT);
    seqWriteLine(&l, "printed");
    seqClose(&l);
    return 0;
  }), 0);
  EXPECT_EQ(fioTestRead(out), "hello\r\n");
  EXPECT_EQ(fioTestRead(printer), "printed\r\n");
}

TEST_F(SeqTest, WriteTextLeavesOutNulBytesAndWrappedLinesBreakAtBlanks) {
  seqOpen(&b, (dir / "w.txt").c_str(), SEQ_OUTPUT);
  // The length 6 counts the NUL bytes as well: three letters and three NULs go in, and "abc" comes
  // out.
  seqWriteText(&b, "a\0b\0\0c", 6);
  seqWriteNewline(&b);
  seqWriteString(&b, "the quick brown fox");
  seqClose(&b);
  EXPECT_EQ(fioTestRead(dir / "w.txt"), "abc\r\nthe quick brown fox");
  static char line[SEQ_LINE_MAX + 1];
  seqOpen(&b, ("WIDTH:12:" + dir / "w.txt").c_str(), SEQ_INPUT);
  seqReadLine(&b, line);
  std::string got;
  // Twelve characters would reach into "brown", so the first piece ends at the blank before it and
  // that blank is dropped. "brown fox" fits whole, and the third read finds the end and gives an
  // empty text.
  for (int i = 0; i < 3; ++i) {
    seqReadWrappedLine(&b, line);
    got += std::string(line) + "|";
  }
  EXPECT_EQ(got, "the quick|brown fox||");
}
