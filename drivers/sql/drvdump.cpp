// The diagnostic dump (the driver's configuration, each connection with
// what its data source reported, each open table with its columns and
// indexes) and the server names of the connections.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "drvsql.h"
#include "platform/fileio/platfile.h"

namespace {
// Width in characters of the banners and of the start line.
constexpr int32_t FRAME = 79;
// Column of the colon, counted from 0, for each area. Some labels are written with add and carry
// their blanks in the format text, so a change here means changing those texts too.
constexpr int32_t GLOBAL_COLON = 31, SERVER_IDENT_COLON = 21, SERVER_COLON = 27;
constexpr int32_t TABLE_COLON = 24, COLUMN_COLON = 24, INDEX_COLON = 28, BITS_INDENT = 31;

// One named bit of a mask, used by bitLines and fileModeLine. Bits missing from a list show up
// only in the number printed beside it.
struct BIT_NAME_T {
  uint32_t bit;
  const char* name;
};

// The format attribute lets the compiler check the arguments against the format, here and in value
// below.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
  // One call adds at most 4095 characters; vsnprintf cuts off the rest and still ends the text
  // with a zero.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += buffer;
}

// "  label<blanks>: value": the colon at column `colon` (indent blanks first).
void value(std::string& out, int32_t indent, int32_t colon, const char* label, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// With indent 2 and colon 31, "Cache path" takes 12 characters and gets 19 blanks before its
// colon. A label that already reaches the column gets none, and its colon moves right. The value
// is cut at 4095 characters as in add, but the label is not.
void value(std::string& out, int32_t indent, int32_t colon, const char* label, const char* format, ...) {
  std::string line(indent, ' ');
  line += label;
  if (static_cast<int32_t>(line.size()) < colon) line.append(colon - line.size(), ' ');
  line += ": ";
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += line + buffer + "\n";
}

// Writes one line for each listed bit that is set, in list order. An index definition mask of 3
// gives "- Create." and "- Drop.", and a mask of 0 gives nothing. The empty text printed with
// width BITS_INDENT makes the 31 blanks.
void bitLines(std::string& out, uint32_t bits, const BIT_NAME_T* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bits & names[i].bit) add(out, "%*s- %s.\n", BITS_INDENT, "", names[i].name);
}

// Three lines of 79 characters. For "Server area" the middle one has 3 edge characters, 18 blanks
// and 11 of title, then 44 blanks up to 76 and the closing edge. The title may have at most 55
// characters, because the blank count is an unsigned subtraction that would wrap.
void banner(std::string& out, char c, const char* title) {
  std::string rule(FRAME, c);
  std::string edge(3, c);
  std::string middle = edge + "                  " + title;
  middle.append(FRAME - 3 - middle.size(), ' ');
  out += rule + "\n" + middle + edge + "\n" + rule + "\n";
}

// Whatever is not 0 counts as YES, so positions and counts can be passed as well as flags.
const char* yesNo(int32_t v) { return v ? "YES" : "NO"; }
// Optional texts pass through here because a null pointer must not reach a %s.
const char* text(const char* t) { return t ? t : ""; }
// Two-way choice: a value other than DRV_CHARS_ANSI is shown as OEM.
const char* charFormat(int32_t f) { return f == DRV_CHARS_ANSI ? "Ansi" : "OEM"; }

// Server names, connect strings, logins and root names are printed through this, with *** put in
// place of the secrets drvConnectTextWithoutSecrets finds. The result is a temporary string; its
// c_str() stays valid until the end of the statement that calls value or add, so it must not be
// kept longer.
std::string masked(const char* source) { return drvConnectTextWithoutSecrets(source, "***"); }

