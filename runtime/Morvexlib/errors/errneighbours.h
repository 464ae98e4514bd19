// Services of neighbouring modules that the error, settings and helper code
// calls. Their owners define them; errneighbours.cpp holds the two fatal-error
// services until the integration layer takes them.
#pragma once
#include <cstdint>

// Database layer (the interface frame of dbapi.h, and the rest below).
#include "dbapi.h"
#include "dbstubs.h"
#include "drvmgr.h"
#include "mxinit.h"
#include "mxrun.h"
#include "sysregistry.h"
#include "sysstubs.h"
#include "termstubs.h"

// Operating-system services.
void sysShowFatalError(int number, const char* extra);
void sysCriticalErrorBox(const char* text);

// Consoles.
void termRegisterConsoleTypes();
int32_t termDefaultColor(int32_t number);
void termSetColor256(int32_t colour);

// Interpreter, start-up and debugger link.
void dbgSetErrorText(const char* text);

// File layer.
void fioInit();
int pathSetSearchList(const char* path);
const char* pathNextCandidate(const char* name);
