// Byte-range locks of the multi-user protocol, commits and the context texts
// of the engine's errors.
#include <cstdio>

#include "dbapi.h"
#include "natprivate.h"
#include "sysfile.h"

// Guards a shared table with byte-range locks, flushes its files and builds the texts that errors
// carry. Range calls do nothing and report success in single-user mode or when the header's mode
// switches locks off. True means failure. The header lock is kept in cf->headerLocked, so it is
// taken once and does not nest.
bool dmLockRange(DM_FILE_T* cf, int64_t offset, int64_t length) {
  if (natErrorPending()) return true;
  if (!natMultiUser() || (cf->header[HDR_MODE] & NAT_MODE_NO_LOCKS)) return false;
  fioSetPinned(&cf->dataFile, 1);  // reopens a file the open-file limit closed
  if (sysLockRange(cf->dataFile.handle, offset, length) == 0) return false;
  if (!natErrorPending()) apiPostError(NATERR_LOCK_TIMEOUT, cf->dataFile.name);
  return true;
}

// Pending errors are not tested here, so a lock can still be released after a failure.
bool dmUnlockRange(DM_FILE_T* cf, int64_t offset, int64_t length) {
  if (!natMultiUser() || (cf->header[HDR_MODE] & NAT_MODE_NO_LOCKS)) return false;
  return sysUnlockRange(cf->dataFile.handle, offset, length) != 0;
}

// The offset lies just past the header blocks: with 512-byte blocks and 8 of them it is 4097.
int64_t dmFileLockOffset(const DM_FILE_T* cf) {
  return static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS] + 1;
}

bool dmLockHeader(DM_FILE_T* cf) {
  if (cf->headerLocked) return false;
  if (dmLockRange(cf, dmFileLockOffset(cf), 1)) return true;
  cf->headerLocked = true;
  return false;
}

// One call releases the lock however often dmLockHeader was called.
void dmUnlockHeader(DM_FILE_T* cf) {
  if (!cf->headerLocked) return;
  dmUnlockRange(cf, dmFileLockOffset(cf), 1);
  cf->headerLocked = false;
}

void dmCommit(DM_FILE_T* cf) {
  fioCommit(&cf->dataFile);
  if (cf->vldOpen) fioCommit(&cf->vldFile);
}

// The buffer must hold API_CONTEXT_SIZE bytes. A handle with no registered table gives the shorter
// text with the number alone.
char* dmErrorContext(char* out, const char* operation, int32_t file) {
  DM_FILE_T* cf = dmFileFor(file);
  if (cf)
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %s (%d), %s = %d, %s = Morvexdrvr.%s", "Table", cf->tableName,
                  static_cast<int>(file), "Record", static_cast<int>(cf->currentRecord), "Source", operation);
  else
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %d, %s = Morvexdrvr.%s", "Tablenumber", static_cast<int>(file),
                  "Source", operation);
  return out;
}

// The text describes the table in dmSel, so the table concerned must be the selected one.
void natPostWithContext(uint16_t number, const char* operation) {
  char context[API_CONTEXT_SIZE];
  apiPostError(number, dmErrorContext(context, operation, dmSel.file));
}