// Prints the settings shared by all connections, which drvDiagnosticDump writes once and ahead of
// the server areas.
void globalArea(std::string& out, const DRV_GLOBALS_T* g) {
  banner(out, '*', "Gobal area");
  add(out, "\n%s version %s running on %s\n", drvBuild.driverName, drvBuild.versionText,
      drvBuild.platformText);
  add(out, "\nColumn default settings for Nullable and Default value\n");
  // These are whole formats, each taking two texts, in the order of the class index. A class added
  // to DRV_CLASSES needs an entry here, or its format would be a null pointer.
  const char* const labels[DRV_CLASSES] = {"  ASCII  : %s, %s\n", "  Numeric: %s, %s\n",
                                           "  Date   : %s, %s\n", "  Text   : %s, %s\n",
                                           "  Binary : %s, %s\n"};
  // " NO" has a leading blank so that both answers are three characters wide and the default
  // values line up.
  for (int32_t k = 0; k < DRV_CLASSES; ++k)
    add(out, labels[k], g->defaults.nullable[k] ? "YES" : " NO", text(g->defaults.defaultValue[k]));
  add(out, "\nCache settings\n");
  value(out, 2, GLOBAL_COLON, "Use cache", "%s", yesNo(g->useCache));
  value(out, 2, GLOBAL_COLON, "Use cache expiration", "%s", yesNo(g->useCacheExpiration));
  value(out, 2, GLOBAL_COLON, "Report cache errors", "%s", yesNo(g->reportCacheErrors));
  value(out, 2, GLOBAL_COLON, "Cache path", "%s", text(g->cachePath));
  add(out, "\nMiscellaneous\n");
  const DRV_DEFAULTS_T& d = g->defaults;
  value(out, 2, GLOBAL_COLON, "Max Active Statements", "%d", static_cast<int>(d.maxActiveStatements));
  value(out, 2, GLOBAL_COLON, "ErrorDebugMode", "%s", g->errorDebugMode ? "ON" : "OFF");
  // Shown as code and character, for example 46 (.), so that a blank or unprintable separator can
  // still be recognised.
  value(out, 2, GLOBAL_COLON, "DriverDecimalSeparator", "%d (%c)", static_cast<int>(d.decimalSeparator),
        d.decimalSeparator);
  value(out, 2, GLOBAL_COLON, "DriverThousandsSeparator", "%d (%c)",
        static_cast<int>(d.thousandsSeparator), d.thousandsSeparator);
  // Indexed by the date format; the range test below keeps other values from reading outside the
  // three names.
  const char* const formats[] = {"US", "EUROPEAN", "MILITARY"};
  value(out, 2, GLOBAL_COLON, "DriverDateFormat", "%d (%s)", static_cast<int>(d.dateFormat),
        d.dateFormat >= 0 && d.dateFormat <= 2 ? formats[d.dateFormat] : "UNKNOWN");
  value(out, 2, GLOBAL_COLON, "DriverDateSeparator", "%d (%c)", static_cast<int>(d.dateSeparator),
        d.dateSeparator);
  add(out, "  Database Charcater format    : %s\n", charFormat(g->defaultTableCharFormat));
  value(out, 2, GLOBAL_COLON, "Application Character Format", "%s", charFormat(g->applicationCharFormat));
  value(out, 2, GLOBAL_COLON, "Dummy Zero Date Value", "%s", text(d.dummyZeroDate));
  add(out, "  Use DummyZeroDates by default: %s\n", yesNo(g->defaultUseDummyZeroDate));
  value(out, 2, GLOBAL_COLON, "IgnoreUcaseSupport", "%s", yesNo(d.ignoreUcaseSupport));
  value(out, 2, GLOBAL_COLON, "LastError", "%s", text(g->lastError));
  add(out, "\n");
}

// Names ODBC's answers for what a commit or rollback does to open cursors and prepared statements:
// 0 to 2 in table order, with other values as UNKNOWN.
const char* behaviour(int32_t v) {
  const char* const names[] = {"DELETE", "CLOSE", "PRESERVE"};
  return v >= 0 && v <= 2 ? names[v] : "UNKNOWN";
}

