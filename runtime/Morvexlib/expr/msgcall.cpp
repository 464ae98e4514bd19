// Message and routine calls in expressions: the 25 call patterns and the
// classification of a message number by its built-in descriptor.
#include "expparse.h"
#include "msgdesc.h"

namespace {
// The descriptors the patterns read: the object system's table unless a
// test installs its own.
const MSG_DESCRIPTOR_T* descriptorTable = msgDescriptors;

// The fields the call patterns read: the codes of the first and second
// argument and of the result, the argument count counting the target
// object, and the two flags of a message taking any number of arguments.
int32_t firstCode(MSG_DESCRIPTOR_T d) { return int32_t(d & 0x7F); }
int32_t secondCode(MSG_DESCRIPTOR_T d) { return int32_t(d >> 7 & 0x7F); }
int32_t resultCode(MSG_DESCRIPTOR_T d) { return int32_t(d >> 21 & 0x7F); }
int32_t argumentCount(MSG_DESCRIPTOR_T d) { return int32_t(d >> 28 & 3); }
bool isVariable(MSG_DESCRIPTOR_T d) { return (d >> 30 & 1) || (d >> 32 & 1); }

MSG_DESCRIPTOR_T builtinDescriptor(int32_t m) {
  return m >= 1 && m <= MSG_DESCRIBED_LAST ? descriptorTable[m] : 0;
}

enum : int8_t { S = TYPE_STRING, I = TYPE_INTEGER, X = TYPE_ADDRESS, ANY = -1, VAR = -1 };
enum : int32_t {
  CODE_STRING = TYPE_STRING + 1, CODE_NUMBER = TYPE_NUMBER + 1, CODE_DATE = TYPE_DATE + 1,
  CODE_INTEGER = TYPE_INTEGER + 1, CODE_REAL = TYPE_REAL + 1,
};
}  // namespace

// Result, argument list counting the target object, send flag.
const MSG_CALL_PATTERN msgCallPatterns[MSG_PATTERN_COUNT] = {
    {TYPE_INTEGER, 1, 1, {I}, 1},          // 0: no answer, read as INTEGER
    {TYPE_INTEGER, 1, 1, {I}, 1},          // 1
    {TYPE_STRING, 1, 1, {I}, 1},           // 2
    {TYPE_VARIANT, 1, 1, {I}, 1},          // 3
    {TYPE_ROWID, 1, 1, {I}, 1},            // 4
    {TYPE_INTEGER, 2, 2, {I, I}, 1},       // 5
    {TYPE_STRING, 2, 2, {I, I}, 1},        // 6
    {TYPE_NUMBER, 2, 2, {I, I}, 1},        // 7
    {TYPE_DATE, 2, 2, {I, I}, 1},          // 8
    {TYPE_REAL, 2, 2, {I, I}, 1},          // 9
    {TYPE_INTEGER, 2, 2, {I, S}, 1},       // 10
    {TYPE_STRING, 2, 2, {I, S}, 1},        // 11
    {TYPE_INTEGER, 3, 3, {I, I, I}, 1},    // 12
    {TYPE_STRING, 3, 3, {I, I, I}, 1},     // 13
    {TYPE_INTEGER, 3, 3, {I, I, S}, 1},    // 14
    {TYPE_INTEGER, 3, 3, {I, S, I}, 1},    // 15
    {TYPE_STRING, 3, 3, {I, S, I}, 1},     // 16
    {TYPE_INTEGER, 3, 3, {I, S, S}, 1},    // 17
    {TYPE_INTEGER, 2, 2, {I, X}, 1},       // 18
    {TYPE_STRING, 2, 2, {I, X}, 1},        // 19
    {TYPE_STRING, 3, 3, {I, X, I}, 1},     // 20
    {TYPE_STRING, 3, 3, {I, I, S}, 1},     // 21
    {TYPE_INTEGER, VAR, 2, {I, ANY}, 1},   // 22: variable built-in messages
    {TYPE_INTEGER, VAR, 2, {I, ANY}, 1},   // 23: the program's own messages
    {TYPE_INTEGER, VAR, 1, {ANY}, 0},      // 24: routines, no target object
};

void msgSetDescriptorTable(const MSG_DESCRIPTOR_T* table) { descriptorTable = table ? table : msgDescriptors; }

int32_t msgCallPattern(int32_t m) {
  if (m == MSG_REAL_ANSWER) return 9;
  if (m > MSG_DESCRIBED_LAST || m == 0) return MSG_PATTERN_PROGRAM;
  if (m < 0) return MSG_PATTERN_ROUTINE;
  MSG_DESCRIPTOR_T d = builtinDescriptor(m);
  if (isVariable(d)) return MSG_PATTERN_VARIABLE;
  int32_t r = resultCode(d), a1 = firstCode(d), a2 = secondCode(d);
  switch (argumentCount(d)) {
    case 0: return 0;
    case 1:
      if (r == CODE_INTEGER) return 1;
      if (r == CODE_STRING) return 2;
      break;
    case 2:
      if (a1 == CODE_STRING) {
        if (r == CODE_STRING) return 11;
        if (r == CODE_INTEGER) return a2 == CODE_INTEGER ? 15 : 10;
      } else if (a1 == CODE_INTEGER) {
        switch (r) {
          case CODE_STRING: return 6;
          case CODE_NUMBER: return 7;
          case CODE_DATE: return 8;
          case CODE_INTEGER: return 5;
          case CODE_REAL: return 9;
          default: break;
        }
      }
      break;
    case 3:
      if (a1 == CODE_INTEGER && a2 == CODE_INTEGER) {
        if (r == CODE_INTEGER) return 12;
        if (r == CODE_STRING) return 13;
      } else if (a1 == CODE_INTEGER && a2 == CODE_STRING) {
        if (r == CODE_INTEGER) return 14;
      } else if (a1 == CODE_STRING && a2 == CODE_INTEGER) {
        if (r == CODE_INTEGER) return 15;
        if (r == CODE_STRING) return 16;
      } else if (a1 == CODE_STRING && a2 == CODE_STRING) {
        if (r == CODE_INTEGER) return 17;
      }
      break;
    default: break;
  }
  return MSG_PATTERN_NONE;
}

const MSG_CALL_PATTERN* msgPatternArgs(int32_t m) {
  int32_t p = msgCallPattern(m);
  return &msgCallPatterns[p == MSG_PATTERN_NONE ? MSG_PATTERN_PROGRAM : p];
}

int32_t msgPatternResult(int32_t m) {
  if (m > MSG_DESCRIBED_LAST || m < 0) return m > 0 && (m & MSG_IMPLICIT_TARGET_BIT) ? TYPE_INTEGER : TYPE_STRING;
  int32_t p = msgCallPattern(m);
  return p == MSG_PATTERN_NONE ? TYPE_INTEGER : msgCallPatterns[p].result;
}

bool msgPatternIsSend(int32_t m) {
  int32_t p = msgCallPattern(m);
  return p != MSG_PATTERN_NONE && msgCallPatterns[p].send;
}
