// The tab dialog (71), the scroll bars (58 vertical, 59 horizontal) and the
// rubber band (60).
//
// Record words (read only through the accessors, which answer null for a
// record too small to hold them):
//   tab dialog   GUI_TAB_DIALOG_T behind the menu words (384): 392 bytes;
//                its item list lies at 288 as for every list
//   scroll bar   GUI_SCROLL_BAR_T behind the base record (288): 312 bytes,
//                so the window words, units and control words are absent
//   rubber band  GUI_RUBBER_BAND_T in the window words (288) of the
//                380-byte GUI record: the band has no window of its own
#pragma once
#include <cstdint>

#include "objects.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/winctlprocs.h"

struct GUI_TAB_DIALOG_T {
  int32_t tabData;                // 738 / 739, kept for the program
  int32_t imageListObject;        // 742: the image-list object of the tabs' images, 0 none
};
struct GUI_SCROLL_BAR_T {
  int32_t scrollMin, scrollMax;   // 522 / 521
  int32_t scrollPos;              // 565 while there is no window
  int32_t pageStep, lineStep;     // 524 / 523, 526 / 525
  int32_t docked;                 // 571 / 572
};
struct GUI_RUBBER_BAND_T {
  int32_t bandX, bandY, bandWidth, bandHeight;   // 997, 998
  int32_t bandHitMode;                           // 999: the frames' inside mode
  int32_t bandFlags;                             // 1000: the frames' flags
  int32_t bandMinWidth, bandMinHeight;           // 1001
  int32_t bandParentCheck;                       // 1002: 991 clears only for another parent
};

enum : int32_t {
  GUI_TAB_DIALOG_OFFSET = GUI_MENU_RECORD_SIZE,
  GUI_TAB_DIALOG_RECORD_SIZE = GUI_TAB_DIALOG_OFFSET + int32_t(sizeof(GUI_TAB_DIALOG_T)),
  GUI_SCROLL_BAR_OFFSET = 288,
  GUI_SCROLL_BAR_RECORD_SIZE = GUI_SCROLL_BAR_OFFSET + int32_t(sizeof(GUI_SCROLL_BAR_T)),
  GUI_RUBBER_BAND_OFFSET = GUI_FIELDS_OFFSET,
  GUI_RUBBER_BAND_RECORD_SIZE = GUI_OBJECT_RECORD_SIZE,
};
static_assert(GUI_TAB_DIALOG_RECORD_SIZE == 392, "the tab dialog's record is 392 bytes");
static_assert(GUI_SCROLL_BAR_RECORD_SIZE == 312, "the scroll bar's record is 312 bytes");
static_assert(GUI_RUBBER_BAND_OFFSET + int32_t(sizeof(GUI_RUBBER_BAND_T)) <= GUI_RECORD_WITH_FIELDS,
              "the rubber band's words fit the window words");

enum : int32_t {
  MSG_TAB_UNDER_MOUSE = 206, MSG_TAB_PAGE_PARENT = 580, MSG_TAB_NOTIFY = 723,
  MSG_TAB_DATA_SET = 738, MSG_TAB_DATA = 739, MSG_TAB_TIP_SET = 740, MSG_TAB_TIP = 741,
  MSG_TAB_IMAGES_SET = 742, MSG_TAB_IMAGE_SET = 743, MSG_TAB_IMAGE = 744,
  MSG_TAB_FIT = 747, MSG_TAB_PLACE_PAGE = 748,

  MSG_SB_RANGE_SET = 522, MSG_SB_PAGE_SET = 524, MSG_SB_LINE_SET = 526,
  MSG_SB_DOCK_SET = 571, MSG_SB_DOCKED = 572, MSG_SB_HSCROLL_EVENT = 592,

  MSG_BAND_REMOVE = 989, MSG_BAND_ADD = 990, MSG_BAND_ADD_CHECKED = 991, MSG_BAND_WINDOW = 992,
  MSG_BAND_ONLY_WINDOW = 993, MSG_BAND_COUNT = 994, MSG_BAND_RECT = 995, MSG_BAND_PLACE = 996,
  MSG_BAND_POS_SET = 997, MSG_BAND_SIZE_SET = 998, MSG_BAND_HIT_MODE_SET = 999, MSG_BAND_FLAGS_SET = 1000,
  MSG_BAND_MIN_SET = 1001, MSG_BAND_PARENT_CHECK_SET = 1002,
  MSG_BAND_DONE = 1594, MSG_BAND_GONE = 1595,
};

GUI_TAB_DIALOG_T* guiTabDialogOf(OBJECT_T* object);
GUI_SCROLL_BAR_T* guiScrollBarOf(OBJECT_T* object);
GUI_RUBBER_BAND_T* guiRubberBandOf(OBJECT_T* object);
// The shown tool-tip text of tab item n ("" for none or a missing item).
const char* guiTabTipText(OBJECT_T* object, int32_t item);

int32_t MXTABDIALOGHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXSCROLLBARHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXHORZSCROLLBARHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXRUBBERBANDHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
