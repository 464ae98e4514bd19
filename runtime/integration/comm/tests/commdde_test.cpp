// Programs run by vexrun that hold DDE conversations through class 63: a
// server class answers 485 with 2 and accepts during 489; a client class
// connects, requests, starts an advise loop, pokes and executes. The
// server's poke method posts the advise data, so it reaches the client's
// 491 while the poke waits. Both ends run in one program, or as two
// programs; the socket directory is the test's own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
namespace fs = std::filesystem;

// Class 127 is the server and 128 the client. A two-value list pairs a message number with the
// class whose method handles it. Answers are kept apart so they can be printed later: 240, 241 and
// 246 for connects, 242 for the advise post, 243 for the poke, 244 for the execute and 245 for the
// disconnect.
const char* const DATA = R"(
.string empty 4
.string svc 20 "VxTest"
.string nosvc 20 "Nobody"
.string topic 20 "Sheet"
.string item 20 "Price"
.string reply 20 "42.50"
.string pokedata 20 "7"
.string cmd 20 "[Run]"
.string gotitem 20
.string poked 20
.string executed 20
.string advised 20
.string t1 40
.string t2 40
.string s482 8 "s482"
.string s492 8 "s492"
.string c482 8 "c482"
.string c492 8 "c492"
.sendlist clsS const:63 const:0 const:0 data:empty
.sendlist clsC const:63 const:0 const:0 data:empty
.sendlist mkS data:empty const:127 const:0 const:0 const:0
.sendlist mkC data:empty const:128 const:0 const:0 const:0
.sendlist sh const:499 const:127
.sendlist s500 const:500 const:127
.sendlist s485 const:485 const:127
.sendlist s489 const:489 const:127
.sendlist s490 const:490 const:127
.sendlist s491 const:491 const:127
.sendlist s493 const:493 const:127
.sendlist s482m const:482 const:127
.sendlist s492m const:492 const:127
.sendlist ch const:499 const:128
.sendlist c500 const:500 const:128
.sendlist c485 const:485 const:128
.sendlist c491 const:491 const:128
.sendlist c482m const:482 const:128
.sendlist c492m const:492 const:128
.sendlist tick const:6001 const:128
.sendlist stick const:6001 const:127
.sendlist accept0 const:918 const:0
.sendlist connNo const:494 data:nosvc data:topic sysint:240
.sendlist conn const:494 data:svc data:topic sysint:241
.sendlist conn2 const:494 data:svc data:topic sysint:246
.sendlist req const:495 data:item data:t1
.sendlist adv const:495 data:item data:t2
.sendlist post const:496 data:item data:reply sysint:242
.sendlist poke const:496 data:item data:pokedata sysint:243
.sendlist exec const:498 data:cmd sysint:244
.sendlist disc const:497 sysint:245
)";

