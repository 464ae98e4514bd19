// The registry calls over the roots' text files.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/codepage/codepage.h"
#include "platform/handles/handles.h"
#include "platform/registry/regstore.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Names an environment variable that replaces the whole directory path; DEFAULT_DIR is used only
// when it is not set.
const char DIR_SETTING[] = "VX_REGISTRY_DIR";
const char DEFAULT_DIR[] = "/.config/morvex/registry";   // below $HOME

enum HIVE : int { HIVE_MACHINE = 0, HIVE_USER = 1, HIVE_COUNT = 2 };
// Indexed by HIVE, as is HIVE_TITLES, so the order of both lists must follow the enum.
const char* const HIVE_FILES[HIVE_COUNT] = {"hklm.reg", "hkcu.reg"};
const char* const HIVE_TITLES[HIVE_COUNT] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
const char* const CLASSES_PATH[] = {"SOFTWARE", "CLASSES"};   // upper case, as paths are kept
// The same two levels as CLASSES_PATH, in the case they are given when writeChange has to create
// them.
const char* const CLASSES_NAMES[] = {"SOFTWARE", "Classes"};

// One root's tree as last read, with what is needed to tell whether the file has changed since.
// load and save keep `seen` in step with the tree; `corrupt` remembers a failed read, so an
// unchanged bad file is not parsed again.
struct HIVE_T {
  std::string file;          // the file the tree was read from
  REG_NODE_T root;
  bool corrupt = false;
  bool loaded = false;
  struct stat seen {};       // identity of the file as read (st_ino 0: none)
};

// `lock` guards both hives. Node and value pointers taken from a tree are good only while it is
// held, because a load replaces the whole tree.
struct REGISTRY_T {
  std::mutex lock;
  HIVE_T hives[HIVE_COUNT];
};

// Allocated once and not deleted, so calls made while static objects are being destroyed still
// find it. The first call creates it, even when several threads arrive together.
REGISTRY_T& registry() {
  static REGISTRY_T* r = new REGISTRY_T;
  return *r;
}

// An open key: its root, its path (upper-case names) and its rights.
struct REG_KEY_T {
  // A key is kept as a path and not as a node pointer: load rebuilds the tree whenever the file
  // changes, so each call walks the path again.
  int hive;
  std::vector<std::string> path;
  REGSAM access;
};

// Read from the environment at each call, so a changed setting takes effect at once; load notices
// it by comparing file names. An empty result means there is no place for the files, and callers
// answer ERROR_PATH_NOT_FOUND. A setting that is present but empty has the same effect and does
// not fall back to $HOME.
std::string directory() {
  if (const char* d = std::getenv(DIR_SETTING)) return d;
  const char* home = std::getenv("HOME");
  return home ? std::string(home) + DEFAULT_DIR : std::string();
}

// A save renames a new file into place, which shows as another inode; size and modification time
// catch a file edited where it is. Two zeroed structures compare equal, which is how a file that
// is still absent counts as unchanged.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Brings the hive up to the file on disk; the registry lock is held.
LSTATUS load(HIVE_T& h, int hive, bool force) {
  std::string dir = directory();
  if (dir.empty()) return ERROR_PATH_NOT_FOUND;
  std::string file = dir + "/" + HIVE_FILES[hive];
  struct stat st {};
  bool exists = stat(file.c_str(), &st) == 0;
  // A failed stat leaves a zeroed identity, so the next call with the file still absent reuses the
  // empty tree.
  if (!exists) st = {};
  // An unchanged file is answered from memory, the corrupt verdict included. `force` skips this
  // for writers, who must start from what is on disk now.
  if (!force && h.loaded && h.file == file && sameFile(st, h.seen)) return h.corrupt ? LSTATUS(ERROR_REGISTRY_CORRUPT) : LSTATUS(ERROR_SUCCESS);
  h.file = file;
  h.loaded = true;
  h.seen = st;
  h.root = REG_NODE_T();
  h.corrupt = false;
  // No file yet is an empty root and not an error; the first save creates it.
  if (!exists) return ERROR_SUCCESS;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The file may become readable without its identity changing, so the next call has to try
    // again and not trust the empty tree.
    h.loaded = false;
    return platWinErrorFromErrno(errno);
  }
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  // Takes the identity from the open descriptor: another process may have renamed a new file into
  // place between the stat above and the open, and `seen` must describe the bytes that were really
  // read.
  fstat(fd, &h.seen);
  close(fd);
  if (n < 0 || !regParse(text, &h.root)) {
    // A parse that failed midway may have filled part of the tree; it is dropped so that no caller
    // sees half a root. The error also makes writeChange return before save, which keeps the bad
    // file as it is.
    h.root = REG_NODE_T();
    h.corrupt = true;
    return ERROR_REGISTRY_CORRUPT;
  }
  return ERROR_SUCCESS;
}

