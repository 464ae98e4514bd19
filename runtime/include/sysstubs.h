// Start-up and operating-system services the runtime core calls.
#pragma once
#include <cstdint>

#include "sysservices.h"

// GUI start-up; non-zero on success.
int sysGuiStartup();
// Operating-system services of the runtime (last step of the runtime
// environment's start-up): MXPRINTER=WINLST: when no printer is set, the
// clipboard device, then Typegard; the run is aborted (exit code 223) when
// Typegard cannot be loaded or has no "TypesProc".
void sysStartRuntimeServices();
// Reads the program's registry settings frame; the answer is not used.
int sysLoadProgramSettings(const char* programName);
// Calls external function `routine` declared by the program with the
// arguments on the argument stack; the result is left in the value register.
void sysCallExternal(int32_t routine);
// Operating-system signal hook: hands a handler for a signal number.
void sysSignalHook(int signal, void (*handler)(int));
