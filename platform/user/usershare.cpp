// Top-level windows shared between the processes of one user. A sharing
// process takes each top-level window's id from the counter file of the
// window directory, records "<id>.win" (its pid) there and answers requests
// on its socket "<pid>.sock". A request is a header packet, then the data in
// packets of at most CHUNK bytes; the answer has the same form. Only integer
// messages, texts and WM_COPYDATA's bytes cross, so no peer can make this
// process read its own memory. A process started by a runtime process
// listens too, windows or not, so that its threads' queues can be posted to.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/user/usershare.h"
#include "platform/user/userpriv.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Lets processes of one user reach each other's top-level windows through handles made of a kind
// in the top four bits and a 28-bit id. On the calling side, the userForeign functions pack a
// request, find the owner's pid in the window directory, connect to its socket and wait for the
// answer. On the owning side, a listener thread gives each accepted connection its own thread,
// which runs requests through the ordinary window calls. The sharing state is guarded by
// shareLock, and the directory's files tie the processes together.
constexpr uint32_t ID_MASK = 0x0FFFFFFF;
constexpr size_t CHUNK = 32768;
// Bounds the data of a request and of an answer; a length from the peer is tested against it
// before memory is set aside.
constexpr uint32_t COPY_LIMIT = 16u << 20;

// These numbers cross the socket, so processes sharing windows must agree on them; changing an
// existing one breaks talk with a process built otherwise.
enum OP_T : uint32_t { OP_IS = 1, OP_CLASS, OP_THREAD, OP_SEND, OP_POST, OP_COPYDATA, OP_GETTEXT, OP_SETTEXT, OP_SHOW, OP_FOREGROUND, OP_THREAD_POST };

// Sent as raw bytes, 24 in length, with `len` bytes of data following. wp and lp are cut to 32
// bits on the way.
struct REQ_T {
  uint32_t op, hwnd, msg, wp, lp, len;
};
// `ok` says that the request was carried out, not that the window call succeeded; that call's own
// value is in `result`. `error` is for the caller's last error when `ok` is 0.
struct REP_T {
  uint32_t ok, result, error, len;
};

// Guards the sharing state below. startListening expects it to be held already.
std::mutex shareLock;
bool sharing = false;
std::string shareDir;
std::map<uint32_t, HWND> ownShared;   // id -> the window's own slot handle
// Set once and kept open for the life of the process, even when sharing is turned off.
int listenFd = -1;
std::string listenPath;
pid_t listenPid = 0;

// Each send makes one record: 40000 bytes go as the header, then 32768 and 7232. Empty data adds
// no record. MSG_NOSIGNAL turns a vanished peer into an error instead of a signal that would end
// the process.
bool sendAll(int fd, const void* head, size_t headLen, const std::string& data) {
  if (send(fd, head, headLen, MSG_NOSIGNAL) != ssize_t(headLen)) return false;
  for (size_t at = 0; at < data.size(); at += CHUNK) {
    size_t n = std::min(CHUNK, data.size() - at);
    if (send(fd, data.data() + at, n, MSG_NOSIGNAL) != ssize_t(n)) return false;
  }
  return true;
}

// Counterpart of sendAll, and must cut the data the same way. Callers check `len` against
// COPY_LIMIT first, as the whole buffer is allocated at once.
bool recvData(int fd, uint32_t len, std::string* data) {
  data->assign(len, '\0');
  for (size_t at = 0; at < len;) {
    // Each record holds one chunk; one longer than asked for is not ours.
    size_t want = std::min(CHUNK, size_t(len) - at);
    ssize_t n = recv(fd, &(*data)[at], want, MSG_TRUNC);
    if (n <= 0 || size_t(n) > want) return false;
    at += size_t(n);
  }
  return true;
}

std::string sockPath(const std::string& dir, long pid) { return dir + "/" + std::to_string(pid) + ".sock"; }
std::string winPath(const std::string& dir, uint32_t id) { return dir + "/" + std::to_string(id) + ".win"; }