// Creates each level in turn, skipping those that exist. For "/a/b" the loop makes "/a" at p = 2
// and "/a/b" at p = 4; starting at 1 passes over the leading slash. On failure errno is left for
// the caller to read.
int makeDirectories(const std::string& dir) {
  for (size_t p = 1; p <= dir.size(); p++) {
    if (p == dir.size() || dir[p] == '/') {
      std::string part = dir.substr(0, p);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
  }
  return 0;
}

// Writes the hive's tree to a new file and renames it over the old one.
LSTATUS save(HIVE_T& h, int hive) {
  // Expects the root's file lock and the registry lock to be held, and `h` to come from a load
  // made under them; otherwise the whole-file write would undo another writer's change.
  std::string text = regFormat(h.root, HIVE_TITLES[hive]);
  // Placed beside the real file, so the rename stays within one directory. The process id keeps
  // processes apart; threads of one process are kept apart by the locks the caller holds.
  std::string temp = h.file + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return platWinErrorFromErrno(errno);
  // The rename brings in a new inode with its own mode, so the old permissions must be copied
  // over. A root without a file yet keeps the 0600 of the open.
  if (h.seen.st_ino) fchmod(fd, h.seen.st_mode & 07777);   // keep the old file's mode
  size_t done = 0;
  // write may take only part of the buffer, so `done` advances by what was accepted and the rest
  // is offered again.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      close(fd);
      unlink(temp.c_str());
      // A write that returns 0 need not set errno; if it is zero, ENOSPC is reported so that the
      // failure cannot turn into success.
      return platWinErrorFromErrno(err ? err : ENOSPC);
    }
    done += size_t(n);
  }
  // The order matters: the bytes are synced before the name moves to them, so a reader opening the
  // name gets either the old complete file or the new complete one.
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), h.file.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return platWinErrorFromErrno(err);
  }
  // Records the new file's identity, so the next load recognises this process's own write and
  // keeps the tree in memory.
  stat(h.file.c_str(), &h.seen);
  return ERROR_SUCCESS;
}

// Holds a root's lock file exclusively for one change.
struct WRITE_LOCK_T {
  // Owns the descriptor, with -1 for none. It must not be copied, or both copies would close the
  // same number.
  int fd = -1;
  ~WRITE_LOCK_T() {
    if (fd >= 0) close(fd);   // closing drops the lock
  }
};

// The lock sits on a separate file because save replaces the root's file: a lock on the old inode
// would not hold back a writer that opens the new one. Each call opens the lock file anew, so
// flock also excludes other threads of this process. On failure the descriptor stays in `lock`,
// whose destructor closes it.
LSTATUS lockForWrite(int hive, WRITE_LOCK_T* lock) {
  std::string dir = directory();
  if (dir.empty()) return ERROR_PATH_NOT_FOUND;
  if (makeDirectories(dir) != 0) return platWinErrorFromErrno(errno);
  std::string name = dir + "/" + HIVE_FILES[hive] + ".lock";
  lock->fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock->fd < 0) return platWinErrorFromErrno(errno);
  // The wait has no time limit; a signal that interrupts it only starts it again.
  while (flock(lock->fd, LOCK_EX) != 0)
    if (errno != EINTR) return platWinErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// Expands the broad rights into the single bits the calls test. REG_MAXIMUM_ALLOWED (0x02000000)
