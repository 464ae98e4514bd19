// The characters of the US layout by key, beside the window system's key
// state and translation.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

typedef int16_t SHORT;

// Key state, scan codes and ToAscii belong to the window system, which keeps
// the key state as it takes input messages.
#include "platform/user/uservkey.h"
#include "platform/user/winuser.h"

// Low byte the virtual key of the character, high byte the shift state
// (1 shift, 2 control); -1 when no key gives it.
SHORT VkKeyScanA(char c);
