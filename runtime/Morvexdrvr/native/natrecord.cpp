// Record addressing, reading, storing, numbering and removing records, with
// the deleted-record chain and the slot table of compressed tables.
#include <algorithm>
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "dbneeds.h"
#include "mxheap.h"
#include "mxini.h"
#include "natprivate.h"
#include "sysstubs.h"

namespace {
// Turns record numbers into file positions and moves records between the table's buffer and its
// files. Uncompressed records lie at computed offsets; compressed tables keep a slot per record
// that points to an item in a second file. Most operations work on the selected table and its
// currentRecord, and report failure by returning true with an error pending. Deleted records form
// a chain whose head is in the header: dmRemoveRecord pushes onto it and dmPut takes from it, so
// both must agree on how links are stored.
struct NAT_SETTINGS_T {
  bool read;
  bool noChainFix;  // "MXNOFRELFIX": keep a chain head that points nowhere
};
NAT_SETTINGS_T natSettings;

// The setting is looked up once and kept until dmForgetSettings clears the flag.
bool noChainFix() {
  if (!natSettings.read) {
    natSettings.noChainFix = iniGetSetting("MXNOFRELFIX") != nullptr;
    natSettings.read = true;
  }
  return natSettings.noChainFix;
}

// While writes are held, even an unlocked read goes through the held layer, as writeBytes does for
// writes. A short read counts as a failure.
bool readBytes(FIO_FILE_T* f, void* buffer, uint32_t count, int64_t offset, bool unlocked) {
  uint8_t err = FIO_OK;
  int32_t got = unlocked && !isWritesHeld() ? fioReadAtUnlocked(f, buffer, &err, count, offset) : isHeldReadAt(f, buffer, &err, count, offset);
  return err == FIO_OK && got == static_cast<int32_t>(count);
}

bool writeBytes(FIO_FILE_T* f, const void* buffer, uint32_t count, int64_t offset, bool unlocked) {
  uint8_t err = FIO_OK;
  if (unlocked && !isWritesHeld()) fioWriteAtUnlocked(f, buffer, &err, count, offset);
  else isHeldWriteAt(f, buffer, &err, count, offset);
  return err == FIO_OK;
}

bool readSlot(DM_FILE_T* cf, uint32_t r, int32_t* slot, bool unlocked) {
  uint8_t bytes[NAT_SLOT_SIZE];
  if (!readBytes(&cf->dataFile, bytes, NAT_SLOT_SIZE, dmSlotOffset(cf, r), unlocked)) return false;
  *slot = static_cast<int32_t>(natGet32(bytes, 0));
  return true;
}

bool writeSlot(DM_FILE_T* cf, uint32_t r, int32_t slot, bool unlocked) {
  uint8_t bytes[NAT_SLOT_SIZE];
  natPut32(bytes, 0, static_cast<uint32_t>(slot));
  return writeBytes(&cf->dataFile, bytes, NAT_SLOT_SIZE, dmSlotOffset(cf, r), unlocked);
}

// Must run while recordActive and recordChanged still describe the record, since they decide
// whether the undo hook is told. The record buffer itself is left alone.
void releaseRecord(DM_FILE_T* cf) {
  if (cf->recordActive && cf->recordChanged && dmUndoHook) dmUndoHook(cf->fileNumber, NAT_UNDO_RELEASED);
  mx_free(&cf->originalRecordBuffer);
  cf->originalSaved = false;
}

// The chain link a deleted record carries in its first bytes (24 bits, little-endian).
int32_t chainLink(const uint8_t* bytes, uint32_t size) {
  // Bytes 44, 1, 0 give 44 + 256 = 300.
  uint32_t link = 0;
  for (uint32_t i = 0; i < size; ++i) link |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(link);
}

// Stores the buffer of a compressed table into the slot of `number`; for a
// new record reusing the chain head, *next receives the next chain head.
bool putCompressed(DM_FILE_T* cf, int newrec, uint32_t number, bool reused, int32_t* next) {
  const NAT_VLD_OPS_T* ops = natVldOps();
  bool shared = natNtShared();
  int64_t slotAt = dmSlotOffset(cf, number);
  // The one-byte lock at the slot guards reading the old value and writing the new one as a unit.
  // It is not taken when the file layer locks each transfer itself.
  if (!shared && dmLockRange(cf, slotAt, 1)) return true;
  bool failed = false;
  int32_t old = 0;
  // A fresh put skips this read, so its old value stays 0 and no earlier item is offered for
  // replacement.
  if ((newrec == NAT_PUT_NEW && reused) || newrec == NAT_PUT_REWRITE) {
    if (!readSlot(cf, number, &old, shared)) {
      apiPostError(NATERR_READ, cf->dataFile.name);
      failed = true;
    }
    if (newrec == NAT_PUT_NEW) {
      *next = old < 0 ? -old : old;
      // A reused slot held a negated link, not an item: -7 means record 7 is the next head.
      // Zeroing it keeps storeRecord from taking the link for an item's offset.
      old = 0;
    }
  }
  if (!failed) {
    uint32_t offset = ops->storeRecord(cf, old > 0 ? static_cast<uint32_t>(old) : 0);
    if (!offset) {
      if (!natErrorPending()) apiPostError(NATERR_WRITE, cf->vldFile.name);
      failed = true;
    } else if (!writeSlot(cf, number, static_cast<int32_t>(offset), shared)) {
      apiPostError(NATERR_READ, cf->dataFile.name);
      failed = true;
    }
  }
  if (!shared) dmUnlockRange(cf, slotAt, 1);
  return failed;
}
}  // namespace

