// A program run by vexrun builds a frame with a menu bar and an item; the
// runtime loads the recording library from the library path, and the
// library's log shows what reached it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
enum : int16_t { END = 64, C_CREATE = 1089, C_END = 1102, CODE_SEND_STORE = 1099 };
enum : int32_t { FRAME = 114, MENU_BAR = 115, MENU_ITEM = 116, CREATE_WINDOW = 220, ACTIVATE = 279, VALUE_1538 = 1538 };

class CommandBarPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxcbarXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static int32_t list(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  static void create(ProgBuilder& b, const char* name, int32_t cls) {
    OPERAND_T label = pbData(b.addString(16, name), PB_STRING);
    b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(cls), pbConst(0), pbConst(0), pbConst(0)})));
  }
  static void send(ProgBuilder& b, int32_t id, std::vector<OPERAND_T> ops) {
    b.add(CODE_SEND_STORE, pbConst(id), pbConst(list(b, ops)));
  }
  // The slot numbers of the library's log, one per call, and its lines.
  std::vector<std::string> run(ProgBuilder& b, std::string* err) {
    pbWriteFile(dir_ + "/prog.exe", b.peFile());
    std::string errFile = dir_ + "/stderr", log = dir_ + "/calls.txt";
    std::string cmd = "cd " + dir_ + " && VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/cbarrec CBARREC_LOG=" + log + " " +
                      tsBuildDir() + "/bin/vexrun prog.exe > /dev/null 2> " + errFile;
    int status = std::system(cmd.c_str());
    *err = tsReadFile(errFile);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *err;
    std::vector<std::string> lines;
    std::istringstream in(tsReadFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string dir_;
};

TEST_F(CommandBarPrograms, AFrameRealisesItsMenuWhenActivated) {
  ProgBuilder b;
  create(b, "frm", FRAME);
  create(b, "bar", MENU_BAR);
  create(b, "item", MENU_ITEM);
  b.add(C_END, pbNone());
  b.add(C_END, pbNone());
  b.add(C_END, pbNone());
  const int32_t frame = 3, item = 5;
  send(b, item, {pbConst(VALUE_1538), pbConst(5), pbConst(0), pbSysint(219)});
  send(b, frame, {pbConst(CREATE_WINDOW), pbConst(1), pbSysint(219)});
  send(b, frame, {pbConst(ACTIVATE), pbSysint(219)});
  b.add(END);
  std::string err;
  std::vector<std::string> lines = run(b, &err);
  EXPECT_EQ(err, "");
  std::vector<std::string> slots;
  for (const std::string& l : lines) slots.push_back(l.substr(0, l.find(' ')));
  // The frame (7), its window (11; the library made none, so the activation
  // asks again), the bar (10, 16 and its state), the item (31 and its state,
  // 1538's value among it), then the layout (3, 9).
  EXPECT_EQ(slots, (std::vector<std::string>{"7", "11", "11", "10", "16", "23", "24", "25", "31", "39", "37", "36", "40",
                                             "38", "3", "9"}));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[4], "16 4097 null 127");
  EXPECT_EQ(lines[10], "37 4098 4099 0 5");
}
}  // namespace
