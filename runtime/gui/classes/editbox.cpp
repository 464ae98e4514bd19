// The edit box (class 62): a multi-line "MXeditbox" that answers the
// text-mode edit window's commands on the Windows edit control. Without a
// window the text waits in the box's line list; making the window hands it
// to the control and storing the window back (221) splits the control's
// text into the list again. Commands that move the caret end with the
// caret report: the caret's line and column, told to the companion object
// when they change.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "runtime-ext/maskwork/maskwork.h"
#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/textcontrols.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wintext.h"
#include "seqdev.h"
#include "value.h"

namespace {
// MXEDITHANDLER receives the messages and keeps creation, storing and destruction to itself; the
// listed commands go to handle, which passes those that need a live control on to withControl.
// Each object points to a separately allocated state block with the line list, file name, flags
// and positions. Text moves from the list to the control in createWindow and back in storeText.
// Sent messages can destroy the object and its state, so code that continues afterwards compares
// objFromId(id) with o first. EDIT_F_LOADING keeps text set by the program from marking the box as
// modified.
enum : int32_t {
  K_LINE = 17, K_SET_LINE = 18, K_CLEAR = 59, K_SCROLL = 68, K_UP = 72, K_DOWN = 73, K_RIGHT = 74, K_LEFT = 75,
  K_TOP = 76, K_BOTTOM = 77, K_PAGE_TOP = 78, K_PAGE_BOTTOM = 79, K_HOME = 80, K_END = 81, K_PAGE_UP = 82,
  K_PAGE_DOWN = 83, K_LINE_START = 85, K_GO_TO = 86, K_PASTE = 89, K_CUT = 90, K_COPY = 91, K_INSERT = 92,
  K_DELETE = 93, K_CUT2 = 94, K_DELETE_END = 95, K_SEARCH = 96, K_REPLACE = 97, K_PRINT = 98,
  K_MODIFIED = 100, K_MODIFIED_SET = 101, K_LIMIT = 102, K_LINE_COUNT = 103, K_NAME_SET = 109, K_NAME = 110,
  K_READ_ONLY = 125, K_READ_ONLY_SET = 126, K_VSCROLL = 130, K_CARET = 133, K_LOAD = 140, K_WRITE = 141,
  K_DESTROY = 204, K_CREATE = 219, K_CREATE_WINDOW = 220, K_STORE = 221, K_WRITE_ARG = 226, K_READ_ARG = 227,
  K_NOTIFY = 648, K_COMPANION_SET = 753, K_COMPANION = 754, K_UNDO = 760, K_ERASE = 761, K_FLAG3 = 795,
  K_CAN_UNDO = 796, K_SEARCH_RESET = 797, K_REPLACE_RESET = 798, K_APPEND = 799, K_SELECT = 800,
  K_LENGTH = 801, K_USER_SET = 802, K_USER = 803, K_LIMIT2 = 804, K_LIMIT_GET = 805, K_NOTIFY_SET = 806,
  K_NOTIFY_GET = 807, K_TABS = 808, K_TAB = 809, K_RECT_MOVE = 810, K_RECT_POS = 811, K_RECT_SIZE_SET = 812,
  K_RECT_SIZE = 813, K_KEY1 = 908, K_KEY2 = 909, K_CARET_INDEX = 910, K_SEL_START = 911,
  K_ANCHOR_TAKE = 1304, CURRENT_LINE = -99,
  ERR_CURRENT_LINE = 57, ERR_WRITE_OPEN = 32, ERR_TEXT_TOO_LONG = 4111,
  READ_LIMIT = 65535, CODE_CHANGE = 0x300, CODE_NOTIFY = 0x500,
};
enum : uint32_t { OBJF_EDIT_BIT8 = 1u << 8, STYLE_VSCROLL = 0x200000u };
enum : int32_t {
  VKEY_PRIOR = 0x21, VKEY_NEXT = 0x22, VKEY_END = 0x23, VKEY_HOME = 0x24, VKEY_LEFT = 0x25, VKEY_UP = 0x26,
  VKEY_RIGHT = 0x27, VKEY_DOWN = 0x28, VKEY_DELETE = 0x2E,
};

// Messages carry addresses as 32-bit words; a zero word reads as an empty string, so callers need
// no null test.
const char* textAt(int32_t word) { return word ? reinterpret_cast<const char*>(uintptr_t(uint32_t(word))) : ""; }
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
bool programClass(const WINDOW_PART_T* p) { return p && (p->flags & WINF_CUSTOM_CLASS); }
HWND controlOf(OBJECT_T* o) { return liveWindow(guiWindowPart(o)); }

void releaseBox(GUI_EDIT_BOX_T* e);

// Every box state made: a run's end gives its objects no destroy message,
// so what they still hold is released when the process ends.
struct LIVE_BOXES_T {
  // K_DESTROY takes a box out of this set before releasing it, so the destructor meets just the
  // boxes that are still alive.
  std::unordered_set<GUI_EDIT_BOX_T*> all;
  ~LIVE_BOXES_T() {
    for (GUI_EDIT_BOX_T* e : all) releaseBox(e);
  }
};
LIVE_BOXES_T& liveBoxes() {
  static LIVE_BOXES_T boxes;
  return boxes;
}

// The pointer sits inside the object's record at a fixed offset. Callers must first know that the
// record is large enough, as guiEditBoxOf checks.
GUI_EDIT_BOX_T** slotOf(OBJECT_T* o) {
  return reinterpret_cast<GUI_EDIT_BOX_T**>(reinterpret_cast<uint8_t*>(o) + GUI_EDIT_BOX_OFFSET);
}

// The result has room for as many bytes as the source plus a terminator, and is then cut at its
// first zero byte.
std::string toAnsi(OBJECT_T* o, const std::string& text) {
  std::string out(text.size() + 1, '\0');
  guiTextToAnsiN(o, text.c_str(), out.data(), int32_t(text.size()) + 1);
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string toOem(OBJECT_T* o, const std::string& text) {
  std::string out(text.size() + 1, '\0');
  guiTextToOemN(o, text.c_str(), out.data(), int32_t(text.size()) + 1);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// ---- The control's text ----
int32_t send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) { return int32_t(SendMessageA(w, m, wp, lp)); }

// A line that does not exist or is empty gives an empty string, without its line end in either
// case.
std::string controlLine(HWND w, int32_t line) {
  int32_t start = send(w, EM_LINEINDEX, WPARAM(line));
  if (start < 0) return "";
  int32_t n = send(w, EM_LINELENGTH, WPARAM(start));
  if (n <= 0) return "";
  // EM_GETLINE reads the buffer size from its first two bytes, so even a line of one character
  // gets a buffer of at least two, plus one for the terminator.
  std::string buffer(size_t(std::max(n, 2)) + 1, '\0');
  // The size field has 16 bits, so longer lines are cut at 65535 characters instead of wrapping to
  // a small number.
  uint16_t room = uint16_t(std::min(n, 65535));
  std::memcpy(buffer.data(), &room, 2);
  int32_t got = send(w, EM_GETLINE, WPARAM(line), LPARAM(uintptr_t(buffer.data())));
  // EM_GETLINE adds no terminator; the count it answers sets the length, held within 0 and n.
  buffer.resize(size_t(std::clamp(got, 0, n)));
  return buffer;
}

std::string controlText(HWND w) {
  int32_t n = send(w, WM_GETTEXTLENGTH);
  if (n <= 0) return "";
  std::string text(size_t(n) + 1, '\0');
  // WM_GETTEXT counts the terminator in its size, hence n + 1; the resize afterwards drops it
  // again.
  int32_t got = send(w, WM_GETTEXT, WPARAM(n + 1), LPARAM(uintptr_t(text.data())));
  text.resize(size_t(std::clamp(got, 0, n)));
  return text;
}

// Equal start and end make an empty selection, which places the caret. EM_SETSEL does not scroll
// by itself, so the second message brings the caret into view.
void setCaret(HWND w, int32_t index) {
  send(w, EM_SETSEL, WPARAM(index), LPARAM(index));
  send(w, EM_SCROLLCARET);
}
// Collapses the selection to its end, which leaves the caret behind text that was just inserted.
void removeSelection(HWND w) {
  DWORD start = 0, end = 0;
  send(w, EM_GETSEL, WPARAM(uintptr_t(&start)), LPARAM(uintptr_t(&end)));
  send(w, EM_SETSEL, WPARAM(end), LPARAM(end));
}
// Start of the last line plus its length. For "ab", CR LF, "cd" the last line starts at 4 and has
// 2 characters, which gives 6.
int32_t textEnd(HWND w) {
  int32_t last = std::max(0, send(w, EM_GETLINECOUNT) - 1);
  int32_t start = std::max(0, send(w, EM_LINEINDEX, WPARAM(last)));
  return start + send(w, EM_LINELENGTH, WPARAM(start));
}
void press(HWND w, int32_t vk, int32_t shift = 0) { winSendKey(w, vk, shift, 0, 0); }

HFONT objectFont(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  return p && p->font ? fontTableHandle(p->font) : 0;
}
// Measuring and drawing must use the same font, so the caret report and WM_SETFONT both take it
// from here.
HFONT effectiveFont(OBJECT_T* o) {
  HFONT f = objectFont(o);
  return f ? f : HFONT(GetStockObject(DEFAULT_GUI_FONT));
}

// ---- The line list ----
void freeLines(GUI_LINE_LIST_T* l) {
  for (int32_t i = 0; i < l->count; ++i) mx_free(&l->lines[i]);
  mx_free(&l->lines);
  mx_free(&l->lengths);
  *l = GUI_LINE_LIST_T{};
}

void releaseBox(GUI_EDIT_BOX_T* e) {
  freeLines(&e->lines);
  mx_free(&e->fileName);
  delete e;
}

// Makes index n valid, not just a count of n: the capacity must end up greater than n.
bool growLines(GUI_LINE_LIST_T* l, int32_t n) {
  if (n < l->capacity) return true;
  // Steps of 16 past n; a count whose arrays the address space cannot hold
  // is refused before its size wraps.
  int64_t wanted = std::max<int64_t>(l->capacity, 16);
  // With capacity 0 and n = 40, wanted starts at 16, 24 / 16 * 16 adds 16 and the last term 16
  // more: 48. For n = 16 the result is 32.
  if (wanted <= n) wanted += (int64_t(n) - wanted) / 16 * 16 + 16;
  if (wanted > int64_t(SIZE_MAX / sizeof(char*)) || wanted > INT32_MAX) return false;
  int32_t capacity = int32_t(wanted);
  char** lines = nullptr;
  int32_t* lengths = nullptr;
  // The old arrays stay in place until both new ones exist, so a failed allocation leaves the list
  // as it was.
  if (!mx_newzero(&lines, size_t(capacity) * sizeof(char*)) || !mx_newzero(&lengths, size_t(capacity) * sizeof(int32_t))) {
    mx_free(&lines);
    return false;
  }
  // Just the pointers move to the new array; the texts themselves keep their addresses and their
  // single owner.
  if (l->lines) std::memcpy(lines, l->lines, size_t(l->count) * sizeof(char*));
  if (l->lengths) std::memcpy(lengths, l->lengths, size_t(l->count) * sizeof(int32_t));
  mx_free(&l->lines);
  mx_free(&l->lengths);
  l->lines = lines;
  l->lengths = lengths;
  l->capacity = capacity;
  return true;
}

// Allocates room for the text and its terminator, plus two bytes when CR LF is to be added. The
// caller owns the copy; null means no memory.
char* copyText(const char* text, size_t n, bool crlf) {
  char* copy = nullptr;
  if (!mx_new(&copy, n + (crlf ? 3 : 1))) return nullptr;
  std::memcpy(copy, text, n);
  if (crlf) std::memcpy(copy + n, "\r\n", 2);
  copy[n + (crlf ? 2 : 0)] = 0;
  return copy;
}

int32_t setLine(GUI_LINE_LIST_T* l, int32_t n, const char* text, size_t length, bool crlf) {
  if (n < 0 || !growLines(l, n)) return -1;
  // Empty lines put after a last line without its line end would run into
  // it: that line gets its CR LF first.
  if (n > l->count && l->count > 0) {
    int32_t last = l->count - 1;
    const char* t = l->lines[last];
    int32_t k = l->lengths[last];
    // The stored length includes the line end, so its last character shows whether one is there; k
    // is tested first because an empty text has no last character.
    if (k == 0 || t[k - 1] != '\n') {
      char* ended = copyText(t, size_t(k), true);
      if (!ended) return -1;
      mx_free(&l->lines[last]);
      l->lines[last] = ended;
      l->lengths[last] = k + 2;
    }
  }
  while (l->count < n) {
    char* empty = copyText("", 0, true);
    if (!empty) return -1;
    l->lines[l->count] = empty;
    l->lengths[l->count++] = 2;
  }
  // The new copy is made before the old line is freed, so text may point into the line being
  // replaced, and a failure leaves that line intact.
  char* copy = copyText(text, length, crlf);
  if (!copy) return -1;
  if (n < l->count) mx_free(&l->lines[n]);
  else l->count = n + 1;
  l->lines[n] = copy;
  // Stored lengths include the line end; listLine, K_LENGTH and write depend on that.
  l->lengths[n] = int32_t(length) + (crlf ? 2 : 0);
  return 0;
}

std::string listText(const GUI_LINE_LIST_T& l) {
  std::string text;
  for (int32_t i = 0; i < l.count; ++i) text.append(l.lines[i], size_t(l.lengths[i]));
  return text;
}

// The line without its line end.
std::string listLine(const GUI_LINE_LIST_T& l, int32_t n) {
  if (n < 0 || n >= l.count) return "";
  std::string line(l.lines[n], size_t(l.lengths[n]));
  // Just a complete CR LF is removed; a line ending in a lone LF or CR keeps that character.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
  return line;
}

// ---- Caret report ----
int32_t caretReport(OBJECT_T* o, GUI_EDIT_BOX_T* e) {
  HWND w = controlOf(o);
  if (!w) return 0;
  if (!GetFocus()) SetFocus(w);
  // The caret belongs to the window with the focus. While another window has it, the last known
  // position is answered and nothing is sent.
  if (GetFocus() != w) return guiPack(e->caretLine, e->caretColumn);
  POINT at{};
  GetCaretPos(&at);
  if (at.x < 1 && at.y < 1) return 0;
  HDC dc = GetDC(w);
  // The column is found by measuring text in this device context, so it needs the font the control
  // draws with.
  HGDIOBJ old = SelectObject(dc, effectiveFont(o));
  LRESULT hit = SendMessageA(w, EM_CHARFROMPOS, 0, LPARAM(MAKELONG(WORD(at.x), WORD(at.y))));
  // EM_CHARFROMPOS packs two 16-bit numbers: the line in the high word and the character index in
  // the low word.
  int32_t line = HIWORD(DWORD(hit));
  e->caretIndex = LOWORD(DWORD(hit));
  RECT r{};
  send(w, EM_GETRECT, 0, LPARAM(uintptr_t(&r)));
  POINT origin{};
  GetViewportOrgEx(dc, &origin);
  std::string text = controlLine(w, line);
  int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
  int32_t column = GetClosestChar(uint32_t(uintptr_t(dc)), rect, text.c_str(), int32_t(text.size()), at.x + origin.x, 0);
  // The former font goes back before the context is released, since a context must not be given up
  // with the font still selected.
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  if (line != e->caretLine || column != e->caretColumn) {
    int32_t id = o->id;
    if (OBJECT_T* c = e->companion ? objFromId(e->companion) : nullptr) objSend(c, K_GO_TO, line, column);
    // The companion's handler may have destroyed this box and freed e. The position is then
    // answered from locals, without touching e.
    if (objFromId(id) != o) return guiPack(line, column);
    e->caretLine = line;
    e->caretColumn = column;
  }
  return guiPack(line, column);
}

// ---- Channels ----
struct CHANNEL_T {
  sfcbtype* block = nullptr;
  bool open(const char* name, int mode) {
    if (!mx_newzero(&block, seqBlockSize())) return false;
    seqOpen(block, name, mode);
    // A device may refuse the open with its error flag alone.
    if (errState.pending || block->error) {
      // For input, an open refused by the block's flag alone raises an error here; write raises
      // its own for output.
      if (!errState.pending && mode == SEQ_INPUT) error(ERR_SEQ_INPUT);
      mx_free(&block);
      return false;
    }
    return true;
  }
  ~CHANNEL_T() {
    if (!block) return;
    seqClose(block);
    mx_free(&block);
  }
};

// Reads at most READ_LIMIT characters, a CR put before every LF that lacks
// one. Answers whether the channel ended within the limit.
bool readChannel(sfcbtype* b, std::string* text) {
  int32_t taken = 0;
  int previous = 0;
  for (;;) {
    int c = 0;
    seqReadChar(b, &c);
    // The end is tested before the limit, so a channel of exactly 65535 characters still counts as
    // complete.
    if (seqState.eof) return true;
    if (taken == READ_LIMIT) return false;
    // Counts characters read from the channel; CRs put in below do not count, so the text can grow
    // longer than READ_LIMIT.
    ++taken;
    // After an error the loop reads on without storing, until the end or the limit stops it.
    if (errState.pending) continue;
    // "a", LF, "b" becomes "a", CR, LF, "b", while an existing CR LF passes unchanged.
    if (c == '\n' && previous != '\r') text->push_back('\r');
    text->push_back(char(c));
    previous = c;
  }
}

// A name given with the command wins; otherwise the one stored by K_NAME_SET is used, or an empty
// name if there is none.
const char* channelName(GUI_EDIT_BOX_T* e, int32_t a1) {
  return a1 ? textAt(a1) : (e->fileName ? e->fileName : "");
}

void load(OBJECT_T* o, GUI_EDIT_BOX_T* e, const char* name) {
  std::string copy = name;
  CHANNEL_T channel;
  if (!channel.open(copy.c_str(), SEQ_INPUT)) return;
  std::string text;
  bool ended = readChannel(channel.block, &text);
  // The error is raised, but the characters read up to the limit are still put into the box.
  if (!ended) errorWithText(ERR_TEXT_TOO_LONG, copy.c_str());
  if (HWND w = controlOf(o)) {
    // The former flag value is kept and put back, so a load inside another loading step does not
    // end that step's protection.
    uint32_t loading = e->editFlags & EDIT_F_LOADING;
    e->editFlags |= EDIT_F_LOADING;
    winSetText(w, text.c_str(), *guiOemFlag(o));
    e->editFlags = (e->editFlags & ~EDIT_F_LOADING) | loading;
    return;
  }
  // Lines end after each LF, and at a CR that follows a CR (the second CR
  // starts the next line).
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // For "a", CR, CR, LF the first line is "a" with one CR, and the second CR and the LF form the
    // next line.
    bool end = text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r');
    if (!end) continue;
    // Lines are added behind those already in the list, and each keeps its own line end, so false
    // is passed for crlf.
    setLine(&e->lines, e->lines.count, text.data() + start, i + 1 - start, false);
    start = i + 1;
  }
  if (start < text.size()) setLine(&e->lines, e->lines.count, text.data() + start, text.size() - start, false);
}

void write(OBJECT_T* o, GUI_EDIT_BOX_T* e, const char* name, bool append) {
  std::string copy = name;
  CHANNEL_T channel;
  if (!channel.open(copy.c_str(), append ? SEQ_APPEND : SEQ_OUTPUT)) {
    // The error left by the failed open is replaced, so callers see ERR_WRITE_OPEN whatever the
    // device reported.
    errClear();
    error(ERR_WRITE_OPEN);
    return;
  }
  if (HWND w = controlOf(o)) {
    std::string text = controlText(w);
    if (*guiOemFlag(o)) text = toOem(o, text);
    seqWrite(channel.block, text.data(), int32_t(text.size()));
    return;
  }
  // The stored lengths already contain the line ends, so nothing is added between lines. The first
  // pending error stops the writing.
  for (int32_t i = 0; i < e->lines.count && !errState.pending; ++i)
    seqWrite(channel.block, e->lines.lines[i], e->lines.lengths[i]);
}

// 226 and 227: the send's first argument names the channel.
void channelFromArgument(OBJECT_T* o, GUI_EDIT_BOX_T* e, int32_t m) {
  // The argument list exists just for a send made as a command, so other kinds of call are
  // ignored.
  if (objState.kind != KIND_HANDLER_CMD) return;
  int32_t list = objArgValue();
  OPERAND_T op;
  if (!objArgOperand(list, 1, &op) || !valDecodeOperand(&op)) return;
  char name[48];
  // A field operand with low 2 and high 5 names "DBMS:FS2,5"; any other operand is evaluated as a
  // number, and 0 names "IMAGE:1".
  if (valOperand.opClass == OPERAND_FIELD) {
    std::snprintf(name, sizeof name, "DBMS:FS%d,%d", valOperand.low, valOperand.high);
  } else {
    int32_t value = objArgFetch(list, 1);
    if (errState.pending) return;
    std::snprintf(name, sizeof name, "IMAGE:%d", value + 1);
  }
  // With two arguments the transfer happens now; otherwise the name is just remembered. K_NAME_SET
  // copies it, so the local buffer may be passed.
  if (objArgCount(list) == 2) {
    if (m == K_WRITE_ARG) write(o, e, name, false);
    else load(o, e, name);
  } else {
    MXEDITHANDLER(o, K_NAME_SET, wordOf(name), 0);
  }
}

// ---- Making and storing the window ----
void applyFormat(OBJECT_T* o, GUI_EDIT_BOX_T* e, HWND w) {
  if (e->editFlags & EDIT_F_FORMAT_RECT) {
    RECT r{e->formatRect[0], e->formatRect[1], e->formatRect[2], e->formatRect[3]};
    send(w, EM_SETRECTNP, 0, LPARAM(uintptr_t(&r)));
    RECT client{};
    GetClientRect(w, &client);
    int32_t left = e->formatRect[0], right = client.right - e->formatRect[2] - e->formatRect[0];
    send(w, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, LPARAM(MAKELONG(WORD(left), WORD(std::max(0, right)))));
  } else {
    send(w, EM_SETMARGINS, EC_USEFONTINFO, 0);
    RECT client{};
    GetClientRect(w, &client);
    e->formatRect[0] = client.left;
    e->formatRect[1] = client.top;
    e->formatRect[2] = client.right;
    e->formatRect[3] = client.bottom;
  }
  if (e->editFlags & EDIT_F_TABS) {
    // A single stop makes the control repeat that distance across the line. A nonzero width
    // therefore takes precedence over the list of separate stops.
    if (e->tabWidth) send(w, EM_SETTABSTOPS, 1, LPARAM(uintptr_t(&e->tabWidth)));
    else send(w, EM_SETTABSTOPS, WPARAM(e->tabCount), LPARAM(uintptr_t(e->tabStops)));
  }
  (void)o;
}

int32_t createWindow(OBJECT_T* o, GUI_EDIT_BOX_T* e, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // A window of the program's own class need not understand edit messages, so the general control
  // handler makes it and no text is handed over.
  if (programClass(p)) return MXCONTROLHANDLER(o, K_CREATE_WINDOW, mode, 0);
  int32_t id = o->id;
  bool had = liveWindow(p) != 0;
  uint32_t loading = e->editFlags & EDIT_F_LOADING;
  // Filling the control causes change notifications; with this flag set, K_NOTIFY does not turn
  // them into a modified mark.
  e->editFlags |= EDIT_F_LOADING;
  winCreateControl(o, "MXeditbox", mode, 0);
  if (objFromId(id) != o) return 0;
  HWND w = controlOf(o);
  if (w) {
    send(w, WM_SETFONT, WPARAM(uintptr_t(effectiveFont(o))), 0);
    if (mode == 1 && !had) {
      // A first window taken in mode 1 has no valid anchors yet: the ready mark is cleared and the
      // object is told to take them from the new size.
      guiWindowPart(o)->layout[GUI_ANCHOR_READY] = 0;
      objSend(o, K_ANCHOR_TAKE, 0, 0);
      if (objFromId(id) != o) return 0;
      // The message may have replaced or removed the window, so the handle is read again.
      w = controlOf(o);
    }
  }
  if (w) {
    applyFormat(o, e, w);
    if (!had) {
      // A limit of 0 means none was set, and the control keeps its default.
      if (e->textLimit) send(w, EM_LIMITTEXT, WPARAM(e->textLimit));
      GUI_LINE_LIST_T lines = e->lines;
      // The list is moved into a local before the lines are sent, so it can be freed even if the
      // box is destroyed on the way, and the text is not held twice afterwards.
      e->lines = GUI_LINE_LIST_T{};
      // K_APPEND adds no line ends of its own, so the stored ones rebuild the text exactly as it
      // was.
      for (int32_t i = 0; i < lines.count && objFromId(id) == o; ++i) MXEDITHANDLER(o, K_APPEND, wordOf(lines.lines[i]), 0);
      freeLines(&lines);
      if (objFromId(id) != o) return 0;
      MXEDITHANDLER(o, K_TOP, 0, 0);
    }
  }
  e->editFlags = (e->editFlags & ~EDIT_F_LOADING) | loading;
  return 0;
}

// Replaces the line list with the control's text, each line ending after its LF. Joining the lines
// gives the same text again, which is what createWindow relies on.
void storeText(OBJECT_T* o, GUI_EDIT_BOX_T* e) {
  HWND w = controlOf(o);
  if (!w || programClass(guiWindowPart(o))) return;
  std::string text = controlText(w);
  if (*guiOemFlag(o)) text = toOem(o, text);
  freeLines(&e->lines);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      setLine(&e->lines, e->lines.count, text.data() + start, i + 1 - start, false);
      start = i + 1;
    }
  // Text after the last LF becomes a final line without a line end; if the text ends in LF, no
  // extra empty line is made.
  if (start < text.size()) setLine(&e->lines, e->lines.count, text.data() + start, text.size() - start, false);
}

