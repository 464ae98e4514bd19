// The user interface of a run: its start, its end, the state kept across a
// nested program, and whole programs with objects run by vexrun (chained
// both ways, so the sanitizer pass sees every run end clean).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "flow.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/guiclasses.h"
#include "sysui.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
enum : int16_t {
  END = 64, CHAIN = 69, MOVEINT = 130, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, C_CLASS = 1107,
  C_METHOD = 1108, C_PROPERTY = 1119,
};

// Only an empty program is loaded here. Starting and ending the user interface is left to the
// tests, because those two steps are what they check.
class UiLife : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
  }
};

TEST_F(UiLife, StartBuildsTheDesktopAndTheWindowClasses) {
  objStartUi();
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(objTable.highest, OBJ_ID_DESKTOP);
  EXPECT_EQ(sysint.words[SI_HIGHEST_OBJECT], 0);
  EXPECT_EQ(sysint.words[SI_SEND_OPTIONS], 0);
  EXPECT_EQ(sysint.words[SI_CURRENT_OBJECT], OBJ_ID_DESKTOP);
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  // The comparison is with object 0, the null object, because a lookup that finds nothing need not
  // give a null pointer.
  ASSERT_NE(desktop, objFromId(0));
  EXPECT_EQ(desktop->classNumber, GUI_DESKTOP_CLASS);
  EXPECT_EQ(desktop->id, OBJ_ID_DESKTOP);
  EXPECT_NE(desktop->keys, nullptr);
  EXPECT_EQ(objFocusObject(), desktop);
  // Class numbers start at 0, so the count is one more than the last number.
  EXPECT_EQ(clsTable.count, GUI_LAST_CLASS + 1);
  // A sample of the window classes, as class, superclass and kind: class 36, for instance, derives
  // from 3 and holds a menu's items. The kind is compared under a mask because the field has room
  // for other bits.
  struct Case {
    int32_t cls, superclass, kind;
  } cases[] = {{28, 2, KIND_PLAIN}, {34, 33, KIND_PLAIN}, {36, 3, KIND_MENU}, {47, 11, KIND_ITEMS},
               {70, 19, KIND_ARRAY}, {104, 28, KIND_PLAIN}, {126, 35, KIND_PLAIN}};
  for (const Case& c : cases) {
    EXPECT_EQ(clsRecord(c.cls)->superclass, c.superclass) << c.cls;
    EXPECT_EQ(int32_t(clsRecord(c.cls)->kind & CLS_KIND_MASK), c.kind) << c.cls;
  }
  EXPECT_EQ(clsRecord(GUI_DESKTOP_CLASS)->handler, MXDESKTOPHANDLER);
  objEndUi();
}

// A GUI class that lands on another number raises 999, and the program
// starts all the same: its desktop is built.
TEST_F(UiLife, AGuiClassOutOfOrderIsReportedAndTheRunStarts) {
  // This class takes the first GUI number before the start, which pushes the classes that the
  // start adds off their expected numbers.
  ASSERT_EQ(clsAddClass(nullptr, 2, 0, 0, 0, -1), GUI_FIRST_CLASS);
  objStartUi();
  ASSERT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 999);
  errClear();
  ASSERT_EQ(objTable.highest, OBJ_ID_DESKTOP);
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  ASSERT_NE(desktop, objFromId(0));
  EXPECT_EQ(desktop->classNumber, GUI_DESKTOP_CLASS);
  EXPECT_EQ(objFocusObject(), desktop);
  objEndUi();
}

