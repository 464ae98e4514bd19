// The GUI class table: the built-in Windows GUI and integration classes 28
// to 126, added to the object system's class table at every program start
// (after its static classes 0 to 27, before the program's own) always in the
// same order, so that their numbers never change.
//
// Each class is a copy of its superclass whose handler is the one bound to
// its handler name (clsFindHandler): a name whose handler is not built yet
// keeps the superclass's, a name the handler-name table does not hold
// (classes 64, 66 and 99 to 104) answers every message with 0. Its default
// text and background colours are Windows system colours (4096 + the colour
// index) while the settings frame's USEWINDOWSCOLORS is on, else 0.
#pragma once
#include <cstdint>

enum : int32_t {
  GUI_FIRST_CLASS = 28, GUI_LAST_CLASS = 126,
  GUI_DESKTOP_CLASS = 34,         // the desktop object
  GUI_PUSHBUTTON_CLASS = 38,
  GUI_SYSMENU_CLASS = 56,         // system-menu child objects of dialogs
  GUI_SYSTEM_COLOUR = 4096,       // a colour word naming a Windows system colour
  GUI_ERR_CLASS_NUMBER = 999,     // a class landed on another number than its own
};

// Adds the classes; answers the last class number (126). A class that lands
// on another number raises error 999 and the rest are added all the same.
int32_t guiRegisterClasses();
// The class of the system-menu child objects of dialogs (56).
int32_t guiGetSysMenuClass();
