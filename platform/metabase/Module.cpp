// The exports of the in-process server METABASE.DLL: the class objects of
// the metabase and application administration classes, whether it may be
// unloaded, and its self-registration.
#include "platform/com/inprocserver.h"
#include "platform/metabase/mbclasses.h"

namespace {
const INPROC_CLASS_T CLASS_TABLE[] = {
    {&CLSID_MSAdminBase, "AdminBase", mbCreateAdminBase},
    {&CLSID_WamAdmin, "WamAdmin", mbCreateWamAdmin},
};
const std::uint32_t CLASS_COUNT = 2;

const INPROC_SERVER_T SERVER = {"METABASE.DLL", "Metabase.", ".1", "Both",
                                CLASS_TABLE,    &CLASS_COUNT, mbModuleLock, mbModuleUnlock};
}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" HRESULT DllCanUnloadNow() { return mbModuleLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT DllRegisterServer() { return inprocRegister(SERVER); }

extern "C" HRESULT DllUnregisterServer() {
  inprocUnregister(SERVER);
  return S_OK;
}
