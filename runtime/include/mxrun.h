// Mxrun: the runtime's front door, the program loader and the interpreter
// loop. Everything runs on the thread that called the export.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vmstate.h"

struct VX_ABORT_T;

enum : uint32_t {
  VM_ARG_BUFFER_SIZE = 4096,      // token source of vmNextArgument
  VM_ARG_STACK_CELLS = 128,
  VM_STRING_CAPACITY = 65533,     // start-up capacity of the string buffers
  SHUT_MAX_HANDLERS = 256,
  VM_CHANNEL_INPUT = 0,
  VM_CHANNEL_OUTPUT = 1,
};

// Exit codes that reach the caller of the export.
enum VM_EXIT_CODE : int32_t {
  VM_EXIT_OK = 0, VM_EXIT_DB_FATAL = 1, VM_EXIT_INTERNAL = 5, VM_EXIT_SIGNAL = 7,
  VM_EXIT_ERROR = 223,
};

// Runtime error numbers posted by this module.
enum VM_ERROR : int {
  ERR_NO_MEMORY = 10, ERR_PROGRAM_READ = 30, ERR_PROGRAM_NOT_FOUND = 31,
  ERR_PROGRAM_MARK = 35, ERR_FORM_BUFFER = 36, ERR_GOSUB_FULL = 97,
  ERR_PROGRAM_FORMAT = 4131,
};

// ---- Exports ----------------------------------------------------------------
extern "C" {
// Runs the program image at `image`, or with 0 the program named by the first
// token of the process command line. Returns the exit code.
int32_t MorvexRunProgramEx(const uint8_t* image);
// Loads the older report engine library and frees it at once; returns 0.
int32_t MorvexRunProgx();
}

// ---- Entry state --------------------------------------------------------------
extern int32_t vmExitCode;
// The filter of the run's outer frame: an abort exception sets the exit code
// and is handled; anything else only with the catch-all flag 1.
bool vmExceptionFilter(const VX_ABORT_T* abort);
void vmSetCatchAll(int32_t flag);
int32_t vmGetCatchAll();

// ---- Command line -------------------------------------------------------------
// Saves the whole command line and cuts `text` (the process's own copy) after
// the program path: the first blank outside double quotes.
void vmSplitCommandLine(char* text);
const char* vmGetCommandLine();
// Takes the next token out of the argument buffer (empty when none is left)
// into `out` of VM_ARG_BUFFER_SIZE + 1 bytes. Double quotes group blanks; a
// comma separates even inside quotes.
void vmNextArgument(char* out);
// The same, but a comma inside double quotes belongs to the token.
void vmNextToken(char* out);
// Replaces the argument buffer (cut at VM_ARG_BUFFER_SIZE characters).
void vmSetArguments(const char* text);
// The argument buffer's first `size` characters, saved with the interpreter state.
void vmSaveArgumentHead(char* out, uint32_t size);
void vmRestoreArgumentHead(const char* in, uint32_t size);

// ---- Start-up -------------------------------------------------------------------
// Brings up every runtime subsystem in the fixed order; a failing step aborts.
void vmSetup();

// Installs the value register's two string buffers of `length` characters
// and a terminator; false (old buffers kept) when either allocation fails.
bool vmSetStringCapacity(uint32_t length);

// ---- Shutdown list ------------------------------------------------------------
typedef void (*SHUT_HANDLER_T)();
// Appends a handler; the 257th is refused with a fatal internal error.
int shutAddHandler(SHUT_HANDLER_T handler);
// Runs the handlers last-registered first and empties the list; handlers
// registered while it runs run in the same pass.
void shutRunHandlers();
int shutHandlerCount();

// ---- Option words -----------------------------------------------------------------
extern uint32_t optRuntimeFlags;
extern uint32_t optDbFlags;
void optSetFlags(uint32_t bits);
void optClearFlags(uint32_t bits);
void optSetDbFlags(uint32_t bits);
void optClearDbFlags(uint32_t bits);

// ---- Signals --------------------------------------------------------------------
typedef void (*VM_SIGNAL_HANDLER_T)(int);
extern uint8_t vmCoreDumpFlag;
// Hands the handlers (0: the defaults) to the operating-system signal hook.
void vmInitSignals(VM_SIGNAL_HANDLER_T abortHandler, VM_SIGNAL_HANDLER_T breakHandler,
                   VM_SIGNAL_HANDLER_T termHandler);
void vmSignalAbort(int signal);
// The report of a signal that ends the run, with the line that was running.
void vmSignalText(int signal, char* text, size_t size);
void vmSignalTerminate(int signal);

