// The runtime library as a module (attach and detach), the GUI start-up that
// the runtime's start-up calls first, the exit handlers that undo it, and
// small process services of the same family.
#include "sysstartup.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "mxerror.h"
#include "mxrun.h"
#include "platform/gdi/wingdi.h"
#include "platform/module/module.h"
#include "platform/module/winmodule.h"
#include "platform/user/winuser.h"
#include "platform/version/winversion.h"
#include "runtime/gui/winclass.h"
#include "sysextern.h"
#include "sysshm.h"
#include "sysstubs.h"
#include "sysui.h"

// The fatal-error box of the error system.
void sysShowFatalError(int number, const char* extra);

SYS_OS_VERSION_T sysOsVersion;
const char* const sysRegisteredMessageNames[SYS_REGISTERED_MESSAGES] = {
    "MXM_APP_START",     "MXM_APP_FINISH",     "MXM_GET_INKEY",           "MXM_SET_INKEY",
    "MXM_KILL_SENTINEL", "MXM_START_SENTINEL", "MXM_DATA_CHANGE_SENTINEL",
};
UINT sysRegisteredMessages[SYS_REGISTERED_MESSAGES];
HICON sysProgramIcon;
SYS_MENU_ITEM_T* sysMenuTemplate;
int32_t sysMenuTemplateCount;
char* sysTextBuffer;

namespace {
const char PROGRAM_ICON[] = "mxrun";
const char SYSTEM_MENU_MODULE[] = "USER32.DLL";
enum : int32_t { SYSTEM_MENU_RESOURCE = 1, FATAL_ENTRY_BASE = 30000, FATAL_ENTRY_MAX = 127 };

void readVersion() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return;
  sysOsVersion.win32s = info.dwPlatformId == VER_PLATFORM_WIN32s;
  sysOsVersion.windows9x = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  sysOsVersion.ntFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  sysOsVersion.major = info.dwMajorVersion;
  sysOsVersion.minor = info.dwMinorVersion;
  sysOsVersion.build = info.dwBuildNumber;
  sysOsVersion.major5 = info.dwMajorVersion == 5;
}

// The C library's limit on open files, raised to what the runtime needs.
void askForFileHandles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(SYS_FILE_HANDLES)) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= rlim_t(SYS_FILE_HANDLES)
                       ? rlim_t(SYS_FILE_HANDLES) : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Only the shared library runs the shutdown list at detach: a program that
// links the runtime statically ends its run through the runtime's entry.
bool asModule;

__attribute__((constructor)) void libraryAttach() {
  char path[4096];
  if (platModulePathOf(reinterpret_cast<const void*>(&libraryAttach), path, sizeof path)) {
    const char* name = std::strrchr(path, '/');
    asModule = std::strstr(name ? name + 1 : path, "libvexcore") != nullptr;
  }
  sysProcessAttach();   // the platform is never Win32s: the library always loads
}

__attribute__((destructor)) void libraryDetach() {
  if (asModule) shutRunHandlers();
}
}  // namespace

int32_t sysProcessAttach() {
  readVersion();
  return sysOsVersion.win32s ? 0 : 1;
}

void sysRegisterMessages() {
  for (int32_t i = 0; i < SYS_REGISTERED_MESSAGES; ++i)
    sysRegisteredMessages[i] = RegisterWindowMessageA(sysRegisteredMessageNames[i]);
}

int32_t sysLoadSystemMenuTemplate() {
  sysRegisterMessages();
  if (!sysMenuTemplate) {
    sysMenuTemplate = static_cast<SYS_MENU_ITEM_T*>(std::calloc(1, SYS_MENU_TEMPLATE_SIZE));
    if (!sysMenuTemplate) return 0;
  }
  std::memset(sysMenuTemplate, 0, SYS_MENU_TEMPLATE_SIZE);
  sysMenuTemplateCount = 0;
  // The platform is of the NT family: the template is copied from the first
  // pop-up of USER32's menu 1.
  sysMenuTemplateCount = sysMenuLoadFromLibrary(SYSTEM_MENU_MODULE, MAKEINTRESOURCEA(SYSTEM_MENU_RESOURCE), 0,
                                                sysMenuTemplate, SYS_MENU_TEMPLATE_SIZE);
  // The runtime's shared data block; its failure has been shown.
  if (!sysShmAttach()) return 0;
  shutAddHandler(sysFreeUiTables);
  return 1;
}

int sysGuiStartup() {
  readVersion();
  askForFileHandles();
  // The common controls are part of the platform's USER layer: nothing to
  // initialise.
  sysProgramIcon = LoadIconA(GetModuleHandleA(nullptr), PROGRAM_ICON);
  sysRegisterMessages();
  int32_t ok = winEnsureClasses() && sysLoadSystemMenuTemplate() && sysInitSettings(0);
  shutAddHandler(sysGuiExit);
  return ok ? 1 : 0;
}

void sysGuiExit() {
  winUnregisterClasses();
  if (sysProgramIcon) DestroyIcon(sysProgramIcon);
  sysProgramIcon = 0;
  extUnloadAll();
  sysPopSettings();
}

void sysFreeUiTables() {
  std::free(sysMenuTemplate);
  sysMenuTemplate = nullptr;
  sysMenuTemplateCount = 0;
  std::free(sysTextBuffer);
  sysTextBuffer = nullptr;
  sysShmViewsFree();
  sysShmMappingsFree();
}

void sysFatalErrorBox(int32_t number, const char* extra) { sysShowFatalError(number, extra); }

int32_t sysTestBit(const void* bytes, int32_t index) {
  if (!bytes || index < 0) return 0;
  return (static_cast<const uint8_t*>(bytes)[index / 8] >> (index % 8)) & 1;
}

HMODULE sysGetProcessModule() { return GetModuleHandleA(nullptr); }
int32_t sysReturnTrue() { return 1; }
