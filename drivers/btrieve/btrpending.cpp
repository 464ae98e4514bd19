// Operations of the table whose work (sorting, restructure, driver
// functions) the driver does not carry out yet. Each refuses with 4099
// "Source = TARNGATE.<operation>"; those that start the driver do so first.
#include <cstdio>
#include <cstring>

#include "btrops.h"

int32_t mxbtrNotAvailable(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof text, "Source = TARNGATE.%s", operation);
  ldrPostError(BTRERR_BAD_ARGUMENT, text);
  return -1;
}

extern "C" {

int32_t btrFileSort(int32_t, const char*, int32_t, void*) { return mxbtrNotAvailable("FileSort"); }
int32_t btrFieldCreate(int32_t, int32_t) { return mxbtrNotAvailable("FieldCreate"); }
int32_t btrFieldDelete(int32_t, int32_t) { return mxbtrNotAvailable("FieldDelete"); }
int32_t btrIndexCreate(int32_t) { return mxbtrNotAvailable("IndexCreate"); }
void btrIndexDelete(int32_t, int32_t) { mxbtrNotAvailable("IndexDelete"); }

void btrStructureStart(int32_t*, const char*) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return;
  mxbtrNotAvailable("StructureStart");
}

void btrStructureEnd(int32_t, int32_t, const char*, void*) { mxbtrNotAvailable("StructureEnd"); }
void btrStructureAbort(int32_t) { mxbtrNotAvailable("StructureAbort"); }
void btrStructureCopy(int32_t, int32_t) { mxbtrNotAvailable("StructureCopy"); }

int32_t btrDriver(int32_t, const char*, char*, char*, int32_t, void*, int32_t) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  return mxbtrNotAvailable("Driver");
}
}
