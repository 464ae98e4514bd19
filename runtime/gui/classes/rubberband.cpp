// The rubber band (class 60): no window of its own; it puts tracking frames
// ("mxtrack") around other objects' windows so that the user can move and
// size them, and hears when a move or size ends (1594) and when a frame
// that still tracked a window goes away (1595).
#include <cstring>

#include "objects.h"
#include "platform/memory/guardread.h"
#include "platform/memory/guardwrite.h"
#include "runtime/gui/classes/tabscroll.h"
#include "runtime/gui/wintrack.h"

namespace {
HWND windowArg(int32_t a) { return HWND(uintptr_t(uint32_t(a))); }

// The four rectangle words go to a program's address only when all of it
// is writable: a bad address leaves memory as it was.
void copyRect(int32_t frame, int32_t address) {
  int32_t rect[4];
  if (!address || !trackGetRect(trackFrameAt(frame), rect)) return;
  char before[sizeof rect];
  uintptr_t to = uintptr_t(uint32_t(address));
  if (platReadGuarded(to, before, sizeof before) != sizeof before) return;
  size_t written = platWriteGuarded(to, reinterpret_cast<const char*>(rect), sizeof rect);
  if (written != sizeof rect && written) platWriteGuarded(to, before, written);
}

HWND addFrame(OBJECT_T* o, const GUI_RUBBER_BAND_T* b, HWND window, bool checked) {
  if (checked)
    return trackSelectEx(o->id, window, b->bandX, b->bandY, b->bandWidth, b->bandHeight, b->bandHitMode,
                         b->bandFlags, b->bandMinWidth, b->bandMinHeight, b->bandParentCheck != 0);
  return trackSelect(o->id, window, b->bandX, b->bandY, b->bandWidth, b->bandHeight, b->bandHitMode, b->bandFlags,
                     b->bandMinWidth, b->bandMinHeight);
}
}  // namespace

GUI_RUBBER_BAND_T* guiRubberBandOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_RUBBER_BAND_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_RUBBER_BAND_T*>(reinterpret_cast<uint8_t*>(o) + GUI_RUBBER_BAND_OFFSET);
}

int32_t MXRUBBERBANDHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return GUI_RUBBER_BAND_RECORD_SIZE;
  GUI_RUBBER_BAND_T* b = o && o != objTable.records[0] ? guiRubberBandOf(o) : nullptr;
  if (!b) return MXOBJECTHANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_BAND_REMOVE: trackDestroy(trackFrameAt(a1)); return 0;
    case MSG_BAND_ADD: return int32_t(uintptr_t(addFrame(o, b, windowArg(a1), false)));
    case MSG_BAND_ADD_CHECKED: return int32_t(uintptr_t(addFrame(o, b, windowArg(a1), true)));
    case MSG_BAND_WINDOW: return int32_t(uintptr_t(trackWindowAt(a1)));
    case MSG_BAND_ONLY_WINDOW: return trackSingle();
    case MSG_BAND_COUNT: return trackCount();
    case MSG_BAND_RECT: copyRect(a1, a2); return 0;
    case MSG_BAND_PLACE:
      // A band without a size (998 not given) has nothing to place a frame around.
      if (b->bandWidth <= 0 || b->bandHeight <= 0) return 0;
      if (HWND f = trackFrameAt(a1)) trackPlace(f, b->bandX, b->bandY, b->bandWidth, b->bandHeight);
      return 0;
    case MSG_BAND_POS_SET: b->bandX = a1; b->bandY = a2; return 0;
    case MSG_BAND_SIZE_SET: b->bandWidth = a1; b->bandHeight = a2; return 0;
    case MSG_BAND_HIT_MODE_SET: b->bandHitMode = a1; return 0;
    case MSG_BAND_FLAGS_SET: b->bandFlags = a1; return 0;
    case MSG_BAND_MIN_SET: b->bandMinWidth = a1; b->bandMinHeight = a2; return 0;
    case MSG_BAND_PARENT_CHECK_SET: b->bandParentCheck = a1; return 0;
    case MSG_BAND_DONE: case MSG_BAND_GONE: return 0;
  }
  return MXOBJECTHANDLER(o, m, a1, a2);
}
