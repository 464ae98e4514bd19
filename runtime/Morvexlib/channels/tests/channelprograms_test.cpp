// Channels, settings, the log and error texts as programs meet them: each
// case assembles a program, runs vexrun on it in a temporary directory with
// a bounded run time and reads back the files it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fiotestdir.h"
#include "seqdev.h"
#include "tests/support/progasm.h"
#include "tests/support/testfiles.h"

namespace {
struct RUN_T {
  int exitCode;  // 124: the time limit ended it
  std::string out, err;
};

class ChannelPrograms : public ::testing::Test {
 protected:
  // Assembles `source` (where "DIR" stands for the temporary directory) into
  // the program file `name`.
  std::string program(const std::string& name, std::string source) {
    for (size_t at; (at = source.find("DIR/")) != std::string::npos;) source.replace(at, 3, dir_.path);
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    std::string path = dir_ / name;
    pbWriteFile(path, b.peFile());
    return path;
  }
  // The start of a vexrun command line for `file` in the directory, with
  // the settings `env` ("NAME=value ...") and the time limit.
  std::string command(const std::string& file, const std::string& env = "") {
    return "cd " + dir_.path + " && env " + env + " timeout " + std::to_string(LIMIT_SECONDS) + " " + tsBuildDir() +
           "/bin/vexrun " + file;
  }
  RUN_T run(const std::string& file, const std::string& env = "", const std::string& input = "") {
    std::string in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
    fioTestWrite(in, input);
    int status = std::system((command(file, env) + " < " + in + " > " + out + " 2> " + err).c_str());
    return RUN_T{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fioTestRead(out), fioTestRead(err)};
  }
  std::string read(const std::string& name) { return fioTestRead(dir_ / name); }
  std::string fifo(const std::string& name) {
    std::string path = dir_ / name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
  }

