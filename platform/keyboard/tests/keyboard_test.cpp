// The US layout's keys, scan codes and characters.
#include <gtest/gtest.h>

#include "platform/keyboard/keyboard.h"

// The comma key shows that a key other than a letter gives its unshifted character, and 0xFF
// stands for a key the table lacks. '?' needs shift, hence the 0x100.
TEST(Keyboard, MapsKeysScanCodesAndCharacters) {
  EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 0x1Eu);
  EXPECT_EQ(MapVirtualKeyA(0x1E, MAPVK_VSC_TO_VK), UINT('A'));
  EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_CHAR), UINT('A'));
  EXPECT_EQ(MapVirtualKeyA(0xBC, MAPVK_VK_TO_CHAR), UINT(','));
  EXPECT_EQ(MapVirtualKeyA(0xFF, MAPVK_VK_TO_VSC), 0u);
  EXPECT_EQ(VkKeyScanA('a'), SHORT('A'));
  EXPECT_EQ(VkKeyScanA('A'), SHORT(0x100 | 'A'));
  EXPECT_EQ(VkKeyScanA('?'), SHORT(0x100 | 0xBF));
  EXPECT_EQ(GetKeyState('A'), 0);
}

// Shift and caps lock together cancel out for a letter, control and C give 3, and 0x70 has no
// character.
TEST(Keyboard, ToAsciiFollowsShiftCapsAndControl) {
  BYTE state[256] = {};
  WORD c = 0;
  struct Case { UINT vk; BYTE shift, caps, control; int count; WORD ch; };
  const Case cases[] = {
      {'A', 0, 0, 0, 1, 'a'}, {'A', 0x80, 0, 0, 1, 'A'}, {'A', 0, 1, 0, 1, 'A'},
      {'A', 0x80, 1, 0, 1, 'a'}, {'1', 0x80, 0, 0, 1, '!'}, {'C', 0, 0, 0x80, 1, 3},
      {0x70, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    state[VK_SHIFT] = k.shift;
    state[VK_CAPITAL] = k.caps;
    state[VK_CONTROL] = k.control;
    // Cleared so that a key without a character shows that *out was left alone.
    c = 0;
    EXPECT_EQ(ToAscii(k.vk, 0, state, &c, 0), k.count) << k.vk;
    EXPECT_EQ(c, k.ch) << k.vk;
  }
}
