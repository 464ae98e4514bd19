// The console layer: opening the logical and physical consoles, colours,
// output, the key wait, shell mode and the hold of screen updates.
#include "console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collate.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "sysservices.h"

// Connects the interpreter's terminal calls to two open devices, a logical console that programs
// write to and a physical one beneath it. Nearly all output calls become an entry number that
// callEntry turns into a device function, and a console that is absent or whose type is gone
// answers 0. The state in con also holds the colours, the key hook and the nesting counts of shell
// mode and held updates. Opening registers the default types when needed, and a shutdown handler
// closes both consoles so that a later run can start again.
CWIN32_INFO_T* pCwin32Info;

namespace {
enum : int32_t { CON_HOOK_NEST_MAX = 16 };

// text and fill may hold a code instead of a colour; it is resolved when read, so it follows later
// changes to normal, highlight or base.
struct CON_STATE_T {
  sfcbtype* logical;
  sfcbtype* physical;
  char* logicalName;
  char* physicalName;
  bool dummyRegistered, cwinstdcRegistered, shutdownAdded;
  int32_t normal = 30, highlight = 31, base = 7;
  int32_t text = CON_HIGHLIGHT, fill = CON_HIGHLIGHT;
  int16_t shellModeDepth;
  int32_t shellText, shellFill;
  int32_t hold;
  CON_KEY_HOOK_T hook;
  // Suspensions nest (a key poll inside a suspended stretch): each resume
  // gives back what its own suspend took. Past the saved copies' room only
  // the depth is counted (what those suspends took was the cleared hook).
  CON_KEY_HOOK_T savedHooks[CON_HOOK_NEST_MAX];
  int32_t suspendDepth;
  // Set while the hook runs, so a key wait started by the hook reads the physical console and does
  // not enter the hook again.
  bool hookRunning;
  int32_t option = 1;
  int32_t modeText, modeFill, modeHighlight, modeNormal;
};
CON_STATE_T con;

enum : int32_t { CON_RESOLVE_STEPS = 4 };

// Tells the symbolic colours, which need looking up, from plain colour numbers.
bool isCode(int32_t c) { return c == CON_NORMAL || c == CON_HIGHLIGHT || c == CON_BASE || c == CON_HIGHLIGHT2; }

int32_t codeValue(int32_t c) {
  switch (c) {
    case CON_NORMAL: return con.normal;
    case CON_BASE: return con.base;
    // Both highlight codes arrive here and share one colour.
    default: return con.highlight;
  }
}

// The device type named by the word before the ":" of a console name; a
// name without one is no console.
bool namesRegisteredDevice(const char* name) {
  // Spaces are dropped and letters raised: " cwin32 :x" looks up "CWIN32". A name that starts with
  // the colon leaves an empty word and is refused.
  const char* colon = std::strchr(name, ':');
  if (!colon) return false;
  std::string word;
  for (const char* p = name; p < colon; ++p)
    if (*p != ' ') word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return !word.empty() && seqFindDevice(word.c_str());
}

// The device registry is freed at shutdown and built again by a later
// start-up: a channel is used only while its device type is registered.
bool deviceAlive(const SEQ_DEVICE_T* d) {
  // Compares addresses without reading through d, because d may point to a device that has already
  // been freed.
  for (const SEQ_DEVICE_T* r = seqState.registry; r; r = r->next)
    if (r == d) return true;
  return false;
}

void forgetConsole(sfcbtype** channel, char** stored) {
  // A channel whose device is gone cannot be closed through it, so just its memory and its stored
  // name are released.
  if (*channel && (*channel)->device && deviceAlive((*channel)->device)) seqClose(*channel);
  mx_free(channel);
  mx_free(stored);
}

// Runs after the reopening of the defaults and before the device types are
// freed: the consoles are closed between runs.
void closeConsoles() {
  forgetConsole(&con.logical, &con.logicalName);
  forgetConsole(&con.physical, &con.physicalName);
  // The next run has to register the types and add the shutdown handler again.
  con.dummyRegistered = con.cwinstdcRegistered = con.shutdownAdded = false;
}

// Reopening under the same name does nothing while the device is alive. A null name asks for the
// built-in default and always reopens.
void openConsole(sfcbtype** channel, char** stored, const char* name, bool logical) {
  bool alive = *channel && deviceAlive((*channel)->device);
  if (name && *stored && alive && std::strcmp(name, *stored) == 0) return;
  if (*stored) mx_free(stored);
  if (*channel) {
    if (alive) seqClose(*channel);
    // The existing channel record is cleared and used again, so its address stays the same over a
    // successful reopening.
    std::memset(*channel, 0, sizeof(sfcbtype));
  } else if (!mx_newzero(channel, sizeof(sfcbtype))) {
    sysFatalError(__FILE__, __LINE__,
                  logical ? "mx_new( &logicalConsole, sizeof( struct sfcbtype ) )"
                          : "mx_new( &physicalConsole, sizeof( struct sfcbtype ) )");
    return;
  }
  if (!name) {
    // The flag alone is not enough: the registry may have been rebuilt since it was set, so the
    // type is looked up as well.
    if (logical && (!con.dummyRegistered || !seqFindDevice("DUMMY"))) {
      termRegisterDummy();
      con.dummyRegistered = true;
    } else if (!logical && (!con.cwinstdcRegistered || !seqFindDevice("CWINSTDC"))) {
      termRegisterCwinstdc();
      con.cwinstdcRegistered = true;
    }
    name = logical ? "dummy:" : "cwinstdc:";
  }
  if (!mx_stralloc(stored, name)) {
    sysFatalError(__FILE__, __LINE__,
                  logical ? "mx_stralloc( &currentLogicalConsole, consoleName )"
                          : "mx_stralloc( &currentPhysicalConsole, consoleName )");
    return;
  }
  // Only a registered console type opens: any other name would make the
  // channel a disk file of that name.
  bool known = namesRegisteredDevice(name), pendingBefore = errState.pending != 0;
  if (known) seqOpen(*channel, name, SEQ_OUTPUT);
  // An error that was already pending before the open is not counted against it; a new one, or the
  // channel's own error mark, is.
  if (!known || (*channel)->error || (errState.pending && !pendingBefore)) {
    mx_free(stored);
    // After a failure there is no channel and no stored name, and calls to this console answer 0
    // until another open succeeds.
    mx_free(channel);
    error(ERR_CON_OPEN);
  }
}

void saveModeColours() {
  con.modeText = termGetTextColor();
  con.modeFill = termGetFillColor();
  // Kept unresolved, unlike text and fill above, so that a code stored in highlight or normal is
  // still a code after the restore.
  con.modeHighlight = con.highlight;
  con.modeNormal = con.normal;
}

void restoreModeColours() {
  con.highlight = con.modeHighlight;
  con.normal = con.modeNormal;
  termApplyTextColor(con.modeText);
  termApplyFillColor(con.modeFill);
}

// Turns an entry number into a call on the device. Members with their own signatures are handled
// by name, and numbers from 16 up index the console table: entry 30 is slot 14.
int callEntry(sfcbtype* b, int entry, intptr_t a1, intptr_t a2) {
  // The device is checked on each call, since the registry can be freed while a channel still
  // refers to it.
  if (!b || !b->device || !deviceAlive(b->device)) return 0;
  SEQ_DEVICE_T* d = b->device;
  switch (entry) {
    case CON_OPEN: return d->open(b, reinterpret_cast<const char*>(a1));
    case CON_CLOSE: d->close(b); return 0;
    case CON_OPTION: return d->option(b, reinterpret_cast<const char*>(a1));
    case CON_READ_KEY: return d->readChar(b);
    case CON_POLL_KEY: return d->keyTest(b);
    case CON_WRITE_CHAR: d->writeChar(b, static_cast<int>(a1)); return 0;
    case CON_WRITE_BLOCK:
      d->writeBlock(b, reinterpret_cast<const char*>(a1), static_cast<int32_t>(a2));
      // The device function returns nothing, so the requested length is the answer: a block of 10
      // gives 10.
      return static_cast<int>(a2);
    default:
      if (entry >= 16 && entry < 16 + static_cast<int>(SEQ_CONSOLE_SLOTS) && d->console[entry - 16])
        return d->console[entry - 16](b, a1, a2);
      return 0;
  }
}
}  // namespace

