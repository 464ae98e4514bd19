// Window classes: registration, look-up, class and window longs.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "platform/module/winmodule.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Classes the system has without an instance; the default procedure stands
// in for those the control layer has not given their own.
const char* const SYSTEM_CLASSES[] = {
    "button", "edit", "static", "listbox", "combobox", "scrollbar", "MDICLIENT", "#32770", "ComboLBox", "#32768",
    "SysListView32", "SysTreeView32", "SysHeader32", "SysTabControl32", "msctls_progress32",
    "msctls_trackbar32", "msctls_updown32", "msctls_statusbar32", "msctls_hotkey32", "ToolbarWindow32",
    "tooltips_class32", "SysAnimate32", "SysDateTimePick32", "SysMonthCal32", "ComboBoxEx32",
    "ReBarWindow32", "SysIPAddress32",
};
const char* const RICHEDIT_CLASS = "RICHEDIT20A";
const char* const RICHEDIT_LIBRARY = "RICHED20";   // loading it brings the class

// The control layer's procedures by class name; plain pointers so that the
// table is ready before any constructor runs.
struct CONTROL_PROC_T {
  // Only the pointer is stored, so the string behind it has to live as long as the table. A null
  // name marks a free slot.
  const char* name;
  WNDPROC proc;
};
// Sixteen slots, one for each distinct name given to platUserSetSystemClassProc. Names are matched
// without regard to case.
CONTROL_PROC_T controlProcs[16];

// Null means that the control layer has set no procedure for this name; addSystemClass then falls
// back on DefWindowProcA.
WNDPROC controlProc(const char* name) {
  for (const CONTROL_PROC_T& c : controlProcs)
    if (c.name && !strcasecmp(c.name, name)) return c.proc;
  return nullptr;
}

// A class may be named by string or by atom. An atom arrives as a small number in the pointer
// itself, so it must be compared as a number and never read as text: a `name` of value 5 matches
// the class whose atom is 5.
bool sameName(const CLASS_T& c, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return c.atom == ATOM(reinterpret_cast<uintptr_t>(name));
  return strcasecmp(c.name.c_str(), name) == 0;
}

// A shared class is found whatever instance asks; the others answer only to the instance that
// registered them.
bool isShared(const CLASS_T& c) { return c.system || (c.style & CS_GLOBALCLASS); }

// Takes no lock itself, so the caller must hold the user lock. It does not look for a class of the
// same name either; callers check that first.
void addSystemClass(USER_STATE_T& s, const char* name) {
  auto c = std::make_shared<CLASS_T>();
  c->name = name;
  c->atom = s.nextAtom++;
  // A procedure set before the classes were registered is picked up here. One set later reaches
  // the class through the last loop of platUserSetSystemClassProc.
  WNDPROC own = controlProc(name);
  c->proc = own ? own : DefWindowProcA;
  c->system = true;
  c->style = CS_DBLCLKS | CS_GLOBALCLASS;
  c->cursor = IDC_ARROW_ID;
  if (!strcmp(name, "#32770")) c->wndExtra = 30;   // dialog message result, procedure, user data
  if (!strcmp(name, "MDICLIENT")) c->background = HBRUSH(12 + 1);   // the application workspace colour
  s.classes.push_back(c);
}

