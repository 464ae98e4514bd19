// The desktop object: the root of the GUI object tree, without a window of
// its own. It knows the main window, runs the companion program and trades
// data with it through the shared blocks of the runtime processes, and
// gives programs a few process-wide services.
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "comvalue.h"
#include "console.h"
#include "dbapi.h"
#include "mxrun.h"
#include "objects.h"
#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/user/usermsg.h"
#include "platform/wintypes/lasterror.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/desktopservices.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winpump.h"
#include "runtime/integration/sysshm.h"
#include "sysregistry.h"
#include "sysui.h"
#include "uistubs.h"
#include "value.h"

namespace {
enum : int32_t {
  K_LEAVE = 119, K_PRINT = 166, K_DESTROY = 204, K_CREATE = 219, K_PIXEL_POS_OUT = 224, K_ONE = 632,
  K_TEXT_COLOUR_SET = 614, K_BACK_COLOUR_GET = 617, K_NAME_SET = 849, K_NAME_GET = 850, K_START = 851,
  K_STOP = 852, K_VALUE_SET = 853, K_VALUE_GET = 854, K_WRITE = 857, K_READ = 858, K_OWN_WRITE = 859,
  K_OWN_READ = 860, K_DATA_CHANGED = 861, K_NOTIFY_SET = 862, K_NOTIFY_GET = 863, K_MAIN_SET = 878,
  K_MAIN_GET = 879, K_PICTURE = 1399, K_ACTIVE_OBJECT = 1400, K_DISABLE_ALL = 1415, K_PUMP = 1416,
  K_COLLATE = 1534, K_STORAGE_ELEMENT = 1604, K_ENABLE_PASS_ON = 1614,
  NAME_ROOM = 512, INPUT_IDLE_WAIT_MS = 60000,
};

// The desktop's words behind the container words.
struct DESKTOP_T {
  // Allocated at creation and also entered in nameHolders; whichever of destroy, run end or
  // shutdown comes first frees it. Null when the allocation failed, which the name and start
  // messages check.
  char* sentinelName;             // 512 bytes: the companion's command line
  // Identifiers, not handles, and both 0 while no companion is known. The process identifier also
  // decides which block companionBlock and release use.
  int32_t sentinelThread, sentinelProcess;
  int32_t mainObject;
  int32_t raisedLevel;            // the modal level raised around the companion, 0 none
  int32_t disabledLevel;          // the modal level raised while all windows are off, 0 none
};
// The words start directly behind the container words, and this check ties their sum to the record
// size the class reports.
static_assert(GUI_CONTAINER_RECORD_SIZE + int32_t(sizeof(DESKTOP_T)) == GUI_DESKTOP_RECORD_SIZE, "412 bytes");

// Process-wide state, kept outside the record because the two accessors below read it without a
// desktop object.
struct DESKTOP_STATE_T {
  int32_t enablePassOn = 0;
  DWORD companionThread = 0;
};
DESKTOP_STATE_T state;

// The name buffers of the desktops, freed at the run's end or at shutdown
// (neither sends a destroy message). A record the object table no longer
// holds is not touched: only its buffer goes.
std::unordered_map<OBJECT_T*, char*>& nameHolders() {
  static std::unordered_map<OBJECT_T*, char*> holders;
  return holders;
}
DESKTOP_T* desktopOf(OBJECT_T* o);
void freeRunNames() {
  // The name comparison keeps a record from losing a pointer that is no longer the buffer being
  // freed, for instance when a new record lies at an old address.
  for (auto& [o, name] : nameHolders()) {
    if (objInTable(o))
      if (DESKTOP_T* d = desktopOf(o); d && d->sentinelName == name) d->sentinelName = nullptr;
    std::free(name);
  }
  // Emptying the map lets the run end and the shutdown both call this without freeing a buffer
  // twice.
  nameHolders().clear();
}
// True while the shutdown handler is registered, so several desktops add it once. The handler
// resets it, and a later creation can register again.
bool namesAtShutdown = false;
void freeNamesAtShutdown() {
  freeRunNames();
  namesAtShutdown = false;
}

// The object must not be null. Null comes back when the class's record is too short for the
// desktop words.
DESKTOP_T* desktopOf(OBJECT_T* o) {
  if (objClassRecordSize(o->classNumber) < GUI_DESKTOP_RECORD_SIZE) return nullptr;
  return reinterpret_cast<DESKTOP_T*>(reinterpret_cast<uint8_t*>(o) + GUI_CONTAINER_RECORD_SIZE);
}

int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }


// A raw argument of the current send as text or integer.
std::string argText(int32_t n, int32_t m) {
  // The conversion leaves its result in the shared value register, so the text is copied out
  // before the next argument is converted. A negative length gives an empty text.
  objArgConverted(n, m, TYPE_STRING);
  return std::string(valReg.text, size_t(valReg.textLength > 0 ? valReg.textLength : 0));
}
int32_t argInteger(int32_t n, int32_t m) {
  objArgConverted(n, m, TYPE_INTEGER);
  return valReg.integer;
}

uint8_t* ownBlock() { return static_cast<uint8_t*>(sysShmGet(GetCurrentProcessId(), SHM_SLOT_SHARED)); }
// The companion's block, or the staging block while no companion runs.
uint8_t* companionBlock(DESKTOP_T* d) {
  // The slot depends on sentinelProcess, and release repeats the same test. The word must
  // therefore not change between getting a block and releasing it.
  if (d && d->sentinelProcess) return static_cast<uint8_t*>(sysShmGet(uint32_t(d->sentinelProcess), SHM_SLOT_SHARED));
  return static_cast<uint8_t*>(sysShmGet(0, SHM_SLOT_PRIVATE));
}
void release(uint8_t* block, bool companion, DESKTOP_T* d) {
  sysShmRelease(block, companion && !(d && d->sentinelProcess) ? SHM_SLOT_PRIVATE : SHM_SLOT_SHARED);
}
int32_t& blockWord(uint8_t* block, uint32_t offset) { return *reinterpret_cast<int32_t*>(block + offset); }

uint8_t* ownBlockOrBox() {
  uint8_t* block = ownBlock();
  if (!block) MessageBoxA(0, "Can't create sentinel data", "ERROR", 0);
  return block;
}

// offset and length inside the data area.
bool inDataArea(int32_t offset, int32_t length) {
  // The sum is formed in 64 bits: offset 2147483647 with length 1 would overflow in 32 bits and
  // could pass the test. Length 0 at the very end of the area is allowed.
  return offset >= 0 && length >= 0 && int64_t(offset) + length <= SHM_DATA_SIZE;
}

void writeData(uint8_t* block, const std::string& text, int32_t offset, int32_t length) {
  uint8_t* at = block + SHM_DATA_OFFSET + offset;
  // A text shorter than the length is written with its zero byte and the bytes behind it stay:
  // "AB" with length 5 changes three bytes. A text as long or longer fills exactly `length` bytes
  // without a zero. The caller checks the range first.
  if (text.size() < size_t(length)) std::memcpy(at, text.c_str(), text.size() + 1);
  else std::memcpy(at, text.data(), size_t(length));
}

int32_t readData(uint8_t* block, int32_t offset, int32_t length) {
  if (!block || !inDataArea(offset, length)) return guiStringAnswerN("", 0);
  const char* at = reinterpret_cast<const char*>(block + SHM_DATA_OFFSET + offset);
  // The answer ends at the first zero byte or after `length` bytes, which matches both forms
  // writeData leaves. A missing block or a range outside the area answers an empty text.
  return guiStringAnswerN(at, strnlen(at, size_t(length)));
}

void pumpWaiting() {
  MSG msg{};
  while (!objUi.breakOut && winPeekMessage(&msg, 0, 0, 0, PM_REMOVE) == 1) winProcessMessage(&msg);
  // Lets another process, such as the companion, run before a program that polls in a loop asks
  // again.
  sched_yield();
}

void readSentinelName(char* name) {
  SETTINGS_FRAME_T* frame = sysSettingsFrame();
  const char* section = frame && frame->section ? frame->section : "";
  // The current settings section is asked before the general lookup, and an empty value counts as
  // missing at both. The buffer must hold NAME_ROOM bytes.
  if (sysRegReadString(section, "SENTINEL", name, NAME_ROOM) && *name) return;
  if (sysRegReadString("", "SENTINEL", name, NAME_ROOM) && *name) return;
  std::strcpy(name, "SENTINEL");
}

