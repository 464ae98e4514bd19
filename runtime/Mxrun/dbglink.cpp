// The debugger link: the shared block, the break event, the signals around
// commands and calls, and the call-frame table.
#include "dbglink.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "argstack.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "platform/dbgout/dbgout.h"
#include "platform/event/vxevent.h"
#include "platform/shm/vxshm.h"
#include "uistubs.h"

DBG_SHARED_T* dbgShared;
DBG_FRAME_T dbgFrames[DBG_FRAME_MAX];

namespace {
enum : int32_t { CODE_BREAK_RECORD = 85 };
const char BLOCK_PREFIX[] = "VMXCTX";
const char EVENT_PREFIX[] = "VMXBRK";
const char SIGNAL_TEXT[] = "INT03";

struct DBG_LINK_T {
  PLAT_SHM_T shm;
  PLAT_EVENT_T event;
  bool eventOpen;
  bool attachSeen;  // a debugger said it is attached since the link opened
  char errorText[ERR_TEXT_BUFFER];
};
DBG_LINK_T dbgLink;

bool attached() { return dbgShared && dbgShared->attached != 0; }

DBG_FRAME_T* frameAt(int32_t level) {
  return level >= 0 && level < int32_t(DBG_FRAME_MAX) ? &dbgFrames[level] : nullptr;
}

COMMAND_T* commandAt(int32_t index) {
  return prog.commands && index > 0 && uint32_t(index) < prog.commandCount ? &prog.commands[index] : nullptr;
}

uint32_t addressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void serveRequests() {
  for (;;) {
    dbgSignal(dbgShared->state);
    if (dbgShared->expressionRequest) {
      dbgLink.errorText[0] = 0;
      dbgShared->evaluationFailed = 0;
      char text[DBG_TEXT_SIZE];
      std::memcpy(text, dbgShared->expressionText, sizeof text);
      text[sizeof text - 1] = 0;
      dbgServeExpression(text, dbgShared->resultText);
      dbgShared->expressionRequest = 0;
      dbgShared->state = DBG_STATE_RESULT;
    } else if (dbgShared->bufferRequest) {
      // The debugger names the block to grow (0: a new one); the block stays
      // the program's, so its new address goes back and nothing keeps it here.
      // A block that cannot grow (or a size below 0) stays where it was, and
      // 0 answers; the failure is the debugger's, never an error of the
      // program's next command.
      void* block = reinterpret_cast<void*>(uintptr_t(dbgShared->bufferAddress));
      void* grown = nullptr;
      if (dbgShared->bufferRequest > 0) {
        ERROR_STATE_T kept = errState;
        grown = mx_resize(block, size_t(dbgShared->bufferRequest));
        if (!grown) errState = kept;
      }
      dbgShared->bufferAddress = addressOf(grown);
      dbgShared->bufferRequest = 0;
      dbgShared->state = DBG_STATE_BUFFER;
    } else {
      return;
    }
  }
}
}  // namespace

void dbgBlockName(uint32_t pid, char* out, size_t size) { std::snprintf(out, size, "%s%08X", BLOCK_PREFIX, pid); }
void dbgEventName(uint32_t pid, char* out, size_t size) { std::snprintf(out, size, "%s%08X", EVENT_PREFIX, pid); }

void dbgSignal(int32_t state) {
  if (!dbgShared) return;
  dbgShared->state = state;
  platDebugOutput(SIGNAL_TEXT);
  if (dbgShared->attached) dbgLink.attachSeen = true;
}

// An evaluation the debugger asked for clears the attached word while it
// runs; the debugger is still there.
bool dbgWatching() { return dbgShared && (dbgShared->attached || dbgLink.attachSeen); }

// The link stays open until the program chain ends; a run that an abort
// ended closes it with the shutdown handlers.
bool dbgInit() {
  dbgClose();
  char name[32];
  dbgBlockName(uint32_t(getpid()), name, sizeof name);
  if (platShmOpen(name, DBG_SHARED_SIZE, &dbgLink.shm) != PLAT_SHM_OK) return false;
  dbgEventName(uint32_t(getpid()), name, sizeof name);
  // The break event is made here and a debugger opens it only once told the
  // link is open: one of this process id that is there already was left by
  // an earlier process that died, and must not stand for this one's.
  platShmRemove(name);
  if (platEventOpen(name, &dbgLink.event) != PLAT_SHM_OK) {
    platShmClose(&dbgLink.shm);
    return false;
  }
  dbgLink.eventOpen = true;
  if (dbgLink.event.shm.created) platEventReset(&dbgLink.event);
  dbgShared = static_cast<DBG_SHARED_T*>(dbgLink.shm.view);
  // What the runtime tells of its program comes at the load: a block left
  // by an earlier process of this id must not show that one's addresses.
  dbgShared->programName[0] = 0;
  dbgShared->currentLineAddress = dbgShared->callLevelAddress = dbgShared->currentObjectAddress = 0;
  dbgShared->objectTableAddress = dbgShared->dataAddress = dbgShared->indicatorsAddress = 0;
  dbgShared->indicatorCount = 0;
  dbgShared->sysintAddress = dbgShared->argValuesAddress = dbgShared->argTypesAddress = 0;
  dbgShared->argFrameBaseAddress = dbgShared->framesAddress = dbgShared->commandsAddress = 0;
  dbgShared->highestLine = 0;
  std::memset(dbgFrames, 0, sizeof dbgFrames);
  dbgLink.errorText[0] = 0;
  shutAddHandler(dbgClose);
  dbgSignal(DBG_STATE_OPENED);
  return true;
}