// ---- Set-up -------------------------------------------------------------------------
void termOpenLogical(const char* name) { openConsole(&con.logical, &con.logicalName, name, true); }
void termOpenPhysical(const char* name) { openConsole(&con.physical, &con.physicalName, name, false); }
const char* termLogicalName() { return con.logicalName; }
const char* termPhysicalName() { return con.physicalName; }
sfcbtype* termLogicalConsole() { return con.logical; }
sfcbtype* termPhysicalConsole() { return con.physical; }

// Returns true on failure. The physical console is opened first, and the logical one is tried only
// if no error is pending. After an error both defaults are opened, yet the error stays pending, so
// the caller still learns of it.
bool termInitConsoles(const char* logicalName, const char* physicalName) {
  if (!logicalName) {
    termOpenLogical(nullptr);
    termOpenPhysical(nullptr);
  } else {
    termOpenPhysical(physicalName);
    if (!errState.pending) termOpenLogical(logicalName);
    if (errState.pending) {
      termOpenLogical(nullptr);
      termOpenPhysical(nullptr);
    }
  }
  return errState.pending != 0;
}

void termRegisterConsoleTypes() {
  termRegisterDummy();
  con.dummyRegistered = true;
  termRegisterCwinstdc();
  con.cwinstdcRegistered = true;
  termInstallModeHooks();
  // Keeps repeated registration from adding the closing handler twice before a shutdown.
  if (!con.shutdownAdded) {
    con.shutdownAdded = true;
    shutAddHandler(closeConsoles);
  }
}