  enum : int { LIMIT_SECONDS = 60 };
  FIO_TEST_DIR_T dir_;
};

// A line longer than the string register is cut at its capacity; the rest of
// the line is the next readln's.
TEST_F(ChannelPrograms, ReadlnStopsAtTheRegisterCapacity) {
  struct Case {
    const char* setSize;  // the register size command, or nothing
    size_t lineLength, first;
  };
  const Case cases[] = {
      {"590 const:256 none", 70000, 256},
      {"", 70000, 65533},     // the register's own capacity
      {"", 65535, 65533},     // a line of the channel's width
  };
  for (const Case& c : cases) {
    std::string file = program("long.exe", std::string(R"(
.string name 200 "DIR/out.txt"
.string s 65535
        )") + c.setSize + R"(
        257 data:name none
        260 data:s none
        261 none none
        260 data:s none
        261 none none
        259 none none
        END
)");
    std::string line;
    for (size_t i = 0; i < c.lineLength; ++i) line += char('a' + i % 26);
    RUN_T r = run(file, "", line + "\nnext\n");
    EXPECT_EQ(r.exitCode, 0) << c.lineLength << r.err;
    std::string expected = line.substr(0, c.first) + "\r\n" + line.substr(c.first, c.first) + "\r\n";
    std::string got = read("out.txt");
    EXPECT_EQ(got.size(), expected.size()) << c.setSize << " " << c.lineLength;
    EXPECT_TRUE(got == expected) << c.setSize << " " << c.lineLength;
  }
}

// A program copying a file line by line through two channels, the file many
// times the blocks read ahead and written behind: the copy is the file.
TEST_F(ChannelPrograms, CopyLoopOfALargeFileKeepsEveryLine) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + std::string(size_t(i % 37), 'x') + "\r\n";
  fioTestWrite(dir_ / "in.txt", text);
  for (const char* options : {"", "BUFFER:100000: "}) {
    std::string file = program("copy.exe", std::string(R"(
.string inName 200 ")") + options + R"(DIR/in.txt"
.string outName 200 ")" + options + R"(DIR/out.txt"
.string s 1000
        256 data:inName none
        257 data:outName none
loop:   260 data:s none
        JUMP const:done none [121]
        261 data:s none
        JUMP const:loop none
done:   258 none none
        259 none none
        END
)");
    RUN_T r = run(file);
    EXPECT_EQ(r.exitCode, 0) << options << r.err;
    std::string got = read("out.txt");
    EXPECT_EQ(got.size(), text.size()) << options;
    EXPECT_TRUE(got == text) << options;
  }
}

// A program ending with its output channel open: every line that left the
// channel's buffer is in the file.
TEST_F(ChannelPrograms, EndWithAnOpenChannelKeepsWhatLeftTheBuffer) {
  std::string file = program("open.exe", R"(
.string outName 200 "DIR/out.txt"
.string s 100 "a line of the program's output"
        257 data:outName none
        MOVEINT const:0 sysint:200
next:   INC sysint:200 const:5000
        JUMP const:done none [122]
        261 data:s none
        JUMP const:next none
done:   END
)");
  RUN_T r = run(file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string line = "a line of the program's output\r\n", got = read("out.txt");
  EXPECT_GE(got.size() + SEQ_DEFAULT_BUFFER, 5000 * line.size());
  for (size_t at = 0; at + line.size() <= got.size(); at += line.size()) ASSERT_EQ(got.substr(at, line.size()), line) << at;
}

// Two programs appending to one file at once: every line of each stays
// whole, none is lost, and each side's lines keep their order.
TEST_F(ChannelPrograms, ConcurrentAppendersKeepEveryLine) {
  enum : int { LINES = 3000 };
  const std::string sides[] = {"A", "B"};
  std::string files[2];
  for (int i = 0; i < 2; ++i)
    files[i] = program(sides[i] + ".exe", R"(
.string tag 10 ")" + sides[i] + R"( "
.string name 200 "DIR/shared.txt"
        257 data:name const:2
        MOVEINT const:0 sysint:200
next:   INC sysint:200 const:)" + std::to_string(LINES) + R"(
        JUMP const:done none [122]
        262 data:tag none
        261 sysint:200 none
        JUMP const:next none
done:   259 none none
        END
)");
  for (const char* env : {"NT_SHARED=1", ""}) {
    fioTestWrite(dir_ / "shared.txt", "");
    std::string both = "(" + command(files[0], env) + " > /dev/null 2>&1 & " + command(files[1], env) +
                       " > /dev/null 2>&1 & wait)";
    ASSERT_EQ(std::system(both.c_str()), 0);
    std::string text = read("shared.txt");
    int next[2] = {1, 1}, bad = 0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 2;
      int side = line.rfind("A ", 0) == 0 ? 0 : line.rfind("B ", 0) == 0 ? 1 : -1;
      if (side < 0 || line.substr(2) != std::to_string(next[side])) {
        if (++bad <= 3) ADD_FAILURE() << env << ": line \"" << line << "\"";
        continue;
      }
      ++next[side];
    }
    EXPECT_EQ(bad, 0) << env;
    EXPECT_EQ(next[0], LINES + 1) << env;
    EXPECT_EQ(next[1], LINES + 1) << env;
  }
}

// An append channel reads its file's end back, so a file that the program
// may write but not read does not open: a clear error, the file as it was,
// through the buffered and the direct device alike.
TEST_F(ChannelPrograms, AppendingToAFileThatCannotBeReadDoesNotOpen) {
  // Permissions do not bind the superuser: such a run goes as "nobody".
  enum : unsigned { NOBODY = 65534 };
  std::string as;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv to run as another user";
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    ASSERT_EQ(chmod(dir_.path.c_str(), 0777), 0);
  }
  for (const char* name : {"DIR/wo.txt", "%DIR/wo.txt"}) {
    std::string file = program("append.exe", std::string(R"(
.string name 200 ")") + name + R"("
.string t 20 "appended"
        257 data:name const:2
        261 data:t none
        259 none none
        END
)");
    std::string target = dir_ / "wo.txt";
    fioTestWrite(target, "old\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    if (!as.empty()) {
      ASSERT_EQ(chown(target.c_str(), NOBODY, NOBODY), 0);
    }
    ASSERT_EQ(chmod(target.c_str(), 0200), 0);
    RUN_T r = run(file, as);   // env starts the launcher, which starts the rest
    chmod(target.c_str(), 0600);
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_NE(r.err.find("Channel not open for output"), std::string::npos) << name << r.err;
    EXPECT_EQ(read("wo.txt"), "old\r\n") << name;
  }
}

