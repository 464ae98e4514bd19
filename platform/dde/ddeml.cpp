// DDE management calls over Unix sockets (see ddeml.h).
//
// A connection carries frames: a 32-bit length of what follows, then the
// kind, a transaction id, a status word, two names (16-bit length and
// bytes) and data (32-bit length and bytes). A frame that does not parse
// drops the connection.
#include "platform/dde/ddeml.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/process/winprocess.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"

namespace {
// Kinds 1 to 10 travel on the socket and are the range parse accepts, so a peer cannot send
// F_ACCEPTED or F_CLOSED; those two come from acceptLoop and readLoop.
enum : uint8_t {
  F_CONNECT = 1, F_CONNECT_REPLY = 2, F_REQUEST = 3, F_POKE = 4, F_EXECUTE = 5, F_ADVSTART = 6, F_ADVSTOP = 7,
  F_REPLY = 8, F_ADVDATA = 9, F_DISCONNECT = 10,
  // Only posted within the process.
  F_ACCEPTED = 100, F_CLOSED = 101,
};
enum : uint32_t { FRAME_MAX = 16u << 20, CONNECT_WAIT_MS = 30000 };
const UINT WM_DDE_FRAME = WM_APP + 0x3DE;
const char* const WINDOW_CLASS = "VxDdeInstance";

// The numeric fields change meaning with the kind. In a transaction, status is the clipboard
// format; in a reply it is the acknowledgement. In F_ACCEPTED, id is the new socket and status the
// service's string handle; in F_CLOSED, a nonzero status means a malformed frame.
struct FRAME_T {
  uint32_t conv = 0;       // the conversation it came on
  uint8_t kind = 0;
  uint32_t id = 0, status = 0;
  std::string a, b, data;
};

struct CONV_T;
struct INSTANCE_T {
  DWORD id = 0;
  DWORD thread = 0;
  HWND window = 0;
  PFNCALLBACK callback = nullptr;
  UINT lastError = 0;
  struct SERVICE_T {
    HSZ name;
    int fd;
    std::string path;
  };
  // Changed and copied under the state lock, because the acceptor thread reads it while the
  // instance's thread registers and unregisters names.
  std::vector<SERVICE_T> services;
  // A pipe that interrupts the acceptor's poll: the byte 'w' makes it rebuild its socket list, 'q'
  // makes it end.
  int wake[2] = {-1, -1};
  std::thread acceptor;
  uint32_t nextSocket = 0;
};

struct REPLY_T {
  bool done = false;
  uint32_t status = 0;
  std::string data;
};

struct CONV_T {
  HCONV id = 0;
  DWORD instance = 0;
  int fd = -1;
  // closing is set by dropConv; it makes windowProc ignore frames still queued for the
  // conversation and makes waitReply give up.
  bool server = false, connected = false, closing = false;
  HSZ service = 0, topic = 0;
  std::thread reader;
  // Held while a whole frame is sent, so that frames from different callers cannot interleave on
  // the socket.
  std::mutex writeLock;
  std::set<std::string> advise;                 // server: items the client watches (lower case)
  std::map<uint32_t, REPLY_T> replies;          // client: transactions waiting
  std::map<uint32_t, std::pair<UINT, HSZ>> async;   // client: asynchronous ones (type, item)
  uint32_t nextId = 1;
};

struct DATA_T {
  std::string bytes;
  HSZ item = 0;
  UINT format = 0;
};

// The lock is recursive because its holders call helpers that take it again, as DdeNameService
// does through DdeCmpStringHandles and nameOf. The handle counters start above zero, which leaves
// 0 free to mean "none".
struct STATE_T {
  std::recursive_mutex lock;
  std::map<DWORD, std::shared_ptr<INSTANCE_T>> instances;
  std::map<HCONV, std::shared_ptr<CONV_T>> convs;
  std::map<HSZ, std::pair<std::string, int>> strings;   // name, references
  std::map<HDDEDATA, DATA_T> data;
  DWORD nextInstance = 1;
  HCONV nextConv = 0x100;
  HSZ nextString = 0xC000;
  HDDEDATA nextData = 0x200;
  bool classRegistered = false;
};
STATE_T& st() {
  // Allocated once and not destroyed, so threads still running at process exit do not meet a
  // destroyed lock or map.
  static STATE_T* s = new STATE_T;
  return *s;
}
using GUARD = std::lock_guard<std::recursive_mutex>;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The shared pointer keeps the instance alive after the lock is released, even if a callback
// uninitialises it meanwhile.
std::shared_ptr<INSTANCE_T> instanceOf(DWORD id) {
  GUARD g(st().lock);
  auto it = st().instances.find(id);
  return it == st().instances.end() ? nullptr : it->second;
}
std::shared_ptr<CONV_T> convOf(HCONV id) {
  GUARD g(st().lock);
  auto it = st().convs.find(id);
  return it == st().convs.end() ? nullptr : it->second;
}
void setError(DWORD instance, UINT code) {
  if (auto i = instanceOf(instance)) i->lastError = code;
}
std::string nameOf(HSZ h) {
  GUARD g(st().lock);
  auto it = st().strings.find(h);
  return it == st().strings.end() ? std::string() : it->second.first;
}
// Finds a name without regard to case and adds a reference, or makes a new entry with one. If
// "Prices" got 0xC000, a later "PRICES" also gets 0xC000, the count becomes 2 and the spelling
// stays "Prices". Each call needs a matching DdeFreeStringHandle.
HSZ makeString(const std::string& name) {
  GUARD g(st().lock);
  for (auto& [h, e] : st().strings)
    if (lower(e.first) == lower(name)) {
      ++e.second;
      return h;
    }
  HSZ h = st().nextString++;
  st().strings[h] = {name, 1};
  return h;
}
HDDEDATA makeData(const std::string& bytes, HSZ item, UINT format) {
  GUARD g(st().lock);
  HDDEDATA h = st().nextData++;
  st().data[h] = {bytes, item, format};
  return h;
}
std::string dataBytes(HDDEDATA h) {
  GUARD g(st().lock);
  auto it = st().data.find(h);
  return it == st().data.end() ? std::string() : it->second.bytes;
}

// ---- The private directory and socket names ----
std::string socketDir() {
  if (const char* d = std::getenv("VX_DDE_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::string(x) + "/vxdde";
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/vxdde-" + std::to_string(getuid());
}

// The directory, made when missing; false when it is not the user's own
// or others may enter it.
bool privateDir(std::string* dir) {
  *dir = socketDir();
  // The result is ignored because the directory usually exists already; the check below decides
  // whichever way it came to be.
  mkdir(dir->c_str(), 0700);
  struct stat s;
  // lstat does not follow a symbolic link, so a link in the directory's place fails S_ISDIR. Any
  // group or other permission bit also refuses it: mode 0750 leaves 050 after the mask.
  return lstat(dir->c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == getuid() && (s.st_mode & 077) == 0;
}

// A service name as a file name: lower case, and any byte but a letter, a
// digit, '-' and '_' as %XX.
std::string fileName(const std::string& service) {
  // "My App" becomes "my%20app". Since '/' and '@' are escaped too, the name stays one path
  // component and the '@' that DdeNameService adds is the only one in the socket's name.
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : lower(service)) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool peerIsUser(int fd) {
  ucred c{};
  socklen_t n = sizeof c;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == getuid();
}

// ---- Frames ----
void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
// Builds the complete frame before sending. A request for item "price" has a body of 1+4+4+2+5+2+4
// = 22 bytes, so the prefix holds 22 and 26 bytes go out. Returns false for oversized fields or a
// failed send.
bool sendFrame(CONV_T& c, uint8_t kind, uint32_t id, uint32_t status, const std::string& a = "",
               const std::string& b = "", const std::string& data = "") {
  if (a.size() > 0xFFFF || b.size() > 0xFFFF || data.size() > FRAME_MAX - 64) return false;
  std::string body(1, char(kind));
  put32(body, id);
  put32(body, status);
  uint16_t n = uint16_t(a.size());
  body.append(reinterpret_cast<const char*>(&n), 2).append(a);
  n = uint16_t(b.size());
  body.append(reinterpret_cast<const char*>(&n), 2).append(b);
  put32(body, uint32_t(data.size()));
  body += data;
  std::string frame;
  put32(frame, uint32_t(body.size()));
  frame += body;
  std::lock_guard<std::mutex> g(c.writeLock);
  size_t done = 0;
  while (done < frame.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an error return instead of a SIGPIPE that would end the process.
    ssize_t r = send(c.fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// Returns true only when all n bytes have arrived; the end of the stream counts as failure even
// after a partial read.
bool readAll(int fd, void* into, size_t n) {
  auto* p = static_cast<char*>(into);
  while (n) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Each length is checked against the bytes left before anything is copied. `at` never passes
// body.size(), so the subtraction cannot wrap.
bool parse(const std::string& body, FRAME_T* f) {
  size_t at = 0;
  auto take = [&](void* into, size_t n) {
    if (body.size() - at < n) return false;
    std::memcpy(into, body.data() + at, n);
    at += n;
    return true;
  };
  auto text = [&](std::string* s, size_t n) {
    if (body.size() - at < n) return false;
    s->assign(body, at, n);
    at += n;
    return true;
  };
  uint16_t la = 0, lb = 0;
  uint32_t ld = 0;
  if (!take(&f->kind, 1) || !take(&f->id, 4) || !take(&f->status, 4) || !take(&la, 2) || !text(&f->a, la) ||
      !take(&lb, 2) || !text(&f->b, lb) || !take(&ld, 4) || !text(&f->data, ld))
    return false;
  // Bytes left over after the last field make the frame invalid, as does a kind outside the socket
  // range.
  return at == body.size() && f->kind >= F_CONNECT && f->kind <= F_DISCONNECT;
}

// Passes ownership of the frame to windowProc through the message; if it cannot be posted, it is
// deleted here.
void post(HWND window, FRAME_T* f) {
  if (!PostMessageA(window, WM_DDE_FRAME, 0, LPARAM(reinterpret_cast<intptr_t>(f)))) delete f;
}

// Reads a connection's frames and posts them to the instance's window;
// the end of the connection (or a frame that does not parse) posts F_CLOSED.
void readLoop(int fd, HCONV conv, HWND window) {
  bool malformed = false;
  for (;;) {
    uint32_t n = 0;
    if (!readAll(fd, &n, 4)) break;
    // Checked before the body is allocated, so a bad prefix cannot demand more than FRAME_MAX
    // bytes.
    if (n == 0 || n > FRAME_MAX) {
      malformed = true;
      break;
    }
    std::string body(n, '\0');
    if (!readAll(fd, body.data(), n)) break;
    auto* f = new FRAME_T;
    if (!parse(body, f)) {
      delete f;
      malformed = true;
      break;
    }
    f->conv = conv;
    post(window, f);
  }
  // Posted last, whatever ended the loop, so the window handles all earlier frames of this
  // connection before its end.
  auto* f = new FRAME_T;
  f->conv = conv;
  f->kind = F_CLOSED;
  f->status = malformed;   // the peer is told before the connection goes
  post(window, f);
}

// Takes over the socket and one reference each to service and topic; dropConv gives all three
// back.
std::shared_ptr<CONV_T> newConv(DWORD instance, int fd, bool server, HSZ service, HSZ topic, HWND window) {
  auto c = std::make_shared<CONV_T>();
  c->instance = instance;
  c->fd = fd;
  c->server = server;
  c->service = service;
  c->topic = topic;
  {
    GUARD g(st().lock);
    c->id = st().nextConv++;
    st().convs[c->id] = c;
  }
  // Started only after the conversation is in the table, so that windowProc can find it when the
  // first frame arrives.
  c->reader = std::thread(readLoop, fd, c->id, window);
  return c;
}

// Ends a conversation: the socket shuts, the reader stops, the handle goes.
void dropConv(const std::shared_ptr<CONV_T>& c) {
  {
    // Once the entry is gone, convOf no longer finds the handle, and windowProc discards frames
    // that are still queued.
    GUARD g(st().lock);
    st().convs.erase(c->id);
  }
  c->closing = true;
  // Shutting the socket down wakes a reader blocked in recv, without which the join below could
  // wait forever. The descriptor is closed only after the join, so its number cannot be reused
  // while the reader still uses it.
  shutdown(c->fd, SHUT_RDWR);
  if (c->reader.joinable()) {
    if (c->reader.get_id() == std::this_thread::get_id()) c->reader.detach();
    else c->reader.join();
  }
  close(c->fd);
  c->fd = -1;
  if (c->service) DdeFreeStringHandle(c->instance, c->service);
  if (c->topic) DdeFreeStringHandle(c->instance, c->topic);
  c->service = c->topic = 0;
}

// Without a callback the answer is 0, which refuses a connect and leaves a transaction
// unacknowledged.
HDDEDATA call(INSTANCE_T& i, UINT type, UINT format, HCONV conv, HSZ h1, HSZ h2, HDDEDATA data, ULONG_PTR d1,
              ULONG_PTR d2) {
  return i.callback ? i.callback(type, format, conv, h1, h2, data, d1, d2) : 0;
}

// What the server end does with a frame.
void serverFrame(INSTANCE_T& i, const std::shared_ptr<CONV_T>& c, const FRAME_T& f) {
  // Transactions come only on an accepted conversation, and it is accepted
  // once; a peer that does otherwise is cut off.
  bool ending = f.kind == F_DISCONNECT || f.kind == F_CLOSED;
  // F_CONNECT is in turn only while unconnected, and the transactions only once connected. A
  // request before acceptance gives false != false, so it is out of turn and becomes kind 0, which
  // lands in the default case.
  bool inTurn = ending || (f.kind == F_CONNECT) != c->connected;
  switch (inTurn ? f.kind : uint8_t(0)) {
    case F_CONNECT: {
      HSZ topic = f.a.empty() ? 0 : makeString(f.a);
      bool named = f.b.empty() || lower(f.b) == lower(nameOf(c->service));
      // The conversation argument is 0 because nothing is accepted yet; the callback sees the real
      // handle first in XTYP_CONNECT_CONFIRM. A topic of 0 tells it that the client named none.
      bool ok = named && call(i, XTYP_CONNECT, 0, 0, topic, c->service, 0, 0, 0) != 0;
      if (ok && !topic) topic = makeString("");
      // Stored before the outcome is known, so that dropConv also releases the topic's reference
      // when the connect is refused.
      c->topic = topic;
      // The reply carries the actual topic and service, from which a client that left either empty
      // learns the names.
      if (!ok || !sendFrame(*c, F_CONNECT_REPLY, f.id, 1, nameOf(topic), nameOf(c->service))) {
        sendFrame(*c, F_CONNECT_REPLY, f.id, 0);
        dropConv(c);
        return;
      }
      // Set before the confirm callback, so that a DdePostAdvise made inside it already counts
      // this conversation.
      c->connected = true;
      call(i, XTYP_CONNECT_CONFIRM, 0, c->id, topic, c->service, 0, 0, 0);
      return;
    }
    case F_REQUEST: {
      if (f.status != CF_TEXT) {
        sendFrame(*c, F_REPLY, f.id, 0);
        return;
      }
      HSZ item = makeString(f.a);
      HDDEDATA h = call(i, XTYP_REQUEST, CF_TEXT, c->id, c->topic, item, 0, 0, 0);
      if (h) sendFrame(*c, F_REPLY, f.id, DDE_FACK, "", "", dataBytes(h));
      else sendFrame(*c, F_REPLY, f.id, 0);
      // The callback's handle is used up by the reply: its bytes have been copied into the frame,
      // and the handle is freed here.
      if (h) DdeFreeDataHandle(h);
      DdeFreeStringHandle(i.id, item);
      return;
    }
    case F_POKE: case F_EXECUTE: {
      if (f.kind == F_POKE && f.status != CF_TEXT) {
        sendFrame(*c, F_REPLY, f.id, 0);
        return;
      }
      HSZ item = f.kind == F_POKE ? makeString(f.a) : 0;
      // The handle lives only for the callback, which must copy what it wants to keep with
      // DdeGetData.
      HDDEDATA d = makeData(f.data, item, f.kind == F_POKE ? CF_TEXT : 0);
      HDDEDATA r = call(i, f.kind == F_POKE ? XTYP_POKE : XTYP_EXECUTE, f.kind == F_POKE ? CF_TEXT : 0, c->id,
                        c->topic, item, d, 0, 0);
      DdeFreeDataHandle(d);
      if (item) DdeFreeStringHandle(i.id, item);
      // Only the DDE_FACK bit reaches the client: an answer of 0x8001 is sent as 0x8000, and an
      // answer of 1 as 0.
      sendFrame(*c, F_REPLY, f.id, (r & DDE_FACK) ? DDE_FACK : 0);
      return;
    }
    case F_ADVSTART: {
      if (f.status != CF_TEXT) {
        sendFrame(*c, F_REPLY, f.id, 0);
        return;
      }
      HSZ item = makeString(f.a);
      bool ok = call(i, XTYP_ADVSTART, CF_TEXT, c->id, c->topic, item, 0, 0, 0) != 0;
      // Kept in lower case because DdePostAdvise looks items up that way; an item the callback
      // refuses is not added.
      if (ok) c->advise.insert(lower(f.a));
      DdeFreeStringHandle(i.id, item);
      sendFrame(*c, F_REPLY, f.id, ok ? DDE_FACK : 0);
      return;
    }
    case F_ADVSTOP: {
      HSZ item = f.a.empty() ? 0 : makeString(f.a);
      // An empty item stops every advise loop of the conversation.
      if (f.a.empty()) c->advise.clear();
      else c->advise.erase(lower(f.a));
      call(i, XTYP_ADVSTOP, CF_TEXT, c->id, c->topic, item, 0, 0, 0);
      if (item) DdeFreeStringHandle(i.id, item);
      sendFrame(*c, F_REPLY, f.id, DDE_FACK);
      return;
    }
    default:
      // A frame a server never gets ends the conversation.
      sendFrame(*c, F_DISCONNECT, 0, 0);
      [[fallthrough]];
    case F_DISCONNECT: case F_CLOSED:
      // The peer is told only when its frame was malformed; after an ordinary end of the
      // connection nobody is left to read it. Frames from the default case are never F_CLOSED, so
      // they do not send this twice.
      if (f.kind == F_CLOSED && f.status) sendFrame(*c, F_DISCONNECT, 0, 0);
      // A conversation that was never accepted ends without a callback, because the program was
      // never given its handle.
      if (c->connected) call(i, XTYP_DISCONNECT, 0, c->id, 0, 0, 0, 0, 0);
      dropConv(c);
      return;
  }
}

void clientFrame(INSTANCE_T& i, const std::shared_ptr<CONV_T>& c, const FRAME_T& f) {
  switch (f.kind) {
    case F_CONNECT_REPLY: case F_REPLY: {
      // An asynchronous transaction is reported through the callback; other replies are stored for
      // waitReply, which is further up the stack.
      auto a = c->async.find(f.id);
      if (a != c->async.end()) {
        auto [type, item] = a->second;
        // Type and item are copied and the entry removed before the callback runs, since the
        // callback may start transactions that change the map.
        c->async.erase(a);
        HDDEDATA d = type == XTYP_REQUEST && (f.status & DDE_FACK) ? makeData(f.data, item, CF_TEXT) : 0;
        call(i, XTYP_XACT_COMPLETE, CF_TEXT, c->id, c->topic, item, d, f.id, f.status);
        if (d) DdeFreeDataHandle(d);
        return;
      }
      REPLY_T& r = c->replies[f.id];
      r.done = true;
      r.status = f.status;
      // Both names share the one data field: topic, a NUL, then service. connectOne splits them at
      // the first NUL.
      r.data = f.kind == F_CONNECT_REPLY ? f.a + '\0' + f.b : f.data;
      return;
    }
    case F_ADVDATA: {
      HSZ item = makeString(f.a);
      HDDEDATA d = makeData(f.data, item, CF_TEXT);
      if (c->connected) call(i, XTYP_ADVDATA, CF_TEXT, c->id, c->topic, item, d, 0, 0);
      DdeFreeDataHandle(d);
      DdeFreeStringHandle(i.id, item);
      return;
    }
    default:
      sendFrame(*c, F_DISCONNECT, 0, 0);
      [[fallthrough]];
    case F_DISCONNECT: case F_CLOSED: {
      if (f.kind == F_CLOSED && f.status) sendFrame(*c, F_DISCONNECT, 0, 0);
      bool was = c->connected;
      // Cleared before the callback, so that a transaction attempted from inside it is refused at
      // once instead of waiting for an ended peer.
      c->connected = false;
      if (was) call(i, XTYP_DISCONNECT, 0, c->id, 0, 0, 0, 0, 0);
      dropConv(c);
      return;
    }
  }
}

// Runs on the thread that owns the window and brings the other threads' frames into the
// conversations. It takes ownership of the frame, which is freed on every return.
LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DDE_FRAME) return DefWindowProcA(hwnd, message, wParam, lParam);
  std::unique_ptr<FRAME_T> f(reinterpret_cast<FRAME_T*>(intptr_t(lParam)));
  std::shared_ptr<INSTANCE_T> i;
  {
    GUARD g(st().lock);
    for (auto& [id, inst] : st().instances)
      if (inst->window == hwnd) i = inst;
  }
  if (!i) {
    // The frame holds an open socket that no conversation owns yet, so it must be closed here or
    // it would leak.
    if (f->kind == F_ACCEPTED) close(int(f->id));
    return 0;
  }
  if (f->kind == F_ACCEPTED) {
    // makeString adds a reference for the conversation, separate from the one the service entry
    // holds. The topic stays 0 until F_CONNECT brings it.
    newConv(i->id, int(f->id), true, makeString(nameOf(HSZ(f->status))), 0, i->window);
    return 0;
  }
  auto c = convOf(f->conv);
  if (!c || c->closing) return 0;
  if (c->server) serverFrame(*i, c, *f);
  else clientFrame(*i, c, *f);
  return 0;
}

// Accepts connections on the instance's service sockets and posts each to
// the instance's window; a peer of another user is refused.
void acceptLoop(std::shared_ptr<INSTANCE_T> i) {
  for (;;) {
    // Entry 0 is the wake pipe; from 1 on, fds and names run in parallel, so index k gives both
    // the socket and its service.
    std::vector<pollfd> fds{{i->wake[0], POLLIN, 0}};
    std::vector<HSZ> names{0};
    {
      // The lock covers only the copying. Holding it during poll, which waits without limit, would
      // block every other DDE call.
      GUARD g(st().lock);
      for (const auto& s : i->services) {
        fds.push_back({s.fd, POLLIN, 0});
        names.push_back(s.name);
      }
    }
    if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      char b[16];
      ssize_t r = read(i->wake[0], b, sizeof b);
      if (r == 1 && b[0] == 'q') return;
      if (r <= 0) return;
      // One read may return several wake bytes, for example 'w' followed by 'q', so the whole
      // buffer is searched for the quit byte.
      if (std::memchr(b, 'q', size_t(r))) return;
      continue;
    }
    for (size_t k = 1; k < fds.size(); ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      int fd = accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!peerIsUser(fd)) {
        close(fd);
        continue;
      }
      auto* f = new FRAME_T;
      f->kind = F_ACCEPTED;
      f->id = uint32_t(fd);
      f->status = names[k];
      // On success windowProc owns both the frame and the socket; on failure both are released
      // here.
      if (!PostMessageA(i->window, WM_DDE_FRAME, 0, LPARAM(reinterpret_cast<intptr_t>(f)))) {
        close(fd);
        delete f;
      }
    }
  }
}

void wakeAcceptor(INSTANCE_T& i, char c) {
  if (i.wake[1] >= 0) (void)!write(i.wake[1], &c, 1);
}

// Dispatches the instance's messages until the reply to `id` arrives, the
// conversation ends or the time is up.
bool waitReply(INSTANCE_T& i, const std::shared_ptr<CONV_T>& c, uint32_t id, DWORD timeoutMs, REPLY_T* out) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms.
  DWORD start = GetTickCount();
  for (;;) {
    // Only frame messages are taken, so other messages stay queued. Dispatching can run callbacks
    // for any conversation of the instance, and this is what lets client and server share one
    // thread.
    MSG msg;
    while (PeekMessageA(&msg, i.window, WM_DDE_FRAME, WM_DDE_FRAME, PM_REMOVE)) DispatchMessageA(&msg);
    auto r = c->replies.find(id);
    if (r != c->replies.end() && r->second.done) {
      *out = r->second;
      c->replies.erase(r);
      return true;
    }
    // Tested after the replies, so an answer that arrived just before the connection ended still
    // counts.
    if (c->closing) return false;
    DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) {
      c->replies.erase(id);
      return false;
    }
    // Sleeps for the remaining time at most. Other input also wakes it, in which case the loop
    // looks again and recomputes the time left.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_ALLINPUT);
  }
}

bool connectOne(INSTANCE_T& i, const std::string& path, const std::string& service, const std::string& topic,
                HCONV* out) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path and its terminating NUL must both fit in sun_path, so a path of exactly that size is
  // refused.
  if (path.size() >= sizeof a.sun_path) {
    close(fd);
    return false;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno == ECONNREFUSED) unlink(path.c_str());   // left by a program that ended
    close(fd);
    return false;
  }
  if (!peerIsUser(fd)) {
    close(fd);
    return false;
  }
  // From here the conversation owns the socket, so failures go through dropConv instead of close.
  auto c = newConv(i.id, fd, false, 0, 0, i.window);
  uint32_t id = c->nextId++;
  REPLY_T r;
  if (!sendFrame(*c, F_CONNECT, id, 0, topic, service) || !waitReply(i, c, id, CONNECT_WAIT_MS, &r) ||
      r.status != 1) {
    dropConv(c);
    return false;
  }
  // "Prices\0Quotes" gives the topic "Prices" and the service "Quotes". These strings supply the
  // two references that dropConv later frees.
  size_t cut = r.data.find('\0');
  c->topic = makeString(r.data.substr(0, cut));
  c->service = makeString(cut == std::string::npos ? service : r.data.substr(cut + 1));
  c->connected = true;
  *out = c->id;
  return true;
}
}  // namespace

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD) {
  // Besides APPCMD_CLIENTONLY, only bits 12 to 29 may be set: 0x10 passes, 0x20 is refused.
  if (!instance || (command & ~DWORD(APPCMD_CLIENTONLY | 0x3FFFF000u)) != 0) return DMLERR_INVALIDPARAMETER;
  // The caller must set *instance to 0 first; an id already there is taken as a second
  // initialisation.
  if (*instance) return DMLERR_DLL_USAGE;
  GUARD g(st().lock);
  if (!st().classRegistered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = WINDOW_CLASS;
    RegisterClassA(&wc);
    st().classRegistered = true;
  }
  auto i = std::make_shared<INSTANCE_T>();
  i->window = CreateWindowExA(0, WINDOW_CLASS, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!i->window) return DMLERR_SYS_ERROR;
  if (pipe2(i->wake, O_CLOEXEC) != 0) {
    DestroyWindow(i->window);
    return DMLERR_SYS_ERROR;
  }
  i->id = st().nextInstance++;
  i->thread = GetCurrentThreadId();
  i->callback = callback;
  st().instances[i->id] = i;
  // Started after the instance is in the table, because windowProc closes accepted sockets whose
  // window it cannot match. The thread holds its own shared pointer to the instance.
  i->acceptor = std::thread(acceptLoop, i);
  *instance = i->id;
  return DMLERR_NO_ERROR;
}

