// Data definition on an SQL back end: CREATE TABLE from a table definition
// (column names fitted to the data source, column types chosen from the
// data source's own type list), DROP INDEX and CREATE INDEX for the changed
// indexes, DROP TABLE, and the writing of a table's intermediate file. A
// definition is a DRV_TABLE_T (a restructure copy or a new table's
// definition) whose connection is set. Every table, schema, index and
// column name reaches a statement only through drvTextAppendName (quoted
// with the connection's identifier quote, inner quotes doubled). Every ODBC
// failure is posted through drvStatementErrorPost with the table name.
#pragma once
#include <cstdint>

#include "drvfind.h"
#include "drvsql.h"

// Progress texts of the index steps (announced with kind 1).
extern const char DRV_INDEX_DELETING_TEXT[];  // "Deleting index %s."
extern const char DRV_INDEX_CREATING_TEXT[];  // "Creating index %s."

// ---- Column types --------------------------------------------------------------------

// The next SQL type to try when the data source has none of this one; 0
// when the chain ends.
int16_t drvSqlTypeFallback(int16_t sqlType);
// Appends the column's type text, chosen from the connection's type
// entries by the column's runtime type, length and precision (or its SQL
// type or type name when it has one), and records the chosen SQL type in
// the column. Nothing is written when no entry fits: the server then
// refuses the statement. False only when memory runs out.
bool drvColumnTypeText(const DRV_CONNECTION_T* c, DRV_COLUMN_T* col, DRV_TEXT_T* out);

// ---- CREATE TABLE ----------------------------------------------------------------------

// Fits the column names to the data source: names over the maximum column
// length are cut (the full name kept as the field's name), hidden columns
// clashing with a field are numbered, and equal column and field names are
// made unique by a number at their end.
void drvColumnNamesNormalize(DRV_TABLE_T* d);
// Appends the parenthesised column definitions: the record-number column
// first, no column for an overlap field, DEFAULT and NOT NULL as the data
// source allows, each upper-case companion after its field unless the
// table is temporary, and MySQL's inline unique record-number index.
bool drvColumnDefinitionsBuild(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary);
// MySQL's ", UNIQUE INDEX name (column)" for a record-number table with an
// identity column (nothing otherwise).
bool drvMysqlRecnumIndexBuild(DRV_TABLE_T* d, DRV_TEXT_T* out);
// Whether CREATE TABLE carries that index (the primary index is then not
// made again by CREATE INDEX).
bool drvMysqlRecnumIndexInline(const DRV_TABLE_T* d);
// CREATE TABLE of the definition under the name; errors posted.
void drvTableCreate(DRV_TABLE_T* d, const char* name, int32_t temporary);

// ---- Indexes ---------------------------------------------------------------------------

// A new owned name "base" + number padded with zeros to three digits (index
// 0 takes no zeros): the base cut to max - 3 characters when max is above
// 3, upper-cased for identifier case 1 and lower-cased for 2. Null with 10.
char* drvIndexNameBuild(const char* base, int32_t max, int32_t number, int32_t identifierCase);
// Gives a nameless index a name from drvIndexNameBuild on the table name
// and the connection's maximum index-name length. False with error 10.
bool drvIndexNameMake(DRV_TABLE_T* t, DRV_INDEX_T* x);
// Appends "(", the quoted columns of the index's segments (an overlap
// field spread over the fields it covers, a case-ignored segment on its
// upper-case companion) separated by ", " with " ASC"/" DESC" as the
// connection's index keywords allow, and ")"; a descending segment on a
// server without DESC clears the index's exists-in-the-back-end mark.
bool drvIndexColumnsBuild(DRV_TABLE_T* t, DRV_INDEX_T* x, DRV_TEXT_T* out);
// DROP INDEX for every back-end index of the definition that is deleted,
// or changed and not new; a failure is posted and the next index follows.
void drvIndexesDrop(DRV_TABLE_T* d, void* callback);
// CREATE INDEX for every changed index that the back end can hold (marked
// as existing there); stops at the first failure.
void drvIndexesCreate(DRV_TABLE_T* d, const char* tableName, void* callback);

// ---- DROP TABLE and the intermediate file -----------------------------------------------

// Frees the table's pooled statements and drops the table; errors posted.
void drvTableDrop(DRV_TABLE_T* t);
// Writes the definition's intermediate file (its root name lower-cased):
// header, table settings, field blocks, index blocks. A file that cannot
// be created is reported by the runtime's stream and nothing is written.
void drvIntFileWrite(DRV_TABLE_T* d);
// An empty line and FIELD_NUMBER n: the start of a field block.
void drvIntFieldHeaderWrite(int32_t field);
