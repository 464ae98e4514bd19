// Global (and local) memory blocks. A fixed block's handle is its address. A
// moveable block's handle is a slot of the block table with a generation; its
// low three bits are 100, which no heap address has (heap blocks are aligned
// to eight bytes or more), so a handle is told from an address by its value.
// A freed or stale handle fails with ERROR_INVALID_HANDLE.
#pragma once
#include "platform/wintypes/wintypes.h"

enum : UINT {
  GMEM_FIXED = 0x0,
  GMEM_MOVEABLE = 0x2,
  GMEM_NOCOMPACT = 0x10,
  GMEM_NODISCARD = 0x20,
  GMEM_ZEROINIT = 0x40,
  GMEM_MODIFY = 0x80,
  GMEM_DISCARDABLE = 0x100,
  GMEM_NOT_BANKED = 0x1000,
  GMEM_SHARE = 0x2000,
  GMEM_DDESHARE = 0x2000,
  GMEM_DISCARDED = 0x4000,
  GMEM_INVALID_HANDLE = 0x8000,
  GMEM_LOCKCOUNT = 0xFF,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
  LMEM_FIXED = GMEM_FIXED,
  LMEM_MOVEABLE = GMEM_MOVEABLE,
  LMEM_ZEROINIT = GMEM_ZEROINIT,
};

// A new block of `bytes` (a moveable block of 0 bytes starts discarded); 0
// with ERROR_NOT_ENOUGH_MEMORY.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// The block's address; a moveable block's lock count goes up (to at most
// 255). Null for a discarded or invalid block.
LPVOID GlobalLock(HGLOBAL mem);
// Counts a moveable block's lock down: TRUE while still locked, FALSE with
// NO_ERROR when it reaches 0, FALSE with ERROR_NOT_LOCKED when it was not
// locked. TRUE for a fixed block.
BOOL GlobalUnlock(HGLOBAL mem);
// Resizes, keeping the bytes (new ones zeroed with GMEM_ZEROINIT). A locked
// moveable block or a fixed one moves only when `flags` hold GMEM_MOVEABLE;
// otherwise it cannot grow past its first size. A moveable block keeps its
// handle; a fixed block that moves answers its new address. 0 on failure
// (the block is unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
DWORD GlobalSize(HGLOBAL mem);                 // 0 for discarded or invalid
UINT GlobalFlags(HGLOBAL mem);                 // lock count and GMEM_DISCARD* bits
HGLOBAL GlobalHandle(LPCVOID address);         // the block whose memory is `address`
// Frees the block: 0, or the handle itself with ERROR_INVALID_HANDLE.
HGLOBAL GlobalFree(HGLOBAL mem);

// The local forms are the same blocks.
HLOCAL LocalAlloc(UINT flags, DWORD bytes);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
HLOCAL LocalReAlloc(HLOCAL mem, DWORD bytes, UINT flags);
DWORD LocalSize(HLOCAL mem);
UINT LocalFlags(HLOCAL mem);
HLOCAL LocalHandle(LPCVOID address);
HLOCAL LocalFree(HLOCAL mem);
