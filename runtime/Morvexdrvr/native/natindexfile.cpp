// Empty index files: the root block, which is also the file header, and the
// empty blocks of the levels below it.
#include <cstdio>
#include <cstring>

#include "dbapi.h"
#include "natprivate.h"

// Works out how many levels an index needs and creates its file with one empty block per level.
// The level count comes from the key length and the largest record count, assuming that nodes hold
// only half the entries that fit. natCreateIndexFile stores that count in the root block and
// returns it, or -1 after an error.
uint32_t natIndexLevels(uint32_t keyLength, uint32_t maxRecords) {
  uint32_t fanout = (IDX_NODE_FREE / (keyLength + IDX_ENTRY_LINK)) / 2;
  // A fanout of 0 would divide by zero below, and 1 would never bring n down.
  if (fanout <= 1) fanout = 2;
  if (maxRecords < fanout) return 1;
  uint32_t divisions = 0;
  // With fanout 10 and 1000 records, n runs 1000, 100, 10, 1: three divisions, so four levels.
  for (uint32_t n = maxRecords; n >= fanout; n /= fanout) ++divisions;
  uint32_t levels = divisions + 1;
  return levels > IDX_MAX_LEVELS ? IDX_MAX_LEVELS : levels;
}

namespace {
void postIndexError(uint16_t number, const char* name, const char* routine) {
  char text[API_CONTEXT_SIZE];
  std::snprintf(text, sizeof text, "Table = %s Source = Morvexdrvr.%s", name, routine);
  apiPostError(number, text);
}
}  // namespace

int32_t natCreateIndexFile(const char* name, uint32_t keyLength, uint32_t maxRecords) {
  if (natErrorPending()) return -1;
  uint32_t levels = natIndexLevels(keyLength, maxRecords);
  FIO_FILE_T file;
  fioInitRecord(&file, name);
  uint8_t err = FIO_OK;
  if (fioCreate(&file, name, &err) != FIO_OK) {
    postIndexError(NATERR_INDEX_CREATE, name, "isamcreate");
    return -1;
  }
  uint8_t block[IDX_BLOCK_SIZE];
  std::memset(block, 0, sizeof block);
  natPut16(block, IDX_FREE, IDX_ROOT_FREE);
  // Three levels take blocks 0 to 2, so the count is 3 and the next block to hand out is also 3.
  natPut32(block, IDX_BLOCK_COUNT, levels);
  natPut32(block, IDX_NEXT_BLOCK, levels);
  natPut16(block, IDX_KEY_LENGTH, static_cast<uint16_t>(keyLength));
  natPut16(block, IDX_LEVELS, static_cast<uint16_t>(levels));
  fioWriteAt(&file, block, &err, IDX_BLOCK_SIZE, 0);
  bool failed = err != FIO_OK;
  std::memset(block, 0, sizeof block);
  // The blocks below the root carry no header fields and start with their own free-space value, so
  // one prepared block serves them all.
  natPut16(block, IDX_FREE, IDX_NODE_FREE);
  for (uint32_t b = 1; b < levels && !failed; ++b) {
    fioWriteAt(&file, block, &err, IDX_BLOCK_SIZE, static_cast<int64_t>(IDX_BLOCK_SIZE) * b);
    failed = err != FIO_OK;
  }
  if (failed) {
    fioClose(&file, &err);
    postIndexError(NATERR_INDEX_CREATE, name, "isamcreate");
    return -1;
  }
  if (fioClose(&file, &err) != FIO_OK) {
    postIndexError(NATERR_INDEX_CLOSE, name, "isamcreate");
    return -1;
  }
  return static_cast<int32_t>(levels);
}
