// The print commands of group 8 (vmCmdPrint, codes 512 to 522, in mxrun.h):
// the output channel, whole screen pages, page and control breaks, texts and
// numbers put into a page's windows with the windows' edit rules, and long
// texts word-wrapped over several print lines. The field helpers work on the
// window selected last (formSelectField) and the value register's text.
#pragma once
#include <cstdint>

enum : int32_t {
  // Edit flags of a window (the low byte of its flags word).
  PRT_TOTAL_MASK = 0x03, PRT_TOTAL_ADD = 0x01,  // bits 0-1 = 1: add into the running total
  PRT_UPPER = 0x08, PRT_BLANK_ZERO = 0x10, PRT_THOUSANDS = 0x20, PRT_CURRENCY = 0x40,
  PRT_TRAILING_MINUS = 0x80,
  PRT_BREAK_LEVELS = 21,        // control-break levels 0 to 20
  PRT_BREAK_SIZE = 256,         // a break value: 255 bytes and its terminator
  PRT_BREAK_WORK = 4096,
  PRT_FORM_FEED = 12,
  PRT_LINES_UNCOUNTED = 10000,  // from this line count on a page break writes nothing
  IND_PAGE_BREAK = 124, IND_WRAP_DONE = 122,
};

// Takes the selected window's edit flags and fill character as the number format.
void prtSetNumberFormat();
// The register's text becomes blanks as long as the selected window.
void prtBlankField();
// Fits the register's text to the selected window: cut to its width,
// trailing blanks dropped when the fill is not a blank, padded with the
// fill, upper-cased (edit flag bit 3) without the fill.
void prtFitText();
// Applies the number format to the number text in the register, right-aligned
// in the window's width: trailing minus, thousands separators, currency text
// (each only when it fits), minus sign, fill character, decimal separator.
void prtFormatNumber();
// Frees every word-wrap window (end of a run).
void prtFreeWrapWindows();