// ODBC's values for where NULLs sort are 0, 1, 2 and 4. The gap at 3 is why this is a switch and
// not a table like its neighbours.
const char* collation(int32_t v) {
  switch (v) {
    case 0: return "HIGH";
    case 1: return "LOW";
    case 2: return "START";
    case 4: return "END";
    default: return "UNKNOWN";
  }
}

// ODBC counts these values from 1, so 1 is UPPER and 4 is Mixed case. A stored 0 prints UNKNOWN.
const char* identifierCase(int32_t v) {
  const char* const names[] = {"UPPER", "lower", "Case sensitive", "Mixed case"};
  return v >= 1 && v <= 4 ? names[v - 1] : "UNKNOWN";
}

// The lists from here on pair ODBC's capability masks with the words of the dump. List order is
// print order, and an entry can be added without touching the code that prints it.
const BIT_NAME_T CREATE_TABLE_BITS[] = {
    {SQL_CT_CREATE_TABLE, "Create table"}, {SQL_CT_GLOBAL_TEMPORARY, "Global temporary"},
    {SQL_CT_LOCAL_TEMPORARY, "Local temporary"}, {SQL_CT_COMMIT_PRESERVE, "Preserved on commit"},
    {SQL_CT_COMMIT_DELETE, "Deleted on commit"}, {SQL_CT_TABLE_CONSTRAINT, "Table constraints"},
    {SQL_CT_CONSTRAINT_NAME_DEFINITION, "Constraint name definition"},
    {SQL_CT_COLUMN_DEFAULT, "Column defaults"}, {SQL_CT_COLUMN_COLLATION, "Column collation"},
    {SQL_CT_COLUMN_CONSTRAINT, "Column constraints"},
    {SQL_CT_CONSTRAINT_INITIALLY_DEFERRED, "Initially deferred"},
    {SQL_CT_CONSTRAINT_INITIALLY_IMMEDIATE, "Initially immediate"},
    {SQL_CT_CONSTRAINT_DEFERRABLE, "Deferrable"}, {SQL_CT_CONSTRAINT_NON_DEFERRABLE, "Non deferrable"},
};
const BIT_NAME_T INDEX_DDL_BITS[] = {{1, "Create"}, {2, "Drop"}};
const BIT_NAME_T INDEX_KEYWORD_BITS[] = {{1, "ASC"}, {2, "DESC"}};
const BIT_NAME_T SCHEMA_BITS[] = {
    {SQL_SU_DML_STATEMENTS, "Data manipulation"}, {SQL_SU_PROCEDURE_INVOCATION, "Procedure invocation"},
    {SQL_SU_TABLE_DEFINITION, "Table definition"}, {SQL_SU_INDEX_DEFINITION, "Index definition"},
    {SQL_SU_PRIVILEGE_DEFINITION, "Privilige definition"},
};
const BIT_NAME_T INSERT_BITS[] = {
    {SQL_IS_INSERT_LITERALS, "Literals"}, {SQL_IS_INSERT_SEARCHED, "Searched"},
    {SQL_IS_SELECT_INTO, "Select into"},
};
const BIT_NAME_T ISOLATION_BITS[] = {
    {SQL_TXN_READ_UNCOMMITTED, "Read uncommitted"}, {SQL_TXN_READ_COMMITTED, "Read committed"},
    {SQL_TXN_REPEATABLE_READ, "Repeatable read"}, {SQL_TXN_SERIALIZABLE, "Serializable"},
};
const BIT_NAME_T CURSOR1_BITS[] = {
    {0x80, "SetPos exclusive lock"}, {0x400, "SetPos update"}, {0x800, "SetPos delete"},
    {0x2000, "Positioned update"}, {0x4000, "Positioned delete"}, {0x8000, "Select for update"},
};
const BIT_NAME_T CURSOR2_BITS[] = {
    {1, "Read only"}, {2, "Lock concurrency"}, {4, "Row version concurrency"},
    {8, "Value comparison concurrency"},
};
// Passes a list together with its entry count. It works only on a real array: on a pointer the
// sizeof division would give a wrong count.
#define BITS(list) list, sizeof list / sizeof list[0]

