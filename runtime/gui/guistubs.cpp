// Still missing: freezing of whole modal levels; meanwhile modal levels only pair up.
#include "runtime/gui/guistubs.h"

namespace {
enum : int32_t { MODAL_DEPTH_MAX = 64 };
struct GUI_LEAST_STATE_T {
  int32_t levels[MODAL_DEPTH_MAX];  // frozen levels, innermost last
  int32_t depth;
};
GUI_LEAST_STATE_T gui;
}  // namespace

void winSetModalLevel(int32_t level) {
  if (level > 0) {
    if (gui.depth < MODAL_DEPTH_MAX) gui.levels[gui.depth++] = level;
  } else if (level < 0) {
    for (int32_t i = gui.depth - 1; i >= 0; --i) {
      if (gui.levels[i] != -level) continue;
      for (int32_t j = i; j + 1 < gui.depth; ++j) gui.levels[j] = gui.levels[j + 1];
      --gui.depth;
      break;
    }
  }
}

int32_t winModalLevel() { return gui.depth ? gui.levels[gui.depth - 1] : 0; }

int32_t sysGetVersionMajor() { return GUI_VERSION_MAJOR; }
int32_t sysGetVersionMinor() { return GUI_VERSION_MINOR; }
int32_t sysGetVersionRevision() { return GUI_VERSION_REVISION; }
int32_t sysGetLegacyWord1() { return 0; }
int32_t sysGetLegacyWord2() { return 0; }
int32_t sysGetLegacyWord3() { return 0; }