// A FIFO as a channel: written to a reader, read from a writer, and a reader
// that goes away early is the broken-pipe error. The other end runs beside
// vexrun in the same bounded shell line.
TEST_F(ChannelPrograms, FifoIsWrittenAndRead) {
  std::string f = fifo("pipe");
  for (const char* mode : {"1", "2"}) {  // output and append
    std::string writer = program("writer.exe", R"(
.string name 200 "DIR/pipe"
.string a 20 "first"
.string b 20 "second"
        257 data:name const:)" + std::string(mode) + R"(
        261 data:a none
        261 data:b none
        259 none none
        END
)");
    std::string line = "(timeout 60 cat " + f + " > " + (dir_ / "got.txt") + " & " + command(writer) + " > /dev/null 2> " +
                       (dir_ / "err") + "; wait)";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(read("got.txt"), "first\r\nsecond\r\n") << mode << read("err");
  }
  std::string reader = program("reader.exe", R"(
.string name 200 "DIR/pipe"
.string out 200 "DIR/lines.txt"
.string a 200
.string b 200
.string c 200
        257 data:out none
        256 data:name none
        260 data:a none
        260 data:b none
        260 data:c none
        261 data:a none
        261 data:b none
        262 indicator:121 none          ; the end of the input was seen
        259 none none
        END
)");
  std::string line = "(timeout 60 sh -c 'printf \"one\\ntwo\\n\" > " + f + "' & " + command(reader) + " > /dev/null 2> " +
                     (dir_ / "err") + "; wait)";
  ASSERT_EQ(std::system(line.c_str()), 0);
  EXPECT_EQ(read("lines.txt"), "one\r\ntwo\r\n1") << read("err");
}

