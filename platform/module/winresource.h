// Resources of modules: the program file's ".rsrc" section, and resources
// that the platform layers build in (a pseudo-module's, or any module's).
// A found resource is an HRSRC valid with its own module only; loading it
// answers its address, which stays valid while the module is loaded.
#pragma once
#include "platform/wintypes/wintypes.h"

enum : WORD {
  RT_CURSOR_ID = 1, RT_BITMAP_ID = 2, RT_ICON_ID = 3, RT_MENU_ID = 4, RT_DIALOG_ID = 5,
  RT_STRING_ID = 6, RT_ACCELERATOR_ID = 9, RT_RCDATA_ID = 10, RT_GROUP_CURSOR_ID = 12,
  RT_GROUP_ICON_ID = 14, RT_VERSION_ID = 16,
  LANG_NEUTRAL_ID = 0,
};
inline const LPCSTR RT_BITMAP = MAKEINTRESOURCEA(RT_BITMAP_ID);
inline const LPCSTR RT_ICON = MAKEINTRESOURCEA(RT_ICON_ID);
inline const LPCSTR RT_MENU = MAKEINTRESOURCEA(RT_MENU_ID);
inline const LPCSTR RT_DIALOG = MAKEINTRESOURCEA(RT_DIALOG_ID);
inline const LPCSTR RT_STRING = MAKEINTRESOURCEA(RT_STRING_ID);
inline const LPCSTR RT_RCDATA = MAKEINTRESOURCEA(RT_RCDATA_ID);
inline const LPCSTR RT_GROUP_ICON = MAKEINTRESOURCEA(RT_GROUP_ICON_ID);

// Names and types are numbers (MAKEINTRESOURCEA, or text "#123") or texts
// compared without regard to case. Any language, the neutral one first;
// 0 with ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// One language (or the neutral one); ERROR_RESOURCE_LANG_NOT_FOUND.
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);   // the data's address, 0 on failure
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);                          // nothing to free: FALSE
// String `id` of the module's string table in the ANSI code page, cut to
// bufferMax - 1 bytes and terminated; the bytes copied, 0 when there is none.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

// Builds a resource into a module (the data is copied); false for a stale
// module or a bad name.
bool platModuleAddResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size);
// Has `build` run (once, outside every module lock) the first time a resource
// of that type and name is looked for in the module: for a resource that is
// costly to make and seldom used. `build` adds it with platModuleAddResource,
// or adds nothing and the resource is not there. False as for that call.
bool platModuleDeferResource(HMODULE module, LPCSTR type, LPCSTR name, void (*build)());