// Prints what is stored on the connection. The isolation level in use is the exception, asked from
// the data source at this moment. Each mask is printed as a number first, with its known bits on
// the lines below.
void serverArea(std::string& out, const DRV_CONNECTION_T* c) {
  banner(out, '=', "Server area");
  add(out, "\nIdentification\n");
  value(out, 2, SERVER_IDENT_COLON, "Server name", "%s", masked(c->serverName).c_str());
  add(out, "  Actual serverstring: %s\n", masked(c->connectString).c_str());
  value(out, 2, SERVER_IDENT_COLON, "Revision", "%s", text(c->dbmsVersion));
  value(out, 2, SERVER_IDENT_COLON, "UserName", "%s", text(c->userName));
  value(out, 2, SERVER_IDENT_COLON, "DBMSName", "%s", text(c->dbmsName));
  // Some builds leave this line out, through a switch in drvBuild.
  if (!drvBuild.noOdbcVersionLine) add(out, "  ODBC Version       : %d\n", c->odbcVersion);

  add(out, "\nCapabilities and syntax\n");
  value(out, 2, SERVER_COLON, "Non nullable columns", "%d", c->nonNullable);
  value(out, 2, SERVER_COLON, "Create Table Support", "%u", c->createTable);
  bitLines(out, c->createTable, BITS(CREATE_TABLE_BITS));
  value(out, 2, SERVER_COLON, "Index definition support", "%u", c->indexDdl);
  bitLines(out, c->indexDdl, BITS(INDEX_DDL_BITS));
  value(out, 2, SERVER_COLON, "Index keyword support", "%u", c->indexKeywords);
  bitLines(out, c->indexKeywords, BITS(INDEX_KEYWORD_BITS));
  value(out, 2, SERVER_COLON, "Commit behavior", "%d (%s)", c->commitBehavior, behaviour(c->commitBehavior));
  value(out, 2, SERVER_COLON, "Rollback behavior", "%d (%s)", c->rollbackBehavior,
        behaviour(c->rollbackBehavior));
  value(out, 2, SERVER_COLON, "NULL Collation", "%d (%s)", c->nullCollation, collation(c->nullCollation));
  value(out, 2, SERVER_COLON, "Schema usage", "%u", c->schemaUsage);
  bitLines(out, c->schemaUsage, BITS(SCHEMA_BITS));
  value(out, 2, SERVER_COLON, "Insert statement support", "%u", c->insertStatement);
  bitLines(out, c->insertStatement, BITS(INSERT_BITS));
  value(out, 2, SERVER_COLON, "Identity column supported", "%s", yesNo(c->identityColumn));
  value(out, 2, SERVER_COLON, "Isolation level supported", "%u", c->isolationOptions);
  bitLines(out, c->isolationOptions, BITS(ISOLATION_BITS));
  // Asked through the open connection handle. When the call fails, used is put back to 0, which
  // matches none of the isolation levels, and the dump goes on without posting an error.
  SQLUINTEGER used = 0;
  if (!SQL_SUCCEEDED(SQLGetConnectAttr(c->handle, SQL_ATTR_TXN_ISOLATION, &used, sizeof used, nullptr)))
    used = 0;
  value(out, 2, SERVER_COLON, "Isolation level used", "%u", static_cast<unsigned>(used));
  value(out, 2, SERVER_COLON, "Identifier case", "%d (%s)", c->identifierCase,
        identifierCase(c->identifierCase));
  add(out, "  Quoted Identifer case    : %d (%s)\n", c->quotedIdentifierCase,
      identifierCase(c->quotedIdentifierCase));
  add(out, "  Identifer quote          : %s\n", text(c->identifierQuote));
  value(out, 2, SERVER_COLON, "ServerTimestamp", "%s", text(c->currentDate));
  value(out, 2, SERVER_COLON, "Uppercase function", "%s", text(c->upperFunction));

  add(out, "\nLimits\n");
  value(out, 2, SERVER_COLON, "Max table name length", "%d", c->maxTableName);
  value(out, 2, SERVER_COLON, "Max column name length", "%d", c->maxColumnName);
  value(out, 2, SERVER_COLON, "Max cursor name length", "%d", c->maxCursorName);

  add(out, "\nCursor Capabilites\n");
  // In the order of ODBC's cursor type values 0 to 3. The two arrays of attribute masks below must
  // keep the same order.
  const char* const kinds[] = {"FORWARD ONLY", "KEYSET DRIVEN", "DYNAMIC", "STATIC"};
  const DRV_CURSOR_ATTRIBUTES_T* a = c->cursor;
  // A connection without cursor attributes is shown as type 0, FORWARD ONLY, with both masks 0.
  int32_t kind = a ? a->kind : 0;
  value(out, 2, SERVER_COLON, "Cursor type", "%d (%s)", static_cast<int>(kind),
        kind >= 0 && kind <= 3 ? kinds[kind] : "UNKOWN");
  uint32_t one = 0, two = 0;
  if (a) {
    // Each cursor type has its own pair of masks, and only the pair of the type in use is printed.
    // For type 1 that is keyset1 and keyset2. An unknown type leaves both at 0.
    const uint32_t firsts[] = {a->forward1, a->keyset1, a->dynamic1, a->static1};
    const uint32_t seconds[] = {a->forward2, a->keyset2, a->dynamic2, a->static2};
    if (kind >= 0 && kind <= 3) {
      one = firsts[kind];
      two = seconds[kind];
    }
  }
  value(out, 2, SERVER_COLON, "Attributes 1", "%u", one);
  bitLines(out, one, BITS(CURSOR1_BITS));
  value(out, 2, SERVER_COLON, "Attributes 2", "%u", two);
  bitLines(out, two, BITS(CURSOR2_BITS));
  // At most one of the two row count lines appears; exact wins when both bits are set.
  if (two & 0x1000) add(out, "%*s- Exact row count.\n", BITS_INDENT, "");
  else if (two & 0x2000) add(out, "%*s- Approximate row count.\n", BITS_INDENT, "");

  add(out, "\nStatement pool\n");
  // A connection without a statement pool shows 0 for the limit and 0 in use.
  value(out, 2, SERVER_COLON, "Max active statements", "%u", c->pool ? c->pool->limit : 0u);
  value(out, 2, SERVER_COLON, "Statements in use", "%d", c->pool ? static_cast<int>(c->pool->count) : 0);

  add(out, "\nTypes (%d)\n", static_cast<int>(c->typeCount));
  // One line per stored type entry: SQL type, type name, column size and create parameters. This
  // is the list that drvColumnTypeText chooses from, so it helps to explain the type a new column
  // was given.
  for (int32_t i = 0; i < c->typeCount; ++i) {
    const DRV_TYPE_ENTRY_T& t = c->types[i];
    add(out, "  %d, %s, %d, %s\n", t.sqlType, text(t.typeName), static_cast<int>(t.columnSize),
        text(t.createParams));
  }
  add(out, "\n");
}

