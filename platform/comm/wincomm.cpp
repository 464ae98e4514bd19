// Serial communications over termios (see wincomm.h).
#include "platform/comm/wincomm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Maps the Windows serial calls onto a tty. CreateCommFileA turns a COM name into an open
// descriptor, wraps it in a shared port object and returns a handle; the other handle calls first
// look that object up. Line settings live in the tty itself, so SetCommState and GetCommState
// translate between DCB and termios, while time-outs and event mask live in the object under its
// lock. Reads and writes poll a non-blocking descriptor, following a copy of the time-outs.
// BuildCommDCBA only parses text, and its result affects a port once passed to SetCommState.
struct PORT_T {
  // -1 means no descriptor is owned, and the destructor then does nothing.
  int fd = -1;
  std::mutex lock;             // time-outs and mask
  COMMTIMEOUTS timeouts{};
  DWORD mask = 0;
  ~PORT_T() {
    if (fd < 0) return;
    // Exclusive mode outlives the descriptor while the device stays open
    // elsewhere (the far end of a pseudo-terminal); leave it, or the port
    // could not be opened again.
    ioctl(fd, TIOCNXCL);
    // Closing also gives up the flock taken at open, since that lock belongs to the open file.
    close(fd);
  }
};

// The caller's shared_ptr keeps the descriptor open for the length of its call, even if the handle
// is closed on another thread meanwhile. On an empty result callers return FALSE without setting
// an error code themselves.
std::shared_ptr<PORT_T> port(HANDLE h) { return platHandleGet<PORT_T>(h, PLAT_HK_COMM); }

// Returns FALSE so that BOOL functions can fail in one statement; CreateCommFileA uses the comma
// operator to return INVALID_HANDLE_VALUE instead.
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

struct SPEED_T {
  DWORD baud;
  speed_t speed;
};
// Read in both directions: SetCommState looks up by baud and refuses a rate that is not listed,
// GetCommState looks up by speed_t. A new rate needs only a row here.
const SPEED_T speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The number n of "COMn" or "\\.\COMn", 0 for any other name.
int portNumber(const char* name) {
  std::string s = name ? name : "";
  // The device prefix is four characters, two backslashes, a dot and a backslash; it lifts the
  // limit of 9 on the number.
  bool device = s.rfind("\\\\.\\", 0) == 0;
  if (device) s = s.substr(4);
  if (s.size() < 4 || strncasecmp(s.c_str(), "COM", 3) != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    // Testing n before it grows keeps it from overflowing on long digit strings: it can reach 2559
    // at most before the next digit is refused.
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || n > 255) return 0;
    n = n * 10 + (s[i] - '0');
  }
  // A leading zero is refused, so "COM01" is not another name for "COM1".
  if (s[3] == '0' || n < 1 || n > 255) return 0;
  // "COM10" alone gives 0, while the same name behind the device prefix gives 10.
  return device || n <= 9 ? n : 0;
}

// Uses the monotonic clock, so setting the system time does not stretch or cut a running time-out.
int64_t nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits up to `ms` (-1: no limit) for the descriptor; false on time-out.
bool waitFor(int fd, short events, int64_t ms) {
  for (;;) {
    pollfd p{fd, events, 0};
    // poll takes an int, so longer waits are cut to the largest int.
    int r = poll(&p, 1, ms < 0 ? -1 : int(ms > 0x7fffffff ? 0x7fffffff : ms));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;   // the read or write that follows reports it
  }
}

// Splits a text at `sep` characters, dropping empty fields' spaces.
std::vector<std::string> split(const std::string& s, const char* seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (std::strchr(seps, c)) {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ' && c != '\t') {
      cur += c;
    } else if (!cur.empty() && std::strchr(seps, ' ')) {
      out.push_back(cur);
      cur.clear();
    }
  }
  out.push_back(cur);
  return out;
}

