// Windows file mappings on the paging file: named ones are the platform's
// named shared memory blocks (same names, same owner checks), unnamed ones
// private to this process. A mapping is a handle of the handle table; its
// views are addresses into the one read-write map of the block and keep the
// mapping alive until they are unmapped, also after the handle is closed.
#pragma once
#include "platform/wintypes/wintypes.h"

enum : DWORD {
  PAGE_READONLY = 0x02,
  PAGE_READWRITE = 0x04,
  FILE_MAP_COPY = 0x1,
  FILE_MAP_WRITE = 0x2,
  FILE_MAP_READ = 0x4,
  FILE_MAP_ALL_ACCESS = 0xF001F,
  PLAT_MAP_GRANULARITY = 65536,   // view offsets are multiples of this
};

// A mapping of `sizeLow` bytes (the high half must be 0) on the paging file
// (`file` INVALID_HANDLE_VALUE; mappings of files are not offered here:
// ERROR_NOT_SUPPORTED). A named one that exists already is opened at the size
// it has, with ERROR_ALREADY_EXISTS as the last error.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
// An existing named mapping; 0 with ERROR_FILE_NOT_FOUND.
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// A view from `offsetLow` (the high half 0, a multiple of 64 KiB) of `bytes`
// (0: to the end); null with ERROR_ACCESS_DENIED for a write view of a
// read-only mapping, ERROR_INVALID_PARAMETER past the end.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, DWORD bytes);
BOOL UnmapViewOfFile(LPCVOID view);

// A named mapping lives while some process holds a handle or view of it:
// the last one's close, or the end of every process that held it, removes
// the name. `remove` TRUE makes it this process's own block (whoever made
// it): this process's close removes the name, and after this process has
// ended no later open sees it; FALSE undoes that. FALSE with
// ERROR_INVALID_HANDLE for a stale or unnamed mapping.
BOOL platMappingRemoveNameAtClose(HANDLE mapping, BOOL remove);
// Makes the named mapping the block of process `processId` (one made for
// another process): kept for it while it lives, after this process's
// handles are closed, and removed once it has ended. FALSE with
// ERROR_INVALID_HANDLE for a stale or unnamed mapping, ERROR_INVALID_PARAMETER
// when there is no such process.
BOOL platMappingSetOwner(HANDLE mapping, DWORD processId);