// The common end of RegisterClassA and RegisterClassExA. Gives the new atom, or 0 with the last
// error set. It takes the user lock, so it must not be called with that lock held.
ATOM registerClass(const WNDCLASSEXA& wc) {
  // A new class needs a real, non-empty string as its name; an atom is good for look-up only.
  // Extra byte counts from 0 to 40000 inclusive pass, which also keeps the later conversion to
  // size_t from seeing a negative number.
  if (!wc.lpszClassName || (!IS_INTRESOURCE(wc.lpszClassName) && !*wc.lpszClassName) || wc.cbClsExtra < 0 ||
      wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000 || IS_INTRESOURCE(wc.lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  // Must come before the new class is added: the system classes are registered only while the list
  // is empty.
  userRegisterSystemClasses();
  for (auto& c : s.classes) {
    if (!sameName(*c, wc.lpszClassName)) continue;
    // A name clashes within one instance, or between two global classes that programs registered.
    // If instance A has a global "Foo", B is refused a global "Foo" but may register a local one.
    if (c->instance == wc.hInstance || ((wc.style & CS_GLOBALCLASS) && (c->style & CS_GLOBALCLASS) && !c->system)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<CLASS_T>();
  c->name = wc.lpszClassName;
  c->atom = s.nextAtom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  // The menu is either a number carried in the pointer or a string, and each kind has its own
  // field. fillInfo puts them back into one pointer, where a menuId of 0 means there is no number.
  if (wc.lpszMenuName && IS_INTRESOURCE(wc.lpszMenuName))
    c->menuId = uint32_t(reinterpret_cast<uintptr_t>(wc.lpszMenuName));
  else if (wc.lpszMenuName)
    c->menuName = wc.lpszMenuName;
  // Class extra bytes start at zero. The size of this vector is the bound that extraLong checks
  // class long offsets against.
  c->extra.assign(size_t(wc.cbClsExtra), 0);
  s.classes.push_back(c);
  return c->atom;
}

// Leaves cbSize alone. The string pointers it hands out point into the CLASS_T itself, so they
// last no longer than the class does.
void fillInfo(const CLASS_T& c, WNDCLASSEXA* wc) {
  wc->style = c.style;
  wc->lpfnWndProc = c.proc;
  wc->cbClsExtra = c.clsExtra;
  wc->cbWndExtra = c.wndExtra;
  wc->hInstance = c.instance;
  wc->hIcon = c.icon;
  wc->hIconSm = c.iconSm;
  wc->hCursor = c.cursor;
  wc->hbrBackground = c.background;
  wc->lpszMenuName = c.menuId ? MAKEINTRESOURCEA(c.menuId) : (c.menuName.empty() ? nullptr : c.menuName.c_str());
  wc->lpszClassName = c.name.c_str();
}

// A long from the extra bytes at `index`; false when it does not fit.
bool extraLong(std::vector<uint8_t>& bytes, int index, int size, LONG* value, const LONG* set) {
  // The negative test comes first because the cast to size_t would make a huge number of it. The
  // whole value must fit: with 8 extra bytes and a size of 4, index 4 passes (4 + 4 = 8) and index
  // 5 fails (9).
  if (index < 0 || size_t(index) + size_t(size) > bytes.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  // Starting from zero matters for words: a 2-byte read fills only part of the LONG and the rest
  // stays zero.
  LONG old = 0;
  // Copied by bytes because the offset need not be aligned for a LONG. The old value is read
  // before the new one is written, so a set can return what was there.
  std::memcpy(&old, bytes.data() + index, size_t(size));
  if (set) std::memcpy(bytes.data() + index, set, size_t(size));
  *value = old;
  return true;
}
}  // namespace

// The caller holds the user lock; taking it here would deadlock, since the mutex is not recursive.
// A list with anything in it is taken to hold the system classes already, so code that adds a
// class has to call this first.
void userRegisterSystemClasses() {
  USER_STATE_T& s = userState();
  if (!s.classes.empty()) return;
  for (const char* name : SYSTEM_CLASSES) addSystemClass(s, name);
}

// Works before and after the system classes exist: the table serves classes made later, the last
// loop those already in the list. A window's own procedure is not touched.
void platUserSetSystemClassProc(const char* name, WNDPROC proc) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  bool stored = false;
  // An entry with the same name is overwritten in place, because controlProc returns the first
  // match and would not see a second one further on.
  for (CONTROL_PROC_T& c : controlProcs)
    if (c.name && !strcasecmp(c.name, name)) {
      c.proc = proc;
      stored = true;
    }
  // `stored` turns true at the first free slot, so the name takes just one.
  for (CONTROL_PROC_T& c : controlProcs)
    if (!stored && !c.name) {
      c = CONTROL_PROC_T{name, proc};
      stored = true;
    }
  for (auto& c : s.classes)
    if (c->system && !strcasecmp(c->name.c_str(), name)) c->proc = proc;
}

// The RichEdit class appears once the RichEdit library has been loaded.
void platUserRegisterRichEdit() {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  userRegisterSystemClasses();
  // Calling again once the class is there changes nothing, so the list holds one system entry for
  // it.
  for (auto& c : s.classes)
    if (c->system && !strcasecmp(c->name.c_str(), RICHEDIT_CLASS)) return;
  addSystemClass(s, RICHEDIT_CLASS);
}

// Needs the user lock held by the caller. The shared pointer keeps the class alive for the caller
// even if it is taken out of the list meanwhile. Null comes back without a last error; setting one
// is left to the caller.
std::shared_ptr<CLASS_T> userFindClass(LPCSTR name, HINSTANCE instance) {
  USER_STATE_T& s = userState();
  userRegisterSystemClasses();
  if (!name) return nullptr;
  // The RichEdit class is added on the first look-up after its library is loaded. The atom test
  // must stand before the string compare, which would otherwise read a small number as an address.
  // The load count is asked with the user lock held, so that call must not need the lock.
  if (!IS_INTRESOURCE(name) && !strcasecmp(name, RICHEDIT_CLASS) && platModuleLoadCount(RICHEDIT_LIBRARY) > 0) {
    bool present = false;
    for (auto& c : s.classes) present = present || (c->system && !strcasecmp(c->name.c_str(), RICHEDIT_CLASS));
    if (!present) addSystemClass(s, RICHEDIT_CLASS);
  }
  // Shared classes are searched first and without regard to `instance`; the second pass takes
  // local classes of that instance only.
  for (auto& c : s.classes)
    if (isShared(*c) && sameName(*c, name)) return c;
  for (auto& c : s.classes)
    if (!isShared(*c) && c->instance == instance && sameName(*c, name)) return c;
  return nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Filled by position, so the order must follow WNDCLASSEXA. The small icon is the last member
  // and is 0, as the older structure has none.
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                 wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, 0};
  return registerClass(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  // The size tells which layout the caller filled in; any other value is refused before the
  // remaining fields are read.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return registerClass(*wc);
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR name, WNDCLASSEXA* wc) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto c = userFindClass(name, instance);
  // A null `wc` gets the same error as an unknown class.
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  fillInfo(*c, wc);
  // Success is reported as the class atom, not as TRUE, so callers should test for non-zero.
  return c->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc) {
  // The look-up fills a local structure, so a null `wc` still learns whether the class exists. The
  // size and small icon have no place in WNDCLASSA and are dropped.
  WNDCLASSEXA ex{};
  BOOL ok = GetClassInfoExA(instance, name, &ex);
  if (ok && wc)
    *wc = WNDCLASSA{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance, ex.hIcon, ex.hCursor,
                    ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return ok;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  for (size_t i = 0; i < s.classes.size(); i++) {
    CLASS_T& c = *s.classes[i];
    // System classes are passed over and so cannot be removed. A local class yields only to its
    // own instance, a global one to any instance.
    if (c.system || !sameName(c, name) || (c.instance != instance && !(c.style & CS_GLOBALCLASS))) continue;
    if (c.windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    // `c` refers into the element being erased, so the function returns at once and uses neither
    // `c` nor the index again.
    s.classes.erase(s.classes.begin() + long(i));
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

namespace {
// A window handle leads to its class, so a set here changes what all windows of that class share.
// `set` is null for a plain read; the result is the value from before the call, or 0 on failure.
DWORD classLong(HWND hwnd, int index, const LONG* set) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto w = userWndOrError(hwnd);
  if (!w) return 0;
  CLASS_T& c = *w->cls;
  LONG v = 0;
  if (index >= 0) return extraLong(c.extra, index, 4, &v, set) ? DWORD(v) : 0;
  // The fields differ in type, so the new value is cast to the type of the field it goes into. The
  // old one is taken first, to be returned.
  auto field = [&](auto& f) {
    DWORD old = DWORD(f);
    if (set) f = static_cast<std::remove_reference_t<decltype(f)>>(*set);
    return old;
  };
  switch (index) {
    case GCL_STYLE: return field(c.style);
    case GCL_HCURSOR: return field(c.cursor);
    case GCL_HICON: return field(c.icon);
    case GCL_HICONSM: return field(c.iconSm);
    case GCL_HBRBACKGROUND: return field(c.background);
    case GCL_HMODULE: return field(c.instance);
    // The two sizes, the atom and the menu number can only be read: `set` is ignored for them and
    // the present value returned.
    case GCL_CBWNDEXTRA: return DWORD(c.wndExtra);
    case GCL_CBCLSEXTRA: return DWORD(c.clsExtra);
    case GCW_ATOM: return c.atom;
    case GCL_MENUNAME: return c.menuId;
    case GCL_WNDPROC: {
      DWORD old = DWORD(reinterpret_cast<uintptr_t>(c.proc));
      if (set) c.proc = reinterpret_cast<WNDPROC>(uintptr_t(*set));
      return old;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Uses a unique_lock because the style case has to let go of the lock while it sends messages.
// `size` counts only for offsets into the extra bytes; the named negative indexes ignore it.
LONG windowLong(HWND hwnd, int index, const LONG* set, int size) {
  USER_STATE_T& s = userState();
  std::unique_lock<std::mutex> g(s.lock);
  auto w = userWndOrError(hwnd);
  if (!w) return 0;
  LONG v = 0;
  if (index >= 0) return extraLong(w->extra, index, size, &v, set) ? v : 0;
  LONG old = 0;
  switch (index) {
    case GWL_WNDPROC:
      old = LONG(reinterpret_cast<uintptr_t>(w->proc));
      if (set) w->proc = reinterpret_cast<WNDPROC>(uintptr_t(*set));
      return old;
    case GWL_HINSTANCE:
      old = LONG(w->instance);
      if (set) w->instance = HINSTANCE(*set);
      return old;
    case GWL_HWNDPARENT:
      // One index serves two links: a child reports its parent, any other window its owner. Only
      // the owner can be set here; for a child the new value is ignored.
      old = LONG((w->style & WS_CHILD) ? w->parent : w->owner);
      if (set && !(w->style & WS_CHILD)) w->owner = HWND(*set);
      return old;
    case GWL_ID:
      old = LONG(w->id);
      if (set) w->id = uint32_t(*set);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      if (set) w->userData = *set;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = LONG(field);
      if (!set) return old;
      // The window procedure may call back into functions that take this lock, so it must be free
      // during both messages.
      g.unlock();
      struct { DWORD oldStyle, newStyle; } ss{DWORD(old), DWORD(*set)};
      // The window gets a pointer to `ss` and may change newStyle; what it leaves there is what is
      // stored below.
      SendMessageA(hwnd, WM_STYLECHANGING, WPARAM(index), userPtrParam(&ss));
      g.lock();
      // The handler may have destroyed the window while the lock was free, so it is looked up
      // again, and the field is reached anew and not through the earlier reference.
      if (!(w = userWnd(hwnd))) return 0;
      (index == GWL_STYLE ? w->style : w->exStyle) = ss.newStyle;
      g.unlock();
      SendMessageA(hwnd, WM_STYLECHANGED, WPARAM(index), userPtrParam(&ss));
      return old;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}
}  // namespace

DWORD GetClassLongA(HWND hwnd, int index) { return classLong(hwnd, index, nullptr); }
// The address of `value` is passed so that setting 0 differs from reading, which passes null.
DWORD SetClassLongA(HWND hwnd, int index, LONG value) { return classLong(hwnd, index, &value); }
LONG GetWindowLongA(HWND hwnd, int index) { return windowLong(hwnd, index, nullptr, 4); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return windowLong(hwnd, index, &value, 4); }
// The negative indexes name whole longs, so words must not reach them. Any negative index becomes
// -1000, which matches no case in windowLong and ends in ERROR_INVALID_INDEX.
WORD GetWindowWord(HWND hwnd, int index) { return WORD(windowLong(hwnd, index < 0 ? -1000 : index, nullptr, 2)); }
WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  LONG v = value;
  return WORD(windowLong(hwnd, index < 0 ? -1000 : index, &v, 2));
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  // Foreign windows are answered before the lock is taken, as they are not looked up in this
  // state.
  if (userIsForeign(hwnd)) return userForeignClass(hwnd, buffer, size);
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto w = userWndOrError(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // Cuts the name to leave room for the zero byte: "button" with a size of 4 gives "but" and
  // returns 3. The size test above keeps `size - 1` from going below zero.
  size_t n = std::min(w->cls->name.size(), size_t(size - 1));
  std::memcpy(buffer, w->cls->name.data(), n);
  buffer[n] = 0;
  return int(n);
}
