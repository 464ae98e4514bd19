// Length and colour conversions.
#include "print/quillpress/qpunits.h"

#include <cmath>

// Every step is rounded to single precision (the x87 unit would otherwise
// keep more, and the answer would depend on the optimiser).
int32_t qpToDevice(int32_t value, int32_t dpi) {
  volatile float scale = float(dpi) * 0.01f;
  volatile float product = float(value) * scale;
  volatile float sum = product + 0.5f;
  return int32_t(std::floor(sum));
}

int32_t qpFromDevice(int32_t value, int32_t dpi) {
  volatile float scale = float(dpi) * 0.01f;
  if (scale == 0.0f) return 0;
  volatile float quotient = float(value) / scale;
  volatile float sum = quotient + 0.5f;
  return int32_t(std::floor(sum));
}

int32_t qpMmToInch(int32_t value) { return int32_t(std::trunc(double(value) * 0.3952569)); }

int32_t qpMmToInchKeep(int32_t value, bool keepCurrent, bool keepEdge) {
  if ((keepCurrent && value == QP_AT_CURRENT) || (keepEdge && value == QP_TO_EDGE)) return value;
  return qpMmToInch(value);
}

uint32_t qpColor(int32_t printColor) { return uint32_t(printColor) >> 8; }

int32_t qpPrintColor(int32_t red, int32_t green, int32_t blue) {
  return int32_t((uint32_t(red & 255) << 8) | (uint32_t(green & 255) << 16) | (uint32_t(blue & 255) << 24));
}
