// Loading Comlatch and exchanging the tables (see combridge.h).
#include "runtime/integration/com/combridge.h"

#include "mxerror.h"
#include "platform/com/comclass.h"
#include "platform/com/ole/ole.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/winuser.h"
#include "vmstate.h"

// Counts uses so that only the first load and the last matching unload touch COM and the module
// handle; uses in between just move the count, and the table filled by the library's init function
// serves them all.
COM_BRIDGE_STATE_T comBridge{};

void comLoadBridge() {
  if (comBridge.useCount++ != 0) return;
  CoInitialize(nullptr);
  HINSTANCE module = CoLoadLibrary(const_cast<LPOLESTR>(u"COMLATCH.DLL"), TRUE);
  // A missing module and a missing export both leave init null, so one failure path covers both.
  auto init = module ? reinterpret_cast<COMLATCH_INIT_FN>(GetProcAddress(module, "comlatchInit")) : nullptr;
  if (!init) {
    MessageBoxA(0, "Cannot find COMLATCH.DLL", "Failure", MB_OK);
    vm.stop = 1;
    errAbort();
  }
  comBridge.module = module;
  COM_SITE_CALLBACKS_T callbacks = comSiteCallbacks();
  init(&comBridge.table, &callbacks);
}

void comUnloadBridge() {
  if (comBridge.useCount <= 0) return;   // a drop without a use changes nothing
  if (--comBridge.useCount != 0) return;
  comBridge.module = 0;
  CoUninitialize();
}
