// Least forms of the object system's services used by the runtime core.
#include "uistubs.h"

#include "mxerror.h"

OBJECT_T* objTraceObject;
uint8_t objTraceActive;

void objStartUi() {}
void objEndUi() {}

int32_t TRACE_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }

void formInitScreen() {}

// Without an object system there is no state to keep across a nested run.
void* objSaveUiState() { return nullptr; }
void objRestoreUiState(void*) {}
OBJECT_T* objFocusObject() { return nullptr; }
