// Least forms of the object system's services used by the runtime core.
#include "uistubs.h"

#include "mxerror.h"

OBJECT_T* objTraceObject;
uint8_t objTraceActive;

// The trace object's own messages answer 0; the rest go to the base handler.
int32_t TRACE_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return m == MSG_TRACE_SEND || m == MSG_TRACE_LINE ? 0 : CUIOBJECT_HANDLER(o, m, a1, a2);
}
