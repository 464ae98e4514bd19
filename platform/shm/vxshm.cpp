// Named shared memory over POSIX shm_open.
#include "platform/shm/vxshm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
enum : mode_t { SHM_MODE = 0600, SHM_OTHERS = 0077 };

// The user's names are set apart by the effective user id.
const char SYSTEM_NAME_FORM[] = "/vx%u-%s";

int fail(PLAT_SHM_T* shm, int result) {
  if (shm->fd >= 0) close(shm->fd);
  if (shm->created) shm_unlink(shm->name);
  shm->fd = -1;
  shm->created = false;
  return result;
}
}  // namespace

bool platShmSystemName(const char* name, char* out, size_t size) {
  if (!name || !out) return false;
  if (name[0] == '/') name++;
  if (!*name) return false;
  int n = std::snprintf(out, size, SYSTEM_NAME_FORM, unsigned(geteuid()), name);
  return n > 0 && size_t(n) < size;
}

std::string platShmPath(const char* name) {
  char system[sizeof PLAT_SHM_T{}.name];
  return platShmSystemName(name, system, sizeof system) ? std::string("/dev/shm") + system : std::string();
}

int platShmOpen(const char* name, uint32_t size, PLAT_SHM_T* shm) {
  *shm = PLAT_SHM_T{};
  if (!size || !platShmSystemName(name, shm->name, sizeof shm->name)) return PLAT_SHM_FAILED;
  shm->fd = shm_open(shm->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, SHM_MODE);
  if (shm->fd >= 0) {
    shm->created = true;
    if (ftruncate(shm->fd, size) != 0) return fail(shm, PLAT_SHM_FAILED);
  } else {
    if (errno != EEXIST) return fail(shm, PLAT_SHM_FAILED);
    shm->fd = shm_open(shm->name, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (shm->fd < 0) return fail(shm, errno == ENOENT ? PLAT_SHM_FAILED : PLAT_SHM_FOREIGN);
    struct stat st;
    // A block another user made (or could write to) would let that user
    // steer this process: refuse it.
    if (fstat(shm->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & SHM_OTHERS))
      return fail(shm, PLAT_SHM_FOREIGN);
    if (st.st_size == 0) {
      // The creator has not sized it yet.
      if (ftruncate(shm->fd, size) != 0) return fail(shm, PLAT_SHM_FAILED);
    } else if (static_cast<uint64_t>(st.st_size) != size) {
      return fail(shm, PLAT_SHM_BAD_SIZE);
    }
  }
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shm->fd, 0);
  if (view == MAP_FAILED) return fail(shm, PLAT_SHM_FAILED);
  shm->view = view;
  shm->size = size;
  return PLAT_SHM_OK;
}

int platShmOpenExisting(const char* name, PLAT_SHM_T* shm) {
  *shm = PLAT_SHM_T{};
  if (!platShmSystemName(name, shm->name, sizeof shm->name)) return PLAT_SHM_FAILED;
  shm->fd = shm_open(shm->name, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (shm->fd < 0) return fail(shm, errno == ENOENT ? PLAT_SHM_FAILED : PLAT_SHM_FOREIGN);
  struct stat st;
  if (fstat(shm->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & SHM_OTHERS))
    return fail(shm, PLAT_SHM_FOREIGN);
  if (st.st_size <= 0 || uint64_t(st.st_size) > UINT32_MAX) return fail(shm, PLAT_SHM_BAD_SIZE);
  void* view = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, shm->fd, 0);
  if (view == MAP_FAILED) return fail(shm, PLAT_SHM_FAILED);
  shm->view = view;
  shm->size = uint32_t(st.st_size);
  return PLAT_SHM_OK;
}

void platShmClose(PLAT_SHM_T* shm) {
  if (!shm) return;
  // An open always maps its block (or undoes itself): without a view the
  // record opened nothing, and its fd may be a descriptor someone else owns.
  if (shm->view) {
    munmap(shm->view, shm->size);
    if (shm->fd >= 0) close(shm->fd);
    if (shm->created) shm_unlink(shm->name);
  }
  *shm = PLAT_SHM_T{};
}

bool platShmRemove(const char* name) {
  char system[sizeof PLAT_SHM_T{}.name];
  return platShmSystemName(name, system, sizeof system) && shm_unlink(system) == 0;
}

void platShmSetRemoveAtClose(PLAT_SHM_T* shm, bool remove) {
  if (shm) shm->created = remove;
}
