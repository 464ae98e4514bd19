// From the 32-bit family (INTEGER, LOGICAL, CHAR, UCHAR, SHORT, USHORT,
// UINTEGER, BOOLEAN). Among the family itself a table gives each pair's
// range test and whether the narrowed or the whole value is stored.
#include <cstdio>
#include <iterator>

#include "convpriv.h"
#include "number.h"
#include "valconv.h"

namespace {
enum CELL_KIND : uint8_t {
  PLAIN,      // v stored (narrowed to the target), no test
  RANGE,      // lo..hi tested, then narrowed
  KEEP,       // lo..hi tested, then v stored whole
  NONZERO,    // v != 0
};
struct CELL_T {
  CELL_KIND kind;
  int64_t lo, hi;
  bool pending;   // the maximum is not tested while an error is pending
};
constexpr int64_t ANY = INT64_MAX;
constexpr CELL_T P{PLAIN, 0, 0, false};
constexpr CELL_T NZ{NONZERO, 0, 0, false};
constexpr CELL_T range(int64_t lo, int64_t hi, bool pending = false) { return {RANGE, lo, hi, pending}; }
constexpr CELL_T keep(int64_t lo, int64_t hi) { return {KEEP, lo, hi, false}; }

// Column order of the family.
constexpr int32_t FAMILY[] = {TYPE_INTEGER, TYPE_LOGICAL, TYPE_CHAR, TYPE_UCHAR,
                              TYPE_SHORT, TYPE_USHORT, TYPE_UINTEGER, TYPE_BOOLEAN};
int column(int32_t t) {
  for (int i = 0; i < int(std::size(FAMILY)); ++i)
    if (FAMILY[i] == t) return i;
  return -1;
}

// Rows: target; columns: source in FAMILY order. A source equal to the
// target never reaches the table.
constexpr CELL_T FAMILY_TABLE[8][8] = {
    /* INTEGER  */ {P, P, P, P, P, P, keep(0, 2147483647), NZ},
    /* LOGICAL  */ {P, P, P, P, P, P, P, P},
    /* CHAR     */ {range(-128, 127, true), P, P, P, range(-128, 127), range(0, 127), range(0, 127), NZ},
    /* UCHAR    */ {range(0, 255, true), P, range(0, ANY), P, keep(0, 255), range(0, 255), range(0, 255), NZ},
    /* SHORT    */ {range(-32768, 32767, true), P, P, P, P, range(0, 32767), range(0, 32767), NZ},
    /* USHORT   */ {range(0, 65535, true), P, range(0, ANY), P, range(0, ANY), P, range(0, 65535), NZ},
    /* UINTEGER */ {keep(0, ANY), P, keep(0, ANY), P, keep(0, ANY), P, P, NZ},
    /* BOOLEAN  */ {NZ, NZ, NZ, NZ, NZ, NZ, NZ, NZ},
};

// The source value: signed, zero-extended or unsigned by type.
int64_t sourceValue(int32_t from) {
  if (from == TYPE_UINTEGER) return int64_t(uint32_t(valReg.integer));
  return valNarrowInt(from == TYPE_BOOLEAN ? TYPE_INTEGER : from, valReg.integer);
}

void withinFamily(int32_t from, int32_t to, int64_t v) {
  const CELL_T& cell = FAMILY_TABLE[column(to)][column(from)];
  switch (cell.kind) {
    case NONZERO: valReg.integer = v != 0; return;
    case RANGE: convRange(v, cell.lo, cell.hi, cell.pending); break;
    case KEEP:
      convRange(v, cell.lo, cell.hi, cell.pending);
      valReg.integer = int32_t(uint32_t(uint64_t(v)));
      return;
    case PLAIN: break;
  }
  convSetSmall(to, v);
}
}  // namespace

bool convFromInt32(int32_t from, int32_t to) {
  const int64_t v = sourceValue(from);
  const bool isUnsigned = from == TYPE_UINTEGER || from == TYPE_BOOLEAN;
  const bool isBoolean = from == TYPE_BOOLEAN;
  if (column(to) >= 0) {
    withinFamily(from, to, v);
    return true;
  }
  switch (to) {
    case TYPE_DATE:
      if (isBoolean) return false;
      [[fallthrough]];
    case TYPE_NUMBER:
      if (isUnsigned)
        numFromUInt(uint32_t(valReg.integer), &valReg.number);
      else
        numFromInt(int32_t(v), &valReg.number);
      return true;
    case TYPE_BIGINT: valReg.big = v; return true;
    case TYPE_UBIGINT:
      if (from == TYPE_INTEGER || from == TYPE_CHAR || from == TYPE_SHORT) convRange(v, 0, ANY);
      valReg.big = v;
      return true;
    case TYPE_REAL: valReg.real = isBoolean ? (v != 0 ? 1.0 : 0.0) : double(v); return true;
    case TYPE_FLOAT: valReg.real = valRoundFloat(isBoolean ? (v != 0 ? 1.0 : 0.0) : double(v)); return true;
    case TYPE_ADDRESS:
      if (from != TYPE_INTEGER && from != TYPE_LOGICAL && from != TYPE_UINTEGER) return false;
      valReg.address = uint32_t(valReg.integer);
      return true;
    case TYPE_CURRENCY:
      if (from == TYPE_INTEGER)
        valReg.big = v * 10000;
      else if (from == TYPE_UINTEGER)
        valReg.big = convTgAmountFromUInt(uint32_t(valReg.integer));
      else
        valReg.big = convTgAmountFromInt(isBoolean ? (valReg.integer & 1) : int32_t(v));
      return true;
    case TYPE_DECIMAL:
      if (from == TYPE_LOGICAL) {
        convThroughText(from, to);
      } else if (from == TYPE_UINTEGER) {
        char text[16];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(uint32_t(valReg.integer)));
        decFromText(text, &valReg.decimal);
      } else {
        decFromInt(isBoolean ? v != 0 : int32_t(v), &valReg.decimal);
      }
      return true;
    default: return false;   // TIME, DATETIME, TIMESPAN, struct, array, ROWID
  }
}
