// Values as the text forms of XML Schema (xsd:dateTime, xsd:time,
// xsd:boolean, numbers with a decimal point), independent of the user's date
// and number settings, and whole struct and array values as trees of nodes.
//
// A node is any struct whose first member is a STRING (the node's text) and
// whose second is an array of that same struct type (its children in order);
// further members are ignored. The tree conversions do nothing with a struct
// of another shape and stop silently at the first part that does not fit (a
// child that is not a struct, a fixed array that is full); what was filled
// so far stays.
#pragma once
#include <cstdint>

#include "value.h"

enum : int32_t { XSD_ERR_INVALID_TIME = 16 };   // a TIME or DATETIME text that is not valid

// Writes the register's value of `type` as text into its string buffer and
// sets the length: TIME "hh:mm:ss", DATETIME "yyyy-mm-ddThh:mm:ss" (the
// milliseconds left out), LOGICAL and BOOLEAN "true" or "false", every other
// type its text with "-", year-month-day and "." in force. Does not fail.
void xsdValueToText(int32_t type);
// Fills the register's slot of `type` from the text: TIME and DATETIME by
// their xsd forms (text after the seconds ignored; XSD_ERR_INVALID_TIME when
// the date-time library rejects the fields, which stay as read), REAL and
// FLOAT "NaN", "INF" and "-INF" as 0.0, LOGICAL and BOOLEAN 1 for exactly
// "true" or "1", every other type through the conversion from STRING with the
// settings above (its errors are the conversion's).
void xsdTextToValue(const char* text, int32_t type);
// Fills the node tree from the register's value of `type` (a VARIANT is
// first loaded as its runtime value); a struct or array value is taken out of
// the register, which keeps an empty one.
void xsdValueToTree(STRUCT_VALUE_T* node, int32_t type);
// Fills the register's value of `type` from the node tree; a struct or array
// in the register fixes the member and element types (a dynamic array grows).
void xsdTreeToValue(STRUCT_VALUE_T* node, int32_t type);