void termInstallModeHooks() {
  conModeHooks = {termUseStdConsole, termInitConsoles, saveModeColours, restoreModeColours};
}

bool termUseStdConsole() {
  if (iniGetSetting("MXSTDCONSOLE")) return false;
  struct stat in {}, out {};
  // Both standard input and standard output must be character devices; a pipe or plain file on
  // either side gives false.
  return fstat(0, &in) == 0 && fstat(1, &out) == 0 && S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode);
}

// ---- Colours --------------------------------------------------------------------------
int32_t termResolveColor(int32_t colour) {
  // A cycle of codes (normal 2, highlight 1) would never end: after a few
  // steps the code left takes its default.
  for (int i = 0; i < CON_RESOLVE_STEPS && isCode(colour); ++i) colour = codeValue(colour);
  // If normal is CON_HIGHLIGHT and highlight is CON_NORMAL, four steps from CON_NORMAL end at
  // CON_NORMAL again, and the default 30 is returned.
  return isCode(colour) ? termDefaultColor(colour) : colour;
}

// These numbers repeat the initial values in CON_STATE_T and must be changed together with them. A
// plain colour comes back unchanged.
int32_t termDefaultColor(int32_t code) {
  switch (code) {
    case CON_NORMAL: return 30;
    case CON_HIGHLIGHT: case CON_HIGHLIGHT2: return 31;
    case CON_BASE: return 7;
    default: return code;
  }
}

