// The command-line tool, driven through its stdin.
#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sstream>

#include "EngineFixture.h"

using namespace dbgtest;

namespace {
// Runs vxdbg on `program` with `input`; its stdout lines without "\r".
std::vector<std::string> vxdbg(const std::string& dir, const std::string& program, const std::string& input) {
  // The program text goes into the shell command unquoted, so it may hold a program and its
  // arguments. The tool's stderr is thrown away, so the error lines the tests expect are ones
  // printed on stdout.
  std::string in = dir + "/input", out = dir + "/output";
  // The unnamed stream closes at the end of this statement, so the input is on disk before the
  // tool reads it.
  std::ofstream(in) << input;
  std::string cmd = buildDir() + "/bin/vxdbg " + program + " < " + in + " > " + out + " 2>/dev/null";
  // This is the tool's own status, which must be 0 even where the program it ran was killed.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// vxdbg as a child process: commands written to its stdin as they are
// needed, its stdout collected in a file. A tool still running at the end is
// killed.
class Tool {
 public:
  // Leaves pid_ and in_ at -1 if the pipe can't be made, which the destructor allows for.
  // Otherwise the child becomes the tool and the parent keeps the write end of its stdin.
  Tool(const std::string& dir, const std::vector<std::string>& args, const std::string& cwd = "")
      : out_(dir + "/tool-output") {
    int in[2];
    if (pipe(in) != 0) return;
    std::string tool = buildDir() + "/bin/vxdbg";
    // A relative path would no longer lead to the tool once the child has changed to cwd, so it is
    // made absolute before the fork.
    if (tool[0] != '/') {
      char* here = getcwd(nullptr, 0);
      tool = std::string(here) + "/" + tool;
      free(here);
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      // The child must drop its copy of the write end; holding it, the tool would never see the
      // end of its own stdin when the parent closes in_.
      close(in[1]);
      // Uses _exit, as below after a failed execv, so that the forked copy of the test process
      // doesn't run exit handlers or flush inherited buffers. The codes 126 and 127 tell the two
      // failures apart.
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(tool.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    in_ = in[1];
  }
  // After finish() has collected the exit status the pid may belong to another process, so exited_
  // keeps the kill from reaching it. The waitpid after the kill leaves no zombie behind.
  ~Tool() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Sends the text as it stands, so the caller supplies the newlines. A failed assertion returns
  // from this method, not from the test that called it.
  void say(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
  void signal(int sig) { kill(pid_, sig); }
  // Reads the file from the start on each call and keeps the "\r" that vxdbg() strips.
  std::string output() const {
    std::ifstream f(out_);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Waits at most `seconds` until `line` has been printed `count` times.
  bool waitForLine(const std::string& line, int count = 1, int seconds = 60) {
    // One round sleeps 10 ms, so a second is 100 rounds; the time taken to read the file comes on
    // top.
    for (int i = 0; i < seconds * 100; i++) {
      // The newline put in front lets the first line match in the same way as the later ones.
      std::string o = "\n" + output();
      int n = 0;
      // Matches whole lines, so an unfinished last line doesn't count yet. The search goes on at
      // at + 1, not after the match, because neighbouring lines share a newline: "\na\na\n" holds
      // "a" twice, at 0 and at 2.
      for (size_t at = o.find("\n" + line + "\n"); at != std::string::npos; at = o.find("\n" + line + "\n", at + 1)) n++;
      if (n >= count) return true;
      usleep(10000);
    }
    return false;
  }
  // Closes stdin and waits at most `seconds` for the tool's end; its exit status or -1.
  int finish(int seconds = 60) {
    if (in_ >= 0) close(in_);
    // Keeps the destructor from closing the descriptor a second time, when its number may already
    // be in use for something else.
    in_ = -1;
    for (int i = 0; i < seconds * 100; i++) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A tool ended by a signal gives -1, the same as one that did not end in time; exited_
        // tells the destructor which it was.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  int in_ = -1;
  // Set once waitpid has collected the child; from then on pid_ must not be signalled.
  bool exited_ = false;
};

// Whether any process runs with `text` in its command line.
bool processRunning(const std::string& text) {
  DIR* proc = opendir("/proc");
  bool found = false;
  // If /proc can't be opened the loop doesn't run and the answer is false.
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    // Process directories have names that start with a digit; the other entries of /proc are
    // passed over.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // A process may end while it is read (ESRCH): it runs no more.
    int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
    if (fd < 0) continue;
    std::string cmdline;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) cmdline.append(buf, size_t(n));
    close(fd);
    // Arguments in cmdline are separated by NUL bytes, so the text must lie within one argument,
    // as a program path does.
    if (cmdline.find(text) != std::string::npos) found = true;
  }
  if (proc) closedir(proc);
  return found;
}
}  // namespace

// The second run gives no quit: the end of the input ends the tool just as well, with the same
// output and status.
TEST_F(EngineTest, VxdbgRunsAProgramToItsEnd) {
  std::string prog = program("hello.exe", ".string t 20 \"hi\"\n 261 data:t none\n END\n");
  EXPECT_EQ(vxdbg(dir_, prog, "run\nquit\n"), (std::vector<std::string>{"init", "hi", "exit 0"}));
  EXPECT_EQ(vxdbg(dir_, prog, "run\n"), (std::vector<std::string>{"init", "hi", "exit 0"}));
}

// After "run&" the tool reads its next command while the program runs, which lets pause reach it.
// The plain continue waits, so "after" and the exit line come before quit is obeyed.
TEST_F(EngineTest, VxdbgPausesAndContinuesARunInTheBackground) {
  // The runtime waits idle, so the pause is taken at once.
  std::vector<std::string> lines = vxdbg(dir_, fake("open loaded idle:20000 print:after"), "run&\npause\ncontinue\nquit\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "paused", "continuing", "after", "exit 0"}));
}

TEST_F(EngineTest, VxdbgKillEndsTheProgram) {
  std::vector<std::string> lines = vxdbg(dir_, fake("open loaded sleep:20000"), "run&\nkill\nquit\n");
  // Stops the test if there is no output, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit 137");
}

// Starts the tool by hand so that the signal goes to its process alone. The signal must pause the
// debugged program and leave the tool running to read further commands.
TEST_F(EngineTest, VxdbgPausesOnCtrlC) {
  std::string out = dir_ + "/output";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string fakeName = fakeProgramStep();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    // As in Tool, the child gives up its write end so that the parent's close is seen as the end
    // of input.
    close(in[1]);
    std::string tool = buildDir() + "/bin/vxdbg", prog = buildDir() + "/bin/fakeruntime", name = fakeName;
    execl(tool.c_str(), tool.c_str(), prog.c_str(), name.c_str(), "open", "loaded", "idle:20000", "print:after", (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  auto say = [&](const char* text) { ASSERT_EQ(write(in[1], text, std::strlen(text)), ssize_t(std::strlen(text))); };
  auto output = [&] {
    std::ifstream f(out);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  say("run&\n");
  // Waits up to 5 seconds (500 rounds of 10 ms) for the program to be loaded before the signal is
  // sent. Running out of time is no failure here; the comparison of the whole output at the end
  // shows it.
  for (int i = 0; i < 500 && output().find("init\n") == std::string::npos; i++) usleep(10000);
  kill(pid, SIGINT);
  // The continue must not be sent before the pause has been reported, or it would find a running
  // program.
  for (int i = 0; i < 500 && output().find("paused\n") == std::string::npos; i++) usleep(10000);
  say("continue\nquit\n");
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Ctrl-C yields the same "paused" line as the pause command, and the program then goes on to its
  // normal end.
  EXPECT_EQ(output(), "init\npaused\ncontinuing\nafter\nexit 0\n");
}

TEST_F(EngineTest, VxdbgStartsStepsAndInspects) {
  std::string prog = program("walk.exe", ".bytes n 2a 00 00 00\n.message 7 Total\n.nolines\nINC sysint:200\n.lines\n"
                                          "INC sysint:200\n; between\nINC sysint:200\nEND\n");
  // Commands name the source by its file name alone, while answers about a line that was found
  // give the full path.
  std::string src = prog + ".vxa", base = "walk.exe.vxa";
  std::vector<std::string> lines =
      vxdbg(dir_, prog,
            "start\nwhere\ninfo line " + base + ":8\ninfo line " + base + ":7\ninfo line nosuch.vxa:1\n"
            "x/integer data:1\nx/bogus 1\ninfo files\nstep\ncontinue\nquit\n");
  // The value 42 is the 2a that the program's first line puts at data:1.
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "paused at " + src + ":6", "* #0 " + src + ":6",
                                             src + ":8 is command 3", src + ":7 has no code",
                                             "error: no source line nosuch.vxa:1", "42", "error: x/KIND ADDRESS", src,
                                             "continuing", "paused at " + src + ":8", "continuing", "exit 0"}));
}

TEST_F(EngineTest, VxdbgBreaksDeletesAndRunsToALine) {
  std::string prog = program("loop.exe", "        MOVEINT const:0 sysint:200\n"
                                          "loop:   INC sysint:200 const:3\n"
                                          "        JUMP const:done none [122]\n"
                                          "        261 sysint:200 none\n"
                                          "        JUMP const:loop none\n"
                                          "done:   END\n");
  std::string src = prog + ".vxa", base = "loop.exe.vxa";
  std::vector<std::string> lines =
      vxdbg(dir_, prog,
            "break " + base + ":4\nbreak " + base + ":40\ninfo breakpoints\nrun\nwhere\ninfo breakpoints\ncontinue\n"
            "delete " + base + ":4\ninfo breakpoints\ncontinue\n"
            "start\nuntil " + base + ":4\nuntil " + base + ":40\ncontinue\nquit\n");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "breakpoint at " + base + ":4 (not set)", "breakpoint at " + base + ":40 (not set)",
                       "init", "breakpoint at " + src + ":4", "no code at " + base + ":40",
                       "paused at " + src + ":4", "* #0 " + src + ":4", "breakpoint at " + src + ":4",
                       "continuing", "1", "paused at " + src + ":4", "deleted " + src + ":4", "no breakpoints",
                       "continuing", "2", "3", "exit 0",
                       // The deleted breakpoint is not set again; the other still has no code.
                       "init", "no code at " + base + ":40", "paused at " + src + ":1", "continuing",
                       "paused at " + src + ":4", "no code at " + base + ":40", "continuing", "1", "2", "3",
                       "exit 0"}));
}

#include "tests/support/progasm.h"

// Assembles the program itself, unlike the tests that call program(), because it needs the data
// addresses the assembler gave to box and g.
TEST_F(EngineTest, VxdbgShowsStructMembersAndArrayElements) {
  const char source[] = ".structdesc Point X=INTEGER Y=INTEGER\n.arraydesc Grid SHORT 2 3\n"
                        ".structdesc Box P=struct:Point G=array:Grid\n.structvar box Box\n.arrayvar g Grid\n"
                        ".elemref y data:box Box const:0 const:1\n.elemref g12 data:g Grid const:1 const:2\n"
                        ".nolines\nMOVEINT const:7 data:y\nMOVEINT const:5 data:g12\n.lines\nINC sysint:200\nEND\n";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  std::string prog = dir_ + "/box.exe";
  ASSERT_TRUE(pasmAssemble(source, b, &out, "box.vxa")) << out.error;
  ASSERT_TRUE(pbWriteFile(prog, b.peFile()));
  // The debug file must stand under the name derived from the program's path, as the tool gets no
  // other hint of where it is.
  ASSERT_TRUE(out.debug.write(dbgFileName(prog)));
  std::string box = "data:" + std::to_string(out.data.at("box")), g = "data:" + std::to_string(out.data.at("g"));
  std::vector<std::string> lines =
      vxdbg(dir_, prog,
            "start\nx/struct " + box + "\nx/array " + g + "\nx/array " + g + "[1]\nx/array " + g + "[1][2]\nx/array " +
                g + "[2]\nx/array " + g + "[1][2][0]\nx/struct 0\ncontinue\nquit\n");
  // Members and elements are shown one level deep: P and G appear by type, without their contents.
  // Indexes start at 0, so g[2] is out of bounds for 2 rows, and a third index fails because
  // g[1][2] is a plain number.
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "paused at box.vxa:12", "(struct Box )", "  P = (struct Point )",
                                             "  G = Array of 2 elements", "Array of 2 elements",
                                             "  [0] = Array of 3 elements", "  [1] = Array of 3 elements",
                                             "Array of 3 elements", "  [0] = 0", "  [1] = 0", "  [2] = 5", "5",
                                             "error: Array index out of bounds", "error: not an array",
                                             "(struct ??? )", "continuing", "exit 0"}));
}

