// fakeruntime STEP...: plays the runtime's side of the debugger link by
// script, for what the real runtime cannot be made to do on demand.
//   open            open the block, create the break event, announce state 1
//   program:PATH    the program name that "loaded" writes into the block
//   frame:L:C:B     call frame of level L: calling command C, frame base B
//   cell:I:V        argument-stack cell I holds V (cells 0 to 63)
//   sysint:I:V      system integer I holds V (0 to 255)
//   loaded          publish the program name, the current-line, call-level,
//                   argument-stack, system-integer and call-frame addresses,
//                   state 2
//   line:N level:N  set the current command index / call level
//   cmd:I           run command I of the command table as the runtime does:
//                   stop first when asked (state 3); a break record
//                   announces state 7 and runs the command again
//   done            the command has run: state 4 while a re-arm is pending
//   call / ret      enter / leave a call level, keeping a pending re-arm in
//                   the frame as the runtime does; states 5 and 6 when asked
//   state:N         announce state N
//   trace           set the message-trace flag
//   text:T          send the debug output T as it stands
//   idle:MS         the idle wait: stop (state 3) when the break event comes
//   answer:T        answer the expression request the debugger left, with
//                   the text T (state 8), once the debugger has written the
//                   stop request 0 (a continue given while the runtime
//                   evaluates); 60 s at most
//   sleep:MS        sleep outside the link
//   thread:MS       start a thread that sleeps MS ms; join waits for them
//   write0 read0 div0   fault; caught: a fault the program handles itself
//   trap            raise a SIGTRAP of its own
//   print:T         write T and a line end to stdout
//   exit:N          end with code N
#include <signal.h>
#include <setjmp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbglayout.h"
#include "platform/dbgout/dbgout.h"
#include "platform/event/vxevent.h"
#include "platform/shm/vxshm.h"

