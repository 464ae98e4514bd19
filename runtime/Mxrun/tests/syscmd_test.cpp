// System and file-system commands against files in a temporary directory.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "cmd_fixture.h"
#include "datetime.h"
#include "mxlocale.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "syscmd.h"

namespace {
enum : int32_t {
  SHELL = 704, ERASE = 705, RENAME = 706, LIST = 708, COPY = 709, RUN = 716, YEAR_GET = 737,
  YEAR_SET = 738,
  DRIVE = 1409, UNAVAILABLE = 1410, MODE_GET = 1416, MODE_SET = 1417, EXISTS = 1421,
  MKDIR = 1423, RMDIR = 1424, UNIQUE = 1425, TIME_GET = 1426, HOURS = 1427, TIME_SET = 1430,
  DATE_SET = 1431, SET_HOURS = 1432,
};
enum : int32_t { OUT = 200 };

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}
// Replaces the content of an existing file. The temporary stream closes at the end of the
// statement, so the text is on file before the next line runs.
void touch(const std::string& p, const std::string& body = "x") { std::ofstream(p) << body; }
std::string slurp(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own directory under /tmp, two string variables of 400 characters for paths,
// and a date variable.
class SystemCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/vxsyscmdXXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "";
    char cwd[4096];
    saved_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ProgBuilder b;
    a_ = b.addString(400);
    z_ = b.addString(400);
    date_ = b.addVariable(PB_DATE);
    load(b);
  }
  void TearDown() override {
    // The working directory belongs to the process, and a test may have moved it into dir_. It has
    // to be restored before dir_ is deleted.
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << saved_;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    errClear();
    CommandTest::TearDown();
  }
  void run(void (*group)(), int32_t code, const std::string& a, const std::string& z = "") {
    setText(a_, a);
    setText(z_, z);
    // Clears errors last before the command, so that errState afterwards tells about this command
    // and not an earlier one.
    errClear();
    exec(group, code, str(a_), str(z_));
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_, saved_;
  uint32_t a_ = 0, z_ = 0, date_ = 0;
};

TEST_F(SystemCommands, PermissionBitsFollowTheWriteBit) {
  touch(path("ro"));
  touch(path("rw"));
  chmod(path("ro").c_str(), 0444);
  struct Case { std::string name; int32_t bits; };
  // 365 is octal 0555 and 511 is octal 0777: the answer has read and execute set for everyone, and
  // write as well if the file can be written. A missing file answers like a read-only one.
  for (const Case& c : std::vector<Case>{{"ro", 365}, {"rw", 511}, {"missing", 365}}) {
    setText(a_, path(c.name));
    exec(vmCmdFileSystem, MODE_GET, str(a_), pbSysint(OUT));
    EXPECT_EQ(sysint.words[OUT], c.bits) << c.name;
  }
  setText(a_, path("ro"));
  // 0200 is the owner's write bit. Setting it alone is enough for MODE_GET to answer 511 below.
  exec(vmCmdFileSystem, MODE_SET, str(a_), pbConst(0200));
  EXPECT_FALSE(errState.pending);
  exec(vmCmdFileSystem, MODE_GET, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 511);
  setText(a_, path("missing"));
  exec(vmCmdFileSystem, MODE_SET, str(a_), pbConst(0200));
  EXPECT_EQ(errState.number, 4358);
}

TEST_F(SystemCommands, DirectoriesDrivesAndUnavailableOperations) {
  run(vmCmdFileSystem, MKDIR, path("sub"));
  vm.op2 = pbConst(0755);
  EXPECT_TRUE(exists(path("sub")));
  setText(a_, path("sub"));
  exec(vmCmdFileSystem, EXISTS, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 1);
  run(vmCmdFileSystem, RMDIR, path("sub"));
  EXPECT_FALSE(exists(path("sub")));
  // The directory is already gone, so the second removal has to fail with 4358.
  run(vmCmdFileSystem, RMDIR, path("sub"));
  EXPECT_EQ(errState.number, 4358);
  errClear();
  exec(vmCmdFileSystem, UNAVAILABLE, pbConst(1));
  EXPECT_EQ(errState.number, 4358);
  // A drive letter is accepted without its colon, and an empty name answers -1 like an absent
  // drive.
  for (auto [drive, result] : std::vector<std::pair<std::string, int32_t>>{{"c", 0}, {"Q:", -1}, {"", -1}}) {
    setText(a_, drive);
    errClear();
    exec(vmCmdFileSystem, DRIVE, str(a_), pbSysint(OUT));
    EXPECT_EQ(sysint.words[OUT], result) << drive;
  }
}

