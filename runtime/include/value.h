// The value model: data types, operands and the value register. Every value a
// command reads or writes passes through the one register `valReg`: fetch an
// operand into it (valFetch, valFetchAs, valGetInt), work on its slots, store
// it back (valStore). The register, the decoded operand and the string buffer
// are process-wide state that each operation overwrites.
#pragma once
#include <cstdint>

#include "progimage.h"
#include "valrecords.h"

// Data type ids. Id 23 is unassigned: a type with no value.
enum VALTYPE_T : int32_t {
  TYPE_STRING = 0, TYPE_NUMBER = 1, TYPE_DATE = 2, TYPE_INTEGER = 3, TYPE_BIGINT = 4,
  TYPE_REAL = 5, TYPE_LOGICAL = 6, TYPE_ADDRESS = 7, TYPE_TIME = 8, TYPE_DATETIME = 9,
  TYPE_FLOAT = 10, TYPE_CHAR = 11, TYPE_UCHAR = 12, TYPE_SHORT = 13, TYPE_USHORT = 14,
  TYPE_UINTEGER = 15, TYPE_BOOLEAN = 16, TYPE_UBIGINT = 17, TYPE_CURRENCY = 18,
  TYPE_STRUCT = 19, TYPE_TIMESPAN = 20, TYPE_ARRAY = 21, TYPE_DECIMAL = 22,
  TYPE_UNASSIGNED = 23, TYPE_VARIANT = 24, TYPE_ROWID = 25,
};

constexpr int32_t TYPE_COUNT = 26;        // ids 0 to 25
constexpr int32_t TYPE_INDIRECT = 128;    // bit 7 of an operand's type byte
constexpr int32_t TYPE_FRAME_LINK = 99;   // argument-stack cell type of a frame link

// Operand classes (OPERAND_T.opClass). 7, 8, 12 and 13 belong to the command
// that owns the operand and load nothing here.
enum OPERAND_CLASS : int32_t {
  OPERAND_NONE = 0, OPERAND_FIELD = 1, OPERAND_FORM_TEXT = 2, OPERAND_FORM_NUMBER = 3,
  OPERAND_DATA = 4, OPERAND_CONSTANT = 5, OPERAND_SYSINT = 6, OPERAND_EXPRESSION = 9,
  OPERAND_FORM_REAL = 10, OPERAND_STACK = 11, OPERAND_INDICATOR = 14, OPERAND_STACK_REF = 15,
};

// Errors posted by the value model.
enum : int32_t {
  VAL_ERR_NO_MEMORY = 10,
  VAL_ERR_FORM_FIELD = 12,       // indirect form-field number out of range
  VAL_ERR_ARGUMENT = 57,         // argument index beyond the frame's count
  VAL_ERR_NOT_ASSIGNABLE = 91,   // store into a constant; bad key assignment
  VAL_ERR_BAD_IMAGE = 4131,      // operand offset outside the data area
  VAL_ERR_NOT_CONVERTIBLE = 4381,
};

enum : uint32_t {
  VAL_STRING_CAPACITY = 65533,   // maximum string length after start-up
  VAL_KEY_FIRST = 256,           // internal key numbers of key assignments
  VAL_KEY_LAST = 319,
  FIELD_TYPE_ATTRIBUTE = 202,    // database attribute: kind of a field
};

// One entry of the type-name table; the table ends with a null name.
struct VALTYPE_NAME_T {
  const char* name;
  char letter;
  int32_t id;
};
extern const VALTYPE_NAME_T valTypeNames[];
const char* valTypeName(int32_t id);   // "" for an id without a name
char valTypeLetter(int32_t id);        // 0 for an id without a name
// Bytes of a variable in the data area (STRING: the 8-byte header only;
// struct and array: the descriptor word and the value record); 0 for
// INTEGER, LOGICAL and ids without a type.
uint32_t valDataSize(int32_t id);

#pragma pack(push, 1)
// One item of an element reference: a member number or array index operand.
struct ELEMENT_ITEM_T {
  OPERAND_T operand;
  uint8_t unused[2];
};

