// Named shared memory: a block of fixed size under a name, shared by every
// process of the same user that opens that name. Each user has names of
// their own (as each Windows session has), so a block that another user's
// process left under a name never stands in this user's way. The side that comes first
// creates it (exclusively, mode 0600); the other opens it and accepts it
// only when it is a plain block of this user and of the expected size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum PLAT_SHM_RESULT : int {
  PLAT_SHM_OK = 0,
  PLAT_SHM_FAILED = 1,        // the system refused (no memory, bad name, ...)
  PLAT_SHM_FOREIGN = 2,       // the block exists but belongs to another user or is not a block
  PLAT_SHM_BAD_SIZE = 3,      // the block exists with another size
};

// A record that was never opened holds fd -1 and no view; closing it (or one
// that is all zero bytes) touches no descriptor.
struct PLAT_SHM_T {
  int fd = -1;
  void* view = nullptr;
  uint32_t size = 0;
  bool created = false;       // this side created the name (and removes it on close unless told otherwise)
  char name[64] = {};
};

// Creates or opens the block `name` (without the leading "/") of `size`
// bytes and maps it whole, read and write. A new block is zero-filled.
int platShmOpen(const char* name, uint32_t size, PLAT_SHM_T* shm);
// Opens the block `name` only when it exists already, at the size it has;
// the same checks as above (PLAT_SHM_FAILED when there is none).
int platShmOpenExisting(const char* name, PLAT_SHM_T* shm);
// Unmaps and closes what this record opened; the creator also removes the
// name. A record without a view owns no descriptor and is only reset.
void platShmClose(PLAT_SHM_T* shm);
// Whether closing removes the name: the creator's default, which may be
// handed on (a block made for another process that removes its own).
void platShmSetRemoveAtClose(PLAT_SHM_T* shm, bool remove);
// Removes a named block (one left by a process that died); false when there
// was none or it may not be removed.
bool platShmRemove(const char* name);
// The system's name of the block `name` (a leading "/" is ignored) for this
// user, into `out`; false when it does not fit.
bool platShmSystemName(const char* name, char* out, size_t size);
// The file that holds the block `name` while it exists (for tests).
std::string platShmPath(const char* name);
