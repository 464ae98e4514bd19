// The record layer of an open table: finds by index or physical order,
// saves as insert or update, deletes, clears and rereads, with the lock
// retry of every engine call and the record identity kept in field 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "btrops.h"

namespace {
// Carries out finds, saves, deletes and clears on an open table's single record buffer and keeps
// the table's flags in step with the engine's position. A find picks an engine operation from a
// table by find mode and by what is known of the current record, runs it through recordCall, and
// then marks the record active, which also fetches its position. That position serves as the
// record identity, as input for direct reads and as the tail of some keys. A save updates when the
// table is positioned and inserts otherwise. Functions that only need to move or lock the engine
// read into scratch memory so that pending edits survive.
enum : int32_t { RECORD_GONE_RETRIES = 100, POSITION_BYTES = 4, RM_BLOCK_POSITION = 41 };

// Find-mode columns: key search, step from the current record, no key value.
const uint16_t KEY_OPERATIONS[3][5] = {
    {BOP_GET_LESS, BOP_GET_LESS_OR_EQUAL, BOP_GET_EQUAL, BOP_GET_GREATER_OR_EQUAL, BOP_GET_GREATER},
    {BOP_GET_PREVIOUS, BOP_GET_LESS_OR_EQUAL, BOP_GET_EQUAL, BOP_GET_GREATER_OR_EQUAL, BOP_GET_NEXT},
    {BOP_GET_LAST, BOP_GET_LAST, BOP_GET_EQUAL, BOP_GET_FIRST, BOP_GET_FIRST},
};
// Physical order: from the record position, no record position.
const uint16_t STEP_OPERATIONS[2][5] = {
    {BOP_STEP_PREVIOUS, BOP_GET_DIRECT, BOP_GET_DIRECT, BOP_GET_DIRECT, BOP_STEP_NEXT},
    {BOP_STEP_LAST, BOP_STEP_LAST, BOP_GET_DIRECT, BOP_STEP_FIRST, BOP_STEP_FIRST},
};
// Selects the first subscript of KEY_OPERATIONS; the find mode is the second, from LT to GT. GT
// thus becomes Get Greater in a search, Get Next in a step and Get First without a key value.
enum { COLUMN_SEARCH = 0, COLUMN_STEP = 1, COLUMN_NO_VALUE = 2 };

const uint8_t* clientOf(const BTR_TABLE_T* t) { return t->connection ? t->connection->client : nullptr; }

uint32_t get32(const uint8_t* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
// Writes the lowest byte first on every platform, matching get32: 0x01020304 is stored as 04 03 02
// 01.
void put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The lock bias of a read inside a transaction.
uint16_t readBias(const BTR_TABLE_T* t) {
  BTR_CONFIG_T* c = mxbtrConfig();
  // Inside a transaction the bias is withheld only when the file mode has the no-lock bits and
  // lockReadonly is off.
  if (!t->inTransaction || !c) return 0;
  return (c->lockReadonly || !(t->fileMode & BTR_FMODE_NO_LOCK_BITS)) ? c->lockBias : 0;
}

// One engine call on the table's record buffer, repeated while the record or
// file is in use (until the lock time-out, then -1 with 4106 posted); a
// record longer than the buffer grows the buffer once and is read again.
int16_t recordCall(BTR_TABLE_T* t, uint16_t operation, uint16_t length, int8_t keyNumber) {
  BTR_TABLE_DEF_T& d = t->def;
  int32_t deadline;
  // The call with 0 sets up the deadline once, before the loop; the calls with 1 after a locked
  // status then measure against it, so retries do not extend the time-out.
  mxbtrLockWait(&deadline, 0);
  bool grown = false;
  for (;;) {
    // The engine replaces the length with the number of bytes it returned, so it has to be set
    // again for each attempt.
    uint16_t n = std::min<int32_t>(length, d.bufferLength);
    int16_t status = mxbtrCall(operation, t->positionBlock, d.recordBuffer, &n, t->keyBuffer, keyNumber, clientOf(t));
    // Growing makes sense only when the whole buffer was offered; a save with a shorter length
    // gets its status back instead. 65535 is the largest length a 16-bit count can carry, so there
    // is no second step.
    if (status == BST_DATA_SHORT && !grown && d.bufferLength < 65535 && length == d.bufferLength) {
      grown = true;
      uint8_t* bigger = nullptr;
      if (!mxbtrAllocFor(&bigger, 65535, "mxbtrRecordFind")) return -1;
      std::memcpy(bigger, d.recordBuffer, static_cast<size_t>(d.bufferLength));
      mxbtrFree(&d.recordBuffer);
      d.recordBuffer = bigger;
      d.bufferLength = 65535;
      // The fields' data pointers referred to the buffer just freed and must be set to the new one
      // before a field is used.
      mxbtrFieldDataBind(t);
      length = 65535;
      continue;
    }
    if (status != BST_RECORD_LOCKED && status != BST_FILE_LOCKED) return status;
    if (mxbtrLockWait(&deadline, 1) != 0) return -1;
  }
}

// Get Position of the engine's current record into *position.
int16_t getPosition(BTR_TABLE_T* t, uint32_t* position) {
  uint8_t answer[POSITION_BYTES] = {};
  uint16_t n = sizeof answer;
  // A local key buffer keeps the key held in t->keyBuffer from being overwritten.
  uint8_t key[BTR_KEY_BUFFER];
  int16_t status = mxbtrCall(BOP_GET_POSITION, t->positionBlock, answer, &n, key, 0, clientOf(t));
  if (status == 0) *position = get32(answer);
  return status;
}

bool fieldHoldsValue(const BTR_FIELD_T& f) { return f.holdsValue || f.assigned; }

// Engine status of a failed find to the runtime's error.
void findFailure(BTR_TABLE_T* t, int16_t status, int32_t mode) {
  switch (status) {
    case BST_KEY_NOT_FOUND:
      mxbtrLogFindFailure(t, status);
      ldrPostError(BTRERR_RECORD_NOT_FOUND, nullptr);
      break;
    case BST_BAD_KEY: mxbtrTablePostError(t, BTRERR_INDEX_NO_SEGMENTS, nullptr); break;
    case BST_END_OF_FILE:
      // The engine reports both ends of the file with one status, so the direction of the find
      // decides: LT and LE ran off the beginning, the other modes off the end.
      ldrPostError(mode == BTR_FIND_LT || mode == BTR_FIND_LE ? BTRERR_BEGINNING_OF_FILE : BTRERR_END_OF_FILE, nullptr);
      break;
    case BST_RECORD_GONE:
      mxbtrLogFindFailure(t, status);
      ldrPostError(BTRERR_RECORD_NOT_FOUND, nullptr);
      break;
    case BST_DEADLOCK: ldrPostError(BTRERR_DEADLOCK, mxbtrTableName(t)); break;
    default: mxbtrStatusPost(status, "mxbtrRecordFind", mxbtrTableName(t)); break;
  }
}

struct FIND_T {
  BTR_TABLE_T* t;
  int32_t index;
  int32_t mode;      // the caller's mode
  uint16_t bias;
};

// The index path: the engine status of the find (-1: error posted).
int16_t keyFind(FIND_T& f) {
  BTR_TABLE_T* t = f.t;
  BTR_TABLE_DEF_T& d = t->def;
  BTR_INDEX_T& x = d.indexes[f.index];
  int8_t keyNumber = static_cast<int8_t>(x.keyNumber);
  // These three decide the row of KEY_OPERATIONS: whether a segment has a value, whether a segment
  // was assigned since the record was read, and whether there is a record to step from.
  bool hasValue = false, keyChanged = false, active = t->active;
  // Segments count from 1. An assigned field 0 counts as a key change only with recnumSupport;
  // otherwise the block below deals with it.
  for (int32_t s = 1; s <= x.segmentCount; ++s) {
    int32_t field = x.segments[s].field;
    if (field < 0 || field > d.fieldCount) continue;
    const BTR_FIELD_T& F = d.fields[field];
    if (fieldHoldsValue(F)) hasValue = true;
    if (F.assigned && (field != 0 || t->recnumSupport)) keyChanged = true;
  }
  mxbtrKeyBuild(t, d.recordBuffer, t->keyBuffer, f.index);
  bool repositioned = false;
  if (x.identityAppended && !t->recnumSupport && d.fields[0].assigned) {
    // The record that field 0 names: when its key is the buffer's key, the
    // find steps from that very record.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(d.bufferLength, 4)));
    // The direct read takes the position in the first four bytes of its data buffer. Scratch
    // memory is used because the record buffer still holds the values being searched for.
    put32(scratch.data(), t->recordPosition);
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(scratch.size(), 65535));
    int16_t status = mxbtrCall(BOP_GET_DIRECT, t->positionBlock, scratch.data(), &n, t->keyBuffer, keyNumber,
                               clientOf(t));
    std::vector<uint8_t> built(static_cast<size_t>(t->keyLength));
    mxbtrKeyBuild(t, d.recordBuffer, built.data(), f.index);
    // The appended identity is not part of the engine's own key, so it is left out of the
    // comparison: a 14-byte key with a 4-byte field 0 is compared over 10 bytes.
    int32_t engineKey = x.keyLength - d.fields[0].length;
    if (status == 0 && engineKey >= 0 && engineKey <= t->keyLength &&
        std::memcmp(built.data(), t->keyBuffer, static_cast<size_t>(engineKey)) == 0) {
      // Setting these four together leads to COLUMN_STEP below without another reposition, since
      // the engine already stands on the record through this key.
      hasValue = true;
      keyChanged = false;
      active = true;
      repositioned = true;
      t->currentKey = keyNumber;
    }
    // The direct read returned the found record's key in keyBuffer, so the search key has to be
    // built again whether or not the records matched.
    mxbtrKeyBuild(t, d.recordBuffer, t->keyBuffer, f.index);
  }
  // Stepping needs an unchanged key, an active record and an engine position on this index. The
  // reposition is tried only when the current key differs, and if it fails the find falls back to
  // a key search.
  int column = COLUMN_SEARCH;
  if (!hasValue)
    column = COLUMN_NO_VALUE;
  else if (!keyChanged && active &&
           (repositioned || t->currentKey == keyNumber || mxbtrRecordReposition(t, keyNumber) == 0))
    column = COLUMN_STEP;
  int32_t mode = f.mode;
  // The engine cannot see the appended identity, so a strict comparison would skip records that
  // share the visible key. GT therefore becomes GE, and LT with an assigned field 0 becomes LE.
  // Without recnumSupport and with position 0, LE turns back into LT, because no record has an
  // identity below it: LT goes to LE and then to LT again.
  if (x.identityAppended && column == COLUMN_SEARCH) {
    if (mode == BTR_FIND_GT) mode = BTR_FIND_GE;
    if (mode == BTR_FIND_LT && d.fields[0].assigned) mode = BTR_FIND_LE;
    if (!t->recnumSupport && mode == BTR_FIND_LE && t->recordPosition == 0) mode = BTR_FIND_LT;
  }
  uint16_t operation = KEY_OPERATIONS[column][mode];
  uint16_t length = static_cast<uint16_t>(d.bufferLength);
  // The record in question is the current one, so it is read again by position instead of being
  // searched for by key.
  if (column == COLUMN_STEP && (mode == BTR_FIND_LE || (mode == BTR_FIND_GE && x.identityAppended))) {
    operation = BOP_GET_DIRECT;
    put32(d.recordBuffer, t->recordPosition);
  }
  int16_t status = recordCall(t, static_cast<uint16_t>(operation + f.bias), length, keyNumber);
  // The caller's mode is tested, not the adjusted one: a GT that was turned into GE still ends
  // with end of file, while a true GE settles for the last record.
  if (status == BST_END_OF_FILE && f.mode == BTR_FIND_GE)
    status = recordCall(t, static_cast<uint16_t>(BOP_GET_LAST + f.bias), length, keyNumber);
  if (status == 0) t->currentKey = keyNumber;
  return status;
}

// The physical-order path (no identity index).
int16_t positionFind(FIND_T& f) {
  BTR_TABLE_T* t = f.t;
  BTR_TABLE_DEF_T& d = t->def;
  uint16_t length = static_cast<uint16_t>(d.bufferLength);
  int32_t mode = f.mode;
  // Row 0 of STEP_OPERATIONS starts from a known record; row 1 starts from an end of the file.
  int column = t->notEmpty && t->recordPosition != 0 ? 0 : 1;
  bool stepDirect = false;
  // LT and GT can step at once when the engine still stands on the wanted record. An assigned
  // field 0 may name another record, so the engine's position is then compared with recordPosition
  // first.
  if (column == 0 && (mode == BTR_FIND_LT || mode == BTR_FIND_GT) && t->active) {
    uint32_t engineAt = 0;
    stepDirect = !d.fields[0].assigned ||
                 (getPosition(t, &engineAt) == 0 && engineAt == t->recordPosition);
  }
  int16_t status = 0;
  if ((column == 0 || mode == BTR_FIND_EQ) && !stepDirect) {
    // put32 overwrites the start of the record buffer with the position; the saved bytes go back
    // if the direct read fails.
    uint8_t kept[8];
    std::memcpy(kept, d.recordBuffer, sizeof kept);
    put32(d.recordBuffer, t->recordPosition);
    status = recordCall(t, static_cast<uint16_t>(BOP_GET_DIRECT + f.bias), length, -1);
    // LE, EQ and GE are satisfied by the record itself. LT and GT needed this read only to place
    // the engine, and go on to step from it.
    if (status == 0 && (mode == BTR_FIND_LE || mode == BTR_FIND_EQ || mode == BTR_FIND_GE)) return 0;
    if (status != 0) {
      if (status == -1) return -1;
      std::memcpy(d.recordBuffer, kept, sizeof kept);
      // The named record cannot be reached, so the step starts from an end of the file instead: GT
      // then takes Step First and LT takes Step Last.
      column = 1;
    }
  }
  // EQ has no neighbour to fall back on, so the status of its direct read stands.
  if (mode != BTR_FIND_EQ)
    status = recordCall(t, static_cast<uint16_t>(STEP_OPERATIONS[column][mode] + f.bias), length, 0);
  if (status == BST_END_OF_FILE && f.mode == BTR_FIND_GE)
    status = recordCall(t, static_cast<uint16_t>(BOP_STEP_LAST + f.bias), length, 0);
  return status;
}
}  // namespace

