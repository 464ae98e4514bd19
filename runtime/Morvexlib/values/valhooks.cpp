// Default services for operands until the owning layers install theirs.
#include "valhooks.h"

#include <cstring>

#include "comvalue.h"
#include "dbops.h"
#include "expr.h"
#include "mxerror.h"
#include "structarr.h"
#include "valconv.h"

namespace {
// Holds the table of functions through which operands reach databases, forms, the screen,
// expressions, structs, arrays and variants. With the defaults, field access posts an error and
// the screen has a fixed size. The database entries can be installed and withdrawn without
// disturbing the others, while valHooksReset replaces the whole table.
enum : int32_t {
  ERR_FILE_NOT_OPEN = 72,
  DEFAULT_ROWS = 25,
  DEFAULT_COLUMNS = 80,
};

int32_t noGetFieldValue(int32_t, int32_t, char* buffer, int32_t, int32_t) {
  error(ERR_FILE_NOT_OPEN);
  if (buffer) buffer[0] = 0;
  return 0;
}
void noSetFieldValue(int32_t, int32_t, const char*, int32_t, int32_t, int32_t) { error(ERR_FILE_NOT_OPEN); }
void noGetFieldBCD(int32_t, int32_t, NUMBER_T*) { error(ERR_FILE_NOT_OPEN); }
void noSetFieldBCD(int32_t, int32_t, const NUMBER_T*) { error(ERR_FILE_NOT_OPEN); }
int32_t noGetAttribute(int32_t, int32_t, int32_t, int32_t) { return 0; }
// Form access selects the field first, so the error is posted here and the read and show steps
// after it stay silent. Otherwise one access would report twice.
void noFormSelect() { error(VAL_ERR_FORM_FIELD); }
void nothing() {}
int32_t defaultRows() { return DEFAULT_ROWS; }
int32_t defaultColumns() { return DEFAULT_COLUMNS; }
void noSetKeyCode(int32_t, int32_t) {}
void noDateFix(NUMBER_T*) {}
void noValueToVariant(VARIANT_T*, int32_t) { errQuiet(VAL_ERR_NOT_CONVERTIBLE); }

// The entries are positional and must follow the member order of VAL_HOOKS_T. Neighbours of the
// same signature can be swapped without a compile error.
constexpr VAL_HOOKS_T DEFAULT_HOOKS{
    noGetFieldValue, noSetFieldValue, noGetFieldBCD, noSetFieldBCD, noGetAttribute,
    noFormSelect, nothing, nothing, nothing, nothing, nothing, nothing,
    defaultRows, defaultColumns, vmSystemValue, noSetKeyCode, expRunStored, noDateFix,
    valConvert, elemLoadHook, elemStoreHook, sdtAssign, elemStructRelease,
    arrAssign, elemArrayRelease, comVariantClear, comVariantCopy, noValueToVariant,
};
}  // namespace

VAL_HOOKS_T valHooks = DEFAULT_HOOKS;

void valHooksReset() { valHooks = DEFAULT_HOOKS; }

void valHooksInstallDatabase() {
  valHooks.getFieldValue = Get_Field_Value;
  valHooks.setFieldValue = Set_Field_Value;
  valHooks.getFieldBCD = Get_Field_BCD;
  valHooks.setFieldBCD = Set_Field_BCD;
  valHooks.getAttribute = Get_Attribute;
}

void valHooksResetDatabase() {
  valHooks.getFieldValue = DEFAULT_HOOKS.getFieldValue;
  valHooks.setFieldValue = DEFAULT_HOOKS.setFieldValue;
  valHooks.getFieldBCD = DEFAULT_HOOKS.getFieldBCD;
  valHooks.setFieldBCD = DEFAULT_HOOKS.setFieldBCD;
  valHooks.getAttribute = DEFAULT_HOOKS.getAttribute;
}
