// Disk-file channels over files larger than the blocks read ahead and
// written behind the channel's buffer: what a program observes through the
// channel (positions, seeks, mixed reads and writes, a file another process
// appends to, the file as another program or channel sees it) stays what it
// is with the channel's buffer alone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fiotestdir.h"
#include "mxerror.h"
#include "seqdev.h"
#include "sysservices.h"

namespace {
class SeqBlocksTest : public ::testing::Test {
 protected:
  FIO_TEST_DIR_T dir;
  sfcbtype b{}, other{};
  void SetUp() override {
    fioInit();
    seqRegisterStartupDevices();
    errClear();
  }
  void TearDown() override {
    seqClose(&b);
    seqClose(&other);
    errClear();
  }
};

std::string pattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>('A' + rng() % 26);
  return s;
}
}  // namespace

// Random seeks, reads, writes and tells on one channel against a model of
// the file, for a buffer smaller and one larger than the blocks behind it.
TEST_F(SeqBlocksTest, MixedReadsWritesAndSeeksMatchAModel) {
  for (const char* options : {"BINARY:", "BINARY: BUFFER:3000:", "BINARY: BUFFER:150000:"}) {
    SCOPED_TRACE(options);
    std::string model = pattern(300000, 7);
    fioTestWrite(dir / "mixed.dat", model);
    seqOpen(&b, (std::string(options) + dir / "mixed.dat").c_str(), SEQ_INPUT);
    ASSERT_FALSE(seqState.eof);
    std::mt19937 rng(11);
    int32_t pos = 0;
    std::string got(4000, 0);
    for (int step = 0; step < 3000; ++step) {
      int op = static_cast<int>(rng() % 10);
      int32_t n = 1 + static_cast<int32_t>(rng() % 3500);
      if (op < 2) {
        pos = static_cast<int32_t>(rng() % (model.size() + 1));
        if (op == 1) pos = pos / 1024 * 1024;   // block and buffer boundaries
        seqSeek(&b, pos);
      } else if (op < 6) {
        int32_t r = seqRead(&b, got.data(), n);
        int32_t expect = std::min<int32_t>(n, static_cast<int32_t>(model.size()) - pos);
        ASSERT_EQ(r, expect) << "step " << step << " at " << pos;
        ASSERT_EQ(got.substr(0, static_cast<size_t>(r)), model.substr(static_cast<size_t>(pos), static_cast<size_t>(r)))
            << "step " << step << " at " << pos;
        pos += r;
        if (r < n) seqSeek(&b, pos);   // the end of file holds until a seek
      } else {
        std::string bytes = pattern(static_cast<size_t>(n), static_cast<unsigned>(step));
        seqWrite(&b, bytes.data(), n);
        model.replace(static_cast<size_t>(pos), std::min(bytes.size(), model.size() - static_cast<size_t>(pos)), bytes);
        pos += n;
      }
      ASSERT_EQ(seqTell(&b), pos) << "step " << step;
    }
    seqClose(&b);
    ASSERT_EQ(fioTestRead(dir / "mixed.dat"), model);
  }
}

// Lines written on one channel are there for a second channel of the same
// file as soon as the first channel's buffer has passed them on, and all of
// them at the close.
TEST_F(SeqBlocksTest, SecondChannelSeesWhatLeftTheFirstOnesBuffer) {
  std::string name = dir / "shared.txt";
  seqOpen(&b, name.c_str(), SEQ_OUTPUT);
  std::string written;
  for (int i = 0; i < 5000; ++i) {
    std::string l = "line " + std::to_string(i) + " of the written text";
    seqWriteLine(&b, l.c_str());
    written += l + "\r\n";
  }
  ASSERT_EQ(seqTell(&b), static_cast<int32_t>(written.size()));
  seqOpen(&other, ("BINARY:" + name).c_str(), SEQ_INPUT);
  std::string seen(written.size() + 10, 0);
  int32_t n = seqRead(&other, seen.data(), static_cast<int32_t>(seen.size()));
  EXPECT_GE(n, static_cast<int32_t>(written.size()) - static_cast<int32_t>(SEQ_DEFAULT_BUFFER));
  EXPECT_EQ(seen.substr(0, static_cast<size_t>(n)), written.substr(0, static_cast<size_t>(n)));
  seqClose(&other);
  // A seek to the end is told the file's whole length.
  seqSeek(&b, SEQ_SEEK_END);
  EXPECT_EQ(seqTell(&b), static_cast<int32_t>(written.size()));
  seqClose(&b);
  EXPECT_EQ(fioTestRead(name), written);
}

