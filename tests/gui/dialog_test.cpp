// The example dialog program on the virtual screen: a played session clicks
// the check box, types "ab", clicks "Hello" and then "Close"; the program's
// lines come in that order, it ends with exit code 0, and the dialog as
// first shown matches its golden picture (VX_UPDATE_GOLDEN=1 writes it anew:
// look at it before committing).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gui/dialogrun.h"

namespace {
namespace fs = std::filesystem;

class DialogProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxdialogXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  DIALOG_RUN_T play(const std::string& steps) {
    std::ofstream(dir_ + "/steps") << steps;
    std::vector<std::string> env = dialogEnv(dir_);
    env.push_back("VX_DISPLAY=none");
    env.push_back("VX_GUI_SCRIPT=" + dir_ + "/steps");
    return dialogWait(dialogStart(dir_, env));
  }
  std::string dir_;
};

TEST_F(DialogProgram, ClicksAndKeysReachTheProgramsMethods) {
  DIALOG_RUN_T r = play("snapshot " + dir_ + "/dialog.png\nclick Remember me\ntype ab\nclick Hello\nclick Close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "dialog shown\r\nremember 1\r\nkey 97\r\nkey 98\r\nhello\r\nclose\r\ndialog closed\r\n");
  EXPECT_EQ(r.err, "");

  std::string golden = std::string(VX_GUI_GOLDEN_DIR) + "/dialog.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) fs::copy_file(dir_ + "/dialog.png", golden, fs::copy_options::overwrite_existing);
  std::vector<uint32_t> shot, expected;
  int w = 0, h = 0, gw = 0, gh = 0;
  ASSERT_TRUE(dialogReadPng(dir_ + "/dialog.png", &shot, &w, &h));
  ASSERT_TRUE(dialogReadPng(golden, &expected, &gw, &gh)) << golden;
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  long differing = 0;
  for (size_t i = 0; i < shot.size(); ++i) differing += shot[i] != expected[i];
  EXPECT_EQ(differing, 0) << "pixels differ from " << golden;
}

// A second click on the box clears it again; a step that names no shown
// window is reported and the session goes on.
TEST_F(DialogProgram, TheBoxTurnsOverAndAMissedClickIsReported) {
  DIALOG_RUN_T r = play("click Remember me\nclick Remember me\nclick Nothing here\nclick Close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "dialog shown\r\nremember 1\r\nremember 0\r\nclose\r\ndialog closed\r\n");
  EXPECT_NE(r.err.find("no shown window \"Nothing here\""), std::string::npos) << r.err;
}
}  // namespace
