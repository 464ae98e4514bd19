/*
 * Checks how an error number is turned into text: from the numbered text files, from the built-in
 * group 7 and string table, or from a fallback text. A number is group * 4096 + record, and the
 * group chooses the file, so 4100 is record 4 of mxerr001.dat. The fixture writes files for groups
 * 0, 1 and 3 and leaves out group 2 to provoke the failure to open. Fallback texts are shared by
 * the process, so a test that replaces them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "errneighbours.h"
#include "tests/support/errtextfile.h"
#include "mxerror.h"
#include "platform/abort/vxabort.h"

namespace {
class ErrText : public ::testing::Test {
 protected:
  void SetUp() override {
    errCloseTextFile();
    // The second argument is the file's format byte: 0 here, and 30 for group 1, which moves its
    // records behind a longer header.
    ASSERT_TRUE(errTextFileWrite(dir.file("morvexerrs.dat"), 0,
                                 {{1, "Disk full"}, {31, "File not found"}, {4095, "\tLast one \r"}}));
    ASSERT_TRUE(errTextFileWrite(dir.file("mxerr001.dat"), 30, {{1, "Group one first"}, {4, "Lock timed out"}}));
    ASSERT_TRUE(errTextFileWrite(dir.file("mxerr003.dat"), 0, {{2, "Short file"}}));
    pathSetSearchList(dir.path().c_str());
  }
  void TearDown() override {
    errCloseTextFile();
    pathSetSearchList("");
  }
  ScratchDir dir;
};

struct TextCase {
  int number;
  int found;
  const char* text;
};

TEST_F(ErrText, LooksUpTexts) {
  // The order matters: 31 is asked for again after group 1 was read, which shows that the lookup
  // changes files when the group changes. The upper limit follows from the groups: 32768 is 8 *
  // 4096, one past group 7.
  const TextCase cases[] = {
      {1, 1, "Disk full"},                              // 31 trailing blanks trimmed, header 512
      {31, 1, "File not found"},
      {4095, 1, "\tLast one"},                          // trailing CR and blank trimmed
      {4097, 1, "Group one first"},                     // format byte 30: header 3072
      {4100, 1, "Lock timed out"},
      {31, 1, "File not found"},                        // back to group 0 after group 1
      {3 * 4096 + 9, 0, "No error text available"},     // past the end of a short file
      {2 * 4096 + 1, 0, "No error text: Can't open mxerr002.dat"},
      {4096, 0, "Error number out of range"},           // record 0
      {0, 0, "Error number out of range"},
      {-5, 0, "Error number out of range"},
      {32768, 0, "Error number out of range"},
      {28673, 1, "No TERM setting."},                   // group 7 built in
      {28689, 1, "Full path to terminfo file is too long."},
      {28676, 0, "No error text available"},            // group 7 without a text
  };
  char buffer[ERR_TEXT_BUFFER];
  for (const TextCase& c : cases) {
    // The buffer is filled in both outcomes; the result tells a real text (1) from a fallback (0).
    EXPECT_EQ(errGetText(c.number, buffer), c.found) << c.number;
    EXPECT_STREQ(buffer, c.text) << c.number;
  }
}

TEST_F(ErrText, RecordOffsetsFollowTheFormatByte) {
  // Record 1 lies at 512 + 64 with format 0 and at 3072 + 64 otherwise.
  std::string small(576 + 64, ' '), large(3136 + 64, ' ');
  // Offset 29 holds the format byte. Each string is just long enough for record 1, and the five
  // letters replace five blanks, so the length stays the same.
  small[29] = 0;
  large[29] = 30;
  small.replace(576, 5, "small");
  large.replace(3136, 5, "large");
  dir.write("mxerr004.dat", small);
  dir.write("mxerr005.dat", large);
  char buffer[ERR_TEXT_BUFFER];
  EXPECT_EQ(errGetText(4 * 4096 + 1, buffer), 1);
  EXPECT_STREQ(buffer, "small");
  EXPECT_EQ(errGetText(5 * 4096 + 1, buffer), 1);
  EXPECT_STREQ(buffer, "large");
}

TEST_F(ErrText, FileWithoutFormatByteDoesNotOpen) {
  // 20 bytes end before offset 29, so there is no format byte to read.
  dir.write("mxerr006.dat", std::string(20, ' '));
  EXPECT_EQ(errOpenTextFile(0), 1);
  EXPECT_EQ(errOpenTextFile(6), 0);
  char buffer[ERR_TEXT_BUFFER];
  EXPECT_EQ(errGetText(31, buffer), 1);  // group 0 was opened again
  EXPECT_STREQ(buffer, "File not found");
}

TEST(ErrTextName, FileNames) {
  char name[16];
  EXPECT_STREQ(errTextFileName(0, name), "morvexerrs.dat");
  EXPECT_STREQ(errTextFileName(1, name), "mxerr001.dat");
  EXPECT_STREQ(errTextFileName(6, name), "mxerr006.dat");
  EXPECT_EQ(errTextFileName(1, nullptr), nullptr);
}

TEST(ErrTextFallback, ReplacedTextsAreCut) {
  char buffer[ERR_TEXT_BUFFER];
  std::string longText(2000, 'r');
  errSetFallbackText(ERR_FALLBACK_RANGE, longText.c_str());
  EXPECT_EQ(errGetText(0, buffer), 0);
  EXPECT_EQ(std::strlen(buffer), 1024u);
  errSetFallbackText(ERR_FALLBACK_CANT_OPEN, longText.c_str());
  // 1012 plus the 12 characters of a name such as mxerr002.dat makes 1024, the same limit as for
  // the range text.
  EXPECT_EQ(std::strlen(errFallbackText(ERR_FALLBACK_CANT_OPEN)), 1012u);
  // LooksUpTexts compares against these two texts, so they are restored for whatever runs later.
  errSetFallbackText(ERR_FALLBACK_RANGE, "Error number out of range");
  errSetFallbackText(ERR_FALLBACK_CANT_OPEN, "No error text: Can't open ");
}

TEST(ErrTextFatal, StringTable) {
  EXPECT_STREQ(errFatalText(10), "Out of Memory");
  EXPECT_STREQ(errFatalText(4251), "Cannot Lock File");
  EXPECT_STREQ(errFatalText(28677), "Your Console is Too Small");
  // 4290 is on the fatal list, so it still needs some text to show.
  EXPECT_STREQ(errFatalText(4290), "Untrapped Fatal Error");  // no entry of its own
  EXPECT_STREQ(errStringTableText(18), "MORVEX CRITICAL ERROR");
}

TEST(ErrTextDeath, GroupSevenRecordZeroEndsWithFive) {
  char buffer[ERR_TEXT_BUFFER];
  try {
    // 28672 is 7 * 4096, hence record 0 of group 7. This ends in an abort, whereas record 0 of
    // group 1 only gives the range text.
    errGetText(28672, buffer);
    FAIL() << "no abort";
  } catch (const VX_ABORT_T& a) {
    EXPECT_EQ(a.exitCode, 5);
  }
}
}  // namespace
