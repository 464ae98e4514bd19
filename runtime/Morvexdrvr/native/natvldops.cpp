// The record store's operations on compressed tables: the store and table
// of a new or opened table, and records as items of the ".vld" file.
#include <cstring>

#include "dbapi.h"
#include "mxheap.h"
#include "natcompress.h"
#include "natprivate.h"

// Shared by every file that has no table of its own, so it must never be freed; freeTable compares
// against this address.
const uint8_t dmStandardTable[HUF_TABLE_SIZE] = {
#include "natstdtable.inc"
};

namespace {
enum : uint8_t { COMPRESSION_FAST = 1, COMPRESSION_STANDARD = 2, COMPRESSION_CUSTOM = 3 };

// Relies on the order of the values above: COMPRESSION_FAST gets no table and so plain tokens.
const uint8_t* tableFor(const DM_FILE_T* cf) {
  return cf->header[HDR_COMPRESSION] >= COMPRESSION_STANDARD ? cf->huffmanTable : nullptr;
}

// True means failure. A custom table becomes the first item of the new store, ahead of any record.
bool createStore(DM_FILE_T* cf, FIO_FILE_T* store) {
  if (vldInit(store)) return true;
  if (cf->header[HDR_COMPRESSION] != COMPRESSION_CUSTOM) return false;
  return dmStoreTable(cf, store, cf->huffmanTable ? cf->huffmanTable : dmStandardTable);
}

// Returns null on failure. A custom table is a separate allocation that freeTable releases.
const uint8_t* loadTable(DM_FILE_T* cf) {
  if (cf->header[HDR_COMPRESSION] != COMPRESSION_CUSTOM) return dmStandardTable;
  uint32_t length = 0;
  uint8_t* item = vldRead(&cf->vldFile, natGet32(cf->header, HDR_HUFFMAN_ITEM), &length);
  if (!item) return nullptr;
  uint8_t* table = nullptr;
  // Both the length read and the raw length word must match. If only the allocation fails, the
  // branch below posts no bad-table error.
  if (length == NAT_HUFFMAN_ITEM_SIZE && natGet16(item, 0) == NAT_HUFFMAN_ITEM_SIZE && mx_new(&table, HUF_TABLE_SIZE))
    std::memcpy(table, item + 2, HUF_TABLE_SIZE);
  else if (length != NAT_HUFFMAN_ITEM_SIZE || natGet16(item, 0) != NAT_HUFFMAN_ITEM_SIZE)
    apiPostError(NATERR_BAD_TABLE_ITEM, cf->vldFile.name);
  mx_free(&item);
  return table;
}

void freeTable(DM_FILE_T* cf) {
  if (cf->huffmanTable && cf->huffmanTable != dmStandardTable) {
    uint8_t* own = const_cast<uint8_t*>(cf->huffmanTable);
    mx_free(&own);
  }
  cf->huffmanTable = nullptr;
}

// An oldOffset of 0 means the record has no item yet. The caller must keep the returned offset, as
// a rewrite may move the item; 0 is failure.
uint32_t storeRecord(DM_FILE_T* cf, uint32_t oldOffset) {
  uint8_t* item = dmCompress(tableFor(cf), cf->recordBuffer, dmRecordLength(cf));
  if (!item) return 0;
  uint32_t offset = oldOffset ? vldRewrite(&cf->vldFile, item, oldOffset) : vldAlloc(&cf->vldFile, item);
  mx_free(&item);
  return offset;
}

bool loadRecord(DM_FILE_T* cf, uint32_t offset) {
  uint32_t length = 0;
  uint8_t* item = vldRead(&cf->vldFile, offset, &length);
  if (!item) return true;
  // Taken now because the item is freed before the flag is needed.
  bool huffman = (natGet16(item, 0) & VLD_HUFFMAN_BIT) != 0;
  bool ok = dmExpand(tableFor(cf), item, length, cf->recordBuffer, dmRecordLength(cf));
  mx_free(&item);
  if (!ok && huffman) {
    apiPostError(NATERR_VLD, cf->vldFile.name);
    return true;
  }
  return false;
}

void freeItem(DM_FILE_T* cf, uint32_t offset) { vldFree(&cf->vldFile, offset); }
}  // namespace

// Filled by position, so the order must follow the members of NAT_VLD_OPS_T.
const NAT_VLD_OPS_T dmCompressionOps = {createStore, loadTable, freeTable, storeRecord, loadRecord, freeItem};

// Stores the table behind a two-byte length word. The offset is set only in cf->header in memory,
// where loadTable looks for it; writing that header is left to the caller.
bool dmStoreTable(DM_FILE_T* cf, FIO_FILE_T* store, const uint8_t* table) {
  uint8_t item[NAT_HUFFMAN_ITEM_SIZE];
  natPut16(item, 0, NAT_HUFFMAN_ITEM_SIZE);
  std::memcpy(item + 2, table, HUF_TABLE_SIZE);
  uint32_t offset = vldAlloc(store, item);
  if (!offset) return true;
  natPut32(cf->header, HDR_HUFFMAN_ITEM, offset);
  return false;
}
