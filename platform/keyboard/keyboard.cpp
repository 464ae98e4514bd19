// The US keyboard layout: each key's virtual key, scan code and its
// characters without and with shift.
#include "platform/keyboard/keyboard.h"

#include <cstring>

namespace {
// A normal of 0 marks a key that gives no character, such as shift or an arrow key.
struct KEY_T {
  BYTE vk, scan;
  char normal, shifted;
};

// The order matters, because searches take the first match. The main keys stand before the
// keypad's, so '-' is found at 0xBD and not at 0x6D, and '*' as shift and 8. Letters keep the
// small form in normal and the capital in shifted; the case handling below relies on that.
const KEY_T KEYS[] = {
    {0x1B, 0x01, 27, 27}, {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'}, {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'},
    {'8', 0x09, '8', '*'}, {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'}, {0xBD, 0x0C, '-', '_'},
    {0xBB, 0x0D, '=', '+'}, {0x08, 0x0E, 8, 8}, {0x09, 0x0F, 9, 9}, {'Q', 0x10, 'q', 'Q'},
    {'W', 0x11, 'w', 'W'}, {'E', 0x12, 'e', 'E'}, {'R', 0x13, 'r', 'R'}, {'T', 0x14, 't', 'T'},
    {'Y', 0x15, 'y', 'Y'}, {'U', 0x16, 'u', 'U'}, {'I', 0x17, 'i', 'I'}, {'O', 0x18, 'o', 'O'},
    {'P', 0x19, 'p', 'P'}, {0xDB, 0x1A, '[', '{'}, {0xDD, 0x1B, ']', '}'}, {0x0D, 0x1C, 13, 13},
    {VK_CONTROL, 0x1D, 0, 0}, {'A', 0x1E, 'a', 'A'}, {'S', 0x1F, 's', 'S'}, {'D', 0x20, 'd', 'D'},
    {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'}, {'J', 0x24, 'j', 'J'},
    {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'}, {0xBA, 0x27, ';', ':'}, {0xDE, 0x28, '\'', '"'},
    {0xC0, 0x29, '`', '~'}, {VK_SHIFT, 0x2A, 0, 0}, {0xDC, 0x2B, '\\', '|'}, {'Z', 0x2C, 'z', 'Z'},
    {'X', 0x2D, 'x', 'X'}, {'C', 0x2E, 'c', 'C'}, {'V', 0x2F, 'v', 'V'}, {'B', 0x30, 'b', 'B'},
    {'N', 0x31, 'n', 'N'}, {'M', 0x32, 'm', 'M'}, {0xBC, 0x33, ',', '<'}, {0xBE, 0x34, '.', '>'},
    {0xBF, 0x35, '/', '?'}, {0x6A, 0x37, '*', '*'}, {VK_MENU, 0x38, 0, 0}, {' ', 0x39, ' ', ' '},
    {VK_CAPITAL, 0x3A, 0, 0}, {0x70, 0x3B, 0, 0}, {0x71, 0x3C, 0, 0}, {0x72, 0x3D, 0, 0},
    {0x73, 0x3E, 0, 0}, {0x74, 0x3F, 0, 0}, {0x75, 0x40, 0, 0}, {0x76, 0x41, 0, 0},
    {0x77, 0x42, 0, 0}, {0x78, 0x43, 0, 0}, {0x79, 0x44, 0, 0}, {0x24, 0x47, 0, 0},
    {0x26, 0x48, 0, 0}, {0x21, 0x49, 0, 0}, {0x6D, 0x4A, '-', '-'}, {0x25, 0x4B, 0, 0},
    {0x27, 0x4D, 0, 0}, {0x6B, 0x4E, '+', '+'}, {0x23, 0x4F, 0, 0}, {0x28, 0x50, 0, 0},
    {0x22, 0x51, 0, 0}, {0x2D, 0x52, 0, 0}, {0x2E, 0x53, 0, 0}, {0x7A, 0x57, 0, 0},
    {0x7B, 0x58, 0, 0},
};

// Null for a virtual key the table lacks; callers turn that into their own "none" answer.
const KEY_T* byVk(UINT vk) {
  for (const KEY_T& k : KEYS)
    if (k.vk == vk) return &k;
  return nullptr;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

SHORT GetKeyState(int) { return 0; }

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::memset(state, 0, 256);
  return TRUE;
}

UINT MapVirtualKeyA(UINT code, UINT mode) {
  if (mode == MAPVK_VSC_TO_VK) {
    for (const KEY_T& k : KEYS)
      if (k.scan == code) return k.vk;
    return 0;
  }
  const KEY_T* k = byVk(code);
  if (!k) return 0;
  if (mode == MAPVK_VK_TO_VSC) return k->scan;
  // Letters answer with their capital, other keys with the unshifted character: 'A' gives 'A',
  // 0xBC gives ','. The cast through BYTE keeps the value from being sign-extended.
  if (mode == MAPVK_VK_TO_CHAR) return isLetter(k->normal) ? UINT(k->shifted) : UINT(BYTE(k->normal));
  return 0;
}

// Searches the table first and falls back to control codes, so 8, 9, 13 and 27 answer with their
// own keys. Code 3 is in no row and becomes 0x200 | 'C', that is 0x243.
SHORT VkKeyScanA(char c) {
  for (const KEY_T& k : KEYS) {
    // Without this skip a NUL character would match the first key that has none.
    if (!k.normal) continue;
    // Tested before shifted, so a key with the same character in both, such as the space bar, is
    // reported without shift.
    if (k.normal == c) return SHORT(k.vk);
    if (k.shifted == c) return SHORT(0x100 | k.vk);
  }
  if (c >= 1 && c <= 26) return SHORT(0x200 | ('A' + c - 1));   // control and a letter
  return -1;
}

// Returns 0 and leaves *out alone when the key gives no character. A null keyState counts as no
// shift, control or caps lock.
int ToAscii(UINT virtualKey, UINT, const BYTE* keyState, WORD* out, UINT) {
  const KEY_T* k = byVk(virtualKey & 0xFF);
  if (!k || !k->normal) return 0;
  bool shift = keyState && (keyState[VK_SHIFT] & 0x80);
  bool control = keyState && (keyState[VK_CONTROL] & 0x80);
  bool caps = keyState && (keyState[VK_CAPITAL] & 0x01);
  char c = shift ? k->shifted : k->normal;
  // Caps lock swaps the case of letters only: with shift as well, 'A' gives 'a' again, while the 1
  // key gives '1' or '!' by shift alone.
  if (caps && isLetter(c)) c = shift ? k->normal : k->shifted;
  if (control) {
    // Control gives a character with letters only. The low five bits are the same for both cases:
    // 'C' (0x43) and 'c' (0x63) both become 3.
    if (!isLetter(c)) return 0;
    c = char((c & 0x1F));
  }
  if (out) *out = WORD(BYTE(c));
  return 1;
}
