// Nothing missing: the console layer is built; this header forwards its callers in the core to console.h.
#pragma once
#include "console.h"
