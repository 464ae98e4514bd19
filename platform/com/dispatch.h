// Calls through IDispatch. Invoke takes its arguments last first (rgvarg[0]
// is the last argument); a property put passes its value as the one named
// argument DISPID_PROPERTYPUT. The server side fetches arguments by their
// natural position, typed; the client side builds the reversed array.
#pragma once
#include "platform/com/variant.h"

// Server side.
// Checks the count of positional arguments against least..most;
// DISP_E_BADPARAMCOUNT when outside.
HRESULT platDispArgCount(const DISPPARAMS* params, uint32_t least, uint32_t most);
// The argument at `position` (0 is the first in natural order), converted
// to vt (VT_VARIANT: a copy of the value a reference points at) into
// `result`, which the caller initialised and clears. A named argument
// whose DISPID equals `position` comes first, so the value of a put is
// position DISPID_PROPERTYPUT. An omitted argument (VT_ERROR with
// DISP_E_PARAMNOTFOUND) counts as missing.
// DISP_E_PARAMNOTFOUND when there is none; DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW when it does not convert, with *argError (when given) the
// argument's index in rgvarg.
HRESULT DispGetParam(DISPPARAMS* params, uint32_t position, VARTYPE vt, VARIANT* result, uint32_t* argError);

// Client side.
// Calls member `id` with `count` arguments in natural order (a put:
// DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF, the last one being the
// value, named DISPID_PROPERTYPUT, and no result is asked for). The arguments stay the caller's;
// by-reference arguments see what the member wrote. *argError is turned
// into the natural position of the argument at fault. E_INVALIDARG for a put
// without a value.
HRESULT platDispCall(IDispatch* object, DISPID id, uint16_t flags, VARIANT* args, uint32_t count, VARIANT* result,
                     EXCEPINFO* excep, uint32_t* argError);

// Runs a deferred fill-in of the exception (once) so that its texts are there.
void platExcepInfoFill(EXCEPINFO* excep);
// Frees the exception's texts and zeroes it.
void platExcepInfoClear(EXCEPINFO* excep);
