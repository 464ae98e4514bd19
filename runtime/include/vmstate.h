// Process-wide interpreter state shared by every command group: the system
// integers, the indicators, the current command and the loaded program's
// segments. One instance of each record.
#pragma once
#include <cstdint>

#include "progimage.h"

enum : uint32_t {
  SYSINT_START_COUNT = 2177,  // words of the system-integer block at start-up
  INDICATOR_COUNT = 129,      // indicators 0 to 128
  VM_PRINT_BYTES = 8,         // table of the print commands (header offset 344)
  VM_PRINT_BUFFERS = 21,      // output-line buffers of the print commands
  VM_PROGRAM_NAME_SIZE = 4096,
  VM_TITLE_SIZE = 80,
  VM_RESOURCE_NAME_SIZE = 260,
};

// Fixed system-integer indexes used across the runtime.
enum SYSINT_INDEX : uint32_t {
  SI_GOSUB_LINE = 0, SI_FIELD_OFFSET = 1, SI_WINDOW_OFFSET = 2, SI_ERROR_NUMBER = 5,
  SI_ERROR_LINE = 6, SI_LINE_COUNT = 10, SI_SECOND_COUNT = 11, SI_RESULT = 12, SI_ARGUMENT = 13,
  SI_CURRENT_FILE = 15, SI_CURRENT_FIELD = 16, SI_ROWS = 17, SI_FREE_MEMORY = 18,
  SI_HEADER_FIRST = 20, SI_HEADER_LAST = 38, SI_HEADER2_FIRST = 40, SI_HEADER2_LAST = 61,
  SI_LAST_LINE = 24, SI_PAGE_LENGTH = 25, SI_PAGE_SECOND = 26, SI_TRAP_LINE = 31,
  SI_COLOUR = 34, SI_FORMAT = 36, SI_DEPTH = 60, SI_RESET_LAST = 79, SI_MARK_80 = 80,
  SI_NEST_LEVEL = 81, SI_OBJECT = 85,
  SI_DB_ARGUMENT = 90, SI_COLUMNS = 91, SI_TRANSACTION_LINE = 97, SI_ERROR_OBJECT = 100,
  SI_DATASET_REQUEST = 101, SI_ERROR_WORD1 = 102, SI_ERROR_WORD2 = 103, SI_RESOURCE = 104,
  SI_CHAIN = 127,
};

// Fixed indicator numbers of the core.
enum INDICATOR_INDEX : uint32_t {
  IND_COUNTER = 122, IND_KEY_CHECK = 123, IND_FIND_FAILED = 126, IND_ERROR = 127,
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
  uint8_t reentered;        // 1 while the message pump is in a window-system call
  uint8_t indicators[INDICATOR_COUNT];
  uint8_t fatalReported;
  int32_t trapDepth;
  int32_t callLevel;        // program method call depth (object system)
  int32_t copyGuard;        // set while vmTrapError copies the error into the system integers
  uint8_t lastTest[2];      // last indicator test byte and its result
  uint8_t splitArgs;        // error object gets number and line as separate arguments
  uint8_t reread;           // 1 at load: a nested run rereads the open files on return
  int32_t runtimeAttr4097;  // runtime attribute 4097 (100 at load)
  uint32_t formOptions;     // screen-form option word
  uint32_t runMode;         // bits 0-1 files stay open, bit 2 channels stay open
  int32_t keyNumber;        // current key number (data entry)
  int32_t prevKey;
  int32_t entryFile, entryField;  // entry file and field registers
  uint8_t skipFlag;         // entry "skip" flag
  uint8_t pageWasCurrent;   // a screen page was current when the error trap ran
  int32_t currentPage;
  int32_t clearColour;      // colour for cleared windows
  int32_t currentField;
  uint8_t pageRecord[PROG_PAGE_RECORD_SIZE];  // copy of the current page's record
  uint8_t printBytes[VM_PRINT_BYTES];
  char* printBuffers[VM_PRINT_BUFFERS];
  char resourceName[VM_RESOURCE_NAME_SIZE];   // name of the current resource library
  int32_t lastFieldLine;    // line of the last window-field command (0 after a window read)
  int32_t blockStart;       // system integer 14 as the last entry-block command found it
  int32_t repeatSlot;       // system integer the last repeat-caller command lowered (0: none)
  int32_t repeatLine;       // the return line it wrote there
  struct PRT_WRAP_T* wrapWindows;  // word-wrap windows of the print commands, in order
};
extern VM_STATE_T vm;

struct HOT_OP_T;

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
  char name[VM_PROGRAM_NAME_SIZE];  // program name, then the path it was found under
  char title[VM_TITLE_SIZE];        // header text before its first comma
  char title2[VM_TITLE_SIZE];       // second title text (empty after a load)
  uint8_t optionBit16;              // runtime option bit 16 at load time
  HOT_OP_T* hotOps;                 // decoded loop commands, one per command record
  uint32_t hotSysintCount;          // system integers when they were decoded
  uint32_t hotNoHandler;            // the command groups that had no handler then
};
extern PROG_STATE_T prog;
