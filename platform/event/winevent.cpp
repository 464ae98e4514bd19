// Events over a futex word: a named event's in its shared block, an
// unnamed one's in the record itself.
#include "platform/event/winevent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "platform/event/vxevent.h"
#include "platform/handles/handles.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Builds Windows event handles on two atomic words, the first for the state and the second for the
// kind. Creating or opening makes a record, which is registered under a handle together with
// waitEvent as its wait function; set and reset look the record up by its handle and store the
// first word. Named and unnamed events share this code because words() picks the block or the
// record's own pair.
enum : uint32_t { EVENT_CLEAR = 0, EVENT_SET = 1, KIND_MANUAL = 0, KIND_AUTO = 1 };

struct EVENT_T {
  PLAT_EVENT_T named;
  std::atomic<uint32_t> local[2] = {EVENT_CLEAR, KIND_MANUAL};
  std::atomic<uint32_t>* words() {
    return named.shm.view ? static_cast<std::atomic<uint32_t>*>(named.shm.view) : local;
  }
  ~EVENT_T() {
    if (named.shm.view || named.shm.fd >= 0) platEventClose(&named);
  }
};

void futexWake(std::atomic<uint32_t>* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0); }

// The kernel gets a relative time: 1500 ms become 1 s and 500000000 ns. It sleeps only while the
// word is EVENT_CLEAR, so a set just before the call ends it at once.
void futexWait(std::atomic<uint32_t>* word, DWORD ms) {
  timespec rest{time_t(ms / 1000), long(ms % 1000) * 1000000};
  syscall(SYS_futex, word, FUTEX_WAIT, EVENT_CLEAR, ms == INFINITE ? nullptr : &rest, nullptr, 0);
}

// Takes the signal when it is there: a manual event stays set, an
// auto-reset one is cleared by the waiter that takes it.
bool take(std::atomic<uint32_t>* w) {
  if (w[1].load() != KIND_AUTO) return w[0].load() == EVENT_SET;
  uint32_t set = EVENT_SET;
  // Test and clear are one atomic step: a set wakes every waiter, but one exchange finds EVENT_SET
  // and the others go back to waiting.
  return w[0].compare_exchange_strong(set, EVENT_CLEAR);
}

DWORD waitEvent(const std::shared_ptr<void>& object, DWORD timeoutMs) {
  std::atomic<uint32_t>* w = std::static_pointer_cast<EVENT_T>(object)->words();
  uint64_t deadline = platClockDeadline(timeoutMs);
  for (;;) {
    if (take(w)) return WAIT_OBJECT_0;
    DWORD left = platClockRemaining(deadline);
    if (left == 0) return WAIT_TIMEOUT;
    // On the manual clock a finite wait adds its remaining time to the clock instead of sleeping,
    // then looks once more, as the event may have been set meanwhile.
    if (platClockIsManual() && left != INFINITE) {
      platClockAdvance(left);
      return take(w) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    futexWait(w, left);
  }
}

HANDLE failWith(DWORD code) {
  SetLastError(code);
  return 0;
}

// Cuts the prefix, so Global\VXEVT and VXEVT name one event. A prefix alone leaves nothing and is
// refused, as is a name with a slash.
bool objectName(LPCSTR name, std::string* out) {
  std::string s = name;
  for (const char* prefix : {"Global\\", "Local\\"})
    if (s.compare(0, std::strlen(prefix), prefix) == 0) s = s.substr(std::strlen(prefix));
  if (s.empty() || s.find('/') != std::string::npos) return false;
  *out = s;
  return true;
}

DWORD openError(int rc) {
  return rc == PLAT_SHM_FOREIGN ? ERROR_ACCESS_DENIED : rc == PLAT_SHM_BAD_SIZE ? ERROR_INVALID_HANDLE
                                                                                 : ERROR_NOT_ENOUGH_MEMORY;
}

std::shared_ptr<EVENT_T> eventOf(HANDLE h) { return platHandleGet<EVENT_T>(h, PLAT_HK_EVENT); }
}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  auto e = std::make_shared<EVENT_T>();
  bool existed = false;
  if (name) {
    std::string block;
    if (!objectName(name, &block)) return failWith(ERROR_INVALID_NAME);
    int rc = platEventOpen(block.c_str(), &e->named);
    if (rc != PLAT_SHM_OK) return failWith(openError(rc));
    existed = !e->named.shm.created;
  }
  // An existing event keeps both words, so a signal already set by another process is not lost. A
  // block whose kind was never written and is still 0 counts as manual, since KIND_MANUAL is 0.
  if (!existed) {
    std::atomic<uint32_t>* w = e->words();
    w[1] = manualReset ? KIND_MANUAL : KIND_AUTO;
    w[0] = initialState ? EVENT_SET : EVENT_CLEAR;
  }
  HANDLE h = platHandleNew(PLAT_HK_EVENT, e, waitEvent);
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
  std::string block;
  if (!name || !objectName(name, &block)) return failWith(ERROR_INVALID_NAME);
  auto e = std::make_shared<EVENT_T>();
  int rc = platShmOpenExisting(block.c_str(), &e->named.shm);
  if (rc == PLAT_SHM_FAILED) return failWith(ERROR_FILE_NOT_FOUND);
  if (rc != PLAT_SHM_OK) return failWith(openError(rc));
  if (e->named.shm.size != PLAT_EVENT_BLOCK_SIZE) return failWith(ERROR_INVALID_HANDLE);   // another kind of object
  return platHandleNew(PLAT_HK_EVENT, e, waitEvent);
}

BOOL SetEvent(HANDLE event) {
  auto e = eventOf(event);
  if (!e) return FALSE;
  std::atomic<uint32_t>* w = e->words();
  w[0] = EVENT_SET;
  futexWake(w);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = eventOf(event);
  if (!e) return FALSE;
  e->words()[0] = EVENT_CLEAR;
  return TRUE;
}
