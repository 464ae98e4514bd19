// Handlers of the built-in functions, by file, for the cell table.
#pragma once
#include "expfuncs.h"

// funcnum.cpp: numbers, HI, LOW, RANDOM, MOD, key codes, SYSCONF.
void fnLog();
void fnExp();
void fnSin();
void fnAsin();
void fnCos();
void fnAcos();
void fnTan();
void fnAtan();
void fnSqrt();
void fnPower();
void fnHi();
void fnLow();
void fnRandom();
void fnMod();
void fnKeyPhysical();
void fnKeyLogical();
void fnSysConf();

// functext.cpp: one-text functions and positions.
void fnUppercase();
void fnLowercase();
void fnTrim();
void fnLtrim();
void fnAscii();
void fnCharacter();
void fnPos();
void fnLeft();
void fnRight();
void fnPad();
void fnMid();
void fnEval();
void fnRepeat();
void fnRemove();
void fnCenter();
void fnMatchesOp();
void fnContains();

// funcedit.cpp: texts put into other texts.
void fnReplace();
void fnReplaces();
void fnInsert();
void fnOverstrike();

// funcdate.cpp: date-time and time-span fields and calendar questions.
void fnDateGetDayOfWeek();
void fnDateGetDayOfYear();
void fnDateGetDay();
void fnDateGetMonth();
void fnDateGetYear();
void fnDateGetSecond();
void fnDateGetMinute();
void fnDateGetHour();
void fnIsDateValid();
void fnSpanTotalSeconds();
void fnSpanTotalMinutes();
void fnSpanTotalHours();
void fnSpanTotalDays();
void fnCurrentDateTime();
void fnDateSetDay();
void fnDateSetMonth();
void fnDateSetYear();
void fnDateSetSecond();
void fnDateSetMinute();
void fnDateSetHour();

// funcmem.cpp: memory through guarded copies and the program's blocks.
void fnDerefC();
void fnDerefW();
void fnDerefDw();
void fnStoreC();
void fnStoreW();
void fnStoreDw();
void fnMemCopy();
void fnMemSet();
void fnMemCompare();
void fnAlloc();
void fnFree();
void fnRealloc();
void fnCStringLength();

// funccom.cpp: addresses, CAST, the XML bridge and COM values.
void fnAddressOf();
void fnCast();
void fnInvokeXml();
void fnArgByRef();
void fnNoValue();
void fnNullComObject();
void fnIsNullComObject();
void fnIsSameComObject();

// funcrowid.cpp: row ids.
void fnIsNullRowId();
void fnIsSameRowId();
void fnNullRowId();
void fnGetRowId();
void fnFindByRowId();
void fnSerializeRowId();
void fnDeserializeRowId();

// funcref.cpp: struct and array access by computed indices.
void fnStructRefArg();
void fnArrayRefArg();
void fnAddressOfStruct();
void fnAddressOfArray();
void fnStructRefSizeOfArray();
void fnArrayRefSizeOfArray();
void fnStructRefByRef();
void fnArrayRefByRef();

// funcarray.cpp: the array built-ins.
void fnSizeOfArray();
void fnResizeArray();
void fnResizeArrayEx();
void fnCopyArray();
void fnSortArray();
void fnSortArrayEx();
void fnBinarySearchArray();
void fnBinarySearchArrayEx();
void fnCountArray();
void fnCountArrayEx();
void fnSearchArray();
void fnSearchArrayEx();
void fnMinArray();
void fnMinArrayEx();
void fnMaxArray();
void fnMaxArrayEx();
void fnReverseArray();
void fnShuffleArray();
void fnFillArray();
void fnFillArrayEx();

// Shared text helpers: the register's string length (0 when negative) and
// its new length, NUL-terminated.
inline uint32_t fnTextLength() { return valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0; }
inline void fnSetTextLength(uint32_t n) {
  valReg.text[n] = 0;
  valReg.textLength = int32_t(n);
}