TEST_F(SystemCommands, UniqueNameSkipsExistingFiles) {
  // UNIQUE is given only an extension and makes its file in the working directory, so the test
  // must enter dir_ first.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  touch(path("1.tmp"));
  touch(path("2.tmp"));
  // Numbers are tried from 1 up. With 1 and 2 taken the answer is 3.tmp, and the file is created
  // as well as named.
  run(vmCmdFileSystem, UNIQUE, "tmp");
  EXPECT_EQ(text(z_), "3.tmp");
  EXPECT_TRUE(exists(path("3.tmp")));
}

TEST_F(SystemCommands, FileTimeRecordRoundTrip) {
  touch(path("f"));
  run(vmCmdFileSystem, DATE_SET, path("f"), "12/31/2024");
  EXPECT_FALSE(errState.pending);
  // The record counts months from 0 and years from 1900, so 12/31/2024 is held as 11, 31 and 124.
  const SYS_FILE_TIME_T* t = vmFileTimeRecord();
  EXPECT_EQ(t->month, 11);
  EXPECT_EQ(t->day, 31);
  EXPECT_EQ(t->year, 124);
  // SET_HOURS names no file: it changes the record, and TIME_SET then applies the record to the
  // file.
  exec(vmCmdFileSystem, SET_HOURS, pbConst(13));
  run(vmCmdFileSystem, TIME_SET, path("f"));
  EXPECT_FALSE(errState.pending);
  setText(a_, path("f"));
  exec(vmCmdFileSystem, TIME_GET, str(a_), pbData(date_, PB_DATE));
  EXPECT_FALSE(errState.pending);
  // Brings the date that TIME_GET stored in the variable into valReg, where dateSplit can read it.
  valFetch(&vm.op2);
  int y = 0, m = 0, d = 0;
  dateSplit(&valReg.number, &y, &m, &d);
  // Packs the date into one number: 2024 * 10000 + 12 * 100 + 31 = 20241231.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20241231);
  exec(vmCmdFileSystem, HOURS, pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 13);

  // Month 13 is held as 12, one past the last valid month. The command fails, but the record keeps
  // the refused value, so a caller must not take the record as proof of success.
  run(vmCmdFileSystem, DATE_SET, path("f"), "13/1/2024");
  EXPECT_EQ(errState.number, 4358);
  EXPECT_EQ(vmFileTimeRecord()->month, 12) << "stored even when refused";
  run(vmCmdFileSystem, TIME_GET, path("missing"));
  EXPECT_EQ(errState.number, 4358);
}

TEST_F(SystemCommands, EraseOfADirectoryDeletesItsFilesOnly) {
  // The directory is named with and without a trailing slash, and both forms must act on the same
  // files.
  for (const char* trailing : {"", "/"}) {
    mkdir(path("d").c_str(), 0755);
    mkdir(path("d/inner").c_str(), 0755);
    touch(path("d/a.txt"));
    touch(path("d/b.dat"));
    run(vmCmdSystem, ERASE, path("d") + trailing);
    // Two files are deleted and the subdirectory stays, yet the result is 1, so it is not a count
    // of deleted files.
    EXPECT_EQ(sysint.words[SI_RESULT], 1) << trailing;
    EXPECT_FALSE(exists(path("d/a.txt"))) << trailing;
    EXPECT_FALSE(exists(path("d/b.dat"))) << trailing;
    EXPECT_TRUE(exists(path("d/inner"))) << trailing;
    // rmdir removes only empty directories, so the inner one goes first. Both must be gone before
    // the next round creates them again.
    rmdir(path("d/inner").c_str());
    rmdir(path("d").c_str());
  }
  touch(path("k.txt"));
  touch(path("k.dat"));
  // Patterns match without regard to case, so *.TXT deletes k.txt.
  run(vmCmdSystem, ERASE, path("*.TXT"));
  EXPECT_FALSE(exists(path("k.txt")));
  EXPECT_TRUE(exists(path("k.dat")));
  // A double quote in the name gives -1.
  run(vmCmdSystem, ERASE, path("k\".dat"));
  EXPECT_EQ(sysint.words[SI_RESULT], -1);
}