int32_t startCompanion(DESKTOP_T* d) {
  // A start while a companion runs keeps the level already raised, so that
  // one stop brings it down.
  bool raise = !d->raisedLevel;
  // With the modal level at 2, the first start raises level 3 and stores it, and the stop passes
  // -3 to take it back.
  int32_t level = raise ? winModalLevel() + 1 : d->raisedLevel;
  if (raise) winSetModalLevel(level);
  // CreateProcessA takes a writable command line, so it gets a copy and the stored name stays as
  // set.
  std::vector<char> command(d->sentinelName, d->sentinelName + std::strlen(d->sentinelName) + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  // The process starts suspended, which gives time to fill its shared block before its first
  // instruction runs.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &info)) {
    // Nothing runs that a later stop could end: the level goes back at once.
    int32_t code = int32_t(GetLastError());
    if (raise) winSetModalLevel(-level);
    d->sentinelThread = d->sentinelProcess = 0;
    // A failure with error code 0 answers 1, because 0 means the companion has started.
    return code ? code : 1;
  }
  // The companion finds its data, its starter and a clear value before it runs.
  if (uint8_t* block = static_cast<uint8_t*>(sysShmGet(info.dwProcessId, SHM_SLOT_SHARED))) {
    if (uint8_t* staging = static_cast<uint8_t*>(sysShmGet(0, SHM_SLOT_PRIVATE))) {
      // Data written while no companion ran went to the staging block, and this hands it over.
      // From here on reads and writes use the companion's own block.
      std::memcpy(block + SHM_DATA_OFFSET, staging + SHM_DATA_OFFSET, SHM_DATA_SIZE);
      sysShmRelease(staging, SHM_SLOT_PRIVATE);
    }
    blockWord(block, SHM_STARTER_OFFSET) = int32_t(GetCurrentProcessId());
    blockWord(block, SHM_VALUE_OFFSET) = 0;
    sysShmRelease(block, SHM_SLOT_SHARED);
  }
  if (uint8_t* own = ownBlock()) {
    blockWord(own, SHM_COMPANION_THREAD_OFFSET) = int32_t(info.dwThreadId);
    sysShmRelease(own, SHM_SLOT_SHARED);
  }
  ResumeThread(info.hThread);
  // Returns when the companion waits for input or after 60 seconds; the result is not looked at,
  // so a slow companion still counts as started.
  WaitForInputIdle(info.hProcess, INPUT_IDLE_WAIT_MS);
  // Only the handles are closed. The identifiers stored next are enough for posting the quit
  // message and finding the block.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  d->sentinelThread = int32_t(info.dwThreadId);
  d->sentinelProcess = int32_t(info.dwProcessId);
  d->raisedLevel = level;
  state.companionThread = info.dwThreadId;
  return 0;
}

void stopCompanion(DESKTOP_T* d) {
  // The companion is only asked to quit; nothing waits for its end. With the words cleared below,
  // later reads and writes go to the staging block at once.
  if (d->sentinelThread) PostThreadMessageA(DWORD(d->sentinelThread), WM_QUIT, 0, 0);
  if (d->raisedLevel) winSetModalLevel(-d->raisedLevel);
  d->raisedLevel = 0;
  d->sentinelThread = d->sentinelProcess = 0;
  state.companionThread = 0;
}

// Lives on the stack of setMainObject and is passed by address, which works because
// EnumThreadWindows finishes its callbacks before it returns.
struct REPARENT_T {
  HWND main;
  int32_t level;
  HWND console;
};
BOOL reparentOne(HWND w, LPARAM param) {
  REPARENT_T* r = reinterpret_cast<REPARENT_T*>(param);
  // Each path returns TRUE, since FALSE would end the enumeration and leave the later windows
  // where they are.
  if (w == r->main || w == r->console || GetParent(w)) return TRUE;
  // A window without the signature does not belong to this runtime and keeps its place.
  if (winGetBindingWord(w, 0) != uint32_t(WIN_SIGNATURE)) return TRUE;
  WINDOW_BINDING_T* b = winBindingRecord(w);
  // Only windows on the main window's modal level move below it. With the main window at level 0,
  // a dialog at level 1 stays as it is; a window without a binding record counts as level 0.
  if ((b ? b->modalLevel : 0) != r->level) return TRUE;
  SetParent(w, r->main);
  return TRUE;
}

void setMainObject(DESKTOP_T* d, int32_t id) {
  // The identifier is stored even when the object or its window does not exist, so 879 answers
  // whatever was set. Identifier 0 clears it and moves no windows.
  d->mainObject = id;
  OBJECT_T* main = id ? objFromId(id) : nullptr;
  HWND w = main ? HWND(uint32_t(objSend(main, MSG_WINDOW_OF, 0, 0))) : 0;
  if (!w || !IsWindow(w)) return;
  WINDOW_BINDING_T* b = winBindingRecord(w);
  REPARENT_T r{w, b ? b->modalLevel : 0, winConsoleDialog()};
  EnumThreadWindows(GetCurrentThreadId(), reparentOne, LPARAM(&r));
  SetActiveWindow(w);
}

