// The Windows message hook class (see hookclass.h).
#include "runtime/gui/classes/hookclass.h"

#include "argstack.h"
#include "runtime/gui/classes/menus.h"
#include "platform/process/winprocess.h"
#include "uistubs.h"
#include "value.h"

namespace {
struct HOOK_ENTRY_T {
  HOOKPROC proc;                    // null: the type cannot be hooked
  int32_t holder;                   // id of the object holding the hook, 0 when free
  OBJECT_T* object;                 // its record, and the hook it holds
  HHOOK hook;
};
struct HOOK_TABLE_T {
  bool filled = false;
  HOOK_ENTRY_T entry[HOOK_TABLE_SIZE] = {};
};
HOOK_TABLE_T hookTable;

HOOK_ENTRY_T* entryOf(int32_t type) {
  if (type < HOOK_FIRST_TYPE || type > HOOK_LAST_TYPE) return nullptr;
  return &hookTable.entry[type - HOOK_FIRST_TYPE];
}

HOOK_OBJECT_T* hookRecord(OBJECT_T* o) { return reinterpret_cast<HOOK_OBJECT_T*>(o); }


// The object holding `type`, looked up by id so that an object destroyed
// by its own handler is seen as gone, and only when that id still names
// the record that took the hook (a nested run's objects have ids of their
// own).
OBJECT_T* holderOf(int32_t type) {
  HOOK_ENTRY_T* e = entryOf(type);
  if (!e || !e->holder) return nullptr;
  OBJECT_T* o = objFromId(e->holder);
  if (!o || o != e->object || o->id != e->holder || hookRecord(o)->hook != e->hook) return nullptr;
  return o;
}

template <int TYPE>
LRESULT hookProc(int code, WPARAM wParam, LPARAM lParam) {
  OBJECT_T* o = code >= 0 ? holderOf(TYPE) : nullptr;
  if (!o) {
    HOOK_ENTRY_T* e = entryOf(TYPE);
    return CallNextHookEx(e ? e->hook : 0, code, wParam, lParam);
  }
  HHOOK handle = hookRecord(o)->hook;
  // The call comes inside whatever command made the window-system call:
  // the value register it holds comes back as it was, as around a send.
  int32_t answer = guiSendHookEvent(o, code, int32_t(wParam), int32_t(lParam));
  // The handler may have removed the hook or destroyed the object.
  if (!holderOf(TYPE)) return CallNextHookEx(handle, code, wParam, lParam);
  if (TYPE == WH_CBT || TYPE == WH_SHELL) return answer;
  if (TYPE == WH_DEBUG && answer) return answer;
  return CallNextHookEx(handle, code, wParam, lParam);
}

void removeHook(HOOK_OBJECT_T* h);

// The run ends and its objects go without their destroy message: the
// hooks they hold go first, so that the next program can take them.
void releaseRunHooks() {
  for (int32_t type = HOOK_FIRST_TYPE; type <= HOOK_LAST_TYPE; ++type)
    if (OBJECT_T* o = holderOf(type)) removeHook(hookRecord(o));
}

void fillTable() {
  if (hookTable.filled) return;
  hookTable.filled = true;
  objAddEndHandler(releaseRunHooks);
  entryOf(WH_MSGFILTER)->proc = hookProc<WH_MSGFILTER>;
  entryOf(WH_KEYBOARD)->proc = hookProc<WH_KEYBOARD>;
  entryOf(WH_GETMESSAGE)->proc = hookProc<WH_GETMESSAGE>;
  entryOf(WH_CALLWNDPROC)->proc = hookProc<WH_CALLWNDPROC>;
  entryOf(WH_CBT)->proc = hookProc<WH_CBT>;
  entryOf(WH_MOUSE)->proc = hookProc<WH_MOUSE>;
  entryOf(WH_DEBUG)->proc = hookProc<WH_DEBUG>;
  entryOf(WH_SHELL)->proc = hookProc<WH_SHELL>;
  entryOf(WH_FOREGROUNDIDLE)->proc = hookProc<WH_FOREGROUNDIDLE>;
  entryOf(WH_CALLWNDPROCRET)->proc = hookProc<WH_CALLWNDPROCRET>;
}

void removeHook(HOOK_OBJECT_T* h) {
  if (!h->hook) return;
  UnhookWindowsHookEx(h->hook);
  HOOK_ENTRY_T* e = entryOf(h->type);
  if (e && e->holder == h->object.id && e->object == &h->object) *e = HOOK_ENTRY_T{e->proc, 0, nullptr, 0};
  h->hook = 0;
}

int32_t installHook(HOOK_OBJECT_T* h, int32_t type) {
  removeHook(h);
  // The table's last entry (13) can never be hooked.
  HOOK_ENTRY_T* e = type < HOOK_LAST_TYPE ? entryOf(type) : nullptr;
  if (!e || !e->proc || e->holder) return 0;
  HHOOK hook = SetWindowsHookExA(type, e->proc, 0, GetCurrentThreadId());
  if (!hook) return 0;
  h->hook = hook;
  h->type = type;
  e->holder = h->object.id;
  e->object = &h->object;
  e->hook = hook;
  return 1;
}
}  // namespace

int32_t hookHolder(int32_t type) {
  HOOK_ENTRY_T* e = entryOf(type);
  return e ? e->holder : 0;
}

int32_t WINDOWSMESSAGEHOOK_HANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  if (message == MSG_RECORD_SIZE) return HOOK_RECORD_SIZE;
  if (!o) return COBJECT_HANDLER(o, message, a1, a2);
  HOOK_OBJECT_T* h = hookRecord(o);
  switch (message) {
    case MSG_CREATE:
      COBJECT_HANDLER(o, message, a1, a2);
      h->hook = 0;
      h->type = 0;
      fillTable();
      return 0;
    case MSG_DESTROY:
      removeHook(h);
      return COBJECT_HANDLER(o, message, a1, a2);
    case HOOK_MSG_INSTALL: return installHook(h, a1);
    case HOOK_MSG_REMOVE: removeHook(h); return 0;
    case HOOK_MSG_EVENT: return 0;
  }
  return COBJECT_HANDLER(o, message, a1, a2);
}
