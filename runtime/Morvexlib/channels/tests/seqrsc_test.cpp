// The "RESOURCE" device and the resource commands of the channel group over
// a small image with three text resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxerror.h"
#include "rsc.h"
#include "rsctestenv.h"
#include "seqdev.h"
#include "vmstate.h"

namespace {
// Checks resource channels through their visible results: the tests open names such as RESOURCE:1
// on the channel b, read or write, then look at seqState and errState. SetUp installs an image of
// three resources, and an open channel points straight into that image, so b must be closed before
// the image is uninstalled. A derived fixture adds a fake argument table and its own system words,
// so that the numbered commands can run over the same image.
class SeqRscTest : public ::testing::Test {
 protected:
  RSC_TEST_IMAGE_T img;
  sfcbtype b{};
  static char line[SEQ_LINE_MAX + 1];

  void SetUp() override {
    errClear();
    // The tab expands to column 8, so the second line reads as b, seven blanks, c. The ; just
    // before # has already ended that line, so stopping at # adds no third one.
    PB_RESOURCE_T semi{2, "SEMI", "a;b\tc;#rest", 0};
    semi.lineEnd = ';';
    semi.carriageReturn = 999;
    semi.endOfFile = '#';
    semi.crlf = 0;
    PB_RESOURCE_T raw{3, "RAW", "x\ty\r\n", 0};
    raw.textMode = 0;
    raw.endOfFile = -2;
    // Build order fixes the index into img.blocks: resource 1 is blocks[0], resource 2 is
    // blocks[1]. The 7 is the value command 274 must give for TEXT.
    img.build({{1, "TEXT", "one\r\ntwo\r\nlast", 7}, semi, raw});
    ASSERT_EQ(img.install(), RSC_IMAGE);
    seqRegisterStartupDevices();
  }
  // Also runs after tests that closed b themselves, so seqClose has to accept a channel that is
  // already closed.
  void TearDown() override {
    seqClose(&b);
    RSC_TEST_IMAGE_T::uninstall();
    errClear();
  }
  int pending() const { return errState.pending ? errState.number : 0; }
  // Every line of the channel until the end flag is set.
  std::vector<std::string> lines(const char* name) {
    std::vector<std::string> out;
    seqOpen(&b, name, SEQ_INPUT);
    EXPECT_EQ(seqState.eof, 0) << name;
    // The end flag is tested between the read and the push: "last" has no line end yet still
    // counts, and the fourth read sets the flag and adds nothing. The bound turns a flag that
    // never comes into a failed comparison instead of a hang.
    for (int guard = 0; guard < 10; ++guard) {
      seqReadLine(&b, line);
      if (seqState.eof) break;
      out.push_back(line);
    }
    seqClose(&b);
    return out;
  }
};
char SeqRscTest::line[SEQ_LINE_MAX + 1];

using LINES = std::vector<std::string>;
}  // namespace

TEST_F(SeqRscTest, ReadsTheResourceWithItsHeaderSettings) {
  struct { const char* name; LINES expect; } cases[] = {
      {"RESOURCE:1", {"one", "two", "last"}},
      {"resource:text", {"one", "two", "last"}},        // names are upper-cased
      {"RESOURCE:2", {"a", "b       c"}},                // ";" ends a line, "#" the resource
      {"RESOURCE:RAW", {"x\ty"}},                        // binary: no tab expansion
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.name), c.expect) << c.name;
  EXPECT_EQ(pending(), 0);
  seqOpen(&b, "RESOURCE:2", SEQ_INPUT);
  EXPECT_EQ(b.lineEnd, ';');
  EXPECT_EQ(b.carriageReturn, 999);
  EXPECT_EQ(b.endOfFile, '#');
  EXPECT_EQ(b.crlf, 0);
  EXPECT_EQ(b.textMode, SEQ_TEXT);
  // The text starts one block after the resource's first block, hence the + 1.
  EXPECT_EQ(b.seqbuf, img.image.data() + (img.blocks[1] + 1) * RSC_BLOCK_SIZE);  // read in place
  seqClose(&b);
  seqOpen(&b, "RESOURCE:2:EOL:98", SEQ_INPUT);  // options of the name override the header's
  EXPECT_EQ(b.lineEnd, 98);
  EXPECT_EQ(b.endOfFile, '#');
  seqClose(&b);
}

TEST_F(SeqRscTest, ResourceChannelsAreInputOnly) {
  for (int mode : {SEQ_OUTPUT, SEQ_APPEND}) {
    errClear();
    seqOpen(&b, "RESOURCE:1", mode);
    EXPECT_EQ(pending(), ERR_SEQ_UNSUPPORTED) << mode;
    // A refused open leaves b attached to the NUL device with the end flag set, so reads end at
    // once and the close below still has a device.
    EXPECT_EQ(seqState.eof, 1);
    EXPECT_STREQ(b.device->name, "NUL");
    seqClose(&b);
  }
  errClear();
  seqOpen(&b, "RESOURCE:1", SEQ_INPUT);
  ASSERT_EQ(seqState.eof, 0);
  seqWriteString(&b, "XYZ");
  EXPECT_EQ(pending(), ERR_SEQ_UNSUPPORTED);
  errClear();
  seqWriteNewline(&b);
  EXPECT_EQ(pending(), ERR_SEQ_UNSUPPORTED);
  errClear();
  seqSeek(&b, 0);
  EXPECT_EQ(pending(), ERR_SEQ_UNSUPPORTED);
  seqClose(&b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img.image.data()) + (img.blocks[0] + 1) * RSC_BLOCK_SIZE, 3), "one");
}

