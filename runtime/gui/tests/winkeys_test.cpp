// Key translation row by row: virtual keys with the modifier states held,
// the runtime's key numbers back to virtual keys, and the key messages
// winSendKey sends.
#include "window_fixture.h"

#include "mxini.h"
#include "mxlocale.h"

namespace {
using KeyTranslation = WindowLayer;

// Holds the modifiers in the thread's keyboard state.
void hold(bool shift, bool ctrl, bool alt) {
  // SetKeyboardState replaces the whole 256-key table, so a key not set here counts as up,
  // whatever an earlier row held. The high bit, 0x80, marks a key as down.
  BYTE keys[256] = {};
  if (shift) keys[VK_SHIFT] = 0x80;
  if (ctrl) keys[VK_CONTROL] = 0x80;
  if (alt) keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
}
// Packs the expected answer the way winKeyToRuntimeKey returns it: the first code in the low word,
// the second in the high word, each cut to 16 bits. A zero stays zero and does not pass through
// keyFromCode.
uint32_t pair(int32_t low, int32_t high) {
  auto code = [](int32_t c) { return c ? uint32_t(keyFromCode(c)) & 0xFFFF : 0u; };
  return (code(high) << 16) | code(low);
}

TEST_F(KeyTranslation, VirtualKeysBecomeTwoRuntimeCodes) {
  // The rows overwrite this global, so it is kept here and put back after the loop.
  char savedDecimal = localeFormats.decimalSeparator;
  struct {
    const char* what;
    int32_t vk;
    bool shift, ctrl, alt;
    int32_t altMessage;
    char decimal;
    // A plain uint32_t(',') leaves the high word zero, unlike pair(',', ','). 0x2000 in both words
    // is the answer for a key without a runtime code.
    uint32_t expected;
  } rows[] = {
      {"a", 'A', false, false, false, 0, '.', pair('a', 'a')},
      {"Ctrl+A", 'A', false, true, false, 0, '.', pair('A' | KEY_CTRL, 'a' | KEY_CTRL)},
      {"Shift+A", 'A', true, false, false, 0, '.', pair('A' | KEY_SHIFT, 'A' | KEY_SHIFT)},
      {"Alt+F", 'F', false, false, true, 1, '.', pair('F' | KEY_ALT, 'f' | KEY_ALT)},
      {"Shift+1", '1', true, false, false, 0, '.', pair('1' | KEY_SHIFT, '!' | KEY_SHIFT)},
      {"1", '1', false, false, false, 0, '.', pair('1', '1')},
      {"Alt alone", VK_MENU, false, false, true, 1, '.', 0x02000200u},
      {"keypad point, comma decimals", VK_DECIMAL, false, false, false, 0, ',', uint32_t(',')},
      {"keypad point, point decimals", VK_DECIMAL, false, false, false, 0, '.', uint32_t('.')},
      {"keypad point in an Alt message", VK_DECIMAL, false, false, true, 1, ',', 0x20002000u},
      {"Shift+keypad point in an Alt message", VK_DECIMAL, true, false, true, 1, '.', 0x20002000u},
      {"F12", VK_F12, false, false, false, 0, '.', pair(0x101B, 0x101B)},
      {"Shift+F1", VK_F1, true, false, false, 0, '.', pair(0x1410, 0x1410)},
      {"Enter", VK_RETURN, false, false, false, 0, '.', pair(0x1001, 0x1001)},
      {"Shift+Tab", VK_TAB, true, false, false, 0, '.', pair(0x1402, 0x1402)},
      {"Ctrl+Left", VK_LEFT, false, true, false, 0, '.', pair(0x1807, 0x1807)},
      {"Space", VK_SPACE, false, false, false, 0, '.', pair(' ', ' ')},
      {"Shift+Space", VK_SPACE, true, false, false, 0, '.', pair(0x420, 0x420)},
      {"keypad 7 with Shift", VK_NUMPAD0 + 7, true, false, false, 0, '.', pair('7' | KEY_SHIFT, '7' | KEY_SHIFT)},
      {"Shift+/ key", 191, true, false, false, 0, '.', pair('/' | KEY_SHIFT, '?' | KEY_SHIFT)},
      {"Shift+backslash key", 220, true, false, false, 0, '.', pair('\\' | KEY_SHIFT, '|' | KEY_SHIFT)},
      {"quote key", 222, false, false, false, 0, '.', pair('\'', '\'')},
      {"left button", VK_LBUTTON, false, false, false, 0, '.', pair(309, 309)},
      {"no key", 0, false, false, false, 0, '.', 0u},
      {"unmapped key", 0x92, false, false, false, 0, '.', 0x20002000u},
      {"Caps Lock", VK_CAPITAL, false, false, false, 0, '.', 0x20002000u},
  };
  for (const auto& r : rows) {
    // The call below takes only the key and the Alt flag, so the modifiers have to be in the
    // keyboard state before it runs.
    hold(r.shift, r.ctrl, r.alt);
    localeFormats.decimalSeparator = r.decimal;
    // This has to stay an EXPECT: a failing ASSERT would return from the test and skip the
    // restoring lines after the loop.
    EXPECT_EQ(winKeyToRuntimeKey(r.vk, r.altMessage), r.expected) << r.what;
  }
  localeFormats.decimalSeparator = savedDecimal;
  hold(false, false, false);
}

// Both tables, every entry: the keys the runtime names, by range, and 0x2000
// for every key it leaves to Windows.
TEST_F(KeyTranslation, TheTwoKeyTablesEntryByEntry) {
  struct RANGE_T {
    int32_t first, last;
    // The string is indexed by vk - first, so it needs exactly last - first + 1 characters; 186 to
    // 192 takes seven.
    const char* plain;    // characters, one per key, or null for the codes below
    const char* shifted;
    // Rows with strings leave these out, which makes them zero.
    int32_t plainCode, shiftedCode;   // the first key's codes, one more per key
  };
  // Keys in no range, such as 3 or 108, keep the 0x2000 default filled in below. Key 0 needs its
  // own row because its entry is 0 instead.
  const RANGE_T ranges[] = {
      {0, 0, nullptr, nullptr, 0, 0},
      {1, 2, nullptr, nullptr, 309, 309}, {4, 4, nullptr, nullptr, 309, 309},
      {8, 8, nullptr, nullptr, 0x1003, 0x1403}, {9, 9, nullptr, nullptr, 0x1002, 0x1402},
      {13, 13, nullptr, nullptr, 0x1001, 0x1401}, {27, 27, nullptr, nullptr, 0x1004, 0x1404},
      {32, 32, nullptr, nullptr, 0x20, 0x420},
      {33, 34, nullptr, nullptr, 0x100B, 0x140B}, {35, 35, nullptr, nullptr, 0x100A, 0x140A},
      {36, 36, nullptr, nullptr, 0x1009, 0x1409}, {37, 37, nullptr, nullptr, 0x1007, 0x1407},
      {38, 38, nullptr, nullptr, 0x1005, 0x1405}, {39, 39, nullptr, nullptr, 0x1008, 0x1408},
      {40, 40, nullptr, nullptr, 0x1006, 0x1406}, {45, 46, nullptr, nullptr, 0x100D, 0x140D},
      {48, 57, "0123456789", ")!@#$%^&*("},
      {65, 90, "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {96, 105, "0123456789", "0123456789"},
      {106, 107, "*+", "*+"}, {109, 109, "-", "-"}, {111, 111, "/", "/"},
      {110, 110, nullptr, nullptr, 0x2000, '.'},
      {112, 123, nullptr, nullptr, 0x1010, 0x1410},
      {186, 192, ";=,-./`", ":+<_>?~"},
      {219, 222, "[\\]'", "{|}\""},
  };
  int32_t plain[256], shifted[256];
  // The default goes in first so that the ranges can overwrite it.
  for (int32_t vk = 0; vk < 256; ++vk) plain[vk] = shifted[vk] = 0x2000;
  for (const RANGE_T& r : ranges)
    for (int32_t vk = r.first; vk <= r.last; ++vk) {
      // Without this, key 2 in the range 1 to 2 would be expected as 310.
      bool fixed = r.plainCode == 309;   // the mouse buttons share one code
      // Key 123 (F12) lies 11 past 112, giving 0x1010 + 11 = 0x101B. Key 191 is index 5 of its
      // strings, giving '/' and, shifted, '?'.
      plain[vk] = r.plain ? r.plain[vk - r.first] : r.plainCode + (fixed ? 0 : vk - r.first);
      shifted[vk] = r.shifted ? r.shifted[vk - r.first] : r.shiftedCode + (fixed ? 0 : vk - r.first);
    }
  for (int32_t vk = 0; vk < 256; ++vk) {
    if (vk == VK_MENU) continue;   // Alt is translated apart from the tables
    EXPECT_EQ(winKeyTableEntry(vk, false), plain[vk]) << vk;
    EXPECT_EQ(winKeyTableEntry(vk, true), shifted[vk]) << vk;
  }
}

TEST_F(KeyTranslation, RuntimeKeyNumbersBackToVirtualKeys) {
  struct {
    int32_t key, vk;
  } rows[] = {
      {257, VK_RETURN}, {259, VK_ESCAPE}, {260, VK_LEFT}, {261, VK_RIGHT}, {266, VK_DELETE}, {270, VK_PRIOR},
      {271, VK_NEXT}, {272, VK_UP}, {273, VK_DOWN}, {274, VK_F1}, {276, VK_INSERT}, {278, VK_BACK},
      {294, VK_END}, {295, VK_HOME}, {296, VK_TAB}, {'7', '7'}, {'Q', 'Q'}, {0x400 | 'Q', 'Q'}, {' ', VK_SPACE},
      {'q', 0}, {'!', 0}, {258, 0}, {0, 0},
  };
  // Zero means that no virtual key matches. The 0x400 bit of a shifted code is dropped, so 0x400 |
  // 'Q' gives 'Q', while the characters 'q' and '!' find nothing.
  for (const auto& r : rows) EXPECT_EQ(winRuntimeKeyToVk(r.key), r.vk) << r.key;
}

// The key messages that reach a window and the modifiers held meanwhile.
struct KEY_SEEN_T {
  UINT message;
  WPARAM vk;
  LPARAM lParam;
  bool shift, ctrl, enabled;
};
// A window procedure gets no test object, so it records into this shared list, which the test
// clears before each row.
std::vector<KEY_SEEN_T> keysSeen;
LRESULT keyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The range also spans WM_CHAR and WM_DEADCHAR, so a stray character message would upset the
  // count of two below.
  if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP)
    keysSeen.push_back({message, wParam, lParam, (GetKeyState(VK_SHIFT) & 0x8000) != 0,
                        (GetKeyState(VK_CONTROL) & 0x8000) != 0, IsWindowEnabled(window) != 0});
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(KeyTranslation, SendKeyGivesDownAndUpWithTheScanCode) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = keyProc;
  wc.hInstance = winClassInstance();
  wc.lpszClassName = "VxKeyTarget";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = window(nullptr, "VxKeyTarget");
  struct {
    int32_t vk, shift, ctrl, alt;
  } rows[] = {{'A', 0, 0, 0}, {'B', 1, 1, 0}, {VK_F4, 0, 0, 1}};
  for (const auto& r : rows) {
    keysSeen.clear();
    winSendKey(w, r.vk, r.shift, r.ctrl, r.alt);
    uint32_t scan = MapVirtualKeyA(UINT(r.vk), 0) & 0xFF;
    // No message loop runs here, so both messages must have arrived before winSendKey returned.
    // The ASSERT guards the indexing that follows.
    ASSERT_EQ(keysSeen.size(), 2u) << r.vk;
    EXPECT_EQ(keysSeen[0].message, UINT(r.alt ? WM_SYSKEYDOWN : WM_KEYDOWN));
    EXPECT_EQ(keysSeen[1].message, UINT(r.alt ? WM_SYSKEYUP : WM_KEYUP));
    // The low word is the repeat count 1, the scan code starts at bit 16, and bit 29 tells that
    // Alt is down. With scan code 0x3E for F4, Alt+F4 gives 0x203E0001.
    EXPECT_EQ(uint32_t(keysSeen[0].lParam), (scan << 16) | 1u | (r.alt ? 1u << 29 : 0u)) << r.vk;
    // Key up adds bits 30 and 31, previously down and now released: 0xE03E0001 for the same
    // Alt+F4.
    EXPECT_EQ(uint32_t(keysSeen[1].lParam), (scan << 16) | 0xC0000001u | (r.alt ? 1u << 29 : 0u)) << r.vk;
    // A zero scan code would let the two lParam checks pass without proving that one was sent.
    EXPECT_NE(scan, 0u);
    for (const KEY_SEEN_T& k : keysSeen) {
      EXPECT_EQ(k.vk, WPARAM(r.vk));
      EXPECT_EQ(k.shift, r.shift != 0);
      EXPECT_EQ(k.ctrl, r.ctrl != 0);
      // The window is disabled while it receives both messages, and enabled again once the call is
      // over.
      EXPECT_FALSE(k.enabled);
    }
    EXPECT_TRUE(IsWindowEnabled(w));
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  }
  // The rows above started from an enabled window; this one shows that the earlier state is
  // restored, not simply switched on.
  EnableWindow(w, FALSE);
  winSendKey(w, 'C', 0, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(w));   // a disabled window stays disabled
}