// With identityField zero this depends on recnumSupport alone; when that is off too, field 0 has
// no bytes in the record and its value comes from recordPosition.
bool mxbtrHasIdentityColumn(const BTR_TABLE_T* t) { return t->recnumSupport && !t->identityField; }

// Old files have the two 16-bit halves exchanged: position 0x00010002 gives identity 0x00020001.
// The swap is its own inverse, so mxbtrIdentityToPosition does the same.
int32_t mxbtrPositionToIdentity(const BTR_TABLE_T* t, uint32_t p) {
  if (t->oldFile) p = (p >> 16) | (p << 16);
  return static_cast<int32_t>(p);
}

uint32_t mxbtrIdentityToPosition(const BTR_TABLE_T* t, int32_t identity) {
  uint32_t p = static_cast<uint32_t>(identity);
  return t->oldFile ? (p >> 16) | (p << 16) : p;
}

void mxbtrErrorDrop() {
  uint16_t number;
  char text[512];
  ldrPopError(&number, text);
}

// Lays the segments end to end in index order, each preceded by a null byte where the segment asks
// for one. A 4-byte field with an indicator followed by a 10-byte field without one takes byte 0,
// bytes 1 to 4 and bytes 5 to 14. If a segment does not fit, building stops and the key keeps the
// segments written so far.
void mxbtrKeyBuild(BTR_TABLE_T* t, const uint8_t* record, uint8_t* key, int32_t index) {
  BTR_TABLE_DEF_T& d = t->def;
  if (index < 0 || index > d.indexCount || !d.indexes) return;
  const BTR_INDEX_T& x = d.indexes[index];
  int32_t at = 0, room = t->keyLength;
  for (int32_t s = 1; s <= x.segmentCount; ++s) {
    const BTR_SEGMENT_T& g = x.segments[s];
    if (g.field < 0 || g.field > d.fieldCount) continue;
    const BTR_FIELD_T& F = d.fields[g.field];
    if (g.nullIndicator && at < room) key[at++] = F.isNull ? 1 : 0;
    // The identity is not stored in the record here, so the four position bytes are taken from the
    // table.
    if (g.field == 0 && !mxbtrHasIdentityColumn(t) && !t->identityField) {
      if (at + POSITION_BYTES > room) return;
      put32(key + at, t->recordPosition);
      at += POSITION_BYTES;
      continue;
    }
    // The sum is made in 64 bits so that a large offset and length cannot overflow and pass the
    // test.
    if (F.offset < 0 || F.length < 0 || int64_t{F.offset} + F.length > d.bufferLength || at + F.length > room) return;
    std::memcpy(key + at, record + F.offset, static_cast<size_t>(F.length));
    at += F.length;
  }
}

