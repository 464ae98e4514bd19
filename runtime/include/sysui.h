// Integration-layer services the object system uses: the settings frame
// pushed around a nested program, the process-wide flag of messages 238 and
// 444, and the beep (recorded, never sounded: the runtime runs headless).
#pragma once
#include <cstdint>

// The settings kept per settings frame: two display flags of the runtime and
// the USEWINDOWSCOLORS switch (on: the GUI classes start with the Windows
// system colours as their default text and background colours), and the
// preferred typeface, taken where a face asked for is not installed.
enum : int32_t { SETTINGS_FACE_SIZE = 33 };
struct SETTINGS_FRAME_T {
  uint8_t displayFlags[2];
  uint8_t useWindowsColors = 1;
  char typeface[SETTINGS_FACE_SIZE] = "MS SANS SERIF";
};
enum : int32_t { SETTINGS_FRAME_DEPTH = 32 };
extern SETTINGS_FRAME_T settingsFrame;    // the frame in force
// Saves the frame in force and pushes it (nested programs start from it);
// false when the stack is full. Pop restores the saved flags.
bool settingsFramePush();
void settingsFramePop();
int32_t settingsFrameDepth();
// The USEWINDOWSCOLORS switch of the frame in force (1 on, 0 off).
void sysSetUseWindowsColors(int32_t flag);
int32_t sysGetUseWindowsColors();

extern uint8_t sysProcessFlag;

// One beep: frequency in Hz and duration in ms. Recorded for tests.
struct SYS_BEEP_T {
  int32_t frequency, duration;
};
void sysBeep(int32_t frequency, int32_t duration);
// The beeps since the last clear (at most the last 16); their count.
int32_t sysBeepCount();
SYS_BEEP_T sysBeepAt(int32_t index);
void sysBeepClear();

// Registers the "CLIPBOARD" device (once): channels over the clipboard's
// text, read from it on open and, for writing, stored into it on close.
void sysRegisterClipboardDevice();
