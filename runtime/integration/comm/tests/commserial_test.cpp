// Programs run by vexrun that drive a serial port through class 65: a
// program class answers 499 with the handle 494 gave. The far end is the
// master side of a pseudo-terminal the test holds, or a second program
// joined to the first by socat as a null-modem cable.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
namespace fs = std::filesystem;

// The class with its 499 method; `body` follows.
std::string serialProgram(const std::string& data, const std::string& body) {
  return R"(
.string empty 4
.sendlist cls const:65 const:0 const:0 data:empty
.sendlist create data:empty const:127 const:0 const:0 const:0
.sendlist m_h const:499 const:127
)" + data + R"(
        1107 sysint:200 const:cls
        1108 const:e_h const:m_h
e_h:    1104 sysint:210
        1089 none const:create
        1102 none
)" + body + "        END\n";
}

class SerialPrograms : public VexrunTest {
 protected:
  void TearDown() override {
    for (pid_t p : children_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    VexrunTest::TearDown();
  }
  // Starts `prog` in `dir` (its output in dir/stdout, dir/stderr) and
  // answers the process of vexrun itself.
  pid_t start(const std::string& dir, const std::string& env, const std::string& prog = "prog.exe") {
    std::string cmd = "cd " + dir + " && exec env -u MXPRINTER -u VX_LIBRARY_PATH " + env + " " + tsBuildDir() +
                      "/bin/vexrun " + prog + " > stdout 2> stderr";
    pid_t p = fork();
    if (p == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children_.push_back(p);
    return p;
  }
  // Waits for the program, at most two minutes.
  RUN_T finish(pid_t p, const std::string& dir) {
    int status = 0;
    for (int i = 0; i < 12000 && waitpid(p, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(p, &status, WNOHANG) == 0) {
      kill(p, SIGKILL);
      waitpid(p, &status, 0);
    }
    for (auto it = children_.begin(); it != children_.end(); ++it)
      if (*it == p) {
        children_.erase(it);
        break;
      }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(dir + "/stdout"), tsReadFile(dir + "/stderr")};
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  std::vector<pid_t> children_;
};

// Reads `n` bytes from the far end, waiting at most 60 s for each part.
std::string farRead(int fd, size_t n) {
  std::string s;
  while (s.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char b[512];
    ssize_t r = read(fd, b, std::min(sizeof b, n - s.size()));
    if (r <= 0) break;
    s.append(b, size_t(r));
  }
  return s;
}

bool farWrite(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t r = write(fd, s.data() + done, s.size() - done);
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// Open, settings, write, read (a count, zero, a count past the string
// register), refused settings, close, and the opens that fail; the test
// holds the master side and checks the settings there while the program
// waits for a byte.
TEST_F(SerialPrograms, APortOpensTakesSettingsAndCarriesText) {
  int master = -1, slave = -1;
  char name[256];
  // The test keeps the slave side open too: without one the master side
  // reads nothing but a hang-up.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  program(serialProgram(R"(
.string port 10 "COM1"
.string other 10 "COM2"
.string unset 10 "COM7"
.string good 40 "9600,n,8,1"
.string keys 60 "baud=19200 parity=E data=7 stop=2"
.string bad 20 "fast,q"
.string ready 10 "ready"
.string hello 10 "hello"
.string one 4 "1"
.string four 4 "4"
.string zero 4 "0"
.string six 4 "6"
.string huge 12 "99999999"
.string t0 10
.string t1 10
.string t2 10
.string t3 10
.string t4 70000
.sendlist open const:494 data:port data:good sysint:210
.sendlist openbad const:494 data:port data:bad sysint:215
.sendlist openunset const:494 data:unset data:good sysint:217
.sendlist opennotty const:494 data:other data:good sysint:218
.sendlist wready const:496 const:0 data:ready sysint:211
.sendlist whello const:496 const:0 data:hello sysint:212
.sendlist set const:498 data:keys sysint:213
.sendlist setbad const:498 data:bad sysint:214
.sendlist r1 const:495 data:one data:t0
.sendlist r4 const:495 data:four data:t1
.sendlist r0 const:495 data:zero data:t2
.sendlist r6 const:495 data:six data:t3
.sendlist rhuge const:495 data:huge data:t4
.sendlist close const:497 sysint:216
)",
                        R"(
        1099 const:3 const:open
        1099 const:3 const:wready
        1099 const:3 const:r1
        1099 const:3 const:set
        1099 const:3 const:whello
        1099 const:3 const:r1
        1099 const:3 const:r4
        1099 const:3 const:r0
        1099 const:3 const:r6
        1099 const:3 const:setbad
        1099 const:3 const:rhuge
        1099 const:3 const:close
        261 sysint:211 none
        261 sysint:212 none
        261 sysint:213 none
        261 sysint:214 none
        261 sysint:216 none
        261 data:t1 none
        261 data:t2 none
        261 data:t3 none
        261 data:t4 none
        1099 const:3 const:openbad
        261 sysint:215 none
        1099 const:3 const:open
        1099 const:3 const:close
        261 sysint:216 none
        1099 const:3 const:openunset
        261 sysint:217 none
        1099 const:3 const:opennotty
        261 sysint:218 none
)"));
  pid_t p = start(dir_, std::string("VX_COM1=") + name + " VX_COM2=/dev/null");
  EXPECT_EQ(farRead(master, 5), "ready");
  termios t;
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  ASSERT_TRUE(farWrite(master, "g"));
  EXPECT_EQ(farRead(master, 5), "hello");
  // A pseudo-terminal keeps 8 data bits without parity; speed and stop
  // bits show.
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // 65533 bytes fill the string register; the rest stays behind.
  ASSERT_TRUE(farWrite(master, "g0123456789" + std::string(65540, 'z')));
  RUN_T r = finish(p, dir_);
  close(slave);
  close(master);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 13u) << r.out.substr(0, 300);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 8),
            (std::vector<std::string>{"-1", "-1", "-1", "-2", "-1", "0123", "", "456789"}));
  EXPECT_EQ(out[8], std::string(65533, 'z'));
  // Refused settings leave no port open: the next open succeeds.
  EXPECT_EQ(out[9], "-2");
  EXPECT_EQ(out[10], "-1");
  EXPECT_EQ(out[11], "-2") << "a port without a setting";
  EXPECT_EQ(out[12], "-2") << "a setting that names no terminal";
  EXPECT_EQ(r.err, "");
}

