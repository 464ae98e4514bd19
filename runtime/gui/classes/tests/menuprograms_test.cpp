// A program run by vexrun makes GUI menu objects and talks to them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
// Builds small programs with ProgBuilder, runs each one in a separate vexrun process and compares
// what it prints with the expected text. A test adds its strings first, then the create codes,
// then sends whose last operand takes the answer, and finally the write codes that put those
// answers on stdout. The fixture gives each test its own temporary directory for the executable
// and the two captured streams. A run must also exit with status 0 and leave stderr empty.
enum : int16_t { END = 64, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, CODE_SEND_STORE = 1099 };
// Two uses share these numbers: MENU_LIST and ACTION_BAR are class operands of C_CREATE, the
// others are messages that come first in the operands of a send.
enum : int32_t { MENU_LIST = 36, ACTION_BAR = 54, RECORD_SIZE = 337, APPEND = 57, ITEM_TEXT = 17, COUNT = 21 };

class MenuPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxmenuprogXXXXXX";
    // mkdtemp replaces the X's in the array itself, so the pattern has to be a writable array and
    // is copied to dir_ only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    std::filesystem::remove_all(dir_, ec);
  }
  static int32_t list(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    // The list is one count byte followed by the raw operands, so five operands take 1 + 5 *
    // sizeof(OPERAND_T) bytes. The count must stay at or below 255, or the byte no longer matches
    // the data.
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  static void send(ProgBuilder& b, int32_t id, std::vector<OPERAND_T> ops) {
    b.add(CODE_SEND_STORE, pbConst(id), pbConst(list(b, ops)));
  }
  std::string run(ProgBuilder& b, std::string* err) {
    pbWriteFile(dir_ + "/prog.exe", b.peFile());
    std::string out = dir_ + "/stdout", errFile = dir_ + "/stderr";
    // The shell changes into dir_ first, so a relative build directory would be looked up from
    // there; the output paths already start with dir_.
    std::string cmd = "cd " + dir_ + " && " + tsBuildDir() + "/bin/vexrun prog.exe > " + out + " 2> " + errFile;
    int status = std::system(cmd.c_str());
    *err = tsReadFile(errFile);
    // A non-fatal check, because gtest's ASSERT macros need a function returning void; the output
    // is still returned for the caller's comparison.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *err;
    return tsReadFile(out);
  }
  std::string dir_;
};

