// Settings frames, the process flag and the recorded beep.
#include "sysui.h"

SETTINGS_FRAME_T settingsFrame;
uint8_t sysProcessFlag;

namespace {
enum : int32_t { BEEP_ROOM = 16 };
struct SYS_UI_STATE_T {
  SETTINGS_FRAME_T frames[SETTINGS_FRAME_DEPTH];
  int32_t depth;
  SYS_BEEP_T beeps[BEEP_ROOM];
  int32_t beepCount;
};
SYS_UI_STATE_T sysUi;
}  // namespace

bool settingsFramePush() {
  if (sysUi.depth >= SETTINGS_FRAME_DEPTH) return false;
  sysUi.frames[sysUi.depth++] = settingsFrame;
  return true;
}

void settingsFramePop() {
  if (sysUi.depth > 0) settingsFrame = sysUi.frames[--sysUi.depth];
}

int32_t settingsFrameDepth() { return sysUi.depth; }

void sysSetUseWindowsColors(int32_t flag) { settingsFrame.useWindowsColors = flag ? 1 : 0; }
int32_t sysGetUseWindowsColors() { return settingsFrame.useWindowsColors; }

void sysBeep(int32_t frequency, int32_t duration) {
  if (sysUi.beepCount >= BEEP_ROOM) {
    for (int32_t i = 1; i < BEEP_ROOM; ++i) sysUi.beeps[i - 1] = sysUi.beeps[i];
    sysUi.beepCount = BEEP_ROOM - 1;
  }
  sysUi.beeps[sysUi.beepCount++] = {frequency, duration};
}

int32_t sysBeepCount() { return sysUi.beepCount; }
SYS_BEEP_T sysBeepAt(int32_t index) {
  return index >= 0 && index < sysUi.beepCount ? sysUi.beeps[index] : SYS_BEEP_T{0, 0};
}
void sysBeepClear() { sysUi.beepCount = 0; }