TEST_F(KeyTranslation, KeyDispatchRecordsTheKeyAndLeavesUnmappedKeysToWindows) {
  OBJECT_T* o = object();
  WINDOW_PART_T* part = guiWindowPart(o);
  keyBind(o, keyFromCode('A' | KEY_CTRL), 900, 0, 0);
  hold(false, true, false);
  // Set beforehand, so that the checks show whether the dispatch kept the flag or cleared it.
  part->flags |= WINF_HANDLED;
  EXPECT_EQ(winDispatchKey(o, 'A', 0), 1);
  // lastKey holds the virtual key, without the modifier bits of the runtime code.
  EXPECT_EQ(part->lastKey, 'A');
  EXPECT_EQ(part->flags & (WINF_SHIFT | WINF_CTRL | WINF_ALT), WINF_CTRL);
  EXPECT_TRUE(part->flags & WINF_HANDLED);
  hold(false, false, false);
  EXPECT_EQ(winDispatchKey(o, 0x92, 0), 0);
  EXPECT_FALSE(part->flags & WINF_HANDLED);   // the key goes on to Windows
  // An unmapped key is not recorded, so the earlier key remains.
  EXPECT_EQ(part->lastKey, 'A');
  // The dispatch above cleared the flag, so it is set again for the next check.
  part->flags |= WINF_HANDLED;
  EXPECT_EQ(winDispatchKey(o, VK_DECIMAL, 0), 0);
  EXPECT_FALSE(part->flags & WINF_HANDLED);   // its character message follows
  // Unlike the unmapped key, the keypad point is recorded even though the dispatch answers 0.
  EXPECT_EQ(part->lastKey, VK_DECIMAL);
  EXPECT_EQ(winDispatchKey(o, 0, 0), 0);
}
}  // namespace
