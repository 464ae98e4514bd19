// The console device types "dummy", "cwindow", "cwin32" and "cwinstdc".
#include <cstdlib>
#include <initializer_list>

#include "coninternal.h"
#include "console.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "sysservices.h"
#include "textwin.h"

// Builds the console device types as tables of functions that the console layer calls by entry
// number. "dummy" passes its calls on to the physical console. "cwindow" draws into text windows
// while conWindowMode is set and otherwise goes to the physical console too. "cwin32" and
// "cwinstdc" are the physical side: they discard output and differ in how they read a key. Each
// register function starts from a table of aborting entries and replaces those its type supports.
uint8_t conWindowMode = 1;

namespace {
const char NOT_IMPLEMENTED[] = "Member not implemented\n";
// Does not return, which is why the functions below need no result. A call to an entry that a type
// lacks ends the run with this message.
[[noreturn]] void ni() { errAbortMessage(NOT_IMPLEMENTED, 1); }
int niOpen(sfcbtype*, const char*) { ni(); }
void niClose(sfcbtype*) { ni(); }
int niOption(sfcbtype*, const char*) { ni(); }
int niInt(sfcbtype*) { ni(); }
void niChar(sfcbtype*, int) { ni(); }
int32_t niReadLine(sfcbtype*, char*) { ni(); }
void niText(sfcbtype*, const char*) { ni(); }
int32_t niReadBlock(sfcbtype*, char*, int32_t) { ni(); }
void niBlock(sfcbtype*, const char*, int32_t) { ni(); }
void niTell0(sfcbtype*) { ni(); }
int32_t niTell(sfcbtype*) { ni(); }
void niSeek(sfcbtype*, int32_t) { ni(); }
void niMode(sfcbtype*, int) { ni(); }
int niConsole(sfcbtype*, intptr_t, intptr_t) { ni(); }

// With no usable physical console the call answers 0, so relays do not have to test for one.
int phys(int entry, intptr_t a1 = 0, intptr_t a2 = 0) { return termPhysicalEntry(entry, a1, a2); }
// Accepts the call and does nothing, for entries that must not abort although the type has no work
// for them.
int nothing(sfcbtype*, intptr_t, intptr_t) { return 0; }
int answerOne(sfcbtype*, intptr_t, intptr_t) { return 1; }
int openNothing(sfcbtype*, const char*) { return 0; }
void closeNothing(sfcbtype*) {}
int optionZero(sfcbtype*, const char*) { return 0; }

// Relays: the same entry of the physical console.
template <int E>
int relay(sfcbtype*, intptr_t a1, intptr_t a2) { return phys(E, a1, a2); }
// Keys and output have device members of their own with other signatures, so the relay template
// cannot serve them.
int relayReadKey(sfcbtype*) { return phys(CON_READ_KEY); }
int relayPollKey(sfcbtype*) { return phys(CON_POLL_KEY); }
void relayChar(sfcbtype*, int c) { phys(CON_WRITE_CHAR, c); }
void relayBlock(sfcbtype*, const char* text, int32_t n) { phys(CON_WRITE_BLOCK, reinterpret_cast<intptr_t>(text), n); }

// Console entries begin at 16: entry 16 is slot 0 and entry 39 is slot 23. Lower numbers belong to
// named members such as open and close, and must not be passed here.
void setConsole(SEQ_DEVICE_T* d, int entry, SEQ_CONSOLE_OP_T op) { d->console[entry - 16] = op; }

// Expands to one setConsole call per number, so setRelays<19, 20> fills slots 3 and 4.
template <int... E>
void setRelays(SEQ_DEVICE_T* d) { (setConsole(d, E, relay<E>), ...); }

// ---- "cwindow" ----------------------------------------------------------------------
TEXT_WINDOW_T* current() { return termCurrentWindow(); }
int cwOpen(sfcbtype*, const char*) {
  termCreateBaseWindow();
  return 0;
}
void cwClose(sfcbtype*) {
  // The next open starts in window mode again, and the physical console is left with the current
  // window's colours.
  conWindowMode = 1;
  if (TEXT_WINDOW_T* w = current()) {
    phys(CON_TEXT_ATTR, w->textAttr);
    phys(CON_FILL_ATTR, w->fillAttr);
  }
}
int cwReadKey(sfcbtype*) { return termKeyWait(); }
int cwPollKey(sfcbtype*) { return termKeyPoll(); }
// The mode is looked at on each call, so output can change between window and physical console
// without reopening the device.
void cwChar(sfcbtype*, int c) {
  if (conWindowMode) termWindowWriteChar(current(), c);
  else phys(CON_WRITE_CHAR, c);
}
void cwBlock(sfcbtype*, const char* text, int32_t n) {
  if (conWindowMode) termWindowWriteText(current(), text, n);
  else phys(CON_WRITE_BLOCK, reinterpret_cast<intptr_t>(text), n);
}
int cwClear(sfcbtype*, intptr_t a1, intptr_t a2) {
  if (!conWindowMode) return phys(CON_CLEAR, a1, a2);
  termClearWindow(current());
  return 0;
}
int cwClearToEnd(sfcbtype*, intptr_t a1, intptr_t a2) {
  if (!conWindowMode) return phys(CON_CLEAR_TO_END, a1, a2);
  termClearWindowToEnd(current(), static_cast<int32_t>(a1), static_cast<int32_t>(a2));
  return 0;
}
int cwGoto(sfcbtype*, intptr_t a1, intptr_t a2) {
  if (!conWindowMode) return phys(CON_GOTO, a1, a2);
  termSetWindowCursor(current(), static_cast<int32_t>(a1), static_cast<int32_t>(a2));
  return 0;
}
int cwSetSize(sfcbtype*, intptr_t a1, intptr_t a2) {
  // The physical console is resized in both modes; the base window follows if it has been created.
  int r = phys(CON_SET_SIZE, a1, a2);
  if (termBaseWindow()) termResizeWindow(termBaseWindow(), static_cast<int32_t>(a1), static_cast<int32_t>(a2));
  return r;
}
int cwTextAttr(sfcbtype*, intptr_t a1, intptr_t a2) {
  if (!conWindowMode) return phys(CON_TEXT_ATTR, a1, a2);
  // The colour is resolved when stored, so a code such as CON_HIGHLIGHT becomes the number it has
  // now. Later changes of the highlight colour do not reach this window.
  if (TEXT_WINDOW_T* w = current()) w->textAttr = termResolveColor(static_cast<int32_t>(a1));
  return 0;
}
int cwFillAttr(sfcbtype*, intptr_t a1, intptr_t a2) {
  if (!conWindowMode) return phys(CON_FILL_ATTR, a1, a2);
  if (TEXT_WINDOW_T* w = current()) w->fillAttr = termResolveColor(static_cast<int32_t>(a1));
  return 0;
}
int cwRefresh(sfcbtype*, intptr_t a1, intptr_t a2) {
  int r = phys(CON_REFRESH, a1, a2);
  // The windows are redrawn after the physical refresh, so that their contents end up on top.
  if (conWindowMode) termRedrawAllWindows();
  return r;
}
int cwWindowMode(sfcbtype*, intptr_t a1, intptr_t) {
  conWindowMode = a1 ? 1 : 0;
  return 0;
}

// ---- "cwin32" and "cwinstdc" ------------------------------------------------------
void freeInfo() { mx_free(&pCwin32Info); }
int physOpen(sfcbtype*, const char*) {
  conCreateInfo();
  return 0;
}
// Output is discarded. The record is still required, so writing before the console was opened is a
// fatal error.
void physChar(sfcbtype*, int) {
  if (!pCwin32Info) sysFatalError(__FILE__, __LINE__, "pCwin32Info");
}
void physBlock(sfcbtype*, const char*, int32_t) {}
// Answers 0 rows before the record exists, and afterwards the record's value, which starts at 1.
int physRows(sfcbtype*, intptr_t, intptr_t) { return pCwin32Info ? pCwin32Info->rows : 0; }
int physColumns(sfcbtype*, intptr_t, intptr_t) { return pCwin32Info ? pCwin32Info->columns : 0; }
int physPrint(sfcbtype*, intptr_t, intptr_t) { return termPrintScreen(nullptr); }
int cwin32ReadKey(sfcbtype*) {
  int32_t k = termTakeQueuedKey();
  return k ? k : termKeyDialog();
}
// Neither physical console has a keyboard of its own: a queued key is read
// first ("cwin32" then shows its key dialog).
int queuedKey(sfcbtype*) { return termTakeQueuedKey(); }

SEQ_DEVICE_T* newConsoleType(const char* name) {
  SEQ_DEVICE_T* d = seqNewDevice(name);
  // Must come before any other assignment, because it overwrites every member it knows.
  conFillNotImplemented(d);
  d->option = optionZero;
  // Entries 30 and 31 are slots 14 and 15. A null slot makes callEntry answer 0, where the
  // filled-in default would end the run.
  d->console[30 - 16] = d->console[31 - 16] = nullptr;
  return d;
}

// Sets what both physical types share. readChar is left to the caller and aborts until it is set.
void physicalType(SEQ_DEVICE_T* d) {
  d->open = physOpen;
  d->close = closeNothing;
  d->keyTest = queuedKey;
  d->writeChar = physChar;
  d->writeBlock = physBlock;
  for (int e : {16, 17, 18, 21, 22, 23, 25, 26, 27, 29, 32, 33, 34, 36, 37, 38, 39}) setConsole(d, e, nothing);
  setConsole(d, CON_ROWS, physRows);
  setConsole(d, CON_COLUMNS, physColumns);
  setConsole(d, CON_PRINT_SCREEN, physPrint);
  setConsole(d, CON_GET_MODE, answerOne);
}
}  // namespace