TEST_F(UiLife, EndFreesEveryMethodTableAndTheRunObjects) {
  objStartUi();
  // The static classes stay in the table after a run, so a method table left on one of them would
  // be seen by the next run. The methods therefore go to several built-in classes as well as to a
  // class of the run's own.
  for (int32_t cls : {1, 5, 27, 40, 126}) clsAddMethod(cls, 6000, -1);
  int32_t own = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  clsAddMethod(own, 6000, -1);
  OBJECT_T* o = make(own, objFromId(OBJ_ID_DESKTOP), "o");
  // The property gives the object something of its own for the end to free.
  propAddEntry(o, 1, TYPE_INTEGER, nullptr);
  objEndUi();
  EXPECT_EQ(clsTable.count, CLS_STATIC_COUNT);
  for (int32_t cls = 0; cls < CLS_STATIC_COUNT; ++cls) EXPECT_EQ(clsRecord(cls)->methods, nullptr) << cls;
  EXPECT_EQ(objTable.highest, OBJ_ID_CLIPBOARD);
  EXPECT_STREQ(objFromId(0)->label, "NULL") << "object 0 lives on";
  // The next run starts afresh with the same numbers.
  objStartUi();
  EXPECT_EQ(clsTable.count, GUI_LAST_CLASS + 1);
  // The desktop is made by the start, and the first object after it gets number 3 again, as if no
  // run had gone before.
  EXPECT_EQ(make(2, objFromId(OBJ_ID_DESKTOP))->id, 3);
  objEndUi();
}

// Each service that holds something for a run's objects hears the end,
// however many there are (the runtime has more than a handful).
uint32_t endsHeard = 0;
// A handler takes no argument, so its number has to be part of its type: each N makes a separate
// function with its own bit, and hearEnd<3> sets 8.
template <int N>
void hearEnd() {
  endsHeard |= 1u << N;
}
template <int... N>
bool addEndHandlers(std::integer_sequence<int, N...>) {
  // The fold stops at the first handler that is refused and then gives false.
  return (objAddEndHandler(hearEnd<N>) && ...);
}
TEST_F(UiLife, EveryEndHandlerHearsTheEnd) {
  objStartUi();
  endsHeard = 0;
  EXPECT_TRUE(addEndHandlers(std::make_integer_sequence<int, 12>{}));
  objEndUi();
  // Handlers 0 to 11 set the twelve low bits, which together make 4095; a missing bit names the
  // handler that was not called.
  EXPECT_EQ(endsHeard, (1u << 12) - 1);
}

// The outer run is given one of each thing that a nested run could disturb: a class with a method,
// a child object, a freed id, a text, a pushed current object and the trace switches. An inner run
// then reuses the same numbers, and after the restore each of them is checked.
TEST_F(UiLife, NestedProgramLeavesTheOuterObjectsAsTheyWere) {
  objStartUi();
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  int32_t own = clsAddClass(nullptr, 2, 3, 4, 0, -1);
  clsAddMethod(own, 6000, -7);
  OBJECT_T* a = make(own, desktop, "a");
  OBJECT_T* b = make(2, a, "b");
  // Made and destroyed at once, this object leaves a free id in the outer run. The last make of
  // the test must hand out that same id.
  int32_t freed = make(2, desktop)->id;
  objSend(objFromId(freed), MSG_DESTROY, 0, 0);
  CLASS_T* ownRecord = clsRecord(own);
  char kept[] = "outer text";
  // The address travels as a 32-bit message argument, so it has to fit in 32 bits. Reading it back
  // goes through uint32_t so that a high bit is not spread as a sign.
  objSend(a, 315, int32_t(uintptr_t(kept)), 0);
  // The outer run is left in the middle of a send, as it were, with a as its current object. After
  // the restore a must still be current, and the pop must uncover the desktop.
  objPushSelf(a->id);
  int32_t highest = objTable.highest;
  objTraceActive = objTraceStep = 1;

  flow.nestLevel = 1;
  int32_t frames = settingsFrameDepth();
  void* state = objSaveUiState();
  ASSERT_NE(state, nullptr);
  // The save opens one settings frame, and the restore has to close it again.
  EXPECT_EQ(settingsFrameDepth(), frames + 1);
  EXPECT_EQ(objTraceActive + objTraceStep, 0) << "the inner run starts untraced";
  objStartUi();
  EXPECT_NE(objFromId(OBJ_ID_DESKTOP), desktop);
  EXPECT_EQ(clsRecord(own), nullptr) << "the inner run has only its own classes";
  int32_t inner = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  // The inner run counts its classes from the same start, so its first class gets the number that
  // the outer class holds outside.
  EXPECT_EQ(inner, own);
  OBJECT_T* x = make(inner, objFromId(OBJ_ID_DESKTOP), "x");
  EXPECT_EQ(x->id, 3) << "the inner run has its own free ids";
  make(2, x, "y");
  // The inner run has to end before the restore, while its own tables are still in place;
  // afterwards the same call would end the outer objects.
  objEndUi();
  objRestoreUiState(state);
  flow.nestLevel = 0;

  EXPECT_EQ(settingsFrameDepth(), frames);
  EXPECT_EQ(objTraceActive, 1);
  EXPECT_EQ(objTraceStep, 1);
  objTraceActive = objTraceStep = 0;
  EXPECT_EQ(objFromId(OBJ_ID_DESKTOP), desktop);
  EXPECT_EQ(objFromId(a->id), a);
  EXPECT_EQ(objFromId(b->id), b);
  EXPECT_EQ(b->parent, a);
  EXPECT_EQ(objTable.highest, highest);
  // The very same record must come back, not an equal copy, as the pointer taken before the save
  // shows.
  EXPECT_EQ(clsRecord(own), ownRecord);
  int32_t found = 0;
  // The lookup gives back the -7 that the method was added with, so the method table came through
  // along with the class.
  EXPECT_EQ(clsLookup(own, 6000, &found), -7);
  EXPECT_EQ(clsRecord(own)->colour1, 3);
  EXPECT_STREQ(objFullName(b), "a.b");
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(a, 316, 0, 0)))), "outer text");
  EXPECT_EQ(sysint.words[SI_CURRENT_OBJECT], a->id);
  EXPECT_EQ(make(2, desktop)->id, freed) << "the outer free ids are back";
  objPopSelf();
  EXPECT_EQ(sysint.words[SI_CURRENT_OBJECT], OBJ_ID_DESKTOP);
  objEndUi();
}