// Mode 0 prints "0 (Default)". Otherwise the names of the set bits are joined, as in "(No locks -
// No edits)" after the number.
void fileModeLine(std::string& out, int32_t mode) {
  std::string names;
  const BIT_NAME_T bits[] = {
      {DRV_MODE_NO_REREAD, "No reread"}, {DRV_MODE_NO_LOCKS, "No locks"}, {DRV_MODE_NO_EDITS, "No edits"},
      {DRV_MODE_NO_DELETES, "No deletes"}, {DRV_MODE_NO_FINDS, "No finds"},
      {DRV_MODE_NO_CREATES, "No creates"},
  };
  for (const BIT_NAME_T& b : bits)
    if (mode & b.bit) names += (names.empty() ? "" : " - ") + std::string(b.name);
  // The joined text is a temporary that lives until value returns, which is long enough because
  // value copies it into its line.
  value(out, 2, TABLE_COLON, "File mode", "%d %s", static_cast<int>(mode),
        mode == 0 ? "(Default)" : ("(" + names + ")").c_str());
}

void columnArea(std::string& out, const DRV_TABLE_T* t) {
  add(out, "\n  #### Column Area ####\n");
  // Indexed by the runtime field type. Slot 4 has no name and is kept only so that Text and Binary
  // stay at 5 and 6; the test below prints 4 as UNKNOWN.
  const char* const types[] = {"Ascii", "Numeric", "Date", "Overlap", "", "Text", "Binary"};
  for (int32_t i = 0; i < t->columnCount; ++i) {
    const DRV_COLUMN_T& col = t->columns[i];
    add(out, "\n");
    value(out, 4, COLUMN_COLON, "Field number", "%d", static_cast<int>(col.field));
    value(out, 4, COLUMN_COLON, "Column name", "%s", text(col.columnName));
    // A field without a name of its own is shown under its column name. The two differ, for
    // example, when a long name was cut to fit the data source.
    value(out, 4, COLUMN_COLON, "Display name", "%s", col.fieldName ? col.fieldName : text(col.columnName));
    value(out, 4, COLUMN_COLON, "Backend type", "%s (%d)", text(col.typeName), col.sqlType);
    // These three are the data source's view of the column: columnSize, decimalDigits and
    // bufferSize. The Length and Precision lines further down are the runtime's values and can
    // differ from them.
    value(out, 4, COLUMN_COLON, "Precision/Scale/Length", "%d, %d, %d", static_cast<int>(col.columnSize),
          col.decimalDigits, static_cast<int>(col.bufferSize));
    value(out, 4, COLUMN_COLON, "Nullable", "%s", yesNo(col.nullable));
    value(out, 4, COLUMN_COLON, "Default value", "%s", text(col.defaultValue));
    int32_t ft = col.fieldType;
    add(out, "    Morvex type         : %d (%s)\n", static_cast<int>(ft),
        ft >= 0 && ft <= 6 && ft != 4 ? types[ft] : "UNKNOWN");
    // Only an overlap field has members, so the range of fields it covers is printed for that type
    // alone.
    if (ft == DRV_TYPE_OVERLAP)
      add(out, "            ovl start/end: %d, %d\n", static_cast<int>(col.overlapFirst),
          static_cast<int>(col.overlapLast));
    value(out, 4, COLUMN_COLON, "Offset", "%d", static_cast<int>(col.offset));
    value(out, 4, COLUMN_COLON, "Length", "%d", static_cast<int>(col.length));
    value(out, 4, COLUMN_COLON, "Precision", "%d", static_cast<int>(col.precision));
    add(out, "             relates to   : %d.%d\n", static_cast<int>(col.relatedFile),
        static_cast<int>(col.relatedField));
    value(out, 4, COLUMN_COLON, "Main index", "%d", static_cast<int>(col.mainIndex));
    // hiddenCompanion holds a position in the hidden columns, not a flag; a position other than 0
    // prints YES.
    add(out, "             used as Ucase: %s\n", yesNo(col.hiddenCompanion));
  }
}