TEST_F(SeqRscTest, MissingResourceRecordsError33WithItsName) {
  // For a number or an empty name the error carries the whole device name, for a named resource
  // only the part after the colon.
  struct { const char* name; const char* extra; } cases[] = {
      {"RESOURCE:9", "RESOURCE:9"}, {"RESOURCE:NOSUCH", "NOSUCH"}, {"RESOURCE:", "RESOURCE:"}};
  for (const auto& c : cases) {
    errClear();
    seqOpen(&b, c.name, SEQ_INPUT);
    EXPECT_EQ(pending(), ERR_RSC_NOT_FOUND) << c.name;
    EXPECT_STREQ(errState.extra, c.extra) << c.name;
    EXPECT_EQ(seqState.eof, 1) << c.name;
    EXPECT_STREQ(b.device->name, "NUL") << c.name;
    seqClose(&b);
  }
  errClear();
  rscClose();
  seqOpen(&b, "RESOURCE:1", SEQ_INPUT);
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);
}

TEST_F(SeqRscTest, ChannelEndsWhenItsLibraryGoes) {
  seqOpen(&b, "RESOURCE:1", SEQ_INPUT);
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "one");
  // The channel reads in place, so it must notice that the library has gone: the next read gives
  // an empty line and the end flag instead of "two", and no error is posted.
  rscClose();
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(seqState.eof, 1);
  char bytes[4];
  EXPECT_EQ(seqRead(&b, bytes, 4), 0);
  EXPECT_EQ(seqState.eof, 1);
  EXPECT_EQ(pending(), 0);
}

// ---- Channel commands 274 to 276 ----------------------------------------------
namespace {
// State behind the fake table, whose lambdas capture nothing. reg serves as both string argument
// and string result, so a command's result overwrites its argument.
struct FAKE_IO_T {
  int32_t number;
  bool hasText;
  std::string text;
  int32_t stored;
  char reg[256];
  int32_t regLength;
};
FAKE_IO_T io;

const SEQ_CMD_IO_T FAKE_IO = {
    [](int n) { return n == 1 && io.hasText; },
    [](int) { return io.number; },
    [](int, int32_t* len) -> const char* {
      std::strcpy(io.reg, io.text.c_str());
      *len = io.regLength = static_cast<int32_t>(io.text.size());
      return io.reg;
    },
    [](int32_t* cap) -> char* {
      *cap = sizeof io.reg;
      return io.reg;
    },
    [] { return io.regLength; },
    [](int32_t len) { io.regLength = len; },
    [](int) {},
    [](int, int32_t v) { io.stored = v; },
    [](char* out, int) { out[0] = 0; },
};

class RscCmdTest : public SeqRscTest {
 protected:
  SEQ_CMD_IO_T savedIo;
  std::vector<int32_t> words;
  void SetUp() override {
    SeqRscTest::SetUp();
    savedIo = seqCmdIo;
    seqCmdIo = FAKE_IO;
    io = FAKE_IO_T{};
    // sysint only borrows this vector's memory, so TearDown clears the pointer before the fixture
    // is destroyed.
    words.assign(SYSINT_START_COUNT, 0);
    sysint.words = words.data();
    sysint.count = SYSINT_START_COUNT;
  }
  void TearDown() override {
    seqCmdIo = savedIo;
    sysint.words = nullptr;
    sysint.count = 0;
    SeqRscTest::TearDown();
  }
};
}  // namespace

TEST_F(RscCmdTest, ValueNameAndLibraryCommands) {
  io.number = 1;
  seqCommand(274);
  EXPECT_EQ(io.stored, 7);
  seqCommand(276);
  EXPECT_EQ(std::string(io.reg, static_cast<size_t>(io.regLength)), "TEXT");
  io.number = 4;
  seqCommand(274);
  EXPECT_EQ(io.stored, 0);
  EXPECT_EQ(pending(), ERR_RSC_NOT_FOUND);
  EXPECT_STREQ(errState.extra, "RESOURCE:4");
  errClear();

  io.hasText = true;
  io.text = "EXTRA";
  seqCommand(275);  // a library by name is none this runtime has
  EXPECT_EQ(sysint.words[SI_RESOURCE], RSC_NONE);
  io.number = 1;
  seqCommand(274);
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);
  errClear();
  io.text = "";
  seqCommand(275);  // empty: the image again
  EXPECT_EQ(sysint.words[SI_RESOURCE], RSC_IMAGE);
  seqCommand(274);
  EXPECT_EQ(io.stored, 7);
  EXPECT_EQ(pending(), 0);
}