// ---- Searching ----
bool findText(OBJECT_T* o, HWND w, const char* needle, int32_t* from, int32_t* at, std::string* found) {
  std::string want = toAnsi(o, needle);
  std::string text = controlText(w);
  // An empty needle counts as a miss, and a position beyond the text, possible after the text has
  // shrunk, is caught before the search.
  size_t pos = want.empty() || *from < 0 || size_t(*from) > text.size() ? std::string::npos : text.find(want, size_t(*from));
  if (pos == std::string::npos) {
    *from = 0;
    return false;
  }
  *at = int32_t(pos);
  *found = want;
  *from = int32_t(pos) + 1;
  return true;
}

// The text is kept in the box because the caller gets its address. That address holds until the
// next text answer or until the box is released.
int32_t answerText(GUI_EDIT_BOX_T* e, const std::string& text) {
  e->answer = text;
  valSetText(e->answer.c_str(), uint32_t(e->answer.size()));
  valReg.type = TYPE_STRING;
  objState.answerHasLength = 1;
  return wordOf(e->answer.c_str());
}

// Puts the caret at the end of the last line that fits the page. If the object has no font of its
// own or the height cannot be measured, nothing moves and no report follows.
void pageBottom(OBJECT_T* o, GUI_EDIT_BOX_T* e, HWND w, bool* moved) {
  *moved = false;
  HFONT font = objectFont(o);
  if (!font) return;
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  bool measured = GetTextMetricsA(dc, &tm) != 0;
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  if (!measured || tm.tmHeight <= 0) return;
  int32_t perPage = (e->formatRect[3] - e->formatRect[1]) / tm.tmHeight;
  if (perPage <= 0) return;
  int32_t line = send(w, EM_GETFIRSTVISIBLELINE) + perPage - 1;
  // On a page that is not full the target would lie past the text, so it is held at the last line.
  line = std::min(line, std::max(0, send(w, EM_GETLINECOUNT) - 1));
  int32_t start = std::max(0, send(w, EM_LINEINDEX, WPARAM(line)));
  setCaret(w, start + send(w, EM_LINELENGTH, WPARAM(start)));
  *moved = true;
}