// The classes and their methods; `server` is the server object's id.
std::string classes(int server) {
  // The server's methods send 918 and 496 to their own object by number, so the number must match
  // the order in which the program creates its objects: the first gets 3, the second 4.
  std::string s = std::to_string(server);
  // Each 1108 names the label that ends its method; the 1104 at that label gives the method's
  // answer and the next 1108 follows. The client answers 485 from sysint:231, which CLIENT sets to
  // 0 before the request and to 1 before the advise, so the same message 495 first fetches a value
  // and then starts a loop. The server's 492 prints what it gathered and ends the program.
  return R"(
        1107 sysint:200 const:clsS
        1107 sysint:201 const:clsC
        1108 const:e1 const:sh
e1:     1104 sysint:220
        1108 const:e2 const:s500
        MOVEINT stack:-2 sysint:220
e2:     1104 const:0
        1108 const:e3 const:s485
e3:     1104 const:2
        1108 const:e4 const:s489
        1099 const:)" + s + R"( const:accept0
e4:     1104 const:0
        1108 const:e5 const:s490
        MOVE stack:-2/STRING data:gotitem
e5:     1104 data:reply
        1108 const:e6 const:s491
        MOVE stack:-3/STRING data:poked
        1099 const:)" + s + R"( const:post
e6:     1104 const:1
        1108 const:e7 const:s493
        MOVE stack:-2/STRING data:executed
e7:     1104 const:-1
        1108 const:e8 const:s482m
        261 data:s482 none
e8:     1104 const:0
        1108 const:e9 const:s492m
        261 data:s492 none
        261 data:gotitem none
        261 data:poked none
        261 data:executed none
        261 sysint:242 none
        END
e9:     1104 const:0
        1108 const:e10 const:stick
e10:    1104 const:1
        1108 const:f1 const:ch
f1:     1104 sysint:221
        1108 const:f2 const:c500
        MOVEINT stack:-2 sysint:221
f2:     1104 const:0
        1108 const:f3 const:c485
f3:     1104 sysint:231
        1108 const:f4 const:c491
        MOVE stack:-3/STRING data:advised
f4:     1104 const:1
        1108 const:f5 const:c482m
        261 data:c482 none
f5:     1104 const:0
        1108 const:f6 const:c492m
        261 data:c492 none
f6:     1104 const:0
        1108 const:f7 const:tick
f7:     1104 const:1
)";
}

// The client's transactions and what they answered.
const char* const CLIENT = R"(
        1099 const:3 const:conn
        MOVEINT const:0 sysint:231
        1099 const:3 const:req
        MOVEINT const:1 sysint:231
        1099 const:3 const:adv
        1099 const:3 const:poke
        1099 const:3 const:exec
        261 sysint:241 none
        261 sysint:221 none
        261 data:t1 none
        261 data:t2 none
        261 data:advised none
        261 sysint:243 none
        261 sysint:244 none
)";

// Assembles programs, runs them as child processes and collects their output. Children not yet
// waited for stay in children_, so a test that stops at a failed assertion still has them ended.
class DdePrograms : public VexrunTest {
 protected:
  void SetUp() override {
    VexrunTest::SetUp();
    // Start passes this directory to each program as VX_DDE_DIR, which lets two programs of one
    // test find each other and keeps other tests out.
    sockets_ = dir_ + "/dde";
    mkdir(sockets_.c_str(), 0700);
  }
  void TearDown() override {
    // Finish removes what it has waited for, so this loop meets only children left by an early
    // return. The waitpid after the kill keeps them from remaining as zombies.
    for (pid_t p : children_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    VexrunTest::TearDown();
  }
  void write(const std::string& dir, const std::string& source) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    // ASSERT_TRUE leaves only this helper, which is why it returns void; the calling test goes on
    // after a failed assembly.
    ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    pbWriteFile(dir + "/prog.exe", b.peFile());
  }
  pid_t start(const std::string& dir) {
    // The shell changes directory first, so prog.exe, stdout and stderr are the ones in `dir`.
    // Through exec the shell's process becomes the command, so the pid from fork is the one whose
    // status finish reads. A program that hangs is stopped after 120 seconds.
    std::string cmd = "cd " + dir + " && exec env -u MXPRINTER -u VX_LIBRARY_PATH VX_DDE_DIR=" + sockets_ +
                      " timeout 120 " + tsBuildDir() + "/bin/vexrun prog.exe > stdout 2> stderr";
    pid_t p = fork();
    if (p == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      // _exit skips the exit handlers and stdio buffers the child copied from the test process;
      // 127 is the shell's usual status for a command that could not be run.
      _exit(127);
    }
    children_.push_back(p);
    return p;
  }
  // Waits before reading, so both output files are complete. A child ended by a signal gives exit
  // code -1. `p` must come from start and be finished once, because the erase needs to find it in
  // children_.
  RUN_T finish(pid_t p, const std::string& dir) {
    int status = 0;
    waitpid(p, &status, 0);
    children_.erase(std::find(children_.begin(), children_.end(), p));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(dir + "/stdout"), tsReadFile(dir + "/stderr")};
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    // The cut at the carriage return also works without one: find then gives npos and substr keeps
    // the whole line. "42.50\r\n\r\n" becomes "42.50" and an empty line.
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  std::string sockets_;
  std::vector<pid_t> children_;
};

