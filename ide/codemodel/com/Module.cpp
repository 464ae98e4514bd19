/*
 * Serves the library's exports by passing one SERVER descriptor to the in-process server helpers,
 * which ties the class table to this library's own lock count. Loading the library also registers
 * the component's records, through a static initializer. ReportError leaves an error object for
 * the calling thread and answers DISP_E_EXCEPTION on every path, so a caller can return its result
 * directly.
 */
#include "com/Module.h"

#include <atomic>
#include <string>

#include "com/ComError.h"
#include "com/ComRecords.h"
#include "platform/com/classreg.h"
#include "platform/com/errorinfo.h"
#include "platform/com/inprocserver.h"
#include "platform/wintypes/winerror.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {
std::atomic<std::uint32_t> moduleLocks{0};

// The component's records are known from the moment the library is loaded.
const HRESULT recordsAtLoad = cds::RegisterComponentRecords();

// The exports use this library's own table and lock count, never another
// server's that a host also loads.
const INPROC_SERVER_T SERVER = {"CODEMERE.DLL", "Codemere.", ".12.0", "Apartment",
                                CLASS_TABLE,    &CLASS_COUNT, ModuleLock, ModuleUnlock};
}  // namespace

const ClassRow* FindClass(REFCLSID clsid) { return inprocFindClass(SERVER, clsid); }

void ModuleLock() { ++moduleLocks; }
void ModuleUnlock() { --moduleLocks; }
std::uint32_t ModuleLockCount() { return moduleLocks; }

HRESULT ReportError(REFCLSID clsid, const std::string& text) {
  std::u16string source;
  LPOLESTR registered = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &registered))) {
    // Copied first, because the registered string is freed on the next line.
    source = registered;
    CoTaskMemFree(registered);
  } else if (const ClassRow* row = FindClass(clsid)) {
    // Without a registered ProgID the table supplies one; for a class in neither, the source stays
    // empty.
    std::string p = inprocVersionedProgId(SERVER, *row);
    source.assign(p.begin(), p.end());
  }
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return DISP_E_EXCEPTION;
  BSTR descriptionText = nullptr;
  // A description that cannot be converted is reported as empty text, so the error itself still
  // reaches the caller.
  try {
    descriptionText = utils::ToBSTR(text);
  } catch (const utils::CComError&) {
  }
  create->SetGUID(GUID{});
  create->SetSource(source.c_str());
  create->SetDescription(descriptionText ? descriptionText : u"");
  create->SetHelpFile(nullptr);
  create->SetHelpContext(0);
  SysFreeString(descriptionText);
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info))) {
    // SetErrorInfo takes its own reference, so the one from QueryInterface and the creating one
    // are both released here.
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}

}  // namespace codemere

using namespace codemere;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" HRESULT DllCanUnloadNow() {
  (void)recordsAtLoad;
  // Record information can outlive every object, since a host may hold it through a VARIANT or
  // array, so it is counted separately from the locks.
  return ModuleLockCount() == 0 && cds::ComponentRecordsInUse() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT DllRegisterServer() { return inprocRegister(SERVER); }

extern "C" HRESULT DllUnregisterServer() {
  inprocUnregister(SERVER);
  return S_OK;
}
