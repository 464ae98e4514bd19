// NUMBER values of numeric and date fields (and the record number, field 0).
#include <cstring>

#include "datetime.h"
#include "dbapi.h"
#include "mxlocale.h"
#include "natprivate.h"

namespace {
// Reads and writes packed numeric and date fields of the record buffer as NUMBER values, with
// field 0 as the record number. Both functions select the table and field first and return true on
// failure. A write also saves the original record, calls the undo hook and marks the record
// changed, but only when the stored bytes really differ.
enum : uint32_t { NUMBER_FIELD_LIMIT = 12 };  // packed fields of fewer bytes hold a NUMBER
enum : int64_t { DATE_4_STATE_FIRST = 1, DATE_4_STATE_LAST = 36524 };

// The length limit also keeps a value within the packed buffer of dmPutNumber.
bool holdsNumber(const NAT_FIELD_T& d) { return d.type != NAT_ASCII && d.length < NUMBER_FIELD_LIMIT; }
}  // namespace

bool dmGetNumber(int32_t file, uint32_t field, NUMBER_T* out) {
  numClear(out);
  if (dmSelect(file, field)) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (field == 0) {
    numFromUInt(cf->currentRecord, out);
    return false;
  }
  const NAT_FIELD_T& d = dmSel.desc;
  if (!holdsNumber(d)) {
    apiPostError(NATERR_NOT_NUMERIC, nullptr);
    return true;
  }
  numFromBCD(cf->recordBuffer + d.offset - 1, d.length, d.fraction, out);
  if (natErrorPending()) return true;
  if (d.type == NAT_DATE && localeFormats.date4State) {
    int64_t day = 0;
    numToBigInt(out, &day);
    if (day >= DATE_4_STATE_FIRST && day <= DATE_4_STATE_LAST) {
      apiPostError(NATERR_DATE_4_STATE, cf->tableName);
      return true;
    }
  }
  return false;
}

bool dmPutNumber(int32_t file, uint32_t field, const NUMBER_T* value) {
  if (dmSelect(file, field)) return true;
  DM_FILE_T* cf = dmSel.cfile;
  // A buffer filled from a key alone is completed first, as a later load would overwrite the new
  // value.
  if (cf->keyOnly && cf->recordActive && dmLoadRecord()) return true;
  if (field == 0) {
    int64_t n = 0;
    numToBigInt(value, &n);
    if (n < 0) n = 0;
    if (n > NAT_FIND_LAST) n = NAT_FIND_LAST;
    // An active record whose original is already saved keeps its number, and the call still
    // reports success.
    if (cf->recordActive && cf->originalSaved) return false;
    if (static_cast<uint32_t>(n) != cf->currentRecord) {
      cf->currentRecord = static_cast<uint32_t>(n);
      // The buffer no longer belongs to the record with the new number.
      cf->recordActive = false;
      cf->recordChanged = true;
    }
    return false;
  }
  const NAT_FIELD_T& d = dmSel.desc;
  if (!holdsNumber(d)) {
    apiPostError(NATERR_NOT_NUMERIC, nullptr);
    return true;
  }
  NUMBER_T v = *value;
  if (d.type == NAT_DATE) dateFixCentury(&v);
  uint8_t packed[NUMBER_FIELD_LIMIT];
  numToBCD(packed, &v, d.length, d.fraction);
  if (natErrorPending()) return true;  // the field keeps its bytes
  uint8_t* at = cf->recordBuffer + d.offset - 1;
  if (std::memcmp(at, packed, d.length) == 0) return false;
  // The original and the undo state must be taken before the bytes below are replaced.
  if (cf->fieldIndexMap[field]) dmSaveOriginal();
  if (dmUndoHook && file != -1) dmUndoHook(file, NAT_UNDO_FIELD);
  std::memcpy(at, packed, d.length);
  cf->recordChanged = true;
  return false;
}
