// Shared helpers of the constraint-block files.
#pragma once
#include <cstdint>

#include "constraint.h"
#include "dbapi.h"

// Whether an entry's field is the segment field or overlaps it (field 0
// matches only field 0).
bool consOnField(int32_t file, int32_t field, int32_t segmentField);
// Whether file t can be reached from file s through relations (a file with
// a join mark stops the search).
bool consReaches(CONSTRAINT_BLOCK_T* block, int32_t s, int32_t t);
// Seeds the field from a value entry (keep: 4 ascending, 0 descending).
void consSeedValue(int32_t file, CONSTRAINT_ENTRY_T* entry, int32_t field, const char* value, int32_t keep);
// Seeds a relate entry's field from its parent field.
void consSeedRelate(int32_t file, const CONSTRAINT_ENTRY_T* entry);
void consFreeTests(CONSTRAINT_BLOCK_T* block);

#include <string>
// A field's current value as the text a test compares (numbers and dates
// through their NUMBER text).
std::string consFieldValueText(int32_t file, int32_t field);
// Appends a value as one string literal of the test language.
void consAppendLiteral(std::string& out, const std::string& value);
// Compiles a test text into an owned word block (0 for an empty text).
CONS_TEST_T* consCompile(const char* text);
