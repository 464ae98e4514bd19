// The SQL drivers' own attribute numbers beside the runtime's (dbapi.h):
// table 601-626 and 1401-1402, field 702-721, index 802-804.
#pragma once
#include <cstdint>

enum DRV_ATTRIBUTE_ID : int32_t {
  MX_FILE_ACTIVE_UNCHANGED = 145,
  MX_FILE_PHYSICAL_NAME2 = 146,
  MX_FILE_TABLE_CHARACTER_FORMAT = 601,
  MX_FILE_MAX_ROWS_FETCHED = 602,
  MX_FILE_TABLE_TABLESPACE = 603,
  MX_FILE_EXTERNAL_RECORD_IDENTITY = 604,
  MX_FILE_INDEX_TABLESPACE = 605,
  MX_FILE_TRANSLATE_OEM_TO_ANSI = 606,
  MX_FILE_LONG_TABLESPACE = 607,
  MX_FILE_REFIND_AFTER_SAVE = 608,
  MX_FILE_TABLE_NAME = 609,
  MX_FILE_GET_RID_AFTER_CREATE = 610,
  MX_FILE_FILTER = 611,
  MX_FILE_USE_DUMMY_ZERO_DATE = 612,
  MX_FILE_GENERATE_RECORD_ID_METHOD = 614,
  MX_FILE_DUMMY_UPDATE_COLUMN = 616,
  MX_FILE_IDENTITY_CACHE_SIZE = 618,
  MX_FILE_SELECT_ALL_COLUMNS = 620,
  MX_FILE_CONNECTION_ID = 622,
  MX_FILE_FILTER_ACTIVE = 624,
  MX_FILE_FOREIGN_KEY_COUNT = 626,
  MX_FIELD_STORE_TIME = 702,
  MX_FIELD_TIME = 703,
  MX_FIELD_IS_NULL = 704,
  MX_FIELD_NULLABLE = 706,
  MX_FIELD_DEFAULT_VALUE = 707,
  MX_FIELD_ACTIVE = 708,
  MX_FIELD_READ_ONLY = 710,
  MX_FIELD_TYPE_NAME = 711,
  MX_FIELD_SQL_TYPE = 712,
  MX_FIELD_MARK = 714,
  MX_FOREIGN_KEY_FIELD = 716,
  MX_FOREIGN_KEY_PK_SCHEMA = 717,
  MX_FOREIGN_KEY_PK_TABLE = 719,
  MX_FOREIGN_KEY_PK_COLUMN = 721,
  MX_INDEX_NAME = 801,
  MX_INDEX_UNIQUE = 802,
  MX_INDEX_ON_SERVER = 804,
  MX_FILE_PRIMARY_INDEX_NUMBER = 1402,
};

struct DRV_TABLE_T;
struct DRV_INDEX_T;

// The attribute groups of the dispatch.
enum DRV_ATTRIBUTE_GROUP { DRV_GROUP_NONE, DRV_GROUP_TABLE, DRV_GROUP_FIELD, DRV_GROUP_INDEX,
                           DRV_GROUP_SEGMENT, DRV_GROUP_DRIVER };
DRV_ATTRIBUTE_GROUP drvAttributeGroup(int32_t id);
// The index an attribute names: by its number on a table with a hidden
// record-number column, else 0 is the primary index; deleted ones are
// passed over. Null (12298 "[table,index.n]" unless quiet) when missing.
DRV_INDEX_T* drvAttributeIndex(DRV_TABLE_T* t, int32_t number, bool quiet);
// Sets or clears the case-ignored mark of segment `segment` (0-based),
// keeping the field's upper-case copy and its count; a field that is not
// ASCII refuses the mark with 4097. Marks the index changed and raises the
// definition's flags when the mark changes.
void drvSegmentCaseSet(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t segment, int32_t value);

// The detail of the attribute that is no longer supported.
extern const char DRV_TRANSLATE_OEM_TEXT[];
