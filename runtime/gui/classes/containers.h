// The containers: GUI objects that hold other GUI objects (31), dialogs and
// MDI children (32), panels and MDI frames (33), tool panels (68), the MDI
// client (74) and the desktop (34). A container owns the units its
// children are placed in, passes size changes on to anchored children and,
// at the top, owns the application's top-level windows.
//
// Record words behind the window fields and units (GUI_WINDOW_FIELDS_T,
// GUI_UNITS_T): the icons, border style (frameKind), system-menu object,
// MDI client window and the client-area insets live in the window fields
// the window procedures read; the rest follows here.
#pragma once
#include <cstdint>

#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wingeom.h"

struct GUI_CONTAINER_T {
  int32_t menuObject;             // the menu bar object (0: none)
  RECT savedRect;                 // emptied at creation
  int32_t windowState;            // 0 normal, 1 minimised, 2 maximised
  int32_t activeMenuObject;       // the menu object last given to the MDI client
  int32_t mdiFlag;                // a dialog is an MDI child, a panel an MDI frame
  int32_t toolWindow;             // 1 for tool panels
  int32_t panelWord;              // kept for the program (1358/1359)
};
enum : int32_t {
  GUI_CONTAINER_OFFSET = GUI_RECORD_WITH_UNITS,
  GUI_CONTAINER_RECORD_SIZE = GUI_CONTAINER_OFFSET + int32_t(sizeof(GUI_CONTAINER_T)),
  GUI_DESKTOP_RECORD_SIZE = 412,
  GUI_DIALOG_STYLE = int32_t(0x400000),
  GUI_PANEL_STYLE = int32_t(0x96CF0000u),
  GUI_CONTAINER_STYLE = 0x56000000,
  // Messages the containers share with their callers.
  MSG_SCALE_MODE_SET = 469, MSG_SCALE_MODE_GET = 470, MSG_UNITS_SET = 504,
  MSG_BORDER_GET = 505, MSG_BORDER_SET = 506, MSG_STATE_GET = 517, MSG_STATE_SET = 518,
  MSG_MDI_SET = 768, MSG_MDI_GET = 769, MSG_CLIENT_SIZE = 1336,
  MSG_PRIVATE_SYSCOMMAND = 1135,  // window message: (0, address of {message, wParam, lParam})
  MSG_IN_PLACE_FRAME = 1379,
};
static_assert(sizeof(GUI_CONTAINER_T) == 40, "ten words");

// The container words; null when the object's record does not hold them.
GUI_CONTAINER_T* guiContainerOf(OBJECT_T* object);
// Sets the scaling mode and its units; in mode 3 the units are the client size.
void guiSetScaleMode(OBJECT_T* object, int32_t mode);
// 603 (mode) with the container as origin: the children re-apply their geometry.
void guiRescaleChildren(OBJECT_T* object, int32_t mode);

int32_t MXGUICONTAINERHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXDIALOGHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// The dialog body: class 32 and, through the panel body, the panels.
int32_t guiDialogBody(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// The panel body, shared by panels, tool panels, the desktop and the
// command-bar frame: what it does not answer goes to the dialog body.
int32_t panelCommonHandler(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXPANELHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXTOOLPANELHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXMDICLIENTHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t MXDESKTOPHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
