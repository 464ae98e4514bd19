// The nested run: another program, with its own chain, runs inside this
// run and the interpreter state, the program's segments, the channels and
// the open-file table come back afterwards.
#include <cstring>

#include "hotcmd.h"
#include "dbstubs.h"
#include "flow.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "seqdev.h"
#include "uistubs.h"

namespace {
// What the nested run replaces, beyond what vmPushGlobals keeps.
struct NESTED_SAVE_T {
  void* globals;                    // vmPushGlobals record
  // A plain copy: its pointers still refer to the outer program's blocks, so they must survive the
  // nested run untouched.
  PROG_STATE_T prog;                // image, segments, header copy, names
  VM_STATE_T vm;
  char args[VM_ARG_BUFFER_SIZE + 1];
  // Stays false when the nested run shares the outer channels; the three members below are then
  // unset and must not be put back.
  bool channelsSaved;
  SEQ_CHANNELS_T channels;
  sfcbtype* infile;
  sfcbtype* outfile;
  void* uiState;
};

// The outer program's allocations now belong to the save record: the nested
// load and unload must not free them.
void detachProgram() {
  // Must run after prog and vm are copied into the save record, which afterwards holds the only
  // pointers to these blocks.
  prog.image = nullptr;
  prog.imageSize = 0;
  prog.imageOwned = false;
  prog.commands = nullptr;
  prog.hotOps = nullptr;
  prog.data = nullptr;
  prog.argList = nullptr;
  prog.fields = nullptr;
  prog.pages = nullptr;
  prog.formBuffer = nullptr;
  prog.commandCount = prog.dataSize = prog.argListSize = prog.fieldCount = prog.pageCount = 0;
  prog.formBufferSize = 0;
  for (char*& b : vm.printBuffers) b = nullptr;
  vm.wrapWindows = nullptr;
}

bool newStandardChannels(NESTED_SAVE_T* s) {
  sfcbtype* in = nullptr;
  sfcbtype* out = nullptr;
  // Both blocks are obtained before any global changes, so a failure leaves the outer channels as
  // they were.
  if (!mx_newzero(&in, seqBlockSize()) || !mx_newzero(&out, seqBlockSize())) {
    mx_free(&in);
    return false;
  }
  s->channels = seqChannels;
  s->infile = infile;
  s->outfile = outfile;
  s->channelsSaved = true;
  infile = in;
  outfile = out;
  seqInitChannelTable();
  seqOpen(infile, "CON:", SEQ_INPUT);
  seqOpen(outfile, "LST:", SEQ_OUTPUT);
  return true;
}

// Closes and frees every block of the nested run's channel table, once each.
void dropNestedChannels(NESTED_SAVE_T* s) {
  sfcbtype* seen[SEQ_CHANNELS + 2] = {};
  uint32_t n = 0;
  // The parameter is a copy, so freeing it leaves the table's own pointer in place. The list of
  // seen addresses is what stops a block shared by two channels, or by the table and infile, from
  // being closed and freed twice.
  auto drop = [&](sfcbtype* b) {
    if (!b) return;
    for (uint32_t i = 0; i < n; ++i)
      if (seen[i] == b) return;
    seen[n++] = b;
    seqClose(b);
    mx_free(&b);
  };
  for (SEQ_CHANNEL_T& c : seqChannels.table) drop(c.block);
  drop(infile);
  drop(outfile);
  seqChannels = s->channels;
  infile = s->infile;
  outfile = s->outfile;
}

void restoreOpenFiles(int32_t flags) {
  if (!(flags & (FLOW_KEEP_FILES_SHARED | FLOW_KEEP_FILES))) {
    apiPopOpenFiles(2);
    if (!(optRuntimeFlags & FLOW_OPTION_NO_CLOSE)) apiCloseAllFiles(1);
  } else {
    // With both keep flags set, FLOW_KEEP_FILES wins and the pop gets 0.
    apiPopOpenFiles((flags & FLOW_KEEP_FILES) ? 0 : 1);
  }
}

void restoreState(NESTED_SAVE_T* s) {
  objRestoreUiState(s->uiState);
  // Read before vm is overwritten, so that a fatal error reported in the nested run stays marked
  // in the outer one.
  uint8_t fatal = vm.fatalReported;
  prog = s->prog;
  vm = s->vm;
  vm.fatalReported = static_cast<uint8_t>(vm.fatalReported | fatal);
  vm.stop = 0;
  vmPopGlobals(s->globals);
  s->globals = nullptr;
  vmRestoreArgumentHead(s->args, sizeof s->args);
  // An outer program that was saved with its image but without a command table gets one built
  // again from the image. The count is one above the header's: 120 there gives 121 records.
  if (!prog.commands && prog.image) {
    uint32_t lines = static_cast<uint32_t>(progHeaderWord(PH_COMMAND_COUNT));
    prog.commands = static_cast<COMMAND_T*>(
        progCopySegment(sizeof(COMMAND_T), lines, static_cast<uint32_t>(progHeaderWord(PH_COMMAND_BLOCK))));
    prog.commandCount = prog.commands ? lines + 1 : 0;
    // A null result only means that no line runs inline. The system-integer count is stored with
    // it because the inline loop refuses to run on a smaller block than the one decoded for.
    prog.hotOps = prog.commands ? hotDecode(prog.commands, prog.commandCount, sysint.count) : nullptr;
    prog.hotSysintCount = sysint.count;
    prog.hotNoHandler = hotGroupsWithoutHandler();
  }
  // The saved vm.current may point into an earlier table, so it is worked out again from the line
  // number.
  if (prog.commands && vm.currentLine >= 0 && static_cast<uint32_t>(vm.currentLine) < prog.commandCount)
    vm.current = &prog.commands[vm.currentLine];
}
}  // namespace