// Limits messages to WM_CLOSE and the application-defined range, because a system message may
// carry a pointer that means nothing in another process. The sender tests it to fail early, and
// serve tests it again because the request comes from outside.
bool allowedSend(UINT m) { return m == WM_CLOSE || (m >= WM_USER && m <= WM_REGISTERED_LAST); }
bool allowedThreadPost(UINT m) { return m == WM_QUIT || (m >= WM_USER && m <= WM_REGISTERED_LAST); }

// Runs one request on this process's window; the window's thread handles
// what is sent, in the order it comes.
bool serve(const REQ_T& q, const std::string& data, REP_T* r, std::string* out) {
  // Returning false drops the connection without an answer, for requests that break the protocol.
  // A stale window or thread gets a proper answer with `ok` 0 and an error code.
  HWND h = q.hwnd;
  *r = REP_T{0, 0, 0, 0};
  // Handled before the window check, which would reject a thread id.
  if (q.op == OP_THREAD_POST) {   // `hwnd` holds the thread id
    if (!allowedThreadPost(q.msg)) return false;
    if (userPostThreadLocal(DWORD(q.hwnd), q.msg, q.wp, q.lp)) r->ok = r->result = 1;
    else r->error = ERROR_INVALID_THREAD_ID;
    return true;
  }
  // A peer can name windows only by shared handles, so one that was never shared cannot be reached
  // by its local handle.
  if (!IsWindow(h) || platSlotKindOf(h) != USER_HK_SHARED) {
    r->error = ERROR_INVALID_WINDOW_HANDLE;
    return true;
  }
  r->ok = 1;
  switch (q.op) {
    case OP_IS: r->result = 1; break;
    case OP_CLASS: {
      char buf[256];
      int n = GetClassNameA(h, buf, sizeof buf);
      out->assign(buf, size_t(std::max(n, 0)));
      break;
    }
    case OP_THREAD: r->result = GetWindowThreadProcessId(h, nullptr); break;
    case OP_SEND:
      if (!allowedSend(q.msg)) return false;
      // Called on the connection's thread, so the message is queued to the window's own thread and
      // this one waits for the result.
      r->result = uint32_t(SendMessageA(h, q.msg, q.wp, q.lp));
      break;
    case OP_POST:
      if (!allowedSend(q.msg)) return false;
      r->result = PostMessageA(h, q.msg, q.wp, q.lp);
      break;
    case OP_COPYDATA: {
      std::string copy = data;
      // The structure is rebuilt around a local copy, with the size taken from the bytes received.
      // The copy must outlive the send, which returns only when the message is done with.
      COPYDATASTRUCT cds{q.lp, DWORD(copy.size()), copy.empty() ? nullptr : &copy[0]};
      r->result = uint32_t(SendMessageA(h, WM_COPYDATA, q.wp, userPtrParam(&cds)));
      break;
    }
    case OP_GETTEXT: {
      // The size is the peer's, so it is capped before allocating. It counts the terminator: 10
      // fetches at most 9 characters.
      uint32_t size = std::min<uint32_t>(q.wp, COPY_LIMIT);
      std::string buf(size + 1, '\0');
      int n = size ? GetWindowTextA(h, &buf[0], int(size)) : 0;
      out->assign(buf.data(), size_t(std::max(n, 0)));
      r->result = uint32_t(out->size());
      break;
    }
    case OP_SETTEXT: {
      // The text is passed on as a C string, which an inner zero byte would cut short.
      if (data.find('\0') != std::string::npos) return false;
      r->result = SetWindowTextA(h, data.c_str());
      break;
    }
    case OP_SHOW: r->result = ShowWindow(h, int(q.wp)); break;
    case OP_FOREGROUND: r->result = SetForegroundWindow(h); break;
    default: return false;
  }
  // Set once `out` is final, since the peer reads exactly this many bytes after the header.
  r->len = uint32_t(out->size());
  return true;
}