// Places the engine on recordPosition through the given key without touching the record buffer,
// but keyBuffer is overwritten. The scratch size is at least 4 so the position fits. Failure posts
// no error; callers go by the result.
int32_t mxbtrRecordReposition(BTR_TABLE_T* t, int32_t keyNumber) {
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(t->def.bufferLength, 4)));
  put32(scratch.data(), t->recordPosition);
  uint16_t n = static_cast<uint16_t>(std::min<size_t>(scratch.size(), 65535));
  int16_t status = mxbtrCall(BOP_GET_DIRECT, t->positionBlock, scratch.data(), &n, t->keyBuffer,
                             static_cast<int8_t>(keyNumber), clientOf(t));
  if (status != 0) return -1;
  t->currentKey = static_cast<int16_t>(keyNumber);
  return 0;
}

// Turns the record just read into the current one. It resets the field flags before it asks for
// the position, so a caller that may have to undo this, as mxbtrRecordFind does, must save them
// beforehand.
uint16_t mxbtrRecordMarkActive(BTR_TABLE_T* t) {
  BTR_TABLE_DEF_T& d = t->def;
  t->positioned = t->active = t->notEmpty = 1;
  t->changed = t->cleared = 0;
  for (int32_t i = 0; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    f.assigned = 0;
    f.holdsValue = 1;
    // The null indicator is the byte just before the field's data; the comparison with the buffer
    // start makes sure that such a byte exists.
    f.isNull = d.trueNull && f.nullable && f.data && f.data > d.recordBuffer && f.data[-1] != 0;
  }
  uint32_t position = 0;
  // The engine call is skipped once the position block is known to hold the position, which saves
  // one call per record.
  if (t->recnumMethod != BTR_RECNUM_POSITION_BLOCK) {
    int16_t status = getPosition(t, &position);
    if (status != 0) {
      mxbtrStatusPost(status, "mxbtrRecordMarkActive", mxbtrTableName(t));
      return ldrLastError();
    }
  }
  uint32_t block = get32(t->positionBlock + RM_BLOCK_POSITION);
  // The first record settles the method: if the block agrees with Get Position, the block alone is
  // read from then on, otherwise each record is asked for.
  if (t->recnumMethod == BTR_RECNUM_AUTO_CONFIG) {
    t->recnumMethod = block == position ? BTR_RECNUM_POSITION_BLOCK : BTR_RECNUM_GET_POSITION;
  } else if (t->recnumMethod == BTR_RECNUM_DOUBLE_CHECK && block != position) {
    mxbtrTablePostError(t, BTRERR_POSITION_MISMATCH, nullptr);
    return BTRERR_POSITION_MISMATCH;
  }
  t->recordPosition = t->recnumMethod == BTR_RECNUM_GET_POSITION ? position : block;
  return 0;
}

