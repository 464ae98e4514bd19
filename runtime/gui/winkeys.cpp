// Key translation: Windows virtual keys to runtime key codes and back, the
// key dispatch of a window's object, and key presses sent to a window.
#include <cstring>

#include "focus.h"
#include "mxini.h"
#include "mxlocale.h"
#include "runtime/gui/winbind.h"

namespace {
// Translates keys both ways between Windows and the runtime. On the way in, winDispatchKey has
// winKeyToRuntimeKey look the virtual key up in tables built on first use and add the modifiers
// held, then records the key in the object's window part and hands a pair of codes to
// objDispatchKey. Keys marked KEY_TO_WINDOWS are left to the window system. On the way out,
// winRuntimeKeyToVk finds a virtual key, and winSendKey sends a window the key-down and key-up
// under a temporary keyboard state.
enum : int32_t { KEYS_PER_TABLE = 256, VK_ALT = 18, KEY_POINTER_CODE = 309 };

// The key alone (first) and with Shift held (second), by virtual key.
struct KEY_TABLES_T {
  int32_t plain[KEYS_PER_TABLE];
  int32_t shifted[KEYS_PER_TABLE];
};

KEY_TABLES_T makeTables() {
  KEY_TABLES_T t;
  // The table starts uninitialised, so this fill must come first; a key given no code below stays
  // KEY_TO_WINDOWS.
  for (int32_t i = 0; i < KEYS_PER_TABLE; ++i) t.plain[i] = t.shifted[i] = KEY_TO_WINDOWS;
  auto both = [&](int32_t vk, int32_t plain, int32_t shifted) {
    t.plain[vk] = plain;
    t.shifted[vk] = shifted;
  };
  // A key that is no character: the same code with Shift added.
  auto named = [&](int32_t vk, int32_t code) { both(vk, KEY_NOT_CHAR | code, KEY_NOT_CHAR | KEY_SHIFT | code); };
  both(0, 0, 0);
  both(VK_LBUTTON, KEY_POINTER_CODE, KEY_POINTER_CODE);
  both(VK_RBUTTON, KEY_POINTER_CODE, KEY_POINTER_CODE);
  both(VK_MBUTTON, KEY_POINTER_CODE, KEY_POINTER_CODE);
  named(VK_BACK, 3);
  named(VK_TAB, 2);
  named(VK_RETURN, 1);
  named(VK_ESCAPE, 4);
  both(VK_SPACE, ' ', KEY_SHIFT | ' ');
  named(VK_PRIOR, 0x0B);
  named(VK_NEXT, 0x0C);
  named(VK_END, 0x0A);
  named(VK_HOME, 0x09);
  named(VK_LEFT, 0x07);
  named(VK_UP, 0x05);
  named(VK_RIGHT, 0x08);
  named(VK_DOWN, 0x06);
  named(VK_INSERT, 0x0D);
  named(VK_DELETE, 0x0E);
  const char* shiftedDigits = ")!@#$%^&*(";
  for (int32_t d = 0; d < 10; ++d) {
    both('0' + d, '0' + d, shiftedDigits[d]);
    both(VK_NUMPAD0 + d, '0' + d, '0' + d);
  }
  for (int32_t c = 0; c < 26; ++c) both('A' + c, 'a' + c, 'A' + c);
  both(VK_MULTIPLY, '*', '*');
  both(VK_ADD, '+', '+');
  both(VK_SUBTRACT, '-', '-');
  both(VK_DIVIDE, '/', '/');
  both(VK_DECIMAL, KEY_TO_WINDOWS, '.');
  for (int32_t f = 0; f < 12; ++f) named(VK_F1 + f, 0x10 + f);
  const char* oemPlain = ";=,-./`";
  const char* oemShifted = ":+<_>?~";
  // Virtual keys 186 to 192 in order: i = 3 gives 189, '-' alone and '_' with Shift. Both strings
  // must keep the same order and length.
  for (int32_t i = 0; i < 7; ++i) both(186 + i, oemPlain[i], oemShifted[i]);
  const char* bracketPlain = "[\\]'";
  const char* bracketShifted = "{|}\"";
  for (int32_t i = 0; i < 4; ++i) both(219 + i, bracketPlain[i], bracketShifted[i]);
  return t;
}

const KEY_TABLES_T& tables() {
  static const KEY_TABLES_T t = makeTables();
  return t;
}

// The high bit means held; the low bit is the toggle state and is masked out.
bool down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

int32_t modifiers() {
  return (down(VK_MENU) ? KEY_ALT : 0) | (down(VK_CONTROL) ? KEY_CTRL : 0) | (down(VK_SHIFT) ? KEY_SHIFT : 0);
}

void setHandled(OBJECT_T* object, bool on) {
  if (WINDOW_PART_T* part = guiWindowPart(object)) {
    if (on) part->flags |= WINF_HANDLED;
    else part->flags &= ~WINF_HANDLED;
  }
}
}  // namespace

int32_t winKeyTableEntry(int32_t vk, bool shift) {
  if (vk < 0 || vk >= KEYS_PER_TABLE) return KEY_TO_WINDOWS;
  return shift ? tables().shifted[vk] : tables().plain[vk];
}

void winRecordKeyState(OBJECT_T* object, int32_t virtualKey) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return;
  part->lastKey = virtualKey;
  // Cleared first, so a modifier released since the last key does not linger.
  part->flags &= ~(WINF_SHIFT | WINF_CTRL | WINF_ALT);
  if (down(VK_MENU)) part->flags |= WINF_ALT;
  if (down(VK_CONTROL)) part->flags |= WINF_CTRL;
  if (down(VK_SHIFT)) part->flags |= WINF_SHIFT;
}

