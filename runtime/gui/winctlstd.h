// The treatments the control, class and top-level procedures share (private
// to winctlprocs.cpp, winclassprocs.cpp and wintoplevel.cpp). Each takes the procedure's base
// and answers what the procedure answers for the message.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/user/winuser.h"
#include "runtime/gui/winbind.h"

// WM_CREATE: binds the window to the object of the creation parameter,
// zeroes the parameter, then the base procedure.
LRESULT ctlBind(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_MOVE, WM_SIZE: 502 (y, x in the parent's client area) or 650 (height,
// width) unless the window part switches the notice off; then the base.
LRESULT ctlMoveSize(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The notice alone: whether the window is still there afterwards.
bool ctlMoveSizeNotice(HWND window, UINT message, OBJECT_T* object);
// WM_SETFOCUS, WM_KILLFOCUS: the base first, then 654 and 213 (1 gaining,
// 0 losing) unless frozen; the base's answer.
LRESULT ctlFocus(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 654 and 213 with the focus flag of `message` to `object`.
void ctlFocusNotices(OBJECT_T* object, UINT message);
// WM_PAINT: the snapshot while frozen; else the window part's background
// colour into the given device context and the base paints; 0.
LRESULT ctlPaint(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_ERASEBKGND: 1 while frozen, else the base.
LRESULT ctlErase(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_NCDESTROY: the base, then the binding record is freed.
LRESULT ctlFreeBinding(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_NCHITTEST: HTERROR while frozen or outside the modal object, else the base.
LRESULT ctlHitTest(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Mouse messages: the object messages, then the base unless handled.
LRESULT ctlMouse(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* object);
// The message map of a window of a program-defined class: true when the
// program mapped the message and took it (its answer in *answer).
bool ctlMessageMap(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
// The data-change message as 861, then the base; other messages the base.
LRESULT ctlSentinel(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool ctlIsMouse(UINT message);
bool ctlIsKey(UINT message);          // key and character messages (256 to 261)
// The window's object; null while frozen.
OBJECT_T* ctlObject(HWND window);
// Whether the window is still there and its object still holds it.
bool ctlLive(HWND window, OBJECT_T* object, int32_t id);
// The object of a window looked up without raising 69.
OBJECT_T* ctlSilentObject(HWND window);
OBJECT_T* ctlSilentFromId(int32_t id);
bool ctlIsRuntimeWindow(HWND window);
// Whether class `number` is `ancestor` or derives from it.
bool ctlClassDerives(int32_t number, int32_t ancestor);