// ---- Loader ---------------------------------------------------------------------
// The image handed to the run, used by the first load only (a chained
// program is read from its file). Its size is unknown for an image handed
// to the export (every segment is then taken as it lies).
void vmSetGivenImage(const uint8_t* image, uint32_t size);
// Loads the next program of the chain; on failure an error is pending and
// nothing the load allocated is left.
void progLoad();
bool progReadImage();
// (count + 1) * elementSize bytes from block `firstBlock` of the image; error
// 4131 when they do not lie inside the image.
void* progCopySegment(uint32_t elementSize, uint32_t count, uint32_t firstBlock);
uint32_t progFormBufferSize();
void progBuildFormBuffers();
void progUnload();
void progEndRun();
void vmRunChain();
// Reads version word `index` of the header; true when it is the supported one.
bool progCheckVersionRange(const PROG_HEADER_T* header, int index);

// Symbol table and message names.
int progSymbolOpen(const uint8_t* image, const PROG_HEADER_T* header);
bool progSymbolFind(const char* name, char* value, uint32_t size);
int progSymbolReadBlock(uint32_t offset);
void progSymbolReadText(char* buffer, uint32_t size);
void progSymbolFreeBuffers();
uint32_t progSymbolHash(const char* name);
// Name of a message for traces and error texts, valid until the next call.
const char* progMessageName(int32_t id);
// The symbol table is read again on the next use.
void progSymbolReset();

// Little-endian reads of the header copy.
int32_t progHeaderWord(uint32_t offset);

// ---- Interpreter loop -------------------------------------------------------------
void vmInterpret();
// Brings the line registers (current, next and error line, the current record
// and its code and operands) up to date with the running command. The loop
// keeps them exact between commands; inside a run of decoded commands they
// are derived on demand, so whatever may look from within one (a signal
// report) calls this first.
void vmSyncRegisters();
void vmStepLine();
void vmLoadCommandOperands();
uint8_t vmTestIndicator(uint8_t test);
uint8_t vmTestIndicators3(const OPERAND_T* operand, uint8_t expected);
// Runs the handler of the current command's group.
void vmDispatch();

// Error path.
void vmHandleCommandError();
void vmReportError();
void vmDispatchError();
void vmCopyErrorToSysint();
void vmTrapError(int32_t trapLine);
void errSetReportArgsSplit(uint8_t flag);
uint8_t errGetReportArgsSplit();
// The error display function of the run (set by start-up).
extern void (*vmErrorDisplay)();

// Saving the whole interpreter state around re-entrant work.
// The save record is opaque to callers.
void* vmPushGlobals();
int vmPopGlobals(void* saved);

// ---- Operand texts of the command groups ----------------------------------------
// Fetches operand 1 as STRING into the string buffer and keeps its length as
// the work length (0 .. the maximum string length).
void vmFetchOperand1Text();
int32_t vmWorkLength();
// Copies the string buffer's text into the second string buffer.
void vmSaveStringRegister();
// A system integer's value taken as 0 when negative and as the maximum string
// length when larger.
int32_t vmClampedSysint(uint32_t index);

// Operand `op` fetched as REAL and kept as a 32-bit float.
void valFetchFloat(const OPERAND_T* op, float* out);

// ---- Command groups ------------------------------------------------------------------
typedef void (*VM_GROUP_HANDLER_T)();
enum : uint32_t { VM_GROUP_COUNT = 23 };
// Handler of groups 0 to 22 in group order (null: the command does nothing).
extern VM_GROUP_HANDLER_T vmGroupTable[VM_GROUP_COUNT];
// Codes of any other group: bit 15 set goes to the window-field entry, else
// bit 14 set to the compare entry, else nothing.
extern VM_GROUP_HANDLER_T vmWindowFieldEntry;
extern VM_GROUP_HANDLER_T vmCompareEntry;
void vmCmdFlow();
void vmCmdGroup2();
void vmCmdDatabase();
void vmCmdSequential();
void vmCmdConsole();
void vmCmdGroup6();
void vmCmdGroup7();
void vmCmdPrint();
void vmCmdString();
void vmCmdEntryBlock();
void vmCmdSystem();
void vmCmdGroup12();
void vmCmdRelate();
void vmCmdGraphics();
void vmObjectCommands();
void vmCmdGroup19();
void vmCmdDbApi();
void vmCmdEnvironment();
void vmCmdFileSystem();
void vmCmdWindowField();
void vmCmdCompare();
// Subroutine call: pushes the next line, jumps; error 97 at depth 19.
void vmGosub(int32_t line);
