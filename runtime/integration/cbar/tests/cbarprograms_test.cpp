// A program run by vexrun builds a frame with a menu bar and an item; the
// runtime loads the recording library from the library path, and the
// library's log shows what reached it.
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
enum : int16_t { END = 64, C_CREATE = 1089, C_END = 1102 };
enum : int32_t { FRAME = 114, MENU_BAR = 115, MENU_ITEM = 116, CREATE_WINDOW = 220, ACTIVATE = 279, VALUE_1538 = 1538 };

class CommandBarPrograms : public VexrunTest {
 protected:
  static void create(ProgBuilder& b, const char* name, int32_t cls) {
    OPERAND_T label = pbData(b.addString(16, name), PB_STRING);
    b.add(C_CREATE, pbNone(), pbConst(list(b, {label, pbConst(cls), pbConst(0), pbConst(0), pbConst(0)})));
  }
  // The slot numbers of the library's log, one per call, and its lines.
  std::vector<std::string> run(ProgBuilder& b, std::string* err) {
    program(b);
    std::string log = dir_ + "/calls.txt";
    output(err, "VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/cbarrec CBARREC_LOG=" + log);
    std::vector<std::string> lines;
    std::istringstream in(tsReadFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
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
