// File commands run by programs: each program is assembled with vxasm and
// run by vexrun in a work directory beside a directory that stands for drive
// D:, and the whole tree is compared before and after, so that a file nobody
// named is never changed or removed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testfiles.h"

namespace {
namespace fs = std::filesystem;

enum : int { ERASE = 705, RENAME = 706, LIST = 708, COPY = 709 };

struct RUN_T {
  int exitCode;
  std::string out, err;
};

// One command of a program: its code and its two texts (no second operand
// when `b` is not given).
struct FILE_CMD_T {
  int code;
  std::string a;
  std::optional<std::string> b;
};

// Relative path -> contents; directories end in "/".
using TREE_T = std::map<std::string, std::string>;
// Relative path -> new contents, or none for a file that goes away.
using CHANGES_T = std::map<std::string, std::optional<std::string>>;

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

class SystemCommandPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxfsprogXXXXXX";
    base_ = mkdtemp(pattern) ? pattern : "";
    ASSERT_FALSE(base_.empty());
    fs::create_directories(base_ + "/prog");
    fs::create_directories(base_ + "/work");
    fs::create_directories(base_ + "/d");
  }
  void TearDown() override { fs::remove_all(base_); }

  // A file below the temporary directory (work/..., d/..., abs/...); its
  // contents default to its own path.
  void put(const std::string& rel, std::optional<std::string> body = std::nullopt) {
    fs::path p = fs::path(base_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << (body ? *body : rel);
  }
  void putDir(const std::string& rel) { fs::create_directories(fs::path(base_) / rel); }
  // Everything but the program directory.
  void clear() {
    for (const auto& e : fs::directory_iterator(base_))
      if (e.path().filename() != "prog") fs::remove_all(e.path());
    fs::create_directories(base_ + "/work");
    fs::create_directories(base_ + "/d");
  }
  TREE_T tree() const {
    TREE_T t;
    for (const auto& e : fs::recursive_directory_iterator(base_)) {
      std::string rel = fs::relative(e.path(), base_).string();
      if (rel == "prog" || rel.rfind("prog/", 0) == 0) continue;
      if (e.is_directory()) t[rel + "/"] = "";
      else t[rel] = tsReadFile(e.path().string());
    }
    return t;
  }
  static TREE_T changed(TREE_T t, const CHANGES_T& changes) {
    for (const auto& [path, body] : changes) {
      if (body) t[path] = *body;
      else t.erase(path);
    }
    return t;
  }

  // Assembles the program text with vxasm and runs it with vexrun in work/,
  // drive D: being d/.
  RUN_T run(const std::string& source) {
    std::string prog = base_ + "/prog", bin = fs::absolute(tsBuildDir()).string() + "/bin";
    std::ofstream(prog + "/p.vxa") << source;
    std::string asmCmd = bin + "/vxasm " + prog + "/p.vxa " + prog + "/p.exe 2> " + prog + "/asm";
    EXPECT_EQ(std::system(asmCmd.c_str()), 0) << tsReadFile(prog + "/asm");
    std::string cmd = "cd " + base_ + "/work && VX_DRIVE_D=" + base_ + "/d " + bin + "/vexrun " + prog +
                      "/p.exe > " + prog + "/out 2> " + prog + "/err";
    int status = std::system(cmd.c_str());
    return RUN_T{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(prog + "/out"), tsReadFile(prog + "/err")};
  }
  // A program that runs the commands in turn and writes system integer 12
  // (the result of the file commands) after each.
  RUN_T runCommands(const std::vector<FILE_CMD_T>& cmds) {
    std::string data, code;
    for (size_t i = 0; i < cmds.size(); ++i) {
      std::string n = std::to_string(i);
      data += ".string a" + n + " 400 " + quoted(cmds[i].a) + "\n";
      std::string second = "none";
      if (cmds[i].b) {
        data += ".string b" + n + " 400 " + quoted(*cmds[i].b) + "\n";
        second = "data:b" + n;
      }
      code += "  " + std::to_string(cmds[i].code) + " data:a" + n + " " + second + "\n  261 sysint:12 none\n";
    }
    return run(data + code + "  END\n");
  }

  std::string base_;
};

