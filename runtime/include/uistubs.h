// Nothing missing: the object system is built; this header gathers the services of it the runtime core calls.
#pragma once
#include <cstdint>

#include "objects.h"

// User interface of a freshly loaded program, and its end.
void objStartUi();
void objEndUi();
// Services that hold something for the run's objects hear of the run's end
// first, while the objects still exist (their destroy message never comes).
// Each handler is kept once; false when no room is left.
typedef void (*OBJ_END_HANDLER_T)();
bool objAddEndHandler(OBJ_END_HANDLER_T handler);

// The trace object, its active flag and its step mode.
extern OBJECT_T* objTraceObject;
extern uint8_t objTraceActive;
extern uint8_t objTraceStep;   // every trace line waits for a key
enum : int32_t { MSG_TRACE_LINE = 329, MSG_ERROR = 433 };

// Object system and text-screen state around a nested run.
void* objSaveUiState();
void objRestoreUiState(void* state);
// The object that has the keyboard focus (null: none).
OBJECT_T* objFocusObject();

// Screen forms (runtime/Forms).
#include "forms.h"