// The order matters: names go first so no new clients arrive, then conversations, then the
// acceptor, and the table entry and window last.
BOOL DdeUninitialize(DWORD instance) {
  auto i = instanceOf(instance);
  if (!i) return FALSE;
  DdeNameService(instance, 0, 0, DNS_UNREGISTER);
  std::vector<std::shared_ptr<CONV_T>> mine;
  {
    // Collected first because dropConv erases from the same map, which would break the iteration.
    GUARD g(st().lock);
    for (auto& [id, c] : st().convs)
      if (c->instance == instance) mine.push_back(c);
  }
  for (auto& c : mine) {
    if (c->connected) sendFrame(*c, F_DISCONNECT, 0, 0);
    dropConv(c);
  }
  // The acceptor must have ended before the pipe is closed, since it polls and reads the other
  // end.
  wakeAcceptor(*i, 'q');
  if (i->acceptor.joinable()) i->acceptor.join();
  close(i->wake[0]);
  close(i->wake[1]);
  {
    GUARD g(st().lock);
    // With the entry gone, the frames drained below reach no callback: windowProc frees them and
    // closes any accepted socket they carry.
    st().instances.erase(instance);
  }
  // Frames still queued for the window go with it.
  MSG msg;
  while (PeekMessageA(&msg, i->window, WM_DDE_FRAME, WM_DDE_FRAME, PM_REMOVE)) DispatchMessageA(&msg);
  DestroyWindow(i->window);
  return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
  auto i = instanceOf(instance);
  if (!i) return DMLERR_DLL_NOT_INITIALIZED;
  // Reading clears the error, so a second call returns 0 unless something failed in between.
  UINT e = i->lastError;
  i->lastError = 0;
  return e;
}

HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR name, int) {
  if (!instanceOf(instance)) return 0;
  if (!name) {
    setError(instance, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  // Names of up to 255 bytes are accepted, the empty name included; 256 is an error.
  if (std::strlen(name) > 255) {
    setError(instance, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  return makeString(name);
}

BOOL DdeFreeStringHandle(DWORD, HSZ hsz) {
  GUARD g(st().lock);
  auto it = st().strings.find(hsz);
  if (it == st().strings.end()) return FALSE;
  // The entry goes with its last reference: a name created twice survives the first free. The
  // instance is not looked at, as strings are shared by all instances in the process.
  if (--it->second.second <= 0) st().strings.erase(it);
  return TRUE;
}

DWORD DdeQueryStringA(DWORD, HSZ hsz, LPSTR buffer, DWORD size, int) {
  GUARD g(st().lock);
  auto it = st().strings.find(hsz);
  if (it == st().strings.end()) return 0;
  const std::string& s = it->second.first;
  if (buffer && size) {
    // "Prices" with size 4 stores "Pri" and a NUL but still returns 6, so a caller can detect the
    // cut.
    size_t n = std::min<size_t>(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
  }
  return DWORD(s.size());
}

int DdeCmpStringHandles(HSZ first, HSZ second) {
  if (first == second) return 0;
  // An unknown handle compares as an empty name.
  int r = strcasecmp(nameOf(first).c_str(), nameOf(second).c_str());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ, UINT command) {
  auto i = instanceOf(instance);
  if (!i) return 0;
  if (command & DNS_UNREGISTER) {
    GUARD g(st().lock);
    bool found = false;
    for (auto it = i->services.begin(); it != i->services.end();) {
      // Unregistering tests names instead of handles, and a null service matches every entry.
      if (!service || DdeCmpStringHandles(it->name, service) == 0) {
        close(it->fd);
        unlink(it->path.c_str());
        DdeFreeStringHandle(instance, it->name);
        it = i->services.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    // Makes the acceptor rebuild its list without the sockets just closed.
    wakeAcceptor(*i, 'w');
    if (!found && service) {
      i->lastError = DMLERR_DLL_USAGE;
      return 0;
    }
    return 1;
  }
  // Filter flags alone succeed without changing anything.
  if (!(command & DNS_REGISTER)) return (command & (DNS_FILTERON | DNS_FILTEROFF)) ? 1 : 0;
  std::string name = nameOf(service);
  if (!service || name.empty()) {
    i->lastError = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  std::string dir;
  if (!privateDir(&dir)) {
    i->lastError = DMLERR_SYS_ERROR;
    return 0;
  }
  GUARD g(st().lock);
  // Registering a name this instance already serves succeeds without opening a second socket.
  for (const auto& s : i->services)
    if (DdeCmpStringHandles(s.name, service) == 0) return 1;
  // Process id, instance id and a running number keep names apart: "Prices" may become
  // "prices@4242-1-0". DdeConnect compares only the part before the '@'.
  std::string path = dir + "/" + fileName(name) + "@" + std::to_string(getpid()) + "-" + std::to_string(i->id) +
                     "-" + std::to_string(i->nextSocket++);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) {
    i->lastError = DMLERR_SYS_ERROR;
    return 0;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind fails on an existing path, so a file left by an earlier process with the same id is
  // removed first.
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    if (fd >= 0) close(fd);
    i->lastError = DMLERR_SYS_ERROR;
    return 0;
  }
  chmod(path.c_str(), 0600);
  // The entry takes its own string reference, so the caller may free its handle after registering.
  i->services.push_back({makeString(name), fd, path});
  wakeAcceptor(*i, 'w');
  return 1;
}

// Searches the directory instead of a table, so servers in this process and in others are found
// alike.
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, const CONVCONTEXT*) {
  auto i = instanceOf(instance);
  if (!i) return 0;
  std::string dir;
  if (!privateDir(&dir)) {
    i->lastError = DMLERR_NO_CONV_ESTABLISHED;
    return 0;
  }
  std::string wanted = service ? fileName(nameOf(service)) : "";
  std::vector<std::string> paths;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      size_t at = n.rfind('@');
      // Skips "." and ".." and anything else without a name before an '@'.
      if (at == std::string::npos || at == 0) continue;
      if (service && n.substr(0, at) != wanted) continue;
      paths.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting makes the order of attempts depend on the paths alone.
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    std::string name = service ? nameOf(service) : "";
    HCONV c = 0;
    if (connectOne(*i, p, name, topic ? nameOf(topic) : "", &c)) return c;
  }
  i->lastError = DMLERR_NO_CONV_ESTABLISHED;
  return 0;
}

BOOL DdeDisconnect(HCONV conv) {
  auto c = convOf(conv);
  if (!c) return FALSE;
  // The peer gets XTYP_DISCONNECT through this frame; the side that calls gets no callback.
  if (c->connected) sendFrame(*c, F_DISCONNECT, 0, 0);
  c->connected = false;
  dropConv(c);
  return TRUE;
}

HDDEDATA DdeClientTransaction(const void* data, DWORD length, HCONV conv, HSZ item, UINT format, UINT type,
                              DWORD timeoutMs, DWORD* result) {
  if (result) *result = 0;
  auto c = convOf(conv);
  std::shared_ptr<INSTANCE_T> i = c ? instanceOf(c->instance) : nullptr;
  if (!c || !i || c->server || !c->connected) {
    if (i) i->lastError = DMLERR_NO_CONV_ESTABLISHED;
    else {
      GUARD g(st().lock);
      // Without a conversation there may be no instance to blame, so every instance in the process
      // gets the error.
      for (auto& [id, inst] : st().instances) inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
    }
    return 0;
  }
  // Removes the flag bits so that the type can be compared: 0x1034, an advise start with
  // XTYPF_NODATA, becomes 0x1030.
  UINT base = type & ~UINT(XTYPF_ACKREQ | XTYPF_NODATA | XTYPF_NOBLOCK);
  uint8_t kind = 0;
  switch (base) {
    case XTYP_REQUEST: kind = F_REQUEST; break;
    case XTYP_POKE: kind = F_POKE; break;
    case XTYP_EXECUTE: kind = F_EXECUTE; break;
    case XTYP_ADVSTART: kind = F_ADVSTART; break;
    case XTYP_ADVSTOP: kind = F_ADVSTOP; break;
    default: i->lastError = DMLERR_INVALIDPARAMETER; return 0;
  }
  if (base != XTYP_EXECUTE && format != CF_TEXT) {
    i->lastError = DMLERR_NOTPROCESSED;
    return 0;
  }
  std::string bytes;
  // A length of -1 means that data is not a pointer to bytes but a data handle cast to one. Its
  // bytes are copied and the handle is not freed here.
  if (data && length != DWORD(-1)) {
    if (length > FRAME_MAX - 64) {
      i->lastError = DMLERR_MEMORY_ERROR;
      return 0;
    }
    bytes.assign(static_cast<const char*>(data), length);
  } else if (data) {
    bytes = dataBytes(HDDEDATA(reinterpret_cast<intptr_t>(data)));
  }
  uint32_t id = c->nextId++;
  std::string itemName = item ? nameOf(item) : "";
  // Entered before the frame is sent, so that the reply finds it; a failed send takes it out
  // again.
  if (timeoutMs == TIMEOUT_ASYNC) c->async[id] = {base, item};
  if (!sendFrame(*c, kind, id, format, itemName, "", bytes)) {
    c->async.erase(id);
    i->lastError = DMLERR_POSTMSG_FAILED;
    return 0;
  }
  if (timeoutMs == TIMEOUT_ASYNC) {
    if (result) *result = id;
    return 1;
  }
  REPLY_T r;
  if (!waitReply(*i, c, id, timeoutMs, &r)) {
    // Tells a lost conversation from a slow one: dropConv removes the handle, while after a
    // timeout it is still in the table.
    bool dead = !convOf(conv);
    i->lastError = dead ? DMLERR_NO_CONV_ESTABLISHED
                   : base == XTYP_REQUEST ? DMLERR_DATAACKTIMEOUT
                   : base == XTYP_POKE ? DMLERR_POKEACKTIMEOUT
                   : base == XTYP_EXECUTE ? DMLERR_EXECACKTIMEOUT
                   : base == XTYP_ADVSTART ? DMLERR_ADVACKTIMEOUT : DMLERR_UNADVACKTIMEOUT;
    return 0;
  }
  if (result) *result = r.status;
  if (!(r.status & DDE_FACK)) {
    i->lastError = DMLERR_NOTPROCESSED;
    return 0;
  }
  // The new handle belongs to the caller, who releases it with DdeFreeDataHandle.
  if (base == XTYP_REQUEST) return makeData(r.data, item, CF_TEXT);
  return 1;
}

BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item) {
  auto i = instanceOf(instance);
  if (!i) return FALSE;
  std::vector<std::shared_ptr<CONV_T>> watching;
  std::string itemName = lower(nameOf(item));
  {
    // The matches are collected under the lock and called after it is released, since a callback
    // may open or close conversations and change the map.
    GUARD g(st().lock);
    for (auto& [id, c] : st().convs)
      if (c->instance == instance && c->server && c->connected && c->advise.count(itemName) &&
          (!topic || DdeCmpStringHandles(c->topic, topic) == 0))
        watching.push_back(c);
  }
  for (auto& c : watching) {
    HDDEDATA d = call(*i, XTYP_ADVREQ, CF_TEXT, c->id, c->topic, item, 0, 1, 0);
    // A callback that answers 0 skips this client only; the others are still asked.
    if (!d) continue;
    sendFrame(*c, F_ADVDATA, 0, CF_TEXT, nameOf(item), "", dataBytes(d));
    DdeFreeDataHandle(d);
  }
  return TRUE;
}

HDDEDATA DdeCreateDataHandle(DWORD instance, const void* bytes, DWORD length, DWORD offset, HSZ item, UINT format,
                             UINT) {
  if (!instanceOf(instance)) return 0;
  std::string s;
  if (bytes && length) s.assign(static_cast<const char*>(bytes), length);
  // The offset puts zero bytes in front: 3 bytes at offset 2 make 5 bytes, the first two of them
  // zero.
  if (offset) s.insert(0, std::string(offset, '\0'));
  return makeData(s, item, format);
}

DWORD DdeGetData(HDDEDATA data, void* buffer, DWORD length, DWORD offset) {
  GUARD g(st().lock);
  auto it = st().data.find(data);
  if (it == st().data.end()) return 0;
  const std::string& s = it->second.bytes;
  if (!buffer) return DWORD(s.size());
  if (offset >= s.size()) return 0;
  // The check above keeps the subtraction from wrapping. With 10 bytes, offset 8 and length 5, 2
  // bytes are copied.
  DWORD n = std::min<DWORD>(length, DWORD(s.size()) - offset);
  std::memcpy(buffer, s.data() + offset, n);
  return n;
}

BOOL DdeFreeDataHandle(HDDEDATA data) {
  GUARD g(st().lock);
  return st().data.erase(data) ? TRUE : FALSE;
}
