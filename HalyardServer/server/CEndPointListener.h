// The server's endpoint socket: one listening end in the endpoint rendezvous
// directory, a thread per connection. A connection's first message must
// open a session within 5000 ms; the session then runs on that thread. The
// listener answers only the refusals that come before a session exists.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "HalyardServer/wire/CManualResetEvent.h"
#include "HalyardServer/wire/CMessageTransporter.h"

class CApplicationTable;

extern const char ENDPOINT_PIPE_NAME[];

class CEndPointListener final : public CMessageTransporter::CMessageHandler {
 public:
  // `fatal` is called (once) when the listening end is lost for good.
  CEndPointListener(CApplicationTable& applications, std::function<void()> fatal);
  ~CEndPointListener() override;
  CEndPointListener(const CEndPointListener&) = delete;
  CEndPointListener& operator=(const CEndPointListener&) = delete;

  // Creates the listening end and the listener thread; false (with its
  // event) when either cannot be made.
  bool Start();
  // Ends the listener and every connection still waiting for its first
  // message, and waits for the connection threads to end.
  void Stop();
  // From here on every new session is refused as the server stops.
  void SetStopping() { stopping_ = true; }
  // Waits until every connection thread has ended (after the applications
  // have ended their sessions).
  void WaitForConnections();

  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;

 private:
  int CreateEndPointPipe();
  void ListenLoop();
  void HandleConnection(int pipe);
  void OpenSession(const BYTE* record, CMessageTransporter& transporter);

  CApplicationTable& applications_;
  std::function<void()> fatal_;
  CManualResetEvent terminate_;
  // Held while this server owns the endpoint name: two servers never share
  // one endpoint socket.
  bool ClaimEndPointName();
  int nameLockFd_ = -1;
  std::string socketPath_;
  int listenFd_ = -1;
  std::thread thread_;
  std::mutex connectionsLock_;
  std::set<int> connections_;   // connected descriptors, shut down at Stop
  std::atomic<int> running_{0};
  std::atomic<bool> stopping_{false};
};
