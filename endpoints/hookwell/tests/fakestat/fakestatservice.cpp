// fakestatservice: a service under the server's name whose statistics class
// answers GetHalyardInfo from a script, for the tests of the application
// start and stop calls. FAKESTAT_COUNTS is a comma-separated list of the
// process counts of the successive queries (the last one repeats); "fail"
// answers E_FAIL; "failstop" begins the service's stop and then fails. Each query is appended to FAKESTAT_LOG as "query NAME".
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/local/comlocal.h"
#include "platform/com/variant.h"
#include "platform/service/winsvc.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"

namespace {
// Runs a service process that offers one statistics class object and answers its queries from a
// scripted list. serviceMain registers the control handler, makes its message queue, registers the
// factory and pumps messages until WM_QUIT; Invoke reads the script, and both a stop control and a
// scripted failstop go through stop(). The globals are shared by these functions: stop() needs
// statusHandle and serviceThread set first, and queries counts for the whole process, so the
// script position does not restart with a new FakeStats.
SERVICE_STATUS_HANDLE statusHandle = 0;
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
DWORD serviceThread = 0;
size_t queries = 0;

// Parses the variable anew at each query, so the position is kept in queries. An empty variable
// yields no item and gets "0", which keeps size() - 1 in Invoke a valid index.
std::vector<std::string> script() {
  std::vector<std::string> out;
  std::stringstream s(std::getenv("FAKESTAT_COUNTS") ? std::getenv("FAKESTAT_COUNTS") : "0");
  for (std::string item; std::getline(s, item, ',');) out.push_back(item);
  if (out.empty()) out.push_back("0");
  return out;
}

// Reports stop pending and ends the service's message loop.
void stop() {
  status.dwCurrentState = SERVICE_STOP_PENDING;
  SetServiceStatus(statusHandle, &status);
  // WM_QUIT makes GetMessageA return 0, so serviceMain leaves its loop, revokes the class and
  // reports the stopped state.
  PostThreadMessageA(serviceThread, WM_QUIT, 0, 0);
}

class FakeStats final : public ComObject<FakeStats, IDispatch> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IServerStatInfo_12_0) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject<FakeStats, IDispatch>::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    // Arguments lie in reverse order: of 11, the first one, the name, is rgvarg[10].
    if (id != DISPID_STAT_GET_INFO || !params || params->cArgs != 11 || params->rgvarg[10].vt != VT_BSTR)
      return DISP_E_MEMBERNOTFOUND;
    std::string name;
    for (const OLECHAR* c = params->rgvarg[10].bstrVal; c && *c; ++c) name += char(*c);
    if (const char* log = std::getenv("FAKESTAT_LOG"))
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "query %s\n", name.c_str());
        std::fclose(f);
      }
    std::vector<std::string> counts = script();
    // With "3,5" the first query gets 3, the second 5 and each later one 5 again.
    const std::string& now = counts[queries < counts.size() ? queries : counts.size() - 1];
    // Advanced before the failure answers, so a scripted failure uses up its entry.
    ++queries;
    if (now == "fail") return E_FAIL;
    if (now == "failstop") {
      stop();
      return E_FAIL;
    }
    for (int i = 0; i < 8; ++i) {
      // Fills rgvarg[9] down to rgvarg[2], the second to ninth arguments; the count goes to i ==
      // 3, rgvarg[6], and the others get 0.
      VARIANT& v = params->rgvarg[9 - i];
      if (v.vt == (VT_UI4 | VT_BYREF) && v.byref) *static_cast<uint32_t*>(v.byref) = i == 3 ? uint32_t(std::atoi(now.c_str())) : 0;
    }
    return S_OK;
  }
};

class FakeFactory final : public ComObject<FakeFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    auto* o = new FakeStats;
    HRESULT hr = o->QueryInterface(iid, out);
    // Drops the creator's reference; on success the caller's reference from QueryInterface keeps
    // the object.
    o->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }
};

void handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) stop();
}

void serviceMain(DWORD, LPWSTR* argv) {
  statusHandle = RegisterServiceCtrlHandlerW(argv[0], handler);
  if (!statusHandle) return;
  serviceThread = GetCurrentThreadId();
  MSG msg;
  // Peeking creates the thread's queue, without which the WM_QUIT posted by stop() would be lost.
  PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE);
  CoInitialize(nullptr);
  auto* factory = new FakeFactory;
  uint32_t cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_ServerStatInfo, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (SUCCEEDED(hr)) {
    status.dwCurrentState = SERVICE_RUNNING;
    SetServiceStatus(statusHandle, &status);
    while (GetMessageA(&msg, 0, 0, 0) > 0) DispatchMessageA(&msg);
    CoRevokeClassObject(cookie);
  }
  CoUninitialize();
  // Also reached when the class could not be registered; the service then stops without having
  // reported running.
  status.dwCurrentState = SERVICE_STOPPED;
  SetServiceStatus(statusHandle, &status);
}
}  // namespace

int main() {
  static char16_t name[] = u"fake";
  SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<LPWSTR>(name), serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