TEST_F(SystemCommandPrograms, EmptyBlankAndDriveOnlyPatternsTouchNothing) {
  put("work/a.dat");
  put("work/b.txt");
  put("work/sub/c.dat");
  put("d/x.dat");
  TREE_T before = tree();
  RUN_T r = runCommands({{ERASE, ""}, {ERASE, "   "}, {ERASE, "D:"},
                         {COPY, "", "b.txt"}, {COPY, "   ", "b.txt"}, {COPY, "D:", "b.txt"},
                         {COPY, "sub", "b.txt"}, {COPY, "sub\\", "b.txt"}, {COPY, "   ", "   "}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tree(), before);
  // Erase answers 1 as the command interpreter does; a copy that finds
  // nothing answers its failure (no such file).
  EXPECT_EQ(r.out, "1\r\n1\r\n1\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n");
}

TEST_F(SystemCommandPrograms, DriveLettersAndDirectoriesActOnTheFilesFound) {
  const std::string abs = base_ + "/abs";
  struct CASE_T {
    FILE_CMD_T cmd;
    CHANGES_T changes;
  };
  const CASE_T cases[] = {
      {{ERASE, "D:*.dat"}, {{"d/a.dat", {}}, {"d/c.dat", {}}}},
      {{ERASE, "D:\\sub\\*.x"}, {{"d/sub/s.x", {}}, {"d/sub/u.x", {}}}},
      {{ERASE, "sub\\*.x"}, {{"work/sub/s.x", {}}}},
      {{ERASE, "sub/*.x"}, {{"work/sub/s.x", {}}}},
      {{ERASE, abs + "/*.x"}, {{"abs/q.x", {}}}},
      {{COPY, "D:a.dat", "got.dat"}, {{"work/got.dat", "d/a.dat"}}},
      {{COPY, "D:\\sub\\*.x", "cx"}, {{"work/cx/s.x", "d/sub/s.x"}, {"work/cx/u.x", "d/sub/u.x"}}},
      {{COPY, "sub\\*.x", "D:"}, {{"d/s.x", "work/sub/s.x"}}},
      {{COPY, abs + "/*.x", "cx\\"}, {{"work/cx/q.x", "abs/q.x"}}},
  };
  for (const CASE_T& c : cases) {
    clear();
    for (const char* f : {"work/a.dat", "work/b.dat", "work/sub/s.x", "work/sub/t.y", "d/a.dat", "d/c.dat",
                          "d/sub/s.x", "d/sub/u.x", "abs/q.x", "abs/keep.y"})
      put(f);
    putDir("work/cx");
    TREE_T before = tree();
    RUN_T r = runCommands({c.cmd});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tree(), changed(before, c.changes)) << c.cmd.code << " " << c.cmd.a;
  }
}

TEST_F(SystemCommandPrograms, ANameThatExistsAsWrittenActsOnThatFileAlone) {
  struct CASE_T {
    FILE_CMD_T cmd;
    CHANGES_T changes;
  };
  const CASE_T cases[] = {
      {{ERASE, "Report.txt"}, {{"work/Report.txt", {}}}},
      {{ERASE, "report.txt"}, {{"work/report.txt", {}}}},
      {{ERASE, "REPORT.TXT"}, {{"work/REPORT.TXT", {}}}},
      {{ERASE, "report.*"}, {{"work/report.txt", {}}}},
      {{ERASE, "*.TXT"}, {{"work/REPORT.TXT", {}}}},
      // Nothing as written: every spelling without regard to case.
      {{ERASE, "rePort.txt"}, {{"work/Report.txt", {}}, {"work/report.txt", {}}, {"work/REPORT.TXT", {}}}},
      {{COPY, "Report.txt", "out.txt"}, {{"work/out.txt", "R1"}}},
      {{COPY, "report.txt", "out.txt"}, {{"work/out.txt", "r2"}}},
      {{COPY, "REPORT.TXT", "out.txt"}, {{"work/out.txt", "R3"}}},
      {{COPY, "*.TXT", "out.txt"}, {{"work/out.txt", "R3"}}},
      // Several files onto one name go in name order: the last one stays.
      {{COPY, "rePort.txt", "out.txt"}, {{"work/out.txt", "r2"}}},
  };
  for (const CASE_T& c : cases) {
    clear();
    put("work/Report.txt", "R1");
    put("work/report.txt", "r2");
    put("work/REPORT.TXT", "R3");
    put("work/other.dat", "o");
    TREE_T before = tree();
    RUN_T r = runCommands({c.cmd});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tree(), changed(before, c.changes)) << c.cmd.code << " " << c.cmd.a;
  }
}
}  // namespace

