#include "HalyardServer/pool/CProcessPool.h"

#include <sched.h>

#include <algorithm>
#include <ctime>
#include <exception>

#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/core/ProcessFactory.h"
#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/clock/clock.h"

namespace {
enum : int64_t { SECONDS_PER_DAY = 86400 };

int64_t slotsOf(uint32_t maxPool) { return std::min<int64_t>(maxPool, CSlotSemaphore::MAX_COUNT); }

// A session exception of a start carries the application's name; the
// session texts stay "N/A".
void nameApplication(CHalyardServerException& e, const std::u16string& name) {
  if (auto* s = dynamic_cast<CHalyardServerSessionException*>(&e)) s->SetSession(name, s->GetSessionId(), s->GetFrom());
}
}  // namespace

CProcessPool::CProcessPool(CHalyardApplication& application, const CHalyardConfig& configuration)
    : application_(application),
      name_(configuration.Name),
      configuration_(configuration), slots_(slotsOf(configuration.MaxPool)) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ComputeNextPurgeTime();
  }
  Fill();
}

CProcessPool::~CProcessPool() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    allReturned_.wait(hold, [this] { return lent_ == 0; });
  }
  PurgeAll();
}

int64_t CProcessPool::NextPurgeTime(const CHalyardConfig& configuration, int64_t now) {
  if (configuration.PurgePoolDaily) {
    tzset();   // the rules of TZ as it is now
    time_t t = time_t(now);
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    local.tm_hour = configuration.PurgeHour;
    local.tm_min = configuration.PurgeMinute;
    local.tm_sec = configuration.PurgeSecond;
    local.tm_isdst = -1;   // daylight saving as the rules say for that moment
    time_t today = mktime(&local);
    if (today == time_t(-1)) return 0;
    return int64_t(today) >= now ? int64_t(today) : int64_t(today) + SECONDS_PER_DAY;
  }
  if (configuration.PurgePoolInterval) return now + int64_t(configuration.PurgePoolInterval);
  return 0;
}

void CProcessPool::ComputeNextPurgeTime() { nextPurgeTime_ = NextPurgeTime(configuration_, platWallClockNow()); }

std::unique_ptr<CProcess> CProcessPool::CreateProcess() {
  // The process belongs to the generation it is started in: a purge while
  // it starts (seconds) makes it outdated, as it was started with what the
  // purge replaced.
  uint32_t generation = 0;
  CHalyardConfig configuration = [&] {
    std::lock_guard<std::mutex> hold(lock_);
    generation = generation_;
    return configuration_;
  }();
  // Without a terminate event: a pooled process outlives the sessions that
  // borrow it, and each borrower's transporter watches its own. Its start
  // gives up when the server stops.
  std::unique_ptr<CProcess> process = CreateRuntimeProcess(configuration, nullptr, application_.StopEvent(), &application_.GetRotation());
  process->poolGeneration = generation;
  application_.AddProcess(process.get());
  return process;
}

void CProcessPool::Destroy(CProcess* process) {
  application_.RemoveProcess(process);
  delete process;   // ends the runtime process
}

void CProcessPool::GiveBackBorrow() {
  std::lock_guard<std::mutex> hold(lock_);
  // The slot goes back, unless a lowered MaxPool is still withdrawing slots.
  if (slotDeficit_ < 0) slotDeficit_++;
  else slots_.Release(1);
  if (lent_ && --lent_ == 0) allReturned_.notify_all();
}

CProcess* CProcessPool::Get() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (configuration_.MaxPool == 0 || !configuration_.UseConnectorPool) throw CNotPooledException();
    lent_++;
  }
  slots_.Acquire();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      CProcess* process = idle_.front();
      idle_.pop_front();
      return process;
    }
  }
  std::unique_ptr<CProcess> process;
  try {
    process = CreateProcess();
  } catch (CHalyardServerException& e) {
    nameApplication(e, name_);
    GiveBackBorrow();
    throw;
  } catch (...) {
    // Any other failure (out of memory) gives back the slot as well: a
    // failed borrower never shrinks the pool for good.
    GiveBackBorrow();
    throw;
  }
  std::lock_guard<std::mutex> hold(lock_);
  processes_++;
  return process.release();
}

