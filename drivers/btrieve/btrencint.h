// Helpers the value encoders share: the digits of a runtime NUMBER (places
// 0..13 the integer digits, 14..21 the fraction digits) and the errors that
// name the current table and field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "btrdrv.h"

int32_t bcdDigit(const NUMBER_T* n, int32_t place);
void bcdSetDigit(NUMBER_T* n, int32_t place, int32_t digit);
bool bcdIsZero(const NUMBER_T* n);
// Negative and not zero.
bool bcdIsNegative(const NUMBER_T* n);
// The magnitude of the integer digits.
int64_t bcdIntegerPart(const NUMBER_T* n);
// A nonzero fraction digit at fraction place `from` or later.
bool bcdHasFraction(const NUMBER_T* n, int32_t from);

// Posts the error with "table.field" of the encoder context; answers it.
uint16_t mxbtrPostFieldError(uint16_t error);
// Posts the error with the context field's name; answers it.
uint16_t mxbtrPostFieldNameError(uint16_t error);

// The text of a text type (STRING, LSTRING, ZSTRING, NOTE, LSTRING2, long
// variable), bounded by the field's bytes and the record buffer.
std::string mxbtrFieldTextOf(const BTR_TABLE_T* table, const BTR_FIELD_T* field);
bool mxbtrIsTextType(int32_t btrType);
// Text into the bytes of a text type other than a long variable: cut to the
// field, STRING blank-padded.
uint16_t mxbtrTextEncode(BTR_FIELD_T* field, const char* text, size_t length, uint8_t* out);

// CHARACTER_SET CHAR: the text of ASCII and TEXT fields is kept in the file
// as ANSI; the program's text is OEM. In place, by length.
bool mxbtrCharsetConverts(const BTR_TABLE_T* table, const BTR_FIELD_T* field);
void mxbtrOemToFile(std::string* text);
void mxbtrFileToOem(std::string* text);