// Runs the nested chain to its end and returns with the outer state back. When memory runs out
// during the saving, the chain isn't run at all.
void vmRunNested(const char* text, int32_t flags) {
  NESTED_SAVE_T* s = nullptr;
  if (!mx_newzero(&s, sizeof *s)) return;
  s->globals = vmPushGlobals();
  if (!s->globals) {
    mx_free(&s);
    if (!errState.pending) error(ERR_FLOW_NO_MEMORY);
    return;
  }
  s->prog = prog;
  s->vm = vm;
  vmSaveArgumentHead(s->args, sizeof s->args);
  if (!(flags & FLOW_KEEP_CHANNELS) && !newStandardChannels(s)) {
    // Nothing but the globals record has to be undone at this point, as prog and vm have only been
    // copied.
    vmPopGlobals(s->globals);
    mx_free(&s);
    if (!errState.pending) error(ERR_FLOW_NO_MEMORY);
    return;
  }
  detachProgram();

  // Set after vm was saved, so the outer run mode returns with the restore.
  vm.runMode = static_cast<uint32_t>(flags);
  apiPushOpenFiles((flags & (FLOW_KEEP_FILES_SHARED | FLOW_KEEP_FILES)) ? 1 : 0);
  s->uiState = objSaveUiState();
  vmSetArguments(text);
  sysint.words[SI_CHAIN] = -1;
  vmSetGivenImage(nullptr, 0);
  // The level is kept in flow and mirrored in the system integers; the decrement after the chain
  // must match it.
  sysint.words[SI_NEST_LEVEL] = ++flow.nestLevel;

  vmRunChain();

  sysint.words[SI_NEST_LEVEL] = --flow.nestLevel;
  vm.stop = 0;
  restoreOpenFiles(flags);
  if (s->channelsSaved) dropNestedChannels(s);
  restoreState(s);
  // Tested after the restore, so it is the outer run's flag that decides.
  if (vm.reread) apiRereadAll();
  progSymbolReset();
  mx_free(&s);
}
