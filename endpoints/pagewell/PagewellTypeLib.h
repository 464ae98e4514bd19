// The endpoint's type library: its interfaces and classes as hosts and
// tools read them (type information, class information).
#pragma once
#include "platform/com/typeinfo.h"

// A new copy of the library, one reference for the caller.
HRESULT pagewellTypeLibrary(ITypeLib** out);
// The description of interface `iid` (index 0 only, else DISP_E_BADINDEX).
HRESULT pagewellInterfaceInfo(REFIID iid, uint32_t index, ITypeInfo** info);
