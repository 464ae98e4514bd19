// The keyboard as the window layer reports it: virtual keys, scan codes and
// the characters of the US layout. No physical keyboard is watched here, so
// every key reads as up.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

typedef int16_t SHORT;

enum : UINT {
  MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2,
  VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_CAPITAL = 0x14,
};

// Bit 15 set while the key is down, bit 0 when it is toggled on.
SHORT GetKeyState(int virtualKey);
// 256 bytes, one per virtual key (bit 7 down, bit 0 toggled).
BOOL GetKeyboardState(BYTE* state);
// Mode 0 virtual key to scan code, 1 scan code to virtual key, 2 virtual key
// to its unshifted character (letters in capitals); 0 when there is none.
UINT MapVirtualKeyA(UINT code, UINT mode);
// Low byte the virtual key of the character, high byte the shift state
// (1 shift, 2 control); -1 when no key gives it.
SHORT VkKeyScanA(char c);
// The characters the key gives with the key-state buffer's shift, control
// and caps-lock state: the count (0 or 1) and the character in *out.
int ToAscii(UINT virtualKey, UINT scanCode, const BYTE* keyState, WORD* out, UINT flags);
