// A program run by vexrun gives a UI window object a window and talks to it.
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
enum : int16_t { END = 64, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, IS_RUNTIME_WINDOW = 1361 };
enum : int32_t {
  UI_WINDOW_CLASS = 30, GET_LABEL = 17, SET_LABEL = 18, CREATE_WINDOW = 220, SET_PIXEL_POS = 502,
  PIXEL_SIZE = 649, SET_PIXEL_SIZE = 650, WINDOW_OF = 652,
};

class UiWindowPrograms : public VexrunTest {
 protected:
  std::string run(ProgBuilder& b, std::string* err) {
    program(b);
    return output(err);
  }
};

// The window is made at the stored size and is one of the runtime's; the
// label comes back as it was given.
TEST_F(UiWindowPrograms, AWindowIsMadeForAProgramsObject) {
  ProgBuilder b;
  OPERAND_T window = pbData(b.addString(16, "win"), PB_STRING);
  OPERAND_T text = pbData(b.addString(16, "abc"), PB_STRING);
  OPERAND_T back = pbData(b.addString(16, ""), PB_STRING);
  b.add(C_CREATE, pbNone(), pbConst(list(b, {window, pbConst(UI_WINDOW_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b.add(C_END, pbNone());
  const int32_t w = 3;
  send(b, w, {pbConst(SET_PIXEL_SIZE), pbConst(30), pbConst(80), pbSysint(219)});
  send(b, w, {pbConst(SET_PIXEL_POS), pbConst(5), pbConst(10), pbSysint(219)});
  send(b, w, {pbConst(CREATE_WINDOW), pbConst(1), pbSysint(219)});
  send(b, w, {pbConst(WINDOW_OF), pbSysint(210)});
  b.add(IS_RUNTIME_WINDOW, pbSysint(210), pbSysint(211));
  send(b, w, {pbConst(PIXEL_SIZE), pbSysint(212)});
  send(b, w, {pbConst(SET_LABEL), pbConst(0), text, pbSysint(219)});
  send(b, w, {pbConst(GET_LABEL), pbConst(0), back});
  b.add(WRITE_LINE, pbSysint(211));
  b.add(WRITE_LINE, pbSysint(212));
  b.add(WRITE_LINE, back);
  b.add(END);
  std::string err;
  EXPECT_EQ(run(b, &err), "1\r\n" + std::to_string(30 * 65536 + 80) + "\r\nabc\r\n") << err;
  EXPECT_EQ(err, "");
}
}  // namespace