// Owns `fd` and closes it on leaving. It takes requests until the peer closes or breaks the form,
// though requestPid sends just one per connection.
void serveConnection(int fd) {
  for (;;) {
    REQ_T q;
    ssize_t n = recv(fd, &q, sizeof q, MSG_TRUNC);   // the record's whole length
    if (n != ssize_t(sizeof q) || q.len > COPY_LIMIT) break;   // ended, or not one of our records
    std::string data, out;
    if (!recvData(fd, q.len, &data)) break;
    REP_T r;
    if (!serve(q, data, &r, &out)) break;
    if (!sendAll(fd, &r, sizeof r, out)) break;
  }
  close(fd);
}

void listenLoop(int fd) {
  for (;;) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // These concern a single call or a connection already gone, so listening goes on; another
      // error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      close(c);   // only processes of this user may talk to our windows
      continue;
    }
    // A request may block for as long as the window's thread takes, so it must not hold up the
    // accepting of others.
    std::thread(serveConnection, c).detach();
  }
}

// The next id of the counter file, under its lock; 0 when none can be had.
uint32_t nextId(const std::string& dir) {
  int fd = open((dir + "/counter").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  uint32_t id = 0;
  // The lock spans reading and writing back, so two processes cannot take the same number.
  if (flock(fd, LOCK_EX) == 0) {
    char buf[16] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    // A new, empty file counts as 0, so the first id is 1; a file holding 41 yields 42. Ids are
    // not reused, and past ID_MASK none is given.
    unsigned long last = n > 0 ? std::strtoul(buf, nullptr, 10) : 0;
    if (last < ID_MASK) {
      std::string next = std::to_string(last + 1);
      // The id counts only once it is fully written; otherwise a later caller could be given it
      // again.
      if (ftruncate(fd, 0) == 0 && pwrite(fd, next.data(), next.size(), 0) == ssize_t(next.size())) id = uint32_t(last + 1);
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return id;
}

// Lock held.
bool startListening(const std::string& dir) {
  if (listenFd >= 0) return true;
  std::string path = sockPath(dir, getpid());
  sockaddr_un addr{};
  // Equal length is refused too, as the terminating zero needs a byte.
  if (path.size() >= sizeof addr.sun_path) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());   // left by an ended process of the same pid
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  // Recorded only after bind and listen succeed, so a failed start can be tried again.
  listenFd = fd;
  listenPath = path;
  listenPid = getpid();
  // An ordinary exit takes its socket along (one killed leaves it to the
  // next process that finds it dead); a forked child's exit is not ours.
  std::atexit([] {
    if (getpid() == listenPid) unlink(listenPath.c_str());
  });
  std::thread(listenLoop, fd).detach();
  return true;
}

// Gives 0 for a missing, unreadable or empty record, which callers take as no owner.
long readPid(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[24] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 ? std::strtol(buf, nullptr, 10) : 0;
}

// Signal 0 only probes, and EPERM means that the process exists under another user. The pid > 0
// test matters because kill takes 0 and negative numbers as process groups.
bool alive(long pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Removes what an ended process left.
void forgetDead(const std::string& dir, uint32_t id, long pid) {
  unlink(winPath(dir, id).c_str());
  if (pid > 0) unlink(sockPath(dir, pid).c_str());
}

int connectTo(const std::string& dir, long pid) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  std::string path = sockPath(dir, pid);
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for the answer, running what other threads or processes send to
// this thread meanwhile; false when the peer went or the time ran out.
bool awaitAnswer(int fd, DWORD timeout) {
  uint64_t start = GetTickCount64();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 20 ms so that messages sent to this thread still run. Without that, two
    // processes sending to each other would wait forever. The time limit is tested after a slice,
    // so even a timeout of 0 allows one.
    int n = poll(&p, 1, 20);
    // A hangup also ends the wait; the caller's recv then fails.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    userRunSent();
    if (timeout != INFINITE && GetTickCount64() - start >= timeout) return false;
  }
}

// Sends one request to the process `pid` and takes its answer; false with
// the last error set (`gone` when the peer is not there).
bool requestPid(const std::string& dir, long pid, const REQ_T& q, const std::string& data, REP_T* r, std::string* out,
                DWORD timeout, DWORD gone, bool checkPeer, int* connectErrno) {
  int fd = connectTo(dir, pid);
  // Only a failed connection leaves connectErrno nonzero, which is how `request` tells a missing
  // listener from a slow or failing one.
  if (fd < 0) {
    *connectErrno = errno;
    SetLastError(gone);
    return false;
  }
  *connectErrno = 0;
  if (checkPeer) {
    // The socket must be the process's own, of this user.
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid() || cred.pid != pid) {
      close(fd);
      SetLastError(gone);
      return false;
    }
  }
  // The order matters: the answer's length is checked before recvData allocates for it.
  bool ok = sendAll(fd, &q, sizeof q, data) && awaitAnswer(fd, timeout) &&
            recv(fd, r, sizeof *r, MSG_TRUNC) == ssize_t(sizeof *r) && r->len <= COPY_LIMIT && recvData(fd, r->len, out);
  close(fd);
  if (!ok) {
    // A timeout is reported only if one was set and the peer still lives; otherwise it counts as
    // gone.
    SetLastError(timeout != INFINITE && alive(pid) ? ERROR_TIMEOUT : gone);
    return false;
  }
  if (!r->ok) {
    SetLastError(r->error ? r->error : gone);
    return false;
  }
  return true;
}

bool request(HWND h, const REQ_T& q, const std::string& data, REP_T* r, std::string* out, DWORD timeout = INFINITE) {
  std::string dir;
  if (!platWindowDirectory(&dir)) return false;
  uint32_t id = h & ID_MASK;
  long pid = readPid(winPath(dir, id));
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  int connectErrno = 0;
  bool ok = requestPid(dir, pid, q, data, r, out, timeout, ERROR_INVALID_WINDOW_HANDLE, false, &connectErrno);
  // The record is removed only when connecting failed and the owner is dead or its socket has no
  // listener. A timeout must not remove it, as the window may merely be busy.
  if (!ok && connectErrno && (!alive(pid) || connectErrno == ECONNREFUSED || connectErrno == ENOENT))
    forgetDead(dir, id, pid);
  return ok;
}

// The process a thread id belongs to, from its status; 0 when none.
long threadOwner(DWORD thread) {
  if (thread == 0 || pid_t(thread) <= 0) return 0;
  std::string path = "/proc/" + std::to_string(thread) + "/status";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[2048];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The leading newline ties the match to the start of a line. The six characters of the pattern
  // are skipped, so "Tgid:" followed by a tab and 812 gives 812.
  const char* tgid = std::strstr(buf, "\nTgid:");
  return tgid ? std::strtol(tgid + 6, nullptr, 10) : 0;
}

// A post waits for the peer's receipt no longer than this.
constexpr DWORD THREAD_POST_WAIT_MS = 30000;
}  // namespace