// Segments name fields by number, so the columns of the same table are needed to show their names.
void indexArea(std::string& out, const DRV_TABLE_T* t) {
  add(out, "\n  #### Index Area ####\n");
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    add(out, "\n");
    value(out, 4, INDEX_COLON, "Index", "%d", static_cast<int>(x.number));
    value(out, 4, INDEX_COLON, "Name", "%s", text(x.name));
    add(out, "    Index defined on backend: %s\n", yesNo(x.fromCatalog));
    add(out, "    Segments\n");
    for (int32_t s = 0; s < x.segmentCount; ++s) {
      const DRV_SEGMENT_T& seg = x.segments[s];
      // Field 0 is the record number and has no entry in columns. Other numbers are checked
      // against columnCount before field - 1 is used as an index, so a damaged definition can
      // still be dumped.
      const char* name = seg.field == 0 ? "RECNUM"
                         : seg.field < 0 || seg.field > t->columnCount
                             ? "Illegal field number"
                             : text(t->columns[seg.field - 1].columnName);
      add(out, "      %s (%d), %s, %s\n", name, static_cast<int>(seg.field),
          seg.caseIgnored ? "Case Ignored" : "Case Used", seg.descending ? "Descending" : "Ascending");
    }
  }
}

// Prints the table's identification and attributes first, then its columns and indexes, all from
// the table structure in memory.
void tableArea(std::string& out, const DRV_TABLE_T* t) {
  banner(out, '-', "Table area");
  add(out, "\nIdentification\n");
  value(out, 2, TABLE_COLON, "Handle", "%d", static_cast<int>(t->file));
  value(out, 2, TABLE_COLON, "Physical name", "%s", masked(t->rootName).c_str());
  value(out, 2, TABLE_COLON, "Table name", "%s", text(t->tableName));
  value(out, 2, TABLE_COLON, "Login", "%s", masked(t->serverName).c_str());
  // A table not loaded from the cache prints NO. One that was prints the path of its cache file,
  // or YES when no path is stored.
  value(out, 2, TABLE_COLON, "Schema Name", "%s", text(t->schemaName));
  value(out, 2, TABLE_COLON, "Cache used", "%s",
        !t->fromCache ? "NO" : t->cachePath ? t->cachePath : "YES");
  // A nonzero isTable prints TABLE, and that includes DRV_TEMPORARY_VIEW (2).
  value(out, 2, TABLE_COLON, "Table type", "%s", t->isTable ? "TABLE" : "VIEW");
  add(out, "\nAttributes\n");
  value(out, 2, TABLE_COLON, "System file", "%s", yesNo(t->systemFile));
  value(out, 2, TABLE_COLON, "Status", "%s", t->status ? "Active" : "Inactive");
  value(out, 2, TABLE_COLON, "Changed", "%s", yesNo(t->changed));
  value(out, 2, TABLE_COLON, "Open mode", "%s", t->openMode == 1 ? "Exclusive" : "Shared");
  fileModeLine(out, t->fileMode);
  const char* const aliases[] = {"Default", "Master"};
  // Only 0 and 1 have names of their own; other modes print as Alias. The range test comes before
  // the lookup.
  value(out, 2, TABLE_COLON, "Alias", "%d (%s)", static_cast<int>(t->aliasMode),
        t->aliasMode == 0 || t->aliasMode == 1 ? aliases[t->aliasMode] : "Alias");
  value(out, 2, TABLE_COLON, "Committed", "%s", yesNo(t->committed));
  value(out, 2, TABLE_COLON, "Record length", "%d", static_cast<int>(t->recordLength));
  value(out, 2, TABLE_COLON, "Primary index", "%d", static_cast<int>(t->primaryIndex));
  value(out, 2, TABLE_COLON, "Record identity", "%d", static_cast<int>(t->recnumColumn));
  const char* const methods[] = {"None", "Identity Column", "Dispenser Table"};
  // Methods 0 to 2 are named; a value outside them is shown as External.
  value(out, 2, TABLE_COLON, "Record identity method", "%s",
        t->identityMethod >= 0 && t->identityMethod <= 2 ? methods[t->identityMethod] : "External");
  value(out, 2, TABLE_COLON, "Get RID after create", "%s", yesNo(t->getRidAfterCreate));
  value(out, 2, TABLE_COLON, "Use dummy zero date", "%s", yesNo(t->useDummyZeroDate));
  value(out, 2, TABLE_COLON, "Character format", "%s", charFormat(t->characterFormat));
  value(out, 2, TABLE_COLON, "Refind after save", "%s", yesNo(t->refindAfterSave));
  value(out, 2, TABLE_COLON, "Max rows", "%d", static_cast<int>(t->maxRowsFetched));
  // A build may add lines of its own here, after the common attributes and before the columns.
  if (drvBuild.dumpTable) drvBuild.dumpTable(out, t);
  columnArea(out, t);
  indexArea(out, t);
  add(out, "\n");
}

