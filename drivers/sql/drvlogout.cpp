// Logging out, the table lock of this build and the unload of the driver.
#include "drvfunc.h"
#include "drvsql.h"

namespace {
// Disconnects and frees a connection whatever fails on the way (the unload).
void forceClose(DRV_CONNECTION_T* c) {
  drvStatementPoolFlush(c);
  SQLDisconnect(c->handle);
  SQLFreeHandle(SQL_HANDLE_DBC, c->handle);
  drvConnectionUnlink(c);
  drvConnectionFree(c);
}
}  // namespace

void drvConnectionClose(DRV_CONNECTION_T* c) {
  for (DRV_TABLE_T* t = c->tables; t; t = t->older)
    if (!drvTableRegistered(t)) ldrPostError(DRVE_TABLE_UNREGISTERED, nullptr);
  while (c->tables && ldrLastError() == 0) {
    DRV_TABLE_T* first = c->tables;
    DRV_OP(FileClose)(first->file, 0);
    if (c->tables == first) break;  // a close that keeps the table would loop
  }
  if (ldrLastError() != 0) return;
  drvEsqlSharedConnectionsDrop(c);
  drvStatementPoolFreeAll(c);
  if (!SQL_SUCCEEDED(SQLDisconnect(c->handle))) {
    ldrPostError(DRVE_DISCONNECT, nullptr);
    return;
  }
  SQLFreeHandle(SQL_HANDLE_DBC, c->handle);
  c->handle = SQL_NULL_HDBC;
  drvConnectionUnlink(c);
  drvConnectionFree(c);
}

DRV_EXPORT int32_t DRV_OP(Logout)(const char* server) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g) return 0;
  if (server && *server) {
    if (DRV_CONNECTION_T* c = drvConnectionFind(server)) drvConnectionClose(c);
    return 0;
  }
  while (g->connections && ldrLastError() == 0) {
    DRV_CONNECTION_T* newest = g->connections;
    drvConnectionClose(newest);
    if (g->connections == newest) break;
  }
  return 0;
}

DRV_EXPORT void DRV_OP(FileLock)(int32_t file) {
  if (drvBuild.fileLock) drvBuild.fileLock(file);
}

DRV_EXPORT void DRV_OP(Deinitialize)() {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g) return;
  // Connections go first: the environment cannot be freed while they exist.
  drvFunctionsDeinitialize();
  DRV_OP(Logout)("");
  while (g->connections) forceClose(g->connections);
  if (!SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, g->environment))) {
    uint16_t before = ldrLastError();
    drvEnvErrorPost(DRVE_ENVIRONMENT_FREE, g->environment);
    if (before == 0 && ldrLastError() == 0) ldrPostError(DRVE_ENVIRONMENT_FREE, nullptr);
  }
  drvDefaultsFree(&g->defaults);
  drvMemFree(&g->cachePath);
  drvMemFree(&g->cacheBuffer);
  drvMemFree(&g->lastError);
  drvMemFree(&g->ignoredStates);
  drvMemFree(&g->lockFile);
  if (drvBuild.lockFileClose) drvBuild.lockFileClose();
  drvMemFree(&g);
  drvDriverTable()->driverData = nullptr;
}
