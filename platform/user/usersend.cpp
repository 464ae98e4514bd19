// Sending messages: a window of this thread has its procedure called at
// once; a window of another thread gets the message in its queue, and the
// sender waits for the answer, running what is sent to it meanwhile.
#include "platform/clock/clock.h"
#include "platform/process/winprocess.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"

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

LRESULT SendMessageA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (userIsForeign(h)) {
    bool ok;
    return userForeignSend(h, m, wp, lp, INFINITE, &ok);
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
  if (!target || target == own) return callProc(h, m, wp, lp);
  auto sent = std::make_shared<SENT_T>();
  sent->msg = MSG{h, m, wp, lp, GetTickCount(), {}};
  sent->sender = own;
  std::unique_lock<std::mutex> g(s.lock);
  if (!s.queues.count(target->thread)) return 0;
  target->sent.push_back(sent);
  userWakeQueue(target);
  while (!sent->done) {
    if (!own->sent.empty()) {
      g.unlock();
      userRunSent();
      g.lock();
      continue;
    }
    own->wake.wait(g);
  }
  return sent->result;
}

BOOL InSendMessage() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userQueueLocked()->inSend > 0;
}
