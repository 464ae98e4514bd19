// The bulk copy through FreeTDS: its six steps are connection attributes
// whose parameter records odbcss.h defines, passed on by the driver
// manager. FreeTDS has no call for a column's length: with the NUL
// terminator bound it takes each row's length from the terminator.
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#define TDSODBC_BCP
#include <odbcss.h>

#include "bcpback.h"
#include "drvsql.h"

namespace {
struct DRV_BCP_TDS_T : DRV_BCP_T {
  SQLHDBC connection{};
};

const unsigned char TERMINATOR[1] = {0};

SQLHDBC connectionOf(DRV_BCP_T* b) { return static_cast<DRV_BCP_TDS_T*>(b)->connection; }

bool tdsBind(DRV_BCP_T* b, int32_t column, const char* name, char* buffer, int32_t, int32_t type) {
  SQLHDBC c = connectionOf(b);
  if (bcp_bind(c, reinterpret_cast<const unsigned char*>(buffer), 0, SQL_VARLEN_DATA, TERMINATOR, sizeof TERMINATOR,
               type, column) == SUCCEED)
    return true;
  drvConnErrorPost(DRVE_ODBC, c);
  if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, name);
  return false;
}

void tdsSetLength(DRV_BCP_T*, int32_t, int32_t) {}

// A row FreeTDS does not take stays uncommitted and is counted as such;
// the copy goes on with the next.
bool tdsSendRow(DRV_BCP_T* b) {
  bcp_sendrow(connectionOf(b));
  return true;
}

int32_t tdsBatch(DRV_BCP_T* b) { return bcp_batch(connectionOf(b)); }

int32_t tdsDone(DRV_BCP_T* b) {
  int32_t n = bcp_done(connectionOf(b));
  delete static_cast<DRV_BCP_TDS_T*>(b);
  return n;
}

const DRV_BCP_OPS_T TDS_OPS = {tdsBind, tdsSetLength, tdsSendRow, tdsBatch, tdsDone};
}  // namespace

bool drvBcpTdsAccepted(SQLHDBC copy) {
  SQLUINTEGER on = SQL_BCP_OFF;
  SQLINTEGER length = 0;
  return SQL_SUCCEEDED(SQLGetConnectAttr(copy, SQL_COPT_SS_BCP, &on, sizeof on, &length)) && on == SQL_BCP_ON;
}

DRV_BCP_T* drvBcpTdsInit(SQLHDBC copy, const char* table, const char* errorFile) {
  const char* errors = errorFile && *errorFile ? errorFile : nullptr;
  if (bcp_initA(copy, table, nullptr, errors, BCP_DIRECTION_IN) != SUCCEED) {
    drvConnErrorPost(DRVE_ODBC, copy);
    if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, table);
    return nullptr;
  }
  auto* b = new DRV_BCP_TDS_T;
  b->ops = &TDS_OPS;
  b->connection = copy;
  return b;
}
