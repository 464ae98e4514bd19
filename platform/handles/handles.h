// The one table of handles: every kernel object, loaded module and open
// registry key the platform hands out is an entry here, named by a 32-bit
// value that holds the entry's slot and a generation count. A handle whose
// entry was closed (or reused) is stale and fails cleanly with
// ERROR_INVALID_HANDLE; a handle of another kind fails the same way.
//
// Entries hold their object by shared reference, so a call that has taken an
// object keeps it alive while another thread closes the handle.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/wintypes/wintypes.h"

enum PLAT_HANDLE_KIND : uint32_t {
  PLAT_HK_PROCESS = 1,
  PLAT_HK_THREAD = 2,
  PLAT_HK_MAPPING = 3,
  PLAT_HK_EVENT = 4,
  PLAT_HK_MODULE = 5,
  PLAT_HK_KEY = 6,
  PLAT_HK_EVENT_SOURCE = 7,   // a registered event-log source
  PLAT_HK_COMM = 8,           // an open communications device
};

// Waits up to `timeoutMs` (INFINITE: no limit) for the object; WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
typedef DWORD (*PLAT_WAIT_FN)(const std::shared_ptr<void>& object, DWORD timeoutMs);

// A new handle of `kind` for `object`; 0 with ERROR_NOT_ENOUGH_MEMORY when
// the table is full. `wait` makes the handle waitable.
HANDLE platHandleNew(uint32_t kind, std::shared_ptr<void> object, PLAT_WAIT_FN wait = nullptr);
// The object of a live handle of `kind`; null with ERROR_INVALID_HANDLE.
std::shared_ptr<void> platHandleObject(HANDLE handle, uint32_t kind);
template <class T>
std::shared_ptr<T> platHandleGet(HANDLE handle, uint32_t kind) {
  return std::static_pointer_cast<T>(platHandleObject(handle, kind));
}
// The kind of a live handle; 0 when it is stale.
uint32_t platHandleKind(HANDLE handle);
// Removes a live handle of `kind` (its object goes when the last holder lets
// it go); false with ERROR_INVALID_HANDLE.
bool platHandleClose(HANDLE handle, uint32_t kind);
// Live handles, for tests that check nothing leaks.
uint32_t platHandleCount();

// Closes a kernel object handle (process, thread, mapping, event).
BOOL CloseHandle(HANDLE handle);
// Waits for a waitable kernel object; WAIT_FAILED with ERROR_INVALID_HANDLE
// for a stale handle or one that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