// The commands that need the control; the answer, *report when the caret
// report follows.
int32_t withControl(OBJECT_T* o, GUI_EDIT_BOX_T* e, HWND w, int32_t m, int32_t a1, int32_t a2, bool* report) {
  *report = true;
  switch (m) {
    case K_SCROLL: send(w, EM_LINESCROLL, 0, a1 ? 1 : -1); return 0;
    case K_UP: case K_DOWN: case K_RIGHT: case K_LEFT: {
      const int32_t keys[] = {VKEY_UP, VKEY_DOWN, VKEY_RIGHT, VKEY_LEFT};
      // The table follows the order of the message numbers 72 to 75: K_RIGHT is 74, so index 2
      // picks VKEY_RIGHT.
      press(w, keys[m - K_UP]);
      send(w, EM_SCROLLCARET);
      return 0;
    }
    case K_TOP: setCaret(w, 0); return 0;
    case K_BOTTOM:
      setCaret(w, textEnd(w));
      press(w, VKEY_DOWN);
      removeSelection(w);
      return 0;
    case K_PAGE_TOP: setCaret(w, std::max(0, send(w, EM_LINEINDEX, WPARAM(send(w, EM_GETFIRSTVISIBLELINE))))); return 0;
    case K_PAGE_BOTTOM: {
      bool moved;
      pageBottom(o, e, w, &moved);
      *report = moved;
      return 0;
    }
    case K_HOME: press(w, VKEY_HOME); press(w, VKEY_UP); press(w, VKEY_DOWN); send(w, EM_SCROLLCARET); return 0;
    case K_END: press(w, VKEY_END); send(w, EM_SCROLLCARET); return 0;
    case K_PAGE_UP: case K_PAGE_DOWN:
      press(w, m == K_PAGE_UP ? VKEY_PRIOR : VKEY_NEXT);
      press(w, VKEY_UP);
      press(w, VKEY_DOWN);
      send(w, EM_SCROLLCARET);
      return 0;
    case K_LINE_START: {
      // Lines outside the text leave the caret where it is, but the caret report still follows.
      if (a1 < 0 || a1 >= send(w, EM_GETLINECOUNT)) return 0;
      int32_t start = send(w, EM_LINEINDEX, WPARAM(a1));
      if (start >= 0) setCaret(w, start);
      return 0;
    }
    case K_GO_TO: {
      if (a1 < 0 || a1 >= send(w, EM_GETLINECOUNT)) return 0;
      int32_t start = send(w, EM_LINEINDEX, WPARAM(a1));
      if (start < 0) return 0;
      int32_t n = send(w, EM_LINELENGTH, WPARAM(start));
      // The column is held within the line: 50 on a line of 10 characters goes to its end, and a
      // negative one to its start.
      setCaret(w, start + std::clamp(a2, 0, n));
      return 0;
    }
    case K_PASTE: send(w, WM_PASTE); return 0;
    case K_CUT: case K_CUT2: send(w, WM_CUT); return 0;
    case K_COPY: send(w, WM_COPY); return 0;
    case K_UNDO: send(w, EM_UNDO); return 0;
    case K_ERASE: send(w, WM_CLEAR); return 0;
    case K_DELETE: press(w, VKEY_DELETE); press(w, VKEY_UP); press(w, VKEY_DOWN); return 0;
    case K_DELETE_END:
      // End with shift selects from the caret to the line's end, and Delete then removes that
      // selection.
      press(w, VKEY_END, 1);
      press(w, VKEY_DELETE);
      press(w, VKEY_UP);
      press(w, VKEY_DOWN);
      return 0;
    case K_SEARCH: {
      int32_t at = 0;
      std::string found;
      *report = findText(o, w, textAt(a1), &e->searchPos, &at, &found);
      if (*report) {
        // The hit is left selected so that the user sees it. Search and replace keep separate
        // positions and do not disturb each other.
        send(w, EM_SETSEL, WPARAM(at), LPARAM(at + int32_t(found.size())));
        send(w, EM_SCROLLCARET);
      }
      return 0;
    }
    case K_REPLACE: {
      int32_t at = 0;
      std::string found;
      *report = findText(o, w, textAt(a1), &e->replacePos, &at, &found);
      if (*report) {
        std::string with = toAnsi(o, textAt(a2));
        send(w, EM_SETSEL, WPARAM(at), LPARAM(at + int32_t(found.size())));
        // TRUE lets the user undo the replacement.
        send(w, EM_REPLACESEL, TRUE, LPARAM(uintptr_t(with.c_str())));
        removeSelection(w);
      }
      return 0;
    }
    case K_CAN_UNDO: *report = false; return send(w, EM_CANUNDO);
    case K_SEL_START: {
      *report = false;
      DWORD start = 0, end = 0;
      send(w, EM_GETSEL, WPARAM(uintptr_t(&start)), LPARAM(uintptr_t(&end)));
      return int32_t(start);
    }
    case K_SELECT:
      *report = false;
      if (a2 == 0) removeSelection(w);
      else send(w, EM_SETSEL, WPARAM(a1), LPARAM(a1 + a2 - 1));
      return 0;
  }
  *report = false;
  return 0;
}

