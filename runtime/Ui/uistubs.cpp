// Least forms of the object system's services used by the runtime core.
#include "uistubs.h"

#include "mxerror.h"

OBJECT_T* objTraceObject;
uint8_t objTraceActive;
OBJECT_T* objCurrent;

void objInitTables() {}
void objStartUi() {}
void objEndUi() {}

// Without an object system there is no error object to receive the error.
void objSendFromVm() { errClear(); }

int32_t TRACE_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }

void formInitScreen() {}

// Without an object system there is no state to keep across a nested run.
void* objSaveUiState() { return nullptr; }
void objRestoreUiState(void*) {}
OBJECT_T* objFocusObject() { return nullptr; }
int32_t objGetId(OBJECT_T*) { return 0; }

// ---- Messages to objects ---------------------------------------------------
// Without an object table no id names an object and nobody understands a
// message (answer 0). Weak, so a test can stand in for them.
__attribute__((weak)) OBJECT_T* objFromId(int32_t) { return nullptr; }
__attribute__((weak)) int32_t objSend(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