// A reader part way through a file goes on into the lines another process
// appends (under the append lock) without a seek, and after its end of file
// reads them from where it stood.
TEST_F(SeqBlocksTest, ReaderSeesLinesAnotherProcessAppends) {
  std::string name = dir / "log.txt";
  std::string first;
  for (int i = 0; i < 200; ++i) first += "first " + std::to_string(i) + "\r\n";
  fioTestWrite(name, first);
  auto appendLines = [&](const char* word, int count) {
    return fioTestInChild([&] {
      sfcbtype w{};
      seqOpen(&w, name.c_str(), SEQ_APPEND);
      if (seqState.eof) return 1;
      for (int i = 0; i < count; ++i) seqWriteLine(&w, (std::string(word) + " " + std::to_string(i)).c_str());
      seqClose(&w);
      return 0;
    });
  };
  static char line[SEQ_LINE_MAX + 1];
  seqOpen(&b, name.c_str(), SEQ_INPUT);
  for (int i = 0; i < 10; ++i) {
    seqReadLine(&b, line);
    ASSERT_EQ(std::string(line), "first " + std::to_string(i));
  }
  ASSERT_EQ(appendLines("second", 3000), 0);
  for (int i = 10; i < 200; ++i) {
    seqReadLine(&b, line);
    ASSERT_EQ(std::string(line), "first " + std::to_string(i));
  }
  for (int i = 0; i < 3000; ++i) {
    seqReadLine(&b, line);
    ASSERT_FALSE(seqState.eof) << i;
    ASSERT_EQ(std::string(line), "second " + std::to_string(i));
  }
  seqReadLine(&b, line);
  ASSERT_TRUE(seqState.eof);
  int32_t end = seqTell(&b);
  ASSERT_EQ(appendLines("third", 2), 0);
  seqSeek(&b, end);
  for (int i = 0; i < 2; ++i) {
    seqReadLine(&b, line);
    EXPECT_EQ(std::string(line), "third " + std::to_string(i));
  }
}

// A program started while a channel is open sees every byte that has left
// the channel's buffer.
TEST_F(SeqBlocksTest, ProgramRunMeanwhileSeesWhatLeftTheBuffer) {
  std::string name = dir / "out.txt", copy = dir / "copy.txt";
  seqOpen(&b, ("BINARY:" + name).c_str(), SEQ_OUTPUT);
  std::string written = pattern(100000, 3);
  for (size_t at = 0; at < written.size(); at += 100) seqWrite(&b, written.data() + at, 100);
  ASSERT_EQ(sysRunProgram(("/bin/cp " + name + " " + copy).c_str(), 0, 1), 0);
  std::string seen = fioTestRead(copy);
  EXPECT_GE(seen.size(), written.size() - SEQ_DEFAULT_BUFFER);
  EXPECT_EQ(seen, written.substr(0, seen.size()));
  seqClose(&b);
  EXPECT_EQ(fioTestRead(name), written);
}

// Line reads through a large buffer give what a buffer of one byte gives
// (every character its own step), over text dense with the characters that
// end a run (line ends, carriage returns, tabs, end-of-file marks) at every
// offset.
TEST_F(SeqBlocksTest, BufferedLineReadsMatchCharacterReads) {
  std::mt19937 rng(5);
  std::string text;
  const char specials[] = {'\n', '\r', '\t', 26, ';'};
  for (int i = 0; i < 60000; ++i)
    text += rng() % 6 == 0 ? specials[rng() % sizeof specials] : static_cast<char>('a' + rng() % 26);
  fioTestWrite(dir / "dense.txt", text);
  static char line[SEQ_LINE_MAX + 1];
  auto lines = [&](sfcbtype* c, const std::string& name) {
    std::string out;
    seqOpen(c, name.c_str(), SEQ_INPUT);
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t n = seqReadLine(c, line);
      if (seqState.eof) {
        if (seqTell(c) >= static_cast<int32_t>(text.size())) break;
        seqSeek(c, seqTell(c));   // past an end-of-file mark
        out += "<eof>";
        continue;
      }
      out += std::string(line, static_cast<size_t>(n)) + "|";
    }
    seqClose(c);
    return out;
  };
  for (const char* options : {"", "BINARY: ", "EOL:59: ", "WIDTH:7: ", "EOF:26: EOL:59: "}) {
    std::string buffered = lines(&b, std::string("BUFFER:4096: ") + options + dir / "dense.txt");
    EXPECT_EQ(buffered, lines(&other, std::string("BUFFER:1: ") + options + dir / "dense.txt")) << options;
    EXPECT_GT(buffered.size(), text.size() / 2) << options;
  }
}
