// Services of the window layer and the operating-system layer that the
// environment commands use: the printer set-up dialog, icons, the runtime's
// window-class table, the GUI default of new windows, drag capture, the
// notification switch, external functions and DDE service names.
#pragma once
#include <cstdint>

enum : uint32_t {
  GUI_CLASS_ENTRY_SIZE = 28,     // bytes of one window-class table entry
  GUI_CLASS_COUNT = 33,          // entries of the table
  GUI_CLASS_PROC_FIELD = 2,      // the window-procedure field (third 32-bit word)
};

// The printer set-up dialog for the named printer (empty: the default) in
// mode 4 or 5; its answer (0: cancelled), 1 when no printer is configured.
int32_t sysPrintSetupDialog(const char* printer, int32_t mode);
// Icons in an icon file; 0 for none or another kind of file.
int32_t sysIconCount(const char* file);
// Entry i of the window-class table (GUI_CLASS_ENTRY_SIZE bytes, a
// WINCLASS_DEF_T of runtime/gui/winclass.h), null outside.
uint8_t* guiWindowClassEntry(int32_t index);
void sysSetWindowDefault(int32_t value);   // -1 restores the start-up value
int32_t sysGetWindowDefault();
void winSetDragCapture(int32_t flag);
int32_t winGetDragCapture();
void sysSetNotifyFlag(int32_t flag);
int32_t sysGetNotifyFlag();

// Registers (flags 5) or unregisters (flags 2) a DDE service name; answers
// whether the name is registered afterwards.
int32_t commDdeNameService(const char* name, int32_t flags);
bool commDdeNameRegistered(const char* name);

// The program's own registry section looked for at load time, "" when absent.
const char* sysProgramSectionName();
void sysSetProgramSectionName(const char* name);
