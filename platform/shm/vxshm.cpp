// Named shared memory over POSIX shm_open.
//
// A block's file holds the block's bytes and, after them (at the size
// rounded up to 64), a trailer that marks a block made here, its size and
// its owner. Two one-byte locks on the file (locks of the open file
// description, which the system drops when the last descriptor of the open
// goes, also when the process dies) carry its life:
// - the hold byte: every open record holds a read lock on it, so a write
//   lock that can be had tells that nobody else holds the block;
// - the guard byte: a write lock taken for the short while in which a record
//   judges, makes, takes or lets go of a block, so that no two do at once.
// Whoever holds the guard first makes sure that the name still leads to the
// file it locked: a file removed meanwhile is let go and the name tried anew.
#include "platform/shm/vxshm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
enum : mode_t { SHM_MODE = 0600, SHM_OTHERS = 0077 };

// The user's names are set apart by the effective user id.
const char SYSTEM_NAME_FORM[] = "/vx%u-%s";
const char SHM_DIR[] = "/dev/shm";

enum : off_t { HOLD_BYTE = 0, GUARD_BYTE = 1 };
enum : int {
  OPEN_ATTEMPTS = 64,        // names removed under an open before it gives up
  GUARD_WAIT_MS = 10000,     // longest wait for another record's guard
  LEFTOVER_AGE_S = 600,      // a file without a trailer this old is a creation that never finished
  SWEEP_EVERY_S = 10,        // the least time between two sweeps of a user's blocks
};

struct SHM_TRAILER_T {
  char magic[8];
  uint32_t size;             // the block's bytes
  uint32_t ownerPid;         // 0: nobody's own
  uint64_t ownerStart;       // the owner's start time (clock ticks after boot)
  uint8_t spare[40];
};
static_assert(sizeof(SHM_TRAILER_T) == 64, "the trailer is 64 bytes");
const char TRAILER_MAGIC[8] = {'V', 'X', 'S', 'H', 'M', 'B', 'L', '1'};

enum OPEN_MODE_T { OPEN_ANY, OPEN_EXISTING, OPEN_ANEW };
constexpr int RETRY = -1;   // the name changed under the open: try it again

off_t trailerAt(uint32_t size) { return (off_t(size) + 63) & ~off_t(63); }
off_t fileSize(uint32_t size) { return trailerAt(size) + off_t(sizeof(SHM_TRAILER_T)); }

std::string pathOf(const char* system) { return std::string(SHM_DIR) + system; }

// The start time of process `pid`, 0 when there is none (or it has ended and
// waits only to be reaped).
uint64_t processStart(uint32_t pid) {
  if (pid == 0) return 0;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // "pid (name) state ..." where the name may hold anything: the fields
  // start after the last ')'. The state is field 3, the start time field 22.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  p++;
  while (*p == ' ') p++;
  if (*p == 'Z' || *p == 'X') return 0;
  for (int field = 3; field < 22; field++) {
    p = std::strchr(p, ' ');
    if (!p) return 0;
    while (*p == ' ') p++;
  }
  char* end = nullptr;
  unsigned long long start = std::strtoull(p, &end, 10);
  return end != p ? uint64_t(start) + 1 : 0;   // +1: a start at tick 0 still counts
}

bool ownerAlive(const SHM_TRAILER_T& t) { return processStart(t.ownerPid) == t.ownerStart; }

bool lockByte(int fd, off_t at, short type) {
  struct flock f {};
  f.l_type = type;
  f.l_whence = SEEK_SET;
  f.l_start = at;
  f.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &f) == 0;
}

