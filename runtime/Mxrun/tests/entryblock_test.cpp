// Entry blocks: the block walk, the key that ends an entry, the window-field
// command's skip, automatic find and required record, the return to an
// earlier window, and the relation path of the entry find.
#include <cstring>
#include <deque>

#include "flow.h"
#include "mxbits.h"
#include "formtest_fixture.h"

namespace {
// Commands are dispatched by code >> 6, so KEY (960 >> 6 = 15) is the first code of group 15, the
// group whose handler the fixture replaces.
enum : int16_t { NOP = 0, END = 64, GOSUB = 66, RETURN = 67, MOVEINT = 130, INC = 131, KEY = 960 };
enum : int32_t { SCRATCH = 200, CODES = 7, ORDERS = 8, F_CODE = 1, F_C1 = 2, F_C2 = 3 };

// Each KEY command that runs takes one key from the front. A test must supply at least as many
// keys as its program runs KEY commands, because front() on an empty deque is undefined.
std::deque<int32_t> scriptedKeys;
void keyCommand() {
  vmKeyEvent(scriptedKeys.front());
  scriptedKeys.pop_front();
}

// Tests either run a whole program with run(), where KEY commands take scripted keys, or set the
// interpreter state by hand and execute single commands with cmd(). The second way lets a test
// check the line, depth and indicator words straight after one command.
class EntryBlock : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The handler table outlives the test, so the old entry is kept before it is overwritten and
    // TearDown puts it back for tests that use group 15 themselves.
    savedGroup15_ = vmGroupTable[KEY >> 6];
    vmGroupTable[KEY >> 6] = keyCommand;
    // An error shown while a program runs is just cleared, so the display needs no answer from a
    // user.
    vmErrorDisplay = [] { errClear(); };
  }
  void TearDown() override {
    vmGroupTable[KEY >> 6] = savedGroup15_;
    FormTest::TearDown();
  }
  // Runs the program built in b until it ends. What it writes to stdout is captured and dropped,
  // so tests judge it by system integers and shownTexts.
  void run() {
    start();
    testing::internal::CaptureStdout();
    vmInterpret();
    testing::internal::GetCapturedStdout();
  }
  static NUMBER_T num(int32_t v) {
    NUMBER_T n;
    numFromInt(v, &n);
    return n;
  }
  // Reads the file's current record buffer, not the stored record, so the result depends on the
  // last find, update or Clear of that file.
  static int32_t numberOf(int32_t file, int32_t f) {
    NUMBER_T n{};
    Get_Field_BCD(file, f, &n);
    return numToInt(&n);
  }
  // Trailing blanks of the fixed-length field are cut: "Cy" padded to ten characters gives "Cy".
  // For a text of blanks only, find_last_not_of returns npos, npos + 1 wraps to 0 and the result
  // is empty.
  static std::string name(int32_t file) {
    char text[64] = "";
    int32_t n = Get_Field_Value(file, F_NAME, text, 0, 0);
    std::string s(text, size_t(n > 0 ? n : 0));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  VM_GROUP_HANDLER_T savedGroup15_ = nullptr;
};

TEST_F(EntryBlock, BlockWalkEndsAtTheReturnOrTheEndOfTheCommandTable) {
  for (bool withReturn : {false, true}) {
    SCOPED_TRACE(withReturn);
    // Both passes need a fresh start: the program of the first pass is still loaded, its texts are
    // still in shownTexts and its lines are still in b.
    progUnload();
    shownTexts.clear();
    b = ProgBuilder();
    b.addTextPage("A ___ B ____\n");
    b.add(MOVEINT, pbConst(5), pbSysint(SI_BLOCK_FIRST));
    b.add(644);                                           // clear the block's windows
    b.add(MOVEINT, pbConst(1), pbSysint(SCRATCH));
    b.add(END);
    b.add(wf(), field(PEOPLE, F_NAME, PB_STRING), window(1));
    if (withReturn) b.add(RETURN);
    b.add(wf(), field(PEOPLE, F_ID), window(2));          // the last line of the table without the return
    run();
    std::vector<int32_t> windows;
    for (const SHOWN_T& s : shownTexts) windows.push_back(s.window);
    std::vector<int32_t> expected = {1, 2};
    if (withReturn) expected = {1};
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(si(SCRATCH), 1) << "the program goes on after the clear";
  }
}