// Packs two codes: the low word is the unshifted key plus modifiers, the high word follows the
// Shift column. Shift+5 builds them from '5' and '%'. A result of 0 means nothing to dispatch.
uint32_t winKeyToRuntimeKey(int32_t vk, int32_t altMessage) {
  if (vk == VK_DECIMAL && !altMessage) return uint32_t(int32_t(int8_t(localeFormats.decimalSeparator))) & 0xFFFF;
  if (vk == VK_ALT) return (uint32_t(KEY_ALT) << 16) | uint32_t(KEY_ALT);
  int32_t entry = winKeyTableEntry(vk, false);
  if (entry == KEY_TO_WINDOWS) return (uint32_t(KEY_TO_WINDOWS) << 16) | uint32_t(KEY_TO_WINDOWS);
  if (entry == 0) return 0;
  int32_t mods = modifiers();
  int32_t low = entry & ~KEY_ALT;
  // With a modifier held a letter takes its capital code: Ctrl+A turns 97 into 65 before the
  // modifier bits are added.
  if (mods && low >= 'a' && low <= 'z') low -= 'a' - 'A';
  low = keyFromCode(low | mods);
  int32_t high = winKeyTableEntry(vk, (mods & KEY_SHIFT) != 0) & ~KEY_ALT;
  if (high) high = keyFromCode(high | mods);
  return (uint32_t(high & 0xFFFF) << 16) | uint32_t(low & 0xFFFF);
}

int32_t winDispatchKey(OBJECT_T* object, int32_t vk, int32_t altMessage) {
  // Reset so that the answer cannot be a binding left by an earlier key.
  focusState.boundKey = 0;
  uint32_t codes = winKeyToRuntimeKey(vk, altMessage);
  int32_t low = int32_t(codes & 0xFFFF), high = int32_t(codes >> 16);
  if (low == 0) return focusState.boundKey;
  if (low == KEY_TO_WINDOWS) {
    setHandled(object, false);
    return 0;
  }
  // Recorded before the dispatch, so code run by it finds this key and its modifiers in the window
  // part.
  winRecordKeyState(object, vk);
  objSetKeyTarget(objDispatchKey(object, low, high));
  if (vk == VK_DECIMAL) setHandled(object, false);   // the character message still reaches the window
  return focusState.boundKey;
}

int32_t winRuntimeKeyToVk(int32_t key) {
  switch (key) {
    case 257: return VK_RETURN;
    case 259: return VK_ESCAPE;
    case 260: return VK_LEFT;
    case 261: return VK_RIGHT;
    case 266: return VK_DELETE;
    case 270: return VK_PRIOR;
    case 271: return VK_NEXT;
    case 272: return VK_UP;
    case 273: return VK_DOWN;
    case 274: return VK_F1;
    case 276: return VK_INSERT;
    case 278: return VK_BACK;
    case 294: return VK_END;
    case 295: return VK_HOME;
    case 296: return VK_TAB;
  }
  // Digits and capital letters share their codes with the virtual keys, so 0x141 leaves 0x41, 'A'.
  // A lower-case letter gives 0, meaning no key.
  int32_t low = key & 0xFF;
  if ((low >= '0' && low <= '9') || (low >= 'A' && low <= 'Z')) return low;
  if (low == ' ') return VK_SPACE;
  return 0;
}

LPARAM winKeyDownParam(int32_t vk, int32_t alt) {
  uint32_t scan = MapVirtualKeyA(UINT(vk), 0) & 0xFF;
  // Repeat count 1, scan code in bits 16 to 23, Alt in bit 29: scan code 0x1E gives 0x001E0001, or
  // 0x201E0001 with Alt.
  return LPARAM((scan << 16) | 1u | (alt ? 1u << 29 : 0u));
}

LPARAM winKeyUpParam(int32_t vk) {
  uint32_t scan = MapVirtualKeyA(UINT(vk), 0) & 0xFF;
  // Bits 30 and 31 mark a key that was down and is now released.
  return LPARAM((scan << 16) | 0xC0000001u);
}

void winSendKey(HWND window, int32_t vk, int32_t shift, int32_t ctrl, int32_t alt) {
  if (!window || !IsWindow(window)) return;
  // EnableWindow returns nonzero if the window was already disabled; the last line restores that
  // state.
  bool wasDisabled = EnableWindow(window, FALSE) != 0;
  BYTE saved[256], held[256];
  GetKeyboardState(saved);
  std::memcpy(held, saved, sizeof held);
  if (ctrl) held[VK_CONTROL] |= 0x80;
  if (shift) held[VK_SHIFT] |= 0x80;
  // modifiers() reads this state through GetKeyState, so it must be set before the messages go
  // out.
  SetKeyboardState(held);
  SendMessageA(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), winKeyDownParam(vk, alt));
  // With Alt held the key-up carries the context bit too.
  LPARAM up = winKeyUpParam(vk) | (alt ? LPARAM(1) << 29 : 0);
  // The key-down's handler may have destroyed the window.
  if (IsWindow(window)) SendMessageA(window, alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk), up);
  // Restored even when the window is gone, or the thread would go on seeing Ctrl or Shift held.
  SetKeyboardState(saved);
  if (IsWindow(window)) EnableWindow(window, wasDisabled ? FALSE : TRUE);
}
