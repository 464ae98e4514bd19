// Named manual-reset event shared between processes of the same user: a
// futex word in a small named shared block of its own. Set wakes every
// waiter and stays set until reset.
#pragma once
#include <cstdint>

#include "platform/shm/vxshm.h"

enum : uint32_t { PLAT_EVENT_BLOCK_SIZE = 64 };   // the size of an event's block

struct PLAT_EVENT_T {
  PLAT_SHM_T shm;
};

// Creates (not signalled) or opens the event `name`; same rules and results
// as platShmOpen.
int platEventOpen(const char* name, PLAT_EVENT_T* event);
void platEventClose(PLAT_EVENT_T* event);
void platEventSet(PLAT_EVENT_T* event);
void platEventReset(PLAT_EVENT_T* event);
bool platEventIsSet(const PLAT_EVENT_T* event);
// Waits until the event is set or `timeoutMs` have passed (negative: no
// limit); true when it is set.
bool platEventWait(PLAT_EVENT_T* event, int32_t timeoutMs);