// Returns 0 with the record active, or the last error with the buffer, field flags and edit state
// as before the call and no current record.
uint16_t mxbtrRecordFind(BTR_TABLE_T* t, int32_t index, int32_t mode) {
  BTR_TABLE_DEF_T& d = t->def;
  if (mode < BTR_FIND_LT || mode > BTR_FIND_GT || !d.recordBuffer || !d.fields || !d.indexes || !t->keyBuffer) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "mxbtrRecordFind");
    return BTRERR_BAD_ARGUMENT;
  }
  // A negative index is a field number: -3 becomes the mainIndex of field 3, and a field without
  // one is an error.
  if (index < 0) {
    int32_t field = -index;
    if (field > d.fieldCount) {
      char text[64];
      std::snprintf(text, sizeof text, "[%s,%d]", mxbtrTableName(t), field);
      ldrPostError(BTRERR_FIELD_NUMBER, text);
      return BTRERR_FIELD_NUMBER;
    }
    if (d.fields[field].mainIndex <= 0) {
      ldrPostError(BTRERR_NO_MAIN_INDEX, d.fields[field].name ? d.fields[field].name : "");
      return BTRERR_NO_MAIN_INDEX;
    }
    index = d.fields[field].mainIndex;
  }
  if (index > d.indexCount) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "mxbtrRecordFind");
    return BTRERR_BAD_ARGUMENT;
  }
  if (index > 0 && d.indexes[index].segmentCount == 0) {
    mxbtrTablePostError(t, BTRERR_INDEX_NO_SEGMENTS, nullptr);
    return BTRERR_INDEX_NO_SEGMENTS;
  }
  FIND_T f{t, index, mode, readBias(t)};
  // Index 0 is searched as a key only when the table has recnumSupport; otherwise it means
  // physical order.
  bool keyPath = index > 0 || t->recnumSupport;
  // Both find paths write into the record buffer even when they fail, so its contents are kept for
  // the failure branch.
  std::vector<uint8_t> before(d.recordBuffer, d.recordBuffer + d.bufferLength);
  // The field flags and the edit state, which marking a record active resets.
  struct FLAGS_T { uint8_t assigned, holdsValue, isNull; };
  std::vector<FLAGS_T> flags(static_cast<size_t>(d.fieldCount + 1));
  for (int32_t i = 0; i <= d.fieldCount; ++i) flags[i] = {d.fields[i].assigned, d.fields[i].holdsValue, d.fields[i].isNull};
  uint8_t changed = t->changed, cleared = t->cleared, notEmpty = t->notEmpty;
  int16_t status = 0;
  for (int32_t tries = 0;; ++tries) {
    status = keyPath ? keyFind(f) : positionFind(f);
    if (status != 0) break;
    // Remembers the last error from before the call, so an old "record gone" error is not mistaken
    // for a new one.
    uint16_t before43 = ldrLastError();
    if (mxbtrRecordMarkActive(t) == 0) return 0;
    // The record vanished between the read and the request for its position. The error is dropped
    // and the find is run again, at most 100 times; after that the error stands.
    if (ldrLastError() == BTR_STATUS_BASE + BST_RECORD_GONE && before43 != ldrLastError() && tries < RECORD_GONE_RETRIES) {
      mxbtrErrorDrop();
      continue;
    }
    status = -1;
    break;
  }
  // A failed find leaves the buffer as it was, and no current record.
  if (static_cast<int32_t>(before.size()) <= d.bufferLength) std::memcpy(d.recordBuffer, before.data(), before.size());
  // A failed mark has already reset these flags. Putting them back keeps the values the program
  // assigned valid for another find or a save.
  for (int32_t i = 0; i <= d.fieldCount; ++i) {
    d.fields[i].assigned = flags[i].assigned;
    d.fields[i].holdsValue = flags[i].holdsValue;
    d.fields[i].isNull = flags[i].isNull;
  }
  t->changed = changed;
  t->cleared = cleared;
  t->notEmpty = notEmpty;
  t->positioned = t->active = 0;
  t->currentKey = -1;
  // A status of -1 means that the error is already posted; translating it again would post a
  // second one.
  if (status != -1) findFailure(t, status, mode);
  return ldrLastError();
}