// The record sizes of a menu list and an action bar; items appended by the
// program come back with their texts.
TEST_F(MenuPrograms, MenuObjectsOfAProgram) {
  ProgBuilder b;
  OPERAND_T menuName = pbData(b.addString(16, "menu"), PB_STRING);
  OPERAND_T barName = pbData(b.addString(16, "bar"), PB_STRING);
  // The C++ escape leaves a backslash and the letter a in the string, and the same two characters
  // are expected back from ITEM_TEXT.
  OPERAND_T open = pbData(b.addString(32, "Open\\aCtrl+O"), PB_STRING);
  OPERAND_T back = pbData(b.addString(32, ""), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {menuName, pbConst(MENU_LIST), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  b.add(C_CREATE, pbNone(), pbConst(list(b, {barName, pbConst(ACTION_BAR), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  // Sends address objects by number: the first object created here is 3 and the second 4, so the
  // order of the C_CREATE codes matters.
  const int32_t menu = 3, bar = 4;
  send(b, menu, {pbConst(RECORD_SIZE), pbSysint(210)});
  send(b, bar, {pbConst(RECORD_SIZE), pbSysint(211)});
  send(b, bar, {pbConst(APPEND), pbConst(900), open, pbSysint(219)});
  send(b, bar, {pbConst(COUNT), pbSysint(212)});
  send(b, bar, {pbConst(ITEM_TEXT), pbConst(0), back});
  b.add(WRITE_LINE, pbSysint(210));
  b.add(WRITE_LINE, pbSysint(211));
  b.add(WRITE_LINE, pbSysint(212));
  b.add(WRITE_LINE, back);
  b.add(END);
  std::string err;
  EXPECT_EQ(run(b, &err), "384\r\n396\r\n1\r\nOpen\\aCtrl+O\r\n") << err;
  EXPECT_EQ(err, "");
}

// A program gives one item of a menu a bold, italic font of its own; the
// other item keeps the object's font.
TEST_F(MenuPrograms, ItemFontsOfAProgram) {
  enum : int32_t { SET_WEIGHT = 555, GET_WEIGHT = 556, SET_ITALIC = 557, GET_ITALIC = 558, GET_FACE = 552 };
  ProgBuilder b;
  OPERAND_T menuName = pbData(b.addString(16, "menu"), PB_STRING);
  OPERAND_T first = pbData(b.addString(16, "first"), PB_STRING);
  OPERAND_T second = pbData(b.addString(16, "second"), PB_STRING);
  OPERAND_T face = pbData(b.addString(64, ""), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {menuName, pbConst(MENU_LIST), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  const int32_t menu = 3;
  send(b, menu, {pbConst(APPEND), pbConst(0), first, pbSysint(219)});
  send(b, menu, {pbConst(APPEND), pbConst(0), second, pbSysint(219)});
  // Two columns in one row give each of the items 0 and 1 a record. With a single record, item 1
  // would resolve to record 0 and the font changes would show up on item 0.
  send(b, menu, {pbConst(127), pbConst(2), pbConst(1), pbSysint(219)});
  send(b, menu, {pbConst(SET_WEIGHT), pbConst(1), pbConst(700), pbSysint(219)});
  send(b, menu, {pbConst(SET_ITALIC), pbConst(1), pbConst(1), pbSysint(219)});
  send(b, menu, {pbConst(GET_WEIGHT), pbConst(1), pbSysint(210)});
  send(b, menu, {pbConst(GET_ITALIC), pbConst(1), pbSysint(211)});
  // Item 0 was never set, so its 0 shows that the italic of item 1 stayed with item 1.
  send(b, menu, {pbConst(GET_ITALIC), pbConst(0), pbSysint(212)});
  // The face is not written out; this send is checked only through the exit status and the empty
  // stderr.
  send(b, menu, {pbConst(GET_FACE), pbConst(1), face});
  b.add(WRITE_LINE, pbSysint(210));
  b.add(WRITE_LINE, pbSysint(211));
  b.add(WRITE_LINE, pbSysint(212));
  b.add(END);
  std::string err;
  EXPECT_EQ(run(b, &err), "700\r\n1\r\n0\r\n") << err;
  EXPECT_EQ(err, "");
}

// A menu list's items defined without an item count: the first definition
// fills the empty item the menu starts with.
TEST_F(MenuPrograms, ItemsDefinedWithoutACount) {
  enum : int16_t { C_ITEM = 1091, C_ITEM_END = 1092 };
  ProgBuilder b;
  OPERAND_T menuName = pbData(b.addString(16, "menu"), PB_STRING);
  OPERAND_T hello = pbData(b.addString(16, "Hello"), PB_STRING);
  OPERAND_T back = pbData(b.addString(32, ""), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {menuName, pbConst(MENU_LIST), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_ITEM, pbConst(900), hello);
  b.add(C_ITEM_END, pbNone());
  b.add(C_END, pbNone());
  const int32_t menu = 3;
  // An answer of 1 rather than 2 shows that the definition filled the starting item instead of
  // adding another.
  send(b, menu, {pbConst(COUNT), pbSysint(210)});
  send(b, menu, {pbConst(ITEM_TEXT), pbConst(0), back});
  // Reads back the 900 that C_ITEM was given.
  send(b, menu, {pbConst(19), pbConst(0), pbSysint(211)});
  b.add(WRITE_LINE, pbSysint(210));
  b.add(WRITE_LINE, back);
  b.add(WRITE_LINE, pbSysint(211));
  b.add(END);
  std::string err;
  EXPECT_EQ(run(b, &err), "1\r\nHello\r\n900\r\n") << err;
  EXPECT_EQ(err, "");
}

// A program lays a menu list out after a screen page of number fields: the
// items take the fields' value types and options.
TEST_F(MenuPrograms, MenuLaidOutAfterAPage) {
  ProgBuilder b;
  PB_FIELD_T numbers;
  numbers.kind = 2;
  numbers.flags = 0x24;
  // The two runs of underscores make two fields, six and three cells long, and both take the
  // settings in numbers.
  const uint32_t page = b.addTextPage("______ ___", numbers);
  OPERAND_T menuName = pbData(b.addString(16, "menu"), PB_STRING);
  OPERAND_T one = pbData(b.addString(16, "one"), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {menuName, pbConst(MENU_LIST), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  const int32_t menu = 3;
  send(b, menu, {pbConst(APPEND), pbConst(0), one, pbSysint(219)});
  send(b, menu, {pbConst(583), pbConst(int32_t(page)), pbSysint(219)});
  // Items count from 0, so item 1 follows the second field. It answers the field's kind, 2, here
  // and its flags in the next send, where 0x24 prints as 2 * 16 + 4 = 36.
  send(b, menu, {pbConst(540), pbConst(1), pbSysint(210)});
  send(b, menu, {pbConst(542), pbConst(1), pbSysint(211)});
  b.add(WRITE_LINE, pbSysint(210));
  b.add(WRITE_LINE, pbSysint(211));
  b.add(END);
  std::string err;
  EXPECT_EQ(run(b, &err), "2\r\n36\r\n") << err;
  EXPECT_EQ(err, "");
}
}  // namespace
