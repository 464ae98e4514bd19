// Saving and deleting the current record, each inside the running
// transaction or one of its own; new records of a file with an identity
// system file take their number from its counter field.
#include <cstdio>

#include "dbops_priv.h"
#include "dbtrans.h"
#include "mxerror.h"
#include "mxrun.h"

namespace {
enum : int32_t {
  SAVE_NAME_IN_TEXT = 250,
  ATTR_COUNTER_KEPT = 145,  // on the counter file: 0 = reread its record first when multi-user
};

// Opens a transaction when none runs; true when the caller owns it.
bool beginOwn() {
  if (dboInTransaction()) return false;
  Begin_Transaction();
  return true;
}

void endOwn(bool own) {
  if (!own) return;
  if (errState.pending) Abort_Transaction();
  else End_Transaction();
}

void checkSaveAllowed(int32_t file, int32_t status, int32_t mode) {
  if (status != 0) {
    if (mode & FMODE_NO_EDIT) apiPostError(OPS_ERR_EDIT_DENIED, nullptr);
    return;
  }
  if (mode & FMODE_NO_CREATE) {
    apiPostError(OPS_ERR_CREATE_DENIED, nullptr);
  } else if (Get_Attribute(file, 0, 0, MX_FILE_IS_SYSTEM_FILE) == 1 &&
             Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED) >= 1) {
    char root[API_NAME_SIZE] = "";
    Get_Attribute_String(file, 0, 0, MX_FILE_ROOT_NAME, root, sizeof root);
    char text[API_CONTEXT_SIZE];
    std::snprintf(text, sizeof text, "%s = %.*s (%d), %s = API.%s", "Table", SAVE_NAME_IN_TEXT, root, file,
                  "Source", "Save");
    apiPostError(OPS_ERR_SYSTEM_FILE_SAVE, text);
  }
}

// Takes the next value of the identity counter as the new record's number;
// the counter file is saved at commit.
void assignIdentity(int32_t file, int32_t counterFile, int32_t counterField) {
  if ((optRuntimeFlags & OPT_MULTIUSER_LOCKING) &&
      Get_Attribute(counterFile, 0, 0, ATTR_COUNTER_KEPT) == 0) {
    Clear(counterFile);
    Find(counterFile, 0, FIND_GT);
    if (errState.pending && apiLastError() == OPS_ERR_NO_RECORD) apiClearErrors();
  }
  NUMBER_T value, one, next;
  numClear(&value);
  Get_Field_BCD(counterFile, counterField, &value);
  numFromInt(1, &one);
  numAdd(&value, &one, &next);
  Set_Field_BCD(counterFile, counterField, &next);
  if (!errState.pending) txAddSaveList(counterFile);
  Set_Field_BCD(file, 0, &value);
  if (errState.pending) dboReportFailedOpen(file, OPS_ERR_IDENTITY_ASSIGN, false);
}
}  // namespace

void Save(int32_t file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  FILE_RECORD_T* r = dboOpenRecord(file, "Save");
  if (!r) return;
  if (Get_Attribute(file, 0, 0, MX_FILE_CHANGED) != 1) return;
  int32_t status = Get_Attribute(file, 0, 0, MX_FILE_STATUS);
  int32_t mode = Get_Attribute(file, 0, 0, MX_FILE_MODE);
  if (!errState.pending) checkSaveAllowed(file, status, mode);
  bool own = false;
  if (!errState.pending) {
    own = beginOwn();
    if (!errState.pending && status == 0 && r->identityFile != 0)
      assignIdentity(file, r->identityFile, r->identityField);
    if (!errState.pending && r->table->RecordSave) drvOp<DRV_FILE_T>(r->table->RecordSave)(file);
  }
  if (errState.pending) dboStatusZero(file);
  endOwn(own);
}

void Delete(int32_t file) {
  char context[API_CONTEXT_SIZE];
  apiFormatFileContext(context, "Delete", file);
  if (apiCheckDisabled() != 0 || errState.pending) return;
  FILE_RECORD_T* r = dboRecord(file);
  if (!r) {
    apiPostError(DBERR_FILE_NOT_OPEN, context);
    return;
  }
  if (Get_Attribute(file, 0, 0, MX_FILE_MODE) & FMODE_NO_DELETE) {
    apiPostError(OPS_ERR_DELETE_DENIED, context);
    return;
  }
  if (Get_Attribute(file, 0, 0, MX_FILE_STATUS) == 0) {
    apiPostError(OPS_ERR_NO_ACTIVE_RECORD, context);
    return;
  }
  if (errState.pending) return;
  bool own = beginOwn();
  if (!errState.pending && r->table->RecordDelete) {
    drvOp<DRV_FILE_T>(r->table->RecordDelete)(file);
    if (!errState.pending) dboStatusZero(file);
  }
  endOwn(own);
}