void dmForgetSettings() { natSettings.read = false; }

namespace {
// Bytes between two records of a block-aligned layout: a record longer than a
// block (and not a multiple of 128) takes whole blocks, so records never
// overlap.
int64_t blockStride(uint32_t length) {
  // Rounds up: a length one byte over a block takes two blocks.
  return static_cast<int64_t>(NAT_BLOCK_SIZE) * ((length + NAT_BLOCK_SIZE - 1) / NAT_BLOCK_SIZE);
}
}  // namespace

// Record r lies r places after the header blocks, so place 0 is never a record. Lengths divisible
// by 128 are packed without gaps; other lengths are aligned to blocks.
int64_t dmRecordOffset(const DM_FILE_T* cf, uint32_t r) {
  int64_t base = static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS];
  uint32_t length = dmRecordLength(cf);
  if (length % 128 == 0) return base + static_cast<int64_t>(r) * length;
  if (length > NAT_BLOCK_SIZE) return base + blockStride(length) * r;
  uint32_t perBlock = natGet16(cf->header, HDR_PER_BLOCK);
  if (!perBlock) perBlock = 1;
  // With 5 records per block, record 12 is in block 2 at place 2, two record lengths into that
  // block.
  return base + static_cast<int64_t>(NAT_BLOCK_SIZE) * (r / perBlock) + static_cast<int64_t>(r % perBlock) * length;
}

int64_t dmSlotOffset(const DM_FILE_T* cf, uint32_t r) {
  return static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS] + static_cast<int64_t>(NAT_SLOT_SIZE) * r;
}

// The reverse of dmRecordOffset and dmSlotOffset. One is subtracted for the unused place 0: 2560
// bytes after the header with 256-byte records are 10 places, hence 9 records.
int32_t dmRecordCountFromSize(DM_FILE_T* cf) {
  int64_t size = isHeldFileSize(&cf->dataFile);
  int64_t d = size - static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS];
  int64_t length = dmRecordLength(cf);
  if (size < 0 || d <= 0 || length == 0) return 0;
  int64_t count;
  if (dmIsCompressed(cf)) count = d / NAT_SLOT_SIZE - 1;
  else if (length % 128 == 0) count = d / length - 1;
  else if (length > NAT_BLOCK_SIZE) count = d / blockStride(static_cast<uint32_t>(length)) - 1;
  else count = natGet16(cf->header, HDR_PER_BLOCK) * (d / NAT_BLOCK_SIZE) + (d % NAT_BLOCK_SIZE) / length - 1;
  if (count >= NAT_RECORD_COUNT_LIMIT) sysFatalError("Dmzput", __LINE__, "records < 2147483647");
  return count < 0 ? 0 : static_cast<int32_t>(count);
}

