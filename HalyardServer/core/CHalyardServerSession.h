// The server's side of one endpoint session: it ties the endpoint's pipe to
// one runtime process of the web application and relays messages both ways,
// nesting a transaction on the other side whenever a message expects a
// reply. It answers MSG_HELLO itself, writes the runtime's MSG_LOG_EVENT to
// the application's event log and turns every failure into an answer to the
// endpoint and an event. Created, run and destroyed on the connection's
// thread; other threads only call Terminate and read the statistics under
// the application's lock.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/wire/CMessageTransporter.h"

class CHalyardApplication;

// Hands the messages of a transporter to a member operation of `T`.
template <class T>
class CMessageHandlerCommand final : public CMessageTransporter::CMessageHandler {
 public:
  using Operation = bool (T::*)(const BYTE*, CMessageTransporter&);
  CMessageHandlerCommand(T& object, Operation operation) : object_(object), operation_(operation) {}
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override {
    return (object_.*operation_)(message, transporter);
  }

 private:
  T& object_;
  Operation operation_;
};

class CHalyardServerSession {
 public:
  CHalyardServerSession(CHalyardApplication& application, const CHalyardConfig& configuration,
                        std::u16string sessionId, std::u16string clientAddress);
  ~CHalyardServerSession();
  CHalyardServerSession(const CHalyardServerSession&) = delete;
  CHalyardServerSession& operator=(const CHalyardServerSession&) = delete;

  // Answers MSG_OPEN_SESSION and relays until the session ends; lets no
  // failure escape.
  void Run(int endpointPipe);
  // Ends the session at its next wait; any thread.
  void Terminate() { terminate_.Set(); }

  const std::u16string& GetSessionId() const { return sessionId_; }
  const std::u16string& GetClientAddress() const { return clientAddress_; }
  uint32_t GetChildMessages() const { return childMessages_; }
  uint32_t GetEndPointMessages() const { return endPointMessages_; }
  uint32_t GetStartTime() const { return startTime_; }
  uint32_t GetLastAccess() const { return lastAccess_; }

 private:
  bool Open(int endpointPipe);
  std::unique_ptr<CProcess> CreateOwnProcess();
  void AttachOwnProcess();
  // The two sides a session relays between.
  enum SIDE_T { SIDE_ENDPOINT, SIDE_CHILD };
  bool HandleEndPointMessage(const BYTE* message, CMessageTransporter& transporter);
  bool HandleChildMessage(const BYTE* message, CMessageTransporter& transporter);
  // Counts a message from one side and notes it as the session's last access.
  void CountMessage(SIDE_T from);
  // What either side may send: a greeting is answered here, every other
  // record goes on to the other side. False when the record completes the
  // transaction it answers.
  bool Relay(SIDE_T from, const BYTE* message, CMessageTransporter& source);
  static std::vector<BYTE> ReadBlobOf(const BYTE* message, CMessageTransporter& source);
  // Passes the record and its blob on: a nested transaction on `target` when
  // the record expects a reply, else a plain send.
  void Forward(const BYTE* message, const std::vector<BYTE>& blob, CMessageTransporter& target);
  // Reads the record's blob from `source` and passes both to the other side.
  void ForwardFrom(SIDE_T from, const BYTE* message, CMessageTransporter& source);
  void Attach(const BYTE* message, CMessageTransporter& endpoint);
  void Detach(const BYTE* message, CMessageTransporter& endpoint);
  void LogSessionException(const CHalyardServerException& e);
  void ErrorAnswer(int endpointPipe, const std::u16string& text);
  // Lets the process go after a failure: discarded, never reused.
  void DropProcess();

  CHalyardApplication& application_;
  CHalyardConfig configuration_;
  bool pooled_;
  std::u16string sessionId_;
  std::u16string clientAddress_;
  uint32_t childMessages_ = 0;
  uint32_t endPointMessages_ = 0;
  uint32_t startTime_;
  uint32_t lastAccess_;
  CManualResetEvent terminate_;
  CMessageHandlerCommand<CHalyardServerSession> endPointHandler_;
  CMessageHandlerCommand<CHalyardServerSession> childHandler_;
  std::unique_ptr<CProcess> process_;
  std::unique_ptr<CMessageTransporter> child_;
  std::unique_ptr<CMessageTransporter> endPoint_;
};
