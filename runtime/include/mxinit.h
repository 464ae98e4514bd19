// Services of the runtime core's other modules that start-up, the loader and
// the interpreter loop call: settings, database start-up, channels, the
// debugger link, transaction retry, the expression engine, resources and
// the console mode. Least forms live in Mxrun/initstubs.cpp and
// Mxrun/dbgstubs.cpp until each module lands.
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
enum VM_TRAN_STATE : int32_t {
  TRAN_IDLE = 1, TRAN_ARMED = 2, TRAN_UNWINDING = 3, TRAN_RESOLVED = 4,
};
// 0 no retry handling, 1 retry, 2 give up.
int vmTranCheckRetry();
// Arms the retry for a transaction begun by `kind` (1 the begin command).
void vmTranArm(int32_t kind, int32_t retryLine, int32_t giveUpLine);
int32_t vmTranGetState();
void vmTranUnwind(int32_t result);
void vmTranPoll();
int32_t vmTranGetResult();
int32_t vmTranResultLine();
void vmTranReset();
void vmTranClearRetries();

// ---- Debugger link ---------------------------------------------------------------------
// Opens the link; false without its shared block (nothing is run then).
bool dbgInit();
void dbgClose();
void dbgProgramLoaded();
void dbgBeforeCommand();
void dbgAfterCommand();
// True while an expression request of the debugger is being served.
bool dbgIsAttached();