// Covers the file-like members as well as the console slots, so a read or seek on a console type
// ends in a clear message and not in a call through an unset pointer.
void conFillNotImplemented(SEQ_DEVICE_T* d) {
  d->open = niOpen;
  d->close = niClose;
  d->option = niOption;
  d->readChar = niInt;
  d->keyTest = niInt;
  d->writeChar = niChar;
  d->readLine = niReadLine;
  d->writeText = niText;
  d->writeLineEnd = niTell0;
  d->readBlock = niReadBlock;
  d->writeBlock = niBlock;
  d->fill = niTell0;
  d->flush = niTell0;
  d->tell = niTell;
  d->seek = niSeek;
  d->setTextMode = niMode;
  for (auto& op : d->console) op = niConsole;
}

void conCreateInfo() {
  if (pCwin32Info) return;
  if (!mx_newzero(&pCwin32Info, sizeof(CWIN32_INFO_T))) sysFatalError(__FILE__, __LINE__, "pCwin32Info");
  // The screen starts as one row by one column, so a size query on an open console does not give
  // 0.
  pCwin32Info->rows = pCwin32Info->columns = 1;
  // Registered once per record, since the early return above skips it when the record exists.
  shutAddHandler(freeInfo);
}

// Serves as the default logical console: calls go through to whichever physical console is open at
// that moment, because the relays look it up each time.
void termRegisterDummy() {
  SEQ_DEVICE_T* d = newConsoleType("DUMMY");
  d->open = openNothing;
  d->close = closeNothing;
  d->readChar = relayReadKey;
  d->keyTest = relayPollKey;
  d->writeChar = relayChar;
  d->writeBlock = relayBlock;
  setRelays<16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 32, 34, 35, 36, 37, 38>(d);
  // Refresh and window mode are accepted without effect, as this type has no windows to redraw or
  // switch.
  setConsole(d, CON_REFRESH, nothing);
  setConsole(d, CON_WINDOW_MODE, nothing);
}

