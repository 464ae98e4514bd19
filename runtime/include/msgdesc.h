// Descriptors of the built-in messages: the argument and result types of
// messages 1 to 1618, which the object system owns. The expression compiler
// reads them through msgDescriptor to type the message calls of a text; the
// object system installs its table with msgSetDescriptorTable at start-up.
// Until a table is installed every built-in message reads as descriptor 0
// (no arguments, INTEGER answer).
//
// A descriptor is 64 bits: bits 0-6 the code of the first argument, bits
// 7-13 the code of the second, bits 21-27 the code of the result, bits 28-29
// the argument count counting the target object, bits 30 and 32 the flags of
// a message that takes any number of arguments. A code is the data type id
// plus 1 (1 STRING, 2 NUMBER, 3 DATE, 4 INTEGER, 6 REAL), 0 meaning none.
#pragma once
#include <cstdint>

typedef uint64_t MSG_DESCRIPTOR_T;

enum : int32_t { MSG_BUILTIN_LAST = 1618 };

constexpr int32_t msgDescFirstCode(MSG_DESCRIPTOR_T d) { return int32_t(d & 0x7F); }
constexpr int32_t msgDescSecondCode(MSG_DESCRIPTOR_T d) { return int32_t(d >> 7 & 0x7F); }
constexpr int32_t msgDescResultCode(MSG_DESCRIPTOR_T d) { return int32_t(d >> 21 & 0x7F); }
constexpr int32_t msgDescCount(MSG_DESCRIPTOR_T d) { return int32_t(d >> 28 & 3); }
constexpr bool msgDescIsVariable(MSG_DESCRIPTOR_T d) { return (d >> 30 & 1) || (d >> 32 & 1); }

// Installs the table: MSG_BUILTIN_LAST + 1 entries indexed by message number
// (entry 0 unused). The table must outlive its use; null removes it.
void msgSetDescriptorTable(const MSG_DESCRIPTOR_T* table);
// The descriptor of message m; 0 outside 1..MSG_BUILTIN_LAST or without a table.
MSG_DESCRIPTOR_T msgDescriptor(int32_t m);
