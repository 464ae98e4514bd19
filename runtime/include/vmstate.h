// Process-wide interpreter state shared by every command group: the system
// integers, the indicators, the current command and the loaded program's
// segments. One instance of each record.
#pragma once
#include <cstdint>

#include "progimage.h"

enum : uint32_t {
  SYSINT_START_COUNT = 2177,  // words of the system-integer block at start-up
  INDICATOR_COUNT = 129,      // indicators 0 to 128
};

// Fixed system-integer indexes used across the runtime.
enum SYSINT_INDEX : uint32_t {
  SI_GOSUB_LINE = 0, SI_FIELD_OFFSET = 1, SI_WINDOW_OFFSET = 2, SI_ERROR_NUMBER = 5,
  SI_ERROR_LINE = 6, SI_LINE_COUNT = 10, SI_SECOND_COUNT = 11, SI_RESULT = 12, SI_ARGUMENT = 13,
  SI_CURRENT_FILE = 15, SI_CURRENT_FIELD = 16, SI_ROWS = 17, SI_FREE_MEMORY = 18,
  SI_LAST_LINE = 24, SI_PAGE_LENGTH = 25, SI_PAGE_SECOND = 26, SI_TRAP_LINE = 31,
  SI_COLOUR = 34, SI_FORMAT = 36, SI_DEPTH = 60, SI_NEST_LEVEL = 81, SI_OBJECT = 85,
  SI_DB_ARGUMENT = 90, SI_COLUMNS = 91, SI_TRANSACTION_LINE = 97, SI_ERROR_OBJECT = 100,
  SI_DATASET_REQUEST = 101, SI_ERROR_WORD1 = 102, SI_ERROR_WORD2 = 103, SI_RESOURCE = 104,
  SI_CHAIN = 127,
};

// The system-integer block: 32-bit words by fixed index.
struct SYSINT_T {
  int32_t* words;
  uint32_t count;
};
extern SYSINT_T sysint;

// Interpreter state of the running program.
struct VM_STATE_T {
  int32_t nextLine;
  int32_t currentLine;
  int32_t errorLine;        // line that a newly recorded error carries
  int32_t lastLine;         // highest line number (system integer 24)
  COMMAND_T* current;       // record of the current line
  int32_t code;             // command code, sign-extended
  uint32_t group;           // (code >> 6) & 0x3FF
  OPERAND_T op1, op2;       // operands of the current command
  uint8_t stop;             // 0 run, 1 stop after this command, 2 transaction unwind
  uint8_t trace;
  uint8_t indicators[INDICATOR_COUNT];
  uint8_t fatalReported;
  int32_t trapDepth;
  int32_t callLevel;        // program method call depth (object system)
};
extern VM_STATE_T vm;

// Segments of the loaded program.
struct PROG_STATE_T {
  uint8_t* image;           // the program image (cfgimg)
  uint32_t imageSize;
  bool imageOwned;          // only an image the runtime allocated is freed
  PROG_HEADER_T header;     // header copy for the run
  COMMAND_T* commands;      // command segment, (count + 1) records
  uint32_t commandCount;    // records in the segment
  uint8_t* data;            // data area
  uint32_t dataSize;        // bytes in the data area
  uint8_t* argList;         // argument-list area (== data when the program has none)
  uint32_t argListSize;
  uint8_t* fields;          // form-field segment, 24-byte records
  uint32_t fieldCount;
  uint8_t* pages;           // page segment, 16-byte records
  uint32_t pageCount;
  uint8_t* formBuffer;      // screen-page buffer
  uint32_t formBufferSize;
};
extern PROG_STATE_T prog;
