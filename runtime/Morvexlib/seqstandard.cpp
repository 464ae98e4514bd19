// The device types that start-up registers beside the built-in ones.
#include "seqdev.h"

void seqRegisterDirDevice();

void seqRegisterStandardDevices() {
  seqRegisterBuiltins();
  seqRegisterDirDevice();
}