BOOL enableOne(HWND w, LPARAM param) {
  // Windows without the runtime's signature keep their enabled state in both directions.
  if (winGetBindingWord(w, 0) == uint32_t(WIN_SIGNATURE)) EnableWindow(w, param ? TRUE : FALSE);
  return TRUE;
}

// Its own level, apart from the companion's: either may end first. A
// second "off" while the windows are off raises nothing more, so one "on"
// gives them back.
int32_t disableAll(DESKTOP_T* d, int32_t on) {
  if (!on) {
    // From level 0, "off" raises 1, a second "off" keeps 1, and "on" passes -1 and clears the
    // word. An "on" without an earlier "off" only enables the windows.
    if (d->disabledLevel) winSetModalLevel(-d->disabledLevel);
    d->disabledLevel = 0;
    EnumThreadWindows(GetCurrentThreadId(), enableOne, 1);
  } else {
    EnumThreadWindows(GetCurrentThreadId(), enableOne, 0);
    if (!d->disabledLevel) {
      d->disabledLevel = winModalLevel() + 1;
      winSetModalLevel(d->disabledLevel);
    }
  }
  return 0;
}

int32_t emptyResult() {
  // The answer is the address of the register's own variant, so it holds only until the register
  // is used again.
  comVariantClear(&valReg.variant);
  valReg.type = TYPE_VARIANT;
  return wordOf(&valReg.variant);
}
}  // namespace

// Becomes 1 through message 1614; no message handled here sets it back.
int32_t guiDesktopEnablePassOn() { return state.enablePassOn; }
uint32_t guiCompanionThread() { return state.companionThread; }