TEST_F(EngineTest, VxdbgKillWinsOverAPendingPause) {
  // The program sleeps in one command, so the pause asked for by Ctrl-C is
  // still pending (the runtime does not answer) when kill comes.
  std::string prog = program("sleeper.exe", " 718 const:8 none\n END\n");
  Tool tool(dir_, {prog});
  tool.say("run&\n");
  ASSERT_TRUE(tool.waitForLine("init"));
  tool.signal(SIGINT);
  // A pending pause prints nothing that could be waited for, so a fixed 100 ms gives the signal
  // time to be taken before kill is sent.
  usleep(100000);
  tool.say("kill\n");
  EXPECT_TRUE(tool.waitForLine("exit 137", 1, 30)) << tool.output();
  // The tool outlives the program it killed and still obeys quit with status 0.
  tool.say("quit\n");
  EXPECT_EQ(tool.finish(30), 0) << tool.output();
  // Must come after finish(): the tool's own command line also holds the program's path and would
  // be found while it runs.
  EXPECT_FALSE(processRunning(prog)) << "no process is left";
}

TEST_F(EngineTest, VxdbgStopsOnlyAtBreakpointsWhenABreakpointCommandIsSkipped) {
  // Line 7 runs on every second pass only; with breakpoints on 6 and 7 the
  // program pauses at nothing else.
  std::string prog = program("skip.exe", "        MOVEINT const:0 sysint:200\n"
                                          "        MOVEINT const:0 sysint:201\n"
                                          "loop:   INC sysint:200 const:6\n"
                                          "        JUMP const:done none [122]\n"
                                          "        INC sysint:201 const:1\n"
                                          "        MOVEINT const:0 sysint:202\n"
                                          "        MOVEINT const:0 sysint:201 [122]\n"
                                          "        JUMP const:loop none\n"
                                          "done:   261 sysint:200 none\n"
                                          "        END\n");
  std::string src = prog + ".vxa", base = "skip.exe.vxa";
  std::string input = "break " + base + ":6\nbreak " + base + ":7\nrun\n";
  for (int i = 0; i < 12; i++) input += "continue\n";
  std::vector<std::string> lines = vxdbg(dir_, prog, input + "quit\n");
  std::vector<std::string> want = {"init", "breakpoint at " + src + ":6", "breakpoint at " + src + ":7"};
  for (int pass = 1; pass <= 6; pass++) {
    // This line answers the continue given at the last pause of the pass before, so the first pass
    // has none.
    if (pass > 1) want.push_back("continuing");
    want.push_back("paused at " + src + ":6");
    if (pass % 2 == 0) want.insert(want.end(), {"continuing", "paused at " + src + ":7"});
  }
  want.insert(want.end(), {"continuing", "7", "exit 0"});
  EXPECT_EQ(lines, want);
  // With a breakpoint on the next command too, the skipped one stays armed.
  input = "break " + base + ":6\nbreak " + base + ":7\nbreak " + base + ":8\nrun\n";
  for (int i = 0; i < 20; i++) input += "continue\n";
  lines = vxdbg(dir_, prog, input + "quit\n");
  want = {"init", "breakpoint at " + src + ":6", "breakpoint at " + src + ":7", "breakpoint at " + src + ":8"};
  for (int pass = 1; pass <= 6; pass++) {
    if (pass > 1) want.push_back("continuing");
    want.insert(want.end(), {"paused at " + src + ":6", "continuing"});
    if (pass % 2 == 0) want.insert(want.end(), {"paused at " + src + ":7", "continuing"});
    want.push_back("paused at " + src + ":8");
  }
  want.insert(want.end(), {"continuing", "7", "exit 0"});
  EXPECT_EQ(lines, want);
  // A step onto the skipped command still stops at the next one.
  lines = vxdbg(dir_, prog, "break " + base + ":6\nbreak " + base + ":7\nrun\nstep\nkill\nquit\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "breakpoint at " + src + ":6", "breakpoint at " + src + ":7",
                                             "paused at " + src + ":6", "continuing", "paused at " + src + ":8",
                                             "continuing", "exit 137"}));
}