void termRegisterCwindow() {
  SEQ_DEVICE_T* d = newConsoleType("CWINDOW");
  d->open = cwOpen;
  d->close = cwClose;
  // Keys take the route through termKeyWait and termKeyPoll, which add timers and the key hook,
  // before the physical console is asked.
  d->readChar = cwReadKey;
  d->keyTest = cwPollKey;
  d->writeChar = cwChar;
  d->writeBlock = cwBlock;
  setRelays<19, 20, 25, 26, 27, 28, 32, 34, 35, 36, 37, 38>(d);
  setConsole(d, CON_CLEAR, cwClear);
  setConsole(d, CON_CLEAR_TO_END, cwClearToEnd);
  setConsole(d, CON_GOTO, cwGoto);
  setConsole(d, CON_SET_SIZE, cwSetSize);
  setConsole(d, CON_TEXT_ATTR, cwTextAttr);
  setConsole(d, CON_FILL_ATTR, cwFillAttr);
  setConsole(d, CON_REFRESH, cwRefresh);
  setConsole(d, CON_WINDOW_MODE, cwWindowMode);
}

void termRegisterCwin32() {
  SEQ_DEVICE_T* d = newConsoleType("CWIN32");
  physicalType(d);
  // Reads a queued key first and shows the key dialog when there is none.
  d->readChar = cwin32ReadKey;
}

void termRegisterCwinstdc() {
  SEQ_DEVICE_T* d = newConsoleType("CWINSTDC");
  physicalType(d);
  // Just the queue is read, so the answer is 0 when no key waits.
  d->readChar = queuedKey;
}
