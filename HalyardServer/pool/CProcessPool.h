// The pool of runtime processes of one web application. While the
// application's configuration has UseConnectorPool set, its sessions borrow
// a started process from the pool for each MSG_ATTACH_SESSION and give it
// back at MSG_DETACH_SESSION. The pool keeps MinPool processes started (idle
// and lent ones together), lends at most MaxPool at a time (further
// borrowers wait, served in the order they came), lends the process that has
// waited longest, and purges its processes at a time of day, after an
// interval, or when the application's load-balancing nodes change: idle
// processes are ended at once, lent ones when they come back.
//
// One lock guards the pool's counts and queue; no process is started or
// ended and no borrower waits while it is held. The application's lock may
// be held when the pool's is taken, never the reverse: the application's
// AddProcess and RemoveProcess are called with the pool's lock released.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/pool/CSlotSemaphore.h"

class CHalyardApplication;

class CProcessPool {
 public:
  // The application does not pool processes at the moment.
  class CNotPooledException {};

  // Takes a copy of the configuration, computes the next timed purge and
  // fills the pool on the calling thread.
  CProcessPool(CHalyardApplication& application, const CHalyardConfig& configuration);
  // Waits until every lent process is back, then ends the idle ones.
  ~CProcessPool();
  CProcessPool(const CProcessPool&) = delete;
  CProcessPool& operator=(const CProcessPool&) = delete;

  // A process for the caller to hold until its Release: the idle one that
  // has waited longest, or one started here when none is idle. Waits without
  // a time limit while MaxPool processes are lent. Throws CNotPooledException
  // when the pool is off (UseConnectorPool clear); a failed start gives back
  // what it took and passes its exception on, a session exception with the
  // application's name.
  CProcess* Get();
  // Takes a borrowed process back. It is ended instead of kept when
  // `discard` is set, when the pool is off, when a purge has passed since it
  // was started, or when its slot is withdrawn after MaxPool was lowered.
  void Release(CProcess* process, bool discard);
  // Starts processes until the pool holds MinPool, while the application is
  // enabled, the pool on and the server not stopping. A failed start is
  // logged and ends this fill (the next maintenance pass tries again).
  void Fill();
  // Ends idle processes beyond MinPool; every idle one when the pool is off
  // or the application disabled.
  void Trim();
  // Ends every idle process.
  void PurgeAll();
  // A purge: processes started before it are not reused; then Fill.
  void Reset();
  // Takes a re-read configuration: the number of slots follows the new
  // MaxPool (free slots at once, lent ones as they come back), and the next
  // timed purge is computed from now.
  void UpdateConfig(const CHalyardConfig& configuration);
  // The periodic work: the timed purge when it is due, else Trim; then Fill.
  void Maintain();

  // The next timed purge after `now` (seconds since 1970 UTC) for the
  // configuration: daily at its local time of day (today's when not earlier
  // than now, else that moment a day later), else now + the interval, else 0
  // (none). Local time follows the C library's time-zone rules (TZ).
  static int64_t NextPurgeTime(const CHalyardConfig& configuration, int64_t now);

  // The pool's state, read under its lock (statistics and tests).
  struct State {
    uint32_t lent;        // Get calls not matched by a Release, waiters included
    uint32_t processes;   // started by the pool and not yet ended
    uint32_t idle;
    uint32_t generation;
    int64_t slotDeficit;  // slots still to be withdrawn, never positive
    int64_t freeSlots;
    size_t waiters;       // borrowers waiting for a slot
    int64_t nextPurgeTime;
  };
  State GetState() const;

 private:
  void ComputeNextPurgeTime();   // under the lock
  std::unique_ptr<CProcess> CreateProcess();
  // Unregisters and ends a process; called without the lock.
  void Destroy(CProcess* process);
  void GiveBackBorrow();

  CHalyardApplication& application_;
  const std::u16string name_;   // the application's, for the events
  CHalyardConfig configuration_;
  std::deque<CProcess*> idle_;
  mutable std::mutex lock_;
  CSlotSemaphore slots_;
  std::condition_variable allReturned_;
  uint32_t lent_ = 0;
  uint32_t processes_ = 0;
  uint32_t generation_ = 1;
  int64_t slotDeficit_ = 0;
  int64_t nextPurgeTime_ = 0;
};
