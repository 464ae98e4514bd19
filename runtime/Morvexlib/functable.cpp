// The operation cells of the built-in functions for numbers, texts,
// date-times and time spans.
#include "exprops.h"
#include "funcprivate.h"

// Ties each built-in function number to the routine that carries it out. A row holds only the
// number and the routine, so one routine can serve several numbers, as the time-span rows do with
// the date-time readers. The rows for FN_NOT, FN_APPEND and FN_RTRIM name op routines, so a change
// to one of those also changes the built-in function. The table has no closing row, so whoever
// walks it must stop at expFunctionCellCount.
const EXP_FUNCTION_CELL_T expFunctionCells[] = {
    {FN_LOG, fnLog}, {FN_EXP, fnExp}, {FN_SIN, fnSin}, {FN_ASIN, fnAsin}, {FN_COS, fnCos},
    {FN_ACOS, fnAcos}, {FN_TAN, fnTan}, {FN_ATAN, fnAtan}, {FN_SQRT, fnSqrt}, {FN_POWER, fnPower},
    {FN_UPPERCASE, fnUppercase}, {FN_LOWERCASE, fnLowercase}, {FN_TRIM, fnTrim}, {FN_ASCII, fnAscii},
    {FN_CHARACTER, fnCharacter}, {FN_NOT, opNot}, {FN_APPEND, opConcat}, {FN_POS, fnPos},
    {FN_LEFT, fnLeft}, {FN_RIGHT, fnRight}, {FN_PAD, fnPad}, {FN_MID, fnMid}, {FN_EVAL, fnEval},
    {FN_REPEAT, fnRepeat}, {FN_REPLACE, fnReplace}, {FN_REPLACES, fnReplaces}, {FN_INSERT, fnInsert},
    {FN_REMOVE, fnRemove}, {FN_LTRIM, fnLtrim}, {FN_RTRIM, opTrimRight}, {FN_CENTER, fnCenter},
    {FN_HI, fnHi}, {FN_LOW, fnLow}, {FN_RANDOM, fnRandom}, {FN_MOD, fnMod},
    {FN_OVERSTRIKE, fnOverstrike}, {FN_MATCHES, fnMatchesOp}, {FN_CONTAINS, fnContains},
    {FN_KEY_PHYSICAL, fnKeyPhysical}, {FN_KEY_LOGICAL, fnKeyLogical}, {FN_SYSCONF, fnSysConf},
    {FN_DATEGETDAYOFWEEK, fnDateGetDayOfWeek}, {FN_DATEGETDAYOFYEAR, fnDateGetDayOfYear},
    {FN_DATEGETDAY, fnDateGetDay}, {FN_DATEGETMONTH, fnDateGetMonth}, {FN_DATEGETYEAR, fnDateGetYear},
    {FN_DATEGETSECOND, fnDateGetSecond}, {FN_DATEGETMINUTE, fnDateGetMinute},
    {FN_DATEGETHOUR, fnDateGetHour}, {FN_ISDATEVALID, fnIsDateValid},
    // A time span's fields are read exactly like a date-time's.
    {FN_SPANSECONDS, fnDateGetSecond}, {FN_SPANMINUTES, fnDateGetMinute}, {FN_SPANHOURS, fnDateGetHour},
    {FN_SPANDAYS, fnDateGetDay}, {FN_SPANTOTALSECONDS, fnSpanTotalSeconds},
    {FN_SPANTOTALMINUTES, fnSpanTotalMinutes}, {FN_SPANTOTALHOURS, fnSpanTotalHours},
    {FN_SPANTOTALDAYS, fnSpanTotalDays}, {FN_CURRENTDATETIME, fnCurrentDateTime},
    {FN_DATESETDAY, fnDateSetDay}, {FN_DATESETMONTH, fnDateSetMonth}, {FN_DATESETYEAR, fnDateSetYear},
    {FN_DATESETSECOND, fnDateSetSecond}, {FN_DATESETMINUTE, fnDateSetMinute},
    {FN_DATESETHOUR, fnDateSetHour},
};
// Worked out from the array itself at compile time, so adding or removing a row needs no second
// edit. This must stay below the table in the same file, where the array's full size is known.
const uint32_t expFunctionCellCount = sizeof expFunctionCells / sizeof expFunctionCells[0];