TEST_F(UiLife, SaveThatCannotCopyChangesNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#endif
  objStartUi();
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  OBJECT_T* a = make(2, desktop, "a");
  // These copies hold the table pointers from before the save. Comparing them afterwards shows
  // that the failed save left the same tables in use and not fresh ones.
  CLS_TABLE_T classes = clsTable;
  OBJ_FREE_IDS_T ids = objFreeIds;
  int32_t frames = settingsFrameDepth();
  // A self stack too large to copy: the save fails after its first copies.
  int32_t depth = objUi.selfDepth;
  objUi.selfDepth = 0x3FFFFFF0;
  EXPECT_EQ(objSaveUiState(), nullptr);
  // The true depth goes back at once, because the current object and the end of the run rely on
  // the self stack.
  objUi.selfDepth = depth;
  EXPECT_EQ(errState.number, ERR_OUT_OF_MEMORY);
  errClear();
  EXPECT_EQ(clsTable.records, classes.records);
  EXPECT_EQ(clsTable.count, classes.count);
  EXPECT_EQ(objFreeIds.ids, ids.ids);
  EXPECT_EQ(objFromId(OBJ_ID_DESKTOP), desktop);
  EXPECT_EQ(objFromId(a->id), a);
  EXPECT_EQ(settingsFrameDepth(), frames);
  objEndUi();
}

// ---- Whole programs --------------------------------------------------------------

