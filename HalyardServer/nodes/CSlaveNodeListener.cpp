/*
 * Accepts masters on a TCP port and serves each on a detached thread. AcceptLoop hands a socket to
 * ServeConnection, which checks the peer's address, then runs the key handshake, then waits for a
 * first request that HandleMessage dispatches. An open request leads to OpenSlaveSession, which
 * passes the raw socket to the application. The threads share terminate_, which wakes their waits,
 * and connections_, which the destructor watches until it reaches zero.
 */
#include "HalyardServer/nodes/CSlaveNodeListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/nodes/NodeLinkKey.h"
#include "HalyardServer/nodes/NodeLinkProtocol.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
// Once the handshake is done, the first request has to arrive within the shorter FIRST limits.
enum : DWORD {
  HANDSHAKE_MESSAGE_MS = 5000,
  HANDSHAKE_TRANSACTION_MS = 20000,
  FIRST_MESSAGE_MS = 1000,
  FIRST_TRANSACTION_MS = 5000,
};
const char16_t SETUP_FAILED[] = u"Failed to setup load balancing slave node: ";

// The words of a line, blanks between them skipped.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') i++;
    // Blanks at the end of the line leave i equal to start, which would otherwise add an empty
    // word.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::u16string dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{address};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return FromUtf8(text);
}

// Leaves one character of the reply's text field free for the terminator.
std::u16string cut(const std::u16string& text) { return text.substr(0, MESSAGE_COMPLETE_TEXT_CHARS - 1); }
}  // namespace

CSlaveNodeListener::CSlaveNodeListener(CApplicationTable& applications) : applications_(applications) {}

