// The Windows message hook class: an object installs one thread hook of a
// chosen type and hears every hook call as object message 1348 (code,
// wParam, lParam), so that a program method can watch or refuse the event.
// At most one object holds each hook type.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/user/winuser.h"

enum : int32_t {
  HOOK_MSG_INSTALL = 1346,          // hook type -> 1 installed, 0 refused
  HOOK_MSG_REMOVE = 1347,
  HOOK_MSG_EVENT = 1348,            // code, wParam, lParam
  HOOK_RECORD_SIZE = 296,
  HOOK_FIRST_TYPE = -1, HOOK_LAST_TYPE = 13, HOOK_TABLE_SIZE = 15,
};

#pragma pack(push, 4)
struct HOOK_OBJECT_T {
  OBJECT_T object;
  HHOOK hook;                       // 0 while the object holds none
  int32_t type;
};
#pragma pack(pop)
static_assert(sizeof(HOOK_OBJECT_T) == HOOK_RECORD_SIZE, "the hook record is 296 bytes");

int32_t WINDOWSMESSAGEHOOK_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
// The id of the object holding hook `type` (0 when free or out of range).
int32_t hookHolder(int32_t type);