// Element reference compiled into the data area for struct and array operands.
struct ELEMENT_REF_T {
  uint8_t varClass;       // 4 data area, 11 or 15 argument-stack cell
  uint8_t unused[3];
  int32_t varIndex;       // 1-based data-area offset or frame-relative cell index
  uint32_t descOffset;    // data-area offset of the struct or array descriptor
  uint32_t itemCount;     // ELEMENT_ITEM_T records follow the header
};
#pragma pack(pop)
static_assert(sizeof(ELEMENT_ITEM_T) == 8, "element items are 8 bytes");
static_assert(sizeof(ELEMENT_REF_T) == 16, "ELEMENT_REF_T header is 16 bytes");

// What a by-reference VARIANT points at.
struct VALUE_REF_T {
  int32_t type;
  union {
    ELEMENT_REF_T* element;   // struct and array: index already absolute
    int32_t opClass;          // others: 4, 6 or 11; any other has no location
  };
  int32_t location;           // data-area offset, system-integer or absolute cell index
};
static_assert(sizeof(VALUE_REF_T) == 12, "VALUE_REF_T is 12 bytes");

// The value register. Fetches and conversions write only the slots they name,
// so several slots may hold values; `type` says which one is current.
struct VALUE_REG_T {
  int32_t type;
  char* text;                 // NUL-terminated, room for maxLength + 1 bytes
  int32_t textLength;
  int32_t integer;            // INTEGER, LOGICAL and the small integer types
  NUMBER_T number;            // NUMBER and DATE
  DECIMAL_T decimal;
  double real;                // REAL and FLOAT
  int64_t big;                // BIGINT, UBIGINT, CURRENCY
  uint32_t address;
  TIME_OF_DAY_T time;
  DATETIME_T datetime;        // DATETIME and TIMESPAN
  STRUCT_VALUE_T structValue;
  ARRAY_VALUE_T arrayValue;
  VARIANT_T variant;
  BUFFER_T rowid;
  void* storage;              // what the last fetch read; 0 when nothing
  char* scratch;              // second text buffer of the same size
  uint32_t maxLength;         // maximum string length
};
extern VALUE_REG_T valReg;

// The operand last decoded.
struct VAL_OPERAND_T {
  int32_t value;
  int32_t low, high;          // 16-bit halves widened to 32 bits
  int32_t opClass;
  int32_t classType;          // type * 65536 + class
};
extern VAL_OPERAND_T valOperand;

// Replaces both string buffers by buffers of `length` + 1 bytes, old contents
// lost; on failure keeps the old ones and returns false (error 10 pending).
bool valSetStringBuffers(uint32_t length);
// Frees the string buffers and everything the register owns.
void valReleaseRegister();
// Releases what the VARIANT variables of the loaded data area hold (those
// ever stored into), before the area itself is freed.
void valReleaseDataVariants();

// Decodes `op` into valOperand and valReg.type, resolving indirection; false
// when resolving posted an error.
bool valDecodeOperand(const OPERAND_T* op);
// Loads the operand's value into the register.
void valFetch(const OPERAND_T* op);
int32_t valFetchType(const OPERAND_T* op);
// Fetches, then converts to `type` when the fetched type differs.
void valFetchAs(const OPERAND_T* op, int32_t type);
// Fetches and answers the value as INTEGER; valReg.type stays the fetched type.
int32_t valGetInt(const OPERAND_T* op);
// Stores the register, holding a value of `srcType`, into the operand.
void valStore(const OPERAND_T* op, int32_t srcType);
void valStoreText(const OPERAND_T* op);
void valSetTextLength();

// Register helpers shared by the value modules.
void valSetText(const char* text, uint32_t length);   // cut to maxLength
void valClearSlot(int32_t type);                      // empty value of a type
// The register slot that a plain byte copy fills for NUMBER, DATE, DECIMAL,
// REAL, the 64-bit types, ADDRESS, TIME, DATETIME and TIMESPAN; else null.
void* valSlot(int32_t type);
void valRowidCopy(BUFFER_T* dst, const BUFFER_T* src);
void valRowidFree(BUFFER_T* buffer);
double valWidenFloat(float value);                    // six significant digits
int32_t valNarrowInt(int32_t type, int32_t value);    // small integer types
