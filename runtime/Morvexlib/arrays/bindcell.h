// Argument-stack cells that hold by-reference VARIANTs.
#pragma once
#include <cstdint>

#include "value.h"

// The by-reference record of absolute cell `index` when the cell holds a
// by-reference VARIANT; null otherwise (also for an index outside the stack).
const VALUE_REF_T* bindCellRef(int32_t index);
