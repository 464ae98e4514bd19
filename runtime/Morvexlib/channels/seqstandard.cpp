// The device types that start-up registers beside the built-in ones.
#include "rsc.h"
#include "seqdev.h"

void seqRegisterDirDevice();
void seqRegisterDbmsDevice();
void seqRegisterImageDevice();

uint32_t seqBlockSize() { return sizeof(sfcbtype); }

void seqRegisterStartupDevices() {
  seqRegisterBuiltins();
  seqRegisterDbmsDevice();
  seqRegisterImageDevice();
  seqRegisterDirDevice();
  seqRegisterResourceDevice();
}
