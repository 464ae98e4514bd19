// The in-process window system: window classes, windows, one message queue
// per thread, input, focus and activation, timers, hooks, menus and the
// dialog keyboard interface, over one virtual screen. It is headless and
// deterministic: input comes from the test interface (userinput.h), time from
// the platform clock, message boxes go to the message sink.
//
// Windows, menus and hooks are handles of typed tables (kind, generation and
// slot in 32 bits): a destroyed window's handle fails IsWindow even after its
// slot is reused.
#pragma once
#include <cstdint>

#include "platform/user/usermenu.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "platform/user/usersyscmd.h"
#include "platform/user/uservkey.h"
#include "platform/wintypes/wintypes.h"

typedef uint32_t HWND;
typedef uint32_t HMENU;
typedef uint32_t HHOOK;
typedef uint32_t HICON;
typedef uint32_t HCURSOR;
typedef uint32_t HBRUSH;
typedef uint16_t ATOM;
typedef uint32_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef int32_t INT_PTR;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*HOOKPROC)(int code, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

struct POINT { LONG x, y; };
struct RECT { LONG left, top, right, bottom; };
struct SIZE { LONG cx, cy; };

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
static_assert(sizeof(MSG) == 28, "MSG is 28 bytes");

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra, cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName, lpszClassName;
};
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra, cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName, lpszClassName;
  HICON hIconSm;
};
static_assert(sizeof(WNDCLASSA) == 40 && sizeof(WNDCLASSEXA) == 48, "class records");

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCSTR lpszName, lpszClass;
  DWORD dwExStyle;
};
static_assert(sizeof(CREATESTRUCTA) == 48, "CREATESTRUCTA is 48 bytes");

struct MINMAXINFO { POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize; };
struct WINDOWPOS {
  HWND hwnd, hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

// Records of the owner-drawn and notification messages (WM_NOTIFY,
// WM_DRAWITEM, WM_DELETEITEM, WM_COMPAREITEM), in their Windows layouts.
struct NMHDR { HWND hwndFrom; UINT idFrom; UINT code; };
struct DRAWITEMSTRUCT {
  UINT CtlType, CtlID, itemID, itemAction, itemState;
  HWND hwndItem;
  uint32_t hDC;
  RECT rcItem;
  DWORD itemData;
};
struct DELETEITEMSTRUCT { UINT CtlType, CtlID, itemID; HWND hwndItem; DWORD itemData; };
struct COMPAREITEMSTRUCT {
  UINT CtlType, CtlID;
  HWND hwndItem;
  UINT itemID1;
  DWORD itemData1;
  UINT itemID2;
  DWORD itemData2;
  DWORD dwLocaleId;
};
static_assert(sizeof(NMHDR) == 12 && sizeof(DRAWITEMSTRUCT) == 48 && sizeof(DELETEITEMSTRUCT) == 20 &&
                  sizeof(COMPAREITEMSTRUCT) == 32,
              "owner-drawn records");

// Hooks.
enum : int {
  WH_MSGFILTER = -1, WH_KEYBOARD = 2, WH_GETMESSAGE = 3, WH_CALLWNDPROC = 4, WH_CBT = 5, WH_MOUSE = 7,
  WH_DEBUG = 9, WH_SHELL = 10, WH_FOREGROUNDIDLE = 11, WH_CALLWNDPROCRET = 12,
};
enum : int {
  HC_ACTION = 0, HC_NOREMOVE = 3,
  HCBT_MOVESIZE = 0, HCBT_MINMAX = 1, HCBT_CREATEWND = 3, HCBT_DESTROYWND = 4, HCBT_ACTIVATE = 5,
  HCBT_CLICKSKIPPED = 6, HCBT_KEYSKIPPED = 7, HCBT_SYSCOMMAND = 8, HCBT_SETFOCUS = 9,
  HSHELL_WINDOWCREATED = 1, HSHELL_WINDOWDESTROYED = 2, HSHELL_ACTIVATESHELLWINDOW = 3,
  MSGF_DIALOGBOX = 0, MSGF_MENU = 2,
};
struct CBT_CREATEWNDA { CREATESTRUCTA* lpcs; HWND hwndInsertAfter; };
struct CBTACTIVATESTRUCT { BOOL fMouse; HWND hWndActive; };
struct CWPSTRUCT { LPARAM lParam; WPARAM wParam; UINT message; HWND hwnd; };
struct CWPRETSTRUCT { LRESULT lResult; LPARAM lParam; WPARAM wParam; UINT message; HWND hwnd; };
struct MOUSEHOOKSTRUCT { POINT pt; HWND hwnd; UINT wHitTestCode; DWORD dwExtraInfo; };
struct DEBUGHOOKINFO { DWORD idThread, idThreadInstaller; LPARAM lParam; WPARAM wParam; int code; };

// Class cursors and icons the system has.
enum : uint32_t { IDC_ARROW_ID = 32512, IDC_IBEAM_ID = 32513, IDC_WAIT_ID = 32514, IDI_APPLICATION_ID = 32512 };
enum : UINT { MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };

// ---- Classes (userclass.cpp) ----
// Registers a class; 0 with ERROR_CLASS_ALREADY_EXISTS for a name the module
// (or, for CS_GLOBALCLASS, anyone) has already.
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
// Looks a class up: system and global classes first, then the module's.
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR name, WNDCLASSEXA* wc);
// FALSE with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance);
DWORD GetClassLongA(HWND hwnd, int index);
DWORD SetClassLongA(HWND hwnd, int index, LONG value);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);
// Window longs; past the extra bytes: 0 with ERROR_INVALID_INDEX.
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);