// Display fills the windows of touched files; update stores the windows
// written since (bit 2 keeps a window out of the update of every file);
// clear keeps the retained windows.
TEST_F(EntryBlock, DisplayUpdateAndClearWorkOnTheBlocksWindows) {
  b.addTextPage("N __________ I ____ J ____\n");
  b.add(wf(), field(PEOPLE, F_NAME, PB_STRING), window(1));                 // 1
  b.add(wf(WF_NO_PLAIN_UPDATE), field(PEOPLE, F_ID), numberWindow(2));    // 2
  b.add(wf(WF_RETAIN), field(PLACES, F_CITY, PB_STRING), window(3));       // 3
  b.add(RETURN);
  start();
  open(PEOPLE);
  open(PLACES);
  addPerson(4, "Cy");
  si(SI_BLOCK_FIRST) = 1;
  // The set is emptied first so that PEOPLE is the one touched file, whatever the opens and the
  // save above left in it. PLACES is open as well, which shows that being open is not enough for
  // display.
  std::memset(bitsTouchedFiles, 0, sizeof bitsTouchedFiles);
  bitsSet(bitsTouchedFiles, PEOPLE);
  cmd(643);
  expectNoError();
  EXPECT_EQ(cells(1), "Cy        ");
  EXPECT_EQ(cells(2), "   4");
  EXPECT_EQ(cells(3), "____") << "places was not touched";

  // Stores "Di" (length 2) in window 1 and "9" (length 1) in window 2, which makes them windows
  // written since the display. Window 3 is left alone.
  for (int32_t w : {1, 2}) {
    OPERAND_T op = w == 1 ? window(1) : numberWindow(2);
    valSetText(w == 1 ? "Di" : "9", w == 1 ? 2 : 1);
    valStore(&op, TYPE_STRING);
  }
  // Operand 0 updates every file, a file number just that one. The 9 in window 2 is held back by
  // the first form and still waiting when the second form stores it, so the first update must not
  // forget that the window was written.
  cmd(640, pbConst(0));
  expectNoError();
  EXPECT_EQ(name(PEOPLE), "Di");
  EXPECT_EQ(numberOf(PEOPLE, F_ID), 4) << "bit 2: not in the update of every file";
  cmd(640, pbConst(PEOPLE));
  EXPECT_EQ(numberOf(PEOPLE, F_ID), 9);

  shownTexts.clear();
  vm.prevKey = 0;
  cmd(644);
  std::vector<int32_t> cleared;
  for (const SHOWN_T& t : shownTexts) cleared.push_back(t.window);
  // Window 3 is missing from the list because WF_RETAIN keeps it out of the clear.
  EXPECT_EQ(cleared, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(cells(1), "__________");
}

// Key 5 with subroutines for key 5 and for every key: every-key first, then
// key 5, then the line after the entry; indicator 105 until the next key.
TEST_F(EntryBlock, FunctionKeyRunsTheEveryKeyThenTheKeySubroutine) {
  // The counter proves the order of the calls. Each stage adds 1 and copies the value to its own
  // word: the every-key subroutine gets 1 in 211, the key-5 subroutine 2 in 212 and the line after
  // the entry 3 in 213.
  const int32_t counter = 210;
  // Word SI_KEY_LINES + k holds the first line of the subroutine for key k, and word 0 of the
  // table the one for every key. The values 8 and 11 must follow the line numbers below if lines
  // are added.
  b.setSysint(SI_KEY_LINES, 8);
  b.setSysint(SI_KEY_LINES + 5, 11);
  b.add(KEY);                                                   // 1: key 5 ends the entry
  // With 0 as second operand the command adds 1, as the values 1, 2 and 3 checked below show.
  b.add(INC, pbSysint(counter), pbConst(0));                    // 2
  b.add(MOVEINT, pbSysint(counter), pbSysint(213));             // 3
  // The indicator is copied at once because the next key resets it; at the end of the run it could
  // no longer be seen.
  b.add(MOVEINT, pbIndicator(105), pbSysint(214));              // 4
  b.add(KEY);                                                   // 5: a plain key
  b.add(MOVEINT, pbIndicator(105), pbSysint(215));              // 6
  b.add(END);                                                   // 7
  b.add(INC, pbSysint(counter), pbConst(0));                    // 8: every key
  b.add(MOVEINT, pbSysint(counter), pbSysint(211));
  b.add(RETURN);
  b.add(INC, pbSysint(counter), pbConst(0));                    // 11: key 5
  b.add(MOVEINT, pbSysint(counter), pbSysint(212));
  b.add(RETURN);
  // The function bit tells key 5 from a character with code 5. 'A' has no such bit, so the second
  // entry ends without a subroutine and leaves key number 0.
  scriptedKeys = {KEY_FUNCTION_BIT | 5, 'A'};
  run();
  EXPECT_EQ(si(211), 1);
  EXPECT_EQ(si(212), 2);
  EXPECT_EQ(si(213), 3);
  EXPECT_EQ(si(214), 1);
  EXPECT_EQ(si(215), 0);
  EXPECT_EQ(si(SI_KEY_CODE), 'A');
  EXPECT_EQ(si(SI_KEY_NUMBER), 0);
  EXPECT_EQ(si(SI_KEY_DEPTH), 0) << "cleared when the key's subroutine returned";
  // Both returns have taken their call off the stack, so no subroutine is left open.
  EXPECT_EQ(si(SI_DEPTH), 0);
}

TEST_F(EntryBlock, SkippedWindowWithOptionBit2IsEnteredWhenEmpty) {
  PB_FIELD_T proto;
  proto.flags = WF_OPTION_ENTER_EMPTY;
  b.addTextPage("X ____\n", proto);
  start();
  struct CASE_T {
    const char* text;
    bool skipped;
  } cases[] = {{"", false}, {"12", true}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.text);
    valSetText(c.text, uint32_t(std::strlen(c.text)));
    OPERAND_T w = window(1);
    valStore(&w, TYPE_STRING);
    // The state is set anew for each case, since the command changes it: entering the window drops
    // the skip flag, and skipping it leaves key 1 in the key code and its indicator.
    vm.skipFlag = 1;
    vm.keyNumber = 0;
    si(SI_KEY_CODE) = 0;
    vm.indicators[IND_FUNCTION_BASE + 1] = 0;
    cmd(wf(), field(PEOPLE, F_NAME, PB_STRING), window(1));
    expectNoError();
    EXPECT_EQ(vm.skipFlag, c.skipped ? 1 : 0);
    // A skipped window behaves as if the user had pressed function key 1. An entered one has no
    // key yet, so code and indicator stay 0.
    EXPECT_EQ(si(SI_KEY_CODE), c.skipped ? KEY_FUNCTION_1 : 0);
    EXPECT_EQ(vm.indicators[IND_FUNCTION_BASE + 1], c.skipped ? 1 : 0);
  }
}

