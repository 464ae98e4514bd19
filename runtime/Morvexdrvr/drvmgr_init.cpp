// Start and end of the database layer, and the database items of the
// start-up settings (engine message texts and drivers to load).
#include <cstring>

#include "dbstubs.h"
#include "drvmgr.h"
#include "drvmgr_priv.h"
#include "fileio.h"
#include "filelist.h"
#include "intfile.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxlocale.h"

namespace {
// Starts and stops the layer and holds the settings made before it runs. Driver names given early
// wait in a queue that startLayer loads in order and then frees, while engine texts stay in their
// slots until replaced or until stopLayer. A start that ends with an error pending is undone
// through stopLayer, which apiTerminate also uses as its last step.
const char BUILTIN_NAME[] = "MORVEX";

struct LAYER_STATE_T {
  bool initialised;
  char* engineText[DRV_ENGINE_TEXTS];
  char** queue;  // driver names given before the layer started, in order
  int32_t queued;
};
LAYER_STATE_T layer;

void freeQueue() {
  for (int32_t i = 0; i < layer.queued; ++i) mx_free(&layer.queue[i]);
  mx_free(&layer.queue);
  layer.queued = 0;
}

// -1 when memory runs out (error 10 pending), else the new queue length.
int32_t enqueue(const char* name) {
  void* grown = mx_resize(layer.queue, (layer.queued + 1) * sizeof(char*));
  if (!grown) return -1;
  layer.queue = static_cast<char**>(grown);
  layer.queue[layer.queued] = nullptr;
  if (!mx_stralloc(&layer.queue[layer.queued], name)) {
    error(DBERR_OUT_OF_MEMORY);
    return -1;
  }
  // The count grows only once the name is copied, so the loops over the queue never reach an entry
  // left null by a failed copy.
  return ++layer.queued;
}

void freeEngineTexts() {
  for (char*& text : layer.engineText) mx_free(&text);
}

bool isBuiltin(DRIVER_TABLE_T* table) {
  return table && apiCollateCompare(0, table->name, BUILTIN_NAME, 0) == COMPARE_EQUAL;
}

void startLayer(const char* openPath) {
  apiFreeErrorStack(apiPushErrorStack());
  if (errState.pending) return;
  if (openPath && *openPath) Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, openPath);
  drvClear();
  DRIVER_TABLE_T* builtin = drvBuiltinTable();
  if (builtin) {
    // Returning here skips freeQueue, so the queued names are still there for another start.
    if (drvAppend(builtin, nullptr) == 0) return;  // error 10 pending
    if (isBuiltin(builtin)) compatInstall(builtin->name, builtin);
  }
  if (dateInitLocaleFormats() == 0) {
    for (int32_t i = 0; i < layer.queued; ++i) {
      Load_Driver(layer.queue[i]);
      apiClearErrors();  // a driver that cannot be loaded is skipped
    }
  }
  freeQueue();
}

void stopLayer() {
  drvUnloadAll();
  freeEngineTexts();
  pathShutdown();
  apiFreeErrorStack(apiCurrentErrorStack());
  layer.initialised = false;
}
}  // namespace

bool apiIsInitialized() { return layer.initialised; }

uint16_t apiInitialize(const char*, const char* openPath) {
  if (layer.initialised) return 0;
  // Set before the work begins, so a nested apiInitialize during the start returns 0 at once;
  // stopLayer clears it again on failure.
  layer.initialised = true;
  startLayer(openPath);
  if (!errState.pending) return 0;
  // The number is taken first because stopLayer frees the error stack.
  uint16_t first = apiPopAllErrors();
  stopLayer();
  return first;
}

// Work still open is abandoned before files are closed, and drivers are logged out only after
// that. stopLayer comes last because it unloads the drivers whose tables the earlier steps call.
void apiTerminate() {
  if (!layer.initialised) return;
  for (int32_t handle = -1; handle >= -API_MAX_FILES; --handle)
    if (apiGetFileRecord(handle)) drvLinkStructureAbort(handle);
  if (txNestingCount() > 0) Abort_Transaction();
  apiDropOpenFrames();
  apiCloseAllFiles(0);
  apiIntFileClose(INT_STREAM_READ);
  apiIntFileClose(INT_STREAM_WRITE);
  for (int32_t n = 1; n <= drvCount(); ++n) {
    DRIVER_TABLE_T* t = drvAt(n);
    if (t->Logout) reinterpret_cast<DRV_LOGOUT_T>(t->Logout)("");
  }
  flClose();
  stopLayer();
}

int32_t apiSetStartupOption(const char* text, int32_t key, int32_t slot) {
  if (key == DRV_OPTION_ENGINE_TEXT) {
    if (slot < 0 || slot >= DRV_ENGINE_TEXTS) {
      apiPostError(DBERR_BAD_ARGUMENT, nullptr);
      return -1;
    }
    mx_free(&layer.engineText[slot]);
    if (text && !mx_stralloc(&layer.engineText[slot], text)) {
      error(DBERR_OUT_OF_MEMORY);
      return -1;
    }
    return 0;
  }
  if (key == DRV_OPTION_DRIVER) {
    // An empty name only asks for the queue length. With two names waiting this answers 2, and
    // adding another answers 3.
    if (!text || !*text) return layer.queued;
    if (layer.initialised) {
      Load_Driver(text);
      return 0;
    }
    return enqueue(text);
  }
  return key - DRV_OPTION_DRIVER;
}

const char* drvEngineText(int32_t slot) {
  return slot >= 0 && slot < DRV_ENGINE_TEXTS ? layer.engineText[slot] : nullptr;
}