// Leaves the buffer and the field flags alone, so what remains can be saved, and without a
// position that save is an insert.
void mxbtrRecordUnposition(BTR_TABLE_T* t) {
  t->positioned = t->active = 0;
  t->currentKey = -1;
}

void mxbtrFieldNullApply(BTR_TABLE_T* t, BTR_FIELD_T* f) {
  if (t->def.trueNull && f->nullable && f->data && f->data > t->def.recordBuffer) f->data[-1] = f->isNull ? 1 : 0;
}

void mxbtrFieldMarkAssigned(BTR_TABLE_T* t, BTR_FIELD_T* f) {
  BTR_TABLE_DEF_T& d = t->def;
  f->assigned = f->holdsValue = 1;
  // Dependent fields are marked directly, without following their own dependents, so circular
  // lists cannot recurse.
  for (int32_t i = 0; i < f->dependentCount && f->dependents; ++i) {
    int32_t k = f->dependents[i];
    if (k >= 0 && k <= d.fieldCount) d.fields[k].assigned = d.fields[k].holdsValue = 1;
  }
  t->changed = t->notEmpty = 1;
  t->cleared = 0;
}

void mxbtrRecordClear(BTR_TABLE_T* t) {
  BTR_TABLE_DEF_T& d = t->def;
  if (d.recordBuffer) std::memset(d.recordBuffer, 0, static_cast<size_t>(d.bufferLength));
  for (int32_t i = 0; d.fields && i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    // An identity that lives outside the record has no bytes to empty; setting recordPosition to 0
    // below clears it.
    bool identity = i == 0 && !mxbtrHasIdentityColumn(t) && !t->identityField;
    // Nullable dates in a true-null table and timestamps start out as null; other fields start as
    // empty values.
    if ((d.trueNull && f.nullable && f.mxType == MXT_DATE) || f.btrType == BT_TIMESTAMP) {
      f.isNull = 1;
      mxbtrFieldNullApply(t, &f);
    } else if (!identity) {
      f.isNull = 0;
      mxbtrFieldEmpty(t, &f);
      mxbtrFieldNullApply(t, &f);
    }
    f.assigned = f.holdsValue = 0;
  }
  t->recordPosition = 0;
  t->currentKey = -1;
  t->positioned = t->changed = t->notEmpty = t->active = 0;
  t->cleared = 1;
}