TEST_F(EntryBlock, AutomaticFindCallsTheSubroutineOfSystemInteger38) {
  b.addTextPage("ID ____\n");
  start();
  open(PEOPLE);
  addPerson(7, "Ann");
  // Person 7 exists and person 8 does not, so the same command shows both outcomes.
  for (int32_t id : {7, 8}) {
    SCOPED_TRACE(id);
    // The recorded calls are dropped so that the Attach count belongs to this case alone.
    dbDoubles.reset();
    // The buffer still holds the record found or saved before. Without the Clear its status could
    // pass for a successful find of id 8.
    Clear(PEOPLE);
    NUMBER_T n = num(id);
    Set_Field_BCD(PEOPLE, F_ID, &n);
    vm.blockStart = 1;
    vm.currentLine = 5;
    vm.nextLine = 6;
    si(SI_FIND_ROUTINE) = 20;
    si(SI_DEPTH) = 0;
    cmd(wf(WF_AUTO_FIND | WF_SKIP), field(PEOPLE, F_ID), numberWindow(1));
    expectNoError();
    EXPECT_EQ(dbDoubles.count("Attach"), 1);
    bool found = id == 7;
    EXPECT_EQ(vm.nextLine, found ? 20 : 6);
    EXPECT_EQ(si(SI_DEPTH), found ? 1 : 0);
    EXPECT_EQ(vm.indicators[IND_FIND_FAILED], found ? 0 : 1);
    EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_STATUS) != 0, found);
  }
}

// A required record that is not there: error 90, the key-handler
// subroutine the skip started is dropped and the command runs again.
TEST_F(EntryBlock, RequiredRecordNotFoundRaises90AndRunsTheCommandAgain) {
  b.setSysint(SI_KEY_LINES + 1, 30);
  b.addTextPage("ID ____\n");
  start();
  open(PEOPLE);
  // The case without a record comes first, while the file is still empty; addPerson then leaves
  // its record current for the second case.
  for (bool hasRecord : {false, true}) {
    SCOPED_TRACE(hasRecord);
    if (hasRecord) addPerson(3, "Bo");
    else Clear(PEOPLE);
    si(SI_DEPTH) = 0;
    si(SI_KEY_DEPTH) = 0;
    vm.keyNumber = 0;
    vm.currentLine = 3;
    vm.nextLine = 4;
    vm.skipFlag = 1;
    cmd(wf(WF_FIND_REQUIRED), field(PEOPLE, F_ID), numberWindow(1));
    if (hasRecord) {
      expectNoError();
      EXPECT_EQ(vm.nextLine, 30) << "the key-1 subroutine of the skip runs";
      continue;
    }
    EXPECT_EQ(errState.number, ENTRY_ERR_REQUIRED);
    EXPECT_EQ(vm.nextLine, 3);
    EXPECT_EQ(vm.skipFlag, 0);
    EXPECT_EQ(si(SI_DEPTH), 0);
    EXPECT_EQ(si(SI_KEY_DEPTH), 0);
    // The error would otherwise still be pending in the next case, where expectNoError must hold.
    errClear();
  }
}

