// Shared by the VARIANT and SAFEARRAY sources.
#pragma once
#include "platform/com/variant.h"

bool varValidType(VARTYPE vt);        // a type a VARIANT may hold
size_t varScalarSize(VARTYPE base);   // bytes of one value of a base type
