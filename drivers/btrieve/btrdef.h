// Tarngate's definition model of a table: the fields with their runtime and
// Btrieve types, offsets and widths, the indexes and their segments, the
// record lengths of the file; and the encoders that turn a field's bytes into
// a runtime NUMBER or text and back.
//
// Field 0 is the record identity and index 0 the identity index; fields and
// indexes are numbered from 1 and stored at their number. Offsets are 0-based
// in the record. Segments name their field by number, so the field table may
// be reallocated without rebinding them; only data pointers are rebound (by
// mxbtrFileCreateRecordbuffer).
//
// Every function posts its failure (ldrPostError) and answers the error
// number, 0 on success; a failed edit or conversion leaves the model and the
// field's bytes as they were.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ldrapi.h"

struct BTR_TABLE_T;

// Runtime field types (the FIELD_TYPE words of a table .int file).
enum BTR_MX_TYPE : int32_t {
  MXT_ASCII = 0, MXT_BCD = 1, MXT_DATE = 2, MXT_OVERLAP = 3, MXT_RESERVE1 = 4, MXT_TEXT = 5, MXT_BINARY = 6,
};

// Btrieve data types; 1024 and above are the driver's own.
enum BTR_TYPE : int32_t {
  BT_STRING = 0, BT_INTEGER = 1, BT_IEEE = 2, BT_DATE = 3, BT_TIME = 4, BT_DECIMAL = 5, BT_MONEY = 6,
  BT_LOGICAL = 7, BT_NUMERIC = 8, BT_BFLOAT = 9, BT_LSTRING = 10, BT_ZSTRING = 11, BT_NOTE = 12,
  BT_LVAR = 13, BT_UNSIGNED = 14, BT_AUTOINCREMENT = 15, BT_BIT = 16, BT_NUMERIC_STS = 17,
  BT_NUMERIC_SA = 18, BT_CURRENCY = 19, BT_TIMESTAMP = 20, BT_LONGVAR = 21,
  BT_LAST_DICTIONARY = BT_LONGVAR,  // the highest type a dictionary may name
  BT_DUMMY = 1024, BT_LSTRING2 = 1025, BT_MXBCD = 1026,
};

// Errors of the model and the encoders.
enum BTR_DEF_ERROR : uint16_t {
  BTRERR_OVERFLOW = 11,             // a value does not fit the field, bad digits, IEEE to MSBIN
  BTRERR_INVALID_DATE = 16,
  BTRERR_LONG_LENGTH = 29,          // a long variable's length
  BTRERR_FIELD_SHIFT = 4097,        // a move would put a field before the record start
  BTRERR_LONG_RANGE = 4135,         // an integer part above 32 bits
  BTRERR_INTEGER_WIDTH = 20482,     // an integer of other than 1, 2, 4 or 8 bytes
  BTRERR_NO_TYPE_MAPPING = 20488,
  BTRERR_LOGICAL_RANGE = 20503,
  BTRERR_SIZE_NOT_APPLICABLE = 20506,
  BTRERR_FIXED_WIDTH = 20507,
  BTRERR_NO_LENGTH_RULE = 20508,    // also: a type without a conversion
  BTRERR_BAD_INDEX = 20512,
  BTRERR_BAD_SEGMENT = 20513,
  BTRERR_NO_UNIQUE_NAME = 20546,
  BTRERR_COMP3_SIGN = 20562,
  BTRERR_NEGATIVE_BYTE = 20565,     // a negative value for a one-byte INTEGER
  BTRERR_SAVE_LENGTH = 20571,
};

enum : int32_t {
  BTR_RECORD_MAX = 64000,           // the longest record the engine moves
  BTR_RECORD_MIN = 6,
  BTR_STRING_MAX = 255,
  BTR_ZSTRING_MAX = 16383,
  BTR_DECIMAL_MAX = 12,
  BTR_DECIMAL_MAX_DECIMALS = 8,     // more decimals than this give an 8-byte DECIMAL
  BTR_LONGVAR_SLOT = 8,             // 32-bit length and 32-bit offset
  BTR_NUMBER_INTEGER_DIGITS = 14,
  BTR_NUMBER_FRACTION_DIGITS = 8,
  BTR_UNIQUE_NAME_TRIES = 1000,
  BTR_DAY_MAX = 1096115,            // 31 December 3000
};

