// The device types that start-up registers beside the built-in ones.
#include "seqdev.h"

void seqRegisterDirDevice();

uint32_t seqBlockSize() { return sizeof(sfcbtype); }

void seqRegisterStartupDevices() {
  seqRegisterBuiltins();
  seqRegisterDirDevice();
}
