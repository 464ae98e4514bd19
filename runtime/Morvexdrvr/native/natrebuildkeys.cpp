// Index files rebuilt by inserting the key of every record in use.
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "natops.h"
#include "natprivate.h"
#include "natrebuild.h"

bool dmRebuildIndexFile(DM_FILE_T* cf, int index, const char* name, uint32_t* duplicates, uint32_t* unreadable) {
  if (natErrorPending()) return true;
  IS_INDEX_DEF_T def;
  if (!dmIndexDef(cf, index, &def)) {
    apiPostError(NATERR_NO_INDEX, name);
    return true;
  }
  int levels = isamcreate(name, isKeyLength(&def), natGet32(cf->header, HDR_MAX_RECORDS));
  if (levels < 0) return true;
  IS_FILE_T h;
  std::memset(&h, 0, sizeof h);
  if (isopen(&h, name, levels)) return true;
  h.fileNumber = cf->fileNumber;
  dmSyncIndexEnv();
  dmForceFile(cf);
  dmSelect(cf->fileNumber, 0);
  uint32_t length = dmRecordLength(cf);
  uint8_t key[IS_KEY_BUFFER];
  for (uint32_t r = 1; r <= dmHighest(cf) && !natErrorPending(); ++r) {
    cf->currentRecord = r;
    if (dmLoadRecord()) {
      if (errState.number != NATERR_VLD) break;
      apiClearErrors();
      ++*unreadable;
      continue;
    }
    bool empty = true;
    for (uint32_t i = NAT_EMPTY_FROM; i < length && empty; ++i) empty = cf->recordBuffer[i] == 0;
    if (empty) continue;
    std::memset(key, 0, sizeof key);
    if (!isBuildKey(&def, cf->recordBuffer, length, r, key)) break;
    int32_t number = static_cast<int32_t>(r);
    int rc = isam(&h, key, &number, IS_OP_INSERT, IS_EQUAL);
    if (rc == NATERR_DUPLICATE) {
      apiClearErrors();
      ++*duplicates;
    }
  }
  dmUnforceFile();
  cf->currentRecord = 0;
  cf->recordActive = false;
  bool failed = natErrorPending();
  isClose(&h);
  return failed || natErrorPending();
}