// becomes 0x020F003F, which passes the KEY_QUERY_VALUE test. The two WOW64 bits are dropped, as
// there is one tree for both views.
REGSAM effectiveAccess(REGSAM access) {
  REGSAM a = access & ~REGSAM(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (a & (REG_MAXIMUM_ALLOWED | REG_GENERIC_ALL)) a |= KEY_ALL_ACCESS;
  if (a & REG_GENERIC_READ) a |= KEY_READ;
  if (a & REG_GENERIC_WRITE) a |= KEY_WRITE;
  return a;
}

// The hive, path and rights of a handle (a root or an open key).
LSTATUS resolveHandle(HKEY key, REG_KEY_T* out) {
  switch (key) {
    case HKEY_LOCAL_MACHINE: *out = {HIVE_MACHINE, {}, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    case HKEY_CURRENT_USER: *out = {HIVE_USER, {}, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    // The classes root is only a path into the machine hive, so both ways of reaching a class key
    // meet the same nodes, file and lock.
    case HKEY_CLASSES_ROOT: *out = {HIVE_MACHINE, {CLASSES_PATH[0], CLASSES_PATH[1]}, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    default: break;
  }
  // The key is copied out, so the caller goes on with its own path and rights even if another
  // thread closes the handle meanwhile.
  auto k = platHandleGet<REG_KEY_T>(key, PLAT_HK_KEY);
  if (!k) return ERROR_INVALID_HANDLE;
  *out = *k;
  return ERROR_SUCCESS;
}

// The predefined roots have no entry in the handle table: they are not closed, and when absent
// from the file they are reported as empty or not found and not as deleted.
bool isRoot(HKEY key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT; }

// Splits a key path into names (empty names between separators are skipped).
LSTATUS splitPath(LPCSTR subKey, std::vector<std::string>* names, std::vector<std::string>* upper) {
  // A null path adds no names, which makes the result the key itself. Both outputs are appended
  // to, so callers pass empty vectors.
  if (!subKey) return ERROR_SUCCESS;
  std::string s = subKey;
  size_t p = 0;
  // For the characters a\\b, the pieces are "a", an empty one that is skipped, and "b". At the end
  // q is the size and p goes one past it, which stops the loop. A slash is an ordinary character
  // here.
  while (p <= s.size()) {
    size_t q = s.find('\\', p);
    if (q == std::string::npos) q = s.size();
    std::string name = s.substr(p, q - p);
    p = q + 1;
    if (name.empty()) continue;
    if (name.size() > REG_KEY_NAME_MAX) return ERROR_INVALID_PARAMETER;
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7F) return ERROR_INVALID_PARAMETER;   // the text file keeps names plain
    if (names) names->push_back(name);
    upper->push_back(regUpper(name));
  }
  return ERROR_SUCCESS;
}

// Names must already be in upper case, since the map is keyed that way. An empty path gives the
// starting node, and null means that some level is absent.
REG_NODE_T* walk(REG_NODE_T* node, const std::vector<std::string>& upperPath) {
  for (const std::string& name : upperPath) {
    auto it = node->subkeys.find(name);
    if (it == node->subkeys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

// The node of an open key, the hive loaded fresh; lock held.
LSTATUS nodeOf(const REG_KEY_T& k, bool force, REG_NODE_T** node) {
  HIVE_T& h = registry().hives[k.hive];
  // This may replace the tree, so pointers from an earlier nodeOf on the same hive must not be
  // used after it.
  LSTATUS rc = load(h, k.hive, force);
  if (rc) return rc;
  // The root and the classes root always exist.
  if (k.path.empty()) {
    *node = &h.root;
    return ERROR_SUCCESS;
  }
  *node = walk(&h.root, k.path);
  // Says only that the path is not there. The classes root gets this answer too while its two keys
  // are not in the file, and callers turn it into the code that fits their case.
  return *node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Searches in order, comparing upper-case forms. A null name and "" both mean the default value.
// The pointer is good until the values change or the hive is loaded again.
REG_VALUE_T* findValue(REG_NODE_T* node, LPCSTR name) {
  std::string key = regUpper(name ? name : "");
  for (REG_VALUE_T& v : node->values)
    if (regUpper(v.name) == key) return &v;
  return nullptr;
}

// Stores the rights already expanded, so later calls test single bits. Callers treat a result of 0
// as out of memory.
HKEY newKeyHandle(int hive, std::vector<std::string> path, REGSAM access) {
  auto k = std::make_shared<REG_KEY_T>();
  k->hive = hive;
  k->path = std::move(path);
  k->access = effectiveAccess(access);
  return platHandleNew(PLAT_HK_KEY, k);
}

// Runs one change of the tree under the root's write lock: read the file
// again, change, write it back. `change` answers an error or 0; it may leave
// the tree untouched by answering with `*changed` false.
template <class F>
LSTATUS writeChange(const REG_KEY_T& k, F change) {
  // The file lock is taken before the registry lock, so waiting for another process does not block
  // this process's readers. Leaving the function releases them in reverse order, after the new
  // file is in place.
  WRITE_LOCK_T fileLock;
  LSTATUS rc = lockForWrite(k.hive, &fileLock);
  if (rc) return rc;
  REGISTRY_T& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  HIVE_T& h = r.hives[k.hive];
  // Read again under the file lock: a tree cached earlier may lack another process's change, and
  // saving it would lose that change.
  rc = load(h, k.hive, true);
  if (rc) return rc;
  REG_NODE_T* node = k.path.empty() ? &h.root : walk(&h.root, k.path);
  // Only the classes path is created on demand; another absent path means that the key was deleted
  // after it was opened.
  bool classesRoot = !node && k.path.size() == 2 && k.path[0] == CLASSES_PATH[0] && k.path[1] == CLASSES_PATH[1];
  if (classesRoot) {   // made on first use
    REG_NODE_T* n = &h.root;
    for (int i = 0; i < 2; i++) {
      auto& slot = n->subkeys[CLASSES_PATH[i]];
      if (!slot) {
        slot = std::make_unique<REG_NODE_T>();
        slot->name = CLASSES_NAMES[i];
      }
      n = slot.get();
    }
    node = n;
  }
  if (!node) return ERROR_KEY_DELETED;
  bool changed = false;
  rc = change(node, &changed);
  if (rc || !changed) {
    // The classes keys made above, or changes made before an error, exist only in memory. Without
    // a fresh read later calls would see them as though they had been saved.
    if (changed || classesRoot) load(h, k.hive, true);   // drop what was not saved
    return rc;
  }
  rc = save(h, k.hive);
  // The save failed but the tree already holds the change, so it is read back from the file.
  if (rc) load(h, k.hive, true);
  return rc;
}

// The size counts the terminator on the way in and not on the way out: "Run" needs 4 and answers
// 3. A short buffer leaves both the text and the size as they were.
LSTATUS copyName(const std::string& name, LPSTR out, DWORD* size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(out, name.c_str(), name.size() + 1);
  *size = DWORD(name.size());
  return ERROR_SUCCESS;
}

// Hands bytes to a caller: their size, or a copy when they fit.
LSTATUS copyBytes(const std::vector<uint8_t>& bytes, BYTE* data, DWORD* dataSize) {
  if (!dataSize) return ERROR_SUCCESS;
  DWORD need = DWORD(bytes.size());
  // With 10 bytes to hand out and room for 4, nothing is copied and the size becomes 10. A null
  // `data` takes the path below and answers the size with success.
  if (data && *dataSize < need) {
    *dataSize = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) std::memcpy(data, bytes.data(), need);
  *dataSize = need;
  return ERROR_SUCCESS;
}

// A value's data for the narrow calls: a text kept without its terminator
// is handed out terminated.
LSTATUS copyData(const REG_VALUE_T& v, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  // Works on a copy, since a terminator added for the caller must not enter the stored value.
  std::vector<uint8_t> bytes = v.data;
  regTerminate(v.type, bytes);
  return copyBytes(bytes, data, dataSize);
}

bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A value's data for the UTF-16 calls: texts widened from the code page
// they are kept in, byte for byte, so a terminator kept is a terminator
// handed out and one missing stays missing.
LSTATUS copyDataW(const REG_VALUE_T& v, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  if (!isTextType(v.type)) return copyBytes(v.data, data, dataSize);
  std::vector<uint8_t> bytes;
  // The conversion call refuses a length of 0, so an empty text skips it and yields no bytes.
  if (!v.data.empty()) {
    int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(v.data.data()), int(v.data.size()), nullptr, 0);
    std::u16string wide(size_t(std::max(n, 0)), u'\0');
    if (n > 0)
      MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(v.data.data()), int(v.data.size()), wide.data(), n);
    // Writes the low byte first, as UTF-16 is laid out here: the euro sign U+20AC becomes AC 20. A
    // stored "Hi" with its NUL goes from 3 bytes to 6.
    for (char16_t c : wide) {
      bytes.push_back(uint8_t(c));
      bytes.push_back(uint8_t(c >> 8));
    }
  }
  return copyBytes(bytes, data, dataSize);
}
}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  std::vector<std::string> upper;
  if ((rc = splitPath(subKey, nullptr, &upper))) return rc;
  // A handle holds its full path from the hive's root, so it does not depend on the parent handle
  // staying open.
  std::vector<std::string> path = k.path;
  path.insert(path.end(), upper.begin(), upper.end());
  REGISTRY_T& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  REG_NODE_T* node;
  // nodeOf looks only at the hive and the path, so the rights are given as 0.
  rc = nodeOf(REG_KEY_T{k.hive, path, 0}, false, &node);
  if (rc == ERROR_KEY_DELETED) {
    REG_NODE_T* base;   // a missing subkey of a live key, or a key itself deleted
    // Looking up the key itself tells the two cases apart: if it is still there, only the subkey
    // is absent.
    return isRoot(key) || nodeOf(k, false, &base) == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }
  if (rc) return rc;
  *result = newKeyHandle(k.hive, path, access);
  return *result ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegOpenKeyExA(key, subKey, 0, REG_MAXIMUM_ALLOWED, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, SECURITY_ATTRIBUTES*,
                        HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  // `names` keeps the caller's spelling for new keys, while `upper` is used for lookup; both have
  // the same length and order.
  std::vector<std::string> names, upper;
  if ((rc = splitPath(subKey, &names, &upper))) return rc;
  std::vector<std::string> path = k.path;
  path.insert(path.end(), upper.begin(), upper.end());
  // Depth counts from the hive's root, so below the classes root two of the 512 levels are already
  // taken.
  if (path.size() > REG_KEY_DEPTH_MAX) return ERROR_INVALID_PARAMETER;
  // An existing key opens without writing anything.
  {
    REGISTRY_T& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    REG_NODE_T* node;
    rc = nodeOf(REG_KEY_T{k.hive, path, 0}, false, &node);
    if (rc == ERROR_SUCCESS) {
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      *result = newKeyHandle(k.hive, path, access);
      return *result ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    }
    // Only an absent path goes on to creation; a corrupt or unreadable file ends the call here.
    if (rc != ERROR_KEY_DELETED) return rc;
  }
  bool created = false;
  // The registry lock was released after the first look, so another writer may have made the key
  // meanwhile. The walk then finds each level, `created` stays false and the disposition says
  // opened.
  rc = writeChange(k, [&](REG_NODE_T* node, bool* changed) -> LSTATUS {
    for (size_t i = 0; i < names.size(); i++) {
      // Indexing the map inserts an empty slot when the name is new, so each path from here must
      // fill it or take it out.
      auto& slot = node->subkeys[upper[i]];
      if (!slot) {
        if (!(k.access & KEY_CREATE_SUB_KEY)) {
          // Nothing counts as changed, so writeChange need not reload the tree; an empty slot left
          // behind would be followed as a null node by a later walk.
          node->subkeys.erase(upper[i]);
          return ERROR_ACCESS_DENIED;
        }
        slot = std::make_unique<REG_NODE_T>();
        slot->name = names[i];
        created = *changed = true;
      }
      node = slot.get();
    }
    return ERROR_SUCCESS;
  });
  if (rc) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = newKeyHandle(k.hive, path, access);
  return *result ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegCreateKeyExA(key, subKey, 0, nullptr, 0, REG_MAXIMUM_ALLOWED, nullptr, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  if (isRoot(key)) return ERROR_SUCCESS;
  // Told first, while the handle still stands for this key, so that a pending notification can be
  // ended before the handle is given up.
  regNotifyKeyClosed(key);
  return platHandleClose(key, PLAT_HK_KEY) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  REGISTRY_T& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  REG_NODE_T* node;
  // Of the roots only the classes root has a path that can be absent; a value asked of it is
  // simply not found.
  if ((rc = nodeOf(k, false, &node))) return rc == ERROR_KEY_DELETED && isRoot(key) ? LSTATUS(ERROR_FILE_NOT_FOUND) : rc;
  REG_VALUE_T* v = findValue(node, valueName);
  if (!v) return ERROR_FILE_NOT_FOUND;
  return copyData(*v, type, data, dataSize);
}

namespace {
// Sets a value to exactly these bytes.
LSTATUS setValue(HKEY key, LPCSTR valueName, DWORD type, std::vector<uint8_t> bytes) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  if (name.size() > REG_VALUE_NAME_MAX) return ERROR_INVALID_PARAMETER;
  return writeChange(k, [&](REG_NODE_T* node, bool* changed) -> LSTATUS {
    // An existing value is changed in place, so it keeps its position in the enumeration and the
    // spelling it was first given.
    REG_VALUE_T* v = findValue(node, name.c_str());
    if (!v) {
      node->values.push_back(REG_VALUE_T{name, type, {}});
      v = &node->values.back();
    }
    v->type = type;
    v->data = bytes;
    *changed = true;
    return ERROR_SUCCESS;
  });
}
}  // namespace

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (dataSize && !data) return ERROR_INVALID_PARAMETER;
  // Copied so that a terminator can be added without touching the caller's buffer: "abc" given as
  // REG_SZ with size 3 is kept as 4 bytes.
  std::vector<uint8_t> bytes(data, data + dataSize);
  regTerminate(type, bytes);   // the narrow calls store texts terminated
  return setValue(key, valueName, type, std::move(bytes));
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string wanted = regUpper(valueName ? valueName : "");
  return writeChange(k, [&](REG_NODE_T* node, bool* changed) -> LSTATUS {
    for (size_t i = 0; i < node->values.size(); i++) {
      if (regUpper(node->values[i].name) != wanted) continue;
      // Later values move down one index. A caller that deletes while enumerating upwards would
      // skip the value after each deleted one.
      node->values.erase(node->values.begin() + long(i));
      *changed = true;
      return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  std::vector<std::string> upper;
  if ((rc = splitPath(subKey, nullptr, &upper))) return rc;
  // The key behind the handle itself cannot be deleted this way; at least one name below it is
  // needed.
  if (upper.empty()) return ERROR_INVALID_PARAMETER;
  return writeChange(k, [&](REG_NODE_T* node, bool* changed) -> LSTATUS {
    std::vector<std::string> parentPath(upper.begin(), upper.end() - 1);
    REG_NODE_T* parent = walk(node, parentPath);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(upper.back());
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    // Only subkeys stand in the way. Values do not, and they go with the node when it is erased.
    if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// The node of an open key opened with `access`, handed to `use` under the
// registry's lock; a deleted root enumerates as empty.
template <typename USE>
LSTATUS withEnumNode(HKEY key, REGSAM access, USE use) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  // One matching bit is enough here, so callers pass a single right.
  if (!(k.access & access)) return ERROR_ACCESS_DENIED;
  REGISTRY_T& r = registry();
  // Held while `use` runs, as the node belongs to the tree. `use` must not call a function that
  // takes this lock again, because the mutex is not recursive.
  std::lock_guard<std::mutex> g(r.lock);
  REG_NODE_T* node;
  if ((rc = nodeOf(k, false, &node))) return rc == ERROR_KEY_DELETED && isRoot(key) ? LSTATUS(ERROR_NO_MORE_ITEMS) : rc;
  return use(*node);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, LPSTR keyClass, DWORD* classSize,
                      FILETIME* lastWrite) {
  return withEnumNode(key, KEY_ENUMERATE_SUB_KEYS, [&](REG_NODE_T& node) -> LSTATUS {
    if (index >= node.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node.subkeys.begin();
    // Steps from the first subkey at each call. An index has no memory between calls, so keys
    // created or deleted in between shift what it refers to.
    std::advance(it, long(index));
    if (LSTATUS rc = copyName(it->second->name, name, nameSize)) return rc;
    // No class names or write times are kept, so the class is answered empty and the time as zero.
    if (keyClass && classSize && *classSize) keyClass[0] = 0;
    if (classSize) *classSize = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

// The value at `index` of an open key, handed to `copy` under the
// registry's lock; past the last value (or on a deleted root) the end.
template <typename COPY>
LSTATUS valueAtIndex(HKEY key, DWORD index, COPY copy) {
  return withEnumNode(key, KEY_QUERY_VALUE, [&](REG_NODE_T& node) -> LSTATUS {
    if (index >= node.values.size()) return ERROR_NO_MORE_ITEMS;
    return copy(node.values[index]);
  });
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  // `nameSize` is this call's own copy, so the caller does not learn the length and relies on the
  // terminator.
  return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  return valueAtIndex(key, index, [&](const REG_VALUE_T& v) {
    // The name comes first: if it does not fit, type and data are left alone. If only the data is
    // too short, the name size has already become the length without terminator, so a retry must
    // set it to the buffer's size again.
    LSTATUS rc = copyName(v.name, name, nameSize);
    return rc ? rc : copyData(v, type, data, dataSize);
  });
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classSize, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLength,
                         DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorSize, FILETIME* lastWrite) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  REGISTRY_T& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  REG_NODE_T* node;
  REG_NODE_T empty;
  rc = nodeOf(k, false, &node);
  // A classes root not yet in the file is described as a key with no subkeys and no values.
  if (rc == ERROR_KEY_DELETED && isRoot(key)) node = &empty;
  else if (rc) return rc;
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  // Counts characters without the terminator, so a buffer for RegEnumKeyExA needs one more than
  // this.
  for (const auto& [upper, child] : node->subkeys) longestKey = std::max(longestKey, DWORD(child->name.size()));
  for (const REG_VALUE_T& v : node->values) {
    longestName = std::max(longestName, DWORD(v.name.size()));
    longestData = std::max(longestData, DWORD(v.data.size()));
  }
  if (keyClass && classSize && *classSize) keyClass[0] = 0;
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = DWORD(node->subkeys.size());
  if (maxSubKeyLength) *maxSubKeyLength = longestKey;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = DWORD(node->values.size());
  if (maxValueNameLength) *maxValueNameLength = longestName;
  if (maxValueLength) *maxValueLength = longestData;
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

// Only the handle is checked, since writeChange saves each change before its call returns.
LSTATUS RegFlushKey(HKEY key) {
  REG_KEY_T k;
  return resolveHandle(key, &k);
}

// Gives the directory and the file name apart, since each save puts a new file under that name and
// a watch tied to the old inode would miss it.
LSTATUS regWatchTarget(HKEY key, REGSAM needed, std::string* dir, std::string* fileName) {
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  // Here every bit of `needed` must be held, unlike the enumeration calls, where one is enough.
  if ((k.access & needed) != needed) return ERROR_ACCESS_DENIED;
  *dir = directory();
  if (dir->empty()) return ERROR_PATH_NOT_FOUND;
  // Made here so that the directory exists even before the first write to the root.
  if (makeDirectories(*dir) != 0) return platWinErrorFromErrno(errno);
  *fileName = HIVE_FILES[k.hive];
  return ERROR_SUCCESS;
}

// The UTF-16 calls: names and texts go through the ANSI code page the store
// keeps them in.
namespace {
// Keeps a null name apart from an empty one, so get() can pass null on. The pointer it returns
// lasts only as long as this object and its text.
struct NARROW_T {
  std::string text;
  bool present = false;
  bool lossy = false;   // a character the code page cannot show: no key or value has this name
  LPCSTR get() const { return present ? text.c_str() : nullptr; }
};

NARROW_T narrow(LPCWSTR s) {
  NARROW_T n;
  if (!s) return n;
  n.present = true;
  int len = 0;
  while (s[len]) len++;
  // An empty name is finished here, because the conversion call refuses a length of 0.
  if (!len) return n;
  int size = WideCharToMultiByte(CP_ACP, 0, s, len, nullptr, 0, nullptr, nullptr);
  n.text.resize(size_t(std::max(size, 0)));
  BOOL used = FALSE;
  // The second pass fills the text and reports through `used` whether a character had to be
  // replaced, which is what marks the name as lossy.
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, s, len, n.text.data(), size, nullptr, &used);
  n.lossy = used != FALSE;
  return n;
}

// A narrow name into a caller's UTF-16 buffer; sizes in characters as for
// the narrow calls.
LSTATUS copyNameW(const std::string& name, LPWSTR out, DWORD* size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  // One stored byte becomes one UTF-16 unit in the single-byte code page, so the name's length
  // fits the wide text exactly.
  std::u16string wide(name.size(), u'\0');
  if (!name.empty()) MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), wide.data(), int(wide.size()));
  if (wide.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *size = DWORD(wide.size());
  return ERROR_SUCCESS;
}
}  // namespace

// A name shown as "?" in the code page would reach the key or value that is
// really named with "?": such a name is never found, and never created.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  NARROW_T path = narrow(subKey);
  if (path.lossy) {
    if (result) *result = 0;
    // A null `result` is still a parameter error, as in the narrow call; the name is judged only
    // after that.
    return result ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER;
  }
  return RegOpenKeyExA(key, path.get(), options, access, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD options, REGSAM access,
                        SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition) {
  NARROW_T path = narrow(subKey);
  if (path.lossy) {
    if (result) *result = 0;
    return ERROR_INVALID_PARAMETER;
  }
  return RegCreateKeyExA(key, path.get(), reserved, nullptr, options, access, security, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  // Repeats the narrow call's steps instead of calling it, because that one adds a missing
  // terminator, while these callers get the text as it is kept.
  REG_KEY_T k;
  LSTATUS rc = resolveHandle(key, &k);
  if (rc) return rc;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  NARROW_T name = narrow(valueName);
  if (name.lossy) return ERROR_FILE_NOT_FOUND;
  REGISTRY_T& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  REG_NODE_T* node;
  if ((rc = nodeOf(k, false, &node))) return rc == ERROR_KEY_DELETED && isRoot(key) ? LSTATUS(ERROR_FILE_NOT_FOUND) : rc;
  REG_VALUE_T* v = findValue(node, name.get());
  if (!v) return ERROR_FILE_NOT_FOUND;
  return copyDataW(*v, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (dataSize && !data) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> bytes(data, data + dataSize);
  if (isTextType(type)) {
    if (dataSize % 2) return ERROR_INVALID_PARAMETER;   // half a character cannot be kept
    std::u16string wide(dataSize / 2, u'\0');
    // Units are put together byte by byte, low byte first, so `data` needs no alignment: 41 00
    // becomes "A".
    for (size_t i = 0; i < wide.size(); i++) wide[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    bytes.clear();
    if (!wide.empty()) {
      // No replacement flag is asked for: unlike a name, a text with a character outside the code
      // page is accepted.
      int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
      bytes.resize(size_t(std::max(n, 0)));
      if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), reinterpret_cast<LPSTR>(bytes.data()), n,
                            nullptr, nullptr);
    }
  }
  NARROW_T name = narrow(valueName);
  if (name.lossy) return ERROR_INVALID_PARAMETER;
  // Goes past RegSetValueExA and its terminator step: "Hi" given as 4 bytes without a NUL is kept
  // as 2 bytes and reads back as 4.
  return setValue(key, name.get(), type, std::move(bytes));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  NARROW_T name = narrow(valueName);
  // Deleting needs no conversion of data, so the narrow call does the rest, rights check included.
  return name.lossy ? LSTATUS(ERROR_FILE_NOT_FOUND) : RegDeleteValueA(key, name.get());
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  NARROW_T path = narrow(subKey);
  return path.lossy ? LSTATUS(ERROR_FILE_NOT_FOUND) : RegDeleteKeyA(key, path.get());
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameSize, DWORD*, LPWSTR keyClass, DWORD* classSize,
                      FILETIME* lastWrite) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  // Room for the 255 bytes splitPath allows in a name, and the terminator.
  char buffer[REG_KEY_NAME_MAX + 1];
  DWORD size = sizeof buffer;
  // The class arguments are handled below, since the caller's class buffer is UTF-16 and the
  // narrow call would write a single byte to it.
  LSTATUS rc = RegEnumKeyExA(key, index, buffer, &size, nullptr, nullptr, nullptr, lastWrite);
  if (rc) return rc;
  if (keyClass && classSize && *classSize) keyClass[0] = 0;
  if (classSize) *classSize = 0;
  return copyNameW(std::string(buffer, size), name, nameSize);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  return valueAtIndex(key, index, [&](const REG_VALUE_T& v) {
    // As in RegEnumValueA, a name that does not fit ends the call before type and data are
    // touched.
    LSTATUS rc = copyNameW(v.name, name, nameSize);
    return rc ? rc : copyDataW(v, type, data, dataSize);
  });
}
