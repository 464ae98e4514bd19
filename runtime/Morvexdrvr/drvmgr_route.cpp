// The driver-wide operations: Login and Logout on one driver or all of
// them, and Call_Driver to a named driver or the driver of an open file.
#include "drvmgr.h"
#include "mxerror.h"

namespace {
// Sends driver-wide calls through the entries of a driver's table, where a null entry means the
// driver does not take part. Login and Logout reach one named driver or the whole list and are
// refused inside a transaction. Call_Driver takes its table from a driver name or, without one,
// from the record of an open file.
bool inTransaction() {
  if (txNestingCount() == 0) return false;
  apiPostError(DRVERR_IN_TRANSACTION, nullptr);
  return true;
}

void login(DRIVER_TABLE_T* t, const char* server, const char* user, const char* password) {
  if (t->Login) reinterpret_cast<DRV_LOGIN_T>(t->Login)(server, user, password);
}

int32_t logout(DRIVER_TABLE_T* t, const char* server) {
  return t->Logout ? reinterpret_cast<DRV_LOGOUT_T>(t->Logout)(server) : 0;
}

const char* orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

void Login(const char* server, const char* user, const char* password, const char* driver) {
  if (apiCheckDisabled() != 0 || errState.pending || inTransaction()) return;
  server = orEmpty(server), user = orEmpty(user), password = orEmpty(password);
  if (driver && *driver) {
    DRIVER_TABLE_T* t = drvGetOrLoad(driver);
    if (!t) {
      apiPostError(DRVERR_NOT_FOUND, nullptr);
      return;
    }
    login(t, server, user, password);
    return;
  }
  // Loading on demand happens only for a named driver; this round covers just the drivers already
  // listed.
  for (int32_t n = 1; n <= drvCount(); ++n) {
    login(drvAt(n), server, user, password);
    // Checked after each driver, so the first failure ends the round. The logout pass then covers
    // the whole list, including drivers the round had not reached.
    if (errState.pending) {
      // Undo the logins made so far; the first error stays pending.
      for (int32_t m = 1; m <= drvCount(); ++m) logout(drvAt(m), server);
      return;
    }
  }
}

// Runs even with an error pending, unlike Login, and never loads a driver to log it out. For the
// whole list the answer is 0 whatever the single drivers return.
int32_t Logout(const char* server, const char* driver) {
  if (apiIsDisabled()) return -1;
  if (inTransaction()) return -1;
  server = orEmpty(server);
  if (!driver || !*driver) {
    for (int32_t n = 1; n <= drvCount(); ++n) logout(drvAt(n), server);
    return 0;
  }
  DRIVER_TABLE_T* t = drvFindByName(driver);
  if (!t) {
    apiPostError(DRVERR_NOT_FOUND, nullptr);
    return -1;
  }
  return logout(t, server);
}

int32_t Call_Driver(int32_t file, const char* driver, char* text1, char* text2, int32_t number,
                    void* progress, int32_t function) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  DRIVER_TABLE_T* t = nullptr;
  if (driver && *driver) {
    t = drvGetOrLoad(driver);
    if (!t) {
      apiPostError(DRVERR_NOT_FOUND, nullptr);
      return 0;
    }
  } else {
    // Only positive numbers are looked up, so the negative handles of new structures end in the
    // error below.
    FILE_RECORD_T* record = file > 0 ? apiGetFileRecord(file) : nullptr;
    if (!record || !record->table) {
      char context[API_CONTEXT_SIZE];
      apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Call_Driver", file));
      return 0;
    }
    t = record->table;
  }
  // This 0 posts no error, so a caller cannot tell it from a driver that answered 0 itself.
  if (!t->Driver) return 0;
  return reinterpret_cast<DRV_DRIVER_T>(t->Driver)(file, driver, text1, text2, number, progress, function);
}
