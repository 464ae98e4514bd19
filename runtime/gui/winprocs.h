// The window procedures of the runtime's window classes, by the class that
// registers them. The top-level classes add their own messages to the
// common top-level procedure (wininput.h); the controls and the classes the
// runtime draws itself turn input into object messages (winctlprocs.h).
// The grids, the tab control, the tool bar, the COM windows and the
// tracking rectangle still hand each message on: a derived class to its
// saved base procedure, a class of its own to DefWindowProcA.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

// Binding record words (32-bit): the object id, the snapshot shown while
// the window is frozen, the modal level that froze it.
enum : int32_t { WIN_BINDING_SNAPSHOT = 1, WIN_BINDING_MODAL_LEVEL = 2 };

// Whether `window` is a runtime window (signature 223) that is frozen: its
// binding record holds a snapshot.
bool winIsFrozen(HWND window);
// Calls `base` with the message, or DefWindowProcA when there is none.
LRESULT winPassToBase(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// "HPromptBtn": WM_KILLFOCUS also reaches the parent unless the focus goes
// to it; while the parent is frozen WM_NCHITTEST answers -2 and a click is
// ignored; otherwise a click first sends 0x444 (same wParam and lParam) to
// the parent.
LRESULT winPromptButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// "HSpinBtn": WM_NCHITTEST as the prompt button; a click always sends 0x444.
LRESULT winSpinButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// "MXvconsole": answers 0 to every message.
LRESULT guiReturnZero(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Custom classes and "MXcontrol": a custom class's window goes on to the
// base procedure saved for its class, its message map first; a class
// derived from a top-level class or another runtime control goes straight to
// that class's procedure, which maps and routes the messages itself.
LRESULT winControlClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Classes of their own.
LRESULT winWinClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winDialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winMenuFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winFormListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winFrameClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winMdiChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT comDesignCtrlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT comDocumentObjectProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winBarPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winTrackProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Derived classes (each passes on to its class's saved base procedure).
LRESULT winScrollbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winTextboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winEditboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winGroupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winListboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winComboboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winTabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winToolBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winListEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winMdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winEntryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winFormListHeaderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winRichEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT winComboGridProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The saved base procedures of the prompt and spin buttons ("button" and
// "msctls_updown32"), set when their classes are registered.
void winSetPromptBaseProcs(WNDPROC prompt, WNDPROC spin);
