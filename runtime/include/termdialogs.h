// The dialog console of the physical consoles "cwin32" and "cwinstdc": the
// output window (a modeless dialog that console output is appended to line
// by line), the input dialog and the key-wait dialog, and printing a window
// or the whole screen on the default printer.
//
// No window system draws these dialogs here: each is a record that callers
// and tests read. Every line the output window ends also goes to the
// platform message sink as "Output Window: <line>"; the input dialog shows
// its prompt there (caption "Input Dialog"), ends with OK unless Cancel was
// queued, and takes the text a test queued as a line (else empty); the
// key-wait dialog is the box "Inkey: Press OK to continue:".
#pragma once
#include <cstdint>
#include <string>

#include "console.h"

enum : int32_t {
  OUTWIN_BUTTON_CLOSE = 8, OUTWIN_BUTTON_CLEAR = 9,
  OUTWIN_FIRST_BUFFER = 2048, OUTWIN_BUFFER_STEP = 256,
  OUTWIN_FACE_MAX = 32,
  INPUT_TEXT_MAX = 65534,
  INPUT_LAST_KEY = 2,                // the last-key code every input dialog leaves
  PRINT_NO_BITMAP = 20, PRINT_LOCK_FAILED = 3, PRINT_NO_PRINTER = 6, PRINT_NO_BITMAP_TRANSFER = 11,
  PRINT_DOCUMENT_FAILED = 11, PRINT_END_FAILED = 17, PRINT_NO_WINDOW = 20, PRINT_CAPTURE_FAILED = 21,
  PRINT_SCREEN_FAILED = 65535,
  PRINT_MODE_PAGE_WIDTH = 1, PRINT_MODE_FACTORS = 3,
};

// The output window: its edit control's text (lines ended by "\r\n"), the
// text buffer appends are built in, and its font.
struct TERM_OUTPUT_WINDOW_T {
  bool open;
  std::string edit;
  char* buffer;                      // zeroed; first 2048 bytes, then multiples of 256
  uint32_t capacity;
  char face[OUTWIN_FACE_MAX + 1];    // the face last set (kept while closed)
  uint8_t charSet, pitchAndFamily;
  int32_t fontHeight, fontWidth;
  int32_t fontChanges;               // fonts made for the edit control
};
extern TERM_OUTPUT_WINDOW_T termOutputWindow;

// Appends the text to the current line of the output window (opening it)
// when the state record exists, the flag is not 0 and the text not empty.
void termOutputText(const char* text, int32_t flag);
// Ends the current line: "\r\n", the current line and rows one further.
void termOutputLineEnd();
// A press of the output window's button 8 (Close) or 9 (Clear); the
// system close command is Close without freeing the buffer.
void termOutputButton(int32_t id);
void termOutputSystemClose();
// Faces of 1 to 32 characters, installed, other than the current face.
void termOutputFontFace(const char* face);
// A width or height of 0 keeps that of the current font.
void termOutputFontSize(int32_t width, int32_t height);
// The output window's dialog handle (0 while closed); the fatal internal
// error "pCwin32Info" before the state record exists.
void* termConsoleWindow();

// Runs the input dialog with the string register as its prompt; after OK
// the entered text (cut to size - 1 characters and ended) is in the
// destination, after Cancel the destination is kept. Leaves the last-key
// code 2 and answers size.
int32_t termInputDialog(char* destination, int32_t size);
// The last-key code the dialogs leave; whether the last input dialog was
// answered with a typed line (nobody typed: asking again changes nothing).
extern int32_t termLastKey;
extern bool termInputTyped;

// Scaled destination of a printed bitmap: mode 1 the page width with the
// bitmap's aspect, mode 3 the bitmap's size times the factors, else the page.
struct TERM_PRINT_RECT_T {
  int32_t width, height;
};
TERM_PRINT_RECT_T termPrintDestination(int32_t mode, double xFactor, double yFactor, int32_t bitmapWidth,
                                       int32_t bitmapHeight, int32_t pageWidth, int32_t pageHeight,
                                       int32_t xResolution, int32_t yResolution);
// Prints a packed device-independent bitmap on the default printer: 0 when
// printed, else 20 (no bitmap), 3 (not lockable), 6 (no default printer),
// 11 (no bitmap transfer or no document), 17 (page or document not ended).
int32_t termPrintBitmap(uint32_t dib, int32_t mode, double xFactor, double yFactor, const char* document);