namespace {
// 42 for a current record past the highest one, after a counter refresh.
bool pastEnd(DM_FILE_T* cf) {
  // The counters are refreshed only when the number seems too high, so ordinary reads avoid that
  // cost while records added since the last refresh are still found.
  if (cf->currentRecord <= dmHighest(cf)) return false;
  dmRefreshCounters(cf);
  if (natErrorPending()) return true;
  if (cf->currentRecord <= dmHighest(cf)) return false;
  natPostWithContext(NATERR_NO_NEXT, "Find");
  return true;
}

// Reads currentRecord as stored into `out` (record-length bytes); the
// table's state is left as it is.
bool readStored(DM_FILE_T* cf, uint8_t* out) {
  uint32_t length = dmRecordLength(cf);
  if (!dmIsCompressed(cf)) {
    if (!readBytes(&cf->dataFile, out, length, dmRecordOffset(cf, cf->currentRecord), false)) {
      apiPostError(NATERR_READ, cf->dataFile.name);
      return true;
    }
  } else {
    bool shared = natNtShared();
    int64_t slotAt = dmSlotOffset(cf, cf->currentRecord);
    if (!shared && dmLockRange(cf, slotAt, 1)) return true;
    int32_t slot = 0;
    bool ok = readSlot(cf, cf->currentRecord, &slot, false);
    if (!shared) dmUnlockRange(cf, slotAt, 1);
    if (!ok) {
      apiPostError(NATERR_READ, cf->dataFile.name);
      return true;
    }
    // Zero or a negative chain link means there is no item, so the record reads as all zero bytes.
    if (slot < 1) {
      std::memset(out, 0, length);
    } else {
      // The store expands into the record buffer: `out` stands in for it.
      uint8_t* buffer = cf->recordBuffer;
      cf->recordBuffer = out;
      bool failed = natVldOps()->loadRecord(cf, static_cast<uint32_t>(slot));
      // Restored before the result is examined, so a failed load cannot leave the table pointing
      // at the caller's memory.
      cf->recordBuffer = buffer;
      if (failed) {
        if (!natErrorPending()) apiPostError(NATERR_VLD, cf->vldFile.name);
        return true;
      }
    }
  }
  return false;
}
}  // namespace

bool dmReadStored(DM_FILE_T* cf, uint8_t* out) {
  if (natErrorPending() || pastEnd(cf)) return true;
  return readStored(cf, out);
}

bool dmLoadRecord() {
  if (natErrorPending()) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  if (pastEnd(cf)) return true;
  // Cleared before the read so that a failure leaves it false; the other flags change only after a
  // successful read.
  cf->readUnderLock = false;
  if (readStored(cf, cf->recordBuffer)) return true;
  cf->recordActive = true;
  cf->originalSaved = false;
  cf->recordChanged = false;
  cf->keyOnly = false;
  cf->readUnderLock = txNestingCount() > 0;
  return false;
}

