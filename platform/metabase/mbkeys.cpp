// Open keys: a table of handles, each holding open-file-description locks
// of "metabase.lock" that keep writers apart across handles and processes.
//
// Each key has two lock bytes, found by a hash of its folded path: "own"
// and "below". An open takes "below" shared on every key above it; a read
// open takes its key's "own" shared, a write open takes "own" and "below"
// exclusively. So a writer excludes every other open of its key and of the
// keys under it, while readers and writers of unrelated keys go on.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/metabase/mbstore.h"

namespace {
const char LOCK_FILE[] = "metabase.lock";
constexpr off_t LOCK_BASE = off_t(1) << 20;
constexpr uint64_t LOCK_SLOTS = uint64_t(1) << 40;

struct OPEN_KEY_T {
  std::vector<std::u16string> path;
  DWORD permissions = 0;
  int lockFd = -1;
  uint16_t generation = 0;
  bool used = false;
};

struct KEY_TABLE_T {
  std::mutex lock;
  std::vector<OPEN_KEY_T> slots;
};
KEY_TABLE_T& keyTable() {
  static KEY_TABLE_T* t = new KEY_TABLE_T;
  return *t;
}

off_t slotOf(const std::vector<std::u16string>& path, size_t depth) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < depth; ++i) {
    for (char16_t c : mbFoldName(path[i])) {
      h = (h ^ uint64_t(c)) * 1099511628211ull;
      h = (h ^ uint64_t(c >> 8)) * 1099511628211ull;
    }
    h = (h ^ uint64_t('/')) * 1099511628211ull;
  }
  return LOCK_BASE + off_t(h % LOCK_SLOTS) * 2;
}

bool lockByte(int fd, off_t at, bool exclusive) {
  struct flock l {};
  l.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &l) != 0)
    if (errno != EINTR) return false;
  return true;
}

void unlockAll(int fd) {
  struct flock l {};
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &l);
}

bool lockKey(int fd, const std::vector<std::u16string>& path, bool write) {
  for (size_t depth = 0; depth < path.size(); ++depth)
    if (!lockByte(fd, slotOf(path, depth) + 1, false)) return false;
  off_t own = slotOf(path, path.size());
  if (!lockByte(fd, own, write)) return false;
  return !write || lockByte(fd, own + 1, true);
}

METADATA_HANDLE handleOf(size_t index, uint16_t generation) {
  return METADATA_HANDLE((uint32_t(generation) << 16) | uint32_t(index + 1));
}

OPEN_KEY_T* find(KEY_TABLE_T& t, METADATA_HANDLE h) {
  size_t index = (h & 0xFFFF);
  if (index == 0 || index > t.slots.size()) return nullptr;
  OPEN_KEY_T& k = t.slots[index - 1];
  return k.used && k.generation == uint16_t(h >> 16) ? &k : nullptr;
}
}  // namespace

HRESULT mbOpenKey(const std::vector<std::u16string>& path, DWORD permissions, DWORD timeoutMs,
                  METADATA_HANDLE* out) {
  if (!out) return MB_E_INVALID_PARAMETER;
  *out = 0;
  if (permissions == 0 || (permissions & ~DWORD(METADATA_PERMISSION_READ | METADATA_PERMISSION_WRITE)))
    return MB_E_INVALID_PARAMETER;
  std::string dir = mbStoreDirectory();
  if (dir.empty()) return MB_E_PATH_NOT_FOUND;
  // The key must exist before a lock is waited for; it is checked again
  // once the locks are held.
  auto exists = [&](const MB_KEY_T& root) { return mbFind(root, path) ? HRESULT(S_OK) : HRESULT(MB_E_PATH_NOT_FOUND); };
  HRESULT hr = mbStoreRead(exists);
  if (FAILED(hr)) return hr;
  // A lock file of the handle's own: its locks are held by this open alone.
  int fd = mbMakeDirectory(dir) ? ::open((dir + "/" + LOCK_FILE).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
  if (fd < 0) return errno == EACCES ? MB_E_ACCESS_DENIED : MB_E_PATH_NOT_FOUND;
  bool write = permissions & METADATA_PERMISSION_WRITE;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!lockKey(fd, path, write)) {
    int err = errno;
    unlockAll(fd);
    if (err != EAGAIN && err != EACCES) {
      ::close(fd);
      return MB_E_CANT_WRITE;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return MB_E_PATH_BUSY;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  hr = mbStoreRead(exists);
  if (FAILED(hr)) {
    ::close(fd);
    return hr;
  }
  KEY_TABLE_T& t = keyTable();
  std::lock_guard<std::mutex> hold(t.lock);
  size_t index = 0;
  while (index < t.slots.size() && t.slots[index].used) ++index;
  if (index == 0xFFFF) {
    ::close(fd);
    return MB_E_CANT_WRITE;
  }
  if (index == t.slots.size()) t.slots.emplace_back();
  OPEN_KEY_T& k = t.slots[index];
  k.path = path;
  k.permissions = permissions;
  k.lockFd = fd;
  k.used = true;
  if (++k.generation == 0) k.generation = 1;
  *out = handleOf(index, k.generation);
  return S_OK;
}

HRESULT mbCloseKey(METADATA_HANDLE handle) {
  KEY_TABLE_T& t = keyTable();
  std::lock_guard<std::mutex> hold(t.lock);
  OPEN_KEY_T* k = find(t, handle);
  if (!k) return MB_E_INVALID_HANDLE;
  ::close(k->lockFd);
  k->lockFd = -1;
  k->used = false;
  k->path.clear();
  return S_OK;
}

HRESULT mbKeyPath(METADATA_HANDLE handle, DWORD needed, std::vector<std::u16string>& path) {
  path.clear();
  if (handle == METADATA_MASTER_ROOT_HANDLE)
    return (needed & METADATA_PERMISSION_WRITE) ? HRESULT(MB_E_ACCESS_DENIED) : HRESULT(S_OK);
  KEY_TABLE_T& t = keyTable();
  std::lock_guard<std::mutex> hold(t.lock);
  OPEN_KEY_T* k = find(t, handle);
  if (!k) return MB_E_INVALID_HANDLE;
  // A write handle reads too.
  DWORD held = k->permissions;
  if (held & METADATA_PERMISSION_WRITE) held |= METADATA_PERMISSION_READ;
  if ((needed & held) != needed) return MB_E_ACCESS_DENIED;
  path = k->path;
  return S_OK;
}
