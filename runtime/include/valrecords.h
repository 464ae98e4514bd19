// Fixed-size value records held by the value register, the data area and the
// argument stack. Only their layouts live here; the arithmetic, date, struct,
// array, COM and buffer modules own the operations on them.
#pragma once
#include "mxbuffer.h"
#include <cstdint>

#include "platform/com/varrecord.h"

#pragma pack(push, 1)
// Decimal NUMBER (also a DATE day number): 7 integer bytes and 4 fraction
// bytes of packed BCD, most significant first, then the sign (0 or 255).
struct NUMBER_T {
  uint8_t digits[11];
  uint8_t sign;
};

// DECIMAL: 8 integer and 8 fraction bytes of packed BCD, then the sign.
struct DECIMAL_T {
  uint8_t digits[16];
  uint8_t sign;
};

// TIME: hour, minute, second.
struct TIME_OF_DAY_T {
  uint16_t hour, minute, second;
};

// DATETIME and TIMESPAN (a time span keeps whole days in `day`).
struct DATETIME_T {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t millisecond;
};
#pragma pack(pop)


// Value of a struct variable: descriptor, member storage, shared count.
struct STRUCT_VALUE_T {
  void* descriptor;
  uint8_t* data;
  int32_t* refCount;
};

// Value of an array variable: descriptor copy, used and allocated bytes,
// element storage, shared count.
struct ARRAY_VALUE_T {
  void* descriptor;
  uint32_t used;
  uint32_t capacity;
  uint8_t* data;
  int32_t* refCount;
};

enum : uint16_t { VARIANT_BYREF = VT_BYREF };

// An OLE VARIANT: the COM layer's own record (16-bit variant type, three
// reserved words, 8 value bytes).
typedef VARIANT VARIANT_T;

static_assert(sizeof(NUMBER_T) == 12, "NUMBER_T is 12 bytes");
static_assert(sizeof(DECIMAL_T) == 17, "DECIMAL_T is 17 bytes");
static_assert(sizeof(TIME_OF_DAY_T) == 6, "TIME_OF_DAY_T is 6 bytes");
static_assert(sizeof(DATETIME_T) == 16, "DATETIME_T is 16 bytes");
static_assert(sizeof(BUFFER_T) == 8, "BUFFER_T is 8 bytes");
static_assert(sizeof(STRUCT_VALUE_T) == 12, "STRUCT_VALUE_T is 12 bytes");
static_assert(sizeof(ARRAY_VALUE_T) == 20, "ARRAY_VALUE_T is 20 bytes");
static_assert(sizeof(VARIANT_T) == 16, "VARIANT_T is 16 bytes");
