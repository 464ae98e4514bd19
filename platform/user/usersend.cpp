// Sending messages: a window of this thread has its procedure called at
// once; a window of another thread gets the message in its queue, and the
// sender waits for the answer, running what is sent to it meanwhile.
#include <algorithm>
#include <chrono>

#include "platform/clock/clock.h"
#include "platform/process/winprocess.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Removes the thread's queue when the thread ends; senders waiting on it
// get 0.
struct QUEUE_HOLDER_T {
  std::shared_ptr<QUEUE_T> q;
  ~QUEUE_HOLDER_T() {
    if (!q) return;
    USER_STATE_T& s = userState();
    std::lock_guard<std::mutex> g(s.lock);
    s.queues.erase(q->thread);
    for (auto& m : q->sent) {
      m->done = true;
      if (m->sender) m->sender->wake.notify_all();
    }
    q->sent.clear();
  }
};
thread_local QUEUE_HOLDER_T ownQueue;

LRESULT callProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    if (!w) return 0;
    proc = w->proc;
  }
  if (userHasHooks(WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lp, wp, m, h};
    userCallHooks(WH_CALLWNDPROC, HC_ACTION, 0, userPtrParam(&cwp));
  }
  LRESULT r = CallWindowProcA(proc, h, m, wp, lp);
  if (userHasHooks(WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT ret{r, lp, wp, m, h};
    userCallHooks(WH_CALLWNDPROCRET, HC_ACTION, 0, userPtrParam(&ret));
  }
  return r;
}
}  // namespace

DWORD userThreadId() { return GetCurrentThreadId(); }

std::shared_ptr<QUEUE_T> userQueueLocked() {
  if (!ownQueue.q) {
    ownQueue.q = std::make_shared<QUEUE_T>();
    ownQueue.q->thread = userThreadId();
    userState().queues[ownQueue.q->thread] = ownQueue.q;
    platInputIdleNote(PLAT_IDLE_UI);   // a parent waiting for input idle learns the window system started
  }
  return ownQueue.q;
}

std::shared_ptr<QUEUE_T> userQueue() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userQueueLocked();
}

void userWakeQueue(const std::shared_ptr<QUEUE_T>& q) {
  if (!q) return;
  ++q->changes;
  q->wake.notify_all();
}

bool userRunSent() {
  USER_STATE_T& s = userState();
  auto q = userQueue();
  bool any = false;
  for (;;) {
    std::shared_ptr<SENT_T> m;
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (q->sent.empty()) return any;
      m = q->sent.front();
      q->sent.pop_front();
      q->inSend++;
    }
    LRESULT r = callProc(m->msg.hwnd, m->msg.message, m->msg.wParam, m->msg.lParam);
    std::lock_guard<std::mutex> g(s.lock);
    q->inSend--;
    m->result = r;
    m->done = true;
    userWakeQueue(m->sender);
    any = true;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, m, wp, lp) : 0;
}

namespace {
// A send that gives up after `timeout` milliseconds (INFINITE: never);
// false when it gave up or the window went.
bool sendWithin(HWND h, UINT m, WPARAM wp, LPARAM lp, DWORD timeout, LRESULT* result) {
  *result = 0;
  if (userIsForeign(h)) {
    bool ok;
    *result = userForeignSend(h, m, wp, lp, timeout, &ok);
    return ok;
  }
  USER_STATE_T& s = userState();
  std::shared_ptr<QUEUE_T> target, own;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWndOrError(h);
    if (!w) return 0;
    target = w->queue;
    own = userQueueLocked();
  }
  if (!target || target == own) {
    *result = callProc(h, m, wp, lp);
    return true;
  }
  auto sent = std::make_shared<SENT_T>();
  sent->msg = MSG{h, m, wp, lp, GetTickCount(), {}};
  sent->sender = own;
  std::unique_lock<std::mutex> g(s.lock);
  if (!s.queues.count(target->thread)) return false;
  target->sent.push_back(sent);
  userWakeQueue(target);
  uint64_t start = GetTickCount64();
  while (!sent->done) {
    if (!own->sent.empty()) {
      g.unlock();
      userRunSent();
      g.lock();
      continue;
    }
    if (timeout == INFINITE) {
      own->wake.wait(g);
      continue;
    }
    uint64_t spent = GetTickCount64() - start;
    if (spent >= timeout) {
      // Not waited for any more: the target skips it if it has not begun.
      auto& q = target->sent;
      q.erase(std::remove(q.begin(), q.end(), sent), q.end());
      sent->sender.reset();
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    own->wake.wait_for(g, std::chrono::milliseconds(timeout - spent));
  }
  *result = sent->result;
  return true;
}
}  // namespace

LRESULT SendMessageA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT r;
  sendWithin(h, m, wp, lp, INFINITE, &r);
  return r;
}

LRESULT SendMessageTimeoutA(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT flags, UINT timeout, DWORD* result) {
  (void)flags;   // the wait always runs what is sent to this thread
  LRESULT r;
  bool ok = sendWithin(h, m, wp, lp, timeout == INFINITE ? INFINITE - 1 : timeout, &r);
  if (result) *result = DWORD(r);
  return ok ? 1 : 0;
}

BOOL InSendMessage() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userQueueLocked()->inSend > 0;
}