// Opens the dump with the local time, so that several dumps in one file can be told apart.
void startLine(std::string& out) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out += std::string(FRAME, '*') + "\n";
  char line[FRAME + 1];
  std::snprintf(line, sizeof line, "*** Dump Started: %.4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string start = line;
  // With a four-digit year the text is 37 characters long. It is filled with blanks to 76, and the
  // closing stars bring it to 79 like the line above.
  start.append(FRAME - 3 - start.size(), ' ');
  out += start + "***\n";
}
}  // namespace

// Opens the file first, so a bad name is reported before any text is built. Then it gathers the
// whole dump in memory: the global area, and for each connection its server area followed by its
// tables.
void drvDiagnosticDump(const char* fileName) {
  // A null or empty name never reaches platOpenFile; it takes the same error path as a file that
  // cannot be opened.
  int fd = fileName && *fileName ? platOpenFile(fileName, PLAT_WRITE | PLAT_CREATE, PLAT_SHARE_ALL) : -1;
  if (fd < 0) {
    ldrPostError(DRVE_CANT_OPEN_FILE, fileName);
    return;
  }
  std::string out;
  startLine(out);
  // Without the driver's globals the dump consists of the start line alone.
  if (const DRV_GLOBALS_T* g = drvGlobals()) {
    globalArea(out, g);
    for (const DRV_CONNECTION_T* c = g->connections; c; c = c->older) {
      serverArea(out, c);
      for (const DRV_TABLE_T* t = c->tables; t; t = t->older) tableArea(out, t);
    }
  }
  // Moves to the end so that this dump follows what the file already holds.
  platSeekFile(fd, 0, PLAT_SEEK_END);
  platWriteFile(fd, out.data(), static_cast<uint32_t>(out.size()));
  platCloseFile(fd);
}

