// The process flag, the pointer words and the recorded beep.
#include "sysui.h"

#include "sysservices.h"

// Records beeps in a small list instead of sounding them, and answers the pointer queries from the
// mouse values stored by the system services.
uint8_t sysProcessFlag;

int32_t sysPointerDownObject() { return sysLastClickObject(); }
int32_t sysPointerConfine() { return sysMouseCaptureGet(); }

namespace {
enum : int32_t { BEEP_ROOM = 16 };
struct SYS_UI_STATE_T {
  SYS_BEEP_T beeps[BEEP_ROOM];
  int32_t beepCount;
};
SYS_UI_STATE_T sysUi;
}  // namespace
void sysBeep(int32_t frequency, int32_t duration) {
  if (sysUi.beepCount >= BEEP_ROOM) {
    // The oldest beep is dropped and the rest move down, so index 0 stays the oldest: after 17
    // beeps it holds the second.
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
