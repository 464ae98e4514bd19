// Window texts. The runtime keeps its texts in the OEM code page; windows
// hold ANSI texts. Each object's OEM flag says whether its texts are
// converted on the way in and out.
#pragma once
#include <cstdint>

#include "runtime/gui/winbind.h"

// WM_SETTEXT's answer. With `oem` a non-empty text is sent converted to
// ANSI (a copy: the caller's text is never changed). 0 (nothing sent) for
// a dead window or a null text.
LRESULT winSetText(HWND window, const char* text, int32_t oem);
// WM_GETTEXT with room for WM_GETTEXTLENGTH + 1 characters, at most `size`
// with the terminator; with `oem` the result is converted to OEM in place.
// The characters copied; 0 (and nothing written) for a dead window, a null
// buffer or a size of 0.
LRESULT winGetText(HWND window, char* buffer, int32_t size, int32_t oem);
// With the object's OEM flag, `source` converted to OEM (ANSI) into
// `target`; without it a copy (none when they are one buffer). A null or
// empty source gives an empty target. The N forms convert or copy at most
// `length` characters, stopping after a terminator. Answer 1 (0 for a
// null target).
int32_t guiTextToOem(OBJECT_T* object, const char* source, char* target);
int32_t guiTextToOemN(OBJECT_T* object, const char* source, char* target, int32_t length);
int32_t guiTextToAnsi(OBJECT_T* object, const char* source, char* target);
int32_t guiTextToAnsiN(OBJECT_T* object, const char* source, char* target, int32_t length);
