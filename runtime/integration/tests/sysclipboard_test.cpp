// The "CLIPBOARD" device: a program that writes, appends and reads the
// clipboard's text through channels, with and without the OEM/ANSI
// conversion; and the channel's block as the clipboard receives it.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxerror.h"
#include "mxheap.h"
#include "platform/clipboard/clipboard.h"
#include "platform/globalmem/globalmem.h"
#include "seqdev.h"
#include "sysfixture.h"
#include "sysui.h"
#include "vexrun_fixture.h"

namespace {
class ClipboardProgram : public VexrunTest {};

// The clipboard lives in the process: what one channel writes the next one
// reads. Inside the channels texts are OEM ("\x81" is u-umlaut), on the
// clipboard ANSI ("\xfc"), unless the clipboard object keeps texts as stored
// (message 245 sets it, 244 asks).
TEST_F(ClipboardProgram, WritesAppendsAndReadsTheText) {
  program(R"(
.string dev 20 "CLIPBOARD:"
.string t 20 "Gr\x81n"
.string more 20 "more"
.string got 40
.sendlist stored const:245 const:1 sysint:211
        257 data:dev none
        261 data:t none
        259 none none
        257 data:dev none
        259 none none
        GOSUB const:show
        257 data:dev const:2
        261 data:more none
        259 none none
        GOSUB const:show
        1099 const:1 const:stored
        GOSUB const:show
        257 data:dev none
        261 data:t none
        259 none none
        GOSUB const:show
        END
show:   256 data:dev none
loop:   260 data:got none
        JUMP const:done [125]
        261 data:got none
        JUMP const:loop
done:   258 none none
        261 data:dev none
        RETURN
)");
  RUN_T r = run("VX_DISPLAY=none HOME=" + dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Gr\x81n\r\nCLIPBOARD:\r\n"               // an output channel that wrote nothing changed nothing
            "Gr\x81n\r\nmore\r\nCLIPBOARD:\r\n"       // appended
            "Gr\xfcn\r\nmore\r\nCLIPBOARD:\r\n"       // the clipboard's own bytes
            "Gr\x81n\r\nCLIPBOARD:\r\n")              // written as stored
      << r.err;
}

class ClipboardChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    sysRegisterClipboardDevice();
    platClipboardReset();
    ASSERT_TRUE(mx_newzero(&b_, seqBlockSize()));
    errClear();
  }
  void TearDown() override {
    mx_free(&b_);
    platClipboardReset();
    errClear();
  }
  // The clipboard's text block: its size and bytes.
  std::string held() {
    std::string out;
    if (!OpenClipboard(0)) return "<busy>";
    if (HGLOBAL h = GetClipboardData(CF_TEXT)) {
      const char* p = static_cast<const char*>(GlobalLock(h));
      out.assign(p, GlobalSize(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
  }
  sfcbtype* b_ = nullptr;
};

TEST_F(ClipboardChannel, TheBlockGrowsInSteps) {
  seqOpen(b_, "CLIPBOARD:", SEQ_OUTPUT);
  ASSERT_FALSE(seqState.eof);
  std::string text(5000, 'x');
  seqWrite(b_, text.data(), int32_t(text.size()));
  EXPECT_EQ(b_->seqbufsize, 8192);
  EXPECT_EQ(b_->error, 0);
  seqClose(b_);
  EXPECT_EQ(held(), text + std::string(1, '\0')) << "the text and its NUL";
  EXPECT_EQ(platClipboardGetText(), text);
}

TEST_F(ClipboardChannel, ReadingEndsWithTheTextAndBlocksCannotBeRead) {
  char line[64];
  seqOpen(b_, "CLIPBOARD:", SEQ_INPUT);
  ASSERT_FALSE(seqState.eof);
  EXPECT_EQ(b_->dataEnd, 0);
  EXPECT_EQ(seqReadLine(b_, line), 0);
  EXPECT_TRUE(seqState.eof) << "an empty clipboard ends the input at once";
  seqClose(b_);

  platClipboardSetText("one\r\ntwo", 8);
  seqOpen(b_, "CLIPBOARD:", SEQ_INPUT);
  EXPECT_EQ(seqReadLine(b_, line), 3);
  EXPECT_STREQ(line, "one");
  EXPECT_EQ(seqReadLine(b_, line), 3);
  EXPECT_STREQ(line, "two");
  EXPECT_EQ(seqReadLine(b_, line), 0);
  EXPECT_TRUE(seqState.eof);
  seqSeek(b_, 0);
  EXPECT_EQ(seqRead(b_, line, 4), 0);
  EXPECT_TRUE(seqState.eof) << "a block read sets the error flag";
  seqClose(b_);
  EXPECT_EQ(platClipboardGetText(), "one\r\ntwo") << "reading leaves the clipboard";
}
// A block that cannot grow keeps what fits and sets the error flag; the
// clipboard then receives what was kept. Run in a child whose address space
// is limited so that the growth fails.
TEST_F(ClipboardChannel, ABlockThatCannotGrowKeepsWhatFits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs the address space the limit takes";
#else
  int answer = inChild([this] {
    const size_t big = 64u << 20;
    std::vector<char> source(big, 'y');
    seqOpen(b_, "CLIPBOARD:", SEQ_OUTPUT);
    seqWrite(b_, std::string(1000, 'x').data(), 1000);
    if (b_->error || b_->seqbufsize != 4096) return 1;
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages == 0) return 2;
    rlimit limit{rlim_t(pages) * 4096 + (16u << 20), RLIM_INFINITY};
    limit.rlim_max = limit.rlim_cur;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    seqWrite(b_, source.data(), int32_t(big));
    if (!b_->error) return 4;
    if (b_->seqbufsize != 4096 || b_->bufPos != 4096) return 5;
    b_->error = 0;
    seqClose(b_);
    std::string text = platClipboardGetText();
    return text == std::string(1000, 'x') + std::string(3096, 'y') ? 0 : 6;
  });
  EXPECT_EQ(answer, 0);
#endif
}
}  // namespace

namespace {
// Opening to append reads the clipboard without writing to it: closed
// without a write, the clipboard keeps its bytes even where the OEM round
// trip would change them (the euro sign has no OEM letter). A channel that
// moves back and writes again hands over all it wrote.
TEST_F(ClipboardChannel, AppendingWithoutWritesKeepsTheTextAndCloseHandsOverAllWritten) {
  platClipboardSetText("a\x80\xfc", 3);
  seqOpen(b_, "CLIPBOARD:", SEQ_APPEND);
  ASSERT_FALSE(seqState.eof);
  EXPECT_EQ(seqTell(b_), 3) << "append starts at the end of the text";
  seqClose(b_);
  EXPECT_EQ(held(), std::string("a\x80\xfc", 4));

  seqOpen(b_, "CLIPBOARD:", SEQ_OUTPUT);
  seqWrite(b_, "abc", 3);
  seqSeek(b_, 0);
  seqWrite(b_, "X", 1);
  seqClose(b_);
  EXPECT_EQ(held(), std::string("Xbc", 4));

  char line[16];
  seqOpen(b_, "CLIPBOARD:", SEQ_INPUT);
  seqSeek(b_, SEQ_SEEK_END);
  EXPECT_EQ(seqReadLine(b_, line), 0);
  EXPECT_TRUE(seqState.eof) << "nothing follows the end";
  seqSeek(b_, 1);
  EXPECT_EQ(seqReadLine(b_, line), 2);
  EXPECT_STREQ(line, "bc");
  seqClose(b_);
}
}  // namespace
