// Open handles and the files they hold. A position block names its handle
// by a signature, a slot and the slot's generation, so a stale or foreign
// block is refused cleanly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fileio/platfile.h"
#include "platform/recmgr/rmpriv.h"

namespace {

const uint8_t SIGNATURE[4] = {'V', 'X', 'r', 'm'};
const uint8_t ZERO_CLIENT[RM_CLIENT_ID] = {};

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const uint8_t* clientOf(const uint8_t* client) { return client ? client : ZERO_CLIENT; }

}  // namespace

RM_STATE_T& rmState() {
  // Never destroyed: files a process leaves open at its end keep their
  // connections, and no call made while exiting meets a table already gone.
  static RM_STATE_T* state = new RM_STATE_T;
  return *state;
}

RM_HANDLE_T* rmHandleFind(const uint8_t* block, const uint8_t* client) {
  if (!block || std::memcmp(block, SIGNATURE, 4) != 0) return nullptr;
  const uint32_t slot = get32(block + 4), generation = get32(block + 8);
  auto& handles = rmState().handles;
  if (slot >= handles.size()) return nullptr;
  RM_HANDLE_T* h = handles[slot].get();
  if (!h->used || h->generation != generation || std::memcmp(h->client, clientOf(client), RM_CLIENT_ID) != 0)
    return nullptr;
  h->block = const_cast<uint8_t*>(block);
  return h;
}

RM_HANDLE_T* rmHandleNew(uint8_t* block, const uint8_t* client) {
  auto& handles = rmState().handles;
  size_t slot = 0;
  while (slot < handles.size() && handles[slot]->used) ++slot;
  if (slot == handles.size()) handles.push_back(std::make_unique<RM_HANDLE_T>());
  RM_HANDLE_T* h = handles[slot].get();
  const uint16_t generation = uint16_t(h->generation + 1);
  *h = RM_HANDLE_T();
  h->used = true;
  h->generation = generation;
  std::memcpy(h->client, clientOf(client), RM_CLIENT_ID);
  h->block = block;
  std::memset(block, 0, RM_POSITION_BLOCK);
  std::memcpy(block, SIGNATURE, 4);
  put32(block + 4, uint32_t(slot));
  put32(block + 8, generation);
  return h;
}

void rmHandleSync(RM_HANDLE_T* h) {
  if (h->block) put32(h->block + RM_POSITION_OFFSET, h->current ? h->anchorPos : 0);
}

void rmHandleClose(RM_HANDLE_T* h) {
  // The connection goes first: the file's descriptor may only close once no
  // SQLite connection of this process holds locks on the file.
  rmStoreClose(&h->store);
  rmFileRelease(h->file);
  if (h->block) std::memset(h->block, 0, RM_POSITION_BLOCK);
  const uint16_t generation = h->generation;
  *h = RM_HANDLE_T();
  h->generation = generation;
}

int16_t rmFileAcquire(const std::string& path, bool exclusive, RM_PROC_FILE_T** out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return RM_NO_FILE;
  auto& files = rmState().files;
  for (auto& f : files)
    if (f->refs > 0 && f->dev == st.st_dev && f->ino == st.st_ino) {
      if (exclusive || f->exclusive) return RM_INCOMPATIBLE_OPEN;
      ++f->refs;
      *out = f.get();
      return RM_OK;
    }
  const int fd = platOpenFile(path.c_str(), PLAT_READ | PLAT_WRITE, exclusive ? PLAT_SHARE_NONE : PLAT_SHARE_ALL);
  if (fd < 0) {
    if (errno == EACCES && ::access(path.c_str(), R_OK | W_OK) == 0) return RM_INCOMPATIBLE_OPEN;
    return RM_IO;
  }
  RM_PROC_FILE_T* f = nullptr;
  for (auto& e : files)
    if (e->refs == 0) f = e.get();
  if (!f) {
    files.push_back(std::make_unique<RM_PROC_FILE_T>());
    f = files.back().get();
  }
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->fd = fd;
  f->refs = 1;
  f->exclusive = exclusive;
  *out = f;
  return RM_OK;
}

void rmFileRelease(RM_PROC_FILE_T* f) {
  if (!f || f->refs <= 0) return;
  if (--f->refs == 0) {
    platCloseFile(f->fd);
    f->fd = -1;
  }
}

bool rmFileBusy(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  for (auto& f : rmState().files)
    if (f->refs > 0 && f->dev == st.st_dev && f->ino == st.st_ino) return true;
  // Not open here: a trial open that denies everything meets any other process's open.
  const int fd = platOpenFile(path.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_NONE);
  if (fd < 0) return errno == EACCES && ::access(path.c_str(), R_OK | W_OK) == 0;
  platCloseFile(fd);
  return false;
}

bool rmPathFromKey(const uint8_t* key, uint8_t keyLength, std::string* path) {
  if (!key) return false;
  size_t n = 0;
  while (n < keyLength && key[n] != 0) ++n;
  while (n > 0 && key[n - 1] == ' ') --n;
  if (n == 0) return false;
  const std::string name(reinterpret_cast<const char*>(key), n);
  char mapped[PLAT_PATH_MAX];
  if (platMapName(name.c_str(), mapped, sizeof mapped) != 0) return false;
  *path = mapped;
  return true;
}
