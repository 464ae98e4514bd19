// The program image: the ".rdata" section of a compiled program file. It is
// addressed in 128-byte blocks; every number is little-endian and every count
// field holds the highest index, so a segment has count + 1 elements.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
// One operand of a command record: value, operand class, type byte.
struct OPERAND_T {
  int32_t value;     // index, offset or constant; also read as two 16-bit halves
  uint8_t opClass;   // OPERAND_NONE .. OPERAND_STACK_REF
  uint8_t type;      // bits 0-6 data type id, bit 7 TYPE_INDIRECT
};

// One command record, 18 bytes, indexed by line number.
struct COMMAND_T {
  OPERAND_T op1;
  uint8_t test[3];   // indicator tests: 0 none (and no later test); bit 7 = must be off
  OPERAND_T op2;
  uint8_t spare;     // not read by the interpreter loop
  int16_t code;      // bits 6-15: command group
};
#pragma pack(pop)
static_assert(sizeof(OPERAND_T) == 6, "OPERAND_T is 6 bytes");
static_assert(sizeof(COMMAND_T) == 18, "COMMAND_T is 18 bytes");

enum : uint32_t {
  PROG_BLOCK_SIZE = 128,
  PROG_HEADER_SIZE = 384,
  PROG_FORMAT = 120,
  PROG_PAGE_RECORD_SIZE = 16,
  PROG_FORM_FIELD_SIZE = 24,
  PROG_SYMBOL_BUCKETS = 16384,
  PROG_FORM_BUFFER_LIMIT = 1572841,   // a screen-page buffer this large is error 36
};

// Byte offsets of the fields of the 384-byte program header.
enum PROG_HEADER_OFFSET : uint32_t {
  PH_TEXT = 0,              // zero-terminated text; the title is the part before its first comma
  PH_SYSINT_20 = 80,        // 19 words: initial system integers 20 to 38
  PH_COMMAND_COUNT = 96,    // highest command line number
  PH_DATA_COUNT = 108,      // count of the data area (bytes)
  PH_PAGE_COUNT = 112,      // number of screen pages
  PH_FIELD_COUNT = 116,     // highest form-field number
  PH_TRAP_LINE = 124,       // line of the error-trap subroutine (system integer 31)
  PH_FORMAT = 144,          // program format number: 120
  PH_ARGLIST_COUNT = 156,   // count of the argument-list area; 0: none
  PH_COMMAND_BLOCK = 164,
  PH_DATA_BLOCK = 168,
  PH_FIELD_BLOCK = 172,
  PH_PAGE_BLOCK = 176,
  PH_SYMBOL_BLOCK = 180,    // 0: no symbol table
  PH_ARGLIST_BLOCK = 184,
  PH_RESOURCE_DIR = 188,
  PH_MESSAGE_COUNT = 192,   // highest message id of the message-name index
  PH_SYSINT_HIGH = 196,     // highest system-integer index the program uses
  PH_RESOURCE_VALUE = 200,
  PH_VERSION = 228,         // 4 signed 16-bit version words: 6, 1, 1, 2
  PH_MARK_252 = 252,        // must be 1
  PH_MARK_253 = 253,        // must be 41
  PH_SYSINT_40 = 256,       // 22 words: initial system integers 40 to 61
  PH_PRINT_TABLE = 344,     // 8 bytes for the print commands
};

// The 384-byte header as raw bytes; read fields with the offsets above.
struct PROG_HEADER_T {
  uint8_t bytes[PROG_HEADER_SIZE];
};
static_assert(sizeof(PROG_HEADER_T) == 384, "PROG_HEADER_T is 384 bytes");
