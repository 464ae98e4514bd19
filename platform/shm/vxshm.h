// Named shared memory: a block of fixed size under a name, shared by every
// process of the same user that opens that name. Each user has names of
// their own (as each Windows session has), so a block that another user's
// process left under a name never stands in this user's way. The side that
// comes first creates it (mode 0600, zero-filled); the other opens it and
// accepts it only when it is a plain block of this user and of the expected
// size.
//
// A block lives as a Windows named section does: while some process holds
// it open. Each open record holds the block (a lock the system lets go when
// the record is closed or its process ends, also by a crash); the last close
// removes the name, and a block whose holders have all ended is a leftover
// that no later open sees: a creation under its name makes the block anew,
// an open of an existing one fails as for a missing name. A block may also
// belong to one process (its owner, known by process id and start time): it
// is then kept for its owner while the owner lives, even when nobody holds
// it, and is a leftover once the owner has ended, also for processes that
// still hold it, so that a later process of the same id never sees it.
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
  bool created = false;       // this open made the block (new and zero-filled)
  char name[64] = {};
  bool removeAtClose = false; // closing removes the name even while others hold it
  int32_t opener = 0;         // the process that opened the record (a forked copy only unmaps)
};

// Creates or opens the block `name` (without the leading "/") of `size`
// bytes and maps it whole, read and write. A new block is zero-filled.
int platShmOpen(const char* name, uint32_t size, PLAT_SHM_T* shm);
// Opens the block `name` only when it exists already, at the size it has;
// the same checks as above (PLAT_SHM_FAILED when there is none).
int platShmOpenExisting(const char* name, PLAT_SHM_T* shm);
// Creates the block `name` anew: whatever this user has under the name is
// removed first (the open records keep what they map); another user's
// refuses the creation (PLAT_SHM_FOREIGN).
int platShmCreateAnew(const char* name, uint32_t size, PLAT_SHM_T* shm);
// Unmaps and closes what this record opened; the last holder's close (or
// the owner's, or any after the owner has ended) removes the name. A record
// without a view owns no descriptor and is only reset.
void platShmClose(PLAT_SHM_T* shm);
// `remove` true: the block is this process's own (its owner) and this
// record's close removes the name whoever holds it; false: the name goes
// with the last holder only, and the block no longer belongs to this process.
void platShmSetRemoveAtClose(PLAT_SHM_T* shm, bool remove);
// Makes process `pid` the block's owner (a block made for another process:
// kept for it after every holder has closed, until it ends). False when the
// record holds no block or there is no such process.
bool platShmSetOwner(PLAT_SHM_T* shm, uint32_t pid);
// Removes a named block (one left by a process that died); false when there
// was none or it may not be removed. Records open on it keep what they map.
bool platShmRemove(const char* name);
// The system's name of the block `name` (a leading "/" is ignored) for this
// user, into `out`; false when it does not fit.
bool platShmSystemName(const char* name, char* out, size_t size);
// The file that holds the block `name` while it exists (for tests).
std::string platShmPath(const char* name);
// Removes this user's leftover blocks (see above); done by a process at its
// first creation of a block when no sweep was done in the last seconds.
// Answers how many were removed.
int platShmSweep();
