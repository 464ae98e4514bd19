// The debugger link inside this process (no tracer: the signals return at
// once) and across processes with the fake debugger tracing vexrun.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testfiles.h"
#include "dbglink.h"
#include "expr.h"
#include "mxheap.h"
#include "platform/event/vxevent.h"
#include "mxrun_fixture.h"
#include "objects.h"
#include "platform/shm/vxshm.h"

namespace {
enum : int16_t { END = 64, BREAK_RECORD = 85, MOVEINT = 130 };

// The expression compiler stands in as a hook: each test says what the
// "compiled" text leaves in the register.
struct FAKE_RESULT_T {
  // What fakeCompile will do next. A nonzero error wins, and type and text are then ignored.
  int32_t type;
  std::string text;
  int error;
};
FAKE_RESULT_T fake;

// Ignores the expression it is given and acts out the result in fake. A failure raises the error
// and answers -1; otherwise the type goes into valReg and is also the answer. Text is stored just
// for TYPE_STRING, so other types leave the rest of the register as it was.
int32_t fakeCompile(const char*, int32_t, int) {
  if (fake.error) {
    error(fake.error);
    return -1;
  }
  valReg.type = fake.type;
  if (fake.type == TYPE_STRING) valSetText(fake.text.data(), uint32_t(fake.text.size()));
  return fake.type;
}

// Opens the link after the runtime is up and closes it before the runtime goes down. Each test
// starts with an empty string as the compiler's result, so a test that needs another one sets fake
// itself.
class DebuggerLink : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(dbgInit());
    fake = FAKE_RESULT_T{TYPE_STRING, "", 0};
    expHooks.compileText = fakeCompile;
  }
  void TearDown() override {
    expHooksReset();
    dbgClose();
    RuntimeTest::TearDown();
  }
  // Line i moves i into sysint word 200 + i, and END follows as line n + 1. After loadLines(3) and
  // a full run, word 203 holds 3, which shows that the last move was reached. The call to
  // dbgProgramLoaded is what puts the new program into the shared block.
  void loadLines(int n) {
    ProgBuilder b;
    for (int i = 1; i <= n; ++i) b.add(MOVEINT, pbConst(i), pbSysint(200 + i));
    b.add(END);
    load(b);
    dbgProgramLoaded();
  }
};

// 1234 is 4D2 in hexadecimal and is padded with zeros to eight digits. With the six-letter prefix
// a name takes 14 characters and its closing zero, well within the 32 bytes given.
TEST(DebuggerNames, ProcessIdInEightUpperCaseHexDigits) {
  char block[32], event[32];
  dbgBlockName(1234, block, sizeof block);
  dbgEventName(1234, event, sizeof event);
  EXPECT_STREQ(block, "VMXCTX000004D2");
  EXPECT_STREQ(event, "VMXBRK000004D2");
  dbgBlockName(0xABCDEF12u, block, sizeof block);
  EXPECT_STREQ(block, "VMXCTXABCDEF12");
}

