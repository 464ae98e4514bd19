// The common controls' window procedures and COMCTL32's exports.
#include "platform/comctl/commctrl.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/userinput.h"

namespace {
void addExport(const char* name, void* address) { platModuleAddExport("COMCTL32", name, address); }
#define VX_COMCTL_EXPORT(f) addExport(#f, reinterpret_cast<void*>(&f))

// A standard strip is drawn the first time it is looked for.
template <UINT ID>
void addStrip() {
  if (HMODULE self = GetModuleHandleA("COMCTL32")) {
    std::vector<uint8_t> dib = ccStandardStripDib(ID);
    platModuleAddResource(self, MAKEINTRESOURCEA(RT_BITMAP_ID), MAKEINTRESOURCEA(CC_STRIP_RESOURCE + ID), 0,
                          dib.data(), DWORD(dib.size()));
  }
}
}  // namespace

void platComctlInstall() {
  platUserSetSystemClassProc(UPDOWN_CLASSA, ccUpDownProc);
  platUserSetSystemClassProc(WC_HEADERA, ccHeaderProc);
  platUserSetSystemClassProc(WC_TABCONTROLA, ccTabProc);
  platUserSetSystemClassProc(TOOLTIPS_CLASSA, ccToolTipProc);
  platUserSetSystemClassProc(TOOLBARCLASSNAMEA, ccToolbarProc);
  if (HMODULE self = GetModuleHandleA("COMCTL32")) {
    struct STRIP_T {
      UINT id;
      void (*build)();
    };
    for (const STRIP_T& s : {STRIP_T{IDB_STD_SMALL_COLOR, addStrip<IDB_STD_SMALL_COLOR>},
                             STRIP_T{IDB_STD_LARGE_COLOR, addStrip<IDB_STD_LARGE_COLOR>},
                             STRIP_T{IDB_VIEW_SMALL_COLOR, addStrip<IDB_VIEW_SMALL_COLOR>},
                             STRIP_T{IDB_VIEW_LARGE_COLOR, addStrip<IDB_VIEW_LARGE_COLOR>}})
      platModuleDeferResource(self, MAKEINTRESOURCEA(RT_BITMAP_ID), MAKEINTRESOURCEA(CC_STRIP_RESOURCE + s.id), s.build);
  }
  VX_COMCTL_EXPORT(InitCommonControls);
  VX_COMCTL_EXPORT(InitCommonControlsEx);
  VX_COMCTL_EXPORT(ImageList_Create);
  VX_COMCTL_EXPORT(ImageList_Destroy);
  VX_COMCTL_EXPORT(ImageList_Add);
  VX_COMCTL_EXPORT(ImageList_AddMasked);
  VX_COMCTL_EXPORT(ImageList_ReplaceIcon);
  VX_COMCTL_EXPORT(ImageList_Remove);
  VX_COMCTL_EXPORT(ImageList_GetImageCount);
  VX_COMCTL_EXPORT(ImageList_SetImageCount);
  VX_COMCTL_EXPORT(ImageList_GetIconSize);
  VX_COMCTL_EXPORT(ImageList_SetBkColor);
  VX_COMCTL_EXPORT(ImageList_GetBkColor);
  VX_COMCTL_EXPORT(ImageList_Draw);
  VX_COMCTL_EXPORT(ImageList_DrawEx);
  VX_COMCTL_EXPORT(ImageList_GetIcon);
  VX_COMCTL_EXPORT(ImageList_LoadImageA);
  VX_COMCTL_EXPORT(ImageList_BeginDrag);
  VX_COMCTL_EXPORT(ImageList_DragEnter);
  VX_COMCTL_EXPORT(ImageList_DragMove);
  VX_COMCTL_EXPORT(ImageList_DragLeave);
  VX_COMCTL_EXPORT(ImageList_EndDrag);
}

// The classes are in place as soon as the window layer is; nothing is left to do.
void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