TEST_F(EngineTest, VxdbgCommandsAfterABackgroundContinueSeeTheProgramRunning) {
  // The runtime waits idle again after each continue, so each pause is
  // taken at once; the first pause of a round finds the program paused.
  std::string steps = "open loaded";
  // Eleven pauses are taken, one after "run&" and one in each of the ten rounds, so twelve idle
  // steps leave one over.
  for (int i = 0; i < 12; i++) steps += " idle:60000";
  std::string input = "run&\n";
  // From the second round on, the leading pause finds the program already paused and prints
  // nothing. The one after "continue&" must print "paused"; if the tool still took the program for
  // paused at that point, the line would be missing.
  for (int i = 0; i < 10; i++) input += "pause\ncontinue&\npause\nwhere\n";
  std::vector<std::string> lines = vxdbg(dir_, fake(steps), input + "kill\nquit\n");
  std::vector<std::string> want = {"init", "paused"};
  for (int i = 0; i < 10; i++) want.insert(want.end(), {"continuing", "paused", "* #0 command 1"});
  want.insert(want.end(), {"continuing", "exit 137"});
  EXPECT_EQ(lines, want);
}

TEST_F(EngineTest, VxdbgRefusesBadLineNumbersAndAddresses) {
  std::string prog = program("num.exe", ".bytes n 2a 00 00 00\n.nolines\nINC sysint:200\n.lines\nINC sysint:200\nEND\n");
  std::string src = prog + ".vxa", base = "num.exe.vxa";
  struct Case {
    std::string command, answer;
  } cases[] = {
      {"break " + base + ":-5", "error: bad line number -5"},
      {"break " + base + ":4294967296", "error: bad line number 4294967296"},
      {"break " + base + ":99999999999999999999", "error: bad line number 99999999999999999999"},
      {"break " + base + ": 5", "error: bad line number  5"},
      {"delete " + base + ":+5", "error: bad line number +5"},
      {"until " + base + ":0x5", "error: bad line number 0x5"},
      {"info line " + base + ":-1", "error: bad line number -1"},
      {"info line " + base + ":4294967296", "error: bad line number 4294967296"},
      {"info line " + base + ":4294967295", src + ":4294967295 has no code"},
      {"x/integer data:-5", "error: bad address data:-5"},
      {"x/integer data:0", "error: bad address data:0"},
      {"x/integer data:4294967295", "error: bad address data:4294967295"},
      {"x/integer -1", "error: bad address -1"},
      {"x/integer 4294967296", "error: bad address 4294967296"},
      {"x/integer data:1", "42"},
      {"x/integer data:0x1", "42"},
  };
  // Start pauses the program first, so that the x/ commands have memory to read.
  std::string input = "start\n";
  for (const Case& c : cases) input += c.command + "\n";
  std::vector<std::string> lines = vxdbg(dir_, prog, input + "kill\nquit\n");
  // One command gives one line. The other four are "init" and the pause from start, then
  // "continuing" and the exit line from kill. The answers therefore begin at index 2, and the size
  // check keeps the loop below within the vector.
  ASSERT_EQ(lines.size(), std::size(cases) + 4) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(lines[i + 2], cases[i].answer) << cases[i].command;
}

