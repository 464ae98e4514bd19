// The 40 operations of the driver's table in slot order, each exported as
// the build's prefix followed by the operation's name.
#pragma once
#include <cstdint>

#include "ldrapi.h"

// The exported function of operation slot 0..39 (null outside).
DRV_OP_T drvOperationExport(int32_t slot);
// The operation's name without prefix ("Deinitialize" .. "GetRowID").
const char* drvOpName(int32_t slot);