namespace {
DBG_SHARED_T* block;
PLAT_SHM_T shm;
PLAT_EVENT_T event;
volatile int32_t currentLine = 1;
volatile int32_t callLevel = 0;
sigjmp_buf recover;
std::vector<std::thread> threads;
std::string programName;
DBG_FRAME_T frames[16];
int32_t cells[64];
int32_t sysints[256];
COMMAND_T commands[64];
int16_t runningCode = 0;
enum : int16_t { CODE_BREAK = 85 };
int32_t* cellValues = cells;

void announce(int32_t state) {
  if (block) block->state = state;
  platDebugOutput("INT03");
}

// The faults are machine instructions, out of the compiler's (and the
// sanitizers') sight.
void storeToZero() { asm volatile("movl $1, (%0)" : : "r"(0) : "memory"); }
unsigned loadFromZero() {
  unsigned v;
  asm volatile("movl (%1), %0" : "=r"(v) : "r"(0) : "memory");
  return v;
}
unsigned divideByZero() {
  unsigned a = 1, d = 0, zero = 0;
  asm volatile("divl %2" : "+a"(a), "+d"(d) : "r"(zero));
  return a;
}

void onFault(int) { siglongjmp(recover, 1); }

uint32_t addressOf(const volatile void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

bool step(const std::string& s) {
  auto arg = [&](const char* key) { return s.substr(std::strlen(key)); };
  auto is = [&](const char* key) { return s.rfind(key, 0) == 0; };
  char name[32];
  if (s == "open") {
    std::snprintf(name, sizeof name, "VMXCTX%08X", unsigned(getpid()));
    if (platShmOpenExisting(name, &shm) != PLAT_SHM_OK) return false;
    block = static_cast<DBG_SHARED_T*>(shm.view);
    std::snprintf(name, sizeof name, "VMXBRK%08X", unsigned(getpid()));
    if (platEventOpen(name, &event) != PLAT_SHM_OK) return false;
    announce(DBG_STATE_OPENED);
  } else if (s == "loaded") {
    std::snprintf(block->programName, sizeof block->programName, "%s", programName.c_str());
    block->framesAddress = addressOf(frames);
    block->currentLineAddress = addressOf(&currentLine);
    block->callLevelAddress = addressOf(&callLevel);
    block->argValuesAddress = addressOf(&cellValues);
    block->sysintAddress = addressOf(sysints);
    block->commandsAddress = addressOf(commands);
    announce(DBG_STATE_LOADED);
  } else if (is("program:")) {
    programName = arg("program:");
  } else if (is("frame:")) {
    unsigned level = 0;
    int command = 0, base = 0;
    if (std::sscanf(arg("frame:").c_str(), "%u:%d:%d", &level, &command, &base) != 3 || level >= 16) return false;
    frames[level].callLine = command;
    frames[level].frameBase = base;
  } else if (is("cell:")) {
    unsigned index = 0;
    int value = 0;
    if (std::sscanf(arg("cell:").c_str(), "%u:%d", &index, &value) != 2 || index >= 64) return false;
    cells[index] = value;
  } else if (is("sysint:")) {
    unsigned index = 0;
    int value = 0;
    if (std::sscanf(arg("sysint:").c_str(), "%u:%d", &index, &value) != 2 || index >= 256) return false;
    sysints[index] = value;
  } else if (is("cmd:")) {
    int index = std::atoi(arg("cmd:").c_str());
    if (index < 1 || index >= 64) return false;
    currentLine = index;
    for (;;) {
      if (block->attached && (block->stopRequest || (block->breakLine && block->breakLine == index)))
        announce(DBG_STATE_STOPPED);
      runningCode = commands[index].code;
      if (runningCode != CODE_BREAK) break;
      announce(DBG_STATE_REPOSITION);   // the break record
    }
  } else if (s == "done") {
    if (block->attached && block->pendingBreak && runningCode != CODE_BREAK) announce(DBG_STATE_REWRITE_BREAK);
  } else if (s == "call") {
    if (callLevel >= 15) return false;
    callLevel = callLevel + 1;
    DBG_FRAME_T& f = frames[callLevel];
    f = DBG_FRAME_T{};
    frames[callLevel - 1].callLine = currentLine;
    f.pendingBreak = block->pendingBreak;
    if (block->pendingBreak) {
      f.saved = commands[block->pendingBreak];
      announce(DBG_STATE_REWRITE_BREAK);
    }
    if (block->stopRequest || block->reportCalls) announce(DBG_STATE_CALL);
  } else if (s == "ret") {
    if (callLevel == 0) return false;
    callLevel = callLevel - 1;
    DBG_FRAME_T& inner = frames[callLevel + 1];
    if (inner.pendingBreak) {
      block->pendingBreak = inner.pendingBreak;
      commands[inner.pendingBreak] = inner.saved;
      inner.pendingBreak = 0;
    }
    if (block->stopRequest || callLevel < block->stepOutLevel) announce(DBG_STATE_RETURN);
  } else if (is("line:")) {
    currentLine = std::atoi(arg("line:").c_str());
  } else if (is("level:")) {
    callLevel = std::atoi(arg("level:").c_str());
  } else if (is("state:")) {
    announce(std::atoi(arg("state:").c_str()));
  } else if (s == "trace") {
    block->reportCalls = 1;
  } else if (is("text:")) {
    platDebugOutput(arg("text:").c_str());
  } else if (is("idle:")) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(arg("idle:").c_str()));
    while (std::chrono::steady_clock::now() < end) {
      if (!platEventWait(&event, 50)) continue;
      platEventReset(&event);
      if (block->attached && block->stopRequest) {
        announce(DBG_STATE_STOPPED);
        break;
      }
    }
  } else if (is("answer:")) {
    block->stopRequest = 1;
    for (int i = 0; i < 6000 && block->stopRequest; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::snprintf(block->resultText, sizeof block->resultText, "%s", arg("answer:").c_str());
    block->evaluationFailed = 0;
    block->resultType = 0;
    block->expressionRequest = 0;
    announce(DBG_STATE_RESULT);
  } else if (is("sleep:")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg("sleep:").c_str())));
  } else if (is("thread:")) {
    int ms = std::atoi(arg("thread:").c_str());
    threads.emplace_back([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  } else if (s == "join") {
    for (std::thread& t : threads) t.join();
    threads.clear();
  } else if (s == "write0") {
    storeToZero();
  } else if (s == "read0") {
    std::printf("%u\n", loadFromZero());
  } else if (s == "div0") {
    std::printf("%u\n", divideByZero());
  } else if (s == "caught") {
    signal(SIGSEGV, onFault);
    if (sigsetjmp(recover, 1) == 0) std::printf("%u\n", loadFromZero());
    else std::printf("caught\n");
    signal(SIGSEGV, SIG_DFL);
  } else if (s == "trap") {
    raise(SIGTRAP);
  } else if (is("print:")) {
    std::printf("%s\n", arg("print:").c_str());
    std::fflush(stdout);
  } else if (is("exit:")) {
    std::fflush(stdout);
    std::exit(std::atoi(arg("exit:").c_str()));
  } else {
    std::fprintf(stderr, "fakeruntime: unknown step %s\n", s.c_str());
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!step(argv[i])) return 2;
  for (std::thread& t : threads) t.join();
  std::fflush(stdout);
  return 0;
}
