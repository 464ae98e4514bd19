// Whole programs run by vexrun that reach the window-class table through the
// environment commands and the GUI classes through their objects.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
enum : int16_t {
  END = 64, MOVEINT = 130, INC = 131, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, CODE_SEND_STORE = 1099,
  C_RETURN = 1104, C_CLASS = 1107, C_METHOD = 1108, C_TIMER = 1117, C_EVENT_LOOP = 1128,
};
enum : int32_t { MSG_ID = 218, MSG_CLASS_COLOURS = 335 };

class GuiPrograms : public VexrunTest {
 protected:
  static std::vector<long long> numbers(const std::string& text) {
    std::vector<long long> v;
    std::istringstream in(text);
    for (long long n; in >> n;) v.push_back(n);
    return v;
  }
};

// 1367 answers the live entries, 28 bytes apart, and 0 past the last; 1366
// writing the last entry with a null name ends the table there, and the
// run's exit unregisters the classes before it without stumbling on it.
TEST_F(GuiPrograms, TheClassTableEntriesAreReachedByTheEnvironmentCommands) {
  program(R"(
.string nolib 10 ""
; a text of 32 bytes (room for 40): index 32, then a record of zeros
.bytes ended 28 00 00 00 20 00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        1367 const:0 sysint:210
        1367 const:1 sysint:211
        1367 const:32 sysint:212
        1367 const:33 sysint:213
        1366 data:nolib data:ended
        1367 const:32 sysint:214
        261 sysint:210 none
        261 sysint:211 none
        261 sysint:212 none
        261 sysint:213 none
        261 sysint:214 none
        END
)");
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<long long> v = numbers(r.out);
  ASSERT_EQ(v.size(), 5u) << r.out;
  EXPECT_NE(v[0], 0);
  EXPECT_EQ(v[1] - v[0], 28);
  EXPECT_EQ(v[2] - v[0], 32 * 28);
  EXPECT_EQ(v[3], 0);
  EXPECT_EQ(v[4], v[2]);
  EXPECT_EQ(r.err, "");
}

// An object of the root GUI class answers its id through its superclass's
// handler, and reads the default colours every GUI class starts with: the
// Windows system colours (4096 + index) of its kind, none copied from a
// text-mode superclass (class 62's superclass 4 has colours of its own).
TEST_F(GuiPrograms, GuiClassesStartWithTheWindowsSystemColours) {
  ProgBuilder b;
  OPERAND_T label = pbData(b.addString(16, "gui"), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(28), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(MSG_ID), pbSysint(210)})));
  struct CASE_T {
    int32_t cls, text, background;
  };
  const CASE_T cases[] = {{28, 8, 5}, {38, 18, 5}, {39, 18, 15}, {54, 7, 4}, {58, 0, 0}, {62, 8, 5}};
  int32_t at = 211;
  for (const CASE_T& c : cases)
    b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(MSG_CLASS_COLOURS), pbConst(c.cls), pbSysint(at++)})));
  for (int32_t n = 210; n < at; ++n) b.add(WRITE_LINE, pbSysint(n));
  b.add(END);
  program(b);
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<long long> v = numbers(r.out);
  ASSERT_EQ(v.size(), 1 + sizeof cases / sizeof cases[0]) << r.out;
  EXPECT_EQ(v[0], 3);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(v[i + 1], (4096LL + cases[i].text) * 65536 + 4096 + cases[i].background) << cases[i].cls;
}
}  // namespace

// 1361 (is it a runtime window) and 1362 (its object) on handles that name
// no window: both answer 0, and the run goes on.
TEST_F(GuiPrograms, HandlesOfNoRuntimeWindowAnswerNoObject) {
  program(R"(
        1361 const:0 sysint:210
        1362 const:0 sysint:211
        1361 const:1 sysint:212
        1362 const:30583 sysint:213
        1361 const:-1 sysint:214
        1362 const:-1 sysint:215
        261 sysint:210 none
        261 sysint:211 none
        261 sysint:212 none
        261 sysint:213 none
        261 sysint:214 none
        261 sysint:215 none
        END
)");
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{0, 0, 0, 0, 0, 0})) << r.out;
  EXPECT_EQ(r.err, "");
}