std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// The file is read as bytes, as the tests compare the \r\n line ends exactly. A file that cannot
// be opened gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// These tests write complete program files to a temporary directory, run them in a separate vexrun
// process and judge them by exit code and printed text, so they cover the path from loading to the
// end of a run.
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxuilifeXXXXXX";
    // mkdtemp writes the chosen name into the pattern itself, which is why the pattern is a local
    // array and not a literal. On failure the empty name stops the test.
    dir_ = mkdtemp(pattern) ? pattern : "";
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The files go first, since rmdir removes only an empty directory.
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string file(const std::string& name, ProgBuilder& b) {
    std::string p = dir_ + "/" + name;
    pbWriteFile(p, b.peFile());
    // The path is noted so that the teardown deletes the file.
    files_.push_back(p);
    return p;
  }
  // Runs vexrun with the arguments; its exit code and output.
  int run(const std::string& args, std::string* out) {
    std::string o = dir_ + "/stdout";
    // The error output is joined to the standard output, so a message from the run shows up in the
    // failure text and also breaks an exact comparison.
    std::string cmd = "cd " + dir_ + " && " + buildDir() + "/bin/vexrun " + args + " > " + o + " 2>&1";
    int status = std::system(cmd.c_str());
    *out = readAll(o);
    // The capture file is not in files_, so it is removed here; otherwise the directory could not
    // be removed at the end.
    std::remove(o.c_str());
    // A shell that did not exit normally gives -1, which no expected exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static int32_t list(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
    // An argument list is one byte with the number of operands, followed by the operand structures
    // back to back. The single byte limits a list to 255 operands.
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  static OPERAND_T text(ProgBuilder& b, const std::string& value) {
    return pbData(b.addString(uint32_t(value.size() + 8), value), PB_STRING);
  }
  // A class with a method answering 41, two objects with an INTEGER
  // property (initially 11), and sends that store the answers in system
  // integers 210 to 212, which are written out.
  static void objectProgram(ProgBuilder& b) {
    OPERAND_T empty = text(b, "");
    int32_t cls = list(b, {pbConst(2), pbConst(0), pbConst(0), empty});
    b.add(C_CLASS, pbSysint(200), pbConst(cls));                          // 1: class 127
    // The class number 127 is written out as a constant here and below. It holds only while the
    // program's first class is the next number after the built-in ones, which end at 126.
    int32_t method = list(b, {pbConst(6500), pbConst(127)});
    // The definition names the line on which its body ends, so inserting a command before or
    // inside the body means changing this 3.
    b.add(C_METHOD, pbConst(3), pbConst(method));                         // 2: body is line 3
    b.add(CODE_RETURN, pbConst(41));                                      // 3
    // The property is reached through two messages: 7001 reads it and 7002 sets it. Then come its
    // type and its first value.
    int32_t property = list(b, {pbConst(7001), pbConst(7002), pbConst(TYPE_INTEGER), pbConst(11)});
    // The two objects get ids 3 and 4 in this order, and the sends below use those numbers. The
    // property command stands between create and end because it applies to the object under
    // construction.
    for (const char* name : {"one", "two"}) {
      int32_t create = list(b, {text(b, name), pbConst(127), pbConst(0), pbConst(0), pbConst(0)});
      b.add(C_CREATE, pbNone(), pbConst(create));
      b.add(C_PROPERTY, pbNone(), pbConst(property));
      b.add(C_END, pbNone());
    }
    // The method's 41 goes to 210. Object 3 is then set to 99, while object 4 still reads 11 into
    // 211 and object 3 reads 99 into 212, which shows that each object has its own value.
    b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(6500), pbSysint(210)})));
    b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(7002), pbConst(99)})));
    b.add(CODE_SEND_STORE, pbConst(4), pbConst(list(b, {pbConst(7001), pbSysint(211)})));
    b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(7001), pbSysint(212)})));
    for (int32_t n : {210, 211, 212}) b.add(WRITE_LINE, pbSysint(n));
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(Programs, ClassesObjectsMethodsAndProperties) {
  ProgBuilder b;
  objectProgram(b);
  // The shared part adds no final command, so each caller decides how its program ends.
  b.add(END);
  std::string out;
  EXPECT_EQ(run(file("objects.exe", b), &out), 0) << out;
  EXPECT_EQ(out, "41\r\n11\r\n99\r\n");
}