// Returns the number of connections, whatever the index. An index from 1 to that number also
// copies the server name into the buffer. Index 0 or a null buffer only asks for the count, so a
// caller can get the count first and then loop over the names.
DRV_EXPORT int32_t DRV_OP(GetServerName)(int32_t index, char* buffer, int32_t size) {
  const DRV_GLOBALS_T* g = drvGlobals();
  int32_t count = 0;
  for (const DRV_CONNECTION_T* c = g ? g->connections : nullptr; c; c = c->older) ++count;
  // The count is taken in a pass of its own because this test needs it before a name is looked up.
  // Index 0 passes and matches no connection below.
  if (index < 0 || index > count) {
    ldrPostError(DRVE_BAD_ARGUMENT, nullptr);
    return count;
  }
  int32_t n = 0;
  for (const DRV_CONNECTION_T* c = g ? g->connections : nullptr; c; c = c->older) {
    if (++n != index || !buffer) continue;
    size_t length = std::strlen(c->serverName);
    // The name is copied whole or not at all, and its closing zero needs room too: a size of 10
    // takes 9 characters. A name that does not fit posts an error and leaves the buffer untouched.
    if (size < 0 || length >= static_cast<size_t>(size)) ldrPostError(DRVE_TEXT_TOO_LONG, nullptr);
    else std::memcpy(buffer, c->serverName, length + 1);
  }
  return count;
}
