// Storing a value edited in a GUI form object into its window, with the
// window's checks.
#include <cstring>

#include "datetime.h"
#include "formpriv.h"
#include "mxerror.h"
#include "mxrun.h"
#include "number.h"
#include "valconv.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : uint32_t { NUMBER_BYTES = 12, REAL_BYTES = 8 };

// The check record at a 1-based data-area offset, or null when it lies outside.
const uint8_t* checkRecord(const FORM_FIELD_T* f, uint32_t size) {
  if (f->check < 1 || !prog.data || uint64_t(f->check) - 1 + size > prog.dataSize) return nullptr;
  return prog.data + (f->check - 1);
}

bool blankText(const char* t, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (t[i] != ' ') return false;
  return true;
}

// The text must occur in the check list's zero-terminated text.
bool inCheckList(const FORM_FIELD_T* f, const char* text) {
  if (f->check < 1 || !prog.data || f->check - 1 >= prog.dataSize) return false;
  const char* list = reinterpret_cast<const char*>(prog.data + (f->check - 1));
  size_t room = prog.dataSize - (f->check - 1);
  size_t len = strnlen(list, room);
  if (len == room) return false;   // not terminated inside the data area
  return std::strstr(list, text) != nullptr;
}

// The value below the minimum or above the maximum of the range record.
bool outOfRange(const FORM_FIELD_T* f, int32_t type) {
  if (type == TYPE_REAL) {
    const uint8_t* r = checkRecord(f, 2 * REAL_BYTES);
    if (!r) return false;
    double lo, hi;
    std::memcpy(&lo, r, REAL_BYTES);
    std::memcpy(&hi, r + REAL_BYTES, REAL_BYTES);
    return valReg.real < lo || valReg.real > hi;
  }
  const uint8_t* r = checkRecord(f, 2 * NUMBER_BYTES);
  if (!r) return false;
  NUMBER_T lo, hi, v = valReg.number;
  std::memcpy(&lo, r, NUMBER_BYTES);
  std::memcpy(&hi, r + NUMBER_BYTES, NUMBER_BYTES);
  if (type == TYPE_DATE) {
    dateFixCentury(&v);
    dateFixCentury(&lo);
    dateFixCentury(&hi);
  }
  return numCompare(&v, &lo) == 0 || numCompare(&v, &hi) == 4;   // 0: below, 4: above
}
}  // namespace

int32_t formStoreValue(const char* text) {
  formSelectField();
  FORM_FIELD_T* f = formField(vm.currentField);
  if (errState.pending || !f) return errState.pending ? 1 : 0;
  char value[FORM_TEXT_MAX + DATE_TEXT_SIZE + 1];
  std::strncpy(value, text ? text : "", FORM_TEXT_MAX);
  value[FORM_TEXT_MAX] = 0;
  int32_t type;
  if (f->kind == FORM_KIND_DATE) {
    type = TYPE_DATE;
    // A narrow date window holds a two-digit year.
    if (f->length < 9) {
      NUMBER_T date;
      dateFromText(value, &date);
      if (!errState.pending) dateToTextShortYear(&date, value);
    }
  } else if (f->kind == FORM_KIND_TEXT) {
    type = TYPE_STRING;
  } else {
    type = (f->flags & FORM_HOLDS_REAL) ? TYPE_REAL : TYPE_NUMBER;
  }
  valSetText(value, uint32_t(std::strlen(value)));
  char padded[FORM_TEXT_MAX + 1];
  formPaddedText(padded, f->length);
  valSetText(padded, f->length);
  if (type != TYPE_STRING) valConvert(TYPE_STRING, type);
  formState.checking = (f->flags & FORM_CHECK_STORED) ? 1 : type;
  uint32_t mode = (formState.entryMode & ~3u) | f->flags;
  bool failed = false;
  if (!errState.pending && (mode & FORM_CHECK_MASK) == FORM_CHECK_LIST && !inCheckList(f, value)) {
    error(FORM_ERR_NOT_IN_LIST);
    failed = true;
  }
  if (!errState.pending && (mode & FORM_REQUIRED) && blankText(value, int32_t(std::strlen(value)))) {
    error(FORM_ERR_REQUIRED);
    failed = true;
  }
  if (formState.checking && !errState.pending && (mode & FORM_CHECK_MASK) == FORM_CHECK_RANGE &&
      type != TYPE_STRING && outOfRange(f, type)) {
    error(FORM_ERR_RANGE);
    failed = true;
  }
  formState.checking = 0;
  if (errState.pending) {
    failed = true;
    vmTrapError(formSysint(FSI_TRAP_LINE));
  }
  return failed ? 1 : 0;
}
