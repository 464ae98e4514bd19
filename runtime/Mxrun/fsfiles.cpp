// Copying, moving, renaming and erasing files by pattern, straight through
// the file layer, and the console listing of a directory.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "mxrun.h"
#include "platform/fileio/platfile.h"
#include "seqdev.h"
#include "sysfile.h"
#include "syscmd.h"
#include "termstubs.h"
#include "value.h"

namespace {
enum : int32_t {
  REFUSED = -1, ERASE_DONE = 1, COPY_CHUNK = 65536,
  LIST_TAB = 15, LIST_WIDTH = 75,
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool isDriveRelative(const std::string& s) {
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
         (s.size() == 2 || !isSeparator(s[2]));
}

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return isSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

// A name relative to a drive ("D:" or "D:sub\x") made relative to that
// drive's current directory, as the directory search makes it; any other
// name as written. False when the drive does not exist.
bool resolveDrive(const std::string& name, std::string* out) {
  if (!isDriveRelative(name)) {
    *out = name;
    return true;
  }
  char current[PLAT_PATH_MAX];
  const char drive[2] = {name[0], 0};
  if (sysDriveCurrentDir(current, sizeof current, drive) != 0) return false;
  *out = joined(current, name.substr(2));
  return true;
}

// The files a command acts on: the directory they were found in (ending in a
// separator; empty for the current directory) and their names in name order.
// Every found file is reached as dir + name, through the same directory the
// search used.
struct FOUND_T {
  std::string dir;
  std::vector<std::string> names;
};

// The directory part of a pattern (drive letters, "\" and "/"), resolved as
// the directory search resolves it, and the name part.
bool patternDirectory(const std::string& pattern, std::string* dir, std::string* name) {
  size_t cut = platPatternDirLength(pattern.c_str());
  *name = pattern.substr(cut);
  if (!resolveDrive(pattern.substr(0, cut), dir)) return false;
  if (!dir->empty() && !isSeparator(dir->back())) *dir += '\\';
  return true;
}

// The plain files matching the pattern. Names that match as written are
// taken alone; only when none does are the matches without regard to case
// taken. An empty or blank name part finds nothing.
bool findFiles(const std::string& pattern, FOUND_T* found) {
  found->names.clear();
  std::string name;
  if (!patternDirectory(pattern, &found->dir, &name) || isBlank(name)) return false;
  PLAT_DIR_T* dir = platFindOpen((found->dir + name).c_str());
  if (!dir) return false;
  std::vector<std::string> exact;
  char entry[PLAT_PATH_MAX];
  bool isDir = false;
  while (platFindNext(dir, entry, sizeof entry, &isDir) == 1) {
    // A host name holding a separator or a colon would name another file.
    if (isDir || std::strpbrk(entry, "\\:")) continue;
    found->names.push_back(entry);
    if (platMatchName(name.c_str(), entry, false)) exact.push_back(entry);
  }
  platFindClose(dir);
  if (!exact.empty()) found->names.swap(exact);
  std::sort(found->names.begin(), found->names.end());
  return !found->names.empty();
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

// The new name a rename gives a file. A template without "." stands for the
// whole name; one with a "." for the parts before and after the last "." of
// each. In a part "?" takes the file's character at that place, "*" the rest
// of the file's part, and any other character stands for itself in place of
// the file's.
std::string renamedName(const std::string& tmpl, const std::string& name) {
  auto part = [](const std::string& t, const std::string& src) {
    std::string out;
    size_t at = 0;
    for (char c : t) {
      if (c == '*') {
        if (at < src.size()) out += src.substr(at);
        at = src.size();
      } else {
        if (c != '?') out += c;
        else if (at < src.size()) out += src[at];
        ++at;
      }
    }
    return out;
  };
  size_t dot = tmpl.rfind('.');
  if (dot == std::string::npos) return part(tmpl, name);
  size_t nameDot = name.rfind('.');
  std::string base = nameDot == std::string::npos ? name : name.substr(0, nameDot);
  std::string ext = nameDot == std::string::npos ? std::string() : name.substr(nameDot + 1);
  std::string out = part(tmpl.substr(0, dot), base), tail = part(tmpl.substr(dot + 1), ext);
  return tail.empty() ? out : out + "." + tail;
}

// The directory a name is in (its directory part, resolved), or the current
// directory.
std::string directoryOf(const std::string& name) {
  std::string dir, rest;
  if (!patternDirectory(name, &dir, &rest)) return std::string();
  return dir.empty() ? "." : dir;
}

int32_t renameAll(const std::string& from, const std::string& to) {
  size_t cut = platPatternDirLength(to.c_str());
  std::string tmpl = to.substr(cut);
  // The new name stays in the old name's directory: a directory of its own
  // is taken only when it is that same directory.
  if (cut > 0 && !sameFile(directoryOf(from).c_str(), directoryOf(to).c_str())) return EINVAL;
  if (isBlank(tmpl) || std::strpbrk(tmpl.c_str(), ":")) return EINVAL;
  FOUND_T found;
  std::string oldName;
  if (!patternDirectory(from, &found.dir, &oldName) || isBlank(oldName)) return ENOENT;
  if (!hasWildcard(oldName)) {
    if (platFileKind((found.dir + oldName).c_str()) == PLAT_KIND_NONE) return ENOENT;
    found.names.push_back(oldName);
  } else if (!findFiles(from, &found)) {
    return ENOENT;
  }
  int32_t result = 0;
  for (const std::string& name : found.names) {
    std::string target = renamedName(tmpl, name);
    errno = 0;
    if (isBlank(target) || target == "." || target == "..") result = EINVAL;
    else if (platRenameNoReplace((found.dir + name).c_str(), (found.dir + target).c_str()) != 0)
      result = failureNumber();
  }
  return result;
}
}  // namespace

int32_t fsCopyFiles(const char* pattern, const char* destination, int32_t copy) {
  FOUND_T found;
  if (!findFiles(pattern ? pattern : "", &found)) {
    errno = ENOENT;
    return 0;
  }
  std::string dest;
  if (!resolveDrive(destination ? destination : "", &dest)) dest = destination ? destination : "";
  bool toDirectory = !isBlank(dest) && platFileKind(dest.c_str()) == PLAT_KIND_DIR;
  int32_t result = 0;
  for (const std::string& name : found.names) {
    std::string from = found.dir + name;
    std::string to = toDirectory ? joined(dest, name) : dest;
    errno = 0;
    // A move never replaces a file: of several files moved onto one name
    // only the first would be left.
    bool ok = copy ? copyOne(from.c_str(), to.c_str()) : platRenameNoReplace(from.c_str(), to.c_str()) == 0;
    result = ok ? 1 : 0;
  }
  return result;
}

int32_t fsEraseFiles(const char* pattern) {
  std::string p = pattern ? pattern : "", search = p, whole;
  // A name of a directory erases the files inside it; a drive letter alone
  // names no directory.
  bool driveOnly = p.size() == 2 && isDriveRelative(p);
  if (!isBlank(p) && !driveOnly && resolveDrive(p, &whole) && platFileKind(whole.c_str()) == PLAT_KIND_DIR)
    search = joined(whole, "*.*");
  FOUND_T found;
  if (!findFiles(search, &found)) {
    errno = ENOENT;
    return 0;
  }
  int32_t result = 0;
  for (const std::string& name : found.names) result = platDeleteFile((found.dir + name).c_str()) == 0 ? 1 : 0;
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
  return renameAll(from, to);
}

int32_t vmEraseFile() {
  std::string pattern = vmOperandName(&vm.op1);
  if (refusedName(pattern)) return REFUSED;
  fsEraseFiles(pattern.c_str());
  return ERASE_DONE;
}

// The names the "DIR:" device reads, in columns of 15 characters, between a
// line feed before and one after.
void vmListDirectory(const char* pattern) {
  sfcbtype channel;
  std::memset(&channel, 0, sizeof channel);
  uint8_t eof = seqState.eof;   // the listing leaves the program's end indicator alone
  std::string device = std::string("DIR:") + (pattern ? pattern : "");
  seqOpen(&channel, device.c_str(), SEQ_INPUT);
  termWriteText("\n");
  std::vector<char> name(SEQ_LINE_MAX + 1);
  int32_t column = 0, at = 0;   // tab column of the next name, cursor column
  for (;;) {
    int32_t n = seqReadLine(&channel, name.data());
    if (seqState.eof || n < 0) break;
    name[static_cast<size_t>(n)] = 0;
    if (column > 0 && n + column > LIST_WIDTH) {
      termWriteText("\n");
      column = at = 0;
    }
    std::string line(static_cast<size_t>(column > at ? column - at : 0), ' ');
    line += name.data();
    termWriteText(line.c_str());
    at = column + n;
    column += LIST_TAB * (n / LIST_TAB) + LIST_TAB;
  }
  termWriteText("\n");
  seqClose(&channel);
  seqState.eof = eof;
}
