// Start-up and operating-system services the runtime core calls (least
// forms until the integration layer lands; the names are its own).
#pragma once
#include <cstdint>

// GUI start-up; non-zero on success.
int sysGuiStartup();
// Operating-system services of the runtime (last step of the runtime
// environment's start-up); sets MXPRINTER=WINLST:.
void sysStartRuntimeServices();
// Reads the program's registry settings frame; the answer is not used.
int sysLoadProgramSettings(const char* programName);
// File offset of the raw data of the program file's first ".rdata" section
// (its size into *size); -1 when the file cannot be opened or has none.
int32_t sysFindRdataSection(const char* path, uint32_t* size);
// Calls external function `routine` declared by the program with the
// arguments on the argument stack; the result is left in the value register.
// No function is declared yet: error 4355, an empty text and INTEGER 0.
void sysCallExternal(int32_t routine);
// Frees the libraries of the program's external functions.
void extFreeLibraries();
// Once per process: shows "Program Aborted at %s:%d, %s, errno=%d" (the
// source without directory or extension) and ends the run with exit code 5.
void sysFatalError(const char* source, int line, const char* condition);
// Available physical memory plus page file in bytes, at most 2147483647.
int32_t sysGetFreeMemory();
// System values as texts, by number: 0 "1", 1 "\", 2, 6 and 9 "WIN32",
// 3 and 4 the operating system's major and minor version, 5 "WINDOWS NT",
// 7 "*.*", 8 "12.0", 10 ";", 11 the full path of the program file, 12 the
// local time zone's offset from UTC in seconds (west positive). The text is
// cut to size - 1 characters and NUL-terminated. Any other number posts
// SYS_ERR_NO_SYSTEM_VALUE and writes an empty text.
enum : int32_t { SYS_ERR_NO_SYSTEM_VALUE = 4162 };
void sysGetSystemValue(int32_t number, char* buffer, int32_t size);
// Does nothing; also the operating-system signal hook.
void sysNoOp(int32_t a, int32_t b);
// Operating-system signal hook: hands a handler for a signal number.
void sysSignalHook(int signal, void (*handler)(int));