TEST_F(ChannelPrograms, FifoErrors) {
  std::string f = fifo("pipe");
  struct Case {
    const char* other;    // the other end's command on the FIFO
    const char* program;  // the commands after the channel's open
    const char* mode;     // the open: 256 input, 257 output
    const char* shown;    // the error text on standard error
  };
  const Case cases[] = {
      // The reader takes one byte and goes: writing on is the broken pipe.
      {"head -c 1 < ", "MOVEINT const:0 sysint:200\nnext: INC sysint:200 const:3000\n JUMP const:done none [122]\n"
                        " 261 data:t none\n JUMP const:next none\ndone: 259 none none", "257",
       "Channel pipe has no reader"},
      // A pipe has no positions to go to.
      {"printf 'one\\n' > ", "260 data:t none\n 268 const:0 const:100000", "256", "Operation not supported by the device"},
  };
  for (const Case& c : cases) {
    std::string file = program("fails.exe", std::string(R"(
.string name 200 "DIR/pipe"
.string t 80 "a line long enough for the pipe to fill up after a few thousand of them"
        )") + c.mode + R"( data:name none
        )" + c.program + R"(
        END
)");
    std::string line = "(timeout 60 sh -c \"" + std::string(c.other) + f + " > /dev/null\" & " + command(file) +
                       " > /dev/null 2> " + (dir_ / "err") + "; wait)";
    ASSERT_EQ(std::system(line.c_str()), 0) << c.shown;
    EXPECT_NE(read("err").find(c.shown), std::string::npos) << read("err");
  }
}

// The log, the settings file and an error-text file named by a FIFO that
// no other process opens: the run starts and ends all the same (the log
// goes to standard error, the error text comes from the next file found).
TEST_F(ChannelPrograms, FifoNamesNeverHoldUpTheStart) {
  fifo("logfifo");
  fifo("inififo");
  fifo("morvexerrs.dat");
  std::string file = program("fails.exe", ".string t 20 \"extra\"\n ERROR const:31 data:t\n END\n");
  struct Case {
    std::string env;
    const char* shown;  // on standard error
  };
  const Case cases[] = {
      {"MXLOG='all -" + (dir_ / "logfifo") + "'", "LOG all : Start log at"},
      {"MXINI=" + (dir_ / "inififo"), "File not found"},
      {"HOME=" + dir_.path, "File not found"},  // the shipped error texts are found behind the FIFO
  };
  for (const Case& c : cases) {
    RUN_T r = run(file, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.env << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.env << r.err;
  }
}

// The settings file is read through the channel layer, found where the
// search goes on past a directory of its name. What each line set is seen
// in the log of its section-13 lines.
class SettingsPrograms : public ChannelPrograms {
 protected:
  void SetUp() override {
    file_ = program("end.exe", "END\n");
    mkdir((dir_ / "home").c_str(), 0700);
  }
  std::string settingsLog(const std::string& env) {
    std::remove((dir_ / "log.txt").c_str());
    RUN_T r = run(file_, "-u NAME HOME=" + (dir_ / "home") + " MXLOG='MXINI.CUSTOM -" + (dir_ / "log.txt") + "' " + env);
    EXPECT_EQ(r.exitCode, 0) << env << r.err;
    std::string log = read("log.txt");
    size_t first = log.find('\n');  // "Start log at" and the time
    return log.rfind("LOG all : Start log at ", 0) == 0 ? log.substr(first + 1) : log;
  }
  std::string file_;
};

TEST_F(SettingsPrograms, DirectoryOfTheNameDoesNotEndTheSearch) {
  mkdir((dir_ / "home/mxini.cfg").c_str(), 0700);
  fioTestWrite(dir_ / "mxini.cfg", "3348=current directory\r\n");
  EXPECT_EQ(settingsLog(""), "LOG MXINI.CUSTOM : 20 = current directory\n");
  mkdir((dir_ / "p1").c_str(), 0700);
  mkdir((dir_ / "p1/mxini.cfg").c_str(), 0700);
  mkdir((dir_ / "p2").c_str(), 0700);
  fioTestWrite(dir_ / "p2/mxini.cfg", "3348=second path directory\r\n");
  EXPECT_EQ(settingsLog("MXPATH='" + (dir_ / "p1") + ";" + (dir_ / "p2") + "'"),
            "LOG MXINI.CUSTOM : 20 = second path directory\n");
}

// A name that the channels refuse (too long for a file name) does not open
// and is no error: the search goes on and the program runs.
TEST_F(SettingsPrograms, ANameTheChannelsRefuseIsNoError) {
  fioTestWrite(dir_ / "mxini.cfg", "3348=current directory\r\n");
  const std::string tooLong = "/" + std::string(300, 'a');
  EXPECT_EQ(settingsLog("HOME=" + tooLong), "LOG MXINI.CUSTOM : 20 = current directory\n");
  EXPECT_EQ(settingsLog("MXINI=" + tooLong), "");
}

TEST_F(SettingsPrograms, LinesAreChannelLines) {
  // A tab becomes blanks to the next multiple of 8, a carriage return is
  // dropped, and the end-of-file character ends the file.
  fioTestWrite(dir_ / "mxini.cfg", "3348=a\tb\r\n3349=c\rd\r\n\x1a\r\n3350=late\r\n");
  EXPECT_EQ(settingsLog(""), "LOG MXINI.CUSTOM : 20 = a  b\nLOG MXINI.CUSTOM : 21 = cd\n");
}
}  // namespace
