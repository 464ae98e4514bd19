// The driver log named by LOGFILE_PATH: open while a connection is logged
// in, shared by every process that names it. Appends are serialised by a
// one-byte lock at offset 100, never held across another operation.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "btrops.h"
#include "platform/fileio/platfile.h"

namespace {
const char FIND_NOT_FOUND[] = "B_KEY_VALUE_NOT_FOUND, mxbtrfnd";
const char FIND_BAD_ADDRESS[] = "B_INVALID_RECORD_ADDRESS, mxbtrfnd";
}  // namespace

const char* mxbtrUserName() {
  // The log names the user the process runs as, as the login knows it.
  static char name[256];
  struct passwd entry;
  struct passwd* found = nullptr;
  char scratch[1024];
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) == 0 && found)
    std::snprintf(name, sizeof name, "%s", found->pw_name);
  else
    name[0] = 0;
  return name;
}

uint16_t mxbtrLogOpen(int* handle, const char* path) {
  // Created with the process's umask, as every file of the platform layer.
  *handle = platOpenFile(path, PLAT_READ | PLAT_WRITE | PLAT_CREATE | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (*handle >= 0) return 0;
  *handle = -1;
  ldrPostError(BTRERR_LOG_OPEN, path);
  return BTRERR_LOG_OPEN;
}

void mxbtrLogClose(int* handle) {
  if (*handle >= 0) platCloseFile(*handle);
  *handle = -1;
}

void mxbtrLogWrite(int handle, const BTR_TABLE_T* table, int32_t code, const char* text) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c || !c->logPath || handle < 0) return;
  std::string line = std::to_string(code) + ";\"" + (text ? text : "") + "\";\"" + mxbtrUserName() + "\";\"" +
                     (table ? table->ddfName : "") + "\"\r\n";
  // Another writer holds the byte only for its own append: try again at once.
  while (platLockRange(handle, BTR_LOG_LOCK_OFFSET, 1) != 0)
    if (errno != EACCES) return;
  platSeekFile(handle, 0, PLAT_SEEK_END);
  platWriteFile(handle, line.data(), static_cast<uint32_t>(line.size()));
  platUnlockRange(handle, BTR_LOG_LOCK_OFFSET, 1);
}

void mxbtrLogFindFailure(const BTR_TABLE_T* table, int16_t status) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c) return;
  // Both are reported to the program as "record not found".
  if (status == BST_KEY_NOT_FOUND) mxbtrLogWrite(c->logHandle, table, BTRERR_RECORD_NOT_FOUND, FIND_NOT_FOUND);
  if (status == BST_RECORD_GONE) mxbtrLogWrite(c->logHandle, table, BTRERR_RECORD_NOT_FOUND, FIND_BAD_ADDRESS);
}
