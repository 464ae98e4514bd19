/*
 * Connects to slave nodes over TCP, proves the shared key in a handshake and opens a session for
 * an application. The constructor tries node after node from the rotation: ConnectToNode connects
 * and runs NegotiateProtocol, then OpenRemoteSession sends the application's name over the same
 * socket. Handshake, session opening and session each put their own transporter over that one
 * descriptor, which socket_ owns until destruction. A node taken from the rotation stays in node_
 * until releaseNode gives it back, on the throwing paths too.
 */
#include "HalyardServer/nodes/CRemoteProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/nodes/NodeLinkKey.h"
#include "HalyardServer/nodes/NodeLinkProtocol.h"
#include "HalyardServer/wire/ServerEventLog.h"

namespace {
// Limits of the handshake and of the closing message; the session opening uses the limits given to
// the constructor.
enum : DWORD { HANDSHAKE_MESSAGE_MS = 5000, HANDSHAKE_TRANSACTION_MS = 20000 };

const char16_t NOT_SUPPORTED[] = u"Visual Morvex 9.1 Web Application Server Protocol not supported by remote host";
const char16_t AUTH_FAILED[] = u"node link authentication failed";
const char16_t NO_KEY[] = u"no node link key";

std::u16string errnoText(int code) { return FromUtf8(std::strerror(code)); }

// Turns the slave's answer into control flow: an ok completion ends the exchange, a refusal
// becomes an exception with the slave's text. It holds no state, so one instance can serve several
// connections.
class CConnectHandler : public CMessageTransporter::CMessageHandler {
 public:
  bool HandleMessage(const BYTE* message, CMessageTransporter&) override {
    if (recordMessageId(message) != MSG_COMPLETE)
      HALYARD_INTERNAL_ERROR(u"Invalid Web Application Server response message");
    if (recordCompleteOk(message)) return false;
    throw CHalyardServerConnectionError(recordCompleteText(message));
  }
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Callers check for MSG_COMPLETE first, since the ok flag and the text are fields of that message
// type. The text must match exactly, with no blob and no reply expected.
bool completeIs(const BYTE* record, const std::u16string& text) {
  return recordReplyExpected(record) == 0 && recordBlobLength(record) == 0 && recordCompleteOk(record) &&
         recordCompleteText(record) == text;
}

enum NEGOTIATION_T { NEGOTIATED, NOT_NEGOTIATED, NOT_AUTHENTICATED };

// The master's side of the handshake, every check as the slave must answer.
NEGOTIATION_T NegotiateProtocol(int socket, const std::string& key) {
  // No terminate event is passed, so the time limits alone cut a silent peer short.
  CMessageTransporter t(socket, socket, &CRemoteProcess::ConnectHandler(), HANDSHAKE_MESSAGE_MS,
                        HANDSHAKE_TRANSACTION_MS, nullptr);
  try {
    std::string banner = t.ReadLine();
    if (banner.find("Halyard Server") == std::string::npos) return NOT_NEGOTIATED;
    std::string protocols = t.ReadLine();
    if (protocols.find("Unicode") == std::string::npos || protocols.find("HYPV11") == std::string::npos)
      return NOT_NEGOTIATED;
    // The slave's nonce is the last word of its banner. A banner without one counts as a failed
    // authentication, not as a foreign protocol.
    std::vector<std::string> bannerWords = words(banner);
    if (bannerWords.empty() || !IsNodeLinkNonce(bannerWords.back())) return NOT_AUTHENTICATED;
    const std::string& slaveNonce = bannerWords.back();
    std::string masterNonce = NewNodeLinkNonce();
    if (masterNonce.empty()) return NOT_AUTHENTICATED;
    // The proof covers both nonces, so it holds for this connection only. The letter and the nonce
    // order differ by side ("M", slave, master here; "S", master, slave in the answer), so neither
    // proof can stand in for the other.
    t.WriteLine(std::string(NODE_LINK_ENTER) + " " + masterNonce + " " +
                NodeLinkProof(key, "M" + slaveNonce + masterNonce));
    std::string ok = t.ReadLine();
    if (ok.compare(0, 3, "OK:") != 0) return NOT_NEGOTIATED;
    // Exactly one word may follow the prefix: "OK: ab12" gives "ab12", while a bare "OK:" gives no
    // word and fails.
    std::vector<std::string> okWords = words(ok.substr(3));
    if (okWords.size() != 1 || !NodeLinkProofEquals(okWords[0], NodeLinkProof(key, "S" + masterNonce + slaveNonce)))
      return NOT_AUTHENTICATED;
    t.WriteLine("OK");
    if (t.ReadLine() != NODE_LINK_SWITCHING) return NOT_NEGOTIATED;
    BYTE record[MESSAGE_BUFFER_SIZE] = {};
    t.Transact(true, record);
    if (recordMessageId(record) != MSG_COMPLETE || !completeIs(record, NODE_LINK_SYNC_REQUEST)) return NOT_NEGOTIATED;
    // The same record goes back with only its text replaced.
    auto* complete = reinterpret_cast<MSG_COMPLETE_T*>(record);
    // Clearing the field first keeps the tail of a longer old text from following the new one;
    // copying one character less than the field holds leaves a terminating zero.
    std::memset(complete->text, 0, sizeof complete->text);
    std::u16string(NODE_LINK_SYNC).copy(reinterpret_cast<char16_t*>(complete->text), MESSAGE_COMPLETE_TEXT_CHARS - 1);
    BYTE answer[MESSAGE_BUFFER_SIZE] = {};
    t.Transact(true, answer, record);
    if (recordMessageId(answer) != MSG_COMPLETE || !completeIs(answer, NODE_LINK_READY)) return NOT_NEGOTIATED;
    return NEGOTIATED;
  } catch (...) {
    // Time-outs and broken connections also end here, so ConnectToNode reports them as an
    // unsupported protocol.
    return NOT_NEGOTIATED;
  }
}

// Swallows every failure: the destructor calls it, and the peer may already be gone. The caller
// closes the socket next in either case.
void sendEndSession(int socket, const CManualResetEvent* terminateEvent) {
  try {
    CMessageTransporter t(socket, socket, &CRemoteProcess::ConnectHandler(), HANDSHAKE_MESSAGE_MS,
                          HANDSHAKE_TRANSACTION_MS, terminateEvent);
    BYTE record[MESSAGE_BUFFER_SIZE] = {};
    CMessageTransporter::InitMessage(record, MSG_END_SESSION, false);
    t.SendMessage(record);
  } catch (...) {
  }
}

// A connect that gives up after `timeOut` ms: errno-style code, 0 on success.
int connectWithin(int fd, const sockaddr_in& address, DWORD timeOut) {
  // Non-blocking mode makes connect return at once, so that poll can bound the wait. The mode is
  // still set on return.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno != EINPROGRESS) return errno;
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, timeOut == INFINITE ? -1 : int(timeOut));
    while (n < 0 && errno == EINTR);
    if (n == 0) return ETIMEDOUT;
    if (n < 0) return errno;
    // poll reports the socket as writable after a failed connect too; SO_ERROR tells the two
    // apart, for example with ECONNREFUSED when nobody listens.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    if (error) return error;
  }
  return 0;
}
}  // namespace

