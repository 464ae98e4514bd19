// Services of the top-level procedures: size limits from the object's size
// units, dropped files as object messages, and two ancestry tests.
#include "platform/codepage/codepage.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wininput.h"

namespace {
enum : int32_t { UNIT_SCALE = 10000, MIN_WIDTH = 10, MIN_HEIGHT = 11, MAX_WIDTH = 12, MAX_HEIGHT = 13 };
enum : UINT { DROP_COUNT = 0xFFFFFFFFu };

// One limit: unit x limit / 10000 toward zero; 0 keeps the system's value.
void applyLimit(LONG* field, int32_t limit, int32_t unit) {
  int32_t pixels = int32_t(int64_t(unit) * limit / UNIT_SCALE);
  if (pixels) *field = pixels;
}
}  // namespace

void winApplyTrackSize(OBJECT_T* object, WINDOW_PART_T* part, POINT* minTrack, POINT* maxTrack) {
  if (!object || !part) return;
  int32_t units = guiGetFontUnits(object);
  int32_t x = int32_t(uint32_t(units) & 0xFFFF), y = int32_t(uint32_t(units) >> 16);
  if (minTrack) {
    applyLimit(&minTrack->x, part->layout[MIN_WIDTH], x);
    applyLimit(&minTrack->y, part->layout[MIN_HEIGHT], y);
  }
  if (maxTrack) {
    applyLimit(&maxTrack->x, part->layout[MAX_WIDTH], x);
    applyLimit(&maxTrack->y, part->layout[MAX_HEIGHT], y);
  }
}

void winDropFiles(HWND window, HDROP drop) {
  if (IsWindow(window)) SetActiveWindow(GetAncestor(window, GA_ROOT));
  OBJECT_T* o = IsWindow(window) ? ctlObject(window) : nullptr;
  UINT count = o ? DragQueryFileA(drop, DROP_COUNT, nullptr, 0) : 0;
  int32_t id = o ? o->id : 0;
  for (UINT i = 0; i < count && winObjectAlive(o, id); ++i) {
    // The buffer holds the longest name Windows gives and its terminator.
    char name[WIN_DROP_NAME_MAX] = {};
    DragQueryFileA(drop, i, name, sizeof name);
    CharToOemA(name, name);
    objSend(o, MSG_FILE_DROPPED, int32_t(uintptr_t(name)), i + 1 == count ? 1 : 0);
  }
  DragFinish(drop);
}

int32_t winIsSameOrDescendant(HWND a, HWND b) {
  if (!a || !IsWindow(a)) return a == b;
  for (HWND w = a; w; w = GetParent(w))
    if (w == b) return 1;
  return 0;
}

int32_t objIsInParentChain(OBJECT_T* a, OBJECT_T* b) {
  if (!a || !b) return 0;
  // Object records are never their own ancestors; the bound stops a damaged chain.
  int32_t steps = 0;
  for (OBJECT_T* o = a; o && steps <= OBJ_TABLE_LIMIT; o = o->parent, ++steps)
    if (o == b) return 1;
  return 0;
}
