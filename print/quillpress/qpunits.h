// Units of the exports: hundredths of an inch, turned into device units of a
// device context with its dots per inch; hundredths of a centimetre for the
// millimetre exports; print colours (RGB shifted left by 8 bits).
#pragma once
#include <cstdint>

enum : int32_t {
  QP_AT_CURRENT = -999,   // at the current position
  QP_TO_EDGE = -998,      // up to the right or bottom limit of the body
};

// floor(value x (dpi x 0.01) + 0.5) in single precision, and the inverse
// (dividing instead).
int32_t qpToDevice(int32_t value, int32_t dpi);
int32_t qpFromDevice(int32_t value, int32_t dpi);
// Hundredths of a centimetre to hundredths of an inch: value x 0.3952569,
// truncated toward zero.
int32_t qpMmToInch(int32_t value);
// The same, leaving the values -999 and -998 as they are when `keepCurrent`
// and `keepEdge` say so.
int32_t qpMmToInchKeep(int32_t value, bool keepCurrent, bool keepEdge);
// The RGB value of a print colour (its low byte is ignored).
uint32_t qpColor(int32_t printColor);
// The print colour of red, green and blue (8 bits each).
int32_t qpPrintColor(int32_t red, int32_t green, int32_t blue);
