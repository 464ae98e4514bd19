// The thread's message queue: posting, taking messages in their order (sent,
// posted, input, quit, paint, timers), waiting, timers and update regions.
#include <algorithm>
#include <chrono>

#include "platform/clock/clock.h"
#include "platform/handles/handles.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const USER_DRAW_HOOKS_T* drawHooks = nullptr;   // the drawing layer's, when it is there
constexpr UINT TIMER_MINIMUM = 10;
constexpr HWND THREAD_ONLY = 0xFFFFFFFFu;   // a filter of thread messages only

bool inRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// Whether a message for `target` passes the window filter; lock held.
bool forFilter(HWND target, HWND filter) {
  if (filter == 0) return true;
  if (filter == THREAD_ONLY) return target == 0;
  if (target == filter) return true;
  for (auto w = userWnd(target); w && (w->style & WS_CHILD); w = userWnd(w->parent))
    if (w->parent == filter) return true;
  return false;
}

bool isKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
bool isMouse(UINT m) { return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK); }

// The key state follows the input messages as they are taken.
void takeInput(QUEUE_T& q, const MSG& m) {
  if (isKey(m.message) && m.message != WM_CHAR && m.message != WM_SYSCHAR) {
    BYTE vk = BYTE(m.wParam);
    bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    auto set = [&](BYTE k) {
      if (down) {
        if (!(q.keys[k] & 0x80)) q.keys[k] ^= 0x01;
        q.keys[k] |= 0x80;
      } else {
        q.keys[k] &= ~0x80;
      }
    };
    set(vk);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
  }
  auto button = [&](BYTE k, bool down) { q.keys[k] = down ? (q.keys[k] | 0x80) : (q.keys[k] & ~0x80); };
  switch (m.message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK: button(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: case WM_NCLBUTTONUP: button(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_NCRBUTTONDOWN: button(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: case WM_NCRBUTTONUP: button(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: button(VK_MBUTTON, false); break;
  }
}

// Windows of the queue that wait for WM_PAINT, parents first; lock held.
HWND paintCandidate(HWND h, const QUEUE_T& q, HWND filter) {
  auto w = userWnd(h);
  if (!w || !(w->style & WS_VISIBLE)) return 0;
  if (w->hasUpdate && w->queue.get() == &q && forFilter(h, filter)) return h;
  for (HWND c : w->children)
    if (HWND p = paintCandidate(c, q, filter)) return p;
  return 0;
}

// One message of the queue, or false; lock held and released around hooks.
enum TAKE_RESULT { TAKE_NONE, TAKE_FOUND, TAKE_AGAIN };

TAKE_RESULT takeOne(std::unique_lock<std::mutex>& g, QUEUE_T& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
  USER_STATE_T& s = userState();
  bool rm = (remove & PM_REMOVE) != 0;
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!inRange(it->message, lo, hi) || !forFilter(it->hwnd, filter)) continue;
    *out = *it;
    if (rm) q.posted.erase(it);
    return TAKE_FOUND;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    if (!inRange(it->message, lo, hi) || !forFilter(it->hwnd, filter)) continue;
    MSG m = *it;
    int hookType = isKey(m.message) ? WH_KEYBOARD : isMouse(m.message) ? WH_MOUSE : 0;
    if (rm || hookType) q.input.erase(it);
    if (rm) takeInput(q, m);
    auto hooked = [&q](int type) { return std::any_of(q.hooks.begin(), q.hooks.end(), [type](const HOOK_T& k) { return k.type == type; }); };
    bool inputHook = hookType && hooked(hookType), cbt = hookType && rm && hooked(WH_CBT);
    if (inputHook || cbt) {
      g.unlock();
      LRESULT eaten = 0;
      int code = rm ? HC_ACTION : HC_NOREMOVE;
      MOUSEHOOKSTRUCT mh{m.pt, m.hwnd, HTCLIENT, 0};
      if (inputHook && hookType == WH_KEYBOARD) eaten = userCallHooks(WH_KEYBOARD, code, m.wParam, m.lParam);
      else if (inputHook) eaten = userCallHooks(WH_MOUSE, code, m.message, userPtrParam(&mh));
      // A training hook hears of each input message leaving the queue; its answer does not count.
      if (cbt && hookType == WH_KEYBOARD) userCallHooks(WH_CBT, HCBT_KEYSKIPPED, m.wParam, m.lParam);
      else if (cbt) userCallHooks(WH_CBT, HCBT_CLICKSKIPPED, m.message, userPtrParam(&mh));
      g.lock();
      if (eaten) {
        if (!rm) takeInput(q, m);
        return TAKE_AGAIN;
      }
    }
    if (hookType && !rm) q.input.push_front(m);
    *out = m;
    return TAKE_FOUND;
  }
  if (q.quit) {   // the quit message passes every range, so that a filtered loop still ends
    *out = MSG{0, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), s.cursor};
    if (rm) q.quit = false;
    return TAKE_FOUND;
  }
  if (inRange(WM_PAINT, lo, hi))
    if (HWND p = paintCandidate(s.desktop, q, filter)) {
      *out = MSG{p, WM_PAINT, 0, 0, GetTickCount(), s.cursor};
      return TAKE_FOUND;
    }
  if (inRange(WM_TIMER, lo, hi)) {
    uint64_t now = platClockNow();
    TIMER_T* due = nullptr;
    for (TIMER_T& t : q.timers)
      if (t.due <= now && forFilter(t.hwnd, filter) && (!due || t.due < due->due)) due = &t;
    if (due) {
      *out = MSG{due->hwnd, WM_TIMER, due->id, LPARAM(reinterpret_cast<uintptr_t>(due->proc)), GetTickCount(), s.cursor};
      if (rm) due->due = now + due->elapse;
      return TAKE_FOUND;
    }
  }
  return TAKE_NONE;
}

// The earliest timer due, or none.
uint64_t nextTimer(const QUEUE_T& q) {
  uint64_t next = UINT64_MAX;
  for (const TIMER_T& t : q.timers) next = std::min(next, t.due);
  return next;
}

// The thread looks at its queue: what waits now is no longer new; lock held.
void markLooked(QUEUE_T& q) {
  q.changesSeen = q.changes;
  q.lookedAt = platClockNow();
}

// Whether something came since the thread last looked: an arrival, a
// message sent by another thread, or a timer that fell due since; lock held.
bool somethingNew(const QUEUE_T& q) {
  if (!q.sent.empty() || q.changes != q.changesSeen) return true;
  uint64_t now = platClockNow();
  return std::any_of(q.timers.begin(), q.timers.end(), [&](const TIMER_T& t) { return t.due > q.lookedAt && t.due <= now; });
}

bool peek(MSG* msg, HWND filter, UINT lo, UINT hi, UINT remove, bool wait) {
  USER_STATE_T& s = userState();
  auto q = userQueue();
  for (;;) {
    userRunSent();
    std::unique_lock<std::mutex> g(s.lock);
    MSG m{};
    markLooked(*q);
    TAKE_RESULT r = takeOne(g, *q, &m, filter, lo, hi, remove);
    if (r == TAKE_AGAIN) continue;
    if (r == TAKE_FOUND) {
      q->lastTime = m.time;
      q->lastPos = m.pt;
      g.unlock();
      if (userHasHooks(WH_GETMESSAGE))
        userCallHooks(WH_GETMESSAGE, HC_ACTION, remove & PM_REMOVE, userPtrParam(&m));
      if (msg) *msg = m;
      return true;
    }
    if (!wait) return false;
    if (!q->sent.empty()) continue;
    g.unlock();
    userCallHooks(WH_FOREGROUNDIDLE, HC_ACTION, 0, 0);
    platInputIdleNote(PLAT_IDLE_READY);
    if (drawHooks && drawHooks->poll) drawHooks->poll();
    g.lock();
    // Messages the filter passes over stay where they are: wait for
    // something new rather than look at them again at once.
    if (somethingNew(*q)) continue;
    // A manual clock moves only when a test moves it: look again in short
    // real slices. A real clock sleeps until the next timer.
    uint64_t next = nextTimer(*q), now = platClockNow();
    auto slice = std::chrono::milliseconds(10);
    if (!platClockIsManual() && next != UINT64_MAX) slice = std::chrono::milliseconds(next > now ? std::min<uint64_t>(next - now, 1000) : 0);
    else if (!platClockIsManual()) slice = std::chrono::milliseconds(1000);
    if (drawHooks && drawHooks->poll) slice = std::min(slice, std::chrono::milliseconds(10));
    q->wake.wait_for(g, slice);
  }
}
}  // namespace

