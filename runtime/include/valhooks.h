// The services of other layers that operands reach: database fields, screen
// forms, the console, system values, key codes, expressions, dates, type
// conversion, structs and arrays, and COM values. Each layer installs its
// functions into valHooks when it starts; until then the defaults post that
// layer's "not available" error or do nothing. valHooksReset restores them.
#pragma once
#include <cstdint>

#include "value.h"

struct VAL_HOOKS_T {
  // Database layer (by file and field number).
  int32_t (*getFieldValue)(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
  void (*setFieldValue)(int32_t file, int32_t field, const char* bytes, int32_t offset,
                        int32_t length, int32_t flag);
  void (*getFieldBCD)(int32_t file, int32_t field, NUMBER_T* number);
  void (*setFieldBCD)(int32_t file, int32_t field, const NUMBER_T* number);
  int32_t (*getAttribute)(int32_t file, int32_t fieldOrIndex, int32_t segment, int32_t id);
  // Screen forms: select by the decoded operand's value, then read or show
  // the current field through the register.
  void (*formSelectField)();
  void (*formReadText)();
  void (*formReadNumber)();
  void (*formReadReal)();
  void (*formShowText)();
  void (*formShowNumber)();
  void (*formShowReal)();
  // Console size.
  int32_t (*screenRows)();
  int32_t (*screenColumns)();
  // System value of a bit-15 code; key-code table entry assignment.
  int32_t (*systemValue)(int32_t code);
  void (*setKeyCode)(int32_t entry, int32_t code);
  // Runs expression code at a 1-based data-area offset; result in the slot of `type`.
  void (*runExpression)(int32_t offset, int32_t type);
  // Two-digit-year rule on a DATE day number.
  void (*dateFixCentury)(NUMBER_T* date);
  // Converts the register from one type to another.
  void (*convert)(int32_t from, int32_t to);
  // Struct and array values.
  void (*loadElement)(const ELEMENT_REF_T* ref, int32_t type);
  void (*storeElement)(const ELEMENT_REF_T* ref, int32_t type, int32_t srcType);
  void (*structAssign)(STRUCT_VALUE_T* dst, const STRUCT_VALUE_T* src);
  void (*structRelease)(STRUCT_VALUE_T* value);
  void (*arrayAssign)(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src);
  void (*arrayRelease)(ARRAY_VALUE_T* value);
  // COM values.
  void (*variantClear)(VARIANT_T* v);
  void (*variantCopy)(VARIANT_T* dst, const VARIANT_T* src);
  void (*valueToVariant)(VARIANT_T* dst, int32_t srcType);   // writes through a by-reference VARIANT
};
extern VAL_HOOKS_T valHooks;

// Reader of the system-value operand codes (the default systemValue hook):
// error 4156 and 0 for a code outside the table.
int32_t vmSystemValue(int32_t code);
void valHooksReset();
// The database layer's field and attribute services (installed at database
// start-up), and back to the defaults (at its end).
void valHooksInstallDatabase();
void valHooksResetDatabase();
