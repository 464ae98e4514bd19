// Constraint blocks: the conditions that limit which records of a file a
// find may return (value comparisons, relations to the current records of
// parent files, comparisons with fields of other files, expressions).
//
// Before a find a block chooses the index its conditions cover best, seeds
// the record buffer with the values the scan starts from, sorts its entries
// into range tests (false ends the scan), filter tests (false skips the
// record) and tests made after relating the found record, and compiles each
// group once into code of the expression engine. Every value is compiled
// as a literal that stays a literal: quotes inside it are doubled and the
// text is kept whole, so no value can add terms to a test.
#pragma once
#include <cstdint>

#include "mxbits.h"

#pragma pack(push, 4)
struct CONSTRAINT_ENTRY_T {
  uint8_t kind;            // CONS_KIND_*
  uint8_t op;              // CONS_OP_*
  uint8_t cls;             // CONS_CLASS_*
  uint8_t leftLength;      // 0, or the leading characters compared (derived entries)
  int32_t file;
  int32_t field;           // 0 is the record-number field
  CONSTRAINT_ENTRY_T* next;
  char* value;             // owned text of a value entry
  int32_t expression;      // handle of an expression entry (owned by the caller)
  int32_t otherFile;       // relate: the related file; field to field: the compared one
  int32_t otherField;
};

struct CONSTRAINT_FILE_T {
  CONSTRAINT_ENTRY_T* first;
  CONSTRAINT_FILE_T* next;
  uint8_t joinMark;        // 0, 1, or 4 with the relate flag: a relate of the find file points here
  uint8_t reserved[3];
  int32_t file;
  CONSTRAINT_ENTRY_T* last;
};

// A compiled test: the words of an expression program.
struct CONS_TEST_T {
  int16_t* words;
  int32_t count;
};

struct CONSTRAINT_BLOCK_T {
  CONSTRAINT_BLOCK_T* next;
  CONSTRAINT_FILE_T* files;  // newest first
  int32_t index;             // index of the next find (0: record-number order)
  int32_t file;              // file of the next find
  uint8_t mode;              // find mode of the next find
  uint8_t reserved[3];
  int32_t owner;             // 0 for data sets, else the constraint-set number; -1 once freed
  CONS_TEST_T* range;
  CONS_TEST_T* filter;
  CONS_TEST_T* afterRelate;
  uint8_t savedFiles[FILE_SET_SIZE];
  uint8_t prepared;
  uint8_t relateFlag;        // relate entries tested after relating
  uint8_t noRelate;          // finds do not relate the found record
};
#pragma pack(pop)

enum : uint8_t { CONS_KIND_VALUE = 0, CONS_KIND_RELATE = 1, CONS_KIND_FIELDS = 2, CONS_KIND_EXPRESSION = 3 };
enum : uint8_t {
  CONS_OP_LT = 0, CONS_OP_LE = 1, CONS_OP_EQ = 2, CONS_OP_GE = 3, CONS_OP_GT = 4, CONS_OP_NE = 5,
  CONS_OP_MATCHES = 6, CONS_OP_CONTAINS = 7, CONS_OP_STARTS = 9,
};
enum : uint8_t { CONS_CLASS_NONE = 0, CONS_CLASS_FILTER = 1, CONS_CLASS_RANGE = 2, CONS_CLASS_AFTER = 4 };
// System integers of the finds.
enum : uint32_t { SI_CONS_FINDS = 106, SI_CONS_HITS = 107 };

// The process-wide list (newest first) and the current block, into which
// the interpreter's constraint commands add.
extern CONSTRAINT_BLOCK_T* consBlockList;
extern CONSTRAINT_BLOCK_T* consCurrentBlock;

// A zeroed block with that owner id at the head of the list; 0 without memory.
CONSTRAINT_BLOCK_T* consNewBlock(int32_t owner);
// The first block of that owner; consGetBlock makes one when there is none.
CONSTRAINT_BLOCK_T* consFindBlock(int32_t owner);
CONSTRAINT_BLOCK_T* consGetBlock(int32_t owner);
// Unlinks (a block not in the list is left linked as it is) and frees the
// block, its nodes, entries and tests; clears the current block if it is this one.
void consFreeBlock(CONSTRAINT_BLOCK_T* block);
// The block's saved touched-file set.
uint8_t* consSavedFileSet(CONSTRAINT_BLOCK_T* block);
// A zeroed entry of that kind appended to the file's node (the node made
// when missing); unprepares the block. 0 without memory.
CONSTRAINT_ENTRY_T* consAddEntry(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t kind);
// The file's node, made when missing (0 without memory).
CONSTRAINT_FILE_T* consNode(CONSTRAINT_BLOCK_T* block, int32_t file);
// A value entry; a matches pattern becomes "=", starts-with, or matches
// plus a starts-with on its fixed prefix.
void consSetValue(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op, const char* text);
void consSetFieldCompare(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op,
                         int32_t otherFile, int32_t otherField);
void consSetExpression(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t expression);
// A relate entry "=" to the field's related field (itself when none),
// unless the file's node has one for that field.
void consAddRelate(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field);
// Relate entries for every field of an open file that relates to the
// parent: 0 when at least one does, else 1.
int32_t consAddRelatesTo(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t parent);
// 1 when the file's node holds a relate entry whose other file is `other`.
int32_t consHasRelate(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t other);
// Chooses the index of the next find (a given index 0 or above stays) and
// stores file, mode and relate flag; answers 1.
int32_t consChooseIndex(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t mode, int32_t index, int32_t relateFlag);
// Seeds the buffer, classifies and compiles: 0, or 1 with an error pending
// or without memory.
int32_t consPrepare(CONSTRAINT_BLOCK_T* block);
// Clears the find file's buffer and fills each segment of the chosen index
// with the value the scan starts from.
void consSeedFind(CONSTRAINT_BLOCK_T* block);
// Copies every relate entry's parent value into its field again.
void consRefreshValues(CONSTRAINT_BLOCK_T* block);
// 0 found, 1 an equal find met a failing record, 2 out of range, 3 no
// further record (or an error; not-found errors are cleared).
int32_t consFind(CONSTRAINT_BLOCK_T* block);
// 1 when the record in the buffers fails the block's conditions.
int32_t consRejectsRecord(CONSTRAINT_BLOCK_T* block);
// The text of the test built from the entries of one class (CONS_CLASS_*;
// 0xFF: every entry without a left length), "" when none qualifies; valid
// until the next call.
const char* consTestText(CONSTRAINT_BLOCK_T* block, int32_t cls);
