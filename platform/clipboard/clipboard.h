// The clipboard: one process-wide store. Its text (CF_TEXT) is a global
// memory block holding the text and a NUL; its pictures are a bitmap
// (CF_BITMAP) and a packed device-independent bitmap in global memory
// (CF_DIB). All three are handed over with the Windows calls below.
#pragma once
#include <cstddef>
#include <string>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

// A copy of the stored text up to its first NUL ("" when nothing was stored).
std::string platClipboardGetText();
// Replaces the stored text (an empty text stores none).
void platClipboardSetText(const char* text, size_t length);

enum : UINT { CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8 };

// Opening is for one owner at a time: FALSE with ERROR_ACCESS_DENIED while
// another window (or, for window 0, anyone) holds it open; the window that
// holds it may open it again. Each open is matched by CloseClipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees the pictures held (the bitmap deleted, the global block freed) and
// the text; FALSE when the clipboard is not open.
BOOL EmptyClipboard();
// The clipboard takes over the handle (a bitmap for CF_BITMAP, a global
// block for CF_DIB and CF_TEXT) and frees what it held in that format; answers the
// handle, 0 when the clipboard is not open or the format is not one of these.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle held in that format (still the clipboard's); 0 when the
// clipboard is not open or holds nothing of it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The drawing layer deletes bitmaps the clipboard lets go.
void platClipboardSetBitmapDeleter(void (*deleteBitmap)(HANDLE bitmap));
// Tests: empties and closes the clipboard.
void platClipboardReset();
