/*
 * Runs the channel commands by number through seqCommand and checks what they store and how they
 * set indicators and system words. The operands come from no running program: the fixture puts
 * FAKE_IO in place of seqCmdIo, so commands fetch and store through the global fake. A test fills
 * the operands, runs a code and then looks at fake, vm.indicators or sysint.words. The hooks and
 * the word array are in place before the channels are set up, and the channels are ended before
 * both are taken away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fiotestdir.h"
#include "mxerror.h"
#include "seqdev.h"
#include "vmstate.h"

namespace {
// Operands of the command under test, and the string register.
struct FAKE_OPERANDS_T {
  // The index is the operand number; the helpers below fill only places 1 and 2.
  bool has[3];
  std::string text[3];
  int32_t number[3];
  std::string stored;       // what the last text store wrote
  int32_t storedInt;
  // Fetches and stores share this one register, so fetching a text operand overwrites what it
  // held.
  char reg[SEQ_LINE_MAX + 1];
  int32_t regLength;
  std::vector<std::string> arguments;
};
FAKE_OPERANDS_T fake;

// The hooks are matched to the members by position, so their order must follow SEQ_CMD_IO_T. The
// stores ignore the operand number: whichever store came last is what a test sees.
const SEQ_CMD_IO_T FAKE_IO = {
    [](int n) { return fake.has[n]; },
    [](int n) { return fake.number[n]; },
    [](int n, int32_t* len) -> const char* {
      std::strcpy(fake.reg, fake.text[n].c_str());
      fake.regLength = static_cast<int32_t>(fake.text[n].size());
      *len = fake.regLength;
      return fake.reg;
    },
    [](int32_t* cap) -> char* {
      *cap = sizeof fake.reg;
      return fake.reg;
    },
    [] { return fake.regLength; },
    [](int32_t len) { fake.regLength = len; },
    [](int) { fake.stored.assign(fake.reg, static_cast<size_t>(fake.regLength)); },
    [](int, int32_t v) { fake.storedInt = v; },
    [](char* out, int) {
      // Arguments are handed out front first, each one once; after that the text is empty.
      std::strcpy(out, fake.arguments.empty() ? "" : fake.arguments.front().c_str());
      if (!fake.arguments.empty()) fake.arguments.erase(fake.arguments.begin());
    },
};

class SeqCmdTest : public ::testing::Test {
 protected:
  FIO_TEST_DIR_T dir;
  std::vector<int32_t> words;
  SEQ_CMD_IO_T savedIo;
  void SetUp() override {
    fioInit();
    savedIo = seqCmdIo;
    seqCmdIo = FAKE_IO;
    fake = FAKE_OPERANDS_T{};
    words.assign(SYSINT_START_COUNT, 0);
    // This points into the vector, so words must not be resized while a test runs.
    sysint.words = words.data();
    sysint.count = SYSINT_START_COUNT;
    std::memset(vm.indicators, 0, sizeof vm.indicators);
    seqInitChannels();
    errClear();
  }
  void TearDown() override {
    seqEndRunChannels();
    seqCmdIo = savedIo;
    sysint.words = nullptr;
    sysint.count = 0;
    errClear();
  }
  // Runs a command with operand 1 text and operand 2 number (when given).
  void run(int32_t code, const char* text = nullptr, int32_t second = INT32_MIN) {
    // A null text or INT32_MIN means that the operand is absent, so INT32_MIN itself cannot be
    // passed as a number.
    fake.has[1] = text != nullptr;
    fake.text[1] = text ? text : "";
    fake.has[2] = second != INT32_MIN;
    fake.number[2] = second;
    seqCommand(code);
  }
  void runInts(int32_t code, int32_t first, int32_t second) {
    fake.has[1] = fake.has[2] = true;
    fake.number[1] = first;
    fake.number[2] = second;
    seqCommand(code);
  }
};
}  // namespace

TEST_F(SeqCmdTest, WriteCommandsAndWriteHex) {
  std::string out = dir / "out.txt";
  run(257, out.c_str());
  EXPECT_EQ(vm.indicators[SEQ_END_INDICATOR], 0);
  run(261, "first");
  // 261 ends its line and 262 does not, so "a" and "b" share a line until 263 ends it. 271 writes
  // two hex digits for each byte and no line end.
  run(262, "a");
  run(262, "b");
  run(263);
  run(271, "\x0A\xFF");
  run(259);  // close_output: back on "LST:"
  EXPECT_EQ(fioTestRead(out), "first\r\nab\r\n0AFF");
  // Two line ends were written, behind "first" and "ab"; the hex digits add none, and the count
  // survives the close.
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 2);
  run(257, out.c_str(), SEQ_APPEND);
  // Opening a file starts the count again, even when appending.
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 0);
  run(261, "more");
  run(259);
  EXPECT_EQ(fioTestRead(out), "first\r\nab\r\n0AFFmore\r\n");
  run(257, (dir / "no/such/x").c_str());
  EXPECT_EQ(vm.indicators[SEQ_END_INDICATOR], 1);
  EXPECT_EQ(vm.indicators[SEQ_EOF_INDICATOR], 1);
}

TEST_F(SeqCmdTest, ReadlnAtTheEndOfAFileWithoutFinalLineEnd) {
  std::string in = dir / "in.txt";
  fioTestWrite(in, "one\r\ntwo");
  fake.arguments = {in};
  run(256);  // the name from the command line
  // Both indicators stay 0 for "two", although the file ends right behind it; they change with the
  // read that finds nothing.
  struct STEP_T { const char* text; uint8_t end; } steps[] = {{"one", 0}, {"two", 0}, {"", 1}, {"", 1}};
  for (const STEP_T& s : steps) {
    run(260);
    EXPECT_EQ(fake.stored, s.text);
    EXPECT_EQ(vm.indicators[SEQ_END_INDICATOR], s.end) << s.text;
    EXPECT_EQ(vm.indicators[SEQ_EOF_INDICATOR], s.end) << s.text;
  }
  runInts(267, 0, 0);
  // Five bytes for "one" and its line end plus three for "two" make 8.
  EXPECT_EQ(fake.storedInt, 8);
  runInts(268, 0, 5);  // back to "two"
  EXPECT_EQ(vm.indicators[SEQ_END_INDICATOR], 0);
  run(260);
  EXPECT_EQ(fake.stored, "two");
  runInts(273, 0, 0);
  EXPECT_EQ(fake.storedInt, 8);
  run(258);  // close_input: back on "CON:"
  EXPECT_STREQ(seqCurrentInput()->device->name, "CON");
}

TEST_F(SeqCmdTest, ReadFieldsBlocksAndHex) {
  std::string in = dir / "f.txt";
  fioTestWrite(in, "  alpha, \"be,ta\" x ,'g'\r\nlast\n414243zz");
  run(256, in.c_str());
  // An unquoted field loses its leading blanks and ends at the comma; a quoted one keeps its
  // comma, and the stray "x" before the next comma is skipped. The end indicator is set with the
  // last field of a line.
  struct FIELD_T { const char* text; uint8_t lineEnded; } fields[] = {
      {"alpha", 0}, {"be,ta", 0}, {"g", 1}, {"last", 1}};
  for (const FIELD_T& f : fields) {
    run(264);
    EXPECT_EQ(fake.stored, f.text);
    EXPECT_EQ(vm.indicators[SEQ_END_INDICATOR], f.lineEnded) << f.text;
  }
  // Ten bytes are asked for, but the digits 414243 give only three before "zz" stops the
  // conversion.
  run(272, nullptr, 10);
  EXPECT_EQ(fake.stored, "ABC");
  run(265, nullptr, 100);  // the channel moved back before "zz"
  EXPECT_EQ(fake.stored, "zz");
  EXPECT_EQ(vm.indicators[SEQ_EOF_INDICATOR], 1);
}

TEST_F(SeqCmdTest, SwitchingOutputChannelsKeepsEachLineCount) {
  run(261, "on channel one");
  run(261, "again");
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 2);
  // Direction 1 is output. Channel 3 has its own count, so it starts at 0 while channel 1 keeps
  // its 2.
  runInts(266, 1, 3);
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 0);
  EXPECT_EQ(sysint.words[SI_PAGE_LENGTH], 55);
  run(257, (dir / "three.txt").c_str());
  run(261, "x");
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 1);
  fake.has[1] = false;
  seqCommand(270);
  EXPECT_EQ(fake.storedInt, 3);
  // Switching back brings each channel's own count into the system word again: 2 here, then 1 for
  // channel 3.
  runInts(266, 1, 1);
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 2);
  runInts(266, 1, 3);
  EXPECT_EQ(sysint.words[SI_LINE_COUNT], 1);
  // One wrong direction, then a channel above and one below the range; each is refused with the
  // same error.
  struct BAD_T { int32_t direction, channel; } bad[] = {{2, 1}, {0, 10}, {1, -1}};
  for (const BAD_T& b : bad) {
    errClear();
    runInts(266, b.direction, b.channel);
    EXPECT_EQ(errState.number, ERR_SEQ_CHANNEL) << b.direction << "," << b.channel;
  }
  errClear();
  runInts(267, 11, 0);
  EXPECT_EQ(errState.number, ERR_SEQ_CHANNEL);
}