// Serves the box with or without a window: many commands branch on w, to the control or to the
// line list. The id is saved for the checks after sent messages.
int32_t handle(OBJECT_T* o, GUI_EDIT_BOX_T* e, int32_t m, int32_t a1, int32_t a2) {
  HWND w = controlOf(o);
  int32_t id = o->id;
  switch (m) {
    // These numbers are accepted and do nothing; they do not reach the general control handler
    // either.
    case 49: case 84: case 87: case 88: case 99: case 107: case 108: case 237: return 0;
    case K_LINE: {
      if (a1 == CURRENT_LINE) {
        error(ERR_CURRENT_LINE);
        return answerText(e, "");
      }
      if (!w) return answerText(e, listLine(e->lines, a1));
      // The range test matters because EM_LINEINDEX takes -1 as the caret's line instead of
      // refusing it.
      std::string line = a1 >= 0 && a1 < send(w, EM_GETLINECOUNT) ? controlLine(w, a1) : "";
      return answerText(e, *guiOemFlag(o) ? toOem(o, line) : line);
    }
    case K_SET_LINE: {
      if (a1 == CURRENT_LINE) {
        error(ERR_CURRENT_LINE);
        return 0;
      }
      const char* text = textAt(a2);
      if (!w) {
        // The text is stored as given; the conversion to ANSI comes later, when createWindow hands
        // the line to the control.
        setLine(&e->lines, a1, text, std::strlen(text), true);
        return 0;
      }
      if (a1 < 0) return 0;
      // Adds line ends until line a1 exists: with 2 lines and a1 = 4, three are added to make 5.
      while (send(w, EM_GETLINECOUNT) <= a1) {
        int32_t before = send(w, EM_GETLINECOUNT);
        int32_t end = textEnd(w);
        send(w, EM_SETSEL, WPARAM(end), LPARAM(end));
        send(w, EM_REPLACESEL, TRUE, LPARAM(uintptr_t("\r\n")));
        if (send(w, EM_GETLINECOUNT) <= before) return 0;   // the limit stopped it
      }
      int32_t start = send(w, EM_LINEINDEX, WPARAM(a1));
      std::string ansi = toAnsi(o, text);
      // The selection covers the line's text but not its line end, so the following lines stay
      // separate.
      send(w, EM_SETSEL, WPARAM(start), LPARAM(start + send(w, EM_LINELENGTH, WPARAM(start))));
      send(w, EM_REPLACESEL, TRUE, LPARAM(uintptr_t(ansi.c_str())));
      removeSelection(w);
      return caretReport(o, e), 0;
    }
    case K_CLEAR:
      freeLines(&e->lines);
      if (w) send(w, WM_SETTEXT, 0, LPARAM(uintptr_t("")));
      caretReport(o, e);
      return 0;
    case K_INSERT: {
      const char* text = textAt(a1);
      if (!w) {
        setLine(&e->lines, e->lines.count, text, std::strlen(text), true);
        return 0;
      }
      std::string ansi = toAnsi(o, text);
      // Goes in at the caret and replaces a selection if there is one. Without a window, the text
      // became a new last line above.
      send(w, EM_REPLACESEL, TRUE, LPARAM(uintptr_t(ansi.c_str())));
      removeSelection(w);
      caretReport(o, e);
      return 0;
    }
    case K_APPEND: {
      const char* text = textAt(a1);
      if (w) {
        std::string ansi = toAnsi(o, text);
        int32_t end = send(w, WM_GETTEXTLENGTH);
        send(w, EM_SETSEL, WPARAM(end), LPARAM(end));
        // Unlike K_INSERT, this cannot be undone by the user, and neither branch adds a line end.
        send(w, EM_REPLACESEL, FALSE, LPARAM(uintptr_t(ansi.c_str())));
      } else {
        setLine(&e->lines, e->lines.count, text, std::strlen(text), false);
      }
      caretReport(o, e);
      return 0;
    }
    case K_SEARCH_RESET: e->searchPos = 0; return 0;
    case K_REPLACE_RESET: e->replacePos = 0; return 0;
    // Printing is a write to the channel "lst:", so it takes the same path and raises the same
    // errors as K_WRITE.
    case K_PRINT: return handle(o, e, K_WRITE, wordOf("lst:"), 0);
    case K_MODIFIED: return (e->editFlags & EDIT_F_MODIFIED) ? 1 : 0;
    case K_MODIFIED_SET: {
      e->editFlags = a1 ? e->editFlags | EDIT_F_MODIFIED : e->editFlags & ~EDIT_F_MODIFIED;
      // A companion that tells this box back (or the box itself) is told once.
      if (e->tellingCompanion) return 0;
      if (OBJECT_T* c = e->companion ? objFromId(e->companion) : nullptr) {
        e->tellingCompanion = true;
        objSend(c, K_MODIFIED_SET, a1, 0);
        // The companion may have destroyed this box, and e with it, so the mark is cleared just
        // when the box is still there.
        if (objFromId(id) == o) e->tellingCompanion = false;
      }
      return 0;
    }
    case K_LIMIT: case K_LIMIT2:
      e->textLimit = a1;
      e->editFlags = a1 ? e->editFlags | EDIT_F_LIMIT : e->editFlags & ~EDIT_F_LIMIT;
      // Passing 0 sets the control to the largest limit it supports.
      if (w) send(w, EM_LIMITTEXT, WPARAM(a1));
      return 0;
    case K_LIMIT_GET: return e->textLimit;
    // The two sources differ for an empty box: the control counts one line, the list none.
    case K_LINE_COUNT: return w ? send(w, EM_GETLINECOUNT) : e->lines.count;
    case K_NAME_SET: {
      char* copy = nullptr;
      const char* name = textAt(a1);
      // The copy is made before the old name is freed, so a1 may be the address that K_NAME
      // answered. If memory runs out the name becomes null, which reads as empty.
      if (mx_new(&copy, std::strlen(name) + 1)) std::strcpy(copy, name);
      mx_free(&e->fileName);
      e->fileName = copy;
      return 0;
    }
    case K_NAME: return wordOf(e->fileName ? e->fileName : "");
    case K_READ_ONLY: return (e->editFlags & EDIT_F_READ_ONLY) ? -1 : 0;
    case K_READ_ONLY_SET:
      e->editFlags = (a1 & 1) ? e->editFlags | EDIT_F_READ_ONLY : e->editFlags & ~EDIT_F_READ_ONLY;
      return w ? send(w, EM_SETREADONLY, a1 != 0) : 0;
    case K_VSCROLL: {
      WINDOW_PART_T* p = guiWindowPart(o);
      // The style is stored for later windows, and the create message below is sent in mode 2.
      p->style = a1 ? p->style | STYLE_VSCROLL : p->style & ~STYLE_VSCROLL;
      // A window already made shows the change at once, not only the next one.
      if (w) ShowScrollBar(w, SB_VERT, a1 != 0);
      objSend(o, K_CREATE_WINDOW, 2, 0);
      return 0;
    }
    case K_CARET: return caretReport(o, e);
    case K_LOAD: {
      // The flag is held across the whole load, and put back to its former value just if the box
      // survived it.
      uint32_t loading = e->editFlags & EDIT_F_LOADING;
      e->editFlags |= EDIT_F_LOADING;
      load(o, e, channelName(e, a1));
      if (objFromId(id) != o) return 0;
      e->editFlags = (e->editFlags & ~EDIT_F_LOADING) | loading;
      if (!w) caretReport(o, e);
      return 0;
    }
    case K_WRITE: write(o, e, channelName(e, a1), a2 != 0); return 0;
    case K_WRITE_ARG: case K_READ_ARG:
      channelFromArgument(o, e, m);
      if (objFromId(id) == o) caretReport(o, e);
      return 0;
    case K_NOTIFY: {
      // The notification code is in the high word: 0x03000007 gives 0x300, a change of the text.
      int32_t code = int32_t(uint32_t(a1) >> 16);
      if (code == CODE_CHANGE) {
        // One message per change from unmodified to modified: once the flag is set, further typing
        // sends none.
        if (!(e->editFlags & (EDIT_F_LOADING | EDIT_F_MODIFIED))) objSend(o, K_MODIFIED_SET, 1, 0);
        if (objFromId(id) == o) caretReport(o, e);
      } else if (code == CODE_NOTIFY && e->notifyMessage) {
        OBJECT_T* c = e->companion ? objFromId(e->companion) : nullptr;
        // The program's chosen message goes to the companion, or to the box itself when there is
        // no living companion.
        objSend(c ? c : o, e->notifyMessage, 1, 0);
      }
      return 0;
    }
    case K_COMPANION_SET: e->companion = a1; return 0;
    case K_COMPANION: return e->companion;
    case K_FLAG3: e->editFlags = (a1 & 1) ? e->editFlags | EDIT_F_PROGRAM_FLAG : e->editFlags & ~EDIT_F_PROGRAM_FLAG; return 0;
    case K_LENGTH: {
      if (w) {
        int32_t last = std::max(0, send(w, EM_GETLINECOUNT) - 1);
        int32_t start = std::max(0, send(w, EM_LINEINDEX, WPARAM(last)));
        // Line ends count in both branches, so "ab", CR LF, "cd" has length 6 with or without a
        // window.
        e->textLength = start + send(w, EM_LINELENGTH, WPARAM(start));
      } else {
        e->textLength = 0;
        for (int32_t i = 0; i < e->lines.count; ++i) e->textLength += e->lines.lengths[i];
      }
      return e->textLength;
    }
    case K_USER_SET: e->userWord = a1; return 0;
    case K_USER: return e->userWord;
    case K_NOTIFY_SET: e->notifyMessage = a1; return 0;
    case K_NOTIFY_GET: return e->notifyMessage;
    case K_TABS:
      if (a1 == 0) {
        e->tabWidth = a2;
      } else if (a1 >= 1 && a1 <= EDIT_TAB_STOPS) {
        // Stops are numbered from 1 and stored from 0. The count follows the highest stop set, so
        // stops skipped below it are sent with whatever they hold. The control gets them in
        // applyFormat.
        e->tabStops[a1 - 1] = a2;
        e->tabCount = std::max(e->tabCount, a1);
        e->editFlags |= EDIT_F_TABS;
      } else if (a1 == -1) {
        e->editFlags &= ~EDIT_F_TABS;
      }
      caretReport(o, e);
      return 0;
    case K_TAB:
      if (a1 == 0) return e->tabWidth;
      return a1 >= 1 && a1 <= EDIT_TAB_STOPS ? e->tabStops[a1 - 1] : 0;
    case K_RECT_MOVE: {
      // The size is taken first so that the move keeps it: from 0, 0, 100, 50, a top of 10 and a
      // left of 20 give 20, 10, 120, 60.
      int32_t width = e->formatRect[2] - e->formatRect[0], height = e->formatRect[3] - e->formatRect[1];
      e->formatRect[0] = a2;
      e->formatRect[1] = a1;
      e->formatRect[2] = a2 + width;
      e->formatRect[3] = a1 + height;
      e->editFlags |= EDIT_F_FORMAT_RECT;
      caretReport(o, e);
      return 0;
    }
    case K_RECT_POS: return guiPack(e->formatRect[1], e->formatRect[0]);
    case K_RECT_SIZE_SET:
      // The first argument is the height and the second the width, measured from the present top
      // left corner.
      e->formatRect[3] = e->formatRect[1] + a1;
      e->formatRect[2] = e->formatRect[0] + a2;
      e->editFlags |= EDIT_F_FORMAT_RECT;
      caretReport(o, e);
      return 0;
    case K_RECT_SIZE: return guiPack(e->formatRect[3] - e->formatRect[1], e->formatRect[2] - e->formatRect[0]);
    case K_KEY1: case K_KEY2: {
      // The key is handled first, so that the report sees where the caret ended up.
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (objFromId(id) == o) caretReport(o, e);
      return answer;
    }
    case K_CARET_INDEX:
      // The report refreshes caretIndex, so it has to run before the index is answered.
      caretReport(o, e);
      return w ? e->caretIndex : 0;
  }
  // The commands on the control: without one they only report the caret.
  bool report = false;
  int32_t answer = w ? withControl(o, e, w, m, a1, a2, &report) : 0;
  if (report && objFromId(id) == o) caretReport(o, e);
  return answer;
}

}  // namespace

