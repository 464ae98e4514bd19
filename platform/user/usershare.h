// Windows of other processes of the user (usershare.cpp). Lock not held
// unless told.
#pragma once
#include <string>
#include <vector>

#include "platform/user/winuser.h"

uint32_t platSlotKindOf(HWND h);
HWND userShareAdopt(HWND local);   // a new top-level window: its shared handle, or `local` when not sharing
HWND userShareLocal(HWND h);       // an own shared handle's slot handle, else 0
void userShareForget(HWND h);      // an own shared window is freed
bool userIsForeign(HWND h);        // a shared handle of another process
std::vector<HWND> userForeignWindows();   // the other live processes' windows, ascending id
// `ok` is false when the window is gone or the call was refused (last error set).
LRESULT userForeignSend(HWND h, UINT m, WPARAM wp, LPARAM lp, DWORD timeout, bool* ok);
BOOL userForeignPost(HWND h, UINT m, WPARAM wp, LPARAM lp);
bool userForeignIs(HWND h);
int userForeignClass(HWND h, LPSTR buffer, int size);
DWORD userForeignThread(HWND h, LPDWORD processId);
BOOL userForeignShow(HWND h, int cmd);
BOOL userForeignForeground(HWND h);
// Threads of other processes: the post travels to the owner's socket; an
// unknown or ended thread, or one without a queue, fails with
// ERROR_INVALID_THREAD_ID, a message that carries more than integers with
// ERROR_NOT_SUPPORTED.
BOOL userForeignThreadPost(DWORD thread, UINT m, WPARAM wp, LPARAM lp);
// Starts answering requests on this process's socket (also done when its
// windows are shared); nothing when the directory is refused.
void userShareListen();
// A post to a thread of this process; FALSE, no error set, when it has no
// queue (userqueue.cpp).
BOOL userPostThreadLocal(DWORD thread, UINT m, WPARAM wp, LPARAM lp);
