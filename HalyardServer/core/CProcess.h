// A runtime process that a session or a pool holds: where it runs, its
// message counts and times (the record the statistics list), and the
// connection that sessions borrow. CLocalProcess is one on this machine.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "HalyardServer/wire/CMessageTransporter.h"

// Seconds since 1970 (UTC) as the statistics carry them.
uint32_t ServerTimeNow();

class CProcess {
 public:
  CProcess();
  virtual ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // A new transporter on the process's connection, owned by the caller.
  virtual std::unique_ptr<CMessageTransporter> Connect(CMessageTransporter::CMessageHandler* handler,
                                                       DWORD messageTimeOut, DWORD transactionTimeOut,
                                                       const CManualResetEvent* terminateEvent) = 0;

  // The statistics record; written by the one thread that holds the process.
  std::u16string node = u"N/A";
  uint32_t clientMessages = 0;   // received from the runtime process
  uint32_t serverMessages = 0;   // received from the endpoint it served
  uint32_t createTime;
  uint32_t lastAccessTime;
  uint32_t poolGeneration = 0;
};
