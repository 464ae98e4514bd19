// Profile files: line-preserving reads and edits.
#include "platform/profile/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fileio/platfile.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// An empty string that reaches profilePath from this setting makes the call fail, because a bare
// name then has no directory.
const char DIR_SETTING[] = "VX_PROFILE_DIR";
const char DEFAULT_DIR[] = "/.config/morvex/profile";   // below $HOME
const char WIN_INI[] = "WIN.INI";

// Folds just the letters a to z, so other bytes keep their value and the locale has no say in
// which names match.
std::string upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The profile file's lines (without their line ends) and the line end used.
struct PROFILE_T {
  // Indexes into this vector are what findSection hands out, so an insert or erase makes earlier
  // results stale.
  std::vector<std::string> lines;
  // The default serves a file that does not exist yet; readProfile replaces it once there is text
  // to judge by.
  std::string eol = "\r\n";
  bool exists = false;
};

// A line's role: a section header (name set), an entry (key set), or other.
struct LINE_T {
  bool section = false;
  bool entry = false;
  std::string name;    // section name or key, trimmed
  std::string value;   // trimmed, quotes kept
};

// Nothing is rejected here: blank lines and ";" comments come back with both flags false, and a
// header without "]" takes the rest of the line as its name. Text after the "]" is ignored, so
// "[ab] x" is section "ab".
LINE_T classify(const std::string& raw) {
  LINE_T l;
  std::string t = trim(raw);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    size_t close = t.find(']');
    l.section = true;
    l.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return l;
  }
  // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". Without one, eq is npos
  // and the whole line becomes a key with an empty value.
  size_t eq = t.find('=');
  l.entry = true;
  l.name = trim(t.substr(0, eq));
  l.value = eq == std::string::npos ? "" : trim(t.substr(eq + 1));
  return l;
}

std::string profileDirectory() {
  if (const char* d = std::getenv(DIR_SETTING)) return d;
  const char* home = std::getenv("HOME");
  return home ? std::string(home) + DEFAULT_DIR : std::string();
}

// A colon counts as well as the slashes, so "C:WIN.INI" goes to the file layer and not to the
// profile directory.
bool isBareName(const char* name) { return std::strpbrk(name, "\\/:") == nullptr; }

// The host path of a profile file name; false when it cannot be mapped.
bool profilePath(LPCSTR file, std::string* path, std::string* dir) {
  if (!file || !*file) return false;
  if (isBareName(file)) {
    *dir = profileDirectory();
    if (dir->empty()) return false;
    *path = *dir + "/" + file;
    if (DIR* d = opendir(dir->c_str())) {   // an existing file in any letter case
      // When no entry matches, the path keeps the caller's spelling, and a later write creates the
      // file under that name.
      std::string want = upper(file);
      while (dirent* e = readdir(d))
        if (upper(e->d_name) == want) {
          *path = *dir + "/" + e->d_name;
          break;
        }
      closedir(d);
    }
    return true;
  }
  char host[PLAT_PATH_MAX];
  if (platMapName(file, host, sizeof host) != 0) return false;
  *path = host;
  // The root needs its own case: for "/x.ini" the slash is at 0 and the cut would leave an empty
  // directory name. A path without a slash lies in ".".
  size_t slash = path->rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
  return true;
}

// A missing file counts as success with exists left false, so readers fall back to defaults and a
// writer starts from no lines. False means a real failure.
bool readProfile(const std::string& path, PROFILE_T* p) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buf[16384];
  // Declared outside the loop because its last value tells end of file (0) from a read error
  // (negative).
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fd);
  if (n < 0) return false;
  p->exists = true;
  // One CRLF anywhere selects CRLF for the whole file, as does text without a line end; LF is kept
  // for files that hold nothing else.
  p->eol = text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n" : "\n";
  size_t start = 0;
  // A line end at the very end adds no empty line: "a\r\nb\r\n" gives "a" and "b", since start
  // then equals the size. A last line without a line end is still taken.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p->lines.push_back(line);
    start = end + 1;
  }
  return true;
}