// Stores the colour without telling the console; termApplyTextColor does both.
void termSetTextColor(int32_t colour) { con.text = colour; }
void termSetFillColor(int32_t colour) { con.fill = colour; }
void termApplyTextColor(int32_t colour) {
  // The console receives the colour as given, so a code is passed on as a code and the device
  // resolves it if it needs to.
  termConsoleEntry(CON_TEXT_ATTR, colour);
  con.text = colour;
}
void termApplyFillColor(int32_t colour) {
  termConsoleEntry(CON_FILL_ATTR, colour);
  con.fill = colour;
}
// Resolved at each call, so the result is a colour number even when a code is stored, and it
// changes as soon as the colour behind the code does.
int32_t termGetTextColor() { return termResolveColor(con.text); }
int32_t termGetFillColor() { return termResolveColor(con.fill); }
int32_t termGetNormalColor() { return termResolveColor(CON_NORMAL); }
int32_t termGetHighlightColor() { return termResolveColor(CON_HIGHLIGHT); }
void termSetNormalColor(int32_t colour) { con.normal = colour; }
void termSetHighlightColor(int32_t colour) { con.highlight = colour; }
void termSetBaseColor(int32_t colour) { con.base = colour; }
void termSetColor256(int32_t colour) { termSetBaseColor(colour); }

// ---- Output and screen --------------------------------------------------------------
int termConsoleEntry(int entry, intptr_t a1, intptr_t a2) { return callEntry(con.logical, entry, a1, a2); }
int termPhysicalEntry(int entry, intptr_t a1, intptr_t a2) { return callEntry(con.physical, entry, a1, a2); }

void termWriteChar(int c) { termConsoleEntry(CON_WRITE_CHAR, c); }
void termWriteLineFeed() { termWriteChar(10); }
void termPutChar() { termWriteLineFeed(); }
void termWriteBlock(const char* text, int32_t length) {
  termConsoleEntry(CON_WRITE_BLOCK, reinterpret_cast<intptr_t>(text), length);
}

// Splits the text into blocks of printable bytes and single characters. For "ab", a line feed and
// "cd", length 5, it writes the block "ab", the line feed, the block "c" and the character "d".
// Control bytes go out singly, and so does the last byte, whatever it is. A length of 0 writes
// nothing.
void termWriteBytes(const char* text, int32_t length) {
  int32_t i = 0;
  while (i < length) {
    int32_t run = i;
    while (run < length - 1 && static_cast<uint8_t>(text[run]) >= 32) ++run;
    if (run > i) termWriteBlock(text + i, run - i);
    termWriteChar(static_cast<uint8_t>(text[run]));
    i = run + 1;
  }
}

void termWriteText(const char* text) { termWriteBytes(text, static_cast<int32_t>(std::strlen(text))); }

void termWriteLong(int32_t value) {
  // The longest value, -2147483648, needs 11 characters and a terminator, so 16 bytes are enough.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value));
  termWriteText(buffer);
}

void termClearScreen() { termConsoleEntry(CON_CLEAR); }
void termClearToEnd(int32_t row, int32_t column) { termConsoleEntry(CON_CLEAR_TO_END, row, column); }
void termGotoRowCol(int32_t row, int32_t column) { termConsoleEntry(CON_GOTO, row, column); }
int32_t termScreenRows() { return termConsoleEntry(CON_ROWS); }
int32_t termScreenColumns() { return termConsoleEntry(CON_COLUMNS); }
void termSetScreenSize(int32_t rows, int32_t columns) { termConsoleEntry(CON_SET_SIZE, rows, columns); }
int termPrintScreenEntry(intptr_t argument) { return termConsoleEntry(CON_PRINT_SCREEN, argument); }
void termRefreshScreen() { termConsoleEntry(CON_REFRESH); }
// The addresses travel as entry arguments. With no console nothing is written through them, so
// callers should set both values beforehand.
void termGetCursor(int32_t* row, int32_t* column) {
  termConsoleEntry(CON_GET_CURSOR, reinterpret_cast<intptr_t>(row), reinterpret_cast<intptr_t>(column));
}
int32_t termGetScreenMode() { return termConsoleEntry(CON_GET_MODE); }
void termSetScreenMode(int32_t mode) { termConsoleEntry(CON_SET_MODE, mode); }
int32_t termCharAt(int32_t row, int32_t column) { return termConsoleEntry(CON_CHAR_AT, row, column); }
int32_t termAttributeAt(int32_t row, int32_t column) { return termConsoleEntry(CON_ATTR_AT, row, column); }
void termSetWindowMode(int flag) { termConsoleEntry(CON_WINDOW_MODE, flag); }

