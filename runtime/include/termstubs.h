// Console services the runtime core calls: the console layer's interface.
#pragma once
#include "console.h"
