// Filling a field with its lowest or highest value, and field names to numbers.
#include <cstdio>
#include <cstring>
#include <string>

#include "builtin.h"
#include "collate.h"
#include "mxerror.h"
#include "mxstr.h"
#include "natfile.h"

namespace {
enum : uint32_t {
  TEXT_PIECE = 255,        // text and binary fields are filled in pieces
  LENGTH_PREFIX = 2,
  HIGHEST_BINARY = 255,
};

// The character that sorts highest in the collating sequence, found once.
int highestCharacter() {
  // A value of -1 means the search has not run yet. Only a strictly higher character replaces the
  // current one, so the lowest code wins among equals.
  static int highest = -1;
  if (highest < 0) {
    highest = 0;
    for (int c = 1; c < 256; ++c)
      if (collateCompareChars(c, highest) > 0) highest = c;
  }
  return highest;
}

void fillText(int32_t file, int32_t field, const NAT_FIELD_T& d, bool lowest) {
  int fill = 0;
  // The lowest fill is a zero byte for every type handled here. The highest is byte 255 for
  // overlap and binary fields and the top collating character for the others.
  if (!lowest) fill = (d.type == NAT_OVERLAP || d.type == NAT_BINARY) ? static_cast<int>(HIGHEST_BINARY) : highestCharacter();
  if (d.type == NAT_ASCII || d.type == NAT_OVERLAP) {
    std::string text(d.length, static_cast<char>(fill));
    // The length is passed explicitly because the lowest fill consists of zero bytes, which would
    // otherwise end the string at once.
    natFieldPutString(file, field, text.c_str(), 0, static_cast<int32_t>(d.length), 0);
    return;
  }
  // Two bytes of the field are not available for data. A field of length 1000 has room for 998
  // bytes, written at 0, 255, 510 and 765, the last piece being 233 long.
  uint32_t room = d.length > LENGTH_PREFIX ? d.length - LENGTH_PREFIX : 0;
  std::string piece(TEXT_PIECE, static_cast<char>(fill));
  for (uint32_t at = 0; at < room && !errState.pending; at += TEXT_PIECE) {
    uint32_t n = room - at < TEXT_PIECE ? room - at : TEXT_PIECE;
    natFieldPutString(file, field, piece.c_str(), static_cast<int32_t>(at), static_cast<int32_t>(n), 0);
  }
}

// Numeric, date and record-number fields: the extreme value as text, with
// length L and decimals P of the field as its attributes give them.
void fillNumber(int32_t file, int32_t field, uint8_t type, bool lowest) {
  int32_t length = natAttributeGetNumeric(file, field, 0, MX_FIELD_LENGTH, 0);
  int32_t decimals = natAttributeGetNumeric(file, field, 0, MX_FIELD_PRECISION, 0);
  if (errState.pending) return;
  int32_t integers = length - decimals;
  if (integers < 0) integers = 0;
  bool negative = lowest && type == NAT_NUMERIC;
  // The minus sign takes the place of one digit: length 6 with 2 decimals gives 9999.99 as the
  // highest value but -999.99 as the lowest.
  if (negative) {
    if (integers > 0) --integers;
    else if (decimals > 0) --decimals;
  }
  // Only the lowest date is made of zeros; every other extreme is made of nines.
  char digit = (field != 0 && type == NAT_DATE && lowest) ? '0' : '9';
  std::string text = negative ? "-" : "";
  text.append(static_cast<size_t>(integers), digit);
  if (decimals > 0) {
    char separator = static_cast<char>(Get_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
    text += separator ? separator : '.';
    if (integers == 0 && negative) text += '0';
    text.append(static_cast<size_t>(decimals), '9');
  }
  NUMBER_T value;
  apiTextToNumber(text.c_str(), &value);
  // Nothing is stored when the text could not be converted.
  if (!errState.pending) natFieldPutBCD(file, field, &value);
}
}  // namespace

void natFieldFill(int32_t file, int32_t field, int32_t mode) {
  // A nonzero result from dmSelect ends the fill; otherwise the selected field's descriptor is in
  // dmSel.
  if (errState.pending || field < 0 || dmSelect(file, static_cast<uint32_t>(field))) return;
  // Copied so that the descriptor stays the same even if the calls below change the shared
  // selection.
  const NAT_FIELD_T d = dmSel.desc;
  bool lowest = mode == 1;
  // The record number has no negative extreme: its lowest value is plain zero, and its highest is
  // built below as for a numeric field.
  if (field == 0 && lowest) {
    NUMBER_T zero;
    numClear(&zero);
    natFieldPutBCD(file, 0, &zero);
  } else if (field == 0 || d.type == NAT_NUMERIC || d.type == NAT_DATE) {
    fillNumber(file, field, field == 0 ? static_cast<uint8_t>(NAT_NUMERIC) : d.type, lowest && field != 0);
  } else {
    fillText(file, field, d, lowest);
  }
}

// A result of 0 means either the record number or a failure, so callers must look at the error
// state to tell them apart.
int32_t natFieldMap(int32_t file, const char* name, int32_t inStructure) {
  if (!name) name = "";
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  // With inStructure 1, names are looked up in the structure being changed, which may already
  // differ from the open file's own.
  if (r && file > 0 && inStructure == 1) {
    if (!r->restructure) {
      apiPostError(NAT_ERR_NO_STRUCTURE, nullptr);
      return 0;
    }
    r = r->restructure;
  }
  if (!r || !r->cfile) {
    char context[API_CONTEXT_SIZE];
    apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, "Field_Map", file));
    return 0;
  }
  if (strCompareNoCase(name, "Recnum") == 0) return 0;
  DM_FILE_T* cf = r->cfile;
  dmLoadFieldNames(cf);
  // The first match wins. The loop does not run at all when no names could be loaded, and the name
  // is then reported as unknown.
  for (uint32_t f = 1; f <= dmFieldCount(cf) && cf->fieldNames; ++f) {
    // The extra byte holds a terminator for a stored name that fills its whole slot.
    char fieldName[NAT_FIELD_NAME_SIZE + 1];
    std::memcpy(fieldName, dmFieldName(cf, f), NAT_FIELD_NAME_SIZE);
    fieldName[NAT_FIELD_NAME_SIZE] = 0;
    if (strCompareNoCase(name, fieldName) == 0) return static_cast<int32_t>(f);
  }
  apiPostError(NAT_ERR_NO_SUCH_FIELD, name);
  return 0;
}