void termMoveCursor(int32_t row, int32_t column) { termGotoRowCol(row, column); }
int32_t termGetConsoleMode() { return termGetScreenMode(); }
void termSetConsoleMode(int32_t mode) { termSetScreenMode(mode); }
// Either pointer may be null when that value is not wanted.
void termCellValues(int32_t row, int32_t column, int32_t* a, int32_t* b) {
  if (a) *a = termCharAt(row, column);
  if (b) *b = termAttributeAt(row, column);
}
void termSyncLogicalSize() {
  // Both sizes are asked of the physical console before the logical one is set.
  termSetScreenSize(termPhysicalEntry(CON_ROWS), termPhysicalEntry(CON_COLUMNS));
}
void termPhysicalWrite(const char* text) {
  if (text) termPhysicalEntry(CON_WRITE_BLOCK, reinterpret_cast<intptr_t>(text), static_cast<intptr_t>(std::strlen(text)));
}

// ---- Keys -------------------------------------------------------------------------------
int32_t termTakeQueuedKey() {
  int code = 0;
  // 0 stands for an empty queue, so a queued code of 0 cannot be told from no key.
  return platKeyPop(&code) ? code : 0;
}

// Before start-up, and between runs, only the key queue answers.
int32_t termReadKey() { return con.logical ? termConsoleEntry(CON_READ_KEY) : termTakeQueuedKey(); }

int32_t termPollKey() { return termConsoleEntry(CON_POLL_KEY); }
int32_t termCheckKey() { return termPollKey(); }

void termSetKeyHook(CON_KEY_HOOK_T hook) { con.hook = hook; }
CON_KEY_HOOK_T termGetKeyHook() { return con.hook; }
void termSuspendKeyHook() {
  // With hook A set, a suspend saves A in copy 0. If B is then set and suspended, B goes to copy
  // 1, and the two resumes give back B and then A.
  if (con.suspendDepth < CON_HOOK_NEST_MAX) con.savedHooks[con.suspendDepth] = con.hook;
  ++con.suspendDepth;
  con.hook = nullptr;
}
void termResumeKeyHook() {
  if (con.suspendDepth <= 0) return;  // nothing was taken
  --con.suspendDepth;
  // From depth 16 on no copy was made, so those resumes leave the hook empty; the copies come back
  // once the depth is below 16.
  con.hook = con.suspendDepth < CON_HOOK_NEST_MAX ? con.savedHooks[con.suspendDepth] : nullptr;
  if (con.suspendDepth < CON_HOOK_NEST_MAX) con.savedHooks[con.suspendDepth] = nullptr;
}

namespace {
// Codes from 512 up go through keyFromCode; 511 and below are returned as they are.
int32_t translateKey(int32_t key) { return key >= 512 ? keyFromCode(key) : key; }
bool timersStop() { return timerPoll() != 0; }
}  // namespace

// The "cwindow" key wait.
int32_t termKeyWait() {
  // Tells the timers that input is awaited, once per wait and not on each pass of the loop.
  if (timerArmed()) timerInput();
  if (!pCwin32Info) sysFatalError(__FILE__, __LINE__, "pCwin32Info");
  for (;;) {
    int32_t key;
    // The hook replaces the physical read. While it runs, a nested wait takes this branch, which
    // prevents endless recursion.
    if (!con.hook || con.hookRunning) {
      key = termPhysicalEntry(CON_READ_KEY);
    } else {
      con.hookRunning = true;
      key = con.hook();
      con.hookRunning = false;
    }
    key = translateKey(key);
    // The timers are polled after each read, and a stop takes precedence over a key read in the
    // same pass.
    if (timersStop()) return CON_KEY_STOP;
    if (key != 0) return key;
    // A console that answers no key would make this spin: sleep until the
    // next due timer, and give up when none is armed.
    if (!timerArmed()) return 0;
    uint64_t now = platClockNow(), due = timerNextDue();
    // Sleeps for the time left: at 1000 with a timer due at 1250 that is 250. When the timer is
    // already due it sleeps 1, and the next pass polls it.
    Sleep(static_cast<DWORD>(due > now ? due - now : 1));
  }
}

