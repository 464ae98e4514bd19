// The built-in window classes 28 to 126, added to the class table at every
// program start in a fixed order so that their numbers never change.
#pragma once
#include <cstdint>

enum : int32_t {
  GUI_FIRST_CLASS = 28, GUI_LAST_CLASS = 126, GUI_DESKTOP_CLASS = 34,
  GUI_ERR_CLASS_NUMBER = 999,     // a class landed on another number than its own
};

// Adds the classes; answers the last class number (126). Until the window
// layer's handlers exist each class keeps its superclass's handler.
int32_t guiRegisterClasses();