uint32_t platSlotKindOf(HWND h) { return uint32_t(h) >> 28; }

// Turning sharing off only stops new windows from being adopted; those already shared stay
// reachable.
BOOL platWindowsShare(BOOL share) {
  std::lock_guard<std::mutex> g(shareLock);
  if (!share) {
    sharing = false;
    return TRUE;
  }
  // shareDir is filled only after listening has started, so it also marks the setup as done and a
  // failed attempt is repeated next time.
  if (shareDir.empty()) {
    std::string dir;
    if (!platWindowDirectory(&dir)) return FALSE;
    if (!startListening(dir)) {
      platSetLastErrorFromErrno(errno);
      return FALSE;
    }
    shareDir = dir;
  }
  sharing = true;
  return TRUE;
}

// On failure the local handle comes back, so the window still works, unshared. An id taken before
// the failure is simply lost.
HWND userShareAdopt(HWND local) {
  std::lock_guard<std::mutex> g(shareLock);
  if (!sharing) return local;
  uint32_t id = nextId(shareDir);
  if (!id) return local;
  std::string path = winPath(shareDir, id);
  // O_EXCL refuses an id that already has a record, so another window's is not overwritten.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return local;
  std::string pid = std::to_string(getpid()) + "\n";
  bool ok = write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    return local;
  }
  ownShared[id] = local;
  return HWND((USER_HK_SHARED << 28) | id);
}

