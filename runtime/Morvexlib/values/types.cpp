// The type-name table and the data-area sizes of the types.
#include "value.h"

// Maps type ids to names, letters and data-area sizes. Names and letters are found by a linear
// search that stops at the null-name row, so these rows may stand in any order, while sizes are
// indexed directly by id.
const VALTYPE_NAME_T valTypeNames[] = {
    {"STRING", 'S', TYPE_STRING},     {"NUMBER", 'N', TYPE_NUMBER},
    {"DATE", 'D', TYPE_DATE},         {"INTEGER", 'I', TYPE_INTEGER},
    {"BIGINT", 'H', TYPE_BIGINT},     {"REAL", 'R', TYPE_REAL},
    {"LOGICAL", 'B', TYPE_LOGICAL},   {"ADDRESS", 'X', TYPE_ADDRESS},
    {"TIME", 'T', TYPE_TIME},         {"DATETIME", 'M', TYPE_DATETIME},
    {"FLOAT", 'F', TYPE_FLOAT},       {"CHAR", 'Y', TYPE_CHAR},
    {"UCHAR", 'C', TYPE_UCHAR},       {"SHORT", 'W', TYPE_SHORT},
    {"USHORT", 'U', TYPE_USHORT},     {"UINTEGER", 'V', TYPE_UINTEGER},
    {"BOOLEAN", 'Z', TYPE_BOOLEAN},   {"UBIGINT", 'G', TYPE_UBIGINT},
    {"CURRENCY", 'O', TYPE_CURRENCY}, {"struct", 'K', TYPE_STRUCT},
    {"TIMESPAN", 'P', TYPE_TIMESPAN}, {"array", 'A', TYPE_ARRAY},
    {"DECIMAL", 'Q', TYPE_DECIMAL},   {"VARIANT", 'J', TYPE_VARIANT},
    {"ROWID", '@', TYPE_ROWID},       {nullptr, 0, 0},
};

namespace {
const VALTYPE_NAME_T* findType(int32_t id) {
  for (const VALTYPE_NAME_T* t = valTypeNames; t->name; ++t)
    if (t->id == id) return t;
  return nullptr;
}

// The position of an entry is its type id, so an entry cannot move. A size of 0 makes fetchData
// and storeData return before they touch the data area.
const uint8_t DATA_SIZE[TYPE_COUNT] = {
    8,   // STRING header: maximum and current length
    12, 12, 0, 8, 8, 0, 4, 6, 16, 4, 1, 1, 2, 2, 4, 1, 8, 8,
    4 + sizeof(STRUCT_VALUE_T), 16, 4 + sizeof(ARRAY_VALUE_T), 17,
    0,   // 23 has no value
    16, sizeof(BUFFER_T),
};
}  // namespace

// An unknown id gives an empty string, so the result can be printed without a null test.
const char* valTypeName(int32_t id) {
  const VALTYPE_NAME_T* t = findType(id);
  return t ? t->name : "";
}

char valTypeLetter(int32_t id) {
  const VALTYPE_NAME_T* t = findType(id);
  return t ? t->letter : 0;
}

uint32_t valDataSize(int32_t id) { return id >= 0 && id < TYPE_COUNT ? DATA_SIZE[id] : 0; }