namespace {
TEST_F(SystemCommandPrograms, SystemValuesThreeFiveToSevenAreThoseOfCategoryFour) {
  std::string source;
  for (int item = 5; item <= 7; ++item) {
    std::string at = std::to_string(200 + 2 * (item - 5));
    source += "  MOVEINT sysint:" + std::to_string(0xB000 + item) + " sysint:" + at + "\n";
    source += "  MOVEINT sysint:" + std::to_string(0xC000 + item) + " sysint:" + std::to_string(201 + 2 * (item - 5)) + "\n";
  }
  for (int at = 200; at <= 205; ++at) source += "  261 sysint:" + std::to_string(at) + " none\n";
  RUN_T r = run(source + "  END\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 6u) << r.out;
  for (size_t i = 0; i < 6; i += 2) EXPECT_EQ(lines[i], lines[i + 1]) << "item " << 5 + i / 2;
}
}  // namespace

namespace {
TEST_F(SystemCommandPrograms, FileTimeIsSetWhileAChannelHasTheFileOpen) {
  put("work/log.txt", "old\r\n");
  RUN_T r = run(R"(
.string name 40 "log.txt"
.string date 20 "12/31/2024"
.string first 20 "first"
.string second 20 "second"
.date d
  257 data:name const:2        ; append to the file
  261 data:first none
  1431 data:name data:date     ; the file's time with another date
  1430 data:name none          ; written while the channel holds the file
  1426 data:name data:d        ; read back
  261 data:d none
  261 data:second none
  259 none none
  END
)");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tsReadFile(base_ + "/work/log.txt"), "old\r\nfirst\r\n12/31/2024\r\nsecond\r\n");
}
}  // namespace

namespace {
// The listing command writes to the console, which a run shows nobody; its
// columns and line feeds are checked in process. Here a program reads the
// same "DIR:" device the listing reads.
TEST_F(SystemCommandPrograms, DirectoryDeviceShowsDirectoriesInBrackets) {
  put("work/abc");
  putDir("work/sub");
  put("work/.hidden");
  TREE_T before = tree();
  RUN_T r = run(R"(
.string all 40 "DIR:"
.string none 40 "DIR:none*"
.string empty 4 ""
.string line 80
  708 data:empty none          ; the listing itself, on the console
  256 data:all none
  260 data:line none
  261 data:line none
  260 data:line none
  261 data:line none
  260 data:line none           ; past the end: an empty line
  261 data:line none
  256 data:none none
  260 data:line none
  261 data:line none
  END
)");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(r.out == "abc\r\n[sub]\r\n\r\n\r\n" || r.out == "[sub]\r\nabc\r\n\r\n\r\n") << r.out;
}
}  // namespace

namespace {
TEST_F(SystemCommandPrograms, RenameKeepsFilesInTheirDirectoryAndNeverReplacesOne) {
  struct CASE_T {
    FILE_CMD_T cmd;
    CHANGES_T changes;
    std::string result;
  };
  const CASE_T cases[] = {
      {{RENAME, "*.txt", "*.bak"},
       {{"work/a.txt", {}}, {"work/b.txt", {}}, {"work/report.txt", {}},
        {"work/a.bak", "work/a.txt"}, {"work/b.bak", "work/b.txt"}, {"work/report.bak", "work/report.txt"}}, "0"},
      {{RENAME, "?.txt", "?1.txt"},
       {{"work/a.txt", {}}, {"work/b.txt", {}}, {"work/a1.txt", "work/a.txt"}, {"work/b1.txt", "work/b.txt"}}, "0"},
      {{RENAME, "report.txt", "REPORT.TXT"}, {{"work/report.txt", {}}, {"work/REPORT.TXT", "work/report.txt"}}, "0"},
      {{RENAME, "A.TXT", "z.txt"}, {{"work/a.txt", {}}, {"work/z.txt", "work/a.txt"}}, "0"},
      {{RENAME, "sub\\s.txt", "t.txt"}, {{"work/sub/s.txt", {}}, {"work/sub/t.txt", "work/sub/s.txt"}}, "0"},
      {{RENAME, "sub\\s.txt", "sub/t.txt"}, {{"work/sub/s.txt", {}}, {"work/sub/t.txt", "work/sub/s.txt"}}, "0"},
      {{RENAME, "D:x.dat", "y.dat"}, {{"d/x.dat", {}}, {"d/y.dat", "d/x.dat"}}, "0"},
      // Refused: another directory (22), a name that is taken in any case (17).
      {{RENAME, "a.txt", "sub\\a.txt"}, {}, "22"},
      {{RENAME, "a.txt", "b.txt"}, {}, "17"},
      {{RENAME, "a.txt", "B.TXT"}, {}, "17"},
      {{RENAME, "*.txt", "x.txt"}, {{"work/a.txt", {}}, {"work/x.txt", "work/a.txt"}}, "17"},
      {{RENAME, "missing.txt", "m.txt"}, {}, "2"},
  };
  for (const CASE_T& c : cases) {
    clear();
    for (const char* f : {"work/a.txt", "work/b.txt", "work/c.dat", "work/report.txt", "work/sub/s.txt", "d/x.dat"})
      put(f);
    TREE_T before = tree();
    RUN_T r = runCommands({c.cmd});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tree(), changed(before, c.changes)) << c.cmd.a << " -> " << *c.cmd.b;
    EXPECT_EQ(r.out, c.result + "\r\n") << c.cmd.a << " -> " << *c.cmd.b;
  }
}
}  // namespace