// One program holds both ends: a service nobody serves and one whose
// objects do not accept are refused; then every kind of transaction, and
// the disconnect reaches the server as 482 before 492 while the program
// waits in its event loop. After the name is unregistered a connect is
// refused again.
TEST_F(DdePrograms, BothEndsInOneProgram) {
  // The client is created first and is object 3, so the server becomes 4. The second connect comes
  // after the name is registered but before the server object exists, which separates a missing
  // name from a missing acceptor.
  write(dir_, std::string(DATA) + classes(4) + R"(
        1380 data:svc none
        1089 none const:mkC
        1102 none
        1099 const:3 const:connNo
        1099 const:3 const:conn
        261 sysint:240 none
        261 sysint:241 none
        1089 none const:mkS
        1102 none
)" + CLIENT + R"(
        261 sysint:220 none
        1381 data:svc none
        1099 const:3 const:conn2
        261 sysint:246 none
        1099 const:3 const:disc
        261 sysint:245 none
        1117 sysint:211 const:timer
        1128 none
        END
.sendlist timer const:1 const:4 const:6001 const:1
)");
  RUN_T r = finish(start(dir_), dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // Two refused connects, seven lines from CLIENT, three around the unregistering and six from the
  // server's 492 method make 18.
  ASSERT_EQ(out.size(), 18u) << r.out;
  EXPECT_EQ(out[0], "-2") << "nobody serves the name";
  EXPECT_EQ(out[1], "-2") << "no object accepted";
  EXPECT_NE(out[2], "-2");
  EXPECT_NE(out[2], "0");
  EXPECT_EQ(out[3], out[2]) << "500 brought the client its conversation";
  // The request fills t1 at once, while the advise leaves t2 empty; its value arrives through 491
  // in `advised`. The last two are the answers to the poke and the execute.
  EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.begin() + 9),
            (std::vector<std::string>{"42.50", "", "42.50", "-1", "-1"}));
  EXPECT_NE(out[9], "0") << "the server object received 500";
  EXPECT_NE(out[9], out[2]) << "the server's end is a conversation of its own";
  // This connect has its own slot, 246, and the conversation opened earlier survives the
  // unregistering: its disconnect still answers -1 on the next line.
  EXPECT_EQ(out[10], "-2") << "unregistered";
  EXPECT_EQ(out[11], "-1");
  // From here on the lines come from the server's methods, run inside the event loop at 1128. The
  // client's c482 and c492 are absent, so the side that disconnects is not told of it.
  EXPECT_EQ(out[12], "s482");
  EXPECT_EQ(out[13], "s492");
  EXPECT_EQ(out[14], "Price");
  EXPECT_EQ(out[15], "7");
  EXPECT_EQ(out[16], "[Run]");
  EXPECT_EQ(out[17], "-1") << "the advise was posted";
  EXPECT_EQ(r.err, "");
}
}  // namespace