TEST_F(SystemCommands, CopyAndRename) {
  mkdir(path("to").c_str(), 0755);
  touch(path("a.txt"), "alpha");
  touch(path("b.txt"), "beta");
  touch(path("c.dat"), "gamma");
  // Only names that match the pattern are copied, so c.dat must not appear in the target
  // directory.
  run(vmCmdSystem, COPY, path("*.txt"), path("to"));
  EXPECT_EQ(sysint.words[SI_RESULT], 0);
  EXPECT_EQ(slurp(path("to/a.txt")), "alpha");
  EXPECT_EQ(slurp(path("to/b.txt")), "beta");
  EXPECT_FALSE(exists(path("to/c.dat")));
  run(vmCmdSystem, COPY, path("a.txt"), path("a.txt"));
  EXPECT_NE(sysint.words[SI_RESULT], 0);
  EXPECT_EQ(slurp(path("a.txt")), "alpha") << "a copy onto itself keeps the file";
  run(vmCmdSystem, COPY, path("none*"), path("to"));
  EXPECT_NE(sysint.words[SI_RESULT], 0);
  // A percent sign in the name gives -1, as the double quote does for ERASE.
  run(vmCmdSystem, COPY, path("50%.txt"), path("to"));
  EXPECT_EQ(sysint.words[SI_RESULT], -1);

  run(vmCmdSystem, RENAME, path("a.txt"), path("new.txt"));
  EXPECT_EQ(sysint.words[SI_RESULT], 0);
  EXPECT_EQ(slurp(path("new.txt")), "alpha");
  run(vmCmdSystem, RENAME, path("new.txt"), path("b.txt"));
  EXPECT_NE(sysint.words[SI_RESULT], 0);
  EXPECT_EQ(slurp(path("b.txt")), "beta") << "an existing file is never replaced";
}

TEST_F(SystemCommands, MoveNeverReplacesAFile) {
  touch(path("a.txt"), "a");
  touch(path("b.txt"), "b");
  touch(path("c.txt"), "c");
  // A last argument of 0 moves files instead of copying them. An existing target is left alone and
  // the call still returns 0, so 0 does not prove that anything was moved.
  EXPECT_EQ(fsCopyFiles(path("a.txt").c_str(), path("b.txt").c_str(), 0), 0);
  EXPECT_EQ(slurp(path("a.txt")), "a");
  EXPECT_EQ(slurp(path("b.txt")), "b");
  // Three files onto one new name: the first moves, the others stay.
  EXPECT_EQ(fsCopyFiles(path("*.txt").c_str(), path("one.dat").c_str(), 0), 0);
  // This holds only if a.txt is taken first among the three matches; after that one.dat exists and
  // blocks the other two.
  EXPECT_EQ(slurp(path("one.dat")), "a");
  EXPECT_FALSE(exists(path("a.txt")));
  EXPECT_EQ(slurp(path("b.txt")), "b");
  EXPECT_EQ(slurp(path("c.txt")), "c");
  mkdir(path("to").c_str(), 0755);
  touch(path("to/c.txt"), "old");
  // The target is a directory, so each file is checked against its own name there: b.txt moves,
  // while c.txt is held back by the older to/c.txt.
  EXPECT_EQ(fsCopyFiles(path("?.txt").c_str(), path("to").c_str(), 0), 0);
  EXPECT_EQ(slurp(path("to/b.txt")), "b");
  EXPECT_EQ(slurp(path("to/c.txt")), "old");
  EXPECT_EQ(slurp(path("c.txt")), "c");
  // Here a nonzero result goes with a move that took place, as the next check shows. Callers have
  // to look at the files rather than rely on the result.
  EXPECT_NE(fsCopyFiles(path("c.txt").c_str(), path("to/new.txt").c_str(), 0), 0);
  EXPECT_EQ(slurp(path("to/new.txt")), "c");
}

