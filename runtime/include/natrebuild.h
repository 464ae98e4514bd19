// Index rebuild as the restructure calls it. The maintenance of native
// tables replaces this least form (keys inserted one by one) with its sorted
// build; the restructure depends on this one call only.
#pragma once
#include <cstdint>

struct DM_FILE_T;

// Writes index `index` of the table `cf` (its data files open) into a new
// index file `name`, with the key of every record in use. Duplicate keys are
// left out and counted into *duplicates, records that cannot be read into
// *unreadable. True with an error pending on failure.
bool dmRebuildIndexFile(DM_FILE_T* cf, int index, const char* name, uint32_t* duplicates, uint32_t* unreadable);
