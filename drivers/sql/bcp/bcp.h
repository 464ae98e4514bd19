// The bulk-copy layer of the SQL Server build: the six steps of a copy into
// a table (initialise, bind a column, set a column's length for the next
// row, send a row, commit the rows sent, finish) over one copy connection.
// The back end behind them is chosen per connection: FreeTDS's bulk copy
// where the driver took the bulk-copy switch (1219) before the connect,
// else prepared inserts on the copy connection (any ODBC data source).
// Every failure is posted to the runtime; callers test ldrLastError().
#pragma once
#include <sql.h>

#include <cstdint>

struct DRV_CONNECTION_T;

enum : int32_t { DRV_BCP_SQLCHARACTER = 47, DRV_BCP_SQLBINARY = 45 };
enum : int32_t { DRV_BCP_BATCH = 1000 };
// The connection attribute that switches SQL Server's bulk copy on.
enum : int32_t { DRV_COPT_SS_BCP = 1219, DRV_BCP_ON = 1 };

struct DRV_BCP_T;

// A copy into `table` (already a statement reference) on the connection;
// `errorFile` null or empty: refused rows are only counted. Null with the
// error posted.
DRV_BCP_T* drvBcpInit(SQLHDBC copy, const DRV_CONNECTION_T* names, const char* table, const char* errorFile);
// Server column `column` (1-based, ascending; a column left out gets no
// value) takes its value from the NUL-terminated `buffer` of `size` bytes,
// as `type`; `name` is its name on the server.
bool drvBcpBind(DRV_BCP_T* b, int32_t column, const char* name, char* buffer, int32_t size, int32_t type);
// The data length of the column for the next row (the terminator rules
// when it is not set, and always on FreeTDS); DRV_BCP_NULL: no value.
enum : int32_t { DRV_BCP_NULL = -1 };
void drvBcpSetLength(DRV_BCP_T* b, int32_t column, int32_t length);
// Sends one row from the bound buffers; a row the server refuses is
// written to the error file and stays uncommitted. False (the error
// posted) when no row can be sent at all.
bool drvBcpSendRow(DRV_BCP_T* b);
// Commits the rows sent since the last batch; answers how many were
// committed (-1 when the commit failed).
int32_t drvBcpBatch(DRV_BCP_T* b);
// Commits the rest, answers its count, and frees the copy.
int32_t drvBcpDone(DRV_BCP_T* b);