int32_t MXDESKTOPHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return panelCommonHandler(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_DESKTOP_RECORD_SIZE;
  DESKTOP_T* d = desktopOf(o);
  switch (m) {
    case K_CREATE: {
      int32_t answer = panelCommonHandler(o, m, a1, a2);
      // The panel body's creation runs first, and the window word is cleared afterwards because
      // the desktop has no window of its own.
      guiWindowPart(o)->window = 0;
      if (!d) return answer;
      *d = DESKTOP_T{};
      d->sentinelName = static_cast<char*>(std::calloc(1, NAME_ROOM));
      if (d->sentinelName) {
        readSentinelName(d->sentinelName);
        if (!namesAtShutdown) {
          shutAddHandler(freeNamesAtShutdown);
          namesAtShutdown = true;
        }
        // Covers a run that ends without a destroy message; the map entry made next is what
        // freeRunNames works from.
        objAddEndHandler(freeRunNames);
        nameHolders()[o] = d->sentinelName;
      }
      return answer;
    }
    case K_DESTROY:
      if (WINDOW_PART_T* p = guiWindowPart(o); p->font) {
        fontTableFree(p->font);
        p->font = 0;
      }
      if (d) {
        std::free(d->sentinelName);
        d->sentinelName = nullptr;
        // Without this the run-end handler would free the same buffer again. The destroy then goes
        // straight to the object base and skips the panel body.
        nameHolders().erase(o);
      }
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    // These messages end here with 0, so the panel body never handles them for an object without a
    // window.
    case 6: case 11: case 68: case 197: case 220: case 221: case 502: case 592: case 627: case 650: case 700:
    case 794: case 1007:
      return 0;
    case K_LEAVE: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      // The console dialog is closed only after the base handler has dealt with the leave message.
      if (HWND console = winConsoleDialog(); console && IsWindow(console)) DestroyWindow(console);
      return answer;
    }
    case K_PRINT: return termPrintScreen(nullptr);
    case K_PIXEL_POS_OUT:
      // The desktop's origin is 0, 0, and either address may be left out.
      if (a1) *reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1))) = 0;
      if (a2) *reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2))) = 0;
      return 0;
    case K_ONE: return 1;
    case K_NAME_SET:
      if (d && d->sentinelName) {
        // At most 511 characters are kept. strncpy adds no zero byte when it cuts a text, so the
        // last byte is set explicitly.
        std::strncpy(d->sentinelName, a1 ? textAt(a1) : "", NAME_ROOM - 1);
        d->sentinelName[NAME_ROOM - 1] = 0;
      }
      return 0;
    case K_NAME_GET: {
      const char* name = d && d->sentinelName ? d->sentinelName : "";
      return guiStringAnswerN(name, std::strlen(name));
    }
    case K_START: return d && d->sentinelName ? startCompanion(d) : 0;
    case K_STOP:
      if (d) stopCompanion(d);
      return 0;
    case K_VALUE_SET: {
      uint8_t* block = ownBlockOrBox();
      if (!block) return 0;
      blockWord(block, SHM_VALUE_OFFSET) = a1;
      sysShmRelease(block, SHM_SLOT_SHARED);
      return 0;
    }
    case K_VALUE_GET: {
      uint8_t* block = companionBlock(d);
      int32_t value = block ? blockWord(block, SHM_VALUE_OFFSET) : 0;
      // Released before pumping, because a message handled there could start or stop the companion
      // and so change the slot that release picks.
      if (block) release(block, true, d);
      pumpWaiting();
      return value;
    }
    case K_WRITE: case K_OWN_WRITE: {
      // The three operands pass through one register, so each is taken out before the next
      // conversion.
      std::string text = argText(1, m);
      int32_t offset = argInteger(2, m), length = argInteger(3, m);
      bool own = m == K_OWN_WRITE;
      uint8_t* block = own ? ownBlockOrBox() : companionBlock(d);
      if (!block) return 0;
      if (inDataArea(offset, length)) {
        writeData(block, text, offset, length);
        HWND notify = HWND(uint32_t(blockWord(block, SHM_NOTIFY_OFFSET)));
        // Posted after the data is in place, so the receiver finds it when it reads. A write to
        // the own block notifies nobody, and a range outside the data area writes and posts
        // nothing.
        if (!own && notify) PostMessageA(notify, winDataChangeMessage(), WPARAM(offset), LPARAM(length));
      }
      release(block, !own, d);
      return 0;
    }
    case K_READ: case K_OWN_READ: {
      bool own = m == K_OWN_READ;
      uint8_t* block = own ? ownBlockOrBox() : companionBlock(d);
      // The answer is built while the block is still held, since it reads straight from the shared
      // memory.
      int32_t answer = readData(block, a1, a2);
      if (block) release(block, !own, d);
      return answer;
    }
    case K_DATA_CHANGED: return 0;
    case K_NOTIFY_SET: {
      uint8_t* block = ownBlockOrBox();
      if (!block) return 0;
      blockWord(block, SHM_NOTIFY_OFFSET) = a1;
      sysShmRelease(block, SHM_SLOT_SHARED);
      return 0;
    }
    case K_NOTIFY_GET: {
      uint8_t* block = companionBlock(d);
      int32_t w = block ? blockWord(block, SHM_NOTIFY_OFFSET) : 0;
      if (block) release(block, true, d);
      return w;
    }
    case K_MAIN_SET:
      if (d) setMainObject(d, a1);
      return 0;
    case K_MAIN_GET: return d ? d->mainObject : 0;
    case K_PICTURE: return guiMakePicture(a1 ? textAt(a1) : "");
    // No table of running objects yet: nothing is running.
    case K_ACTIVE_OBJECT: return emptyResult();
    case K_DISABLE_ALL: return d ? disableAll(d, a1) : 0;
    case K_PUMP: pumpWaiting(); return 0;
    case K_COLLATE: {
      std::string a = argText(1, m), b = argText(2, m);
      int32_t order = apiCollateCompare(0, a.c_str(), b.c_str(), 0);
      // The send's last operand takes the register.
      valReg.integer = order;
      valReg.type = TYPE_INTEGER;
      return order;
    }
    case K_STORAGE_ELEMENT: {
      std::string text = guiStorageElementBase64(a1 ? textAt(a1) : nullptr, a2 ? textAt(a2) : nullptr);
      return guiStringAnswerN(text.data(), text.size());
    }
    case K_ENABLE_PASS_ON: state.enablePassOn = 1; return 0;
  }
  // The colour messages 614 to 617 go directly to the window handler, past the panel body that
  // takes everything else left over.
  if (m >= K_TEXT_COLOUR_SET && m <= K_BACK_COLOUR_GET) return MXWINDOWHANDLER(o, m, a1, a2);
  return panelCommonHandler(o, m, a1, a2);
}