// Two objects of the message hook class (106): the first takes the CBT hook,
// the second is refused it and a type without a procedure, and takes it
// once the first has let go.
TEST_F(GuiPrograms, OneHookObjectPerHookType) {
  enum : int32_t { HOOK_CLASS = 106, INSTALL = 1346, REMOVE = 1347, RECORD_SIZE = 337, CBT = 5, JOURNAL = 0 };
  ProgBuilder b;
  OPERAND_T first = pbData(b.addString(16, "first"), PB_STRING);
  OPERAND_T second = pbData(b.addString(16, "second"), PB_STRING);
  for (OPERAND_T label : {first, second}) {
    b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(HOOK_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
    b.add(C_END, pbNone());
  }
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(MSG_ID), pbSysint(210)})));
  b.add(CODE_SEND_STORE, pbConst(4), pbConst(list(b, {pbConst(MSG_ID), pbSysint(211)})));
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(RECORD_SIZE), pbSysint(212)})));
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(INSTALL), pbConst(CBT), pbSysint(213)})));
  b.add(CODE_SEND_STORE, pbConst(4), pbConst(list(b, {pbConst(INSTALL), pbConst(CBT), pbSysint(214)})));
  b.add(CODE_SEND_STORE, pbConst(4), pbConst(list(b, {pbConst(INSTALL), pbConst(JOURNAL), pbSysint(215)})));
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(REMOVE), pbSysint(216)})));
  b.add(CODE_SEND_STORE, pbConst(4), pbConst(list(b, {pbConst(INSTALL), pbConst(CBT), pbSysint(217)})));
  for (int32_t n = 210; n <= 217; ++n) b.add(WRITE_LINE, pbSysint(n));
  b.add(END);
  program(b);
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{3, 4, 296, 1, 0, 0, 0, 1})) << r.out;
  EXPECT_EQ(r.err, "");
}

// The objects of a program end with it, and so do their hooks: a program
// chained after one that held the CBT hook takes it again, and the hook
// of the first program's object no longer answers for the new one.
TEST_F(GuiPrograms, AChainedProgramTakesTheHookTheFirstProgramHeld) {
  enum : int32_t { HOOK_CLASS = 106, INSTALL = 1346, CBT = 5, CHAIN = 69 };
  auto hookProgram = [&](const std::string& file, const std::string& next) {
    ProgBuilder b;
    OPERAND_T label = pbData(b.addString(16, "hook"), PB_STRING);
    b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(HOOK_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
    b.add(C_END, pbNone());
    b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(INSTALL), pbConst(CBT), pbSysint(210)})));
    b.add(WRITE_LINE, pbSysint(210));
    if (!next.empty()) b.add(CHAIN, pbData(b.addString(200, next), PB_STRING), pbConst(0));
    b.add(END);
    pbWriteFile(dir_ + "/" + file, b.peFile());
  };
  hookProgram("second.exe", "");
  hookProgram("prog.exe", dir_ + "/second.exe");
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{1, 1})) << r.out;
  EXPECT_EQ(r.err, "");
}