uint16_t mxbtrFileStatusStore(BTR_TABLE_T* t) {
  BTR_TABLE_DEF_T& d = t->def;
  // The copies were sized for the table at the last store; a buffer grown
  // since (a longer record) or a changed field list needs new ones.
  if (t->savedTable && t->savedTable->def.bufferLength != d.bufferLength) mxbtrFree(&t->savedData);
  if (t->savedTable && t->savedTable->def.fieldCount != d.fieldCount) mxbtrFree(&t->savedFields);
  // Copies that still fit are reused, so repeated stores allocate nothing. If one allocation fails
  // all three are released, and a later restore does nothing.
  bool ok = (t->savedTable || mxbtrAllocFor(&t->savedTable, sizeof(BTR_TABLE_T), "mxbtrFileStatusStore, File")) &&
            (t->savedFields ||
             mxbtrAllocFor(&t->savedFields, sizeof(BTR_FIELD_T) * static_cast<size_t>(d.fieldCount + 1),
                           "mxbtrFileStatusStore, Fields")) &&
            (t->savedData ||
             mxbtrAllocFor(&t->savedData, static_cast<size_t>(d.bufferLength), "mxbtrFileStatusStore, Data"));
  if (!ok) {
    mxbtrFileStatusFree(t);
    return BTRERR_OUT_OF_MEMORY;
  }
  // A plain copy of the structure: its pointers are the table's own, so they must not be freed or
  // followed as if they were separate data.
  std::memcpy(t->savedTable, t, sizeof(BTR_TABLE_T));
  std::memcpy(t->savedFields, d.fields, sizeof(BTR_FIELD_T) * static_cast<size_t>(d.fieldCount + 1));
  std::memcpy(t->savedData, d.recordBuffer, static_cast<size_t>(d.bufferLength));
  return 0;
}