void userPostInput(const std::shared_ptr<QUEUE_T>& q, const MSG& m) {
  if (!q) return;
  q->input.push_back(m);
  userWakeQueue(q);
}

BOOL PostMessageA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (userIsForeign(h)) return userForeignPost(h, m, wp, lp);
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  std::shared_ptr<QUEUE_T> q;
  if (h == 0) {
    q = userQueueLocked();
  } else {
    auto w = userWndOrError(h);
    if (!w) return FALSE;
    q = w->queue;
  }
  if (!q) return FALSE;
  q->posted.push_back(MSG{h, m, wp, lp, GetTickCount(), s.cursor});
  userWakeQueue(q);
  return TRUE;
}

BOOL userPostThreadLocal(DWORD thread, UINT m, WPARAM wp, LPARAM lp) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.queues.find(thread);
  if (it == s.queues.end()) return FALSE;
  it->second->posted.push_back(MSG{0, m, wp, lp, GetTickCount(), s.cursor});
  userWakeQueue(it->second);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread, UINT m, WPARAM wp, LPARAM lp) {
  if (userPostThreadLocal(thread, m, wp, lp)) return TRUE;
  return userForeignThreadPost(thread, m, wp, lp);
}

// Puts a translated character where it is taken next.
void platUserPostFront(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto q = userQueueLocked();
  q->posted.push_front(MSG{h, m, wp, lp, GetTickCount(), s.cursor});
  ++q->changes;
}