// A program class derived from the hook class with a method for the hook
// event (1348) that keeps its three arguments: the object takes the
// get-message hook, an object timer makes the pump fetch a message, and the
// method hears code HC_ACTION, wParam PM_REMOVE and lParam the message's
// address, in that order. With nothing left to wait for the loop ends.
TEST_F(GuiPrograms, AHookMethodHearsCodeWParamAndLParam) {
  enum : int32_t { HOOK_CLASS = 106, INSTALL = 1346, EVENT = 1348, GET_MESSAGE = 3, PROGRAM_CLASS = 127, TICK = 6001 };
  ProgBuilder b;
  OPERAND_T empty = pbData(b.addString(8, ""), PB_STRING);
  b.add(C_CLASS, pbSysint(200), pbConst(list(b, {pbConst(HOOK_CLASS), pbConst(0), pbConst(0), empty})));
  int32_t bodyEnd = int32_t(b.highestLine()) + 6;
  b.add(C_METHOD, pbConst(bodyEnd), pbConst(list(b, {pbConst(EVENT), pbConst(PROGRAM_CLASS)})));
  b.add(MOVEINT, pbStack(-2, PB_INTEGER), pbSysint(220));
  b.add(MOVEINT, pbStack(-3, PB_INTEGER), pbSysint(221));
  b.add(MOVEINT, pbStack(-4, PB_INTEGER), pbSysint(222));
  b.add(INC, pbSysint(223));
  b.add(C_RETURN, pbConst(0));
  // The timer's message: a method that answers 0, so the timer fires once.
  bodyEnd = int32_t(b.highestLine()) + 3;
  b.add(C_METHOD, pbConst(bodyEnd), pbConst(list(b, {pbConst(TICK), pbConst(PROGRAM_CLASS)})));
  b.add(MOVEINT, pbConst(0), pbSysint(224));
  b.add(C_RETURN, pbConst(0));
  OPERAND_T label = pbData(b.addString(16, "hook"), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(PROGRAM_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  b.add(MOVEINT, pbConst(0), pbSysint(223));
  b.add(CODE_SEND_STORE, pbConst(3), pbConst(list(b, {pbConst(INSTALL), pbConst(GET_MESSAGE), pbSysint(210)})));
  // Once, to object 3, in a hundredth of a second.
  b.add(C_TIMER, pbSysint(211), pbConst(list(b, {pbConst(1), pbConst(3), pbConst(TICK), pbConst(1)})));
  b.add(C_EVENT_LOOP, pbNone());
  for (int32_t n : {210, 220, 221, 222, 223}) b.add(WRITE_LINE, pbSysint(n));
  b.add(END);
  program(b);
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<long long> v = numbers(r.out);
  ASSERT_EQ(v.size(), 5u) << r.out;
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);               // HC_ACTION
  EXPECT_EQ(v[2], 1);               // PM_REMOVE: the message was taken
  EXPECT_GT(v[3] & 0xFFFFFFFFLL, 0xFFFFLL);   // the address of the message record
  EXPECT_GE(v[4], 1);
  EXPECT_EQ(r.err, "");
}

// The console's font-face command looks the faces up among the installed
// ones; "ms sans serif" installs the default face from the runtime
// library's own resources, which must not end in the set-up error box.
TEST_F(GuiPrograms, TheConsoleFontFaceCommandFindsTheDefaultFace) {
  program(R"(
.string ms 20 "ms sans serif"
.string mono 20 "DejaVu Sans Mono"
.string none 20 "No Such Face"
        342 data:ms none
        342 data:mono none
        342 data:none none
        261 const:7 none
        END
)");
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), std::vector<long long>{7}) << r.out;
  EXPECT_EQ(r.err.find("Error setting up default font"), std::string::npos) << r.err;
  EXPECT_EQ(r.err, "");
}

// The printer set-up (1353) answers 1 while no printer is configured and
// shows no dialog; with a default printer the dialog is recorded (on the
// error output) and, unanswered, cancelled. The icon count (1354) reads an
// icon file's directory.
TEST_F(GuiPrograms, ThePrinterSetUpAndTheIconCountOfTheEnvironmentCommands) {
  program(R"(
.string empty 10 ""
.string icons 20 "ICONS.ICO"
.string nofile 20 "NONE.ICO"
        1353 data:empty sysint:210
        1354 data:icons sysint:211
        1354 data:nofile sysint:212
        261 sysint:210 none
        261 sysint:211 none
        261 sysint:212 none
        END
)");
  std::string icons(6 + 3 * 16, '\0');
  icons[2] = 1;   // type 1: icons
  icons[4] = 3;   // three of them
  {
    std::ofstream f(dir_ + "/ICONS.ICO", std::ios::binary);
    f.write(icons.data(), std::streamsize(icons.size()));
  }
  std::filesystem::create_directory(dir_ + "/profile");
  auto runWithProfile = [&] { return run("VX_PROFILE_DIR=" + dir_ + "/profile"); };
  RUN_T r = runWithProfile();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{1, 3, 0}));
  EXPECT_EQ(r.err.find("Print Setup"), std::string::npos) << "no dialog without a printer";

  std::ofstream(dir_ + "/profile/WIN.INI") << "[windows]\nDevice=Office PDF,vxpdf,FILE:\n[devices]\nOffice PDF=vxpdf,FILE:\n";
  r = runWithProfile();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{0, 3, 0})) << "the unanswered dialog is cancelled";
  EXPECT_NE(r.err.find("Print Setup"), std::string::npos) << r.err;
}