// The guard of one open file; `wait` false takes it only when it is free.
class Guard {
 public:
  Guard(int fd, bool wait) : fd_(fd) {
    int64_t slept = 0, step = 50000;   // ns
    while (!(held_ = lockByte(fd, GUARD_BYTE, F_WRLCK))) {
      if (!wait || (errno != EAGAIN && errno != EACCES && errno != EINTR) || slept >= int64_t(GUARD_WAIT_MS) * 1000000) return;
      timespec t{0, long(step)};
      nanosleep(&t, nullptr);
      slept += step;
      if (step < 2000000) step *= 2;
    }
  }
  ~Guard() {
    if (held_) lockByte(fd_, GUARD_BYTE, F_UNLCK);
  }
  explicit operator bool() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Whether the name still leads to the open file `fd` (whose state goes to
// `st` when given).
bool stillNamed(int fd, const std::string& path, struct stat* st = nullptr) {
  struct stat a, b;
  if (!st) st = &a;
  return fstat(fd, st) == 0 && st->st_nlink > 0 && stat(path.c_str(), &b) == 0 && st->st_dev == b.st_dev &&
         st->st_ino == b.st_ino;
}

// Whether another open holds the block. When nobody does, the caller's
// open is left with the hold byte's write lock (let go at its close).
bool heldElsewhere(int fd) { return !lockByte(fd, HOLD_BYTE, F_WRLCK); }

// The trailer of a block made here whose file has `size` bytes.
bool readTrailer(int fd, off_t size, SHM_TRAILER_T* t) {
  if (size < off_t(sizeof *t)) return false;
  if (pread(fd, t, sizeof *t, size - off_t(sizeof *t)) != ssize_t(sizeof *t)) return false;
  return std::memcmp(t->magic, TRAILER_MAGIC, sizeof t->magic) == 0 && t->size > 0 && fileSize(t->size) == size;
}

bool writeTrailer(int fd, const SHM_TRAILER_T& t) {
  return pwrite(fd, &t, sizeof t, trailerAt(t.size)) == ssize_t(sizeof t);
}

// A leftover: its owner has ended, or (nobody's own) nobody holds it. Called
// with the guard held and no hold of the caller's own.
bool isLeftover(int fd, const SHM_TRAILER_T& t) {
  if (t.ownerPid) return !ownerAlive(t);
  bool held = heldElsewhere(fd);
  if (!held) lockByte(fd, HOLD_BYTE, F_UNLCK);
  return !held;
}

void fill(PLAT_SHM_T* shm, int fd, void* view, uint32_t size, bool created) {
  shm->fd = fd;
  shm->view = view;
  shm->size = size;
  shm->created = created;
  shm->removeAtClose = false;
  shm->opener = int32_t(getpid());
}

std::atomic<int32_t> sweptBy{0};

// Whether this user's blocks are due to be swept: at most once every few
// seconds, the time of the last sweep kept in a file beside the blocks.
bool sweepDue() {
  char path[64];
  std::snprintf(path, sizeof path, "%s/vx%u.sweep", SHM_DIR, unsigned(geteuid()));
  struct stat st;
  time_t now = time(nullptr);
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && now >= st.st_mtime && now - st.st_mtime < SWEEP_EVERY_S)
    return false;
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, SHM_MODE);
  if (fd < 0) return false;
  futimens(fd, nullptr);
  close(fd);
  return true;
}

void sweepOnce() {
  int32_t self = int32_t(getpid());
  if (sweptBy.exchange(self) != self && sweepDue()) platShmSweep();
}

// A block just made under the name (`fd` from the exclusive creation);
// `exact` sets its mode again, in case the umask narrowed the creation's.
int makeBlock(int fd, const char* system, uint32_t size, bool exact, PLAT_SHM_T* shm) {
  std::string path = pathOf(system);
  Guard guard(fd, true);
  SHM_TRAILER_T t{};
  std::memcpy(t.magic, TRAILER_MAGIC, sizeof t.magic);
  t.size = size;
  void* view = MAP_FAILED;
  bool made = guard && (!exact || fchmod(fd, SHM_MODE) == 0) && ftruncate(fd, fileSize(size)) == 0 &&
              writeTrailer(fd, t);
  if (made) view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view != MAP_FAILED && lockByte(fd, HOLD_BYTE, F_RDLCK)) {
    // Someone took it for a leftover before this side had the guard: the
    // name is tried again.
    if (!stillNamed(fd, path)) {
      munmap(view, size);
      close(fd);
      return RETRY;
    }
    fill(shm, fd, view, size, true);
    return PLAT_SHM_OK;
  }
  if (view != MAP_FAILED) munmap(view, size);
  if (guard && stillNamed(fd, path)) shm_unlink(system);
  close(fd);
  return PLAT_SHM_FAILED;
}

