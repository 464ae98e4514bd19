// Least forms of the database layer's services: attribute storage for the
// database attributes and a transaction count, nothing else.
#include "dbstubs.h"

#include "mxerror.h"

namespace {
enum : int32_t { DB_ATTRIBUTE_SLOTS = 100 };
struct DB_LEAST_STATE_T {
  int32_t attributes[DB_ATTRIBUTE_SLOTS];
  bool started;
};
DB_LEAST_STATE_T dbLeast = {{0, 0, 0, 0, 0, '/', '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 30},
                            false};
}  // namespace

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;

int apiInitialize(const char*, const char*) {
  dbLeast.started = true;
  return 0;
}

void apiTerminate() { dbLeast.started = false; }

void apiCloseAllFiles(int) {}

void Abort_Transaction() { dbLeast.attributes[MX_TRAN_COUNT] = 0; }

int32_t Get_Attribute(int32_t file, int32_t, int32_t, int32_t id) {
  if (file == 0 && id >= 0 && id < DB_ATTRIBUTE_SLOTS) return dbLeast.attributes[id];
  return 0;
}

void Set_Attribute(int32_t file, int32_t, int32_t, int32_t id, int32_t value) {
  if (file == 0 && id >= 0 && id < DB_ATTRIBUTE_SLOTS) dbLeast.attributes[id] = value;
}

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

void dsRestoreSnapshot() {}
