// Hooks: chains per thread and type, newest first. A WH_DEBUG hook hears of
// every other hook before it runs.
#include <algorithm>

#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Keeps hook records in the queue of the thread they watch and runs them as a chain.
// SetWindowsHookExA stores a record under a handle and a copy in the queue; userCallHooks starts
// only the first hook of a type, and that procedure reaches the next one through CallNextHookEx.
// The shared lock covers each lookup but is released before a procedure runs, since procedures may
// call back into functions that take it.
bool supported(int type) {
  return type == WH_MSGFILTER || (type >= WH_KEYBOARD && type <= WH_CBT) || type == WH_MOUSE ||
         (type >= WH_DEBUG && type <= WH_CALLWNDPROCRET);
}

// The procedure of the hook after `after` in its chain (0: the first).
HOOK_T nextHook(QUEUE_T& q, int type, HHOOK after) {
  bool passed = after == 0;
  for (const HOOK_T& h : q.hooks) {
    if (h.type != type) continue;
    if (passed) return h;
    if (h.self == after) passed = true;
  }
  // The end of the chain is an empty record; callers test its proc before running it.
  return HOOK_T{};
}

LRESULT runHook(const HOOK_T& h, int code, WPARAM wp, LPARAM lp) {
  // Leaving WH_DEBUG out here keeps a debug hook from announcing itself without end.
  if (h.type != WH_DEBUG && userHasHooks(WH_DEBUG)) {
    DEBUGHOOKINFO info{h.thread, h.thread, lp, wp, code};
    // A nonzero answer from the debug hook suppresses the announced hook, and its caller gets 0.
    if (userCallHooks(WH_DEBUG, HC_ACTION, WPARAM(h.type), userPtrParam(&info))) return 0;
  }
  return h.proc(code, wp, lp);
}
}  // namespace

bool userHasHooks(int type) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto q = userQueueLocked();
  return std::any_of(q->hooks.begin(), q->hooks.end(), [type](const HOOK_T& h) { return h.type == type; });
}

LRESULT userCallHooks(int type, int code, WPARAM wp, LPARAM lp) {
  HOOK_T first;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    // A copy is taken so the record stays usable after the lock is gone, even if the hook is
    // removed meanwhile.
    first = nextHook(*userQueueLocked(), type, 0);
  }
  return first.proc ? runHook(first, code, wp, lp) : 0;
}

HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD thread) {
  if (!supported(type)) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return 0;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return 0;
  }
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  std::shared_ptr<QUEUE_T> q;
  // Thread 0 means the calling thread here, not all threads.
  if (thread == 0 || thread == userThreadId()) {
    q = userQueueLocked();
  } else {
    auto it = s.queues.find(thread);
    if (it == s.queues.end()) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return 0;
    }
    q = it->second;
  }
  auto rec = std::make_shared<HOOK_T>();
  HHOOK h = userHandleNew(USER_HK_HOOK, rec);
  if (!h) return 0;
  *rec = HOOK_T{h, type, proc, q->thread};
  // Inserting at the front makes the newest hook run first.
  q->hooks.insert(q->hooks.begin(), *rec);
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto rec = std::static_pointer_cast<HOOK_T>(userHandleGet(hook, USER_HK_HOOK));
  if (!rec) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  auto it = s.queues.find(rec->thread);
  if (it != s.queues.end()) {
    auto& hooks = it->second->hooks;
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [hook](const HOOK_T& h) { return h.self == hook; }), hooks.end());
  }
  userHandleFree(hook);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) {
  HOOK_T next;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto rec = std::static_pointer_cast<HOOK_T>(userHandleGet(hook, USER_HK_HOOK));
    // A handle that no longer resolves ends the chain with 0.
    if (!rec) return 0;
    auto it = userState().queues.find(rec->thread);
    if (it == userState().queues.end()) return 0;
    next = nextHook(*it->second, rec->type, hook);
  }
  return next.proc ? runHook(next, code, wp, lp) : 0;
}

BOOL CallMsgFilterA(MSG* msg, int code) {
  return userCallHooks(WH_MSGFILTER, code, 0, userPtrParam(msg)) != 0;
}