CSlaveNodeListener::~CSlaveNodeListener() {
  Stop();
  // Connection threads watch the terminate event; wait until they are gone,
  // as they use this object.
  while (connections_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool CSlaveNodeListener::Start(uint16_t port) {
  if (listening_.IsValid() || acceptThread_.joinable()) Stop();
  // Stop leaves the event set; without the reset the new accept loop would return at once.
  terminate_.Reset();
  if (LoadNodeLinkKey().empty()) {
    ReportServerEvent(EVT_SERVICE_START_ERROR, 1, std::u16string(SETUP_FAILED) + u"no node link key");
    return false;
  }
  // Non-blocking, because a connection can vanish between poll and accept; a blocking accept would
  // then hang and miss the terminate event.
  CDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.IsValid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int on = 1;
  // SO_REUSEADDR has to precede bind, so that a restart can take the port while old connections
  // linger. On Linux, accepted sockets inherit the keepalive and no-delay options set here.
  if (::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 || ::listen(fd.Get(), INT_MAX) != 0) {
    // Saved before the calls below can change errno. Error 98 appears in the event as "(0x62) ".
    int error = errno;
    char code[16];
    std::snprintf(code, sizeof code, "(0x%X) ", unsigned(error));
    ReportServerEvent(EVT_SERVICE_START_ERROR, 1,
                      std::u16string(SETUP_FAILED) + FromUtf8(code) + FromUtf8(std::strerror(error)));
    return false;
  }
  // Stored only once the socket listens, so a failed setup leaves listening_ invalid and closes
  // the local descriptor.
  listening_ = std::move(fd);
  try {
    acceptThread_ = std::thread(&CSlaveNodeListener::AcceptLoop, this);
  } catch (const std::system_error&) {
  }
  return true;
}

void CSlaveNodeListener::Stop() {
  if (acceptThread_.joinable()) {
    terminate_.Set();
    // The loop polls the listening descriptor, so the thread must be gone before it is closed.
    // Connection threads are not waited for here; the destructor does that.
    acceptThread_.join();
  }
  listening_.Close();
}

void CSlaveNodeListener::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{terminate_.Descriptor(), POLLIN, 0}, {listening_.Get(), POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The terminate event is looked at first, so a pending connection does not delay the stop.
    if (n < 0 || (p[0].revents & POLLIN)) return;
    if (!(p[1].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = ::accept4(listening_.Get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the thread exists, so that the destructor cannot see zero while a connection
    // is starting; a failed thread start takes the count back.
    connections_++;
    try {
      std::thread(&CSlaveNodeListener::ServeConnection, this, fd, uint32_t(peer.sin_addr.s_addr)).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      connections_--;
    }
  }
}

void CSlaveNodeListener::ServeConnection(int socket, uint32_t peer) {
  // Owns the socket from here on, so it is closed on each way out of the thread.
  CDescriptor fd(socket);
  if (!IsMasterAllowed(peer)) {
    fd.Close();
    ReportServerEvent(EVT_MASTER_REJECTED, 1, dotted(peer));
  } else if (std::string key = LoadNodeLinkKey(); key.empty() || !AcceptMasterHandshake(socket, key)) {
    fd.Close();
  } else {
    // An exception that left a detached thread's function would end the whole process.
    try {
      CMessageTransporter t(socket, socket, this, FIRST_MESSAGE_MS, FIRST_TRANSACTION_MS, &terminate_);
      t.Transact(true);
    } catch (...) {
    }
  }
  // Has to stay the last use of the object: once the count is zero, the destructor may finish.
  connections_--;
}

bool CSlaveNodeListener::IsMasterAllowed(uint32_t address) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(HALYARD_SERVER_KEY), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD restrict = 0, type = 0, size = sizeof restrict;
  RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"RestrictRemoteConnections"), nullptr, &type,
                   reinterpret_cast<BYTE*>(&restrict), &size);
  // Zero admits every address; otherwise the address must be among the value names under "Remote
  // Nodes".
  if (restrict == 0) {
    RegCloseKey(key);
    return true;
  }
  HKEY nodes = 0;
  LSTATUS rc = RegOpenKeyExW(key, reinterpret_cast<LPCWSTR>(u"Remote Nodes"), 0, KEY_READ, &nodes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  bool allowed = false;
  for (DWORD index = 0;; ++index) {
    char name[255] = {};
    // Reset in each round, because the call overwrites it with the length of the name found.
    DWORD length = sizeof name - 1;
    if (RegEnumValueA(nodes, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    in_addr a{};
    // Both sides are in network byte order and compare directly; names that are not dotted IPv4
    // are passed over.
    if (::inet_pton(AF_INET, name, &a) == 1 && a.s_addr == address) {
      allowed = true;
      break;
    }
  }
  RegCloseKey(nodes);
  return allowed;
}

// The counterpart of the master's NegotiateProtocol: the order of lines and records must match it
// step by step. The slave speaks first and sends its own proof only after the master's has been
// verified.
bool CSlaveNodeListener::AcceptMasterHandshake(int socket, const std::string& key) {
  try {
    CMessageTransporter t(socket, socket, this, HANDSHAKE_MESSAGE_MS, HANDSHAKE_TRANSACTION_MS, &terminate_);
    std::string slaveNonce = NewNodeLinkNonce();
    if (slaveNonce.empty()) return false;
    t.WriteLine(std::string(NODE_LINK_BANNER) + " " + slaveNonce);
    t.WriteLine(NODE_LINK_PROTOCOLS);
    std::vector<std::string> enter = words(t.ReadLine());
    if (enter.size() < 2 || enter[0] != "ENTER" || enter[1] != "HYPV11") {
      // A peer that does not speak the protocol gets a line in reply; a failed proof below gets an
      // event and no reply.
      t.WriteLine(NODE_LINK_UNRECOGNIZED);
      return false;
    }
    auto refuse = [&] {
      ReportServerEvent(EVT_MASTER_REJECTED, 1, [&] {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size);
        return dotted(peer.sin_addr.s_addr);
      }());
      return false;
    };
    // The master's challenge and its proof of the key.
    if (enter.size() != 4 || !IsNodeLinkNonce(enter[2]) ||
        !NodeLinkProofEquals(enter[3], NodeLinkProof(key, "M" + slaveNonce + enter[2])))
      return refuse();
    t.WriteLine("OK: " + NodeLinkProof(key, "S" + enter[2] + slaveNonce));
    if (t.ReadLine() != "OK") return false;
    t.WriteLine(NODE_LINK_SWITCHING);
    t.SendComplete(true, NODE_LINK_SYNC_REQUEST);
    BYTE last[MESSAGE_BUFFER_SIZE] = {};
    t.Transact(true, last);
    // The master returns the sync request with only its text replaced, so the other fields must
    // still be as SendComplete set them.
    if (recordMessageId(last) != MSG_COMPLETE || recordReplyExpected(last) != 0 || recordBlobLength(last) != 0 ||
        !recordCompleteOk(last) || recordCompleteText(last) != NODE_LINK_SYNC)
      return false;
    t.SendComplete(true, NODE_LINK_READY);
    return true;
  } catch (...) {
    return false;
  }
}

bool CSlaveNodeListener::HandleMessage(const BYTE* message, CMessageTransporter& transporter) {
  switch (recordMessageId(message)) {
    case MSG_COMPLETE:
    case MSG_END_SESSION:
      return false;
    case MSG_HELLO:
      // The blob has to be read off the stream even though its content is unused, or its bytes
      // would be taken for the next message.
      if (DWORD n = recordBlobLength(message)) transporter.ReadBlob(n);
      transporter.SendComplete(true, u"Hello");
      return true;
    case MSG_OPEN_SESSION:
      OpenSlaveSession(message, transporter);
      // By now the session has been served or refused, so this connection takes no further
      // request.
      return false;
    default:
      ReportServerEvent(EVT_INTERNAL_ERROR, 2, u"Bad request message from master node", u"");
      return false;
  }
}

// Each refusal caught here goes back as a completion with ok false, whose text the master's
// connect handler throws. Other exceptions pass to ServeConnection, which closes the connection
// without a reply. Texts with a variable part are cut to fit the reply.
void CSlaveNodeListener::OpenSlaveSession(const BYTE* message, CMessageTransporter& transporter) {
  const std::u16string name = recordTextField(message, offsetof(MSG_OPEN_SESSION_T, application), 255);
  try {
    CHalyardApplicationRef application(applications_.FindApplication(name));
    application->RunSlaveSession(transporter.GetMessageHandle());
  } catch (const CHalyardServerTerminatingException&) {
    transporter.SendComplete(false, u"Session denied from the slave node. The slave node Web Application Server "
                                    u"service is currently shutting down.");
  } catch (const CInvalidWebApplicationException& e) {
    transporter.SendComplete(false, cut(u"Invalid slave node Web Application: " + e.GetText() +
                                        u". Please verify that the spelling is correct and that the specific Web "
                                        u"Application has been correctly configured on the slave node."));
  } catch (const CHalyardServerSessionDeniedException& e) {
    transporter.SendComplete(false, cut(u"Session denied from the slave node. " + e.GetText()));
  }
}
