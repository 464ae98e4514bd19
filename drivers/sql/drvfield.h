// Field values of an open SQL table: which column a field number names, and
// the field-name lookup.
#pragma once
#include <cstdint>

#include "drvtable.h"

// Value of an upper-case hexadecimal digit ("A".."F" 10..15, others their
// distance from "0").
int32_t drvHexDigitValue(char c);
// Nonzero when the first n characters are blanks (a NUL first: no; n 0: yes).
int32_t drvAllBlanks(const char* text, int32_t n);
// Decodes a stored hexadecimal text into bytes, the trailing run of "00"
// pairs dropped; at most `limit` bytes. The number of bytes.
int32_t drvHexDecode(const char* hex, int32_t limit, char* out);

// The column a field operation works on. Field numbers above the table's
// field count post 77; field 0 of a rowkey table posts 77 naming the
// operation (".Get_Field_Value" etc.). *systemRow is set when field 0 is the
// system row number of a system table without indexes (null returned, no
// error). Null with the error posted otherwise.
DRV_COLUMN_T* drvFieldColumnChoose(DRV_TABLE_T* t, int32_t field, const char* operation, bool* systemRow);