TEST_F(EngineTest, VxdbgPrintsASystemErrorTextOnOneLine) {
  std::string prog = program("nodbg.exe", "INC sysint:20\nEND\n");
  // Removes the debug file that was made along with the program, so that run fails when it tries
  // to open it.
  ASSERT_EQ(unlink(dbgFileName(prog).c_str()), 0);
  std::vector<std::string> lines = vxdbg(dir_, prog, "run\nquit\n");
  // The system's error text ends in a newline, which must neither split the message nor leave an
  // empty line after it. The run ends before "init" is printed.
  EXPECT_EQ(lines, (std::vector<std::string>{"error: Unable to open " + dbgFileName(prog) +
                                                 ". No such file or directory",
                                             "exit 137"}));
}

TEST_F(EngineTest, VxdbgFindsAProgramNamedWithoutADirectory) {
  // As the launcher does: the program file of the current directory, with
  // ".exe" added when the name has no extension, in any case.
  std::string prog = program("bare.exe", "        MOVEINT const:1 sysint:200\n        261 sysint:200 none\n        END\n");
  for (const char* name : {"bare.exe", "bare", "BARE.EXE", "Bare"}) {
    // The third argument makes dir_ the tool's current directory, where the bare name has to be
    // found.
    Tool tool(dir_, {name}, dir_);
    tool.say("break bare.exe.vxa:2\nrun\n");
    EXPECT_TRUE(tool.waitForLine("paused at " + prog + ".vxa:2")) << name << ": " << tool.output();
    tool.say("continue\nquit\n");
    EXPECT_EQ(tool.finish(), 0) << name;
    // Paths are printed with the file's own spelling, even when the name was given as "BARE.EXE".
    // The output is compared raw, so the "\r" after the program's own 1 is still there, while the
    // tool's lines have none.
    EXPECT_EQ(tool.output(), "init\nbreakpoint at " + prog + ".vxa:2\npaused at " + prog + ".vxa:2\ncontinuing\n1\r\nexit 0\n")
        << name;
  }
}

