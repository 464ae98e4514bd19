// The two back ends behind the bulk-copy layer: each fills in the steps of
// its copy record; bcp.cpp chooses one per copy connection.
#pragma once
#include "bcp.h"

struct DRV_BCP_OPS_T {
  bool (*bind)(DRV_BCP_T* b, int32_t column, const char* name, char* buffer, int32_t size, int32_t type);
  void (*setLength)(DRV_BCP_T* b, int32_t column, int32_t length);
  bool (*sendRow)(DRV_BCP_T* b);
  int32_t (*batch)(DRV_BCP_T* b);
  int32_t (*done)(DRV_BCP_T* b);  // also frees the copy
};

struct DRV_BCP_T {
  const DRV_BCP_OPS_T* ops;
};

// FreeTDS's bulk copy, reached through the driver manager with the
// connection attributes of its odbcss.h: true when the connection took the
// bulk-copy switch (1219 reads back as on once connected).
bool drvBcpTdsAccepted(SQLHDBC copy);
DRV_BCP_T* drvBcpTdsInit(SQLHDBC copy, const char* table, const char* errorFile);
// Prepared inserts on the copy connection, for any other data source.
DRV_BCP_T* drvBcpInsertInit(SQLHDBC copy, const DRV_CONNECTION_T* names, const char* table, const char* errorFile);