// An existing block under the name (`fd` opened on it).
int takeBlock(int fd, const char* system, uint32_t size, OPEN_MODE_T mode, PLAT_SHM_T* shm) {
  std::string path = pathOf(system);
  struct stat st;
  // A block another user made (or could write to) would let that user
  // steer this process: refuse it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & SHM_OTHERS)) {
    close(fd);
    return PLAT_SHM_FOREIGN;
  }
  Guard guard(fd, true);
  if (!guard) {
    close(fd);
    return PLAT_SHM_FAILED;
  }
  if (!stillNamed(fd, path, &st)) {
    close(fd);
    return RETRY;
  }
  SHM_TRAILER_T t;
  bool ours = readTrailer(fd, st.st_size, &t);
  if (!ours) {
    // Not made here: one that nobody holds is a leftover (of a creation
    // that did not finish, or of an older build); one held is not a block.
    bool held = heldElsewhere(fd);
    if (held) {
      close(fd);
      return PLAT_SHM_FOREIGN;
    }
  }
  if (!ours || mode == OPEN_ANEW || isLeftover(fd, t)) {
    shm_unlink(system);
    close(fd);
    return mode == OPEN_EXISTING ? PLAT_SHM_FAILED : RETRY;
  }
  if (mode == OPEN_ANY && t.size != size) {
    close(fd);
    return PLAT_SHM_BAD_SIZE;
  }
  void* view = mmap(nullptr, t.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED || !lockByte(fd, HOLD_BYTE, F_RDLCK)) {
    if (view != MAP_FAILED) munmap(view, t.size);
    close(fd);
    return PLAT_SHM_FAILED;
  }
  fill(shm, fd, view, t.size, false);
  return PLAT_SHM_OK;
}

int openBlock(const char* name, uint32_t size, OPEN_MODE_T mode, PLAT_SHM_T* shm) {
  *shm = PLAT_SHM_T{};
  char system[sizeof shm->name];
  if ((mode != OPEN_EXISTING && !size) || !platShmSystemName(name, system, sizeof system)) return PLAT_SHM_FAILED;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; attempt++) {
    int rc;
    if (mode != OPEN_EXISTING) {
      int fd = shm_open(system, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, SHM_MODE);
      if (fd >= 0) {
        rc = makeBlock(fd, system, size, mode == OPEN_ANEW, shm);
        if (rc == RETRY) continue;
        if (rc == PLAT_SHM_OK) {
          std::memcpy(shm->name, system, sizeof system);
          sweepOnce();
        }
        return rc;
      }
      if (errno != EEXIST) return PLAT_SHM_FAILED;
    }
    int fd = shm_open(system, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
      if (errno != ENOENT) return PLAT_SHM_FOREIGN;
      if (mode == OPEN_EXISTING) return PLAT_SHM_FAILED;
      continue;   // removed meanwhile
    }
    rc = takeBlock(fd, system, size, mode, shm);
    if (rc == RETRY) continue;
    if (rc == PLAT_SHM_OK) std::memcpy(shm->name, system, sizeof system);
    return rc;
  }
  return PLAT_SHM_FAILED;
}

// This process's own identity as an owner.
bool selfOwner(uint32_t* pid, uint64_t* start) {
  *pid = uint32_t(getpid());
  *start = processStart(*pid);
  return *start != 0;
}

// Rewrites the owner of the block `shm` holds (under its guard).
bool setOwner(PLAT_SHM_T* shm, uint32_t pid, uint64_t start) {
  Guard guard(shm->fd, true);
  struct stat st;
  SHM_TRAILER_T t;
  if (!guard || fstat(shm->fd, &st) != 0 || !readTrailer(shm->fd, st.st_size, &t)) return false;
  t.ownerPid = pid;
  t.ownerStart = start;
  return writeTrailer(shm->fd, t);
}

// The close of a record of this process: the name goes when this record
// removes it, the owner has ended, or (the block not kept for a live owner)
// nobody else holds it.
void letGo(PLAT_SHM_T* shm) {
  std::string path = pathOf(shm->name);
  Guard guard(shm->fd, true);
  struct stat st;
  if (!guard || !stillNamed(shm->fd, path, &st)) return;
  bool remove = shm->removeAtClose;
  SHM_TRAILER_T t;
  if (!remove && readTrailer(shm->fd, st.st_size, &t)) {
    bool last = !heldElsewhere(shm->fd);
    if (t.ownerPid) {
      uint32_t pid;
      uint64_t start;
      bool mine = selfOwner(&pid, &start) && pid == t.ownerPid && start == t.ownerStart;
      remove = !ownerAlive(t) || (last && mine);
    } else {
      remove = last;
    }
  }
  if (remove) shm_unlink(shm->name);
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
  return platShmSystemName(name, system, sizeof system) ? pathOf(system) : std::string();
}

