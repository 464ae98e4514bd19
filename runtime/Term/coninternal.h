// Shared between the console layer's files.
#pragma once
#include <cstdint>

#include "seqdev.h"

int32_t termKeyWait();
int32_t termKeyPoll();
// Sets every slot of a console device type to the not-implemented entry.
void conFillNotImplemented(SEQ_DEVICE_T* d);
// Creates the physical consoles' state record once.
void conCreateInfo();
// Window-mode flag of the "cwindow" device.
extern uint8_t conWindowMode;