// ---- Windows (userwindow.cpp, userpos.cpp) ----
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowA(LPCSTR c, LPCSTR n, DWORD s, int x, int y, int w, int h, HWND p, HMENU m, HINSTANCE i,
                          LPVOID a) {
  return CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, a);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetDesktopWindow();
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND parent);
HWND GetAncestor(HWND hwnd, UINT kind);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT relation);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND hwnd, LPCSTR name);
HANDLE RemovePropA(HWND hwnd, LPCSTR name);
BOOL ShowWindow(HWND hwnd, int command);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);     // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);     // origin 0,0
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
int GetSystemMetrics(int index);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages (userqueue.cpp, usersend.cpp) ----
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL WaitMessage();
LRESULT DispatchMessageA(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
DWORD GetQueueStatus(UINT flags);
BOOL InSendMessage();
DWORD GetMessageTime();
DWORD GetMessagePos();
// Waits for a handle or for input of `wakeMask`: WAIT_OBJECT_0 + i for a
// handle, WAIT_OBJECT_0 + count for input, WAIT_TIMEOUT (258) on time-out.
// Only input that came since the thread last looked at its queue (GetMessage,
// PeekMessage) ends the wait: a message a filtered look passed over does not.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask);
UINT RegisterWindowMessageA(LPCSTR name);
UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Input, focus, activation (userfocus.cpp, userinput.cpp) ----
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();
BOOL EnableWindow(HWND hwnd, BOOL enable);   // answers whether it was disabled
int16_t GetKeyState(int vkey);
int16_t GetAsyncKeyState(int vkey);
BOOL GetKeyboardState(BYTE* state);
BOOL SetKeyboardState(const BYTE* state);
UINT MapVirtualKeyA(UINT code, UINT mapType);
int ToAscii(UINT vkey, UINT scan, const BYTE* state, WORD* chars, UINT flags);
UINT GetDoubleClickTime();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
int ShowCursor(BOOL show);

// ---- Hooks (userhook.cpp) ----
HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL CallMsgFilterA(MSG* msg, int code);

// ---- Dialog keys, message boxes (userdialog.cpp) ----
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL MessageBeep(UINT type);
BOOL WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data);

// ---- Scroll bars (userscroll.cpp) ----
// The bars of a window (SB_HORZ, SB_VERT, shown by WS_HSCROLL/WS_VSCROLL) and
// of a "scrollbar" control (SB_CTL). The position is kept within
// nMin .. nMax - max(nPage - 1, 0); the page within 0 .. nMax - nMin + 1.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : UINT {
  SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
  SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};
enum : UINT {
  SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
  SIF_ALL = 0x17,
};
enum : UINT {
  ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3,
  ESB_DISABLE_LEFT = 1, ESB_DISABLE_UP = 1, ESB_DISABLE_RIGHT = 2, ESB_DISABLE_DOWN = 2,
};
struct SCROLLINFO {
  UINT cbSize, fMask;
  int nMin, nMax;
  UINT nPage;
  int nPos, nTrackPos;
};
static_assert(sizeof(SCROLLINFO) == 28, "SCROLLINFO is 28 bytes");
// Sets what fMask names; the new position, or 0 for a bad bar or record.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// The old position.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