// A new record gets its number here, from the chain or past the highest. A rewrite needs a
// currentRecord within the highest number, while a fresh put accepts any number from 1 up. Only a
// new record changes the counters.
bool dmPut(int newrec) {
  if (newrec != NAT_PUT_NEW && newrec != NAT_PUT_REWRITE && newrec != NAT_PUT_FRESH)
    sysFatalError("Dmzput", __LINE__, "newrec == 1 || newrec == 0 || newrec == -1");
  if (natErrorPending()) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  uint32_t number = cf->currentRecord;
  uint32_t highest = dmHighest(cf);
  bool reused = false;
  if (newrec == NAT_PUT_NEW) {
    // Numbers must be chosen from current counters, or a record added elsewhere could be
    // overwritten.
    dmRefreshCounters(cf);
    if (natErrorPending()) {
      cf->recordChanged = true;
      cf->recordActive = false;
      return true;
    }
    highest = dmHighest(cf);
    int32_t head = static_cast<int32_t>(natGet32(cf->header, HDR_CHAIN));
    // A head outside the table would send the new record to a place that does not exist. With
    // highest 50 and head 73 the chain is dropped and the record becomes number 51.
    if (!noChainFix() && (head < 0 || static_cast<uint32_t>(head) > highest)) {
      head = 0;
      natPut32(cf->header, HDR_CHAIN, 0);
    }
    if (dmReusesDeleted(cf) && head != 0) {
      number = static_cast<uint32_t>(head);
      reused = true;
    } else {
      number = highest + 1;
      highest = number;
    }
  }
  bool inRange = number >= 1 && (newrec == NAT_PUT_FRESH || number <= highest);
  int32_t next = 0;
  if (!inRange) {
    natPostWithContext(NATERR_BAD_RECORD_NUMBER, "Save");
  } else if (dmIsCompressed(cf)) {
    // The outcome is taken from the pending error further down, not from the return value.
    putCompressed(cf, newrec, number, reused, &next);
  } else {
    if (reused) {
      uint8_t link[NAT_CHAIN_LINK_SIZE];
      uint32_t size = std::min<uint32_t>(NAT_CHAIN_LINK_SIZE, dmRecordLength(cf));
      // The link lies in the bytes that the new record is about to overwrite, so it has to be read
      // first.
      if (!readBytes(&cf->dataFile, link, size, dmRecordOffset(cf, number), false))
        apiPostError(NATERR_WRITE, cf->dataFile.name);
      else
        next = chainLink(link, size);
    }
    if (!natErrorPending() &&
        !writeBytes(&cf->dataFile, cf->recordBuffer, dmRecordLength(cf), dmRecordOffset(cf, number), false))
      apiPostError(NATERR_WRITE, cf->dataFile.name);
  }
  // The header moves only after the record is stored; a failed write leaves the chain head and
  // counts as they were.
  if (newrec == NAT_PUT_NEW && !natErrorPending()) {
    if (reused) natPut32(cf->header, HDR_CHAIN, static_cast<uint32_t>(next));
    natPut32(cf->header, HDR_USED, natGet32(cf->header, HDR_USED) + 1);
    natPut32(cf->header, HDR_HIGHEST, highest);
    cf->currentRecord = number;
    dmWriteCounters(cf);
  }
  bool failed = natErrorPending();
  cf->recordChanged = failed;
  cf->recordActive = !failed;
  return failed;
}

// Puts currentRecord at the head of the deleted chain when the table chains deleted records, and
// otherwise just blanks it. The used counter is not changed here; dmDeleteCurrent lowers it, and
// the rebuild sets it from its scan.
bool dmRemoveRecord(bool skipRead) {
  if (natErrorPending()) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  if (cf->header[HDR_DBEFLAG] != NAT_LOCAL_DBMS) sysFatalError("Dmzremov", __LINE__, "dbeflag == LOCAL_DBMS");
  uint32_t number = cf->currentRecord;
  uint32_t head = natGet32(cf->header, HDR_CHAIN);
  bool reuse = dmChainsDeleted(cf);
  if (dmIsCompressed(cf)) {
    bool shared = natNtShared();
    int64_t slotAt = dmSlotOffset(cf, number);
    if (dmLockRange(cf, slotAt, 1)) return true;
    int32_t old = 0;
    bool touch = true;
    if (!skipRead) {
      // An unreadable slot or a record that does not exist stays as it is;
      // the chain is then left alone too, so no link is lost.
      if (!readSlot(cf, number, &old, shared) || old == 0) touch = false;
    }
    if (touch) {
      // The old head is stored negated, so head 7 becomes -7 and cannot be mistaken for an item
      // offset, which is positive.
      int32_t value = reuse ? -static_cast<int32_t>(head) : 0;
      if (!writeSlot(cf, number, value, shared)) {
        apiPostError(NATERR_READ, cf->dataFile.name);
        touch = false;
      } else if (old > 0) {
        // The item is freed only after the slot has stopped pointing to it.
        natVldOps()->freeItem(cf, static_cast<uint32_t>(old));
      }
    }
    dmUnlockRange(cf, slotAt, 1);
    if (touch && reuse) natPut32(cf->header, HDR_CHAIN, number);
    return natErrorPending();
  }
  uint8_t* zero = nullptr;
  uint32_t length = dmRecordLength(cf);
  if (!mx_newzero(&zero, length)) return true;
  if (reuse) {
    // Same byte order as chainLink reads: head 300 is stored as 44, 1, 0.
    for (uint32_t i = 0; i < NAT_CHAIN_LINK_SIZE; ++i) zero[i] = static_cast<uint8_t>(head >> (8 * i));
  }
  bool ok = writeBytes(&cf->dataFile, zero, length, dmRecordOffset(cf, number), false);
  mx_free(&zero);
  if (!ok) {
    apiPostError(NATERR_WRITE, cf->dataFile.name);
    return true;
  }
  // The head moves only once the record holding the former head is written; the other order could
  // lose the rest of the chain.
  if (reuse) natPut32(cf->header, HDR_CHAIN, number);
  return false;
}

