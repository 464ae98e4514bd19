// The three classes every built-in GUI class descends from: the GUI object
// (28), the window (29) and the UI window (30). They keep a window's wanted
// state in the object's window part, convert between the object's units and
// pixels, make and remove the window on demand and answer the window
// messages all GUI classes share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "objects.h"
#include "runtime/gui/wingeom.h"

enum : int32_t {
  GUI_OBJECT_RECORD_SIZE = 380,
  // The GUI default of new windows (sysGetWindowDefault): window-part word 18.
  GUI_DEFAULT_OFFSET = int32_t(offsetof(OBJECT_T, windowPart) + offsetof(WINDOW_PART_T, reserved18)),
  MSG_GUI_NOTIFY = 1190,             // style, window flags and GUI default pushed
  GUI_ERR_CUSTOM_CLASS = 4383,
  GUI_FACE_LIMIT = 32,
};

// Anchoring words (index into WINDOW_PART_T.layout, window-part words 31 to 40).
enum : int32_t {
  GUI_ANCHOR_TOP = 0, GUI_ANCHOR_BOTTOM = 1, GUI_ANCHOR_LEFT = 2, GUI_ANCHOR_RIGHT = 3,
  GUI_ANCHOR_SPARE = 4, GUI_ANCHOR_READY = 5, GUI_ANCHOR_X = 6, GUI_ANCHOR_Y = 7,
  GUI_ANCHOR_RIGHT_GAP = 8, GUI_ANCHOR_BOTTOM_GAP = 9,
};

int32_t MXOBJECTHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXWINDOWHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXUIWINDOWHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// Replaces the object's title by a copy of `text` (null: none). Titles the
// run's end finds still held (its objects get no destroy message) are freed.
void guiSetTitle(OBJECT_T* object, const char* text);

// A text answer: the first n bytes of `text` (cut at the register's
// capacity) in the value register as a STRING; answers its address.
int32_t guiStringAnswerN(const char* text, size_t n);
// The same for a whole zero-ended text.
int32_t guiStringAnswer(const char* text);

// (high << 16) | low, each the low 16 bits.
inline int32_t guiPack(int32_t high, int32_t low) {
  return int32_t((uint32_t(high) << 16) | (uint32_t(low) & 0xFFFFu));
}
inline int32_t guiHigh(int32_t v) { return int16_t(uint32_t(v) >> 16); }
inline int32_t guiLow(int32_t v) { return int16_t(uint32_t(v) & 0xFFFFu); }
