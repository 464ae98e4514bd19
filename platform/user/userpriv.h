// Records shared by the window system's files. One lock guards the tables
// and every record in them; it is never held while a window procedure, hook
// or timer procedure runs, nor while a thread waits.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/usererror.h"
#include "platform/user/winuser.h"

enum USER_HANDLE_KIND : uint32_t { USER_HK_WINDOW = 1, USER_HK_MENU = 2, USER_HK_HOOK = 3, USER_HK_SHARED = 4 };

struct CLASS_T {
  std::string name;          // as registered
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE instance = 0;    // 0 for system classes
  HICON icon = 0, iconSm = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::string menuName;
  uint32_t menuId = 0;       // a numbered menu name
  std::vector<uint8_t> extra;
  int windows = 0;
  bool system = false;
};

struct MENU_ITEM_T {
  UINT flags = 0;            // MF_* without the position flags
  UINT id = 0;
  HMENU sub = 0;
  std::string text;
  DWORD data = 0;            // the program's value (MENUITEMINFO)
};
struct MENU_T {
  bool popup = false;
  std::vector<MENU_ITEM_T> items;
};

struct SENT_T;
struct QUEUE_T;

// One scroll bar's state: a window's horizontal or vertical bar, or a
// scroll bar control's own.
struct SCROLL_T {
  int min = 0, max = 100;
  UINT page = 0;
  int pos = 0, trackPos = 0;
  UINT disabled = 0;          // ESB_DISABLE_* arrows
  bool disableNoScroll = false;   // kept shown, disabled, while the range is empty
  bool autoDisabled = false;      // disabled for that reason, enabled again with a range
};

struct WND_T {
  HWND self = 0;
  std::shared_ptr<CLASS_T> cls;
  DWORD style = 0, exStyle = 0;
  std::string text;
  HWND parent = 0, owner = 0;
  std::vector<HWND> children;          // z-order, topmost first
  RECT rect{};                         // window rect in the parent's client coordinates
  RECT client{};                       // client rect in the same coordinates
  WNDPROC proc = nullptr;
  HINSTANCE instance = 0;
  uint32_t id = 0;                     // child id, or the menu of a top-level window
  LONG userData = 0;
  std::vector<uint8_t> extra;
  std::vector<std::pair<std::string, HANDLE>> props;
  std::shared_ptr<QUEUE_T> queue;      // of the creating thread
  HMENU sysMenu = 0;
  bool hasUpdate = false;
  bool erase = false;                  // the update area's background is to be erased
  bool frame = false;                  // the frame is to be drawn
  RECT update{};                       // client coordinates
  bool destroying = false;
  bool created = false;
  RECT restore{};                      // before minimise or maximise
  SCROLL_T scroll[3];                  // SB_HORZ, SB_VERT, SB_CTL
};