bool number(const std::string& s, DWORD* v) {
  // Nine digits at most, which a DWORD holds without overflow.
  if (s.empty() || s.size() > 9) return false;
  DWORD n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + DWORD(c - '0');
  }
  *v = n;
  return true;
}

bool baudValue(const std::string& s, DWORD* baud) {
  DWORD n;
  if (!number(s, &n)) return false;
  // The mode command's two-digit short forms.
  const std::pair<DWORD, DWORD> shorts[] = {{11, 110}, {15, 150}, {30, 300}, {60, 600}, {12, 1200},
                                            {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
  // "96" becomes 9600 and "19" becomes 19200. No result is itself a short form, so going on
  // through the table after a match changes nothing more.
  for (auto [k, v] : shorts)
    if (n == k) n = v;
  if (n == 0) return false;
  *baud = n;
  return true;
}

bool parityValue(const std::string& s, BYTE* parity) {
  if (s.size() != 1) return false;
  const char* letters = "noems";
  const char* at = std::strchr(letters, std::tolower(static_cast<unsigned char>(s[0])));
  // strchr also matches the terminating NUL, so a hit there is refused too. Otherwise the position
  // picks the parity: "E" is found at index 2 and gives EVENPARITY.
  if (!at || !*at) return false;
  *parity = BYTE(at - letters == 0 ? NOPARITY : at - letters == 1 ? ODDPARITY : at - letters == 2 ? EVENPARITY
                                                    : at - letters == 3 ? MARKPARITY : SPACEPARITY);
  return true;
}

bool dataValue(const std::string& s, BYTE* size) {
  DWORD n;
  if (!number(s, &n) || n < 5 || n > 8) return false;
  *size = BYTE(n);
  return true;
}

bool stopValue(const std::string& s, BYTE* stop) {
  if (s == "1") *stop = ONESTOPBIT;
  else if (s == "1.5") *stop = ONE5STOPBITS;
  else if (s == "2") *stop = TWOSTOPBITS;
  else return false;
  return true;
}

bool onOff(const std::string& s, bool* on) {
  if (strcasecmp(s.c_str(), "on") == 0) *on = true;
  else if (strcasecmp(s.c_str(), "off") == 0) *on = false;
  else return false;
  return true;
}

bool buildShort(const std::string& text, DCB* d) {
  std::vector<std::string> f = split(text, ",");
  if (f.size() > 5 || f[0].empty()) return false;
  // Works on a copy, so a bad field further on leaves the caller's block as it was.
  DCB n = *d;
  if (!baudValue(f[0], &n.BaudRate)) return false;
  // An empty or absent field keeps the value already in the block: "9600,,7" sets rate and data
  // bits and leaves parity and stop bits alone.
  if (f.size() > 1 && !f[1].empty() && !parityValue(f[1], &n.Parity)) return false;
  if (f.size() > 2 && !f[2].empty() && !dataValue(f[2], &n.ByteSize)) return false;
  if (f.size() > 3 && !f[3].empty() && !stopValue(f[3], &n.StopBits)) return false;
  // Unlike the fields above, flow control is reset each time: text without a fifth field turns
  // handshaking off and sets RTS and DTR to enabled.
  n.fOutX = n.fInX = 0;
  n.fOutxCtsFlow = n.fOutxDsrFlow = 0;
  n.fRtsControl = RTS_CONTROL_ENABLE;
  n.fDtrControl = DTR_CONTROL_ENABLE;
  if (f.size() > 4 && !f[4].empty()) {
    if (strcasecmp(f[4].c_str(), "x") == 0) {
      n.fOutX = n.fInX = 1;
    } else if (strcasecmp(f[4].c_str(), "p") == 0) {
      n.fOutxCtsFlow = n.fOutxDsrFlow = 1;
      n.fRtsControl = RTS_CONTROL_HANDSHAKE;
      n.fDtrControl = DTR_CONTROL_HANDSHAKE;
    } else {
      return false;
    }
  }
  n.fBinary = 1;
  n.fParity = n.Parity != NOPARITY;
  *d = n;
  return true;
}

// Changes just the settings that are named, again on a copy. Keys may come in any order, and when
// one is repeated the last value wins. An unknown key or a word without "=" rejects the whole
// text.
bool buildKeywords(const std::string& text, DCB* d) {
  DCB n = *d;
  bool any = false;
  std::string s = text;
  // "key = value" is written together first.
  for (size_t at; (at = s.find(" =")) != std::string::npos;) s.erase(at, 1);
  for (size_t at; (at = s.find("= ")) != std::string::npos;) s.erase(at + 1, 1);
  for (const std::string& t : split(s, " ")) {
    if (t.empty()) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = t.substr(0, eq), v = t.substr(eq + 1);
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool on = false;
    if (key == "baud") {
      if (!baudValue(v, &n.BaudRate)) return false;
    } else if (key == "parity") {
      if (!parityValue(v, &n.Parity)) return false;
      n.fParity = n.Parity != NOPARITY;
    } else if (key == "data") {
      if (!dataValue(v, &n.ByteSize)) return false;
    } else if (key == "stop") {
      if (!stopValue(v, &n.StopBits)) return false;
    } else if (key == "xon") {
      if (!onOff(v, &on)) return false;
      n.fOutX = n.fInX = on;
    } else if (key == "octs") {
      if (!onOff(v, &on)) return false;
      n.fOutxCtsFlow = on;
    } else if (key == "odsr") {
      if (!onOff(v, &on)) return false;
      n.fOutxDsrFlow = on;
    } else if (key == "idsr") {
      if (!onOff(v, &on)) return false;
      n.fDsrSensitivity = on;
    } else if (key == "to") {
      if (!onOff(v, &on)) return false;
    } else if (key == "dtr") {
      if (strcasecmp(v.c_str(), "hs") == 0) n.fDtrControl = DTR_CONTROL_HANDSHAKE;
      else if (onOff(v, &on)) n.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
      else return false;
    } else if (key == "rts") {
      if (strcasecmp(v.c_str(), "hs") == 0) n.fRtsControl = RTS_CONTROL_HANDSHAKE;
      else if (strcasecmp(v.c_str(), "tg") == 0) n.fRtsControl = RTS_CONTROL_TOGGLE;
      else if (onOff(v, &on)) n.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
      else return false;
    } else {
      return false;
    }
    any = true;
  }
  // Text in which no setting was found counts as an error.
  if (!any) return false;
  n.fBinary = 1;
  *d = n;
  return true;
}
}  // namespace

HANDLE CreateCommFileA(LPCSTR name, DWORD access, DWORD share, DWORD creation) {
  int n = portNumber(name);
  if (!n) return fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  if (creation != OPEN_EXISTING || share != 0 || !(access & (GENERIC_READ | GENERIC_WRITE)))
    return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  // Port 3, for example, is looked up as VX_COM3; an unset or empty setting means the port does
  // not exist.
  const char* path = std::getenv(("VX_COM" + std::to_string(n)).c_str());
  if (!path || !*path) return fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  int mode = (access & GENERIC_READ) && (access & GENERIC_WRITE) ? O_RDWR : (access & GENERIC_WRITE) ? O_WRONLY : O_RDONLY;
  // O_NOCTTY keeps the tty from becoming the controlling terminal, O_NONBLOCK keeps open from
  // waiting for a carrier and leaves the waiting to poll, and O_CLOEXEC keeps the port out of
  // programs started with exec.
  int fd = open(path, mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  if (!isatty(fd)) {
    close(fd);
    return fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  }
  // Not shared: between programs by the lock, against other users of the
  // device by the terminal's exclusive mode.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
  }
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    // Raw mode turns off echo, line editing and character translation, so binary data passes
    // unchanged. CLOCAL ignores the modem lines and CREAD enables the receiver.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  auto p = std::make_shared<PORT_T>();
  p->fd = fd;
  // The object owns the descriptor from here on. If no handle is made and nothing else holds the
  // object, it dies on return and closes the port.
  HANDLE h = platHandleNew(PLAT_HK_COMM, p);
  return h ? h : INVALID_HANDLE_VALUE;
}

BOOL ReadCommFile(HANDLE h, void* buffer, DWORD count, DWORD* read) {
  auto p = port(h);
  if (read) *read = 0;
  if (!p) return FALSE;
  if (count && !buffer) return fail(ERROR_INVALID_PARAMETER);
  COMMTIMEOUTS t;
  {
    // The lock covers just the copy. A long read therefore does not hold up SetCommTimeouts, and
    // new time-outs apply from the next call.
    std::lock_guard<std::mutex> g(p->lock);
    t = p->timeouts;
  }
  bool immediate = t.ReadIntervalTimeout == 0xFFFFFFFFu && !t.ReadTotalTimeoutMultiplier && !t.ReadTotalTimeoutConstant;
  // Both "no limit" with a constant: wait up to the constant for the first
  // byte, then answer with what is there.
  bool firstByte = t.ReadIntervalTimeout == 0xFFFFFFFFu && t.ReadTotalTimeoutMultiplier == 0xFFFFFFFFu &&
                   t.ReadTotalTimeoutConstant && t.ReadTotalTimeoutConstant != 0xFFFFFFFFu;
  bool total = t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant;
  bool interval = t.ReadIntervalTimeout && t.ReadIntervalTimeout != 0xFFFFFFFFu;
  // Multiplier 2, constant 100 and a count of 50 allow 200 ms for the whole read. The 64-bit
  // product keeps large counts from wrapping. In the first-byte case the multiplier is only a
  // marker and is left out.
  int64_t deadline = nowMs() + (firstByte ? 0 : int64_t(t.ReadTotalTimeoutMultiplier) * count) +
                     t.ReadTotalTimeoutConstant;
  DWORD got = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < count) {
    int64_t wait = -1;
    if (immediate) wait = 0;
    if (total) wait = deadline - nowMs() < 0 ? 0 : deadline - nowMs();
    // The shorter limit wins, and the interval counts only after a first byte. With 50 ms left in
    // total and an interval of 20, the wait is 20 ms; without a total limit it is 20 as well.
    if (interval && got > 0 && (wait < 0 || wait > t.ReadIntervalTimeout)) wait = t.ReadIntervalTimeout;
    if (firstByte && got > 0) wait = 0;
    if (!waitFor(p->fd, POLLIN, wait)) break;
    ssize_t r = ::read(p->fd, out + got, count - got);
    if (r > 0) {
      got += DWORD(r);
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (immediate || (firstByte && got > 0)) break;
      continue;
    }
    // Zero is tested first because errno means nothing after a read that returned 0. The call
    // still succeeds, possibly with no bytes.
    if (r == 0 || errno == EIO) break;   // the other end is gone: what arrived
    if (read) *read = got;
    return fail(ERROR_GEN_FAILURE);
  }
  if (read) *read = got;
  return TRUE;
}

