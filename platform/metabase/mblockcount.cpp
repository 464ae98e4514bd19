// The library's lock count: objects and class objects alive.
#include <atomic>

#include "platform/metabase/mbclasses.h"

namespace {
std::atomic<uint32_t> locks{0};
}

void mbModuleLock() { ++locks; }
void mbModuleUnlock() { --locks; }
uint32_t mbModuleLockCount() { return locks; }