struct TIMER_T {
  HWND hwnd = 0;
  UINT id = 0;
  UINT elapse = 0;
  uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

struct HOOK_T {
  HHOOK self = 0;
  int type = 0;
  HOOKPROC proc = nullptr;
  DWORD thread = 0;
};

// A message sent from another thread, waiting for its answer.
struct SENT_T {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<QUEUE_T> sender;
};

struct QUEUE_T {
  DWORD thread = 0;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::deque<std::shared_ptr<SENT_T>> sent;
  std::vector<TIMER_T> timers;
  std::vector<HOOK_T> hooks;           // newest first
  bool quit = false;
  int quitCode = 0;
  int inSend = 0;                      // depth of cross-thread sends being answered
  DWORD lastTime = 0;
  POINT lastPos{};
  BYTE keys[256]{};                    // key state as of the last input message taken
  UINT nextTimerId = 1;
  // What came into the queue since the thread last looked at it: every
  // arrival counts one change; a look remembers the count and the time.
  uint64_t changes = 0;
  uint64_t changesSeen = 0;
  uint64_t lookedAt = 0;
};

struct USER_STATE_T {
  std::mutex lock;
  std::vector<std::shared_ptr<CLASS_T>> classes;
  std::map<std::string, UINT> registered;   // message names, upper case
  UINT nextMessage = WM_REGISTERED_FIRST;
  ATOM nextAtom = 0xC000;
  std::map<DWORD, std::shared_ptr<QUEUE_T>> queues;
  HWND desktop = 0;
  HWND focus = 0, active = 0, capture = 0;
  BYTE asyncKeys[256]{};
  POINT cursor{};
  HCURSOR currentCursor = 0;
  int cursorShow = 0;
  bool altAlone = false;               // Alt went down and nothing else since
  // Double clicks: the last button press.
  UINT lastClickMsg = 0;
  HWND lastClickWnd = 0;
  uint64_t lastClickTime = 0;
  POINT lastClickPt{};
  std::vector<HWND> menuBarsDrawn;
  HMENU systemMenuTemplate = 0;
  // The caret: its window, size, position (client coordinates), how many
  // hides are pending, and whether it is now drawn.
  HWND caretWnd = 0;
  int caretW = 0, caretH = 0, caretX = 0, caretY = 0;
  int caretHidden = 1;
  bool caretOn = false;
  bool caretGrey = false;
  UINT caretBlink = 530;
};

USER_STATE_T& userState();

// Handle tables (usertable.cpp); the lock is held by the caller.
uint32_t userHandleNew(uint32_t kind, std::shared_ptr<void> object);
std::shared_ptr<void> userHandleGet(uint32_t handle, uint32_t kind);
void userHandleFree(uint32_t handle);
inline std::shared_ptr<WND_T> userWnd(HWND h) { return std::static_pointer_cast<WND_T>(userHandleGet(h, USER_HK_WINDOW)); }
inline std::shared_ptr<MENU_T> userMenu(HMENU h) { return std::static_pointer_cast<MENU_T>(userHandleGet(h, USER_HK_MENU)); }
// The window of a handle, or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<WND_T> userWndOrError(HWND h);

// The calling thread's queue, made on first use; lock held.
std::shared_ptr<QUEUE_T> userQueueLocked();
std::shared_ptr<QUEUE_T> userQueue();
DWORD userThreadId();

// Classes (userclass.cpp).
std::shared_ptr<CLASS_T> userFindClass(LPCSTR name, HINSTANCE instance);   // lock held
void userRegisterSystemClasses();                                          // lock held

// Hooks (userhook.cpp): calls the thread's chain of `type`; 0 without hooks.
LRESULT userCallHooks(int type, int code, WPARAM wParam, LPARAM lParam);
bool userHasHooks(int type);

// Windows helpers (userwindow.cpp, userpos.cpp); lock held unless told.
POINT userClientOrigin(const WND_T& w);   // screen position of the client area
RECT userWindowScreen(const WND_T& w);
bool userVisible(HWND h);                  // the window and all its parents
void userSetPosNoLock(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);  // sends messages
void userNcCalc(HWND h);                   // recomputes the client rect through WM_NCCALCSIZE
HWND userTopLevel(HWND h);

// Messages (usersend.cpp, userqueue.cpp).
void userPostInput(const std::shared_ptr<QUEUE_T>& q, const MSG& m);       // lock held
void userWakeQueue(const std::shared_ptr<QUEUE_T>& q);                    // lock held: counts a change
// Runs the messages other threads sent to this thread; false when none.
bool userRunSent();
void userDestroyTimersOf(HWND h);        // lock held
void userForgetWindow(HWND h);           // lock held: focus, capture, active

// Focus (userfocus.cpp).
void userActivate(HWND h, bool mouse);
bool userInputAllowed(HWND h);           // lock held: enabled, with enabled top-level
bool userFocusIn(HWND h);                // lock held: the focus is `h` or one of its children
// Moves a focus that is in `h` to h's parent (none for a top-level window),
// with WM_KILLFOCUS and WM_SETFOCUS; lock not held.
void userFocusLeave(HWND h);

// The menu bar loop of SC_KEYMENU (lp: the mnemonic, 0 for the first item)
// and SC_MOUSEMENU (lp: the screen point); lock not held.
void userMenuBarTrack(HWND h, UINT command, LPARAM lp);
// Forgets a preset menu answer and the painted bars (platUserReset).
void userPopupReset();
// An MDI child is going: its client forgets it (lock not held).
void userMdiChildGone(HWND child);
// A button was pressed on `h`: the MDI child it is in (or is) becomes the
// active one (lock not held).
void userMdiChildPressed(HWND h);

// Menus (usermenu.cpp), lock held.
void userDestroyMenuLocked(HMENU h);
HMENU userCopyMenuLocked(HMENU h);

// A pointer as a message's or a hook's LPARAM.
inline LPARAM userPtrParam(const void* p) { return LPARAM(reinterpret_cast<uintptr_t>(p)); }

// Strings.
std::string userUpper(const char* s);