void mxbtrFileStatusRestore(BTR_TABLE_T* t) {
  if (!t->savedTable || !t->savedFields || !t->savedData) return;
  BTR_TABLE_DEF_T& d = t->def;
  const BTR_TABLE_T& s = *t->savedTable;
  // The record state and the field flags come back; what the table owns
  // stays its own (the copies hold the same pointers).
  if (s.def.fieldCount == d.fieldCount && s.def.bufferLength == d.bufferLength) {
    for (int32_t i = 0; i <= d.fieldCount; ++i) {
      BTR_FIELD_T& f = d.fields[i];
      const BTR_FIELD_T& g = t->savedFields[i];
      f.assigned = g.assigned;
      f.holdsValue = g.holdsValue;
      f.isNull = g.isNull;
    }
    std::memcpy(d.recordBuffer, t->savedData, static_cast<size_t>(d.bufferLength));
  }
  // The record state returns even when the field count or buffer length has changed, in which case
  // the flags and data above are left alone.
  t->recordPosition = s.recordPosition;
  t->positioned = s.positioned;
  t->changed = s.changed;
  t->notEmpty = s.notEmpty;
  t->active = s.active;
  t->cleared = s.cleared;
  t->currentKey = -1;
  // The engine has moved on since the store, so it is placed on the saved record again. If that
  // fails, currentKey stays -1 and a later indexed find has to reposition for itself.
  if (s.currentKey >= 0 && t->positioned) mxbtrRecordReposition(t, s.currentKey);
}

void mxbtrFileStatusFree(BTR_TABLE_T* t) {
  mxbtrFree(&t->savedTable);
  mxbtrFree(&t->savedFields);
  mxbtrFree(&t->savedData);
}

// Reads the current record again with the lock bias of the running transaction, discarding the
// data so that edits in the record buffer stay. Returns the engine status, or 0 when there is
// nothing to read.
int16_t mxbtrRecordRereadLocked(BTR_TABLE_T* t) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c) return 0;
  int32_t type = mxbtrTransactionTypeGet();
  uint16_t bias = 0;
  if (type == BTR_TXN_EXCLUSIVE)
    bias = c->lockBias;
  else if (t->inTransaction &&
           !(type == BTR_TXN_CONCURRENT && (t->fileMode & BTR_FMODE_NO_LOCK_BITS) && !c->lockReadonly))
    bias = c->lockBias;
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(t->def.bufferLength, 4)));
  uint16_t n = static_cast<uint16_t>(std::min<size_t>(scratch.size(), 65535));
  if (t->positioned) {
    uint32_t position = 0;
    // The position is asked from the engine instead of taken from recordPosition, so the lock
    // falls on the record the engine stands on.
    if (int16_t status = getPosition(t, &position)) return status;
    put32(scratch.data(), position);
    int8_t key = static_cast<int8_t>(t->currentKey >= 0 ? t->currentKey : 0);
    return mxbtrCallRetry(static_cast<uint16_t>(BOP_GET_DIRECT + bias), t->positionBlock, scratch.data(), &n,
                          t->keyBuffer, key, clientOf(t));
  }
  // Without a current record an exclusive transaction reads the first record with the bias; other
  // types make no call.
  if (type == BTR_TXN_EXCLUSIVE)
    return mxbtrCallRetry(static_cast<uint16_t>(BOP_STEP_FIRST + bias), t->positionBlock, scratch.data(), &n,
                          t->keyBuffer, 0, clientOf(t));
  return 0;
}

// ---- Operations -------------------------------------------------------------

extern "C" {
void btrRecordFind(int32_t file, int32_t index, int32_t mode) {
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return;
  }
  // A file mode that forbids finds makes the call do nothing, without an error and with the
  // current record unchanged.
  if (t->fileMode & BTR_FMODE_NO_FIND) return;
  mxbtrRecordFind(t, index, mode);
}

// In physical order this reads directly at recordPosition, and with recnumSupport it searches
// index 0 for the identity. Either way a successful reread replaces unsaved edits in the buffer.
void btrFileReread(int32_t file) { btrRecordFind(file, 0, BTR_FIND_EQ); }

int32_t btrFileClear(int32_t file) {
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return BTRERR_FILE_NOT_OPEN;
  }
  mxbtrRecordClear(t);
  return 0;
}