// Dictionary flags of a field.
enum : uint16_t { BTR_DDF_BINARY = 0x1000, BTR_DDF_NULLABLE = 0x0004 };
// Btrieve key flags of a segment.
enum : uint16_t {
  BTR_KEY_DUPLICATES = 0x0001, BTR_KEY_MODIFIABLE = 0x0002, BTR_KEY_SEGMENTED = 0x0010,
  BTR_KEY_ALTERNATE = 0x0020, BTR_KEY_DESCENDING = 0x0040, BTR_KEY_EXTENDED = 0x0100,
  BTR_KEY_NOCASE = 0x0400,
};
// The file flag of a variable-length file.
enum : uint16_t { BTR_FILE_VARIABLE = 0x0001 };

struct BTR_FIELD_T {
  int32_t number;
  int32_t sourceNumber;    // restructure copy: the field it is copied from
  int32_t mxType;          // BTR_MX_TYPE
  int32_t btrType;         // BTR_TYPE
  int32_t offset;
  int32_t length;          // bytes
  int32_t size;            // characters or digits
  int32_t decimals;        // BIT: the bit mask within the byte
  int32_t mainIndex;       // 0: none
  int32_t relatedFile;
  int32_t relatedField;
  char* name;              // owned
  uint8_t* data;           // record buffer + offset
  uint8_t assigned;
  uint8_t convert;         // restructure: take the value from the source field
  uint8_t holdsValue;
  uint16_t ddfId;          // FIELD.DDF row id, 0: none
  uint16_t ddfFlags;       // BTR_DDF_*
  uint8_t nullable;
  uint8_t isNull;
  uint8_t overlaps;        // its bytes are shared with another field
  const BTR_FIELD_T* source;  // restructure: the old table's field
  BTR_TABLE_T* sourceTable;   // restructure: the old table
  int32_t* dependents;     // owned: numbers of the fields sharing its bytes
  int32_t dependentCount;
};

struct BTR_SEGMENT_T {
  int32_t field;
  uint8_t extendedType;
  uint16_t keyFlags;       // BTR_KEY_*
  uint8_t nullIndicator;   // a one-byte null segment precedes the field in the key
};

struct BTR_INDEX_T {
  int32_t number;
  int32_t segmentCount;
  int32_t keyLength;       // segment byte lengths and one byte per null indicator
  uint8_t duplicates;
  uint8_t exists;
  BTR_SEGMENT_T* segments; // owned, 1-based: segmentCount + 1 entries
  int16_t keyNumber;       // -1: none
  uint8_t acsNumber;
  uint8_t ownAcs;
  uint8_t changed;
  uint8_t identityAppended;
};

struct BTR_RELATION_T {
  int32_t field;
  int32_t relatedFile;
  int32_t relatedField;
};

// The model part of an open table (BTR_TABLE_T::def).
struct BTR_TABLE_DEF_T {
  char* name;                  // owned table name (errors name it)
  int32_t fieldCount;
  BTR_FIELD_T* fields;         // owned, fieldCount + 1 entries
  int32_t indexCount;
  BTR_INDEX_T* indexes;        // owned, indexCount + 1 entries
  int32_t recordLength;
  int32_t maxDataLength;
  int32_t fixedLength;
  int32_t bufferLength;
  uint16_t fileFlags;          // BTR_FILE_VARIABLE
  int32_t longCount;
  int32_t* longFields;         // owned: the long variables' numbers in field order
  int32_t relationCount;
  BTR_RELATION_T* relations;   // owned
  int32_t acsCount;
  uint8_t* acs;                // owned, acsCount x 265 bytes
  int32_t pageSize;
  uint8_t* recordBuffer;       // owned, bufferLength bytes
  uint8_t lowFill;
  uint8_t highFill;
  uint8_t restructureCopy;     // a copy being restructured: its maximum may shrink
  uint8_t trueNull;            // nullable fields carry null indicators
};

