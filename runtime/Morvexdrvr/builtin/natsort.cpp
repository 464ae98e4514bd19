// The built-in driver's FileSort: the file reopened exclusively, the index
// list read and the marked indexes rebuilt.
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "dbapi.h"
#include "mxerror.h"
#include "natbuiltin_priv.h"
#include "natops.h"
#include "natrebuild.h"
#include "sysnwtts.h"

namespace {
// Rebuilds the indexes named in a text list while the file is held exclusively. natFileSort closes
// the file, reopens it under the same number, runs dmRebuildIndexes on the parsed marks, then
// closes and reopens it shared. An error from the middle steps is carried across the final
// reopening and posted again.
enum : int32_t { OPEN_SHARED = 0, OPEN_EXCLUSIVE = 1, SERVER_KIND = 2 };

bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

bool natParseIndexList(const char* list, uint8_t* marks) {
  // marks needs room for 17 bytes; entry n stands for index n and entry 0 stays unused.
  std::memset(marks, 0, 17);
  const char* p = list ? list : "";
  for (;;) {
    while (isBlank(*p)) ++p;
    if (!*p) return true;
    if (*p < '0' || *p > '9') {
      char text[API_ERROR_TEXT_SIZE];
      std::snprintf(text, sizeof text, "\"%s\"", p);
      apiPostError(DMERR_BAD_REQUEST, text);
      return false;
    }
    long n = 0;
    while (*p >= '0' && *p <= '9') {
      // Further digits are consumed but not added, so n stays below 1000000 and cannot overflow.
      if (n < 100000) n = n * 10 + (*p - '0');
      ++p;
    }
    // A zero ends the list early: "2 0 5" marks only index 2.
    if (n == 0) return true;
    if (n >= 16) {
      char text[16];
      std::snprintf(text, sizeof text, "%ld", n);
      apiPostError(DMERR_BAD_REQUEST, text);
      return false;
    }
    marks[n] = 1;
  }
}

void natFileSort(int32_t file, const char* indexList, int32_t options, DB_PROGRESS_T progress) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || !r->cfile) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return;
  }
  // The attributes and root path must be read before Close, while the record exists.
  const bool server = Get_Attribute(file, 0, 0, MX_FILE_TRANSACTION) >= SERVER_KIND;
  char name[NAT_PATH_SIZE];
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  char root[NAT_PATH_SIZE];
  dmRootPath(r->cfile, root);
  Close(file);
  sysNwSetTableTransactional(root, 0);
  int32_t number = file;
  if (!errState.pending) Open(name, OPEN_EXCLUSIVE, &number);
  DM_REBUILD_T request{};
  if (!errState.pending && natParseIndexList(indexList, request.indexes)) {
    request.options = options;
    request.progress = progress;
    request.sortBufferKb = natState.sortBufferKb;
    dmRebuildIndexes(file, &request);
  }
  // Whatever happened the file is open again as before, the error kept.
  const int16_t failed = errState.pending ? errState.number : 0;
  char text[ERR_EXTRA_SIZE + 1];
  std::snprintf(text, sizeof text, "%s", errState.extra);
  apiClearErrors();
  if (natRecordFor(file)) Close(file);
  apiClearErrors();
  number = file;
  Open(name, OPEN_SHARED, &number);
  if (server && natRecordFor(file)) sysNwSetFileTransactional(natRecordFor(file), true);
  if (failed) {
    // The first failure outranks any error from reopening.
    apiClearErrors();
    apiPostError(static_cast<uint16_t>(failed), text);
  }
}
