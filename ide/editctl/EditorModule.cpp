/*
 * Joins the editor's creatable classes to the generic in-process server code: the exports pass
 * SERVER, which carries the class table and the lock functions, to the inproc helpers.
 */
#include "ide/editctl/EditorModule.h"

#include <atomic>

#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorList.h"
#include "ide/editctl/EditorPosition.h"
#include "ide/editctl/EditorRange.h"
#include "platform/com/inprocserver.h"
#include "platform/wintypes/winerror.h"

namespace editctl {

// CreateObject default-constructs its class, so a row needs a class with a default constructor;
// one that needs an argument, as EditorWordCursor needs its editor, can't be listed.
const ClassRow CLASS_TABLE[] = {
    {&CLSID_EditorRange, "EditorRange", CreateObject<EditorRange>},
    {&CLSID_EditorPosition, "EditorPosition", CreateObject<EditorPosition>},
    {&CLSID_EditorList, "EditorList", CreateObject<EditorList>},
};
const uint32_t CLASS_COUNT = uint32_t(sizeof CLASS_TABLE / sizeof CLASS_TABLE[0]);

namespace {
// Atomic, since objects may be made and released on different threads.
std::atomic<uint32_t> moduleLocks{0};

// The exports use this library's own table and lock count: a host that
// loads another server exporting the same names must not reach that one's.
const INPROC_SERVER_T SERVER = {"VXEDITCTL.DLL", "Vxeditctl.", ".12.0", "Apartment",
                                CLASS_TABLE,     &CLASS_COUNT, ModuleLock, ModuleUnlock};
}  // namespace

void ModuleLock() { ++moduleLocks; }
void ModuleUnlock() { --moduleLocks; }
uint32_t ModuleLockCount() { return moduleLocks; }

}  // namespace editctl

using namespace editctl;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

// One live EditorRange holds the count at 1 through its lock_, which gives S_FALSE and keeps the
// library loaded.
extern "C" HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }
extern "C" HRESULT DllRegisterServer() { return inprocRegister(SERVER); }
extern "C" HRESULT DllUnregisterServer() {
  inprocUnregister(SERVER);
  return S_OK;
}
