// A session that a master opened on this slave node: it starts a runtime
// process of the application with this machine's configuration and relays
// messages between the master's connection and the process until the
// master ends the session, a side's connection breaks or Terminate is
// called (the application stops).
#pragma once
#include <memory>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CLocalProcess.h"
#include "HalyardServer/wire/CMessageTransporter.h"

class CHalyardApplication;

class CHalyardServerSlaveSession {
 public:
  CHalyardServerSlaveSession(CHalyardApplication& application, const CHalyardConfig& configuration);
  ~CHalyardServerSlaveSession();
  CHalyardServerSlaveSession(const CHalyardServerSlaveSession&) = delete;
  CHalyardServerSlaveSession& operator=(const CHalyardServerSlaveSession&) = delete;

  // Answers the master's MSG_OPEN_SESSION on `socket` and serves the
  // session; never throws.
  void Run(int socket);
  // Any thread: ends the session's waits.
  void Terminate() { terminate_.Set(); }

 private:
  template <bool (CHalyardServerSlaveSession::*Handle)(const BYTE*, CMessageTransporter&)>
  class CHandler : public CMessageTransporter::CMessageHandler {
   public:
    explicit CHandler(CHalyardServerSlaveSession& session) : session_(session) {}
    bool HandleMessage(const BYTE* message, CMessageTransporter& t) override { return (session_.*Handle)(message, t); }

   private:
    CHalyardServerSlaveSession& session_;
  };

  bool StartChild(int socket);
  bool HandleMasterMessage(const BYTE* message, CMessageTransporter& master);
  bool HandleChildMessage(const BYTE* message, CMessageTransporter& child);
  void ForwardToChild(const BYTE* message, CMessageTransporter& source);
  void ForwardToMaster(const BYTE* message, CMessageTransporter& source);
  static void Forward(const BYTE* message, CMessageTransporter& source, CMessageTransporter& target);
  // A MSG_COMPLETE ok 0 with `text` on a new transporter over the socket.
  void Refuse(int socket, const std::u16string& text);

  CHalyardApplication& application_;
  CHalyardConfig configuration_;
  CManualResetEvent terminate_;
  CHandler<&CHalyardServerSlaveSession::HandleMasterMessage> masterHandler_{*this};
  CHandler<&CHalyardServerSlaveSession::HandleChildMessage> childHandler_{*this};
  std::unique_ptr<CLocalProcess> process_;
  std::unique_ptr<CMessageTransporter> child_;
  std::unique_ptr<CMessageTransporter> master_;
};
