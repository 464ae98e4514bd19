// Least forms of the database layer's services that it does not offer yet.
#include "dbstubs.h"

#include <cstdio>

#include "mxerror.h"

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;


namespace {
enum : int { ERR_BAD_MODE = 4099, ERR_NOTHING_SAVED = 4109 };
int openFilePushes;
}  // namespace

void apiPushOpenFiles(int mode) {
  if (mode != 0 && mode != 1) {
    error(ERR_BAD_MODE);
    return;
  }
  ++openFilePushes;
}

void apiPopOpenFiles(int mode) {
  if (mode < 0 || mode > 2) {
    error(ERR_BAD_MODE);
    return;
  }
  if (openFilePushes == 0) {
    error(ERR_NOTHING_SAVED);
    return;
  }
  --openFilePushes;
}

void apiRereadAll() {}

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

// ---- Services other modules build -------------------------------------------
// Weak, so that the module that builds one replaces it by defining it (and
// a test by its recording double). Without data sets a snapshot holds
// nothing; every other service posts 4099 with its name and does nothing.
#define LEAST_FORM __attribute__((weak))

namespace {
void notBuilt(const char* operation) {
  char text[64];
  std::snprintf(text, sizeof text, "Source = API.%s", operation);
  apiPostError(DBERR_BAD_ARGUMENT, text);
}
}  // namespace

LEAST_FORM void dsSnapshotAll() {}
LEAST_FORM void dsDropSnapshot() {}
LEAST_FORM void dsRestoreSnapshot() {}

LEAST_FORM CONSTRAINT_BLOCK_T* consGetBlock(int32_t) {
  notBuilt("consGetBlock");
  return nullptr;
}
LEAST_FORM CONSTRAINT_BLOCK_T* consFindBlock(int32_t) { return nullptr; }
LEAST_FORM uint8_t* consSavedFileSet(CONSTRAINT_BLOCK_T*) { return nullptr; }
LEAST_FORM void consSetValue(CONSTRAINT_BLOCK_T*, int32_t, int32_t, int32_t, const char*) { notBuilt("consSetValue"); }
LEAST_FORM void consSetFieldCompare(CONSTRAINT_BLOCK_T*, int32_t, int32_t, int32_t, int32_t, int32_t) {
  notBuilt("consSetFieldCompare");
}
LEAST_FORM void consSetExpression(CONSTRAINT_BLOCK_T*, int32_t, int32_t) { notBuilt("consSetExpression"); }
LEAST_FORM void consAddRelate(CONSTRAINT_BLOCK_T*, int32_t, int32_t) { notBuilt("consAddRelate"); }
LEAST_FORM int32_t consHasRelate(CONSTRAINT_BLOCK_T*, int32_t, int32_t) { return 0; }
LEAST_FORM int32_t consAddRelatesTo(CONSTRAINT_BLOCK_T*, int32_t, int32_t) {
  notBuilt("consAddRelatesTo");
  return 1;
}
LEAST_FORM int32_t consChooseIndex(CONSTRAINT_BLOCK_T*, int32_t, int32_t, int32_t, int32_t) {
  notBuilt("consChooseIndex");
  return 1;
}
LEAST_FORM int32_t consPrepare(CONSTRAINT_BLOCK_T*) {
  notBuilt("consPrepare");
  return 1;
}
LEAST_FORM void consSeedFind(CONSTRAINT_BLOCK_T*) { notBuilt("consSeedFind"); }
LEAST_FORM void consRefreshValues(CONSTRAINT_BLOCK_T*) { notBuilt("consRefreshValues"); }
LEAST_FORM int32_t consFind(CONSTRAINT_BLOCK_T*) {
  notBuilt("consFind");
  return 3;
}
LEAST_FORM int32_t consRejectsRecord(CONSTRAINT_BLOCK_T*) {
  notBuilt("consRejectsRecord");
  return 1;
}

LEAST_FORM void Attach(int32_t) { notBuilt("Attach"); }