// The main road of a program's windows: a main panel with a dialog holding
// two UI window children; a key typed into the first reaches its key
// method as the runtime key code ('A' without Shift is 'a', F2 a
// non-character key), a click on the second comes as 206, 259 and 253, and
// the system menu's close command reaches the dialog as 322 (312: a child
// window), whose method closes it. The run ends with 0.
TEST_F(GuiPrograms, KeysClicksAndTheCloseCommandReachTheProgramsObjects) {
  program(R"(
.string empty 4
.sendlist childClass const:30 const:0 const:0 data:empty
.sendlist dialogClass const:32 const:0 const:0 data:empty
.sendlist mkPanel data:empty const:33 const:0 const:0 const:0
.sendlist mkDialog data:empty const:128 const:0 const:0 const:0
.sendlist mkChild data:empty const:127 const:0 const:0 const:0
.sendlist onKey const:55 const:127
.sendlist onPosition const:206 const:127
.sendlist onDown const:259 const:127
.sendlist onUp const:253 const:127
.sendlist onClose const:322 const:128
.sendlist destroy const:221 sysint:219
.sendlist panelSize const:650 const:300 const:400 sysint:219
.sendlist dialogSize const:650 const:200 const:300 sysint:219
.sendlist dialogPos const:502 const:20 const:20 sysint:219
.sendlist size const:650 const:30 const:100 sysint:219
.sendlist pos1 const:502 const:10 const:10 sysint:219
.sendlist pos2 const:502 const:60 const:10 sysint:219
.sendlist open const:220 const:1 sysint:219
.sendlist typeA const:908 const:65 const:0
.sendlist typeF2 const:908 const:113 const:0
.sendlist down const:690 const:513 const:1 const:327685 sysint:219
.sendlist up const:690 const:514 const:0 const:327685 sysint:219
.sendlist close const:690 const:274 const:61536 const:0 sysint:219
.sendlist windowOf const:652 sysint:230
.sendlist childWindowOf const:652 sysint:232
        MOVEINT const:30 sysint:36
        1107 sysint:200 const:childClass
        1107 sysint:201 const:dialogClass
        1108 const:k1 const:onKey
        MOVEINT stack:-2 sysint:220
        INC sysint:221
k1:     1104 const:0
        1108 const:k2 const:onPosition
        INC sysint:222
k2:     1104 const:0
        1108 const:k3 const:onDown
        INC sysint:223
k3:     1104 const:0
        1108 const:k4 const:onUp
        INC sysint:224
k4:     1104 const:0
        1108 const:k5 const:onClose
        MOVEINT stack:-2 sysint:225
        1099 const:4 const:destroy
k5:     1104 const:0
        1089 none const:mkPanel
        1089 none const:mkDialog
        1089 none const:mkChild
        1102 none
        1089 none const:mkChild
        1102 none
        1102 none
        1102 none
        1099 const:3 const:panelSize
        1099 const:3 const:open
        1099 const:4 const:dialogSize
        1099 const:4 const:dialogPos
        1099 const:4 const:open
        1099 const:5 const:size
        1099 const:5 const:pos1
        1099 const:5 const:open
        1099 const:6 const:size
        1099 const:6 const:pos2
        1099 const:6 const:open
        1099 const:4 const:windowOf
        1099 const:5 const:childWindowOf
        1361 sysint:230 sysint:231
        261 sysint:231 none
        1099 const:5 const:typeA
        261 sysint:220 none
        1099 const:5 const:typeF2
        261 sysint:220 none
        261 sysint:221 none
        1099 const:6 const:down
        1099 const:6 const:up
        261 sysint:222 none
        261 sysint:223 none
        261 sysint:224 none
        1099 const:4 const:close
        261 sysint:225 none
        1361 sysint:230 sysint:231
        261 sysint:231 none
        1361 sysint:232 sysint:233
        261 sysint:233 none
        END
)");
  RUN_T r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<long long>{1, 'a', 0x1011, 2, 2, 1, 1, 312, 0, 0})) << r.out;
  EXPECT_EQ(r.err, "");
}