BOOL WriteCommFile(HANDLE h, const void* bytes, DWORD count, DWORD* written) {
  auto p = port(h);
  if (written) *written = 0;
  if (!p) return FALSE;
  if (count && !bytes) return fail(ERROR_INVALID_PARAMETER);
  COMMTIMEOUTS t;
  {
    std::lock_guard<std::mutex> g(p->lock);
    t = p->timeouts;
  }
  // With both values zero there is no limit, and the call waits until the tty has taken
  // everything.
  bool total = t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant;
  int64_t deadline = nowMs() + int64_t(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
  DWORD done = 0;
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (done < count) {
    int64_t wait = total ? (deadline - nowMs() < 0 ? 0 : deadline - nowMs()) : -1;
    // A time-out is not an error: the call returns TRUE, and only the written count shows that
    // bytes are left over.
    if (!waitFor(p->fd, POLLOUT, wait)) break;
    ssize_t r = ::write(p->fd, in + done, count - done);
    if (r > 0) {
      done += DWORD(r);
      continue;
    }
    // Goes back to poll with the time that is left, so retries do not renew the time-out.
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (written) *written = done;
    return fail(ERROR_GEN_FAILURE);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL BuildCommDCBA(LPCSTR text, DCB* dcb) {
  if (!text || !dcb) return fail(ERROR_INVALID_PARAMETER);
  std::string s = text;
  // A leading "COMn:" as the mode command takes it.
  size_t colon = s.find(':');
  // The prefix is removed only when it is a valid port name: "COM1:9600,n,8,1" leaves
  // "9600,n,8,1". Any other text before a colon stays and is left to the parsers.
  if (colon != std::string::npos && portNumber(s.substr(0, colon).c_str())) s = s.substr(colon + 1);
  // A single "=" anywhere selects the keyword form.
  bool ok = s.find('=') != std::string::npos ? buildKeywords(s, dcb) : buildShort(s, dcb);
  if (!ok) return fail(ERROR_INVALID_PARAMETER);
  dcb->DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL SetCommState(HANDLE h, const DCB* d) {
  auto p = port(h);
  if (!p) return FALSE;
  // These checks come before the tty is touched, and the ByteSize range also guards the index into
  // sizes below.
  if (!d || d->ByteSize < 5 || d->ByteSize > 8 || d->Parity > SPACEPARITY || d->StopBits > TWOSTOPBITS)
    return fail(ERROR_INVALID_PARAMETER);
  speed_t speed = 0;
  bool known = false;
  for (const SPEED_T& s : speeds)
    if (s.baud == d->BaudRate) speed = s.speed, known = true;
  if (!known) return fail(ERROR_INVALID_PARAMETER);
  termios t;
  // Starts from the current settings, so whatever is not set below stays as the tty has it.
  if (tcgetattr(p->fd, &t) != 0) return fail(ERROR_GEN_FAILURE);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // ByteSize 7 gives index 2, which is CS7.
  t.c_cflag |= sizes[d->ByteSize - 5];
  if (d->Parity == ODDPARITY) t.c_cflag |= PARENB | PARODD;
  if (d->Parity == EVENPARITY) t.c_cflag |= PARENB;
  // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space.
  if (d->Parity == MARKPARITY) t.c_cflag |= PARENB | PARODD | CMSPAR;
  if (d->Parity == SPACEPARITY) t.c_cflag |= PARENB | CMSPAR;
  if (d->Parity != NOPARITY && d->fParity) t.c_iflag |= INPCK;
  // termios has one flag for more than one stop bit, so 1.5 is set like 2 and GetCommState reads
  // it back as TWOSTOPBITS.
  if (d->StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
  // CRTSCTS switches both directions together, so either request turns on the pair, and
  // GetCommState then reports both.
  if (d->fOutxCtsFlow || d->fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  if (d->fOutX) t.c_iflag |= IXON;
  if (d->fInX) t.c_iflag |= IXOFF;
  // With both characters zero the tty keeps its own pair; if just one is given, the other gets its
  // default.
  if (d->XonChar || d->XoffChar) {
    t.c_cc[VSTART] = cc_t(d->XonChar ? d->XonChar : 0x11);
    t.c_cc[VSTOP] = cc_t(d->XoffChar ? d->XoffChar : 0x13);
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(p->fd, TCSANOW, &t) != 0) return fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL GetCommState(HANDLE h, DCB* d) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!d) return fail(ERROR_INVALID_PARAMETER);
  termios t;
  if (tcgetattr(p->fd, &t) != 0) return fail(ERROR_GEN_FAILURE);
  // Fields not filled below read as zero, including BaudRate when the tty runs at a speed missing
  // from the table.
  std::memset(d, 0, sizeof *d);
  d->DCBlength = sizeof(DCB);
  speed_t s = cfgetospeed(&t);
  for (const SPEED_T& e : speeds)
    if (e.speed == s) d->BaudRate = e.baud;
  tcflag_t size = t.c_cflag & CSIZE;
  d->ByteSize = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  if (!(t.c_cflag & PARENB)) d->Parity = NOPARITY;
  else if (t.c_cflag & CMSPAR) d->Parity = BYTE((t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY);
  else d->Parity = BYTE((t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY);
  d->fParity = (t.c_iflag & INPCK) ? 1 : 0;
  d->StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  d->fBinary = 1;
  bool rtscts = t.c_cflag & CRTSCTS;
  d->fOutxCtsFlow = rtscts;
  d->fRtsControl = rtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  d->fDtrControl = DTR_CONTROL_ENABLE;
  d->fOutX = (t.c_iflag & IXON) ? 1 : 0;
  d->fInX = (t.c_iflag & IXOFF) ? 1 : 0;
  d->XonChar = char(t.c_cc[VSTART]);
  d->XoffChar = char(t.c_cc[VSTOP]);
  d->XonLim = 2048;
  d->XoffLim = 512;
  return TRUE;
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  auto p = port(h);
  if (!p) return FALSE;
  if (flags & ~DWORD(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
    return fail(ERROR_INVALID_PARAMETER);
  bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT), tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
  // Abort and clear act alike here, as a flush of that direction. Flags 9 (PURGE_TXABORT and
  // PURGE_RXCLEAR) flush both queues, and flags 0 succeed without doing anything.
  if (rx || tx) tcflush(p->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(p->lock);
  p->timeouts = *timeouts;
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(p->lock);
  *timeouts = p->timeouts;
  return TRUE;
}

BOOL GetCommProperties(HANDLE h, COMMPROP* c) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!c) return fail(ERROR_INVALID_PARAMETER);
  std::memset(c, 0, sizeof *c);
  c->wPacketLength = sizeof(COMMPROP);
  c->wPacketVersion = 2;
  c->dwServiceMask = SP_SERIALCOMM;
  c->dwMaxTxQueue = 0;
  c->dwMaxRxQueue = 0;
  c->dwMaxBaud = BAUD_USER;
  c->dwProvSubType = PST_RS232;
  c->dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR |
                          PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
  c->dwSettableParams = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK | SP_RLSD;
  c->dwSettableBaud = BAUD_USER | 0x3ffff;
  c->wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
  c->wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE | PARITY_ODD | PARITY_EVEN |
                           PARITY_MARK | PARITY_SPACE;
  int queued = 0;
  // If a device does not answer one of these queries, that count stays 0 from the memset and the
  // call still succeeds.
  if (ioctl(p->fd, TIOCOUTQ, &queued) == 0) c->dwCurrentTxQueue = DWORD(queued);
  if (ioctl(p->fd, FIONREAD, &queued) == 0) c->dwCurrentRxQueue = DWORD(queued);
  return TRUE;
}

BOOL SetCommMask(HANDLE h, DWORD mask) {
  auto p = port(h);
  if (!p) return FALSE;
  // 0x1ff is all the EV_ bits of the header together, from EV_RXCHAR to EV_RING; a mask with any
  // other bit is refused and the old one stays.
  if (mask & ~DWORD(0x1ff)) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(p->lock);
  p->mask = mask;
  return TRUE;
}

BOOL GetCommMask(HANDLE h, DWORD* mask) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!mask) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(p->lock);
  *mask = p->mask;
  return TRUE;
}

BOOL GetCommModemStatus(HANDLE h, DWORD* status) {
  auto p = port(h);
  if (!p) return FALSE;
  if (!status) return fail(ERROR_INVALID_PARAMETER);
  int lines = 0;
  *status = 0;
  if (ioctl(p->fd, TIOCMGET, &lines) != 0) return TRUE;   // a device without modem lines
  if (lines & TIOCM_CTS) *status |= MS_CTS_ON;
  if (lines & TIOCM_DSR) *status |= MS_DSR_ON;
  if (lines & TIOCM_RNG) *status |= MS_RING_ON;
  if (lines & TIOCM_CAR) *status |= MS_RLSD_ON;
  return TRUE;
}
