// Local (out-of-process) servers. A class object registered for
// CLSCTX_LOCAL_SERVER listens on the endpoint pipe "com-{CLSID}" in the
// endpoint rendezvous directory; CoGetClassObject with CLSCTX_LOCAL_SERVER
// connects there. The connection carries IDispatch calls: names, and
// Invoke with scalar, text, date and by-reference arguments (out values
// come back). Calls run on the thread that registered the class, through
// its COM window, as the global interface table runs them. A peer of
// another user than root or the server's own is refused. When the
// connection drops, every reference its client held is released; a proxy
// whose server is gone answers RPC_E_DISCONNECTED.
#pragma once
#include "platform/com/interfaces.h"
#include "platform/wintypes/wintypes.h"

enum : uint32_t { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

// The class object must offer IClassFactory; its objects must offer
// IDispatch. E_INVALIDARG for a context without CLSCTX_LOCAL_SERVER;
// CO_E_OBJISREG when the class already listens here or in another live
// process.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, uint32_t context, uint32_t flags,
                              uint32_t* cookie);
HRESULT CoRevokeClassObject(uint32_t cookie);

// The client's class object of a local server: REGDB_E_CLASSNOTREG when
// nothing listens and the class has no LocalServer32 key in the registry
// store, CO_E_SERVER_EXEC_FAILURE when it has one but is not running,
// E_ACCESSDENIED when the server refuses this user.
HRESULT comLocalClassObject(REFCLSID clsid, REFIID iid, void** out);

// Whether a peer of `uid` may use a server of this process's user.
bool comLocalPeerAllowed(uint32_t uid);

// The server process's lock count: objects handed out to clients and
// explicit locks.
uint32_t CoAddRefServerProcess();
// Calls the idle hook when the count reaches 0.
uint32_t CoReleaseServerProcess();
void comLocalSetIdleHook(void (*hook)());

// The idle shutdown of a local server: posts WM_QUIT to `thread` once the
// lock count has stayed 0 for `idleMs` (counted from the start too), then
// ends. False when a monitor runs already. Stop waits for its end.
bool comLocalStartIdleMonitor(DWORD thread, DWORD idleMs);
void comLocalStopIdleMonitor();

// The process-wide security of its local servers: the accounts whose peers
// may use them. Without it a server admits root and its own account.
struct COM_SECURITY_T {
  uint32_t owner;          // account and group the rule is made for
  uint32_t group;
  uint32_t count;          // admitted accounts
  uint32_t admitted[8];
};
enum : DWORD {
  RPC_C_AUTHN_LEVEL_DEFAULT = 0, RPC_C_AUTHN_LEVEL_NONE = 1, RPC_C_AUTHN_LEVEL_CONNECT = 2,
  RPC_C_AUTHN_LEVEL_PKT = 4,
  RPC_C_IMP_LEVEL_IDENTIFY = 2, RPC_C_IMP_LEVEL_IMPERSONATE = 3,
  EOAC_NONE = 0,
};
// Once per process: RPC_E_TOO_LATE after the first call; E_INVALIDARG for a rule that admits nobody or more than
// eight accounts. The authentication and impersonation levels are kept
// only as given (a peer's account is what is checked).
HRESULT CoInitializeSecurity(const COM_SECURITY_T* security, int32_t authServices, void* authList, void* reserved1,
                             DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities, void* reserved3);

// Starts the server of a class that is not running: the AppID's
// "LocalService" through the service manager, else the class's
// "LocalServer32" program with "-Embedding"; S_OK once the class takes
// calls (at most 30 s), CO_E_SERVER_EXEC_FAILURE when it never does,
// REGDB_E_CLASSNOTREG when the class names no server.
HRESULT comLocalActivate(REFCLSID clsid);
