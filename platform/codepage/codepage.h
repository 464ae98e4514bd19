// Code pages: the OEM code page of the runtime's texts (437, or 850 when the
// setting VX_OEM_CODEPAGE says so), the ANSI code page 1252 of the window and
// COM boundaries, and UTF-8, with the Windows conversion calls over them.
// UTF-16 text is char16_t. A character the target page cannot show becomes
// the default character ("?"); nothing is approximated.
#pragma once
#include "platform/wintypes/wintypes.h"

enum : UINT {
  CP_ACP = 0,
  CP_OEMCP = 1,
  CP_THREAD_ACP = 3,
  CP_UTF8 = 65001,
  CP_US_OEM = 437,
  CP_LATIN1_OEM = 850,
  CP_WESTERN_ANSI = 1252,
};
enum : DWORD {
  MB_PRECOMPOSED = 0x1,
  MB_COMPOSITE = 0x2,
  MB_ERR_INVALID_CHARS = 0x8,
  WC_DISCARDNS = 0x10,
  WC_SEPCHARS = 0x20,
  WC_DEFAULTCHAR = 0x40,
  WC_ERR_INVALID_CHARS = 0x80,
  WC_COMPOSITECHECK = 0x200,
  WC_NO_BEST_FIT_CHARS = 0x400,
};

UINT GetACP();
UINT GetOEMCP();
// True for the pages above (and CP_ACP, CP_OEMCP).
BOOL IsValidCodePage(UINT codePage);
// Sets the OEM code page (437 or 850); 0 reads VX_OEM_CODEPAGE again.
void platSetOemCodePage(UINT codePage);

// Converts `srcLen` bytes (-1: up to and with the terminating NUL) to UTF-16.
// With dstLen 0 answers the size needed; 0 with ERROR_INSUFFICIENT_BUFFER
// when dst is too short, ERROR_INVALID_PARAMETER for a bad page or argument,
// ERROR_NO_UNICODE_TRANSLATION for invalid UTF-8 under MB_ERR_INVALID_CHARS
// (otherwise it becomes U+FFFD).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
// The reverse. Unmappable characters become `defaultChar` (null: "?") and set
// *usedDefault; for UTF-8 both must be null, and a lone surrogate becomes
// U+FFFD (ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);

// ANSI to OEM and back, NUL-terminated or over `length` bytes; source and
// target may be the same buffer. FALSE when either is null.
BOOL CharToOemA(LPCSTR src, LPSTR dst);
BOOL OemToCharA(LPCSTR src, LPSTR dst);
BOOL CharToOemBuffA(LPCSTR src, LPSTR dst, DWORD length);
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length);
