// Stands in for the desktop's handler while it lives: the desktop answers
// the activation a click asks for (251) with `answer` and notes the object
// ids it was asked for; every other message goes to the real handler.
#pragma once
#include <vector>

#include "objects.h"
#include "runtime/gui/winctlprocs.h"

struct DESKTOP_ASK_T {
  static inline int32_t answer = 0;
  static inline std::vector<int32_t> asked;
  static inline CLASS_HANDLER real = nullptr;
  CLASS_T* desktopClass = nullptr;
  DESKTOP_ASK_T() {
    desktopClass = clsRecord(objFromId(OBJ_ID_DESKTOP)->classNumber);
    if (!desktopClass) return;
    real = desktopClass->handler;
    desktopClass->handler = handler;
  }
  ~DESKTOP_ASK_T() {
    if (desktopClass) desktopClass->handler = real;
  }
  static int32_t handler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
    if (o && m == MSG_DESKTOP_ACTIVATE) {
      asked.push_back(a1);
      return answer;
    }
    return real(o, m, a1, a2);
  }
};