// Looks only at the id bits and ignores the kind, so a caller must test the kind itself, as
// userIsForeign does.
HWND userShareLocal(HWND h) {
  std::lock_guard<std::mutex> g(shareLock);
  auto it = ownShared.find(h & ID_MASK);
  return it == ownShared.end() ? 0 : it->second;
}

void userShareForget(HWND h) {
  std::lock_guard<std::mutex> g(shareLock);
  // Unlinks only an id found in this process's own map, which leaves other processes' records
  // alone.
  if (ownShared.erase(h & ID_MASK)) unlink(winPath(shareDir, h & ID_MASK).c_str());
}

// Says only that the handle is of the shared kind and not ours; whether the window exists takes a
// request to learn.
bool userIsForeign(HWND h) { return platSlotKindOf(h) == USER_HK_SHARED && !userShareLocal(h); }

std::vector<HWND> userForeignWindows() {
  std::vector<HWND> list;
  std::string dir;
  if (!platWindowDirectory(&dir)) return list;
  std::vector<std::pair<uint32_t, long>> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      unsigned long id = std::strtoul(e->d_name, &end, 10);
      // "12.win" passes with id 12, while "812.sock" fails on its ending and "counter" on its zero
      // number.
      if (!id || id > ID_MASK || std::strcmp(end, ".win") != 0) continue;
      found.emplace_back(uint32_t(id), 0);
    }
    closedir(d);
  }
  // Directory order is arbitrary; sorting by id gives the order in which the ids were handed out.
  std::sort(found.begin(), found.end());
  for (auto& f : found) {
    long pid = readPid(winPath(dir, f.first));
    if (pid == getpid()) continue;
    if (!alive(pid)) {
      // Listing doubles as cleanup of records whose process has ended.
      forgetDead(dir, f.first, pid);
      continue;
    }
    list.push_back(HWND((USER_HK_SHARED << 28) | f.first));
  }
  return list;
}

// Common path of the window calls below. A result of 0 may be genuine, so only `ok` tells failure;
// without `out` the returned bytes are dropped.
LRESULT userForeignCall(HWND h, UINT op, UINT m, WPARAM wp, LPARAM lp, const std::string& data, std::string* out,
                        bool* ok, DWORD timeout) {
  REQ_T q{op, uint32_t(h), m, uint32_t(wp), uint32_t(lp), uint32_t(data.size())};
  REP_T r{};
  std::string reply;
  *ok = request(h, q, data, &r, out ? out : &reply, timeout);
  return *ok ? LRESULT(r.result) : 0;
}

