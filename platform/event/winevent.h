// Windows events. A named event is the platform's named event block (the
// same names as platEventOpen, word 0 set while signalled), so both sides of
// the debugger link meet; word 1 marks an auto-reset event, whose wait takes
// the signal with it. An unnamed event is private to this process. Waits go
// through WaitForSingleObject on the platform clock.
#pragma once
#include "platform/wintypes/wintypes.h"

enum : DWORD { EVENT_MODIFY_STATE = 0x2, EVENT_ALL_ACCESS = 0x1F0003, SYNCHRONIZE = 0x100000 };

// A new event, or the existing one of that name (ERROR_ALREADY_EXISTS as the
// last error; its state and kind stay as they are).
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
// An existing named event; 0 with ERROR_FILE_NOT_FOUND.
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