TEST_F(Programs, TheFocusBroadcastReachesOnlyTheActivatedChildren) {
  // A parent (3) with three children of a class whose method writes the
  // receiver's id (4, 5, 6); the parent is attached with its children, the
  // third refusing the focus (focus mode 3). Send option bit 5 with the
  // broadcast bit walks the activated children; the broadcast bit alone all.
  ProgBuilder b;
  OPERAND_T empty = text(b, "");
  b.add(C_CLASS, pbSysint(200), pbConst(list(b, {pbConst(2), pbConst(0), pbConst(0), empty})));  // class 127
  int32_t bodyEnd = int32_t(b.highestLine()) + 3;
  b.add(C_METHOD, pbConst(bodyEnd), pbConst(list(b, {pbConst(6600), pbConst(127)})));
  b.add(WRITE_LINE, pbSysint(SI_CURRENT_OBJECT));
  b.add(CODE_RETURN, pbConst(0));
  // The parent gets no end command yet, so the three objects that follow are created inside it;
  // its own end comes after the loop.
  b.add(C_CREATE, pbNone(), pbConst(list(b, {text(b, "p"), pbConst(2), pbConst(0), pbConst(0), pbConst(0)})));
  for (const char* name : {"a", "b", "c"}) {
    b.add(C_CREATE, pbNone(), pbConst(list(b, {text(b, name), pbConst(127), pbConst(0), pbConst(0), pbConst(0)})));
    b.add(C_END, pbNone());
  }
  b.add(C_END, pbNone());
  // Object 6 gets its focus mode before the parent is attached, since the attach is where the
  // children are activated.
  b.add(CODE_SEND, pbConst(6), pbConst(list(b, {pbConst(27), pbConst(3)})));
  b.add(MOVEINT, pbConst(0), pbSysint(220));
  b.add(CODE_SEND, pbConst(3), pbConst(list(b, {pbConst(279), pbSysint(220)})));
  int32_t broadcast = list(b, {pbConst(6600)});
  b.add(MOVEINT, pbConst(SEND_BROADCAST | SEND_BCAST_FOCUS), pbSysint(SI_SEND_OPTIONS));
  b.add(CODE_SEND, pbConst(3), pbConst(broadcast));
  b.add(MOVEINT, pbConst(SEND_BROADCAST), pbSysint(SI_SEND_OPTIONS));
  b.add(CODE_SEND, pbConst(3), pbConst(broadcast));
  b.add(END);
  std::string out;
  EXPECT_EQ(run(file("focuscast.exe", b), &out), 0) << out;
  // The first send reaches 4 and 5, the second 4, 5 and 6. The parent prints nothing, because its
  // class 2 does not have the method.
  EXPECT_EQ(out, "4\r\n5\r\n4\r\n5\r\n6\r\n");
}

TEST_F(Programs, ChainedRunsStartAndEndTheirOwnObjects) {
  ProgBuilder second;
  objectProgram(second);
  second.add(MOVEINT, pbConst(-1), pbSysint(127));  // no further program
  second.add(END);
  std::string secondFile = file("second.exe", second);
  // By the chain command.
  ProgBuilder first;
  objectProgram(first);
  OPERAND_T next = text(first, secondFile);
  first.add(CHAIN, next, pbConst(0));
  std::string out;
  EXPECT_EQ(run(file("first.exe", first), &out), 0) << out;
  // Both programs address class 127 and objects 3 and 4 by number, so the second can print the
  // same lines only if the first run's classes and objects are gone.
  EXPECT_EQ(out, "41\r\n11\r\n99\r\n41\r\n11\r\n99\r\n");
  // By the chain setting: the next program named on the command line runs.
  ProgBuilder viaSetting;
  objectProgram(viaSetting);
  // With 0 in this setting the run goes on to the next program on the command line, where the
  // second program's -1 stops it.
  viaSetting.add(MOVEINT, pbConst(0), pbSysint(127));
  viaSetting.add(END);
  EXPECT_EQ(run(file("setting.exe", viaSetting) + " " + secondFile, &out), 0) << out;
  EXPECT_EQ(out, "41\r\n11\r\n99\r\n41\r\n11\r\n99\r\n");
}

TEST_F(Programs, IncompatibleObjectModelAbortsTheRun) {
  ProgBuilder b;
  b.setVersion(3, 77);
  b.add(1088, pbConst(0));
  b.add(END);
  std::string out;
  // A program marked 3, 77 ends with exit code 223, not with the 0 that END gives in the other
  // tests.
  EXPECT_EQ(run(file("model.exe", b), &out), 223) << out;
}
}  // namespace
