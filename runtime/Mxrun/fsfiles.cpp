// Copying, moving and erasing files by pattern, straight through the file
// layer, and the console listing of a directory.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "mxrun.h"
#include "platform/fileio/platfile.h"
#include "syscmd.h"
#include "termstubs.h"
#include "value.h"

namespace {
enum : int32_t {
  REFUSED = -1, ERASE_DONE = 1, COPY_CHUNK = 65536,
  LIST_TAB = 15, LIST_WIDTH = 75,
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Text before the last separator; empty when there is none.
std::string directoryPart(const std::string& pattern) {
  for (size_t i = pattern.size(); i > 0; --i)
    if (isSeparator(pattern[i - 1])) return pattern.substr(0, i - 1);
  return std::string();
}

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return isSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

// The plain files matching a pattern, in the order of the search.
std::vector<std::string> matchingFiles(const std::string& pattern) {
  std::vector<std::string> names;
  PLAT_DIR_T* dir = platFindOpen(pattern.c_str());
  if (!dir) return names;
  char name[PLAT_PATH_MAX];
  bool isDir = false;
  while (platFindNext(dir, name, sizeof name, &isDir) == 1)
    if (!isDir) names.push_back(name);
  platFindClose(dir);
  return names;
}

bool sameFile(const char* a, const char* b) {
  char ha[PLAT_PATH_MAX], hb[PLAT_PATH_MAX];
  struct stat sa, sb;
  if (platMapName(a, ha, sizeof ha) != 0 || platMapName(b, hb, sizeof hb) != 0) return false;
  if (stat(ha, &sa) != 0 || stat(hb, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One file copied over the target, which is replaced whole.
bool copyOne(const char* from, const char* to) {
  if (sameFile(from, to)) {
    errno = EINVAL;   // copying a file onto itself would empty it
    return false;
  }
  int in = platOpenFile(from, PLAT_READ, PLAT_SHARE_ALL);
  if (in < 0) return false;
  int out = platOpenFile(to, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_NONE);
  if (out < 0) {
    int saved = errno;
    platCloseFile(in);
    errno = saved;
    return false;
  }
  std::vector<char> buffer(COPY_CHUNK);
  bool ok = true;
  for (;;) {
    int32_t n = platReadFile(in, buffer.data(), COPY_CHUNK);
    if (n < 0) { ok = false; break; }
    if (n == 0) break;
    if (platWriteFile(out, buffer.data(), uint32_t(n)) != n) { ok = false; break; }
  }
  int saved = errno;
  platCloseFile(in);
  if (platCloseFile(out) != 0) ok = false;
  else errno = saved;
  return ok;
}

bool refusedName(const std::string& name) { return name.find_first_of("\"%") != std::string::npos; }

int32_t failureNumber() { return errno ? errno : EIO; }
}  // namespace

int32_t fsCopyFiles(const char* pattern, const char* destination, int32_t copy) {
  std::string p = pattern ? pattern : "", dest = destination ? destination : "";
  std::vector<std::string> names = matchingFiles(p);
  if (names.empty()) {
    errno = ENOENT;
    return 0;
  }
  std::string dir = directoryPart(p);
  bool toDirectory = platFileKind(dest.c_str()) == PLAT_KIND_DIR;
  int32_t result = 0;
  for (const std::string& name : names) {
    std::string from = joined(dir, name);
    std::string to = toDirectory ? joined(dest, name) : dest;
    errno = 0;
    bool ok = copy ? copyOne(from.c_str(), to.c_str()) : platRenameFile(from.c_str(), to.c_str()) == 0;
    result = ok ? 1 : 0;
  }
  return result;
}

int32_t fsEraseFiles(const char* pattern) {
  std::string p = pattern ? pattern : "", search, dir;
  if (platFileKind(p.c_str()) == PLAT_KIND_DIR) {
    dir = p;
    search = joined(p, "*.*");
  } else {
    dir = directoryPart(p);
    search = p;
  }
  std::vector<std::string> names = matchingFiles(search);
  if (names.empty()) {
    errno = ENOENT;
    return 0;
  }
  int32_t result = 0;
  for (const std::string& name : names) result = platDeleteFile(joined(dir, name).c_str()) == 0 ? 1 : 0;
  return result;
}

int32_t vmCopyFile() {
  std::string from = vmOperandName(&vm.op1), to = vmOperandName(&vm.op2);
  if (refusedName(from) || refusedName(to)) return REFUSED;
  return fsCopyFiles(from.c_str(), to.c_str(), 1) ? 0 : failureNumber();
}

// A rename never replaces an existing file: the old one would be lost.
int32_t vmRenameFile() {
  std::string from = vmOperandName(&vm.op1), to = vmOperandName(&vm.op2);
  if (refusedName(from) || refusedName(to)) return REFUSED;
  if (platFileKind(from.c_str()) == PLAT_KIND_NONE) return ENOENT;
  if (platFileKind(to.c_str()) != PLAT_KIND_NONE && !sameFile(from.c_str(), to.c_str())) return EEXIST;
  errno = 0;
  return platRenameFile(from.c_str(), to.c_str()) == 0 ? 0 : failureNumber();
}

int32_t vmEraseFile() {
  std::string pattern = vmOperandName(&vm.op1);
  if (refusedName(pattern)) return REFUSED;
  fsEraseFiles(pattern.c_str());
  return ERASE_DONE;
}

void vmListDirectory(const char* pattern) {
  SYS_DIR_T* search = nullptr;
  if (sysDirOpen(pattern ? pattern : "", &search) != 0 || !search) return;
  char name[SYS_FIND_NAME_MAX + 1];
  int kind = 0;
  int32_t column = 0, at = 0;   // tab column of the next name, cursor column
  bool any = false;
  while (sysDirNext(search, name, &kind) == 0) {
    int32_t n = static_cast<int32_t>(std::strlen(name));
    if (any && n + column > LIST_WIDTH) {
      termWriteText("\n");
      column = at = 0;
    }
    std::string line(static_cast<size_t>(column > at ? column - at : 0), ' ');
    line += name;
    termWriteText(line.c_str());
    at = column + n;
    column += LIST_TAB * (n / LIST_TAB) + LIST_TAB;
    any = true;
  }
  sysDirClose(search);
  if (any) termWriteText("\n");
}