TEST_F(EntryBlock, PreviousEntryReturnsToTheNearestEnterableWindow) {
  struct CASE_T {
    const char* name;
    COMMAND_T candidate, between;
    int32_t returnLine;
  } cases[] = {
      {"window", ProgBuilder::record(wf()), ProgBuilder::record(NOP), 2},
      {"skipped window", ProgBuilder::record(wf(WF_SKIP)), ProgBuilder::record(NOP), 4},
      {"return between", ProgBuilder::record(wf()), ProgBuilder::record(RETURN), 4},
      {"window read", ProgBuilder::record(CMD_READ_WINDOW), ProgBuilder::record(NOP), 2},
      {"indicator test fails", ProgBuilder::record(wf(), pbNone(), pbNone(), {pbOn(50)}), ProgBuilder::record(NOP), 4},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    progUnload();
    b = ProgBuilder();
    b.add(NOP);                // 1: the block's first line
    b.at(2, c.candidate);
    b.at(3, c.between);
    b.at(4, ProgBuilder::record(wf(), field(PEOPLE, F_ID), numberWindow(1)));  // the caller
    for (uint32_t line = 5; line <= 10; ++line) b.at(line, ProgBuilder::record(NOP));
    start();
    si(SI_BLOCK_FIRST) = 1;
    si(SI_DEPTH) = 1;
    si(SI_DEPTH + 1) = 5;
    vm.currentLine = 10;
    cmd(648);
    expectNoError();
    EXPECT_EQ(si(SI_DEPTH + 1), c.returnLine);
    EXPECT_EQ(vm.code, NOP) << "the current command is loaded again";
  }
}

// With no subroutine running the depth word is not a return line.
TEST_F(EntryBlock, RepeatCallerAtDepthZeroChangesNothing) {
  start();
  for (int32_t code : {647, 648}) {
    si(SI_DEPTH) = 0;
    // The 9 is planted to show that the word is left alone while the depth is 0. With depth 1
    // below, 647 takes the same 9 back to 8, the calling line.
    si(SI_DEPTH + 1) = 9;
    cmd(code);
    EXPECT_EQ(si(SI_DEPTH), 0) << code;
    EXPECT_EQ(si(SI_DEPTH + 1), 9) << code;
  }
  si(SI_DEPTH) = 1;
  cmd(647);
  EXPECT_EQ(si(SI_DEPTH + 1), 8);
}