void CProcessPool::Release(CProcess* process, bool discard) {
  if (!process) return;
  bool ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended = discard || !configuration_.UseConnectorPool || process->poolGeneration < generation_;
    if (slotDeficit_ < 0) {
      slotDeficit_++;   // its slot is withdrawn, and the process with it
      ended = true;
    } else {
      slots_.Release(1);
    }
    if (lent_ && --lent_ == 0) allReturned_.notify_all();
    if (ended) processes_--;
    else idle_.push_back(process);
  }
  if (ended) Destroy(process);
}

void CProcessPool::Fill() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!configuration_.Enabled || !configuration_.UseConnectorPool || processes_ >= configuration_.MinPool)
        return;
    }
    if (application_.IsClosing()) return;
    std::unique_ptr<CProcess> process;
    try {
      process = CreateProcess();
    } catch (CHalyardServerException& e) {
      nameApplication(e, name_);
      LogServerException(e);
      return;
    } catch (const std::exception& e) {
      LogServerException(CHalyardServerInternalError(FromUtf8(e.what()), FormatSourceLocation(__FILE_NAME__, __LINE__)));
      return;
    } catch (const CHalyardServerTerminatingException&) {
      return;
    }
    bool kept = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A purge during the start makes it outdated: it is not reused.
      if (processes_ < configuration_.MinPool && process->poolGeneration == generation_) {
        idle_.push_back(process.get());
        processes_++;
        kept = true;
      }
    }
    if (kept) process.release();
    else Destroy(process.release());
    // Filling gives way to the session threads between two starts.
    sched_yield();
  }
}

void CProcessPool::Trim() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!idle_.empty() && (processes_ > configuration_.MinPool || !configuration_.UseConnectorPool ||
                            !configuration_.Enabled)) {
    CProcess* process = idle_.front();
    idle_.pop_front();
    processes_--;
    hold.unlock();
    Destroy(process);
    sched_yield();
    hold.lock();
  }
}

void CProcessPool::PurgeAll() {
  std::deque<CProcess*> taken;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_.empty()) return;
    processes_ -= uint32_t(idle_.size());
    taken.swap(idle_);
  }
  for (CProcess* process : taken) Destroy(process);
}

void CProcessPool::Reset() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    generation_++;
  }
  PurgeAll();
  Fill();
}

void CProcessPool::UpdateConfig(const CHalyardConfig& configuration) {
  std::lock_guard<std::mutex> hold(lock_);
  // A withdrawal still pending counts against the change: the slots in
  // circulation always come to the new MaxPool.
  int64_t change = slotDeficit_ + slotsOf(configuration.MaxPool) - slotsOf(configuration_.MaxPool);
  if (change >= 1) {
    slots_.Release(change);
    slotDeficit_ = 0;
  } else {
    slotDeficit_ = change;
    while (slotDeficit_ < 0 && slots_.TryAcquire()) slotDeficit_++;
  }
  configuration_ = configuration;
  // The next timed purge is computed from now, but one that fell due since
  // the last pass stays due: the pass that follows the refresh runs it
  // rather than put it off to the next day or interval.
  int64_t due = nextPurgeTime_ != 0 && platWallClockNow() > nextPurgeTime_ ? nextPurgeTime_ : 0;
  ComputeNextPurgeTime();
  if (due && nextPurgeTime_ != 0) nextPurgeTime_ = due;
}

void CProcessPool::Maintain() {
  bool purge = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (nextPurgeTime_ != 0 && platWallClockNow() > nextPurgeTime_) {
      ComputeNextPurgeTime();
      generation_++;
      purge = true;
    }
  }
  if (purge) PurgeAll();
  else Trim();
  Fill();
}

CProcessPool::State CProcessPool::GetState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return State{lent_, processes_, uint32_t(idle_.size()), generation_, slotDeficit_,
               slots_.FreeCount(), slots_.WaiterCount(), nextPurgeTime_};
}
