// The child controls: the control base (35) every drawn or Windows control
// class builds on, the buttons (37 to 42, 48, 49, 52, 53: each item of the
// object one Windows button), the button bar (72: the items as a Windows
// tool bar), the line (77), the group box (57) and the image list (70).
//
// Record words (behind the GUI record, read only through the accessors):
//   control base  the history words (GUI_HISTORY_T)
//   line          GUI_LINE_WORDS_T (winctlprocs.h) right behind the base
//                 record: 312 bytes, no window words, units, control words
//                 or history of its own
//   button bar    GUI_BUTTON_BAR_T behind the menu words: 404 bytes
//   image list    GUI_IMAGE_LIST_T behind the array record: 328 bytes
#pragma once
#include <cstdint>
#include <string>

#include "objects.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/wininput.h"

// The remembered texts of a control (1327 to 1335).
struct GUI_HISTORY_LIST_T;
struct GUI_HISTORY_T {
  int32_t on;                     // 1328 / 1329
  GUI_HISTORY_LIST_T* list;       // the sorted texts (owned)
  int32_t count;
  char* text;                     // a block of names as 1332 answers it (owned), or null
  int32_t window;                 // how many names 1332 answers
};
struct GUI_BUTTON_BAR_T {
  int32_t barData;                // 738 / 739
  int32_t bitmapWidth, bitmapHeight;   // 725
  int32_t stdBitmaps;             // 871 / 872: bit 0 standard, bit 1 view images, bit 2 large
  struct GUI_BAR_BITMAPS_T* bitmapNames;   // named bitmaps (owned)
};
struct GUI_IMAGE_LIST_T {
  int32_t imageWidth, imageHeight;     // 725
  int32_t imageFlags;                  // 727
  int32_t imageGrow, imageInitial;     // 726
  uint32_t imageList;                  // the Windows image list
  int32_t dragTarget;                  // 732 / 737: object over whose window an image is dragged
};

enum : int32_t {
  GUI_CONTROL_BASE = GUI_RECORD_WITH_CONTROL > GUI_OBJECT_RECORD_SIZE ? GUI_RECORD_WITH_CONTROL : GUI_OBJECT_RECORD_SIZE,
  GUI_HISTORY_OFFSET = GUI_CONTROL_BASE,
  GUI_CONTROL_RECORD_SIZE = GUI_HISTORY_OFFSET + int32_t(sizeof(GUI_HISTORY_T)),
  GUI_BAR_OFFSET = GUI_MENU_RECORD_SIZE,
  GUI_BAR_RECORD_SIZE = GUI_BAR_OFFSET + int32_t(sizeof(GUI_BUTTON_BAR_T)),
  GUI_IMAGE_LIST_OFFSET = 300,          // behind the array record
  GUI_IMAGE_LIST_RECORD_SIZE = GUI_IMAGE_LIST_OFFSET + int32_t(sizeof(GUI_IMAGE_LIST_T)),

  GUI_CONTROL_STYLE = 0x54000000,       // child, visible, clip siblings
  GUI_GROUP_BUTTON_STYLE = 7,           // BS_GROUPBOX
  GUI_LINE_EX_STYLE = 0x20,             // transparent
};
static_assert(GUI_IMAGE_LIST_RECORD_SIZE == 328, "the image-list record is 328 bytes");
static_assert(GUI_BAR_RECORD_SIZE == 404, "the button-bar record is 404 bytes");

// Control messages.
enum : int32_t {
  MSG_CTL_HISTORY_ADD = 1327, MSG_CTL_HISTORY_ON = 1328, MSG_CTL_HISTORY_IS_ON = 1329,
  MSG_CTL_HISTORY_COUNT = 1330, MSG_CTL_HISTORY_NAME = 1331, MSG_CTL_HISTORY_NEAR = 1332,
  MSG_CTL_HISTORY_TEXT = 1333, MSG_CTL_HISTORY_WINDOW_SET = 1334, MSG_CTL_HISTORY_WINDOW = 1335,
  MSG_LINE_STYLE_SET = 607, MSG_LINE_STYLE = 608, MSG_LINE_HORIZONTAL_SET = 581, MSG_LINE_HORIZONTAL = 582,
  MSG_LINE_COLOUR1_SET = 610, MSG_LINE_COLOUR1 = 611, MSG_LINE_COLOUR2_SET = 612, MSG_LINE_COLOUR2 = 613,
  MSG_LINE_WORD_SET = 577, MSG_LINE_WORD = 578, MSG_LINE_WIDTH_SET = 575, MSG_LINE_WIDTH = 576,
  MSG_IMAGE_SIZE = 725, MSG_IMAGE_GROWTH = 726, MSG_IMAGE_FLAGS = 727, MSG_IMAGE_CREATE = 728,
  MSG_IMAGE_DESTROY = 729, MSG_IMAGE_ADD_NAME = 730, MSG_DRAG_BEGIN = 731, MSG_DRAG_TARGET_SET = 732,
  MSG_DRAG_ENTER = 733, MSG_DRAG_MOVE = 734, MSG_DRAG_LEAVE = 735, MSG_DRAG_END = 736, MSG_DRAG_TARGET = 737,
  MSG_IMAGE_LIST = 652,
  MSG_BAR_DATA_SET = 738, MSG_BAR_DATA = 739, MSG_BAR_TIP_SET = 740, MSG_BAR_TIP = 741,
  MSG_BAR_BITMAP_SET = 743, MSG_BAR_BITMAP = 744, MSG_BAR_STYLE_SET = 745, MSG_BAR_STYLE = 746,
  MSG_BAR_STD_SET = 871, MSG_BAR_STD = 872, MSG_BAR_NOTIFY = 723,
};

// The words; null for a null object or a record too small to hold them.
GUI_HISTORY_T* guiHistoryOf(OBJECT_T* object);
GUI_BUTTON_BAR_T* guiButtonBarOf(OBJECT_T* object);
GUI_IMAGE_LIST_T* guiImageListOf(OBJECT_T* object);

// The history: adds a text (sorted by byte value, never twice); name n
// from 0 ("" past the end); the names near `text` as a block (a 32-bit
// count of the bytes that follow, then the names, each ending in a zero
// byte), owned by the history until the next call, null when none.
void guiHistoryAdd(OBJECT_T* object, const char* text);
const char* guiHistoryName(OBJECT_T* object, int32_t n);
const char* guiHistoryNear(OBJECT_T* object, const char* text);
// Frees the history's texts.
void guiHistoryFree(OBJECT_T* object);

// The item whose control is `control`, else `otherwise` (a notice names its
// control; the control's identifier is the object's).
int32_t guiItemOfControl(OBJECT_T* object, HWND control, int32_t otherwise);
// The strings a bar gives its tool bar: empty when no item has a text, else
// a blank text, then each item text, each ending in a zero byte, and one
// zero byte more.
std::string guiBarStringsBlock(OBJECT_T* object);
// The tool-tip text of button-bar item n ("" for none or a missing item).
const char* guiBarTipText(OBJECT_T* object, int32_t item);

int32_t MXCONTROLHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXBUTTONHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXPUSHBUTTONHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXCHECKBOXHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXRADIOBUTTONHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXTRISTATEHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXBTNBARHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXLINECONTROLHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXGROUPBOXHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXIMAGELISTHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
