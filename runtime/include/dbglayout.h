// Layout of the debugger link, shared by both sides: the runtime that
// writes the block and the debugger that reads it from another process. The
// block (DBG_SHARED_T), its open-file snapshot and the call-frame table
// (DBG_FRAME_T) keep fixed sizes and offsets; the asserts pin every offset
// either side relies on. Records only, no functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "progimage.h"

enum : uint32_t {
  DBG_SHARED_SIZE = 1526008,
  DBG_NAME_SIZE = 512,
  DBG_TEXT_SIZE = 1024,
  DBG_RESULT_MAX = 1022,          // result bytes before the zero byte
  DBG_FILE_MAX = 4095,
  DBG_FRAME_MAX = 512,
  DBG_FIELD_TEXT = 256,
  DBG_IDLE_WAIT_MS = 50,          // the message pump's idle tick
};

// State codes of the signals.
enum DBG_STATE : int32_t {
  DBG_STATE_OPENED = 1, DBG_STATE_LOADED = 2, DBG_STATE_STOPPED = 3, DBG_STATE_REWRITE_BREAK = 4,
  DBG_STATE_CALL = 5, DBG_STATE_RETURN = 6, DBG_STATE_REPOSITION = 7, DBG_STATE_RESULT = 8,
  DBG_STATE_BUFFER = 9,
};

#pragma pack(push, 1)
// One open file of the snapshot.
struct DBG_FILE_ENTRY_T {
  char displayName[34];
  uint8_t pad0;
  char physicalName[260];
  uint8_t pad1;
  char logicalName[12];
  uint8_t pad2;
  char rootName[42];
  uint8_t pad3;
  int32_t hasRecord;              // MX_FILE_STATUS 1 or 2
  int32_t statusTwo;              // MX_FILE_STATUS 2
  int32_t fileNumber;
  int32_t fieldCount;
  uint32_t fields;                // address of DBG_FIELD_T records
};

// One field of a snapshot file.
struct DBG_FIELD_T {
  char name[DBG_FIELD_TEXT];
  uint8_t pad0;
  char value[DBG_FIELD_TEXT];
  uint8_t pad1[7];
  int32_t number;
  int32_t type;
};

// The shared block; addresses are addresses in the runtime process.
struct DBG_SHARED_T {
  int32_t attached;               // debugger; 0 while an expression is evaluated
  int32_t state;                  // DBG_STATE of the last signal
  int32_t stopRequest;            // stop before the next command
  int32_t stepOutLevel;           // a return below this call level signals state 6
  int32_t breakLine;              // stop before this line
  int32_t pendingBreak;           // command index whose break record is written again
  char programName[DBG_NAME_SIZE];
  uint32_t currentLineAddress;
  uint32_t callLevelAddress;
  uint32_t currentObjectAddress;
  uint32_t objectTableAddress;
  uint32_t dataAddress;
  uint32_t indicatorsAddress;
  int32_t indicatorCount;
  uint32_t sysintAddress;
  uint32_t argValuesAddress;
  uint32_t argTypesAddress;
  uint32_t argFrameBaseAddress;
  uint32_t framesAddress;
  uint32_t commandsAddress;
  int32_t highestLine;
  int32_t expressionRequest;      // evaluate expressionText
  int32_t reportCalls;            // signal state 5 at every call
  uint32_t bufferAddress;         // runtime heap buffer for the debugger
  int32_t bufferRequest;          // not 0: resize the buffer to this size
  char expressionText[DBG_TEXT_SIZE];
  char resultText[DBG_TEXT_SIZE];
  int32_t evaluationFailed;
  int32_t resultType;
  DBG_FILE_ENTRY_T files[DBG_FILE_MAX];
  int32_t fileCount;
};

// One call level's entry of the call-frame table.
struct DBG_FRAME_T {
  int32_t callLine;               // line from which this level called the next (0: none)
  int32_t message;                // message of the call that entered this level
  int32_t objectId;               // receiver (0: none)
  int32_t frameBase;              // local-variable frame base on the argument stack
  int32_t pendingBreak;           // break-record index pending at the call (0: none)
  COMMAND_T saved;                // the record saved from that index
  uint8_t pad[2];
};
#pragma pack(pop)
static_assert(sizeof(DBG_FILE_ENTRY_T) == 372, "snapshot entries are 372 bytes");
static_assert(sizeof(DBG_FIELD_T) == 528, "field records are 528 bytes");
static_assert(sizeof(DBG_FRAME_T) == 40, "DBG_FRAME_T is 40 bytes");
static_assert(sizeof(DBG_SHARED_T) == DBG_SHARED_SIZE, "DBG_SHARED_T is 1526008 bytes");
static_assert(offsetof(DBG_SHARED_T, currentLineAddress) == 536, "address table at 536");
static_assert(offsetof(DBG_SHARED_T, expressionRequest) == 592, "requests at 592");
static_assert(offsetof(DBG_SHARED_T, expressionText) == 608, "expression text at 608");
static_assert(offsetof(DBG_SHARED_T, resultText) == 1632, "result text at 1632");
static_assert(offsetof(DBG_SHARED_T, evaluationFailed) == 2656, "failure flag at 2656");
static_assert(offsetof(DBG_SHARED_T, files) == 2664, "snapshot at 2664");
static_assert(offsetof(DBG_SHARED_T, fileCount) == 1526004, "snapshot count at 1526004");
static_assert(offsetof(DBG_FILE_ENTRY_T, physicalName) == 35 && offsetof(DBG_FILE_ENTRY_T, logicalName) == 296 &&
              offsetof(DBG_FILE_ENTRY_T, rootName) == 309 && offsetof(DBG_FILE_ENTRY_T, hasRecord) == 352,
              "snapshot entry layout");
static_assert(offsetof(DBG_FIELD_T, value) == 257 && offsetof(DBG_FIELD_T, number) == 520, "field layout");

static_assert(offsetof(DBG_SHARED_T, attached) == 0 && offsetof(DBG_SHARED_T, state) == 4 &&
              offsetof(DBG_SHARED_T, stopRequest) == 8 && offsetof(DBG_SHARED_T, stepOutLevel) == 12 &&
              offsetof(DBG_SHARED_T, breakLine) == 16 && offsetof(DBG_SHARED_T, pendingBreak) == 20 &&
              offsetof(DBG_SHARED_T, programName) == 24, "control words at 0 to 20, program name at 24");
static_assert(offsetof(DBG_SHARED_T, callLevelAddress) == 540 && offsetof(DBG_SHARED_T, dataAddress) == 552 &&
              offsetof(DBG_SHARED_T, argValuesAddress) == 568 && offsetof(DBG_SHARED_T, framesAddress) == 580 &&
              offsetof(DBG_SHARED_T, commandsAddress) == 584, "address table");
static_assert(offsetof(DBG_SHARED_T, reportCalls) == 596 && offsetof(DBG_SHARED_T, bufferAddress) == 600 &&
              offsetof(DBG_SHARED_T, bufferRequest) == 604 && offsetof(DBG_SHARED_T, resultType) == 2660,
              "request words");
static_assert(offsetof(DBG_FRAME_T, frameBase) == 12 && offsetof(DBG_FRAME_T, pendingBreak) == 16 &&
              offsetof(DBG_FRAME_T, saved) == 20, "call-frame layout");