void PostQuitMessage(int code) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto q = userQueueLocked();
  q->quit = true;
  q->quitCode = code;
  userWakeQueue(q);
}

BOOL GetMessageA(MSG* msg, HWND h, UINT lo, UINT hi) {
  if (!msg || (h && h != THREAD_ONLY && !IsWindow(h))) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  peek(msg, h, lo, hi, PM_REMOVE, true);
  return msg->message != WM_QUIT;
}

BOOL PeekMessageA(MSG* msg, HWND h, UINT lo, UINT hi, UINT remove) {
  if (h && h != THREAD_ONLY && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return peek(msg, h, lo, hi, remove, false);
}

BOOL WaitMessage() {
  MSG m;
  peek(&m, 0, 0, 0, PM_NOREMOVE, true);
  return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto q = userQueueLocked();
  DWORD st = 0;
  if (!q->posted.empty() || q->quit) st |= QS_POSTMESSAGE;
  if (!q->sent.empty()) st |= QS_SENDMESSAGE;
  for (const MSG& m : q->input) st |= isKey(m.message) ? QS_KEY : m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
  if (paintCandidate(s.desktop, *q, 0)) st |= QS_PAINT;
  if (nextTimer(*q) <= platClockNow()) st |= QS_TIMER;
  st &= flags;
  return MAKELONG(WORD(st), WORD(st));
}

DWORD GetMessageTime() { return userQueue()->lastTime; }
DWORD GetMessagePos() {
  POINT p = userQueue()->lastPos;
  return MAKELONG(WORD(p.x), WORD(p.y));
}

namespace {
// Input of the mask's kinds waits and some of it came since the thread last
// looked at its queue (what a look left waiting does not end a wait).
bool newInput(DWORD wakeMask) {
  if (!HIWORD(GetQueueStatus(wakeMask))) return false;
  std::lock_guard<std::mutex> g(userState().lock);
  return somethingNew(*userQueueLocked());
}
}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask) {
  if (count > 64 || (count && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  uint64_t deadline = platClockDeadline(timeoutMs);
  auto q = userQueue();
  for (;;) {
    DWORD signalled = 0, first = count;
    for (DWORD i = 0; i < count; i++) {
      DWORD r = WaitForSingleObject(handles[i], 0);
      if (r == WAIT_FAILED) return WAIT_FAILED;
      if (r == WAIT_OBJECT_0) {
        signalled++;
        if (first == count) first = i;
      }
    }
    if (count && (waitAll ? signalled == count : signalled > 0)) return WAIT_OBJECT_0 + (waitAll ? 0 : first);
    if (newInput(wakeMask)) return WAIT_OBJECT_0 + count;
    DWORD left = platClockRemaining(deadline);
    if (left == 0) return WAIT_TIMEOUT;
    // Waiting for input with none queued is being idle, as in GetMessageA.
    if (wakeMask && !GetQueueStatus(QS_ALLINPUT)) platInputIdleNote(PLAT_IDLE_READY);
    if (drawHooks && drawHooks->poll) {
      drawHooks->poll();
      if (newInput(wakeMask)) return WAIT_OBJECT_0 + count;
    }
    std::unique_lock<std::mutex> g(userState().lock);
    q->wake.wait_for(g, std::chrono::milliseconds(std::min<DWORD>(left, 10)));
  }
}

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  std::string key = userUpper(name);
  auto it = s.registered.find(key);
  if (it != s.registered.end()) return it->second;
  if (s.nextMessage > WM_REGISTERED_LAST) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return s.registered[key] = s.nextMessage++;
}

LRESULT DispatchMessageA(const MSG* m) {
  if (!m) return 0;
  if (m->message == WM_TIMER && m->lParam) {
    reinterpret_cast<TIMERPROC>(uintptr_t(m->lParam))(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    return 0;
  }
  if (!m->hwnd) return 0;
  // A posted message goes to the procedure itself: the hooks of sent
  // messages (WH_CALLWNDPROC, WH_CALLWNDPROCRET) do not see it.
  WNDPROC proc;
  bool own;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWndOrError(m->hwnd);
    if (!w) return 0;
    own = !w->queue || w->queue == userQueueLocked();
    proc = w->proc;
  }
  if (!own) return SendMessageA(m->hwnd, m->message, m->wParam, m->lParam);   // runs on the window's thread
  return CallWindowProcA(proc, m->hwnd, m->message, m->wParam, m->lParam);
}

// ---- Timers ----

UINT SetTimer(HWND h, UINT id, UINT elapse, TIMERPROC proc) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  std::shared_ptr<QUEUE_T> q = userQueueLocked();
  if (h) {
    auto w = userWndOrError(h);
    if (!w) return 0;
    if (w->queue != q) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
  } else {
    do id = q->nextTimerId++; while (id == 0 || std::any_of(q->timers.begin(), q->timers.end(), [&](const TIMER_T& t) { return !t.hwnd && t.id == id; }));
  }
  elapse = std::max(elapse, TIMER_MINIMUM);
  TIMER_T t{h, id, elapse, platClockNow() + elapse, proc};
  for (TIMER_T& old : q->timers)
    if (old.hwnd == h && old.id == id) {
      old = t;
      return h ? (id ? id : 1) : id;
    }
  q->timers.push_back(t);
  userWakeQueue(q);
  return h ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND h, UINT id) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto q = userQueueLocked();
  for (size_t i = 0; i < q->timers.size(); i++)
    if (q->timers[i].hwnd == h && q->timers[i].id == id) {
      q->timers.erase(q->timers.begin() + long(i));
      return TRUE;
    }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

