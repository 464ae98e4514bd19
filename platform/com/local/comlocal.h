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

enum : uint32_t { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

// The class object must offer IClassFactory; its objects must offer
// IDispatch. E_INVALIDARG for a context without CLSCTX_LOCAL_SERVER;
// CO_E_OBJISREG when the class already listens here.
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

// The server process's lock count: objects handed out and explicit locks.
uint32_t CoAddRefServerProcess();
// Calls the idle hook when the count reaches 0.
uint32_t CoReleaseServerProcess();
void comLocalSetIdleHook(void (*hook)());