// codes (7): CODE. orders (8): ID, C1 and C2, both relating to codes' CODE.
class RelationPath : public EntryBlock {
 protected:
  void SetUp() override {
    EntryBlock::SetUp();
    createTable("codes", 5, {{1, 4, NAT_NUMERIC, 1, "CODE"}});
    // Both C1 and C2 name field CODE of file 7 as parent, which makes the path ambiguous on
    // purpose.
    createTable("orders", 13,
                {{1, 4, NAT_NUMERIC, 1, "ID"}, {5, 4, NAT_NUMERIC, 2, "C1", CODES, F_CODE},
                 {9, 4, NAT_NUMERIC, 3, "C2", CODES, F_CODE}});
    listEntry(CODES, "codes", "CODES", "Codes");
    listEntry(ORDERS, "orders", "ORDERS", "Orders");
    open(CODES);
    open(ORDERS);
    // For code 7, order 1 matches through C1 and order 2 through C2. Order 3 has C2 = 5, the
    // nearest value below 7, and so answers the less-than find.
    for (int32_t code : {5, 7}) save(CODES, {code});
    save(ORDERS, {1, 7, 1});
    save(ORDERS, {2, 3, 7});
    save(ORDERS, {3, 4, 5});
    // Attach copies each relating field from its parent's record buffer.
    dbDoubles.attach = [](int32_t file) {
      int32_t count = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
      for (int32_t f = 1; f <= count; ++f) {
        int32_t parent = Get_Attribute(file, f, 0, MX_FIELD_RELATED_FILE);
        // A field that relates to nothing, such as ID, keeps its value.
        if (parent <= 0) continue;
        NUMBER_T n{};
        Get_Field_BCD(parent, Get_Attribute(file, f, 0, MX_FIELD_RELATED_FIELD), &n);
        Set_Field_BCD(file, f, &n);
      }
    };
    start();
  }
  // Values go to fields 1, 2, 3 in the order given. The function returns void because ASSERT_FALSE
  // needs that; a failed assertion leaves only this function, not the caller.
  static void save(int32_t file, std::initializer_list<int32_t> values) {
    Clear(file);
    int32_t f = 1;
    for (int32_t v : values) {
      NUMBER_T n = num(v);
      Set_Field_BCD(file, f++, &n);
    }
    Save(file);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  // Fills the buffer only and finds nothing; the find under test takes its key from there.
  static void seekCode(int32_t code) {
    Clear(CODES);
    NUMBER_T n = num(code);
    Set_Field_BCD(CODES, F_CODE, &n);
  }
  // The files stand in the order of the Attach calls, which is what shows that the parent comes
  // before the child.
  std::vector<int32_t> attached() const {
    std::vector<int32_t> files;
    for (const DB_CALL_T& c : dbDoubles.calls)
      if (c.op == "Attach") files.push_back(c.a);
    return files;
  }
};

// Two fields relate to the same parent field: the later one is the path;
// the target is found first (with the mode adjusted: less-than becomes
// less-or-equal) and the start file last with the caller's mode.
TEST_F(RelationPath, LaterFieldToTheSameParentFieldIsThePath) {
  struct CASE_T {
    int32_t mode, order;
  } cases[] = {{FIND_EQ, 2}, {FIND_LT, 3}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.mode);
    dbDoubles.calls.clear();
    std::memset(bitsTouchedFiles, 0, sizeof bitsTouchedFiles);
    seekCode(7);
    // For less-than, the target find still lands on code 7 because its mode became less-or-equal.
    // Orders is then searched for C2 below 7 and gives order 3 (C2 = 5), not order 1 (C2 = 1).
    EXPECT_EQ(vmFindRelationPath(ORDERS, CODES, F_CODE, c.mode, true), F_C2);
    expectNoError();
    EXPECT_EQ(attached(), (std::vector<int32_t>{CODES, ORDERS}));
    EXPECT_EQ(numberOf(CODES, F_CODE), 7);
    EXPECT_EQ(numberOf(ORDERS, 1), c.order);
  }
  std::memset(bitsTouchedFiles, 0, sizeof bitsTouchedFiles);
  dbDoubles.calls.clear();
  EXPECT_EQ(vmFindRelationPath(CODES, ORDERS, 1, FIND_EQ, true), -1) << "codes relates to nothing";
  EXPECT_TRUE(attached().empty());
}

TEST_F(RelationPath, EntryFindThroughTheRelationsReachesTheMainFile) {
  open(PEOPLE);
  struct CASE_T {
    int32_t mainFile, error;
  } cases[] = {{ORDERS, 0}, {PEOPLE, ENTRY_ERR_NO_PATH}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.mainFile);
    seekCode(7);
    si(SI_BLOCK_FIRST) = 1;
    si(SI_ENTRY_LINE) = 2;
    si(SI_CURRENT_FILE) = CODES;
    si(SI_CURRENT_FIELD) = F_CODE;
    si(SI_MAIN_FILE) = c.mainFile;
    vm.lastFieldLine = 2;
    // Reset in each case, or the 1 from the ORDERS case would still stand when PEOPLE, which has
    // no path from codes, fails.
    vm.indicators[IND_MAIN_FOUND] = 0;
    cmd(642, pbConst(FIND_EQ));
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error);
    EXPECT_EQ(vm.indicators[IND_FIND_FAILED], c.error ? 1 : 0);
    EXPECT_EQ(vm.indicators[IND_MAIN_FOUND], c.error ? 0 : 1);
    if (!c.error) {
      EXPECT_EQ(vm.entryFile, ORDERS);
      EXPECT_EQ(numberOf(ORDERS, 1), 2);
    }
    apiClearErrors();
  }
  vm.lastFieldLine = 0;
  cmd(641, pbConst(FIND_EQ));
  EXPECT_EQ(errState.number, ENTRY_ERR_NO_BLOCK) << "no window-field command ran yet";
}
}  // namespace
