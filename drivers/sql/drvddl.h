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
#include <string>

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

// ---- Restructure apply ---------------------------------------------------------------------

// isTable of an open table turned into a view of its rebuild's temporary table.
enum : int32_t { DRV_TEMPORARY_VIEW = 2 };
// The largest value a row copy binds (twice that for the binary types).
enum : int32_t { DRV_MAX_VALUE_SIZE = 16384 };

// Calls the progress callback (text, kind) when there is one; an answer of
// 1 posts 4121. Kinds: 1 a step, 7 a counted step begins, 8 its "done,total".
void drvProgress(void* callback, const char* text, int32_t kind);
// The number of overlap fields among the first position - 1 fields.
int32_t drvOverlapsBefore(const DRV_TABLE_T* t, int32_t position);
// 1 when both columns have the same runtime type and their nullable flags differ.
int32_t drvColumnChanged(const DRV_COLUMN_T* source, const DRV_COLUMN_T* destination);
// The column lists of a copy from source into the definition d: the
// server copy's INSERT columns and SELECT list, and the row copy's INSERT
// columns (fields without a value in the row left out).
bool drvCopyInsertColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out);
bool drvCopySelectColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out);
bool drvCopyColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out);
// Copies every row of the table open as `handle` into the table `name` of
// the definition: one INSERT ... SELECT when both share a connection that
// reports INSERT with SELECT, else one INSERT per row found.
void drvRowsCopy(int32_t handle, DRV_TABLE_T* destination, const char* name, void* callback, int32_t intoTemporary);
// Gives a new table's definition the connection's defaults.
void drvNewTableDefaults(DRV_TABLE_T* d);
// Lowers the index segments of the view above each overlap field of the copy.
void drvSegmentsRenumber(DRV_TABLE_T* view, const DRV_TABLE_T* copy);
// Restarts an identity column after the highest record number in use.
void drvIdentityRestart(DRV_TABLE_T* t, void* callback);
// SET IDENTITY_INSERT on the table `name` ON (on) or OFF.
void drvIdentityInsertSet(DRV_TABLE_T* t, const char* name, int32_t on);
// The temporary table name of a rebuild started at `seconds` since 1970:
// "%lX" with its first character replaced by "T".
std::string drvTemporaryNameBuild(uint32_t seconds);