void dbgClose() {
  dbgFreeSnapshot();
  if (dbgShared) {
    dbgShared->fileCount = 0;
    dbgShared->bufferAddress = 0;
  }
  dbgShared = nullptr;
  dbgLink.attachSeen = false;
  platShmClose(&dbgLink.shm);
  if (dbgLink.eventOpen) platEventClose(&dbgLink.event);
  dbgLink.eventOpen = false;
}

void dbgProgramLoaded() {
  if (!dbgShared) return;
  std::snprintf(dbgShared->programName, sizeof dbgShared->programName, "%s", prog.name);
  dbgShared->currentLineAddress = addressOf(&vm.currentLine);
  dbgShared->callLevelAddress = addressOf(&vm.callLevel);
  dbgShared->currentObjectAddress = addressOf(&objCurrent);
  dbgShared->objectTableAddress = addressOf(&objTable);
  dbgShared->dataAddress = addressOf(prog.data);
  dbgShared->indicatorsAddress = addressOf(vm.indicators);
  dbgShared->indicatorCount = INDICATOR_COUNT;
  dbgShared->sysintAddress = addressOf(sysint.words);
  dbgShared->argValuesAddress = addressOf(&argStack.values);
  dbgShared->argTypesAddress = addressOf(&argStack.types);
  dbgShared->argFrameBaseAddress = addressOf(&argStack.frameBase);
  dbgShared->framesAddress = addressOf(dbgFrames);
  dbgShared->commandsAddress = addressOf(prog.commands);
  dbgShared->highestLine = progHeaderWord(PH_COMMAND_COUNT);
  dbgSignal(DBG_STATE_LOADED);
}

void dbgBeforeCommand() {
  if (!attached()) return;
  bool atBreak = dbgShared->breakLine != 0 && vm.currentLine == dbgShared->breakLine;
  if (!dbgShared->stopRequest && !atBreak) return;
  dbgShared->expressionRequest = 0;
  dbgSnapshotFiles();
  dbgShared->state = DBG_STATE_STOPPED;
  serveRequests();
}

void dbgAfterCommand() {
  if (attached() && dbgShared->pendingBreak != 0 && vm.code != CODE_BREAK_RECORD) dbgSignal(DBG_STATE_REWRITE_BREAK);
}

bool dbgIsAttached() { return dbgShared && dbgShared->expressionRequest != 0; }

void dbgEnterCall(OBJECT_T* object, int32_t message, bool lineFlag) {
  int32_t level = vm.callLevel;
  if (DBG_FRAME_T* caller = frameAt(level - 1)) caller->callLine = lineFlag ? vm.currentLine : 0;
  DBG_FRAME_T* f = frameAt(level);
  bool on = attached();
  if (f) {
    *f = DBG_FRAME_T{};
    f->message = message;
    f->objectId = object ? objGetId(object) : 0;
    f->pendingBreak = on ? dbgShared->pendingBreak : 0;
  }
  if (on && dbgShared->pendingBreak != 0) {
    if (f) {
      if (const COMMAND_T* c = commandAt(dbgShared->pendingBreak)) f->saved = *c;
      else f->pendingBreak = 0;
    }
    if (vm.code != CODE_BREAK_RECORD) dbgSignal(DBG_STATE_REWRITE_BREAK);
  }
  if (on && (dbgShared->stopRequest || dbgShared->reportCalls) && vm.currentLine >= 1) dbgSignal(DBG_STATE_CALL);
}

void dbgLeaveCall() {
  int32_t level = vm.callLevel;
  DBG_FRAME_T* inner = frameAt(level + 1);
  if (inner && inner->pendingBreak != 0) {
    if (attached()) dbgShared->pendingBreak = inner->pendingBreak;
    if (COMMAND_T* c = commandAt(inner->pendingBreak)) *c = inner->saved;
    inner->pendingBreak = 0;
  }
  if (attached() && (dbgShared->stopRequest || level < dbgShared->stepOutLevel) && vm.currentLine >= 1)
    dbgSignal(DBG_STATE_RETURN);
}

void dbgSetFrameLocals() {
  if (DBG_FRAME_T* f = frameAt(vm.callLevel)) f->frameBase = argStack.frameBase;
}

void dbgReposition() {
  if (!attached()) return;
  dbgShared->expressionRequest = 0;
  dbgSignal(DBG_STATE_REPOSITION);
  vm.nextLine = vm.currentLine;
}

void dbgWaitEvent() {
  if (!dbgLink.eventOpen) return;
  if (!platEventWait(&dbgLink.event, DBG_IDLE_WAIT_MS)) return;
  platEventReset(&dbgLink.event);
  dbgBeforeCommand();
}

void dbgSetErrorText(const char* text) { std::snprintf(dbgLink.errorText, sizeof dbgLink.errorText, "%s", text ? text : ""); }
const char* dbgErrorText() { return dbgLink.errorText; }
