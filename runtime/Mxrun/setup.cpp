// Start-up: brings up every runtime subsystem in its fixed order, and the
// records start-up owns (string buffers, argument stack, system integers,
// standard channels).
#include <cstring>

#include "argstack.h"
#include "comvalue.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxinit.h"
#include "value.h"
#include "mxrun.h"
#include "sysstubs.h"
#include "termstubs.h"
#include "uistubs.h"

sfcbtype* infile;
sfcbtype* outfile;
void (*vmErrorDisplay)();

namespace {
const char SETUP_SOURCE[] = "Mxrun\\Setup";
// Closes the list of start-up functions, whose length differs between the two calls below.
const INI_STARTUP_T INI_END = nullptr;

// Frees what start-up allocated for the run.
void vmSetupShutdown() {
  argFree();
  mx_free(&sysint.words);
  // The count goes to zero with the words, so index checks against it fail after shutdown.
  sysint.count = 0;
  mx_free(&infile);
  mx_free(&outfile);
}

void vmAllocSysint() {
  if (!mx_newzero(&sysint.words, SYSINT_START_COUNT * sizeof(int32_t))) {
    sysFatalError(SETUP_SOURCE, __LINE__, "sysint != NULL");
    return;
  }
  // The count is set only once the words exist; setSysint in the system commands tests both before
  // it writes.
  sysint.count = SYSINT_START_COUNT;
  sysint.words[SI_CHAIN] = -1;
}

void vmStartRuntimeEnvironment() {
  bool failed;
  if (termUseStdConsole())
    failed = iniStartRuntime("dummy:", "cwin32:", iniReadConfigFile, nullptr, nullptr, nullptr,
                             collateInit, termRegisterCwin32, termRegisterCwindow, termRegisterCwin32,
                             termRegisterCwindow, INI_END);
  else
    failed = iniStartRuntime(nullptr, nullptr, iniReadConfigFile, nullptr, nullptr, nullptr, collateInit,
                             INI_END);
  // A start-up function may leave an error pending without the call itself reporting failure, so
  // both are tested.
  if (failed || errState.pending) errAbort();
}
}  // namespace

// Too large a length is refused before the string buffers are touched.
bool vmSetStringCapacity(uint32_t length) { return length < 0x7FFFFFFFu && valSetStringBuffers(length); }

void vmSetup() {
  // This must come first, since it wipes whatever the record holds, including anything a later
  // step sets.
  std::memset(&vm, 0, sizeof vm);
  if (!sysGuiStartup()) errAbort();
  vmStartRuntimeEnvironment();
  vmInitDatabase();
  comInstallValueHooks();
  vmErrorDisplay = errDefaultDisplay;
  errInit(vmErrorDisplay);
  formInitScreen();
  // The error display is installed by now, so running out of memory can be reported. The return
  // skips all remaining steps, including the registration of the clean-up handler.
  if (!vmSetStringCapacity(VM_STRING_CAPACITY)) {
    error(ERR_NO_MEMORY);
    return;
  }
  if (!argInit(VM_ARG_STACK_CELLS)) sysFatalError(SETUP_SOURCE, __LINE__, "argstacktypes && argstackval");
  vmAllocSysint();
  vmSetArguments(vmGetCommandLine());
  seqRegisterStartupDevices();
  // Both channel records must exist before seqOpen fills them below.
  if (!mx_newzero(&infile, seqBlockSize()) || !mx_newzero(&outfile, seqBlockSize()))
    sysFatalError(SETUP_SOURCE, __LINE__, "infile != NULL && outfile != NULL");
  seqInitChannelTable();
  seqOpen(infile, "CON:", SEQ_MODE_INPUT);
  seqOpen(outfile, "LST:", SEQ_MODE_OUTPUT);
  // Handlers run newest first, so this clean-up runs before those registered earlier in the
  // sequence.
  shutAddHandler(vmSetupShutdown);
  expInit();
  objInitTables();
}
