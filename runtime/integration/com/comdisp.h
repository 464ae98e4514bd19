// The IDispatch driver (class 111): a child object through which a program
// calls the methods and properties of a COM object. The program sends 1372
// (argument count), 1373 per argument (VARIANT type, value) in natural
// order, then 1374/1375 (dispid, result type, result variable) to call a
// method or read a property, or 1376 (dispid, type, value) to put one.
// Results and by-reference arguments flow back into program variables after
// a successful call only; failures post 4399 with a text chosen by the code.
//
// One call is pending for the whole runtime. It is detached while the COM
// object runs, so that an event handler making a call of its own during
// that time builds its own and the outer call completes as begun.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/com/dispatch.h"
#include "value.h"

enum : int32_t {
  DISP_MSG_BEGIN = 1372,     // n
  DISP_MSG_ADD_ARG = 1373,   // vt, value
  DISP_MSG_INVOKE = 1374,    // dispid, vt, result variable
  DISP_MSG_INVOKE2 = 1375,
  DISP_MSG_PUT = 1376,       // dispid, vt, value
  DISP_MSG_DRIVER_GONE = 1396,   // to the parent: it forgets its driver child
  DISP_ERR_CALL = 4399,
  DISP_RECORD_SIZE = 292,
};

#pragma pack(push, 4)
struct DISP_DRIVER_T {
  OBJECT_T object;
  IDispatch* dispatch;   // the driven object (one reference), null until the parent sets it
};
#pragma pack(pop)
static_assert(sizeof(DISP_DRIVER_T) == DISP_RECORD_SIZE, "the driver record is 292 bytes");

// The pending call: the DISPPARAMS, the by-reference links (null: the
// argument is not copied back), the VARIANTs by-reference arguments point
// into, and the count of arguments still to add.
struct DISP_CALL_T {
  DISPPARAMS* params;
  VALUE_REF_T** links;
  VARIANT* saved;
  int32_t remaining;
  DISPID named;          // DISPID_PROPERTYPUT of a put
};

int32_t COMIDISPATCHDRIVER_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// The parent's side: hands the driver its COM object (a new reference is
// taken, the old one released; null detaches).
void comDispSetObject(OBJECT_T* driver, IDispatch* object);
IDispatch* comDispObject(OBJECT_T* driver);

// The call in the making (null when none).
DISP_CALL_T* comDispPending();
// Starts a call of n arguments, freeing one begun and never invoked.
void comDispBegin(int32_t n);
// Frees the pending call.
void comDispEnd();
// Posts 4399 with the text for a failed call's result.
void comDispReportError(HRESULT hr, EXCEPINFO* excep);
