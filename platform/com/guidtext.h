// GUIDs as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits of
// either case read, upper case written.
#pragma once
#include "platform/com/interfaces.h"

// S_OK, or CO_E_CLASSSTRING for text not of that form (out set to zeros).
HRESULT IIDFromString(LPCOLESTR text, IID* out);
// Writes the 38 characters and a terminator; the count written with the
// terminator (39), or 0 when `capacity` is smaller.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int capacity);
// The text in a CoTaskMem block the caller frees.
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);

bool guidParse(const char* text, GUID* out);  // the same form, 8-bit text
void guidFormat(const GUID& guid, char out[39]);
