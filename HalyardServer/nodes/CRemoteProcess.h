// The master side of a node link: a runtime process of a web application
// that runs on a slave node. Construction takes nodes from the
// application's rotation until one opens a session (a node that cannot be
// reached goes offline, one that breaks off the session opening leaves the
// rotation); from then on the connection carries session messages as a
// session pipe does. Destruction ends the remote session.
#pragma once
#include <string>

#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/nodes/NodeRotation.h"
#include "HalyardServer/wire/CDescriptor.h"

class CRemoteProcess : public CProcess {
 public:
  // Throws CHalyardServerNoRemoteNodeError when no node is online,
  // CHalyardServerConnectionError with the slave's text when it refuses,
  // CHalyardServerTerminatingException when the terminate event fires.
  CRemoteProcess(const std::u16string& application, NodeRotation* rotation, DWORD messageTimeOut,
                 DWORD transactionTimeOut, const CManualResetEvent* terminateEvent);
  ~CRemoteProcess() override;

  std::unique_ptr<CMessageTransporter> Connect(CMessageTransporter::CMessageHandler* handler, DWORD messageTimeOut,
                                               DWORD transactionTimeOut,
                                               const CManualResetEvent* terminateEvent) override;

  // The message handler of the handshake and of the session opening.
  static CMessageTransporter::CMessageHandler& ConnectHandler();

 private:
  bool OpenRemoteSession(const std::u16string& application);
  void releaseNode();

  NodeRotation* rotation_;
  DWORD messageTimeOut_;
  DWORD transactionTimeOut_;
  const CManualResetEvent* terminateEvent_;
  RemoteNode* node_ = nullptr;
  CDescriptor socket_;
};

// A connected socket on which the handshake succeeded, or an invalid one;
// `quiet` keeps failures out of the event log. `timeOut` bounds the
// connect.
CDescriptor ConnectToNode(RemoteNode* node, bool quiet, DWORD timeOut = 5000);
// Whether a connection with a good handshake can be made to the node; the
// link is ended at once.
bool ProbeNode(RemoteNode* node);
