// Length and colour conversions.
#include "print/quillpress/qpunits.h"

#include <cmath>
#include <cstdint>

namespace {
// The whole number below `v`, kept within 32 bits: a length far beyond any
// page stays at the end of the range instead of turning round to its other
// end.
int32_t floorToInt(float v) {
  float f = std::floor(v);
  if (!(f < 2147483648.0f)) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}
}  // namespace

// Every step is rounded to single precision (the x87 unit would otherwise
// keep more, and the answer would depend on the optimiser).
int32_t qpToDevice(int32_t value, int32_t dpi) {
  volatile float scale = float(dpi) * 0.01f;
  volatile float product = float(value) * scale;
  volatile float sum = product + 0.5f;
  return floorToInt(sum);
}

int32_t qpFromDevice(int32_t value, int32_t dpi) {
  volatile float scale = float(dpi) * 0.01f;
  if (scale == 0.0f) return 0;
  volatile float quotient = float(value) / scale;
  volatile float sum = quotient + 0.5f;
  return floorToInt(sum);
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
