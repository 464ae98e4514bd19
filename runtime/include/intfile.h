// Intermediate files (".int"): text files of keyword lines that name a
// table's driver and can describe its structure. Stream 0 reads, stream 1
// writes; each is closed until opened and closed again by the next open on
// it. A line is optional blanks or tabs, a keyword, blanks or tabs and a
// value; ";" as first non-blank starts a comment, a value starting with ";"
// is no value; lines are cut to INT_LINE_MAX characters. Written lines end
// in CR LF.
#pragma once
#include <cstdint>

enum : int32_t {
  INT_STREAM_READ = 0, INT_STREAM_WRITE = 1,
  INT_LINE_MAX = 255, INT_TEXT_SIZE = 256,
  INT_KEYWORD_COUNT = 29,
  DRIVER_INT_KEYWORD_FIRST = 1000,  // drivers number their own keywords from here
};

// Keyword ids of INT_KEYWORD.
enum INT_KEYWORD_ID : int16_t {
  INT_KW_NONE = 0, INT_KW_DRIVER_NAME = 1, INT_KW_DATABASE_NAME, INT_KW_SERVER_NAME,
  INT_KW_FILE_COMPRESSION, INT_KW_FILE_MAX_RECORDS, INT_KW_FILE_MULTIUSER, INT_KW_FILE_NUMBER_FIELDS,
  INT_KW_FILE_NUMBER_INDEXES, INT_KW_FILE_PHYSICAL_NAME, INT_KW_FILE_RECORD_LENGTH,
  INT_KW_FILE_RECORDS_USED, INT_KW_FILE_REUSE_DELETED, INT_KW_FILE_TRANSACTION, INT_KW_FILE_TYPE,
  INT_KW_FIELD_INDEX, INT_KW_FIELD_LENGTH, INT_KW_FIELD_NAME, INT_KW_FIELD_NUMBER, INT_KW_FIELD_OFFSET,
  INT_KW_FIELD_PRECISION, INT_KW_FIELD_RELATED_FIELD, INT_KW_FIELD_RELATED_FILE, INT_KW_FIELD_TYPE,
  INT_KW_INDEX_NUMBER, INT_KW_INDEX_NUMBER_SEGMENTS, INT_KW_INDEX_TYPE, INT_KW_INDEX_SEGMENT_CASE,
  INT_KW_INDEX_SEGMENT_DIRECTION, INT_KW_INDEX_SEGMENT_FIELD,
};

enum INT_ERROR : uint16_t {
  INTERR_CANT_OPEN = 4271, INTERR_CANT_CLOSE = 4272, INTERR_NOT_OPEN = 4273,
  INTERR_READ = 4274, INTERR_WRITE = 4275, INTERR_NO_VALUE = 4276,
};

// The text of keyword id 1..29, null otherwise.
const char* intKeywordText(int32_t id);

// Opens the stream (0: for reading, 1: created or emptied for writing) at
// position 0, closing it first. 0, or -1 with 4099 (bad stream) or 4271.
int16_t apiIntFileOpen(const char* name, int32_t stream);
// 0, or -1 with 4099 (bad stream) or 4272 (the close failed; the stream is
// closed all the same).
int16_t apiIntFileClose(int32_t stream);
// The next keyword line of stream 0 (keyword and value: INT_TEXT_SIZE
// bytes each). Answers the keyword's id, 0 for a keyword not in the table
// or at the end of the file (keyword empty), -1 with 4273, 4274 or 4276.
int16_t apiIntFileRead(char* keyword, char* value);
// Writes one line to stream 1: the keyword of id 1..29, else `keyword`
// (none when null), then a blank and the value when it is not empty.
// 0, or -1 with 4273 or 4275.
int16_t apiIntFileWrite(const char* keyword, const char* value, int16_t id);
// Splits a line in place; keyword and value are null when absent. A
// keyword followed by a value is upper-cased.
void apiIntFileSplitLine(char* line, char** keyword, char** value);
// The name stream 0 or 1 was opened under; empty when closed.
const char* apiIntFileName(int32_t stream);