// True once process `p` holds the file `path` open.
bool holds(pid_t p, const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(p) + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == target) return true;
  }
  return false;
}

// True while process `p` waits in poll (the read of a port): its open has
// cleared the port by then.
bool polling(pid_t p) {
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
    std::string s = tsReadFile(t.path().string() + "/syscall");
    long n = std::strtol(s.c_str(), nullptr, 10);
    if (!s.empty() && (n == 168 || n == 309 || n == 414 || n == 7 || n == 271)) return true;
  }
  return false;
}

// Two programs, each on its own end of a socat cable: the first waits for a
// line, the second sends one and waits for the answer. The first leaves its
// port open at the end: 497 would clear the answer before the cable took it.
TEST_F(SerialPrograms, TwoProgramsJoinedByACableExchangeLines) {
  if (std::system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  std::string a = dir_ + "/a", b = dir_ + "/b";
  fs::create_directories(a);
  fs::create_directories(b);
  pid_t cable = fork();
  if (cable == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::string left = "pty,raw,echo=0,link=" + dir_ + "/ttyA", right = "pty,raw,echo=0,link=" + dir_ + "/ttyB";
    execlp("socat", "socat", "-d", "-d", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  children_.push_back(cable);
  for (int i = 0; i < 6000 && !(fs::exists(dir_ + "/ttyA") && fs::exists(dir_ + "/ttyB")); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(dir_ + "/ttyB"));
  const std::string data = R"(
.string port 10 "COM1"
.string good 40 "9600,n,8,1"
.string eight 4 "8"
.string toA 10 "hello A!"
.string toB 10 "hello B!"
.string got 20
.sendlist open const:494 data:port data:good sysint:210
.sendlist read const:495 data:eight data:got
.sendlist writeA const:496 const:0 data:toA sysint:211
.sendlist writeB const:496 const:0 data:toB sysint:211
.sendlist close const:497 sysint:212
)";
  ProgBuilder pa, pb;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(serialProgram(data, R"(
        1099 const:3 const:open
        1099 const:3 const:read
        1099 const:3 const:writeB
        261 data:got none
)"), pa, &out)) << out.error;
  ASSERT_TRUE(pasmAssemble(serialProgram(data, R"(
        1099 const:3 const:open
        1099 const:3 const:writeA
        1099 const:3 const:read
        1099 const:3 const:close
        261 data:got none
)"), pb, &out)) << out.error;
  pbWriteFile(a + "/prog.exe", pa.peFile());
  pbWriteFile(b + "/prog.exe", pb.peFile());
  pid_t first = start(a, "VX_COM1=" + dir_ + "/ttyA");
  // The second starts once the first has its port open and waits for the
  // line (an open clears what arrived before it).
  for (int i = 0; i < 6000 && !(holds(first, dir_ + "/ttyA") && polling(first)); ++i) usleep(10000);
  ASSERT_TRUE(holds(first, dir_ + "/ttyA") && polling(first))
      << tsReadFile("/proc/" + std::to_string(first) + "/syscall");
  pid_t second = start(b, "VX_COM1=" + dir_ + "/ttyB");
  RUN_T rb = finish(second, b), ra = finish(first, a);
  EXPECT_EQ(ra.exitCode, 0) << ra.err;
  EXPECT_EQ(rb.exitCode, 0) << rb.err;
  EXPECT_EQ(lines(ra.out), (std::vector<std::string>{"hello A!"})) << ra.err;
  EXPECT_EQ(lines(rb.out), (std::vector<std::string>{"hello B!"})) << rb.err;
}
}  // namespace