// ---- Carets (usercaret.cpp) ----
// One caret, owned by a window: a rectangle inverted on the window's client
// area while shown, blinking on the platform clock. Hidden counts: each
// HideCaret needs its ShowCaret. `bitmap` 1 makes a grey caret.
BOOL CreateCaret(HWND hwnd, uint32_t bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretBlinkTime(UINT ms);
UINT GetCaretBlinkTime();

// ---- Menu tracking and item records (userpopup.cpp, usermenuinfo.cpp) ----
enum : UINT {
  TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_LEFTALIGN = 0x0, TPM_CENTERALIGN = 0x4, TPM_RIGHTALIGN = 0x8,
  TPM_TOPALIGN = 0x0, TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20, TPM_HORIZONTAL = 0x0, TPM_VERTICAL = 0x40,
  TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100,
};
// The owner's answers to WM_MENUCHAR (high word; the low word names an item).
enum : WORD { MNC_IGNORE = 0, MNC_CLOSE = 1, MNC_EXECUTE = 2, MNC_SELECT = 3 };
struct TPMPARAMS { UINT cbSize; RECT rcExclude; };
// Shows the pop-up at the screen point and runs the menu loop until an item
// is chosen or the menu is dismissed. With TPM_RETURNCMD the answer is the
// chosen command (0 for none) and no WM_COMMAND follows; otherwise TRUE when
// an item was chosen, its WM_COMMAND posted to the owner unless TPM_NONOTIFY
// (which also keeps the menu notices from the owner).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

enum : UINT {
  MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_CHECKMARKS = 0x8, MIIM_TYPE = 0x10, MIIM_DATA = 0x20,
  MIIM_STRING = 0x40, MIIM_BITMAP = 0x80, MIIM_FTYPE = 0x100,
};
enum : UINT {
  MFT_STRING = 0x0, MFT_BITMAP = 0x4, MFT_MENUBARBREAK = 0x20, MFT_MENUBREAK = 0x40, MFT_OWNERDRAW = 0x100,
  MFT_RADIOCHECK = 0x200, MFT_SEPARATOR = 0x800, MFT_RIGHTORDER = 0x2000, MFT_RIGHTJUSTIFY = 0x4000,
  MFS_ENABLED = 0x0, MFS_UNCHECKED = 0x0, MFS_UNHILITE = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3,
  MFS_CHECKED = 0x8, MFS_HILITE = 0x80, MFS_DEFAULT = 0x1000,
};
struct MENUITEMINFOA {
  UINT cbSize, fMask, fType, fState, wID;
  HMENU hSubMenu;
  uint32_t hbmpChecked, hbmpUnchecked;
  DWORD dwItemData;
  LPSTR dwTypeData;
  UINT cch;
  uint32_t hbmpItem;
};
static_assert(sizeof(MENUITEMINFOA) == 48, "MENUITEMINFOA is 48 bytes");
// What fMask names, of the item at `item` (a command, or a position with
// `byPosition`). GetMenuItemInfoA copies at most cch - 1 bytes of the text
// and sets cch to the text's length.
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);

// ---- The multiple-document interface (usermdi.cpp) ----
// An "MDICLIENT" window inside a frame holds the document windows (MDI
// children): it creates, activates, arranges, maximises and destroys them on
// its messages, lists them at the end of the window menu (command ids from
// the first child identifier on) and, while a child is maximised, merges the
// child's system menu and its minimise, restore and close buttons into the
// frame's menu bar.
enum : UINT { WM_MDIREFRESHMENU = 0x0234 };
enum : UINT { MDITILE_VERTICAL = 0x0, MDITILE_HORIZONTAL = 0x1, MDITILE_SKIPDISABLED = 0x2, MDIS_ALLCHILDSTYLES = 0x1 };
struct CLIENTCREATESTRUCT { HMENU hWindowMenu; UINT idFirstChild; };
struct MDICREATESTRUCTA {
  LPCSTR szClass, szTitle;
  HANDLE hOwner;
  int x, y, cx, cy;
  DWORD style;
  LPARAM lParam;
};
static_assert(sizeof(MDICREATESTRUCTA) == 36, "MDICREATESTRUCTA is 36 bytes");
HWND CreateMDIWindowA(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                      HWND client, HINSTANCE instance, LPARAM param);
LRESULT DefFrameProcA(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
// The MDI keys of a message: Ctrl+F4 closes the active child, Ctrl+F6 and
// Ctrl+Tab (with Shift: backwards) go to the next; TRUE when it was one.
BOOL TranslateMDISysAccel(HWND client, MSG* msg);

// ---- Dropped files (userdrop.cpp) ----
// A drop is a global memory block: a DROPFILES header, then the names, each
// ended by a zero byte, and one zero byte more. Windows with
// WS_EX_ACCEPTFILES get WM_DROPFILES with the block's handle.
typedef uint32_t HDROP;
struct DROPFILES { DWORD pFiles; POINT pt; BOOL fNC; BOOL fWide; };
static_assert(sizeof(DROPFILES) == 20, "DROPFILES is 20 bytes");
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF the number of names; with a null buffer the length
// of name `index`; else the bytes copied (at most size - 1). 0 for a handle
// that is not a drop, or an index past the names.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// The drop point: TRUE when it is inside the client area, in client
// coordinates; FALSE for a point on the frame, in screen coordinates.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

inline WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
inline WORD HIWORD(DWORD v) { return WORD(v >> 16); }
inline DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
inline int16_t GET_X_LPARAM(LPARAM l) { return int16_t(l & 0xFFFF); }
inline int16_t GET_Y_LPARAM(LPARAM l) { return int16_t((uint32_t(l) >> 16) & 0xFFFF); }

// Data handed to another window with WM_COPYDATA; the receiver may read
// lpData only while it handles the message.
struct COPYDATASTRUCT {
  uintptr_t dwData;
  DWORD cbData;
  void* lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

// Publishes (TRUE) this process's top-level windows to the other processes
// of the user, from the next window made on.
BOOL platWindowsShare(BOOL share);

// SendMessageA that gives up after `timeout` milliseconds: 0 (ERROR_TIMEOUT)
// then or when the window is gone; the answer goes to `result`.
enum : UINT { SMTO_NORMAL = 0x0000, SMTO_BLOCK = 0x0001, SMTO_ABORTIFHUNG = 0x0002 };
LRESULT SendMessageTimeoutA(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT flags, UINT timeout, DWORD* result);
