// The bulk-copy layer's steps, passed to the back end of the copy.
#include "bcpback.h"
#include "drvsql.h"

// Routes the steps of a bulk copy to the back end picked at initialisation. The choice is made
// once: the record's `ops` table carries it, so later steps need no test of the connection.
DRV_BCP_T* drvBcpInit(SQLHDBC copy, const DRV_CONNECTION_T* names, const char* table, const char* errorFile) {
  if (drvBcpTdsAccepted(copy)) return drvBcpTdsInit(copy, table, errorFile);
  return drvBcpInsertInit(copy, names, table, errorFile);
}

bool drvBcpBind(DRV_BCP_T* b, int32_t column, const char* name, char* buffer, int32_t size, int32_t type) {
  if (!b || !buffer || size < 1) {
    ldrPostError(DRVE_BAD_ARGUMENT, name);
    return false;
  }
  return b->ops->bind(b, column, name, buffer, size, type);
}

void drvBcpSetLength(DRV_BCP_T* b, int32_t column, int32_t length) {
  if (b) b->ops->setLength(b, column, length);
}

bool drvBcpSendRow(DRV_BCP_T* b) { return b && b->ops->sendRow(b); }

// A null copy answers -1, the same as a failed commit.
int32_t drvBcpBatch(DRV_BCP_T* b) { return b ? b->ops->batch(b) : -1; }

int32_t drvBcpDone(DRV_BCP_T* b) { return b ? b->ops->done(b) : -1; }
