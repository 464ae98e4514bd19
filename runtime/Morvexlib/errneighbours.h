// Services of neighbouring modules that the error, settings and helper code
// calls. Their owners define them; errneighbours.cpp holds weak least forms so
// this module links and runs before those owners have landed.
#pragma once
#include <cstdint>

// Database layer (the interface frame of dbapi.h, and the rest below).
#include "dbapi.h"
int apiInitialize(const char* settingsFile, const char* dbPath);
void apiTerminate();
void apiSetStartupOption(const char* value, int section, int item);
int32_t Call_Driver(int file, const char* driver, int32_t first, int32_t second, int32_t function,
                    void* progress, int32_t further);
void Relate(int file);
void Reread();

// Operating-system services.
void sysFatalError(const char* source, int line, const char* condition);
void sysShowFatalError(int number, const char* extra);
void sysCriticalErrorBox(const char* text);
void sysRegReadString(const char* section, const char* name, char* buffer, uint32_t size);
void sysStartRuntimeServices();

// Consoles.
bool termInitConsoles(const char* inputDevice, const char* outputDevice);
void termRegisterConsoleTypes();
int32_t termDefaultColor(int32_t number);
void termSetNormalColor(int32_t colour);
void termSetHighlightColor(int32_t colour);
void termSetColor256(int32_t colour);
void termApplyTextColor(int32_t colour);
void termApplyFillColor(int32_t colour);

// Interpreter, start-up and debugger link.
void* vmPushGlobals();
int vmPopGlobals(void* saved);
int shutAddHandler(void (*handler)());
void optSetFlags(uint32_t bits);
void optClearFlags(uint32_t bits);
void vmInitSignals(void (*abortHandler)(int), void (*breakHandler)(int), void (*termHandler)(int));
bool dbgIsAttached();
void dbgSetErrorText(const char* text);

// File layer.
void fioInit();
int pathSetSearchList(const char* path);
const char* pathNextCandidate(const char* name);
