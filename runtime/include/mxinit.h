// Services of the runtime core's other modules that start-up, the loader and
// the interpreter loop call: settings, database start-up, channels, the
// debugger link, transaction retry, the expression engine, resources and
// the console mode. Least forms live in Mxrun/initstubs.cpp until each
// module lands.
#pragma once
#include <cstdint>

// ---- Start-up ------------------------------------------------------------------
typedef void (*INI_STARTUP_T)();
// Collating-sequence start-up.
void collateInit();
// Registrations of the console device types "cwin32" and "cwindow".
void termRegisterCwin32();
void termRegisterCwindow();

// ---- Channels -------------------------------------------------------------------
struct sfcbtype;
extern sfcbtype* infile;
extern sfcbtype* outfile;
enum : int { SEQ_MODE_INPUT = 0, SEQ_MODE_OUTPUT = 1 };
uint32_t seqBlockSize();
// Device types "DBMS", "IMAGE", "DIR" and "RESOURCE".
void seqRegisterStartupDevices();
// Channel table defaults; infile on channel 0 and outfile on 1, marked opened.
void seqInitChannelTable();
void seqOpen(sfcbtype* block, const char* name, int mode);
void seqClose(sfcbtype* block);
// End of a run: closes channels 2 to 9, puts the standard blocks back on 0
// and 1 and reopens them on "CON:" and "LST:".
void seqEndRunChannels();

// ---- Expression engine, console mode, resources ----------------------------------
void expInit();
// Console mode 0 or 1 (the windowed console, for program formats from 30 on).
enum : int32_t { CON_WINDOWED_FORMAT = 30 };
void conSetMode(int mode);
// The program image becomes the current resource library (name none); 0.
int32_t rscOpen(const char* libraryName);
void rscClose();

// ---- Value register work area ------------------------------------------------------
enum : uint32_t { VAL_WORK_AREA_SIZE = 31 };
void valSaveWorkArea(uint8_t* out);
void valRestoreWorkArea(const uint8_t* in);

// ---- Transaction retry ---------------------------------------------------------------
#include "vmtran.h"

// ---- Debugger link ---------------------------------------------------------------------
// Opens the link; false without its shared block (nothing is run then).
bool dbgInit();
void dbgClose();
void dbgProgramLoaded();
void dbgBeforeCommand();
void dbgAfterCommand();
// True while an expression request of the debugger is being served.
bool dbgIsAttached();