void userDestroyTimersOf(HWND h) {
  auto w = userWnd(h);
  if (!w || !w->queue) return;
  auto& t = w->queue->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [h](const TIMER_T& x) { return x.hwnd == h; }), t.end());
}

// ---- Update regions (the area kept is the bounding rectangle) ----

namespace {
void invalidateLocked(const std::shared_ptr<WND_T>& w, const RECT* r, bool erase) {
  RECT full{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT add = r ? *r : full;
  add.left = std::max(add.left, full.left);
  add.top = std::max(add.top, full.top);
  add.right = std::min(add.right, full.right);
  add.bottom = std::min(add.bottom, full.bottom);
  if (add.right <= add.left || add.bottom <= add.top) return;
  if (erase) w->erase = true;
  if (!w->hasUpdate) {
    w->update = add;
    w->hasUpdate = true;
  } else {
    w->update = RECT{std::min(w->update.left, add.left), std::min(w->update.top, add.top),
                     std::max(w->update.right, add.right), std::max(w->update.bottom, add.bottom)};
  }
  // Without WS_CLIPCHILDREN the parent's painting covers its children: the
  // children under the area repaint their part of it (in their own client
  // coordinates; a child's client rect is kept in the parent's).
  if (!(w->style & WS_CLIPCHILDREN))
    for (HWND c : w->children)
      if (auto cw = userWnd(c); cw && (cw->style & WS_VISIBLE)) {
        if (!r) {
          invalidateLocked(cw, nullptr, erase);
          continue;
        }
        RECT part{add.left - cw->client.left, add.top - cw->client.top, add.right - cw->client.left,
                  add.bottom - cw->client.top};
        invalidateLocked(cw, &part, erase);
      }
  userWakeQueue(w->queue);
}
}  // namespace

BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h ? h : userState().desktop);
  if (!w) return FALSE;
  invalidateLocked(w, r, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* r) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return FALSE;
  if (!w->hasUpdate) return TRUE;
  RECT& u = w->update;
  if (!r || (r->left <= u.left && r->top <= u.top && r->right >= u.right && r->bottom >= u.bottom)) {
    w->hasUpdate = false;
    return TRUE;
  }
  // The area kept is the bounding rectangle of what is left: it shrinks when
  // the validated rectangle takes a whole band off one side.
  bool across = r->left <= u.left && r->right >= u.right, down = r->top <= u.top && r->bottom >= u.bottom;
  if (across && r->top <= u.top && r->bottom > u.top) u.top = r->bottom;
  else if (across && r->bottom >= u.bottom && r->top < u.bottom) u.bottom = r->top;
  else if (down && r->left <= u.left && r->right > u.left) u.left = r->right;
  else if (down && r->right >= u.right && r->left < u.right) u.right = r->left;
  return TRUE;
}

