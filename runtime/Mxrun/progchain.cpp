// The program chain, and the end of one run.
#include "dbcmd.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "uistubs.h"

namespace {
enum : int32_t { CODE_CHAIN = 69 };
// RUN_KEEP_FILES covers two bits; either one set keeps the files open.
enum : uint32_t { RUN_KEEP_FILES = 3, RUN_KEEP_CHANNELS = 4 };
}  // namespace

void progEndRun() {
  while (consBlockList) {
    CONSTRAINT_BLOCK_T* b = consBlockList;
    consFreeBlock(b);
    // A block still at the head after being freed would make this loop endless.
    if (consBlockList == b) break;
  }
  consBlockList = nullptr;
  dsCount = 0;
  vmConstraintBlock = nullptr;
  Abort_Transaction();
  if (!(vm.runMode & RUN_KEEP_FILES)) apiCloseAllFiles(0);
  if (!(vm.runMode & RUN_KEEP_CHANNELS)) seqEndRunChannels();
  rscClose();
  sysint.words[SI_RESOURCE] = 0;
  progUnload();
}

// Each pass loads, runs and ends one program. The clean-up after vmInterpret runs even with an
// error pending, which then ends the chain.
void vmRunChain() {
  vm.keyNumber = 0;
  do {
    if (errState.pending) return;
    progLoad();
    if (errState.pending) return;
    dbgProgramLoaded();
    objStartUi();
    if (!errState.pending) vmInterpret();
    vm.stop = 0;
    objEndUi();
    progEndRun();
    if (errState.pending) return;
  } while (sysint.words[SI_CHAIN] != -1 || vm.code == CODE_CHAIN);
}