void btrRecordSave(int32_t file) {
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return;
  }
  // Nothing assigned since the last read or save means nothing to write, and no error.
  if (!t->changed) return;
  BTR_TABLE_DEF_T& d = t->def;
  // A date of 0 is not a valid value in a true-null table: such a field must be null or hold a
  // real date, and the first offender stops the save before the engine is called.
  if (d.trueNull) {
    for (int32_t i = 1; i <= d.fieldCount; ++i) {
      BTR_FIELD_T& f = d.fields[i];
      if (f.mxType != MXT_DATE || (f.nullable && f.isNull)) continue;
      NUMBER_T day{};
      if (mxbtrFieldToNumber(t, &f, &day) != 0) return;
      if (ldrNumberToLong(&day) == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "%s.%s", mxbtrTableName(t), f.name ? f.name : "");
        ldrPostError(BTRERR_INVALID_DATE, text);
        return;
      }
    }
  }
  int32_t length = DatalenForSave(t);
  if (length <= 0 || length > d.bufferLength) {
    // An error posted by the length calculation is kept rather than covered by the general one.
    if (!ldrLastError()) mxbtrTablePostError(t, BTRERR_SAVE_LENGTH, "DatalenForSave");
    return;
  }
  int8_t key = static_cast<int8_t>(t->saveKey >= 0 ? t->saveKey : -1);
  BTR_CONFIG_T* c = mxbtrConfig();
  bool update = t->positioned;
  int16_t status;
  // The write may move the engine's position, so the next find by index must reposition before it
  // steps.
  t->currentKey = -1;
  if (update) {
    if (t->fileMode & BTR_FMODE_NO_UPDATE) return;
    // The table, its connection or the configuration may each record an open transaction; one is
    // enough. Outside of them an update needs allowUnlockedUpdates.
    bool inTransaction = t->inTransaction || (t->connection && t->connection->transactionNesting > 0) ||
                         (c && c->transactionDepth > 0);
    if (!(c && c->allowUnlockedUpdates) && !inTransaction) {
      mxbtrTablePostError(t, BTRERR_UNLOCKED_UPDATE, nullptr);
      return;
    }
    status = recordCall(t, BOP_UPDATE, static_cast<uint16_t>(length), key);
  } else {
    if (t->fileMode & BTR_FMODE_NO_INSERT) return;
    status = recordCall(t, BOP_INSERT, static_cast<uint16_t>(length), key);
    // Once the insert has succeeded, the value of field recnumTwo is copied to field recnumOne,
    // and a second call stores it in the new record. If that update fails, the save reports an
    // error although the record is already in the file.
    if (status == 0 && t->recnumTwo && t->recnumOne) {
      NUMBER_T value{};
      mxbtrFieldToNumber(t, &d.fields[t->recnumTwo], &value);
      mxbtrFieldFromNumber(t, &d.fields[t->recnumOne], &value);
      status = recordCall(t, BOP_UPDATE, static_cast<uint16_t>(length), key);
    }
  }
  if (status == -1) return;
  if (status == BST_DUPLICATE) {
    mxbtrTablePostError(t, BTRERR_DUPLICATE_KEY, nullptr);
    return;
  }
  if (status != 0) {
    char text[160];
    std::snprintf(text, sizeof text, update ? "RecordSave (Update %s)" : "RecordSave (Insert %s)", mxbtrTableName(t));
    mxbtrStatusPost(status, text, nullptr);
    return;
  }
  t->positioned = t->active = 1;
  // Clears the changed and assigned flags and fetches the position of the saved record, so a
  // second save without edits does nothing.
  mxbtrRecordMarkActive(t);
  t->currentKey = -1;
}

void btrRecordDelete(int32_t file) {
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return;
  }
  if (!t->active) {
    mxbtrTablePostError(t, BTRERR_NO_ACTIVE_RECORD, nullptr);
    return;
  }
  if (t->fileMode & BTR_FMODE_NO_DELETE) return;
  // A delete needs no record data, hence the length of 0; the engine removes the record it stands
  // on.
  int16_t status = recordCall(t, BOP_DELETE, 0, 0);
  if (status == -1) return;
  if (status != 0) {
    mxbtrStatusPost(status, "RecordDelete", mxbtrTableName(t));
    return;
  }
  ldrSetAttribute(file, 0, 0, MX_FILE_STATUS, 0);
  mxbtrRecordUnposition(t);
  // The deleted record's values remain in the buffer as unsaved data. With changed set and
  // positioned cleared, a save that follows inserts them as a new record.
  t->changed = 1;
  t->currentKey = -1;
  t->recordPosition = 0;
  // Field 0 is set to zero through the ordinary field operation, so the old identity does not
  // outlive the record.
  NUMBER_T zero{};
  btrFieldPutBCD(file, 0, &zero);
}
}
