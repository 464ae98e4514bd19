// The debugger link, runtime side. A debugger in another process follows the
// program through a named shared block (DBG_SHARED_T, "VMXCTX" + the process
// id in eight upper-case hexadecimal digits), a named break event ("VMXBRK" +
// the same digits) and the debug-output signal: the runtime writes a state
// code into the block and signals "INT03"; a tracing debugger holds this
// thread until it has handled the signal. While stopped before a command the
// runtime serves the debugger's requests (evaluate an expression, resize a
// buffer). The debugger reads the runtime's memory through the addresses the
// block publishes, among them the call-frame table of DBG_FRAME_MAX entries.
//
// The open hooks (dbgInit, dbgProgramLoaded, dbgBeforeCommand,
// dbgAfterCommand, dbgIsAttached) are declared in mxinit.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dbglayout.h"
#include "mxinit.h"

struct OBJECT_T;

// The block, or null while the link is closed.
extern DBG_SHARED_T* dbgShared;
// The call-frame table, entry L for call level L.
extern DBG_FRAME_T dbgFrames[DBG_FRAME_MAX];

// Names of the block and the event of process `pid` (buffers of 16 bytes or more).
void dbgBlockName(uint32_t pid, char* out, size_t size);
void dbgEventName(uint32_t pid, char* out, size_t size);

// Closes the link (after the program chain).
void dbgClose();
// Around a program method call, at the new level (enter) and at the level
// returned to (leave); call levels of DBG_FRAME_MAX or more have no entry.
void dbgEnterCall(OBJECT_T* object, int32_t message, bool lineFlag);
void dbgLeaveCall();
// The current level's local-frame base becomes the argument stack's.
void dbgSetFrameLocals();
// A break record ran (code 85): the same line runs again.
void dbgReposition();
// Idle routine of the message pump: waits a pump tick for the break event;
// when it is set, resets it and stops as before a command.
void dbgWaitEvent();
// Evaluates `text` for the debugger into `result` (DBG_TEXT_SIZE bytes).
void dbgServeExpression(const char* text, char* result);
// Compiles and runs `text`; answers the result's data type.
int32_t dbgEvaluateExpression(const char* text);
// Writes the open files and their field values into the block.
void dbgSnapshotFiles();
// Frees the field tables of the last snapshot and clears the entries it wrote.
void dbgFreeSnapshot();
// The error display's text while an expression is evaluated.
void dbgSetErrorText(const char* text);
const char* dbgErrorText();
// Writes the state code and sends the debug-output signal.
void dbgSignal(int32_t state);
// True while a debugger follows the run: the link is open and a debugger has
// said it is attached (it may rewrite command records at any instruction).
bool dbgWatching();
