// What the runtime library does as a module and what the window layer needs
// before a program runs: the library's attach and detach, the GUI start-up
// and its exit handlers, the system-menu template and small process services.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"
#include "sysservices.h"

struct SYS_OS_VERSION_T {
  uint8_t win32s, windows9x, ntFamily, major5;
  uint32_t major, minor, build;
};
extern SYS_OS_VERSION_T sysOsVersion;

enum : int32_t {
  SYS_REGISTERED_MESSAGES = 7,
  SYS_MENU_TEMPLATE_SIZE = 896,
  SYS_FILE_HANDLES = 240,
  SYS_TEXT_BUFFER_SIZE = 1024,
  SYS_CRITICAL_TEXT_MAX = 4095,
};

// "MXM_APP_START", "MXM_APP_FINISH", "MXM_GET_INKEY", "MXM_SET_INKEY",
// "MXM_KILL_SENTINEL", "MXM_START_SENTINEL", "MXM_DATA_CHANGE_SENTINEL".
extern const char* const sysRegisteredMessageNames[SYS_REGISTERED_MESSAGES];
extern UINT sysRegisteredMessages[SYS_REGISTERED_MESSAGES];
void sysRegisterMessages();

extern HICON sysProgramIcon;
extern SYS_MENU_ITEM_T* sysMenuTemplate;   // SYS_MENU_TEMPLATE_SIZE bytes, 0 when not loaded
extern int32_t sysMenuTemplateCount;
extern char* sysTextBuffer;                  // the text-output conversion buffer

// Reads the platform's version; 0 on Win32s (never on this platform).
int32_t sysProcessAttach();
int32_t sysLoadSystemMenuTemplate();
void sysGuiExit();
void sysFreeUiTables();
// String resource 30000 + number, then " " and the extra text when given.
void sysFatalErrorBox(int32_t number, const char* extra);
int32_t sysTestBit(const void* bytes, int32_t index);
HMODULE sysGetProcessModule();
int32_t sysReturnTrue();