// ---- Model (btrdef.cpp) --------------------------------------------------------

// Sets the defaults of an empty model: high fill 255, the configured page size.
void mxbtrTableDefInit(BTR_TABLE_T* table);
// Releases everything the model owns; the model is empty afterwards.
void mxbtrTableDefFree(BTR_TABLE_T* table);
// Releases the table with everything it owns; a null table does nothing.
void mxbtrTableFree(BTR_TABLE_T* table);
// The table's name for errors: the model's name, else its dictionary name.
const char* mxbtrTableName(const BTR_TABLE_T* table);
// Posts the error with the table name, then ":" and the text when given.
void mxbtrTablePostError(const BTR_TABLE_T* table, uint16_t error, const char* text);
// Posts the error with the field name, then ":" and the text when given.
void mxbtrFieldPostError(const BTR_FIELD_T* field, uint16_t error, const char* text);

// Allocates the record buffer (mxbtrBufferLength bytes, zeroed) and binds
// every field's data pointer; error 10 keeps the old buffer.
uint16_t mxbtrFileCreateRecordbuffer(BTR_TABLE_T* table);
void mxbtrFieldDataBind(BTR_TABLE_T* table);
// Marks every pair of fields whose byte ranges intersect.
void mxbtrFieldOverlapMark(BTR_TABLE_T* table);
// Builds each marked field's list of the marked fields it shares bytes with.
uint16_t mxbtrFieldMakeDepList(BTR_TABLE_T* table);
// Gives every field the index in which it stands at the earliest segment
// position, ties to the lower index number.
void mxbtrFieldMainIndexSet(BTR_TABLE_T* table);
// The number of the field named so (case and trailing blanks ignored), -1.
int32_t mxbtrFieldFind(const BTR_TABLE_T* table, const char* name);
// Replaces the name (a buffer of at least `size` bytes) by the first of
// name, name1 .. name1000 no field carries; 20546 when all are taken.
uint16_t mxbtrFieldNameMakeUnique(const BTR_TABLE_T* table, char* name, size_t size);
// The relations table of every field with a related file, in field order.
uint16_t mxbtrFileBuildRelFields(BTR_TABLE_T* table);
// Rebuilds the list of long variables in field order.
uint16_t mxbtrLongvarListBuild(BTR_TABLE_T* table);

// Model edits.
uint16_t mxbtrFieldCreateDefault(BTR_TABLE_T* table);
uint16_t mxbtrIndexCreateDefault(BTR_TABLE_T* table);
uint16_t mxbtrFieldCopyAll(BTR_TABLE_T* to, const BTR_TABLE_T* from);
uint16_t mxbtrIndexCopyAll(BTR_TABLE_T* to, const BTR_TABLE_T* from);
uint16_t mxbtrSegmentCopyAll(BTR_INDEX_T* to, const BTR_INDEX_T* from);
uint16_t IndexAdjustNumber(BTR_TABLE_T* table, int32_t index);
uint16_t mxbtrIndexDelete(BTR_TABLE_T* table, int32_t index);
uint16_t SegmentDelete(BTR_TABLE_T* table, int32_t index, int32_t segment);
uint16_t mxbtrSegmentAdd(BTR_TABLE_T* table, int32_t index, int32_t count);
void mxbtrIndexIdentityAppend(BTR_TABLE_T* table);
// Inserts an empty ASCII field at `position` (1..count + 1): later fields
// and the segments and relations naming them are renumbered.
uint16_t mxbtrFieldInsert(BTR_TABLE_T* table, int32_t position);
// Removes the field: its segments are deleted first, later fields are
// renumbered; 4099 for field 0 or a number beyond the count.
uint16_t mxbtrFieldRemove(BTR_TABLE_T* table, int32_t field);
// Appends an empty index (number indexCount + 1, key number -1).
uint16_t mxbtrIndexAppend(BTR_TABLE_T* table);

