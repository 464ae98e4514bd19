// The US keyboard layout: scan codes, characters of keys, and the
// translation of key messages into character messages.
#include <cstring>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"

namespace {
// Translates between virtual keys, scan codes and characters by searching one table from the top,
// where the first match wins. Input injection uses it to find the key and scan code for a
// character. Later, when a thread passes a key message to TranslateMessage, ToAscii combines the
// table with the thread's key state, and the resulting character is posted as a message of its
// own.
struct KEY_T {
  BYTE vk, scan;
  char plain, shifted;
};
// Row order matters. Number pad rows share scan codes with earlier keys, so looking up 0x47 finds
// VK_HOME and not the pad's 7, and 0x35 finds VK_OEM_2 and not VK_DIVIDE. A character of 0 marks a
// key that types nothing.
const KEY_T KEYS[] = {
    {VK_ESCAPE, 0x01, 27, 27}, {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'}, {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'},
    {'8', 0x09, '8', '*'}, {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'}, {VK_OEM_MINUS, 0x0C, '-', '_'},
    {VK_OEM_PLUS, 0x0D, '=', '+'}, {VK_BACK, 0x0E, 8, 8}, {VK_TAB, 0x0F, 9, 9}, {'Q', 0x10, 'q', 'Q'},
    {'W', 0x11, 'w', 'W'}, {'E', 0x12, 'e', 'E'}, {'R', 0x13, 'r', 'R'}, {'T', 0x14, 't', 'T'},
    {'Y', 0x15, 'y', 'Y'}, {'U', 0x16, 'u', 'U'}, {'I', 0x17, 'i', 'I'}, {'O', 0x18, 'o', 'O'},
    {'P', 0x19, 'p', 'P'}, {VK_OEM_4, 0x1A, '[', '{'}, {VK_OEM_6, 0x1B, ']', '}'}, {VK_RETURN, 0x1C, 13, 13},
    {VK_CONTROL, 0x1D, 0, 0}, {'A', 0x1E, 'a', 'A'}, {'S', 0x1F, 's', 'S'}, {'D', 0x20, 'd', 'D'},
    {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'}, {'J', 0x24, 'j', 'J'},
    {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'}, {VK_OEM_1, 0x27, ';', ':'}, {VK_OEM_7, 0x28, '\'', '"'},
    {VK_OEM_3, 0x29, '`', '~'}, {VK_SHIFT, 0x2A, 0, 0}, {VK_OEM_5, 0x2B, '\\', '|'}, {'Z', 0x2C, 'z', 'Z'},
    {'X', 0x2D, 'x', 'X'}, {'C', 0x2E, 'c', 'C'}, {'V', 0x2F, 'v', 'V'}, {'B', 0x30, 'b', 'B'},
    {'N', 0x31, 'n', 'N'}, {'M', 0x32, 'm', 'M'}, {VK_OEM_COMMA, 0x33, ',', '<'}, {VK_OEM_PERIOD, 0x34, '.', '>'},
    {VK_OEM_2, 0x35, '/', '?'}, {VK_RSHIFT, 0x36, 0, 0}, {VK_MULTIPLY, 0x37, '*', '*'}, {VK_MENU, 0x38, 0, 0},
    {VK_SPACE, 0x39, ' ', ' '}, {VK_CAPITAL, 0x3A, 0, 0}, {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0},
    {VK_F3, 0x3D, 0, 0}, {VK_F4, 0x3E, 0, 0}, {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0},
    {VK_F8, 0x42, 0, 0}, {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_NUMLOCK, 0x45, 0, 0},
    {VK_SCROLL, 0x46, 0, 0}, {VK_HOME, 0x47, 0, 0}, {VK_UP, 0x48, 0, 0}, {VK_PRIOR, 0x49, 0, 0},
    {VK_SUBTRACT, 0x4A, '-', '-'}, {VK_LEFT, 0x4B, 0, 0}, {VK_CLEAR, 0x4C, 0, 0}, {VK_RIGHT, 0x4D, 0, 0},
    {VK_ADD, 0x4E, '+', '+'}, {VK_END, 0x4F, 0, 0}, {VK_DOWN, 0x50, 0, 0}, {VK_NEXT, 0x51, 0, 0},
    {VK_INSERT, 0x52, 0, 0}, {VK_DELETE, 0x53, 0, 0}, {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0},
    {VK_DECIMAL, 0x53, '.', '.'}, {VK_DIVIDE, 0x35, '/', '/'},
    {VK_NUMPAD0, 0x52, '0', '0'}, {VK_NUMPAD0 + 1, 0x4F, '1', '1'}, {VK_NUMPAD0 + 2, 0x50, '2', '2'},
    {VK_NUMPAD0 + 3, 0x51, '3', '3'}, {VK_NUMPAD0 + 4, 0x4B, '4', '4'}, {VK_NUMPAD0 + 5, 0x4C, '5', '5'},
    {VK_NUMPAD0 + 6, 0x4D, '6', '6'}, {VK_NUMPAD0 + 7, 0x47, '7', '7'}, {VK_NUMPAD0 + 8, 0x48, '8', '8'},
    {VK_NUMPAD0 + 9, 0x49, '9', '9'},
};

const KEY_T* byVk(UINT vk) {
  for (const KEY_T& k : KEYS)
    if (k.vk == vk) return &k;
  return nullptr;
}
}  // namespace

UINT platUserScanOf(UINT vk) {
  const KEY_T* k = byVk(vk);
  return k ? k->scan : 0;
}

// The virtual key and shift that type a character, or false.
bool platUserKeyOfChar(char c, UINT* vk, bool* shift) {
  for (const KEY_T& k : KEYS) {
    // Number pad keys are never chosen, so '7' comes from the digit row, whose character does not
    // depend on Num Lock.
    if (k.vk >= VK_NUMPAD0 && k.vk <= VK_DIVIDE) continue;
    // The unshifted character is preferred: 'a' gives key 'A' without Shift, '!' gives key '1'
    // with it, and a space, the same in both columns, needs none.
    if (k.plain == c || k.shifted == c) {
      *vk = k.vk;
      *shift = k.plain != c;
      return true;
    }
  }
  // No row holds a newline, so it is typed as Enter; the retry matches VK_RETURN and goes no
  // deeper.
  if (c == '\n') return platUserKeyOfChar('\r', vk, shift);
  return false;
}

UINT MapVirtualKeyA(UINT code, UINT kind) {
  switch (kind) {
    case MAPVK_VK_TO_VSC: return platUserScanOf(code);
    case MAPVK_VSC_TO_VK:
      for (const KEY_T& k : KEYS)
        if (k.scan == code) return k.vk;
      return 0;
    case MAPVK_VK_TO_CHAR: {
      const KEY_T* k = byVk(code);
      if (!k || !k->plain) return 0;
      // Letters are reported in upper case, 'q' (113) as 'Q' (81); other keys give their unshifted
      // character.
      return (k->plain >= 'a' && k->plain <= 'z') ? UINT(k->plain - 32) : UINT(BYTE(k->plain));
    }
  }
  return 0;
}

int ToAscii(UINT vk, UINT, const BYTE* state, WORD* chars, UINT) {
  if (!chars) return 0;
  // A null state reads as no key held and no lock on.
  BYTE none[256]{};
  if (!state) state = none;
  bool shift = state[VK_SHIFT] & 0x80, ctrl = state[VK_CONTROL] & 0x80, alt = state[VK_MENU] & 0x80;
  bool caps = state[VK_CAPITAL] & 0x01;
  // With Num Lock off the pad's digits type nothing.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9 && !(state[VK_NUMLOCK] & 0x01)) return 0;
  const KEY_T* k = byVk(vk);
  if (!k || !k->plain) return 0;
  if (ctrl && alt) return 0;
  char c;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 67 - 65 + 1 = 3, whatever
    // Shift and Caps Lock say. Without Ctrl, Shift and Caps Lock cancel each other out.
    if (ctrl) c = char(vk - 'A' + 1);
    else c = (shift != caps) ? k->shifted : k->plain;
  } else if (ctrl) {
    // Ctrl turns Enter from 13 into 10 and Backspace from 8 into 0x7F; keys outside this list type
    // nothing with Ctrl.
    if (vk == VK_RETURN) c = '\n';
    else if (vk == VK_BACK) c = 0x7F;
    else if (vk == VK_ESCAPE || vk == VK_SPACE) c = k->plain;
    else if (vk == VK_OEM_4) c = 0x1B;
    else if (vk == VK_OEM_5) c = 0x1C;
    else if (vk == VK_OEM_6) c = 0x1D;
    else return 0;
  } else {
    c = shift ? k->shifted : k->plain;
  }
  chars[0] = BYTE(c);
  return 1;
}

BOOL TranslateMessage(const MSG* m) {
  if (!m) return FALSE;
  // A key release counts as a key message and returns TRUE, but makes no character.
  if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return m->message == WM_KEYUP || m->message == WM_SYSKEYUP;
  BYTE state[256];
  // This is the thread's table, not asyncKeys, which may already reflect later input:
  // platUserType("A") has released Shift there before the 'A' message is even taken.
  GetKeyboardState(state);
  WORD ch = 0;
  // The character goes to the head of the posted messages so that it is not delayed behind those
  // already waiting. TRUE is returned even when the key types nothing.
  if (ToAscii(m->wParam, (DWORD(m->lParam) >> 16) & 0xFF, state, &ch, 0) == 1)
    platUserPostFront(m->hwnd, m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, m->lParam);
  return TRUE;
}