TEST_F(SystemCommands, ListingPutsNamesInColumnsOfFifteen) {
  mkdir(path("l").c_str(), 0755);
  const std::vector<std::string> names = {"abc", std::string(20, 'n'), "zzzzzzzz"};
  for (const std::string& n : names) touch(path("l/") + n);
  setText(a_, path("l"));
  termUseVscreen();
  exec(vmCmdSystem, LIST, str(a_));
  std::string out = vscreenTranscript();
  // The directory decides the order; the columns follow from the lengths
  // met so far: 3, 20, 8 in that order give 0, 15, 45.
  std::vector<std::pair<size_t, size_t>> seen;   // column, length
  // The line feed at the start takes index 0, so the column of a name is its index in the
  // transcript less 1.
  for (const std::string& n : names) seen.push_back({out.find(n) - 1, n.size()});
  std::sort(seen.begin(), seen.end());
  size_t tab = 0;
  for (auto [at, n] : seen) {
    EXPECT_EQ(at, tab) << out;
    // A name takes whole columns of 15 and at least one blank after it: length 3 moves on by 15,
    // length 20 by 30, and a length of exactly 15 would also move on by 30.
    tab += 15 * (n / 15) + 15;
  }
  EXPECT_EQ(out.find('\n', 1), out.size() - 1) << "a line break, one line, a line break";
  EXPECT_EQ(out.front(), '\n') << out;
}

TEST_F(SystemCommands, ListingShowsDirectoriesInBracketsBetweenTwoLineFeeds) {
  mkdir(path("l").c_str(), 0755);
  mkdir(path("l/sub").c_str(), 0755);
  struct Case { std::string pattern, out; };
  // A directory lists its content. A pattern without a match and a missing directory look the
  // same: two line feeds with nothing between them.
  for (const Case& c : std::vector<Case>{{"l", "\n[sub]\n"}, {"l/none*", "\n\n"}, {"missing/*", "\n\n"}}) {
    setText(a_, path(c.pattern));
    termUseVscreen();
    exec(vmCmdSystem, LIST, str(a_));
    EXPECT_EQ(vscreenTranscript(), c.out) << c.pattern;
  }
}

TEST_F(SystemCommands, RunsProgramsAsWritten) {
  // The capitals in the name matter: where file names are case-sensitive, a command that changed
  // the case would not find the program.
  std::string prog = path("ExitThree");
  touch(prog, "#!/bin/sh\nexit 3\n");
  chmod(prog.c_str(), 0755);
  run(vmCmdSystem, RUN, prog, "");
  EXPECT_EQ(sysint.words[SI_RESULT], 3);
  // Starts from 7 so that the 0 below must have been written by the command.
  sysint.words[SI_RESULT] = 7;
  run(vmCmdSystem, RUN, "", "ignored");
  EXPECT_EQ(sysint.words[SI_RESULT], 0) << "an empty program runs nothing";

  vm.stop = 0;
  testing::internal::CaptureStdout();
  // With the leading ~ the runtime goes on after the program; the same command without it sets
  // vm.stop.
  run(vmCmdSystem, SHELL, "~" + prog);
  EXPECT_EQ(vm.stop, 0);
  run(vmCmdSystem, SHELL, prog);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(vm.stop, 1);
  vm.stop = 0;
}

TEST_F(SystemCommands, TwoDigitYearWindowGoesToMaskworkFirst) {
  // The year window outlasts the test, so the value found here is put back at the end.
  int32_t epoch = localeFormats.epoch;
  // Item 0 is the state and item 1 the year; item 5 does not exist and answers -1.
  exec(vmCmdSystem, YEAR_GET, pbConst(5), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], -1);
  // Switching the state on must hand over the current year too, which is why Maskwork reports the
  // saved epoch.
  exec(vmCmdSystem, YEAR_SET, pbConst(0), pbConst(1));
  int32_t state = -1, got = -1;
  MaskworkGetEpoch(&state, &got);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(got, epoch);
  exec(vmCmdSystem, YEAR_GET, pbConst(0), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 1);
  exec(vmCmdSystem, YEAR_SET, pbConst(0), pbConst(0));
  // The state is 0 by now, and the new year must still reach Maskwork.
  exec(vmCmdSystem, YEAR_SET, pbConst(1), pbConst(50));
  MaskworkGetEpoch(&state, &got);
  EXPECT_EQ(got, 50);
  exec(vmCmdSystem, YEAR_GET, pbConst(1), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 50);
  exec(vmCmdSystem, YEAR_SET, pbConst(1), pbConst(epoch));
}
}  // namespace
