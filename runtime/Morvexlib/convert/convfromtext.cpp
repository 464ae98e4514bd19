// From STRING: numbers through the text evaluator (restricted mode), dates
// through the date text, date-times and currency through Typegard, time
// spans as "d:h:m:s", the empty text to a row id.
#include <cstring>
#include <iterator>

#include "convpriv.h"
#include "datetime.h"
#include "valconv.h"

namespace {
// One "%d" field of the span text: blanks, an optional sign, digits; false
// when there are no digits. Kept to 32 bits, as the field takes its low 16.
bool spanField(const char*& p, int32_t* out) {
  const char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
  bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  if (*q < '0' || *q > '9') return false;
  uint32_t v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) v = v * 10 + uint32_t(*q - '0');
  *out = int32_t(negative ? 0 - v : v);
  p = q;
  return true;
}

// "%d:%d:%d:%d" into day, hour, minute, second; fields the text does not
// supply stay 0.
void spanFromText(const char* text) {
  DATETIME_T& dt = valReg.datetime;
  dt = DATETIME_T{};
  uint16_t* fields[] = {&dt.day, &dt.hour, &dt.minute, &dt.second};
  const char* p = text;
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) {
      if (*p != ':') return;
      ++p;
    }
    int32_t v = 0;
    if (!spanField(p, &v)) return;
    *fields[i] = uint16_t(v);
  }
}

// The text and its NUL into the memory the address slot points at.
void textToAddress() {
  if (valReg.address != 0 && valReg.text)
    std::memcpy(reinterpret_cast<void*>(uintptr_t(valReg.address)), valReg.text, size_t(valReg.textLength) + 1);
  valReg.integer = int32_t(valReg.address);
}
}  // namespace

bool convFromText(int32_t to) {
  const char* text = valReg.text ? valReg.text : "";
  switch (to) {
    case TYPE_NUMBER: case TYPE_INTEGER: case TYPE_BIGINT: case TYPE_REAL: case TYPE_LOGICAL:
    case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
    case TYPE_UINTEGER: case TYPE_BOOLEAN: case TYPE_UBIGINT: case TYPE_DECIMAL:
      convViaText(to);
      return true;
    case TYPE_DATE: dateFromText(text, &valReg.number); return true;
    case TYPE_ADDRESS: textToAddress(); return true;
    case TYPE_TIME: convTgReadTime(text, &valReg.time, CONV_CONTEXT); return true;
    case TYPE_DATETIME: convTgReadDateTime(text, &valReg.datetime); return true;
    case TYPE_CURRENCY: valReg.big = convTgAmountFromText(text, TG_PARSE_PROGRAM_TEXT); return true;
    case TYPE_TIMESPAN: spanFromText(text); return true;
    case TYPE_ROWID:
      if (valReg.textLength != 0) return false;   // only the empty text names the empty row id
      valRowidFree(&valReg.rowid);
      return true;
    default: return false;   // struct, array
  }
}