// The line range [first, end) of a section's body; false when it is missing.
bool findSection(const PROFILE_T& p, const std::string& section, size_t* header, size_t* end) {
  std::string want = upper(trim(section));
  for (size_t i = 0; i < p.lines.size(); i++) {
    LINE_T l = classify(p.lines[i]);
    if (!l.section || upper(l.name) != want) continue;
    size_t j = i + 1;
    while (j < p.lines.size() && !classify(p.lines[j]).section) j++;
    *header = i;
    *end = j;
    return true;
  }
  return false;
}

std::string unquoted(const std::string& v) {
  // The length test keeps a lone quote from matching itself as both ends. One pair is removed, and
  // the blanks inside it survive.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

DWORD copyOut(const std::string& text, LPSTR out, DWORD size) {
  // Must come before the subtraction below: size is unsigned, and 0 - 1 would wrap to a huge
  // limit.
  if (!out || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return DWORD(n);
}

// A list of names, each ended by a NUL, and a final NUL.
DWORD copyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  std::string all;
  for (const std::string& n : names) {
    all += n;
    all.push_back('\0');
  }
  // The extra byte is the list's final NUL: names "Devices" and "windows" take 16 bytes with their
  // own NULs, so the list fits from size 17.
  if (all.size() + 1 <= size) {
    std::memcpy(out, all.data(), all.size());
    out[all.size()] = 0;
    // An empty list also gets its second NUL, so a caller that scans for the double NUL stops at
    // once.
    if (all.empty() && size > 1) out[1] = 0;
    return DWORD(all.size());
  }
  // Keeps size - 2 below from wrapping.
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  // With size 8, six bytes are copied and the last two become NULs, whatever name the cut falls
  // in.
  std::memcpy(out, all.data(), size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

// Accepts null because key and value may both be null in a delete.
bool hasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

BOOL failWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool writeWhole(const std::string& path, const std::string& text, mode_t mode) {
  size_t slash = path.rfind('/');
  // The temporary file sits beside the target so that rename stays within one file system and
  // replaces it in a single step. If the path has no slash, npos + 1 wraps to 0 and the prefix is
  // empty.
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open is narrowed by the umask; this call sets the wanted one exactly.
  fchmod(fd, mode);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands on the left so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  // unlink may change errno, and the caller turns it into the Windows error code.
  int err = errno;
  if (!ok) unlink(temp.c_str());
  errno = err;
  return ok;
}
}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size, LPCSTR file) {
  std::string defText = def ? def : "";
  while (!defText.empty() && defText.back() == ' ') defText.pop_back();
  std::string path, dir;
  PROFILE_T p;
  if (!profilePath(file, &path, &dir) || !readProfile(path, &p)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return section && key ? copyOut(defText, out, size) : copyList({}, out, size);
  }
  // Not a failure: the empty line list leads to the default or an empty list below, and the last
  // error tells the caller why.
  if (!p.exists) SetLastError(ERROR_FILE_NOT_FOUND);
  if (!section) {
    std::vector<std::string> names;
    for (const std::string& raw : p.lines) {
      LINE_T l = classify(raw);
      if (l.section) names.push_back(l.name);
    }
    return copyList(names, out, size);
  }
  size_t header = 0, end = 0;
  bool found = findSection(p, section, &header, &end);
  if (!key) {
    std::vector<std::string> names;
    for (size_t i = header + 1; found && i < end; i++) {
      LINE_T l = classify(p.lines[i]);
      if (l.entry) names.push_back(l.name);
    }
    return copyList(names, out, size);
  }
  std::string want = upper(trim(key));
  for (size_t i = header + 1; found && i < end; i++) {
    LINE_T l = classify(p.lines[i]);
    // A key that is present with an empty value yields "" here, not the default.
    if (l.entry && upper(l.name) == want) return copyOut(unquoted(l.value), out, size);
  }
  return copyOut(defText, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
  if (!section || !key) return UINT(def);
  char text[64];
  const char MISSING[] = "\x01";   // no profile value can be this: it holds a control character
  GetPrivateProfileStringA(section, key, MISSING, text, sizeof text, file);
  if (std::strcmp(text, MISSING) == 0) return UINT(def);
  // strtol stops at the first character that does not fit, so "42 apples" gives 42. A value that
  // starts with no number gives 0, not def.
  return UINT(std::strtol(text, nullptr, 10));
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section) return key || value ? failWith(ERROR_INVALID_PARAMETER) : TRUE;   // a flush: nothing is cached
  // Each refused text would read back differently: a line break starts a new line, a "]" ends the
  // section name early, a "=" moves the split between key and value, and a blank name leaves
  // nothing to find.
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || std::strchr(section, ']') ||
      (key && std::strchr(key, '=')) || trim(section).empty() || (key && trim(key).empty()))
    return failWith(ERROR_INVALID_PARAMETER);
  std::string path, dir;
  if (!profilePath(file, &path, &dir)) return failWith(ERROR_PATH_NOT_FOUND);
  // The directory is locked rather than the file because writeWhole swaps in a new file; a lock on
  // the old one would not hold back a writer that opens the new one.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 && errno == ENOENT && isBareName(file)) {   // the profile directory is made on first use
    // Makes each level in turn: "/a/b" gives "/a", then "/a/b". Levels that already exist make
    // mkdir fail harmlessly, and the open below decides the outcome. Starting at 1 skips the
    // leading slash.
    for (size_t at = 1; at <= dir.size(); at++)
      if (at == dir.size() || dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0700);
    dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dirFd < 0) return failWith(platWinErrorFromErrno(errno));
  while (flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {}
  PROFILE_T p;
  BOOL result = FALSE;
  struct stat st {};
  // Read after the flock call, so that the edit builds on what the previous writer left and does
  // not undo it.
  if (!readProfile(path, &p)) {
    SetLastError(platWinErrorFromErrno(errno));
  } else {
    // The replacement is a new file, so the old permission bits have to be carried over by hand.
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    size_t header = 0, end = 0;
    bool found = findSection(p, section, &header, &end);
    bool changed = true;
    if (!key) {
      // The range runs from the header to the next header, so comments and blank lines in between
      // go too.
      if (found) p.lines.erase(p.lines.begin() + long(header), p.lines.begin() + long(end));
      else changed = false;
    } else {
      std::string line = std::string(trim(key)) + "=" + (value ? value : "");
      if (!found) {
        if (!value) {
          changed = false;
        } else {
          // Sets the new section off with one blank line, unless the file is empty or already ends
          // with one.
          if (!p.lines.empty() && !trim(p.lines.back()).empty()) p.lines.push_back("");
          p.lines.push_back("[" + trim(section) + "]");
          p.lines.push_back(line);
        }
      } else {
        std::string want = upper(trim(key));
        // end doubles as "not found", since a match has a smaller index.
        size_t at = end;
        for (size_t i = header + 1; i < end; i++) {
          LINE_T l = classify(p.lines[i]);
          if (l.entry && upper(l.name) == want) {
            at = i;
            break;
          }
        }
        if (at < end) {
          if (value) p.lines[at] = classify(p.lines[at]).name + "=" + value;   // the key keeps its spelling
          else p.lines.erase(p.lines.begin() + long(at));
        } else if (value) {
          // Stepping back over trailing blanks keeps the gap before the next header below the new
          // entry. The bound stops the walk just under this section's own header.
          size_t last = end;   // after the section's last non-blank line
          while (last > header + 1 && trim(p.lines[last - 1]).empty()) last--;
          p.lines.insert(p.lines.begin() + long(last), line);
        } else {
          changed = false;
        }
      }
    }
    // Deleting what is not there succeeds without touching the file.
    if (!changed) {
      result = TRUE;
    } else {
      std::string text;
      // The last line gets a line end even if it had none, and a file of mixed line ends comes out
      // uniform.
      for (const std::string& l : p.lines) text += l + p.eol;
      result = writeWhole(path, text, mode) ? TRUE : failWith(platWinErrorFromErrno(errno));
    }
  }
  close(dirFd);   // drops the lock
  return result;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size) {
  return GetPrivateProfileStringA(section, key, def, out, size, WIN_INI);
}

UINT GetProfileIntA(LPCSTR section, LPCSTR key, int def) { return GetPrivateProfileIntA(section, key, def, WIN_INI); }

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileStringA(section, key, value, WIN_INI);
}
