// The communications layer on pseudo-terminals: the test holds the master
// side as the far end of the cable.
#include "platform/comm/wincomm.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "platform/handles/handles.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
class CommPort : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    setenv("VX_COM3", name, 1);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    close(slave_);
    close(master_);
    unsetenv("VX_COM3");
  }
  void open(const char* name = "COM3") {
    port_ = CreateCommFileA(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  std::string farRead(size_t n) {
    std::string s;
    while (s.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char b[256];
      ssize_t r = read(master_, b, std::min(sizeof b, n - s.size()));
      if (r <= 0) break;
      s.append(b, size_t(r));
    }
    return s;
  }
  int master_ = -1, slave_ = -1;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST(CommSettings, BothSyntaxesFillTheBlockAndOthersAreRefused) {
  struct CASE_T {
    const char* text;
    bool ok;
    DWORD baud;
    int parity, data, stop, outX, cts;
  };
  const CASE_T cases[] = {
      {"9600,n,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT, 0, 0},
      {"96,e,7,2", true, 9600, EVENPARITY, 7, TWOSTOPBITS, 0, 0},
      {"19200, o, 5, 1.5, x", true, 19200, ODDPARITY, 5, ONE5STOPBITS, 1, 0},
      {"COM2:2400,m,6,1,p", true, 2400, MARKPARITY, 6, ONESTOPBIT, 0, 1},
      {"115200", true, 115200, NOPARITY, 8, ONESTOPBIT, 0, 0},
      {"baud=19200 parity=E data=7 stop=2", true, 19200, EVENPARITY, 7, TWOSTOPBITS, 0, 0},
      {"baud=9600 parity=N data=8 stop=1 xon=on", true, 9600, NOPARITY, 8, ONESTOPBIT, 1, 0},
      {"BAUD = 4800 parity=s octs=on", true, 4800, SPACEPARITY, 8, ONESTOPBIT, 0, 1},
      {"fast,q", false},
      {"9600,x,8,1", false},
      {"9600,n,9,1", false},
      {"9600,n,8,3", false},
      {"9600,n,8,1,z", false},
      {"9600,n,8,1,x,extra", false},
      {"", false},
      {"baud=9600 colour=red", false},
      {"baud=9600 xon=maybe", false},
      {"baud= parity=n", false},
  };
  for (const CASE_T& c : cases) {
    DCB d{};
    d.ByteSize = 8;
    SetLastError(0);
    BOOL ok = BuildCommDCBA(c.text, &d);
    EXPECT_EQ(ok != 0, c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.text;
      continue;
    }
    EXPECT_EQ(d.DCBlength, 28u);
    EXPECT_EQ(d.BaudRate, c.baud) << c.text;
    EXPECT_EQ(d.Parity, c.parity) << c.text;
    EXPECT_EQ(d.ByteSize, c.data) << c.text;
    EXPECT_EQ(d.StopBits, c.stop) << c.text;
    EXPECT_EQ(int(d.fOutX), c.outX) << c.text;
    EXPECT_EQ(int(d.fOutxCtsFlow), c.cts) << c.text;
    EXPECT_EQ(d.fBinary, 1u);
  }
}

TEST(CommPortNames, UnknownNamesAndDevicesThatAreNoTerminalDoNotOpen) {
  setenv("VX_COM4", "/dev/null", 1);
  unsetenv("VX_COM5");
  for (const char* name : {"COM4", "COM5", "COM0", "COM10", "LPT1", "COMX", "", "\\\\.\\COM256"}) {
    SetLastError(0);
    EXPECT_EQ(CreateCommFileA(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << name;
  }
  unsetenv("VX_COM4");
}

TEST_F(CommPort, StateReachesTheTerminalAndReadsBack) {
  open("\\\\.\\COM3");
  DCB d;
  ASSERT_TRUE(GetCommState(port_, &d));
  ASSERT_TRUE(BuildCommDCBA("baud=19200 parity=E data=7 stop=2 xon=on", &d));
  ASSERT_TRUE(SetCommState(port_, &d));
  termios t;
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  // A pseudo-terminal carries no framing: it keeps 8 data bits without
  // parity whatever is asked, and the block read back says so.
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_iflag & IXON);
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 19200u);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(back.ByteSize, (t.c_cflag & CSIZE) == CS7 ? 7 : 8);
  // A speed the terminal has no setting for, or a bad data size.
  back.BaudRate = 12345;
  EXPECT_FALSE(SetCommState(port_, &back));
  back.BaudRate = 9600;
  back.ByteSize = 9;
  EXPECT_FALSE(SetCommState(port_, &back));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(CommPort, APortIsNotShared) {
  open();
  EXPECT_EQ(CreateCommFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateCommFileA("COM3", GENERIC_READ, 3, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  open();
}

// A closed port opens again while the device lives on (here the far end
// holds it). Exclusive mode binds only others than the superuser, so as root
// the check runs in a child that has given up its rights.
TEST_F(CommPort, AClosedPortOpensAgain) {
  auto openTwice = [] {
    for (int k = 0; k < 2; ++k) {
      HANDLE h = CreateCommFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
      if (h == INVALID_HANDLE_VALUE) return k + 1;
      CloseHandle(h);
    }
    return 0;
  };
  if (getuid() != 0) {
    EXPECT_EQ(openTwice(), 0);
    return;
  }
  const char* name = std::getenv("VX_COM3");
  ASSERT_EQ(chown(name, 65534, 65534), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    _exit(openTwice());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened at all, 2: not opened again";
}

TEST_F(CommPort, ReadsFollowTheTimeouts) {
  open();
  ASSERT_EQ(write(master_, "0123456789", 10), 10);
  char b[32] = {};
  DWORD got = 0;
  // All zero: the whole count, and the rest stays for the next read.
  ASSERT_TRUE(ReadCommFile(port_, b, 4, &got));
  EXPECT_EQ(std::string(b, got), "0123");
  // At once with what is there.
  COMMTIMEOUTS t{0xFFFFFFFFu, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  ASSERT_TRUE(ReadCommFile(port_, b, 32, &got));
  EXPECT_EQ(std::string(b, got), "456789");
  ASSERT_TRUE(ReadCommFile(port_, b, 32, &got));
  EXPECT_EQ(got, 0u);
  // A total limit ends a read that gets only part of its count.
  t = {0, 0, 50, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  ASSERT_EQ(write(master_, "ab", 2), 2);
  ASSERT_TRUE(ReadCommFile(port_, b, 10, &got));
  EXPECT_EQ(std::string(b, got), "ab");
  // An interval limit ends it after the first bytes.
  t = {30, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  ASSERT_EQ(write(master_, "xyz", 3), 3);
  ASSERT_TRUE(ReadCommFile(port_, b, 10, &got));
  EXPECT_EQ(std::string(b, got), "xyz");
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(port_, &back));
  EXPECT_EQ(back.ReadIntervalTimeout, 30u);
}

// Interval and multiplier both "no limit" with a constant: a read answers
// as soon as any byte is there, and waits the constant for the first one.
TEST_F(CommPort, AReadWaitsOnlyForTheFirstByte) {
  open();
  COMMTIMEOUTS t{0xFFFFFFFFu, 0xFFFFFFFFu, 50, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  char b[16] = {};
  auto read = [&](const char* arrives) {
    if (*arrives) EXPECT_EQ(write(master_, arrives, std::strlen(arrives)), ssize_t(std::strlen(arrives)));
    auto done = std::async(std::launch::async, [&] {
      DWORD got = 0;
      EXPECT_TRUE(ReadCommFile(port_, b, sizeof b, &got));
      return std::string(b, got);
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the read waits for its whole count";
      EXPECT_EQ(write(master_, "0123456789abcdef", 16), 16);   // lets it end
    }
    return done.get();
  };
  EXPECT_EQ(read(""), "");
  EXPECT_EQ(read("ab"), "ab");
}

TEST_F(CommPort, WritesPurgesMaskPropertiesAndModemStatus) {
  open();
  DWORD n = 0;
  ASSERT_TRUE(WriteCommFile(port_, "hello", 5, &n));
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(farRead(5), "hello");
  // Purging the receive side drops what arrived.
  ASSERT_EQ(write(master_, "stale", 5), 5);
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR));
  COMMTIMEOUTS t{0xFFFFFFFFu, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  char b[8];
  ASSERT_TRUE(ReadCommFile(port_, b, 8, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(PurgeComm(port_, 0x100));
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_TXEMPTY));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(port_, &mask));
  EXPECT_EQ(mask, DWORD(EV_RXCHAR | EV_TXEMPTY));
  COMMPROP c;
  ASSERT_TRUE(GetCommProperties(port_, &c));
  EXPECT_EQ(c.wPacketLength, sizeof(COMMPROP));
  EXPECT_EQ(c.dwProvSubType, DWORD(PST_RS232));
  EXPECT_TRUE(c.wSettableData & DATABITS_7);
  DWORD status = 0xdead;
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, 0u) << "a pseudo-terminal has no modem lines";
  // A closed port's handle is stale.
  HANDLE h = port_;
  ASSERT_TRUE(CloseHandle(h));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(WriteCommFile(h, "x", 1, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}
}  // namespace
