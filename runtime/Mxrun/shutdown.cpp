// The shutdown-handler list: every part that needs clean-up registers a
// handler as it starts, so the list runs in reverse order of start-up.
#include "mxrun.h"
#include "sysstubs.h"

namespace {
struct SHUT_LIST_T {
  SHUT_HANDLER_T handlers[SHUT_MAX_HANDLERS];
  int count;   // shutdownCount
};
SHUT_LIST_T shutList;
}  // namespace

int shutAddHandler(SHUT_HANDLER_T handler) {
  if (shutList.count >= static_cast<int>(SHUT_MAX_HANDLERS)) {
    sysFatalError("Morvexlib\\Shutdown", __LINE__, "shutdownCount < 256");
    return shutList.count;
  }
  shutList.handlers[shutList.count++] = handler;
  return shutList.count;
}

void shutRunHandlers() {
  while (shutList.count > 0) {
    SHUT_HANDLER_T h = shutList.handlers[--shutList.count];
    if (h) h();
  }
  shutList.count = 0;
}

int shutHandlerCount() { return shutList.count; }