namespace {
// The same conversation between two programs: the server waits in its event
// loop and ends at the disconnect.
TEST_F(DdePrograms, AServerProgramAndAClientProgram) {
  // Separate directories keep the two prog.exe, stdout and stderr files apart; the socket
  // directory is still shared.
  std::string server = dir_ + "/server", client = dir_ + "/client";
  fs::create_directories(server);
  fs::create_directories(client);
  // The server is the only object in its program, hence number 3.
  write(server, std::string(DATA) + classes(3) + R"(
        1380 data:svc none
        1089 none const:mkS
        1102 none
        1117 sysint:211 const:timer
        1128 none
        END
.sendlist timer const:1 const:3 const:6001 const:1
)");
  // No server object is created here, so the 4 only fills in methods that do not run.
  write(client, std::string(DATA) + classes(4) + R"(
        1089 none const:mkC
        1102 none
)" + CLIENT + R"(
        1099 const:3 const:disc
        261 sysint:245 none
        END
)");
  pid_t s = start(server);
  auto registered = [&] {
    std::error_code ec;
    // The name "VxTest" shows up as an entry starting with "vxtest@". The error_code form yields
    // no entries when the directory cannot be read, so the poll simply tries again instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(sockets_, ec))
      if (e.path().filename().string().rfind("vxtest@", 0) == 0) return true;
    return false;
  };
  // Waits up to 6000 times 10 ms, about a minute. The client must not start earlier, since a
  // connect to an unregistered name answers -2.
  for (int i = 0; i < 6000 && !registered(); ++i) usleep(10000);
  ASSERT_TRUE(registered());
  // The client is collected first: the server stays in its event loop until the client's
  // disconnect reaches it.
  RUN_T c = finish(start(client), client);
  RUN_T r = finish(s, server);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(c.out);
  ASSERT_EQ(out.size(), 8u) << c.out;
  EXPECT_NE(out[0], "-2");
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.end()),
            (std::vector<std::string>{"42.50", "", "42.50", "-1", "-1", "-1"}));
  // The server prints only in its 482 and 492 methods, so these six lines also show that both
  // arrived, in that order.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"s482", "s492", "Price", "7", "[Run]", "-1"})) << r.err;
  EXPECT_EQ(c.err + r.err, "");
}
}  // namespace

namespace {
// The conversation table holds 32 entries: a connect that the server
// accepts when the client's table is full is disconnected again and
// answers -2, and the server hears the disconnect.
TEST_F(DdePrograms, AConnectPastAFullTableIsUndone) {
  std::string server = dir_ + "/server", client = dir_ + "/client";
  fs::create_directories(server);
  fs::create_directories(client);
  write(server, std::string(DATA) + classes(3) + R"(
        1380 data:svc none
        1089 none const:mkS
        1102 none
        1117 sysint:211 const:timer
        1128 none
        END
.sendlist timer const:1 const:3 const:6001 const:1
)");
  // 31 entries taken by handles the program hands in with 918, so that the
  // client's table fills while the server's has room.
  std::string lists, connects = "        1089 none const:mkC\n        1102 none\n";
  // Handles 70000 to 70030 occupy 31 of the 32 entries, which leaves room for exactly one real
  // conversation.
  for (int i = 0; i < 31; ++i) {
    lists += ".sendlist fill" + std::to_string(i) + " const:918 const:" + std::to_string(70000 + i) + "\n";
    connects += "        1099 const:3 const:fill" + std::to_string(i) + "\n";
  }
  // The same connect is sent twice and its answer printed each time: the first takes the last
  // entry, the second finds the table full.
  connects += "        1099 const:3 const:conn\n        261 sysint:241 none\n";
  connects += "        1099 const:3 const:conn\n        261 sysint:241 none\n";
  write(client, std::string(DATA) + lists + classes(4) + connects + "        END\n");
  pid_t s = start(server);
  auto registered = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sockets_, ec))
      if (e.path().filename().string().rfind("vxtest@", 0) == 0) return true;
    return false;
  };
  for (int i = 0; i < 6000 && !registered(); ++i) usleep(10000);
  ASSERT_TRUE(registered());
  RUN_T c = finish(start(client), client);
  RUN_T r = finish(s, server);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  std::vector<std::string> out = lines(c.out);
  ASSERT_EQ(out.size(), 2u) << c.out;
  EXPECT_NE(out[0], "-2") << "the 32nd entry";
  EXPECT_EQ(out[1], "-2");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Guards the index below. Only the first line is compared, because this client makes no request,
  // poke or execute for the server to report.
  ASSERT_FALSE(lines(r.out).empty());
  EXPECT_EQ(lines(r.out)[0], "s482");
}
}  // namespace
