// Built-in functions over numbers: logarithms, trigonometry, roots and
// powers on REAL, the halves of a 32-bit word, RANDOM, MOD, key codes and
// the system values of SYSCONF.
#include <cmath>
#include <cstring>

#include "funcprivate.h"
#include "mxerror.h"
#include "mxini.h"
#include "rand48.h"
#include "sysstubs.h"

namespace {
double popReal() {
  double r = 0.0;
  expPopBytes(&r, sizeof r);
  return r;
}
void pushReal(double r) { expPushBytes(&r, sizeof r); }

template <double (*F)(double)>
void realFunction() { pushReal(F(popReal())); }
}  // namespace

void fnLog() {
  double r = popReal();
  pushReal(r > 0.0 ? std::log(r) : 0.0);
}
void fnExp() { realFunction<std::exp>(); }
void fnSin() { realFunction<std::sin>(); }
void fnAsin() { realFunction<std::asin>(); }
void fnCos() { realFunction<std::cos>(); }
void fnAcos() { realFunction<std::acos>(); }
void fnTan() { realFunction<std::tan>(); }
void fnAtan() { realFunction<std::atan>(); }
void fnSqrt() { pushReal(std::sqrt(std::fabs(popReal()))); }

void fnPower() {
  double y = popReal();
  double x = popReal();
  if (x == 0.0 && y == 0.0) {
    error(FN_ERR_POWER_ZERO);
    pushReal(0.0);
    return;
  }
  pushReal(std::pow(x, y));
}

void fnHi() { expPush32(int32_t(uint32_t(expPop32()) >> 16)); }
void fnLow() { expPush32(int32_t(uint32_t(expPop32()) & 0xFFFF)); }
void fnRandom() { expPush32(rand48Range(expPop32())); }

void fnMod() {
  int32_t divisor = expPop32();
  int32_t dividend = expPop32();
  // -2^31 MOD -1 has the remainder 0; the machine division would trap.
  expPush32(divisor == 0 || divisor == -1 ? 0 : dividend % divisor);
}

void fnKeyPhysical() { expPush32(keyToCode(expPop32())); }
void fnKeyLogical() { expPush32(keyFromCode(expPop32())); }

void fnSysConf() {
  int32_t number = expPop32();
  if (!expPushString()) return;
  sysGetSystemValue(number, valReg.text, int32_t(valReg.maxLength + 1));
  valReg.textLength = int32_t(std::strlen(valReg.text));
}
