// The debugger's side of the link's shared block: made exclusively, never
// taken over from another user.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/debug/debuggee.h"
#include "platform/shm/vxshm.h"

namespace {
enum : mode_t { BLOCK_MODE = 0600 };
}

int platDebugBlockCreate(const char* name, uint32_t size, PLAT_SHM_T* shm) {
  *shm = PLAT_SHM_T{};
  if (!size || !platShmSystemName(name, shm->name, sizeof shm->name)) return PLAT_SHM_FAILED;
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; attempt++) {
    fd = shm_open(shm->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, BLOCK_MODE);
    if (fd >= 0 || errno != EEXIST || attempt == 1) break;
    // A block left under this name: this user's is removed once, another
    // user's refuses the start.
    int old = shm_open(shm->name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    struct stat st;
    bool ours = old >= 0 && fstat(old, &st) == 0 && st.st_uid == geteuid();
    if (old >= 0) close(old);
    if (old < 0 && errno != ENOENT) return PLAT_SHM_FOREIGN;
    if (old >= 0 && !ours) return PLAT_SHM_FOREIGN;
    if (old >= 0) shm_unlink(shm->name);
  }
  if (fd < 0) return errno == EEXIST ? PLAT_SHM_FOREIGN : PLAT_SHM_FAILED;
  shm->fd = fd;
  shm->created = true;
  void* view = MAP_FAILED;
  if (fchmod(fd, BLOCK_MODE) == 0 && ftruncate(fd, size) == 0)
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    // Not mapped: the record does not own the descriptor yet, so undo here.
    close(fd);
    shm_unlink(shm->name);
    *shm = PLAT_SHM_T{};
    return PLAT_SHM_FAILED;
  }
  shm->view = view;
  shm->size = size;
  return PLAT_SHM_OK;
}
