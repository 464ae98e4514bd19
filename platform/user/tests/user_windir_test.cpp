// The per-user window directory and waiting for a child's input idle.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// Points VX_WINDOW_DIR at a fresh temporary directory for each test, so the user's own window
// directory is not touched; the variable is unset again before the tree is removed.
class WindowDir : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vxwindirXXXXXX";
    root = mkdtemp(tmpl);
  }
  void TearDown() override {
    unsetenv("VX_WINDOW_DIR");
    fs::remove_all(root);
  }
  void use(const fs::path& dir) { setenv("VX_WINDOW_DIR", dir.c_str(), 1); }
};

TEST_F(WindowDir, MadePrivateAndRefusedWhenOthersMayWrite) {
  fs::path made = root / "made";
  use(made);
  std::string got;
  ASSERT_TRUE(platWindowDirectory(&got));
  EXPECT_EQ(got, made.string());
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Each row breaks one condition: others may write, another owner, or a link. The link's target
  // is itself private with mode 0700, so the refusal can only come from the link.
  struct Case { const char* name; mode_t mode; bool otherOwner; bool link; };
  const Case cases[] = {
      {"open", 0777, false, false},
      {"group", 0770, false, false},
      {"foreign", 0700, true, false},
      {"link", 0700, false, true},
  };
  struct passwd* nobody = getpwnam("nobody");
  for (const Case& c : cases) {
    if (c.otherOwner && (geteuid() != 0 || !nobody)) continue;   // only root can give a directory away
    fs::path dir = root / c.name;
    if (c.link) {
      fs::create_directory(root / "target");
      chmod((root / "target").c_str(), 0700);
      fs::create_directory_symlink(root / "target", dir);
    } else {
      fs::create_directory(dir);
      // create_directory is subject to the umask, so the wanted mode is set explicitly.
      ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
      if (c.otherOwner) ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    use(dir);
    SetLastError(0);
    EXPECT_FALSE(platWindowDirectory(&got)) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name;
  }
}

TEST_F(WindowDir, InputIdleWaitsForThePeersWindow) {
  const char* build = std::getenv("VX_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  fs::path dir = root / "win";
  use(dir);
  // The peer waits a moment before it makes its window.
  std::string line = "\"" + (fs::path(build) / "bin" / "vxwinpeer").string() + "\" 300";
  PROCESS_INFORMATION pi{};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 60000), 0u);
  EXPECT_TRUE(fs::exists(dir / ("peer-" + std::to_string(pi.dwProcessId) + ".hwnd"))) << "idle only once its window exists";
  // A zero wait only polls: a timeout means the peer is still alive, so the idle answer did not
  // come from its having exited.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT) << "it runs its message loop";
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  // The handles are closed before the directory is read, because closing the process handle is
  // what removes its idle- file.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Closing the handle takes the mark away.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string().rfind("idle-", 0), 0u);
}
}  // namespace