// The "cwindow" key poll.
int32_t termKeyPoll() {
  // The hook is taken away for the poll, so a key wait started by the physical console or a timer
  // cannot enter it. The resume below must be reached on every path, so add no early return.
  termSuspendKeyHook();
  int32_t key = translateKey(termPhysicalEntry(CON_POLL_KEY));
  if (timersStop()) key = CON_KEY_STOP;
  termResumeKeyHook();
  return key;
}

// ---- Shell mode and hold --------------------------------------------------------------
void termEnterShellMode() {
  // Only the outermost entry changes the console. Two enters and two leaves take the depth through
  // 1, 2, 1 and 0, and just the first and the last of them act.
  if (con.shellModeDepth == 0) {
    // Saved before the colours are set to base, since termLeaveShellMode restores from these two
    // fields.
    con.shellText = termGetTextColor();
    con.shellFill = termGetFillColor();
    termConsoleEntry(CON_TEXT_ATTR, CON_BASE);
    con.text = CON_BASE;
    termConsoleEntry(CON_FILL_ATTR, CON_BASE);
    con.fill = CON_BASE;
    termConsoleEntry(CON_SHOW_CURSOR, 1);
    termConsoleEntry(CON_ENTER_SHELL);
  }
  ++con.shellModeDepth;
}

void termLeaveShellMode() {
  --con.shellModeDepth;
  if (con.shellModeDepth < 0) {
    // Put back to 0 before the fatal error, so that the unbalanced call leaves no negative depth
    // behind.
    con.shellModeDepth = 0;   // the run ends here; a later run starts balanced
    sysFatalError(__FILE__, __LINE__, "shellModeDepth >= 0");
    return;
  }
  if (con.shellModeDepth == 0) {
    // Undoes the entry in reverse: the shell is left first, then the cursor is hidden and the
    // colours return.
    termConsoleEntry(CON_LEAVE_SHELL);
    termConsoleEntry(CON_SHOW_CURSOR, 0);
    termConsoleEntry(CON_TEXT_ATTR, CON_HIGHLIGHT2);
    termApplyTextColor(con.shellText);
    termApplyFillColor(con.shellFill);
  }
}

void termHoldUpdates(int flag) {
  if (flag) {
    // Holds are counted, and the console is told at the change from 0 to 1 and from 1 to 0. A
    // release without a hold is ignored, so the count cannot go below 0.
    if (++con.hold == 1) termConsoleEntry(CON_HOLD, 1);
  } else if (con.hold > 0 && --con.hold == 0) {
    termConsoleEntry(CON_HOLD, 0);
  }
}

void termSuspendHold(int32_t* save) {
  *save = con.hold;
  // The updates are released at once, however deep the holds are nested: a count of 3 goes to the
  // caller's variable and the current count becomes 0.
  if (con.hold) {
    con.hold = 0;
    termConsoleEntry(CON_HOLD, 0);
  }
}

void termResumeHold(const int32_t* save) {
  // A hold begun during the suspension and still open is released here when there was none before
  // it.
  if (con.hold && *save == 0) {
    con.hold = 0;
    termConsoleEntry(CON_HOLD, 0);
  } else {
    con.hold = *save;
  }
}

int32_t termHoldCount() { return con.hold; }

int32_t termGetDialogState() { return con.option; }
void termSetDialogState(int32_t state) { con.option = state; }