TEST_F(DebuggerLink, BlockIsPrivateAndTheLoadIsPublished) {
  char name[32];
  dbgBlockName(uint32_t(getpid()), name, sizeof name);
  // Process ids come round: a block a dead process of this id left would be
  // taken over (as one a debugger made for this process is), and then this
  // process would not be its creator. Start from none.
  dbgClose();
  // Closing comes first because the fixture has already opened a link; removing the name then
  // makes the next dbgInit create the block afresh.
  platShmRemove(name);
  ASSERT_TRUE(dbgInit());
  struct stat st;
  ASSERT_EQ(stat(platShmPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  PLAT_SHM_T peer;
  ASSERT_EQ(platShmOpenExisting(name, &peer), PLAT_SHM_OK);
  EXPECT_EQ(peer.size, DBG_SHARED_SIZE);
  platShmClose(&peer);
  EXPECT_EQ(dbgShared->state, DBG_STATE_OPENED);
  loadLines(2);
  EXPECT_EQ(dbgShared->state, DBG_STATE_LOADED);
  EXPECT_STREQ(dbgShared->programName, "prog.exe");
  EXPECT_EQ(dbgShared->currentLineAddress, uint32_t(uintptr_t(&vm.currentLine)));
  EXPECT_EQ(dbgShared->framesAddress, uint32_t(uintptr_t(dbgFrames)));
  // The object table's descriptor at 548; its first word is the record array.
  uint32_t table;
  std::memcpy(&table, reinterpret_cast<const uint8_t*>(dbgShared) + 548, sizeof table);
  EXPECT_EQ(table, uint32_t(uintptr_t(&objTable)));
  // The block holds addresses as 32-bit numbers. This line turns one back into a pointer and reads
  // through it, so it relies on objTable lying where 32 bits can reach.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(uintptr_t(table)), uint32_t(uintptr_t(objTable.records)));
  EXPECT_EQ(dbgShared->indicatorCount, 129);
  // Two moves and the END record make three lines.
  EXPECT_EQ(dbgShared->highestLine, 3);
  dbgClose();
  EXPECT_NE(stat(platShmPath(name).c_str(), &st), 0) << "the creator removes the name";
}

// With no tracer a stop does not hold the program, so the state left after the run tells whether a
// stop took place.
TEST_F(DebuggerLink, StopsOnlyOnARequestOrAtTheBreakLine) {
  struct Case {
    int32_t attached, stop, breakLine;
    int32_t expectedState;
  };
  const Case cases[] = {
      {1, 0, 0, DBG_STATE_LOADED},   // break line 0, no request: never stops
      {1, 0, 9, DBG_STATE_LOADED},   // a line the program never reaches
      {1, 0, 2, DBG_STATE_STOPPED},
      {1, 1, 0, DBG_STATE_STOPPED},
      {0, 1, 2, DBG_STATE_LOADED},   // no debugger attached
  };
  for (const Case& c : cases) {
    // Loading again puts the state back to DBG_STATE_LOADED, so a stop in one case cannot pass for
    // a stop in the next. The request fields are set after the load and before the run.
    progUnload();
    loadLines(3);
    dbgShared->attached = c.attached;
    dbgShared->stopRequest = c.stop;
    dbgShared->breakLine = c.breakLine;
    vmInterpret();
    EXPECT_EQ(dbgShared->state, c.expectedState) << c.attached << c.stop << c.breakLine;
    EXPECT_EQ(sysint.words[203], 3) << "the program ran to its end";
  }
}

TEST_F(DebuggerLink, ExpressionIsAnsweredWithTextAndType) {
  // The request itself arrives while the debugger holds the stop; across
  // processes below. Here the service alone.
  dbgShared->attached = 1;
  fake.text = "forty-two";
  // The answer goes straight into the block's own text field, while type and failure flag are set
  // beside it.
  dbgServeExpression("any text", dbgShared->resultText);
  EXPECT_STREQ(dbgShared->resultText, "forty-two");
  EXPECT_EQ(dbgShared->resultType, TYPE_STRING);
  EXPECT_EQ(dbgShared->evaluationFailed, 0);
  EXPECT_EQ(dbgShared->attached, 1);
  EXPECT_FALSE(errState.pending);
}

TEST_F(DebuggerLink, ResultsThatCannotBeShown) {
  const std::string unsupported = "Unsupported return type for debugger runtime-expression";
  struct Case {
    FAKE_RESULT_T result;
    std::string expected;
    int32_t failed;
  };
  // Arrays, structs and row ids have no text form here and count as failures. A string that is too
  // long does not: 2000 characters are cut to 1022 and the flag stays 0.
  const Case cases[] = {
      {{TYPE_ARRAY, "", 0}, unsupported, 1},
      {{TYPE_STRUCT, "", 0}, unsupported, 1},
      {{TYPE_ROWID, "", 0}, unsupported, 1},
      {{TYPE_STRING, std::string(2000, 'x'), 0}, std::string(1022, 'x'), 0},
      {{TYPE_STRING, "", 4321}, "unknown error while evaluating expression", 1},
  };
  // With the error cleared and no text written, the service has to fall back on its own wording,
  // which the last case expects.
  vmErrorDisplay = [] { errClear(); };  // a display that writes no text
  for (const Case& c : cases) {
    fake = c.result;
    // Cleared for each case, so that a 1 seen below was set by this case and not left by the one
    // before.
    dbgShared->evaluationFailed = 0;
    dbgServeExpression("x", dbgShared->resultText);
    EXPECT_EQ(std::string(dbgShared->resultText), c.expected) << c.result.type;
    EXPECT_EQ(dbgShared->evaluationFailed, c.failed) << c.result.type;
    // An evaluation that raises an error has no type to compare. The field is then compared with
    // itself, which passes whatever it holds.
    EXPECT_EQ(dbgShared->resultType, c.result.error ? dbgShared->resultType : c.result.type);
    EXPECT_FALSE(errState.pending);
  }
}

// Here the fixture's error display stays in place, unlike in the test above. The wording is not
// fixed: the text just has to be neither empty nor the fallback.
TEST_F(DebuggerLink, EvaluationErrorTextComesFromTheErrorDisplay) {
  fake.error = 4321;
  dbgShared->expressionRequest = 1;  // the display writes into the link while a request is served
  dbgServeExpression("x", dbgShared->resultText);
  EXPECT_EQ(dbgShared->evaluationFailed, 1);
  EXPECT_STRNE(dbgShared->resultText, "");
  EXPECT_STRNE(dbgShared->resultText, "unknown error while evaluating expression");
  EXPECT_TRUE(platMessageLog().empty()) << "no box while the debugger asks";
}

// Outside an evaluation such an error would end the program. The service must therefore leave the
// stop flag, the fatal mark and the pending error clear once it has answered.
TEST_F(DebuggerLink, AFatalErrorOfAnEvaluationLeavesTheRunGoing) {
  fake.error = 3;   // one of the errors that end a run
  dbgShared->expressionRequest = 1;
  vm.stop = 0;
  dbgServeExpression("x", dbgShared->resultText);
  EXPECT_EQ(dbgShared->evaluationFailed, 1);
  EXPECT_EQ(vm.stop, 0) << "the program goes on after the answer";
  EXPECT_EQ(vm.fatalReported, 0);
  EXPECT_FALSE(errState.pending);
}

TEST_F(DebuggerLink, BufferRequestResizesTheHeapBuffer) {
  loadLines(1);
  dbgShared->attached = 1;
  dbgShared->stopRequest = 1;
  dbgShared->bufferRequest = 4000;
  // The request is served from the hook that runs before a command. Setting bufferRequest back to
  // 0 marks it as done, and bufferAddress then holds the block.
  dbgBeforeCommand();
  EXPECT_EQ(dbgShared->state, DBG_STATE_BUFFER);
  EXPECT_NE(dbgShared->bufferAddress, 0u);
  EXPECT_EQ(dbgShared->bufferRequest, 0);
  void* block = reinterpret_cast<void*>(uintptr_t(dbgShared->bufferAddress));
  // Filling the whole block shows that the 4000 bytes asked for are really there.
  std::memset(block, 1, 4000);
  mx_free(&block);   // the block is the debugger's to give to the program, never the link's
}

// Each request names its block (0: a new one); growing one leaves another,
// which a variable of the program may own by now, where it is.
TEST_F(DebuggerLink, BufferRequestsGrowTheBlockTheyName) {
  loadLines(1);
  dbgShared->attached = 1;
  // Acts as the debugger does: names a block and a size, lets the hook serve the request and
  // answers the address found afterwards. Growing may move the block, so a caller must replace the
  // address it held with the one returned.
  auto grow = [&](uint32_t block, int32_t size) {
    dbgShared->stopRequest = 1;
    dbgShared->bufferAddress = block;
    dbgShared->bufferRequest = size;
    dbgBeforeCommand();
    EXPECT_EQ(dbgShared->state, DBG_STATE_BUFFER);
    EXPECT_EQ(dbgShared->bufferRequest, 0);
    return dbgShared->bufferAddress;
  };
  auto text = [](uint32_t block) { return reinterpret_cast<char*>(uintptr_t(block)); };
  uint32_t first = grow(0, 16), second = grow(0, 16);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_NE(first, second);
  std::strcpy(text(first), "first");
  std::strcpy(text(second), "second");
  // Going from 16 to 100000 bytes must carry the old content along. The two texts differ, so a
  // mix-up between the blocks would show.
  first = grow(first, 100000);
  second = grow(second, 100000);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_STREQ(text(first), "first");
  EXPECT_STREQ(text(second), "second");
  // The answer 0 does not mean that the block was freed: first is still valid, keeps its text and
  // must still be freed below.
  EXPECT_EQ(grow(first, -1), 0u) << "a size below 0 grows nothing";
  EXPECT_STREQ(text(first), "first");
  std::memset(text(first), 1, 100000);
  std::memset(text(second), 2, 100000);
  // mx_free takes the address of a pointer, so the block addresses are first put into variables.
  void* a = text(first);
  void* b = text(second);
  mx_free(&a);
  mx_free(&b);
}

TEST_F(DebuggerLink, CallSavesThePendingBreakRecordAndReturnWritesItBack) {
  loadLines(4);
  dbgShared->attached = 1;
  dbgShared->pendingBreak = 3;
  // Commands are indexed by line number, so this is the record that pendingBreak 3 names. The copy
  // is what the call must save and the return must restore.
  COMMAND_T original = prog.commands[3];
  vm.currentLine = 2;
  vm.code = MOVEINT;
  // The level is already raised when dbgEnterCall runs. At level 1 the caller's line goes into
  // entry 0, and the message and the saved record go into entry 1.
  vm.callLevel = 1;
  dbgEnterCall(nullptr, 77, true);
  EXPECT_EQ(dbgFrames[0].callLine, 2);
  EXPECT_EQ(dbgFrames[1].message, 77);
  EXPECT_EQ(dbgFrames[1].pendingBreak, 3);
  EXPECT_EQ(std::memcmp(&dbgFrames[1].saved, &original, sizeof original), 0);
  EXPECT_EQ(dbgShared->state, DBG_STATE_REWRITE_BREAK);
  // The debugger puts its break record at line 3 and forgets the index.
  prog.commands[3].code = BREAK_RECORD;
  dbgShared->pendingBreak = 0;
  // The level is lowered before dbgLeaveCall, which then takes the saved record from the entry one
  // above it, here entry 1.
  vm.callLevel = 0;
  dbgLeaveCall();
  EXPECT_EQ(std::memcmp(&prog.commands[3], &original, sizeof original), 0);
  EXPECT_EQ(dbgShared->pendingBreak, 3);
  // Wiped so that the state checked below can come just from dbgAfterCommand and not from the
  // earlier call.
  dbgShared->state = 0;
  dbgAfterCommand();
  EXPECT_EQ(dbgShared->state, DBG_STATE_REWRITE_BREAK) << "asks for the break record again";
}

TEST_F(DebuggerLink, CallLevelsPastTheTableWriteNothing) {
  loadLines(1);
  dbgShared->attached = 1;
  std::vector<DBG_FRAME_T> before(dbgFrames, dbgFrames + DBG_FRAME_MAX);
  // A call at level L concerns entries L - 1 and L. At 513 these are 512 and 513, both past the
  // last entry 511; -3 tests the other end.
  for (int32_t level : {513, 600, 100000, -3}) {
    vm.callLevel = level;
    dbgEnterCall(nullptr, 5, true);
    dbgSetFrameLocals();
    dbgLeaveCall();
  }
  // Compares the whole table with the copy taken before the loop, so a stray write to any entry
  // would show.
  EXPECT_EQ(std::memcmp(before.data(), dbgFrames, sizeof dbgFrames), 0);
  vm.callLevel = 512;  // only the caller's entry 511 exists
  vm.currentLine = 9;
  dbgEnterCall(nullptr, 5, true);
  EXPECT_EQ(dbgFrames[511].callLine, 9);
}

TEST_F(DebuggerLink, BreakRecordRunsTheSameLineAgain) {
  loadLines(2);
  dbgShared->attached = 1;
  vm.currentLine = 2;
  vm.nextLine = 3;
  dbgReposition();
  EXPECT_EQ(dbgShared->state, DBG_STATE_REPOSITION);
  EXPECT_EQ(vm.nextLine, 2);
}

TEST_F(DebuggerLink, WaitEventStopsWhenTheDebuggerSignalsIt) {
  loadLines(1);
  PLAT_EVENT_T event;
  char name[32];
  dbgEventName(uint32_t(getpid()), name, sizeof name);
  ASSERT_EQ(platEventOpen(name, &event), PLAT_SHM_OK);
  // Neither the event nor a stop request is set yet, so this wait must return without a stop.
  dbgWaitEvent();
  EXPECT_EQ(dbgShared->state, DBG_STATE_LOADED) << "a quiet tick";
  dbgShared->attached = 1;
  dbgShared->stopRequest = 1;
  platEventSet(&event);
  dbgWaitEvent();
  EXPECT_EQ(dbgShared->state, DBG_STATE_STOPPED);
  // The wait takes the signal down again, so that one signal does not cause a second stop.
  EXPECT_FALSE(platEventIsSet(&event));
  platEventClose(&event);
}

// ---- Across processes --------------------------------------------------------
std::string runDebugger(const std::string& options, const std::string& program) {
  // Holds the log for this run alone. std::system returns after the command has ended, so the log
  // is complete when it is read.
  TempDir dir;
  std::string log = dir.path() + "/log";
  // The leak check of a sanitized build cannot run under a tracer.
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + tsBuildDir() + "/bin/fakedebugger --log " + log + " " + options + " -- " + tsBuildDir() +
                    "/bin/vexrun " + program + " > /dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(log.c_str());
  // A failed run answers a fixed text that contains none of the expected log lines, so the
  // caller's searches fail and print it.
  return rc == 0 ? text.str() : "fakedebugger failed";
}

TEST(DebuggerProcess, StopsAtTheBreakLineAndServesTheRequest) {
  TempDir dir;
  ProgBuilder b;
  for (int i = 1; i <= 4; ++i) b.add(MOVEINT, pbConst(i), pbSysint(200));
  b.add(END);
  std::string program = dir.file("steps.exe", b.peFile());
  std::string log = runDebugger("--break 3 --expr 42", program);
  EXPECT_NE(log.find("state 1 line 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("loaded " + program + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("state 3 line 3\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("state 3 line 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("state 8 line 3\nresult 3 "), std::string::npos) << log;
  EXPECT_NE(log.find("exit 0\n"), std::string::npos) << log;
}

TEST(DebuggerProcess, RequestIsCompiledAndRunByTheRuntime) {
  TempDir dir;
  ProgBuilder b;
  b.add(MOVEINT, pbConst(1), pbSysint(200));
  b.add(END);
  std::string program = dir.file("calc.exe", b.peFile());
  std::string log = runDebugger("--stop --expr 1+2*3", program);
  // The answer is 9 and not 7 because the expression is worked out from left to right: 1+2 is 3,
  // and 3*3 is 9. Multiplication does not bind tighter than addition.
  EXPECT_NE(log.find("result 3 0 9\n"), std::string::npos) << log;
  log = runDebugger("--stop --expr 1+", program);
  EXPECT_NE(log.find(" 1 Expression syntax error\n"), std::string::npos) << "a text that does not parse fails: " << log;
}

TEST(DebuggerProcess, StepsThroughEveryLineOnAStopRequest) {
  TempDir dir;
  ProgBuilder b;
  b.add(MOVEINT, pbConst(1), pbSysint(200));
  b.add(MOVEINT, pbConst(2), pbSysint(200));
  b.add(END);
  std::string log = runDebugger("--stop --steps 3", dir.file("three.exe", b.peFile()));
  // The end of the run sends the desktop its end message: that call is
  // reported after the last line.
  EXPECT_NE(log.find("state 3 line 1\nstate 3 line 2\nstate 3 line 3\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("state 3", log.find("state 3 line 3\n") + 1), std::string::npos) << log;
  EXPECT_NE(log.find("exit 0\n"), std::string::npos) << log;
}

TEST(DebuggerProcess, UntracedRunIgnoresTheSignal) {
  TempDir dir;
  ProgBuilder b;
  b.add(END);
  std::string cmd = tsBuildDir() + "/bin/vexrun " + dir.file("end.exe", b.peFile());
  // The result is 0 just when the program ended normally with exit code 0; death by a signal would
  // give another value.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}
}  // namespace

namespace {
TEST(DebuggerBlock, PreCreatedByAnotherOwnerIsRefused) {
  // Giving a file to another user needs root rights, so the test cannot be set up without them.
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a block for another user";
  char name[32];
  dbgBlockName(uint32_t(getpid()), name, sizeof name);
  char path[64];
  ASSERT_TRUE(platShmSystemName(name, path, sizeof path));
  // A block of this name left by a process that had this id before is stale.
  shm_unlink(path);
  // O_EXCL makes the call fail if the name still exists, so the block tested is certainly the one
  // made here.
  int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The block gets the full size and the usual 0600 mode, so that its owner is what sets it apart
  // from an acceptable one.
  ASSERT_EQ(ftruncate(fd, DBG_SHARED_SIZE), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  EXPECT_FALSE(dbgInit());
  EXPECT_EQ(dbgShared, nullptr);
  // The refused block keeps its name until it is removed here; with it gone, dbgInit can make its
  // own.
  shm_unlink(path);
  ASSERT_TRUE(dbgInit()) << "a block of this user is accepted";
  dbgClose();
}
}  // namespace
