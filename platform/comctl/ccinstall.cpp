// The common controls' window procedures and COMCTL32's exports.
#include "platform/comctl/commctrl.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/userinput.h"

namespace {

// A standard strip is drawn the first time it is looked for.
template <UINT ID>
void addStrip() {
  // The deferred callback takes no arguments, so the strip's ID is a template parameter and the
  // module is looked up again when the callback runs.
  if (HMODULE self = GetModuleHandleA("COMCTL32")) {
    std::vector<uint8_t> dib = ccStandardStripDib(ID);
    platModuleAddResource(self, MAKEINTRESOURCEA(RT_BITMAP_ID), MAKEINTRESOURCEA(CC_STRIP_RESOURCE + ID), 0,
                          dib.data(), DWORD(dib.size()));
  }
}

// Each row pairs an export name with the function's address. The install call takes the count from
// the array's size, so a new row needs no other change there.
const PLAT_EXPORT_T COMCTL32_EXPORTS[] = {
    {"InitCommonControls", reinterpret_cast<void*>(&InitCommonControls)},
    {"InitCommonControlsEx", reinterpret_cast<void*>(&InitCommonControlsEx)},
    {"ImageList_Create", reinterpret_cast<void*>(&ImageList_Create)},
    {"ImageList_Destroy", reinterpret_cast<void*>(&ImageList_Destroy)},
    {"ImageList_Add", reinterpret_cast<void*>(&ImageList_Add)},
    {"ImageList_AddMasked", reinterpret_cast<void*>(&ImageList_AddMasked)},
    {"ImageList_ReplaceIcon", reinterpret_cast<void*>(&ImageList_ReplaceIcon)},
    {"ImageList_Remove", reinterpret_cast<void*>(&ImageList_Remove)},
    {"ImageList_GetImageCount", reinterpret_cast<void*>(&ImageList_GetImageCount)},
    {"ImageList_SetImageCount", reinterpret_cast<void*>(&ImageList_SetImageCount)},
    {"ImageList_GetIconSize", reinterpret_cast<void*>(&ImageList_GetIconSize)},
    {"ImageList_SetBkColor", reinterpret_cast<void*>(&ImageList_SetBkColor)},
    {"ImageList_GetBkColor", reinterpret_cast<void*>(&ImageList_GetBkColor)},
    {"ImageList_Draw", reinterpret_cast<void*>(&ImageList_Draw)},
    {"ImageList_DrawEx", reinterpret_cast<void*>(&ImageList_DrawEx)},
    {"ImageList_GetIcon", reinterpret_cast<void*>(&ImageList_GetIcon)},
    {"ImageList_LoadImageA", reinterpret_cast<void*>(&ImageList_LoadImageA)},
    {"ImageList_BeginDrag", reinterpret_cast<void*>(&ImageList_BeginDrag)},
    {"ImageList_DragEnter", reinterpret_cast<void*>(&ImageList_DragEnter)},
    {"ImageList_DragMove", reinterpret_cast<void*>(&ImageList_DragMove)},
    {"ImageList_DragLeave", reinterpret_cast<void*>(&ImageList_DragLeave)},
    {"ImageList_EndDrag", reinterpret_cast<void*>(&ImageList_EndDrag)},
};
}  // namespace

// Connects the control classes to their window procedures, registers the standard bitmap strips
// and then publishes the exports. The strips are only announced here; their pixels are built by
// addStrip on first use, which keeps installation cheap.
void platComctlInstall() {
  platUserSetSystemClassProc(UPDOWN_CLASSA, ccUpDownProc);
  platUserSetSystemClassProc(WC_HEADERA, ccHeaderProc);
  platUserSetSystemClassProc(WC_TABCONTROLA, ccTabProc);
  platUserSetSystemClassProc(TOOLTIPS_CLASSA, ccToolTipProc);
  platUserSetSystemClassProc(TOOLBARCLASSNAMEA, ccToolbarProc);
  // Without a module handle the strips are skipped, but the window procedures and exports are
  // still registered.
  if (HMODULE self = GetModuleHandleA("COMCTL32")) {
    struct STRIP_T {
      UINT id;
      void (*build)();
    };
    // The ID in a row and the template argument beside it must be the same. The resource is
    // deferred under CC_STRIP_RESOURCE plus the row's ID, and addStrip adds it under
    // CC_STRIP_RESOURCE plus its own; if they differed, the built strip would land under another
    // name than the one asked for.
    for (const STRIP_T& s : {STRIP_T{IDB_STD_SMALL_COLOR, addStrip<IDB_STD_SMALL_COLOR>},
                             STRIP_T{IDB_STD_LARGE_COLOR, addStrip<IDB_STD_LARGE_COLOR>},
                             STRIP_T{IDB_VIEW_SMALL_COLOR, addStrip<IDB_VIEW_SMALL_COLOR>},
                             STRIP_T{IDB_VIEW_LARGE_COLOR, addStrip<IDB_VIEW_LARGE_COLOR>}})
      platModuleDeferResource(self, MAKEINTRESOURCEA(RT_BITMAP_ID), MAKEINTRESOURCEA(CC_STRIP_RESOURCE + s.id), s.build);
  }
  platModuleAddExports("COMCTL32", COMCTL32_EXPORTS, sizeof COMCTL32_EXPORTS / sizeof COMCTL32_EXPORTS[0]);
}

// The classes are in place as soon as the window layer is; nothing is left to do.
void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // Only the pointer and the structure size are checked. Which classes the caller asks for makes
  // no difference, since platComctlInstall sets their procedures without waiting for this call. A
  // null pointer gives FALSE.
  return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
