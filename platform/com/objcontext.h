// The object context of the calling thread: what a host (the web server's
// page host) sets around each call it makes into a component, so that the
// component can reach the host's services for that call. It is per thread
// and starts empty.
#pragma once
#include "platform/com/interfaces.h"

// The current context asked for `iid`: S_OK with a new reference in *out,
// E_NOINTERFACE when the context does not offer it, CO_E_NOTINITIALIZED
// when no context is set, E_POINTER for a null `out`.
HRESULT CoGetObjectContext(REFIID iid, void** out);
// Makes `context` (a reference of its own is taken; null clears) the
// calling thread's current context and answers the one it replaces (its
// reference passes to the caller, who restores or releases it).
IUnknown* comSetObjectContext(IUnknown* context);