TEST_F(EngineTest, VxdbgShowsNumbersDatesAndVariants) {
  const char source[] = ".var n NUMBER\n.var t DATETIME\n.bytes v 05 00 00 00 00 00 00 00 00 00 00 00 00 00 04 40\n"
                        ".string ns 20 \"1000.250\"\n.string ts 40 \"2006-03-01 18:30:00\"\n"
                        ".nolines\nMOVE data:ns data:n\nMOVE data:ts data:t\n.lines\nINC sysint:200\nEND\n";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  std::string prog = dir_ + "/values.exe";
  ASSERT_TRUE(pasmAssemble(source, b, &out, "values.vxa")) << out.error;
  ASSERT_TRUE(pbWriteFile(prog, b.peFile()));
  ASSERT_TRUE(out.debug.write(dbgFileName(prog)));
  // Builds the rest of an x/ command, with the leading blank, the address and the newline that
  // ends it.
  auto at = [&](const char* name) { return " data:" + std::to_string(out.data.at(name)) + "\n"; };
  std::vector<std::string> lines = vxdbg(dir_, prog,
                                         "start\nx/number" + at("n") + "x/datetime" + at("t") + "x/variant" + at("v") +
                                             "x/timespan" + at("t") + "continue\nquit\n");
  // The number loses its trailing zero, 1000.250 to 1000.25. The x/timespan command reads the
  // bytes of the date t as a span: day 1 and 18:30:00 give 1:18:30:0, and the year and month are
  // not shown.
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "paused at values.vxa:10", "1000.25", "3/1/2006 6:30:00 PM", "2.5",
                                             "1:18:30:0", "continuing", "exit 0"}));
}