// Makes the state on first use. Null means no object, a class whose record has no place for the
// pointer, or no memory. The slot must be zero in a new record, or it would be taken for a state.
GUI_EDIT_BOX_T* guiEditBoxOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_EDIT_BOX_RECORD_SIZE) return nullptr;
  GUI_EDIT_BOX_T** slot = slotOf(o);
  if (!*slot) {
    *slot = new (std::nothrow) GUI_EDIT_BOX_T{};
    if (*slot) liveBoxes().all.insert(*slot);
  }
  return *slot;
}

// Writes to the line list, not to a live control. Answers 0, or -1 when there is no state, the
// index is negative or memory runs out.
int32_t guiSetTextLine(OBJECT_T* o, int32_t line, const char* text, int32_t crlf) {
  GUI_EDIT_BOX_T* e = guiEditBoxOf(o);
  if (!e) return -1;
  if (!text) text = "";
  return setLine(&e->lines, line, text, std::strlen(text), crlf != 0);
}

void guiFreeTextLines(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_EDIT_BOX_RECORD_SIZE) return;
  // Reads the slot directly, so an object without a state does not get one made just to be
  // emptied.
  if (GUI_EDIT_BOX_T* e = *slotOf(o)) freeLines(&e->lines);
}

int32_t MXEDITHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXCONTROLHANDLER(o, m, a1, a2);
  // Answered before the state is looked up, as this question concerns the class and not one box.
  if (m == MSG_RECORD_SIZE) return GUI_EDIT_BOX_RECORD_SIZE;
  GUI_EDIT_BOX_T* e = guiEditBoxOf(o);
  if (!e) return MXCONTROLHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      WINDOW_PART_T* p = guiWindowPart(o);
      // The general handler runs first; its style is then replaced as a whole, not added to.
      p->style = GUI_EDIT_BOX_STYLE;
      p->exStyle = GUI_EDIT_BOX_EX_STYLE;
      e->companion = 0;
      o->flags |= OBJF_EDIT_BIT8;
      e->editFlags &= ~EDIT_F_LOADING;
      if (int32_t font = fontTableAddFont(HFONT(GetStockObject(DEFAULT_GUI_FONT)))) {
        // The old table entry is freed once the new one exists; if adding fails, the box keeps its
        // former font.
        if (p->font) fontTableFree(p->font);
        p->font = font;
      }
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, e, a1);
    case K_STORE: {
      // The text must be fetched while the control still lives, so this comes before the general
      // handler, after which the window field is cleared.
      storeText(o, e);
      int32_t id = o->id;
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (objFromId(id) == o) guiWindowPart(o)->window = 0;
      return answer;
    }
    case K_DESTROY:
      // The box's state goes with it whatever class its window is of.
      liveBoxes().all.erase(e);
      // The box has just left the set of live boxes, so the end of the process does not free it
      // again. The slot is cleared next, before the general handler runs, so nothing finds the
      // freed state.
      releaseBox(e);
      *slotOf(o) = nullptr;
      return MXCONTROLHANDLER(o, m, a1, a2);
  }
  switch (m) {
    // This list decides what reaches handle: a case added there has no effect until its number is
    // also added here, because other numbers go to the general control handler.
    case 17: case 18: case 49: case 59: case 68: case 72: case 73: case 74: case 75: case 76: case 77: case 78:
    case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 90:
    case 91: case 92: case 93: case 94: case 95: case 96: case 97: case 98: case 99: case 100: case 101: case 102:
    case 103: case 107: case 108: case 109: case 110: case 125: case 126: case 130: case 133: case 140: case 141:
    case 226: case 227: case 237: case 648: case 753: case 754: case 760: case 761: case 795: case 796: case 797:
    case 798: case 799: case 800: case 801: case 802: case 803: case 804: case 805: case 806: case 807: case 808:
    case 809: case 810: case 811: case 812: case 813: case 908: case 909: case 910: case 911:
      return handle(o, e, m, a1, a2);
  }
  return MXCONTROLHANDLER(o, m, a1, a2);
}
