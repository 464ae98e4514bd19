/*
 * Accepts clients on a local socket and runs the session each one asks for. Start claims the
 * endpoint name with a file lock, makes the listening socket and starts ListenLoop, which hands
 * each accepted connection to a detached thread. There a message transporter works with this
 * object as its handler, and OpenSession runs the session or sends the refusal. terminate_ wakes
 * the loop and is also given to each transporter, while running_ counts the connection threads.
 * After Stop, WaitForConnections must see that count at zero before the object goes, because those
 * threads use it.
 */
#include "HalyardServer/server/CEndPointListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/pipe/vxpipe.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

const char ENDPOINT_PIPE_NAME[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
namespace {
// Must stay equal to the last part of ENDPOINT_PIPE_NAME: the lock and the unlink in Stop work on
// a path built from this name, the listening socket is made from the other.
const char ENDPOINT_SOCKET_NAME[] = "HalyardServerEndPoint120";
}  // namespace

namespace {
enum : DWORD { FIRST_MESSAGE_TIMEOUT = 5000, ENDPOINT_MESSAGE_TIMEOUT = 1000 };
enum : size_t {
  // Byte offsets of the text fields in the open-session record. From 112 to 622 and from 622 to
  // 1132 are 510 bytes each, room for 255 two-byte characters, one more than the 254 that are
  // read.
  NAME_OFFSET = 112, SESSION_ID_OFFSET = 622, ADDRESS_OFFSET = 1132,
  NAME_CHARS = 254, SESSION_ID_CHARS = 254, ADDRESS_CHARS = 255,
};
}  // namespace

CEndPointListener::CEndPointListener(CApplicationTable& applications, std::function<void()> fatal)
    : applications_(applications), fatal_(std::move(fatal)) {}

CEndPointListener::~CEndPointListener() { Stop(); }

int CEndPointListener::CreateEndPointPipe() { return platEndpointListen(ENDPOINT_PIPE_NAME, nullptr); }

bool CEndPointListener::ClaimEndPointName() {
  char dir[PIPE_PATH_SIZE];
  if (platEndpointDirectory(nullptr, dir, sizeof dir) != 0) return false;
  socketPath_ = std::string(dir) + "/" + ENDPOINT_SOCKET_NAME;
  std::string lockPath = socketPath_ + ".lock";
  // O_CLOEXEC keeps a program started by the server from inheriting the lock, and O_NOFOLLOW
  // refuses a symbolic link in the lock file's place.
  nameLockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (nameLockFd_ < 0) {
    platSetLastErrorFromErrno(errno);
    return false;
  }
  // Only this account may open the lock: anyone who can open it can lock it
  // and keep the server from starting. A file left by an older server is
  // closed to others too.
  if (::fchmod(nameLockFd_, 0600) != 0) {
    platSetLastErrorFromErrno(errno);
    ::close(nameLockFd_);
    nameLockFd_ = -1;
    return false;
  }
  // The lock belongs to the open descriptor, so the system drops it when the process ends, even
  // after a crash; a leftover lock file does not block the next start. LOCK_NB makes a second
  // server fail at once instead of waiting.
  if (::flock(nameLockFd_, LOCK_EX | LOCK_NB) != 0) {
    // Another live server listens under this name.
    ::close(nameLockFd_);
    nameLockFd_ = -1;
    SetLastError(ERROR_PIPE_BUSY);
    return false;
  }
  return true;
}

bool CEndPointListener::Start() {
  // The name is claimed before the socket is made, so a second server ends here and never touches
  // the first one's socket.
  if (!ClaimEndPointName()) {
    ReportServerEvent(EVT_ENDPOINT_SOURCE_FAILED, 1, GetSystemErrorText(GetLastError()));
    return false;
  }
  listenFd_ = CreateEndPointPipe();
  if (listenFd_ < 0) {
    ReportServerEvent(EVT_ENDPOINT_SOURCE_FAILED, 1, GetSystemErrorText(GetLastError()));
    return false;
  }
  try {
    thread_ = std::thread(&CEndPointListener::ListenLoop, this);
  } catch (const std::system_error&) {
    ReportServerEvent(EVT_ENDPOINT_SOURCE_FAILED, 1, GetSystemErrorText(GetLastError()));
    platPipeClose(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

void CEndPointListener::ListenLoop() {
  bool retried = false;
  for (;;) {
    if (listenFd_ < 0) {
      listenFd_ = CreateEndPointPipe();
      if (listenFd_ < 0) {
        // The first failure is reported as FAILED and tried again at once; a second in a row is
        // FATAL. Any success in between clears retried, so a later loss gets its own second try.
        ReportServerEvent(retried ? EVT_ENDPOINT_SOURCE_FATAL : EVT_ENDPOINT_SOURCE_FAILED, 1,
                          GetSystemErrorText(GetLastError()));
        if (retried) {
          if (fatal_) fatal_();
          pollfd t{terminate_.Descriptor(), POLLIN, 0};
          // After the fatal callback the thread has no more work and sleeps until Stop sets
          // terminate_.
          while (::poll(&t, 1, -1) < 0 && errno == EINTR) {}
          return;
        }
        retried = true;
        continue;
      }
    }
    retried = false;
    pollfd fds[2] = {{terminate_.Descriptor(), POLLIN, 0}, {listenFd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a stop wins over a client that arrives at the same
    // moment.
    if (fds[0].revents) return;
    if (fds[1].revents & (POLLERR | POLLNVAL)) {
      // The listening end broke: make a new one.
      platPipeClose(listenFd_);
      listenFd_ = -1;
      continue;
    }
    int pipe = platPipeAccept(listenFd_);
    if (pipe < 0) {
      // A client that went before it was taken: listen on. Any other failure
      // (no descriptor left, for one) drops that connection; a short pause
      // keeps the loop from spinning while it lasts.
      if (errno != ECONNABORTED && errno != EINTR && errno != EAGAIN) {
        // Waiting on terminate_ instead of sleeping lets a stop cut the pause short; the next poll
        // then sees it and leaves the loop.
        pollfd t{terminate_.Descriptor(), POLLIN, 0};
        ::poll(&t, 1, 10);
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(connectionsLock_);
      connections_.insert(pipe);
    }
    // Counted before the thread exists. If the thread counted itself, WaitForConnections could see
    // zero while a connection was just starting.
    running_++;
    try {
      std::thread([this, pipe] {
        HandleConnection(pipe);
        {
          std::lock_guard<std::mutex> hold(connectionsLock_);
          // Erased before the close: once closed, the same number can come back from the next
          // accept, and a late erase would remove the new connection's entry.
          connections_.erase(pipe);
        }
        platPipeClose(pipe);
        // The last use of this object by the thread, since WaitForConnections may return as soon
        // as the count is zero.
        running_--;
      }).detach();
    } catch (const std::system_error& e) {
      ReportServerEvent(EVT_ENDPOINT_REQUEST_FAILED, 1, GetSystemErrorText(DWORD(e.code().value())));
      {
        std::lock_guard<std::mutex> hold(connectionsLock_);
        connections_.erase(pipe);
      }
      platPipeClose(pipe);
      running_--;
    }
  }
}

void CEndPointListener::HandleConnection(int pipe) {
  // Nothing may leave this function by exception: it runs on a detached thread, where an escaped
  // exception would end the whole process.
  try {
    CMessageTransporter transporter(pipe, pipe, this, ENDPOINT_MESSAGE_TIMEOUT, FIRST_MESSAGE_TIMEOUT, &terminate_);
    transporter.Transact(true);
  } catch (const CHalyardServerException& e) {
    LogServerException(e);
  } catch (const CHalyardServerTerminatingException&) {
  } catch (const std::exception&) {
  }
  // The socket's writes are out once they return; shutting the sending side
  // tells the client that nothing more comes.
  ::shutdown(pipe, SHUT_WR);
}

bool CEndPointListener::HandleMessage(const BYTE* message, CMessageTransporter& transporter) {
  if (recordMessageId(message) == MSG_OPEN_SESSION) OpenSession(message, transporter);
  else ReportServerEvent(EVT_INTERNAL_ERROR, 1, u"Bad request message from endpoint");
  return false;
}

void CEndPointListener::OpenSession(const BYTE* record, CMessageTransporter& transporter) {
  std::u16string name = recordTextField(record, NAME_OFFSET, NAME_CHARS);
  std::u16string sessionId = recordTextField(record, SESSION_ID_OFFSET, SESSION_ID_CHARS);
  std::u16string address = recordTextField(record, ADDRESS_OFFSET, ADDRESS_CHARS);
  try {
    // Thrown inside the try, so that a refusal here and a stop met while the session starts give
    // the client the same answer.
    if (stopping_) throw CHalyardServerTerminatingException();
    CHalyardApplicationRef application(applications_.FindApplication(name));
    application->RunSession(sessionId, address, transporter.GetMessageHandle());
  } catch (const CHalyardServerTerminatingException&) {
    transporter.SendComplete(
        false, u"Session denied. The Visual Morvex Web Application Server service is currently shutting down.");
    throw;
  } catch (const CInvalidWebApplicationException&) {
    transporter.SendComplete(false, u"Invalid Web Application: " + name +
                                        u". Please verify that the spelling is correct and that the specific Web "
                                        u"Application has been correctly configured.");
    throw;
  } catch (CHalyardServerSessionDeniedException& e) {
    transporter.SendComplete(false, u"Session denied. " + e.GetText());
    // The bare throw passes on this same exception object, so the names set here travel with it to
    // the outer handler.
    e.SetSession(name, u"N/A", address);
    throw;
  }
}

void CEndPointListener::Stop() {
  // A second call, such as the destructor's after an explicit Stop, finds the thread already
  // joined and does nothing.
  if (!thread_.joinable()) return;
  terminate_.Set();
  // ListenLoop changes listenFd_ without a lock, so the descriptor may be touched here only after
  // the join.
  thread_.join();
  if (listenFd_ >= 0) platPipeClose(listenFd_);
  listenFd_ = -1;
  // New clients find no socket from here on.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  // Released after the unlink. In the other order a new server could claim the name and make its
  // socket, which the unlink would then remove.
  if (nameLockFd_ >= 0) ::close(nameLockFd_);
  nameLockFd_ = -1;
}

// Detached threads cannot be joined, so the counter is polled every 5 ms. There is no time limit:
// sessions must already have been told to end.
void CEndPointListener::WaitForConnections() {
  while (running_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