int platShmOpen(const char* name, uint32_t size, PLAT_SHM_T* shm) { return openBlock(name, size, OPEN_ANY, shm); }

int platShmOpenExisting(const char* name, PLAT_SHM_T* shm) { return openBlock(name, 0, OPEN_EXISTING, shm); }

int platShmCreateAnew(const char* name, uint32_t size, PLAT_SHM_T* shm) {
  *shm = PLAT_SHM_T{};
  char system[sizeof shm->name];
  if (!size || !platShmSystemName(name, system, sizeof system)) return PLAT_SHM_FAILED;
  // Whatever of this user is there goes, in whatever state it is; another
  // user's stays and refuses the creation.
  int old = shm_open(system, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (old < 0 && errno != ENOENT) return PLAT_SHM_FOREIGN;
  if (old >= 0) {
    struct stat st;
    bool mine = fstat(old, &st) == 0 && st.st_uid == geteuid();
    close(old);
    if (!mine) return PLAT_SHM_FOREIGN;
    shm_unlink(system);
  }
  return openBlock(name, size, OPEN_ANEW, shm);
}

void platShmClose(PLAT_SHM_T* shm) {
  if (!shm) return;
  // An open always maps its block (or undoes itself): without a view the
  // record opened nothing, and its fd may be a descriptor someone else owns.
  if (shm->view) {
    munmap(shm->view, shm->size);
    // A copy a fork inherited holds the parent's open: it only unmaps.
    if (shm->fd >= 0 && shm->opener == int32_t(getpid())) letGo(shm);
    if (shm->fd >= 0) close(shm->fd);
  }
  *shm = PLAT_SHM_T{};
}

bool platShmRemove(const char* name) {
  char system[sizeof PLAT_SHM_T{}.name];
  return platShmSystemName(name, system, sizeof system) && shm_unlink(system) == 0;
}

void platShmSetRemoveAtClose(PLAT_SHM_T* shm, bool remove) {
  if (!shm || !shm->view || shm->fd < 0) return;
  shm->removeAtClose = remove;
  uint32_t pid;
  uint64_t start;
  if (!selfOwner(&pid, &start)) return;
  if (remove) {
    setOwner(shm, pid, start);
    return;
  }
  struct stat st;
  SHM_TRAILER_T t;
  Guard guard(shm->fd, true);
  if (guard && fstat(shm->fd, &st) == 0 && readTrailer(shm->fd, st.st_size, &t) && t.ownerPid == pid &&
      t.ownerStart == start) {
    t.ownerPid = 0;
    t.ownerStart = 0;
    writeTrailer(shm->fd, t);
  }
}

bool platShmSetOwner(PLAT_SHM_T* shm, uint32_t pid) {
  if (!shm || !shm->view || shm->fd < 0) return false;
  uint64_t start = processStart(pid);
  if (!start || !setOwner(shm, pid, start)) return false;
  if (pid == uint32_t(getpid())) shm->removeAtClose = true;
  return true;
}

int platShmSweep() {
  char prefix[32];
  int n = std::snprintf(prefix, sizeof prefix, SYSTEM_NAME_FORM, unsigned(geteuid()), "");
  if (n <= 1 || size_t(n) >= sizeof prefix) return 0;
  const char* own = prefix + 1;   // without the leading "/"
  DIR* dir = opendir(SHM_DIR);
  if (!dir) return 0;
  int removed = 0;
  time_t now = time(nullptr);
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, own, std::strlen(own)) != 0) continue;
    std::string path = std::string(SHM_DIR) + "/" + e->d_name;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    bool leftover = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & SHM_OTHERS)) {
      // Blocks being judged or made just now are passed over.
      Guard guard(fd, false);
      SHM_TRAILER_T t;
      if (guard && stillNamed(fd, path)) {
        if (readTrailer(fd, st.st_size, &t)) leftover = isLeftover(fd, t);
        else leftover = !heldElsewhere(fd) && now - st.st_ctime > LEFTOVER_AGE_S;
      }
      if (leftover && unlink(path.c_str()) == 0) removed++;
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}
