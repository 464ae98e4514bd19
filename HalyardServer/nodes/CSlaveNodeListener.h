// The slave node's TCP listener: accepts masters on the "Listen" port,
// refuses those that the server's restriction does not admit, proves the
// link with the shared key in the handshake, and opens the slave session a
// master asks for. One accept thread, one thread per connection; Stop ends
// the accept loop and every connection's waits.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"

class CApplicationTable;

class CSlaveNodeListener : public CMessageTransporter::CMessageHandler {
 public:
  explicit CSlaveNodeListener(CApplicationTable& applications);
  ~CSlaveNodeListener() override;   // Stop

  // Listens on every local address at `port` (restarting a running
  // listener); false with event 0xC0000135 when it cannot, or when no node
  // link key is usable.
  bool Start(uint16_t port);
  void Stop();

  // The handler of a master's messages before its session opens.
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;

  // Whether a master from `address` (network byte order) may connect.
  static bool IsMasterAllowed(uint32_t address);

 private:
  void AcceptLoop();
  void ServeConnection(int socket, uint32_t peer);
  bool AcceptMasterHandshake(int socket, const std::string& key);
  void OpenSlaveSession(const BYTE* message, CMessageTransporter& transporter);

  CApplicationTable& applications_;
  CManualResetEvent terminate_;
  CDescriptor listening_;
  std::thread acceptThread_;
  std::atomic<int> connections_{0};
};