// ---- Types and lengths (btrtypes.cpp) -----------------------------------------

// Default Btrieve type, byte length and decimals of the field's runtime type
// under the configured TEXT_TYPE; 20506 for a negative size.
uint16_t mxbtrFieldMxTypeToBtrType(BTR_FIELD_T* field);
// The default mapping with the widths clamped and the size derived; the
// following fields move by a width change. 20506 for a width beyond the
// longest record.
uint16_t mxbtrFieldTypeApply(BTR_TABLE_T* table, BTR_FIELD_T* field);
// The byte length of the field's Btrieve type for its size; 20506 for a
// negative size or a length beyond the longest record.
uint16_t mxbtrFieldLengthFromSize(BTR_TABLE_T* table, BTR_FIELD_T* field);
// Moves every other field at or after the field's offset and grows every key
// holding the field by delta; 4097 and nothing changed when an offset would
// fall below 0 (or an offset or key length beyond 32 bits).
uint16_t mxbtrFieldShift(BTR_TABLE_T* table, BTR_FIELD_T* field, int32_t delta);
// The digits of an integer of the byte length (3, 5, 10, 14); other widths
// answer 14 and post 20482 with the field name.
int32_t mxbtrIntegerDigits(const BTR_FIELD_T* field);
int32_t mxbtrFixedLengthCompute(BTR_TABLE_T* table);
int32_t mxbtrMaxLengthCompute(BTR_TABLE_T* table);
void mxbtrRecordLengthSet(BTR_TABLE_T* table, int32_t length);
void mxbtrMaxLengthSet(BTR_TABLE_T* table, int32_t length);
// The number of bytes a save sends; 0 with 20571 when it is too long.
int32_t DatalenForSave(BTR_TABLE_T* table);
int32_t mxbtrBufferLength(const BTR_TABLE_T* table);
bool mxbtrIsVariable(const BTR_TABLE_T* table);
// The record length a create sends for the page size; sets or clears the
// variable-length file flag.
int32_t mxbtrCreateLength(BTR_TABLE_T* table, int32_t pageSize);

// ---- Value encodings (btrencode.cpp, btrvalue.cpp, btrlongvar.cpp, btrconvert.cpp)

// The per-type readers and writers work on `length` bytes and never touch
// more. Errors naming a field name "table.field" from the encoder context
// (mxbtrEncodeContextSet; the field operations set it).
void mxbtrEncodeContextSet(const BTR_TABLE_T* table, const BTR_FIELD_T* field);

