// A manual-reset event that a wait can watch together with a stream: its
// descriptor polls readable while the event is set. Set stays set until
// Reset; any thread may set it. The terminate event of a session or of the
// service is one of these.
#pragma once
#include "HalyardServer/wire/CDescriptor.h"

class CManualResetEvent {
 public:
  // Unsignalled; throws std::system_error when no descriptor can be made.
  CManualResetEvent();
  CManualResetEvent(const CManualResetEvent&) = delete;
  CManualResetEvent& operator=(const CManualResetEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Readable while set; for poll only, never read by the waiter.
  int Descriptor() const { return fd_.Get(); }

 private:
  CDescriptor fd_;
};
