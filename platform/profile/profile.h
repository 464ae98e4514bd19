// Profile (INI) files. A bare file name ("WIN.INI", "CONTROL.INI") lives in
// the directory of the setting VX_PROFILE_DIR (else
// "$HOME/.config/morvex/profile") and is found there without regard to case;
// any other name is mapped by the file layer. The Get/WriteProfile calls use
// "WIN.INI". Section and key names compare without regard to case.
//
// Reading: values are trimmed, and a value in matching quotes loses them; a
// null key lists the section's keys, a null section the file's sections (each
// name ended by a NUL, the list by another). Writing changes only the lines
// it must: comments, blank lines and everything else stay as they were.
// Writers lock the file's directory, read the file again and rename a new file
// over it. Names and values that hold a line break are refused, and so are
// section names with "]" and key names with "=" (ERROR_INVALID_PARAMETER).
#pragma once
#include "platform/wintypes/wintypes.h"

// Copies the value (or `def`, trailing blanks removed) into `out`, cut to
// size - 1 bytes; answers the bytes copied. A list cut short answers size - 2
// and ends with two NULs.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size, LPCSTR file);
// The value as a decimal number (as far as it reads as one); `def` when the
// key is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def, LPCSTR file);
// Sets key = value; a null value deletes the key, a null key the section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size);
UINT GetProfileIntA(LPCSTR section, LPCSTR key, int def);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);