CMessageTransporter::CMessageHandler& CRemoteProcess::ConnectHandler() {
  static CConnectHandler handler;
  return handler;
}

// `timeOut` bounds the TCP connect alone; the handshake after it has its own limits. The early
// returns close the socket through the descriptor's destructor.
CDescriptor ConnectToNode(RemoteNode* node, bool quiet, DWORD timeOut) {
  const std::u16string host = NodeHostText(*node);
  auto fail = [&](DWORD event, const std::u16string& text, bool withHost) {
    if (quiet) return CDescriptor();
    if (withHost) ReportServerEvent(event, 2, host, text);
    else ReportServerEvent(event, 1, text);
    return CDescriptor();
  };
  std::string key = LoadNodeLinkKey();
  if (key.empty()) return fail(EVT_REMOTE_NODE_FAILED, NO_KEY, true);
  CDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.IsValid()) return fail(EVT_MASTER_SOCKET_FAILED, errnoText(errno), false);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(node->port);
  if (::inet_pton(AF_INET, node->host, &address.sin_addr) != 1)
    return fail(EVT_REMOTE_NODE_FAILED, u"not a dotted IPv4 address", true);
  // Keepalive lets an idle link notice a vanished peer; TCP_NODELAY keeps small messages from
  // waiting to be merged with later ones.
  int on = 1;
  if (::setsockopt(fd.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    return fail(EVT_KEEPALIVE_FAILED, errnoText(errno), false);
  if (int error = connectWithin(fd.Get(), address, timeOut)) return fail(EVT_REMOTE_NODE_FAILED, errnoText(error), true);
  switch (NegotiateProtocol(fd.Get(), key)) {
    case NEGOTIATED:
      return fd;
    case NOT_AUTHENTICATED:
      return fail(EVT_REMOTE_NODE_FAILED, AUTH_FAILED, true);
    default:
      return fail(EVT_REMOTE_NODE_FAILED, NOT_SUPPORTED, true);
  }
}

bool ProbeNode(RemoteNode* node) {
  CDescriptor fd = ConnectToNode(node, true);
  if (!fd.IsValid()) return false;
  // Tells the slave that no session follows, so its thread need not wait for a first message until
  // the time-out.
  sendEndSession(fd.Get(), nullptr);
  return true;
}

CRemoteProcess::CRemoteProcess(const std::u16string& application, NodeRotation* rotation, DWORD messageTimeOut,
                               DWORD transactionTimeOut, const CManualResetEvent* terminateEvent)
    : rotation_(rotation),
      messageTimeOut_(messageTimeOut),
      transactionTimeOut_(transactionTimeOut),
      terminateEvent_(terminateEvent) {
  // Each failed round takes its node offline or out of the rotation before asking for the next;
  // the loop ends with a session or an exception.
  for (;;) {
    node_ = rotation_ ? rotation_->AcquireNextNode() : nullptr;
    if (!node_) throw CHalyardServerNoRemoteNodeError();
    try {
      // Checked inside the try block, so that the node just acquired is released again.
      if (terminateEvent_ && terminateEvent_->IsSet()) throw CHalyardServerTerminatingException();
      socket_ = ConnectToNode(node_, false, messageTimeOut_);
      if (!socket_.IsValid()) {
        // Must come before releaseNode, which clears node_.
        MarkNodeOffline(node_);
        releaseNode();
        continue;
      }
      if (!OpenRemoteSession(application)) {
        socket_.Close();
        rotation_->RemoveNode(node_);
        releaseNode();
        continue;
      }
    } catch (const CHalyardServerTerminatingException&) {
      // The object's destructor does not run when its constructor throws, so the node has to be
      // given back here. rotation_ cannot be null at this point, because node_ came from it.
      socket_.Close();
      rotation_->RemoveNode(node_);
      releaseNode();
      throw;
    } catch (...) {
      // A refusal or another failure: neither the socket nor the user stays.
      socket_.Close();
      releaseNode();
      throw;
    }
    node = NodeHostText(*node_);
    return;
  }
}

CRemoteProcess::~CRemoteProcess() {
  if (socket_.IsValid()) {
    // The end message needs the socket still open, so it goes out before the close.
    sendEndSession(socket_.Get(), terminateEvent_);
    socket_.Close();
  }
  releaseNode();
}

void CRemoteProcess::releaseNode() {
  // The exchange clears node_ first, so a second call does nothing and a node is released once.
  if (node_) ReleaseNodeUser(std::exchange(node_, nullptr));
}

// False means that the link broke down and the constructor should try another node. A refusal by
// the slave is not caught here: it leaves as CHalyardServerConnectionError and ends the search, as
// another node is not asked after a refusal.
bool CRemoteProcess::OpenRemoteSession(const std::u16string& application) {
  if (!socket_.IsValid()) return false;
  const std::u16string host = NodeHostText(*node_);
  CMessageTransporter t(socket_.Get(), socket_.Get(), &ConnectHandler(), messageTimeOut_, transactionTimeOut_,
                        terminateEvent_);
  MSG_OPEN_SESSION_T open;
  CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
  // Names longer than 254 characters are cut, which leaves the last of the 255 characters the
  // slave reads unused.
  application.substr(0, 254).copy(reinterpret_cast<char16_t*>(open.application), 254);
  try {
    t.Transact(false, nullptr, &open);
    return true;
  } catch (const CMessageTransporter::CMessageTimeOutException&) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host, u"Message time out occurred during slave process handshake");
  } catch (const CMessageTransporter::CTransactionTimeOutException&) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host,
                      u"Transaction time out occurred during slave process handshake");
  } catch (const CMessageTransporter::COutOfBandMessageException& e) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host,
                      u"Fatal error occurred during slave process initialization: " + e.GetText());
  } catch (const CHalyardServerIOException& e) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host,
                      u"Communication error occurred during slave process handshake: " + e.GetText());
  } catch (const CMessageTransporter::CPipeClosedException& e) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host,
                      u"Communication error occurred during slave process handshake: " + e.GetText());
  } catch (const CHalyardServerInternalError& e) {
    ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, host,
                      u"Internal error occurred during slave process handshake: " + e.GetText());
  }
  return false;
}

// The transporter works on the descriptor that socket_ owns, so it must not be used after this
// object is destroyed.
std::unique_ptr<CMessageTransporter> CRemoteProcess::Connect(CMessageTransporter::CMessageHandler* handler,
                                                             DWORD messageTimeOut, DWORD transactionTimeOut,
                                                             const CManualResetEvent* terminateEvent) {
  return std::make_unique<CMessageTransporter>(socket_.Get(), socket_.Get(), handler, messageTimeOut,
                                               transactionTimeOut, terminateEvent);
}
