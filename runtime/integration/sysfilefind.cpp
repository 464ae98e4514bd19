// Directory search of the file services.
#include <cstring>
#include <string>

#include "platform/fileio/platfile.h"
#include "sysfile.h"

// Walks the entries matching a pattern, one per call. sysFindFirst opens the directory and reads
// one entry ahead, so a pattern without matches fails there; sysFindNext hands out that stored
// entry before reading more. A successful search belongs to the caller until sysFindClose, even
// after sysFindNext has returned -1.
struct SYS_FIND_T {
  PLAT_DIR_T* dir;
  bool havePending;              // the first entry, read by sysFindFirst
  char pending[SYS_FIND_NAME_MAX + 1];
  bool pendingDir;
};

int sysFindFirst(const char* pattern, SYS_FIND_T** search) {
  *search = nullptr;
  std::string p(pattern ? pattern : "");
  char last = p.empty() ? 0 : p.back();
  // A bare drive or trailing separator means everything inside: "C:" becomes "C:*.*".
  if (p.empty() || last == ':' || last == '\\' || last == '/') p += "*.*";
  else if (platFileKind(p.c_str()) == PLAT_KIND_DIR) p += "\\*.*";
  PLAT_DIR_T* dir = platFindOpen(p.c_str());
  if (!dir) return -1;
  SYS_FIND_T* s = new SYS_FIND_T{};
  s->dir = dir;
  if (!platFindNext(dir, s->pending, sizeof s->pending, &s->pendingDir)) {
    platFindClose(dir);
    delete s;
    return -1;
  }
  s->havePending = true;
  *search = s;
  return 0;
}

// The name buffer must hold SYS_FIND_NAME_MAX + 1 bytes.
int sysFindNext(SYS_FIND_T* search, char* name, int* type) {
  if (!search) return -1;
  bool isDir = false;
  if (search->havePending) {
    search->havePending = false;
    std::strcpy(name, search->pending);
    isDir = search->pendingDir;
  } else if (!platFindNext(search->dir, name, SYS_FIND_NAME_MAX + 1, &isDir)) {
    return -1;
  }
  *type = isDir ? SYS_FIND_DIR : SYS_FIND_FILE;
  return 0;
}

int sysFindClose(SYS_FIND_T* search) {
  if (!search) return -1;
  platFindClose(search->dir);
  delete search;
  return 0;
}