BOOL GetUpdateRect(HWND h, RECT* r, BOOL) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return FALSE;
  if (r) *r = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  return w->hasUpdate;
}

BOOL platUserTakeUpdate(HWND h, RECT* r) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return FALSE;
  BOOL had = w->hasUpdate;
  if (r) *r = had ? w->update : RECT{0, 0, 0, 0};
  w->hasUpdate = false;
  return had;
}

BOOL platUserTakePaint(HWND h, RECT* r, BOOL* erase, BOOL* frame, BOOL validate) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return FALSE;
  BOOL had = w->hasUpdate;
  if (r) *r = had ? w->update : RECT{0, 0, 0, 0};
  if (erase) *erase = w->erase;
  if (frame) *frame = w->frame;
  w->erase = w->frame = false;
  if (validate) w->hasUpdate = false;
  return had;
}

void platUserFrameChanged(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  if (auto w = userWnd(h)) w->frame = true;
}

void platUserSetDrawHooks(const USER_DRAW_HOOKS_T* hooks) { drawHooks = hooks; }
const USER_DRAW_HOOKS_T* platUserDrawHooks() { return drawHooks; }

namespace {
// Paints the window's waiting update area, then those of its visible
// children, bottom of the z-order first.
void updateNow(HWND h) {
  bool send, erase;
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    if (!w || !userVisible(h)) return;
    send = w->hasUpdate;
    erase = send && (w->erase || w->frame);
    children.assign(w->children.rbegin(), w->children.rend());
  }
  if (erase && drawHooks && drawHooks->eraseNow) drawHooks->eraseNow(h);
  if (send) SendMessageA(h, WM_PAINT, 0, 0);
  for (HWND c : children) updateNow(c);
}
}  // namespace

BOOL UpdateWindow(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  updateNow(h);
  return TRUE;
}
