// The per-user window directory and the input idle marks kept in it.
#include "platform/user/windir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// Environment variable with the mark's file name, which platInputIdleNote resolves inside the
// window directory.
const char PLAT_INPUT_IDLE_MARK_SETTING[] = "VX_INPUT_IDLE_MARK";

namespace {
// The first setting that is neither unset nor empty wins. The temporary directory is shared
// between users, so the name gets the user id there: with nothing set, user 1000 gets
// /tmp/vxwin-1000.
std::string chooseDirectory() {
  const char* own = std::getenv("VX_WINDOW_DIR");
  if (own && *own) return own;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/vxwin";
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  return base + "/vxwin-" + std::to_string(geteuid());
}

bool writeMark(const std::string& path, const char* word) {
  // O_NOFOLLOW makes the open fail when the mark's name is a symbolic link.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t n = std::strlen(word);
  bool ok = write(fd, word, n) == ssize_t(n);
  close(fd);
  return ok;
}
}  // namespace

bool platWindowDirectory(std::string* path) {
  std::string dir = chooseDirectory();
  // An existing directory is accepted here, so the tests below decide whether it may be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    platSetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st;
  // lstat does not follow a link, so a symbolic link to a directory fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0) {
    platSetLastErrorFromErrno(errno);
    return false;
  }
  // It must belong to the effective user and not be writable by group or others, or another user
  // could plant entries in it.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (path) *path = dir;
  return true;
}

PLAT_INPUT_IDLE_STATE platInputIdleRead(const std::string& markPath) {
  int fd = open(markPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return PLAT_IDLE_NONE;
  char buf[8] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  // The length must match too: "idle" with a newline reads as 5 bytes and counts as no mark.
  if (n == 4 && std::memcmp(buf, "idle", 4) == 0) return PLAT_IDLE_READY;
  if (n == 2 && std::memcmp(buf, "ui", 2) == 0) return PLAT_IDLE_UI;
  return PLAT_IDLE_NONE;
}

void platInputIdleNote(PLAT_INPUT_IDLE_STATE state) {
  static std::mutex lock;
  static PLAT_INPUT_IDLE_STATE noted = PLAT_IDLE_NONE;
  static std::string path;
  static bool looked = false;
  std::lock_guard<std::mutex> g(lock);
  // The state only rises, so this relies on the order none, UI, ready; repeated and lower notes
  // end here.
  if (state <= noted) return;
  if (!looked) {
    looked = true;
    const char* mark = std::getenv(PLAT_INPUT_IDLE_MARK_SETTING);
    std::string dir;
    // Only a plain name inside our own directory is written.
    if (mark && *mark && !std::strchr(mark, '/') && std::strcmp(mark, ".") != 0 && std::strcmp(mark, "..") != 0 &&
        platWindowDirectory(&dir))
      path = dir + "/" + mark;
  }
  if (path.empty()) {
    // Without a mark the state is still kept, so later calls return early.
    noted = state;
    return;
  }
  // The parent may post to our threads once it has seen the mark.
  if (noted == PLAT_IDLE_NONE) userShareListen();
  // "ui" comes before "idle" even when the first wait is the first call.
  if (noted < PLAT_IDLE_UI && state == PLAT_IDLE_READY) writeMark(path, "ui");
  writeMark(path, state == PLAT_IDLE_READY ? "idle" : "ui");
  noted = state;
}
