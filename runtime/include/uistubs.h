// Object system and screen-form services the runtime core calls (least forms
// until the object system lands; the names and arguments are its own).
#pragma once
#include <cstdint>

#include "objects.h"

// User interface of a freshly loaded program, and its end.
void objStartUi();
void objEndUi();

// The trace object, its active flag and its step mode.
extern OBJECT_T* objTraceObject;
extern uint8_t objTraceActive;
extern uint8_t objTraceStep;   // every trace line waits for a key
enum : int32_t { MSG_TRACE_LINE = 329, MSG_ERROR = 433 };
// Built-in class handler of the trace object.
int32_t TRACE_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// Object system and text-screen state around a nested run.
void* objSaveUiState();
void objRestoreUiState(void* state);
// The object that has the keyboard focus (null: none).
OBJECT_T* objFocusObject();


// ---- Messages to objects (least forms until the object system lands) ---------
// The object of an id (a negative id is object 0); null without an object table.
OBJECT_T* objFromId(int32_t id);
// Sends a message with its further arguments on the argument stack; answers
// the handler's 32-bit answer.
int32_t objSend(OBJECT_T* object, int32_t message, int32_t first, int32_t second);

// Screen forms (runtime/Forms).
#include "forms.h"