LRESULT userForeignSend(HWND h, UINT m, WPARAM wp, LPARAM lp, DWORD timeout, bool* ok) {
  *ok = false;
  // The three messages with pointers are turned into requests that carry the bytes themselves.
  // They must come before the allowedSend test, which would refuse them.
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds || (cds->cbData && !cds->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (cds->cbData > COPY_LIMIT) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::string data(static_cast<const char*>(cds->lpData), cds->cbData);
    return userForeignCall(h, OP_COPYDATA, 0, wp, LPARAM(cds->dwData), data, nullptr, ok, timeout);
  }
  if (m == WM_SETTEXT) {
    const char* text = reinterpret_cast<const char*>(lp);
    return userForeignCall(h, OP_SETTEXT, 0, 0, 0, text ? text : "", nullptr, ok, timeout);
  }
  if (m == WM_GETTEXT) {
    char* buf = reinterpret_cast<char*>(lp);
    if (!buf || !wp) return 0;
    std::string out;
    userForeignCall(h, OP_GETTEXT, 0, wp, 0, "", &out, ok, timeout);
    if (!*ok) return 0;
    // Cut again on this side, because the length comes from another process and the caller's
    // buffer holds only `wp` bytes with the terminator.
    size_t n = std::min(out.size(), size_t(wp - 1));
    std::memcpy(buf, out.data(), n);
    buf[n] = 0;
    return LRESULT(n);
  }
  if (!allowedSend(m)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return userForeignCall(h, OP_SEND, m, wp, lp, "", nullptr, ok, timeout);
}

// Waits for the owner to confirm that the message was queued, not for it to be handled.
BOOL userForeignPost(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (!allowedSend(m)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  bool ok;
  return BOOL(userForeignCall(h, OP_POST, m, wp, lp, "", nullptr, &ok, INFINITE));
}

// Asks the owner itself, so a record left by a dead process does not count as a window.
bool userForeignIs(HWND h) {
  bool ok;
  return userForeignCall(h, OP_IS, 0, 0, 0, "", nullptr, &ok, INFINITE) != 0;
}

int userForeignClass(HWND h, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string out;
  bool ok;
  userForeignCall(h, OP_CLASS, 0, 0, 0, "", &out, &ok, INFINITE);
  if (!ok) return 0;
  size_t n = std::min(out.size(), size_t(size - 1));
  std::memcpy(buffer, out.data(), n);
  buffer[n] = 0;
  return int(n);
}

DWORD userForeignThread(HWND h, LPDWORD processId) {
  bool ok;
  DWORD t = DWORD(userForeignCall(h, OP_THREAD, 0, 0, 0, "", nullptr, &ok, INFINITE));
  if (ok && processId) {
    std::string dir;
    // The process id comes from the window's record, as the answer carries only the thread.
    if (platWindowDirectory(&dir)) *processId = DWORD(readPid(winPath(dir, h & ID_MASK)));
  }
  return ok ? t : 0;
}

BOOL userForeignShow(HWND h, int cmd) {
  bool ok;
  return BOOL(userForeignCall(h, OP_SHOW, 0, WPARAM(cmd), 0, "", nullptr, &ok, INFINITE));
}

BOOL userForeignForeground(HWND h) {
  bool ok;
  return BOOL(userForeignCall(h, OP_FOREGROUND, 0, 0, 0, "", nullptr, &ok, INFINITE));
}

// Opens the socket without turning sharing on, so new windows stay local; a later platWindowsShare
// finds the listener already running.
void userShareListen() {
  std::lock_guard<std::mutex> g(shareLock);
  std::string dir;
  if (listenFd < 0 && platWindowDirectory(&dir)) startListening(dir);
}

BOOL userForeignThreadPost(DWORD thread, UINT m, WPARAM wp, LPARAM lp) {
  long pid = threadOwner(thread);
  std::string dir;
  // A thread of this process is refused here, since this path is only for other processes.
  if (pid <= 0 || pid == getpid() || !platWindowDirectory(&dir)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  if (!allowedThreadPost(m)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  REQ_T q{OP_THREAD_POST, uint32_t(thread), m, uint32_t(wp), uint32_t(lp), 0};
  REP_T r{};
  std::string out;
  int connectErrno = 0;
  // The peer is checked because its socket was found by pid alone, and a leftover one may belong
  // to another process.
  if (!requestPid(dir, pid, q, "", &r, &out, THREAD_POST_WAIT_MS, ERROR_INVALID_THREAD_ID, true, &connectErrno)) {
    if (GetLastError() != ERROR_TIMEOUT) SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}
