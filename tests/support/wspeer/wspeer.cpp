/*
 * Plays the server end of the message transport for tests: it listens on a named pipe endpoint,
 * answers records as its Script says and logs what it received. AcceptLoop() runs in one thread
 * and starts a detached thread with Serve() for each connection; the log and the list of open
 * connections are shared between them under mutex_. Calls and results travel as blobs that
 * EncodeTree() and DecodeTree() convert to and from Node trees. Tests look at the outcome through
 * Log(), Steps() and WaitForEnds().
 */
#include "tests/support/wspeer/wspeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/pipe/vxpipe.h"

namespace wspeer {
namespace {
constexpr char PIPE_NAME[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
// Each record starts with this header: reply flag at 0, sender kind at 2, object name of 50
// characters at 4, id at 104 and blob length at 108. The id decides how much follows.
constexpr size_t HEADER = 112;

// The numbers on the wire are little-endian; assembling them byte by byte works at any alignment
// and on any host.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> 8 * i);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Reads at most `chars` UTF-16 units and stops at the first zero, so a completely filled field
// needs no terminator.
std::u16string field(const uint8_t* p, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = char16_t(u16(p + 2 * i));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}
// Writes no terminator and does not grow the buffer; callers size it and cut the text beforehand.
void putText(std::vector<uint8_t>& b, size_t at, const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) put16(b, at + 2 * i, s[i]);
}

// Record sizes of the ids this peer reads.
size_t recordSize(uint32_t id) {
  switch (id) {
    case 2: return 624;
    case 3: return 1644;
    case 11: return 272;
    case 20: case 23: case 24: return 112;
    default: return 0;
  }
}

// A stream may deliver a record in pieces, so it reads on until n bytes are there; false means an
// error or a closed connection.
bool readAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);  // a closed endpoint is no signal
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

std::vector<uint8_t> record(uint32_t id, size_t size, bool reply) {
  std::vector<uint8_t> b(size, 0);
  put16(b, 0, reply ? 1 : 0);
  put16(b, 2, 3);  // the server's sender kind
  put32(b, 104, id);
  return b;
}
std::vector<uint8_t> complete(bool ok, const std::u16string& text, uint32_t blobLength = 0) {
  std::vector<uint8_t> b = record(2, 624, false);
  put32(b, 108, blobLength);
  put16(b, 112, ok ? 1 : 0);
  // The text field holds 255 units from 114 to the record's end at 624; cutting at 254 leaves the
  // last one zero as terminator.
  putText(b, 114, text.substr(0, 254));
  return b;
}

// Writes a node as text offset, item count and one offset per item, all counted from the start of
// the blob. Text offsets stay 0 for now; `texts` remembers where each belongs. It keeps pointers
// into the tree, which must outlive it.
void encodeNode(const Node& n, std::vector<uint8_t>& b, std::vector<std::pair<size_t, const Node*>>& texts) {
  size_t at = b.size();
  b.resize(at + 8 + 4 * n.items.size());
  texts.push_back({at, &n});
  put32(b, at + 4, uint32_t(n.items.size()));
  for (size_t i = 0; i < n.items.size(); ++i) {
    // The child will start at the current end of the blob. Positions are kept as indexes because
    // the recursion resizes the vector.
    put32(b, at + 8 + 4 * i, uint32_t(b.size()));
    encodeNode(n.items[i], b, texts);
  }
}

// Returns false when an offset or count leads outside the blob, with n filled as far as it got.
// The depth limit also ends trees whose offsets point back to an earlier node.
bool decodeNode(const std::vector<uint8_t>& b, size_t at, Node& n, int depth) {
  if (depth > 64 || at + 8 > b.size()) return false;
  uint32_t text = u32(&b[at]), count = u32(&b[at + 4]);
  // The count is bounded first: each item needs four bytes, so more than size/4 cannot fit.
  if (count > b.size() / 4 || at + 8 + 4 * size_t(count) > b.size()) return false;
  // Offset 0 is the root node itself, so it can stand for "no text".
  if (text) {
    for (size_t p = text;; p += 2) {
      if (p + 1 >= b.size()) return false;
      char16_t c = char16_t(u16(&b[p]));
      if (!c) break;
      n.text.push_back(c);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    n.items.emplace_back();
    if (!decodeNode(b, u32(&b[at + 8 + 4 * i]), n.items.back(), depth + 1)) return false;
  }
  return true;
}
}  // namespace

// Lays out all nodes first and then appends the texts, filling in their offsets. An unnamed root
// with one item "ab" gives the root at 0 (12 bytes), the item at 12 (8 bytes) and its text at 20
// (6 bytes with terminator), 26 bytes in all.
std::vector<uint8_t> EncodeTree(const Node& root) {
  std::vector<uint8_t> b;
  std::vector<std::pair<size_t, const Node*>> texts;
  encodeNode(root, b, texts);
  for (auto& [at, node] : texts) {
    if (node->text.empty()) continue;
    put32(b, at, uint32_t(b.size()));
    size_t t = b.size();
    b.resize(t + 2 * node->text.size() + 2, 0);
    putText(b, t, node->text);
  }
  return b;
}

bool DecodeTree(const std::vector<uint8_t>& blob, Node& root) {
  root = Node{};
  return decodeNode(blob, 0, root, 0);
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Peer::Peer(const std::string& directory, Script script, const std::string& pipeName) : script_(std::move(script)) {
  listenFd_ = platEndpointListen(pipeName.empty() ? PIPE_NAME : pipeName.c_str(), directory.c_str());
  // On failure no thread is started; the destructor copes by checking each descriptor and whether
  // the thread is joinable.
  if (listenFd_ < 0 || ::pipe(stopPipe_) != 0) return;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

Peer::~Peer() {
  if (stopPipe_[1] >= 0) (void)!::write(stopPipe_[1], "x", 1);
  // The acceptor is joined first, so open_ can no longer grow while the sessions are shut down.
  if (acceptor_.joinable()) acceptor_.join();
  {
    // Sessions still open are cut off, and their threads awaited.
    std::unique_lock<std::mutex> lock(mutex_);
    // shutdown wakes a thread blocked in read or send but leaves the descriptor open, as the
    // serving thread closes it itself.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    ended_.wait(lock, [&] { return open_.empty(); });
  }
  if (listenFd_ >= 0) platPipeClose(listenFd_);
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

std::vector<Record> Peer::Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Counts end records (id 11) in the whole log, not just those arriving after the call; false after
// 30 seconds without enough of them.
bool Peer::WaitForEnds(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return logged_.wait_for(lock, std::chrono::seconds(30), [&] {
    size_t ends = 0;
    for (const Record& r : log_) ends += r.id == 11;
    return ends >= count;
  });
}

std::vector<std::string> Peer::Steps() {
  std::vector<std::string> steps;
  for (const Record& r : Log()) {
    switch (r.id) {
      case 3: steps.push_back("open"); break;
      case 11: steps.push_back("end"); break;
      case 23: steps.push_back("attach"); break;
      case 24: steps.push_back("detach"); break;
      case 20: steps.push_back("call:" + Narrow(r.call.text)); break;
      default: steps.push_back("id:" + std::to_string(r.id)); break;
    }
  }
  return steps;
}

void Peer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // A stop request goes before a connection that is waiting at the same time.
    if (p[1].revents) return;
    int fd = platPipeAccept(listenFd_);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Entered before the thread starts, so the destructor waits for this connection too.
    open_.push_back(fd);
    std::thread([this, fd] {
      Serve(fd);
      // Closing and removing happen under one lock: the destructor never shuts down a closed
      // descriptor, and a new connection given the same number is added only after the old entry
      // is gone. Notifying under the lock keeps ended_ alive until this thread is done with it.
      std::lock_guard<std::mutex> lock(mutex_);
      ::close(fd);
      open_.erase(std::find(open_.begin(), open_.end(), fd));
      ended_.notify_all();
    }).detach();
  }
}

// Handles one connection, record after record, until an end record, an unknown id, a scripted drop
// or a failed read or write. Returning makes the calling thread close the connection.
void Peer::Serve(int fd) {
  auto logRecord = [this](Record r) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(r));
    logged_.notify_all();
  };
  // Reads the endpoint's answer to a question (a MSG_COMPLETE, maybe with a blob).
  auto readAnswer = [&](Record& r) {
    uint8_t head[624];
    // Only a completion record (id 2) is accepted as the answer; anything else ends the
    // connection.
    if (!readAll(fd, head, 624) || u32(head + 104) != 2) return false;
    r.answerOk = u16(head + 112);
    r.answerBlobLength = u32(head + 108);
    if (r.answerBlobLength) {
      std::vector<uint8_t> blob(r.answerBlobLength);
      if (!readAll(fd, blob.data(), blob.size())) return false;
      r.answerText = field(blob.data(), blob.size() / 2);
    } else {
      r.answerText = field(head + 114, 255);
    }
    return true;
  };
  std::vector<uint8_t> buf(1656);
  for (;;) {
    if (!readAll(fd, buf.data(), HEADER)) return;
    Record r;
    r.replyExpected = u16(&buf[0]);
    r.senderKind = u16(&buf[2]);
    r.objectName = field(&buf[4], 50);
    r.id = u32(&buf[104]);
    uint32_t blobLength = u32(&buf[108]);
    size_t size = recordSize(r.id);
    if (!size) {
      logRecord(r);
      return;
    }
    if (!readAll(fd, buf.data() + HEADER, size - HEADER)) return;
    std::vector<uint8_t> blob(blobLength);
    if (blobLength && !readAll(fd, blob.data(), blobLength)) return;
    if (r.id == 3) {
      r.application = field(&buf[112], 255);
      r.sessionId = field(&buf[622], 255);
      r.clientAddress = field(&buf[1132], 256);
      // Logged before the answer is sent, so a client that has its answer can already find the
      // record in the log. The other branches keep this order.
      logRecord(r);
      auto refused = script_.refused.find(r.application);
      std::vector<uint8_t> answer = refused == script_.refused.end() ? complete(true, u"") : complete(false, refused->second);
      if (!writeAll(fd, answer.data(), answer.size())) return;
      continue;
    }
    if (r.id == 11) {
      logRecord(r);
      return;
    }
    if (r.id == 23 || r.id == 24) {
      logRecord(r);
      std::vector<uint8_t> answer = complete(true, u"");
      if (!writeAll(fd, answer.data(), answer.size())) return;
      continue;
    }
    // A call.
    DecodeTree(blob, r.call);
    logRecord(r);
    Answer answer;
    if (r.call.text == u"get_WebServiceMetaData") {
      auto m = script_.metadata.find(r.objectName);
      // An object without metadata still gets a successful answer, with no values.
      if (m != script_.metadata.end()) answer.values.push_back(Node{m->second, {}});
    } else if (auto a = script_.methods.find(r.call.text); a != script_.methods.end()) {
      answer = a->second;
    } else {
      answer.fail = true;
      answer.failText = u"no such method";
    }
    if (answer.askRequestHeaders) {
      std::vector<uint8_t> ask = record(511, 112, true);
      if (!writeAll(fd, ask.data(), ask.size())) return;
      Record q;
      q.id = 511;
      if (!readAnswer(q)) return;
      logRecord(q);
    }
    for (const std::u16string& h : answer.textHeaders) {
      std::vector<uint8_t> add = record(512, 624, false);
      // 255 units fill bytes 112 to 622 and leave the record's last two bytes as terminator.
      putText(add, 112, h.substr(0, 255));
      if (!writeAll(fd, add.data(), add.size())) return;
    }
    for (const std::u16string& h : answer.blobHeaders) {
      std::vector<uint8_t> add = record(512, 624, false);
      // Here the text follows as a blob without terminator, its length given in bytes: 4
      // characters announce 8.
      std::vector<uint8_t> text(2 * h.size());
      putText(text, 0, h);
      put32(add, 108, uint32_t(text.size()));
      if (!writeAll(fd, add.data(), add.size()) || !writeAll(fd, text.data(), text.size())) return;
    }
    if (answer.sendUnsupported) {
      std::vector<uint8_t> ask = record(502, 624, true);
      if (!writeAll(fd, ask.data(), ask.size())) return;
      Record q;
      q.id = 502;
      if (!readAnswer(q)) return;
      logRecord(q);
    }
    if (answer.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    // Ends the connection after any headers but without a completion; this wins over `fail`.
    if (answer.drop) return;
    if (answer.fail) {
      std::vector<uint8_t> done = complete(false, answer.failText);
      if (!writeAll(fd, done.data(), done.size())) return;
      continue;
    }
    // The results are the items of an unnamed root, so even an empty result sends a blob of 8
    // bytes.
    std::vector<uint8_t> tree = EncodeTree(Node{u"", answer.values});
    std::vector<uint8_t> done = complete(true, u"", uint32_t(tree.size()));
    if (!writeAll(fd, done.data(), done.size()) || !writeAll(fd, tree.data(), tree.size())) return;
  }
}
}  // namespace wspeer