uint16_t mxbtrDecimalToNumber(const uint8_t* bytes, int32_t length, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToDecimal(const NUMBER_T* number, uint8_t* bytes, int32_t length, int32_t decimals);
uint16_t mxbtrNumericToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToNumeric(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals);
uint16_t mxbtrNumericSaToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToNumericSa(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals);
// size digits followed by "+" or "-" (size + 1 bytes).
uint16_t mxbtrNumericStsToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToNumericSts(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals);
// MSBIN of 4 or 8 bytes and IEEE double; 11 "IEEE to MSBIN" out of range.
uint16_t mxbtrMsbinToDouble(const uint8_t* bytes, int32_t length, double* value);
uint16_t mxbtrDoubleToMsbin(double value, uint8_t* bytes, int32_t length);
uint16_t mxbtrBfloatToNumber(const uint8_t* bytes, int32_t length, NUMBER_T* number);
uint16_t mxbtrNumberToBfloat(const NUMBER_T* number, uint8_t* bytes, int32_t length);
uint16_t mxbtrIeeeToNumber(const uint8_t* bytes, int32_t length, int32_t size, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToIeee(const NUMBER_T* number, uint8_t* bytes, int32_t length);
// Day, month and 16-bit year; 16 for an invalid date (day number 0).
uint16_t mxbtrBtrDateToJulian(const uint8_t* bytes, int32_t* day);
// Below 1: zeros; beyond 31 December 3000: 16 and nothing written.
uint16_t mxbtrJulianToBtrDate(int32_t day, uint8_t* bytes);
// Hundredths, seconds, minutes, hours.
int32_t mxbtrBtrTimeToHundredths(const uint8_t* bytes);
// 11 for a value outside one day, nothing written.
uint16_t mxbtrHundredthsToBtrTime(int32_t hundredths, uint8_t* bytes);
// "hhmmss" + the decimal separator + "cc"; 4101 for a buffer of fewer than 10
// bytes (the 9 characters and the terminating zero).
uint16_t mxbtrBtrTimeToText(const uint8_t* bytes, char* text, int32_t size);
// Takes "hhmmss" with an optional separator ("," or the decimal separator)
// and "cc"; 11 for anything else.
uint16_t mxbtrTextToBtrTime(const char* text, uint8_t* bytes);
uint16_t mxbtrInt64ToNumber(int64_t value, int32_t scaleDigits, NUMBER_T* number);
// scaleDigits fraction digits go into the integer; with strict any further
// nonzero fraction digit is 11, else they are dropped.
uint16_t mxbtrNumberToInt64(const NUMBER_T* number, int32_t scaleDigits, bool strict, int64_t* value);
uint16_t mxbtrCurrencyToNumber(const uint8_t* bytes, NUMBER_T* number);
uint16_t mxbtrNumberToCurrency(const NUMBER_T* number, uint8_t* bytes);
uint16_t mxbtrTimestampToNumber(const uint8_t* bytes, NUMBER_T* number);
uint16_t mxbtrNumberToTimestamp(const NUMBER_T* number, uint8_t* bytes);
uint16_t mxbtrMxBcdToNumber(const uint8_t* bytes, int32_t length, int32_t decimals, NUMBER_T* number);
uint16_t mxbtrNumberToMxBcd(const NUMBER_T* number, uint8_t* bytes, int32_t length, int32_t decimals);
int32_t mxbtrBitToNumber(const uint8_t* bytes, int32_t mask);
void mxbtrNumberToBit(const NUMBER_T* number, uint8_t* bytes, int32_t mask);

// A field's value as a NUMBER (FieldGetBCD) and from one (FieldPutBCD).
uint16_t mxbtrFieldToNumber(const BTR_TABLE_T* table, const BTR_FIELD_T* field, NUMBER_T* number);
uint16_t mxbtrFieldFromNumber(BTR_TABLE_T* table, BTR_FIELD_T* field, const NUMBER_T* number);
// A field's value as text into a buffer of `size` bytes (always terminated,
// never written past) and from text; the length of the text read.
int32_t mxbtrFieldToText(const BTR_TABLE_T* table, const BTR_FIELD_T* field, char* text, int32_t size);
uint16_t mxbtrFieldFromText(BTR_TABLE_T* table, BTR_FIELD_T* field, const char* text);
// The empty value (record clear) and the lowest (which = 1) or highest (0).
void mxbtrFieldEmpty(BTR_TABLE_T* table, BTR_FIELD_T* field);
void mxbtrFieldFill(BTR_TABLE_T* table, BTR_FIELD_T* field, int32_t which);

// Long variables: the slot's length and offset, the data checked against the
// record buffer (a damaged slot reads as empty with 29).
uint16_t mxbtrLongvarData(const BTR_TABLE_T* table, const BTR_FIELD_T* field, const uint8_t** data,
                          int32_t* length);
// Writes the text at the position (a length of 0 or below: the whole text);
// 29 beyond the field's size or the maximum text length.
uint16_t mxbtrLongvarPutText(BTR_TABLE_T* table, BTR_FIELD_T* field, const char* text, int32_t position,
                             int32_t length, int32_t keepTail);
uint16_t mxbtrLongvarStore(BTR_TABLE_T* table, BTR_FIELD_T* field, const uint8_t* bytes, int32_t length);
void mxbtrLongvarCompact(BTR_TABLE_T* table);

// Restructure: the new field's value from its source field.
uint16_t mxbtrFieldConvert(BTR_TABLE_T* from, BTR_TABLE_T* to, BTR_FIELD_T* field);