bool dmDeleteCurrent() {
  if (natErrorPending()) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf || !cf->recordActive || cf->currentRecord == 0) {
    natPostWithContext(NATERR_NO_RECORD, "Delete");
    return true;
  }
  dmRefreshCounters(cf);
  if (!dmRemoveRecord(false)) {
    uint32_t used = natGet32(cf->header, HDR_USED);
    // Stays at 0 instead of wrapping when the counter is already too low.
    natPut32(cf->header, HDR_USED, used ? used - 1 : 0);
    dmWriteCounters(cf);
  }
  // The current record is given up even if the removal failed.
  cf->currentRecord = 0;
  cf->recordActive = false;
  cf->recordChanged = true;
  return natErrorPending();
}

// The order of the tests matters: a saved original is reported ahead of an empty or changed
// record.
int dmRecordStatus(int32_t file) {
  DM_FILE_T* cf = dmFileFor(file);
  if (!cf || !cf->recordActive) return NAT_STATUS_NONE;
  if (cf->originalSaved) return NAT_STATUS_SAVED_COPY;
  if (dmRecordEmpty(cf, cf->recordBuffer)) return NAT_STATUS_EMPTY;
  return cf->recordChanged ? NAT_STATUS_CHANGED : NAT_STATUS_UNCHANGED;
}

void dmRelease() {
  if (dmSel.cfile) releaseRecord(dmSel.cfile);
}

void dmClearRecord(int32_t file) {
  DM_FILE_T* cf = dmFileFor(file);
  if (!cf) cf = dmSel.cfile && dmSel.file == file ? dmSel.cfile : nullptr;
  if (!cf) return;
  // Comes before the flags are reset below, because the undo hook depends on them.
  releaseRecord(cf);
  uint32_t length = dmRecordLength(cf);
  std::memset(cf->recordBuffer, ' ', length);
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    // Offsets count from 1: offset 10 with length 4 covers bytes 9 to 12 and needs a record of at
    // least 13 bytes. Fields that do not fit are left as spaces.
    if (!d.length || d.offset < 1 || d.offset - 1u + d.length > length) continue;
    uint8_t* p = cf->recordBuffer + d.offset - 1;
    if (d.type == NAT_NUMERIC || d.type == NAT_DATE) {
      std::memset(p, 0, d.length);
      p[0] = 16;
    } else if (d.type == NAT_TEXT || d.type == NAT_BINARY) {
      std::memset(p, 0, d.length);
    }
  }
  cf->currentRecord = 0;
  cf->recordActive = false;
  cf->recordChanged = false;
  cf->lastIndex = 0;
  cf->keyOnly = false;
  // Together with the full index map below, this keeps dmSaveOriginal from copying a blank record
  // as if it were an original.
  cf->originalSaved = true;
  cf->touchedIndexes = 0xFFFF;
}

// Must be called before the selected field changes, because it copies the buffer as it stands. One
// copy serves until the record is released or loaded again.
void dmSaveOriginal() {
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf) return;
  uint16_t map = cf->fieldIndexMap[dmSel.field];
  // A copy is made only when the field belongs to an index not yet touched: map 6 with touched 2
  // leaves 4, so the record is copied; with touched 6 nothing is left.
  if (cf->recordActive && !cf->originalSaved && (map & ~cf->touchedIndexes)) {
    if (!mx_new(&cf->originalRecordBuffer, dmRecordLength(cf)))
      sysFatalError("Dmzisdel", __LINE__, "originalRecordBuffer != NULL");
    std::memcpy(cf->originalRecordBuffer, cf->recordBuffer, dmRecordLength(cf));
    cf->originalSaved = true;
  }
  cf->touchedIndexes |= map;
}

void dmSetFileMode(DM_FILE_T* cf, uint8_t mode) { cf->header[HDR_MODE] = mode; }
