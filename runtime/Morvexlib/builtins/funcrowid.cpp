// Row-id built-ins: tests, the empty row id, reading and finding by row id,
// and the lower-case hexadecimal text of a row id.
#include "arrayops.h"
#include "dbcmd.h"
#include "dbops.h"
#include "funcprivate.h"
#include "mxbuffer.h"
#include "mxerror.h"
#include "mxheap.h"
#include "vmstate.h"

namespace {
void pushLogical(int32_t v) {
  valReg.integer = v;
  expPush32(v);
}
void pushRowid(BUFFER_T* r) {
  expPushBuffer(r);
  bufFree(r);
}
}  // namespace

void fnIsNullRowId() {
  BUFFER_T r;
  expPopBuffer(&r);
  int32_t result = bufIsEmpty(&r) ? 1 : 0;
  bufFree(&r);
  pushLogical(result);
}

void fnIsSameRowId() {
  BUFFER_T s, r;
  expPopBuffer(&s);
  expPopBuffer(&r);
  int32_t result = bufEqual(&r, &s) ? 1 : 0;
  bufFree(&r);
  bufFree(&s);
  pushLogical(result);
}

void fnNullRowId() {
  BUFFER_T r{};
  pushRowid(&r);
}

void fnGetRowId() {
  int32_t file = expPop32();
  BUFFER_T r{};
  GetRowID(file, &r);
  pushRowid(&r);
}

void fnFindByRowId() {
  BUFFER_T r;
  expPopBuffer(&r);
  int32_t file = expPop32();
  FindByRowID(file, &r);
  bufFree(&r);
  vmSetFindResult();
  pushLogical(vm.indicators[IND_FIND_FAILED] ? 0 : 1);
}

void fnSerializeRowId() {
  BUFFER_T r;
  expPopBuffer(&r);
  if (!expPushString()) {
    bufFree(&r);
    return;
  }
  // Two digits a byte; a row id longer than the string buffer holds is cut.
  uint32_t room = valReg.maxLength / 2;
  if (r.length > room) r.length = room;
  bufToHex(valReg.text, &r);
  valReg.textLength = int32_t(2 * (r.bytes ? r.length : 0));
  valReg.type = TYPE_STRING;
  bufFree(&r);
}

void fnDeserializeRowId() {
  BUFFER_T r{};
  if (!bufFromHex(&r, valReg.text)) error(ARR_ERR_ROWID_TEXT);
  popString();
  pushRowid(&r);
}