namespace {
// Two open tables (made by dbgtables) and a global; the program stops at
// "found" with people's record found and parts cleared.
const char TABLES_PROGRAM[] = R"(.symbol Total |VI200
.string ada 20 "ADA"
.string paris 20 "PARIS"
.string bolt 20 "BOLT"
.nolines
        MOVEINT const:5 sysint:200
        384 const:5 const:0
        384 const:6 const:0
        MOVEINT const:1 field:5.1
        MOVESTR data:ada field:5.2
        MOVESTR data:paris field:5.3
        194 field:5.0 none
        MOVESTR data:bolt field:6.1
        194 field:6.0 none
        193 field:6.0 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2
.lines
found:  INC sysint:201
.nolines
        END
)";
}  // namespace

TEST_F(EngineTest, VxdbgEvaluatesThroughTheRuntimeAndShowsTheOpenTables) {
  // The tables must exist before the program opens them, and MXPATH must be set before the Tool is
  // made, as the child takes its environment from this process at the fork.
  ASSERT_EQ(std::system((buildDir() + "/bin/dbgtables " + dir_).c_str()), 0);
  setenv("MXPATH", dir_.c_str(), 1);
  std::string prog = program("tables.exe", TABLES_PROGRAM);
  std::string source = TABLES_PROGRAM;
  // Counts the newlines before the label to find its line, so the program text can grow above it
  // without a change here.
  std::string line = std::to_string(1 + std::count(source.begin(), source.begin() + source.find("found:"), '\n'));
  Tool tool(dir_, {prog});
  tool.say("break tables.exe.vxa:" + line + "\nrun\n");
  ASSERT_TRUE(tool.waitForLine("paused at " + prog + ".vxa:" + line)) << tool.output();
  // Total is 5, so MOD(7, 4) is 3 and MOD(5, 3) is 2. A plain variable prints its value bare,
  // while a computed expression comes back as quoted text, and so does its error. The "eval&"
  // answers with a queue number first and its result later.
  tool.say("print Total\nprint MOD(Total + 2, 4)\nprint MOD(1, 2, 3)\neval& MOD(Total, 3)\n");
  // Waiting here fixes the place of the first result in the output, so it can be compared below;
  // the later ones have no fixed place.
  ASSERT_TRUE(tool.waitForLine("result 1: 2")) << tool.output();
  // The tables of an eval& not answered yet: read once the program is
  // paused again (the result line comes when it comes).
  tool.say("eval& Total + 1\neval& Total + 2\neval& Total + 3\ninfo tables\n");
  // The fourth result is Total + 3 = 8, the last one queued. Continue is sent only after it and
  // the table listing have arrived.
  ASSERT_TRUE(tool.waitForLine("result 4: 8")) << tool.output();
  ASSERT_TRUE(tool.waitForLine("  COLOUR =       ")) << tool.output();
  tool.say("continue\nquit\n");
  EXPECT_EQ(tool.finish(), 0);
  // The variable belongs to the whole test process and would otherwise reach the tools that later
  // tests start.
  unsetenv("MXPATH");
  std::vector<std::string> lines;
  std::istringstream out(tool.output());
  // Drops results 2 to 4, which may fall anywhere among the other lines, and keeps result 1, whose
  // place is known.
  for (std::string l; std::getline(out, l);)
    if (l.rfind("result ", 0) != 0 || l == "result 1: 2") lines.push_back(l);
  // ASCII fields are padded with blanks to their full length, so ADA takes 10 places and PARIS 8.
  // The found record of people is active with record number 1; the cleared buffer of parts shows 0
  // and blanks.
  std::vector<std::string> want{
      "init",
      "breakpoint at " + prog + ".vxa:" + line,
      "paused at " + prog + ".vxa:" + line,
      "5",
      "\"3\"",
      "\"Error: , expected )\"",
      "queued 1",
      "result 1: 2",
      "queued 2",
      "queued 3",
      "queued 4",
      "people (id=5) active=1 changed=0",
      "  Recnum = 1",
      "  ID = 1",
      "  NAME = ADA       ",
      "  CITY = PARIS   ",
      "parts (id=6) active=0 changed=0",
      "  Recnum = 0",
      "  CODE =     ",
      "  NAME =       ",
      "  QTY = 0",
      "  COLOUR =       ",   // WHOLE, an overlap field, is left out
      "continuing",
      "exit 0",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(EngineTest, VxdbgRunsAWebSessionAndPrintsItsEvents) {
  // The loop counts to 30 million so that the program is still busy while the events below arrive.
  std::string prog = program("loop.exe", ".string s 20 \"x\"\n MOVEINT const:0 sysint:200\n"
                                         "loop: INC sysint:200 const:30000000\n JUMP const:loop none [!122]\n END\n");
  std::string rig = dir_ + "/rig";
  // Both variables are settled before the Tool starts, since the child inherits them.
  setenv("VX_RIGWATCH_DIR", rig.c_str(), 1);
  unsetenv("VX_BROWSER");
  // Sends one event through the control program; 0 means that it succeeded.
  auto ctl = [&](const std::string& line) {
    return std::system((buildDir() + "/bin/rigwatchctl " + line + " > /dev/null 2>&1").c_str());
  };
  {
    // The block ends the tool's life before its log is read, so the closing entry is already
    // written.
    Tool tool(dir_, {"--web", "shop", "--url", "http://localhost/shop", prog});
    tool.say("run&\n");
    ASSERT_TRUE(tool.waitForLine("init")) << tool.output();
    EXPECT_EQ(ctl("log 7 hello"), 0);
    // Each event is waited for before the next is sent, which ties every printed line to the event
    // that caused it.
    ASSERT_TRUE(tool.waitForLine("web log 7: hello")) << tool.output();
    EXPECT_EQ(ctl("error disk full"), 0);
    ASSERT_TRUE(tool.waitForLine("web error: disk full")) << tool.output();
    EXPECT_EQ(ctl("accept"), 0);
    ASSERT_TRUE(tool.waitForLine("web session offered")) << tool.output();
    // Ending the session from outside stops the program like a kill does, while the tool stays to
    // obey quit.
    EXPECT_EQ(ctl("end"), 0);
    ASSERT_TRUE(tool.waitForLine("exit 137")) << tool.output();
    tool.say("quit\n");
    EXPECT_EQ(tool.finish(), 0);
  }
  std::ifstream f(rig + "/rigwatch.log");
  std::vector<std::string> log;
  for (std::string l; std::getline(f, l);) log.push_back(l);
  // Guards the three indexed lines and back() below.
  ASSERT_GE(log.size(), 3u);
  // With rfind at position 0 this tests the start of the line alone; what follows the name is left
  // open.
  EXPECT_EQ(log[0].rfind("open shop ", 0), 0u);
  EXPECT_EQ(log[1], "browser: http://localhost/shop");
  EXPECT_EQ(log[2], "accept 0") << "the tool leaves the offer refused";
  EXPECT_EQ(log.back(), "closed");
  // Without a program the options are refused.
  EXPECT_NE(std::system((buildDir() + "/bin/vxdbg --web shop > /dev/null 2>&1").c_str()), 0);
}
