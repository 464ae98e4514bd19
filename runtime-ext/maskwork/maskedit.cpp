// The masked-entry window classes "HEdit" and "HEdit_SS". In this form both
// are global classes over the system "edit" class (its procedure and extra
// bytes): edit windows that take any text.
//
// The window system lives in the runtime, which loads this library; its
// functions are bound weakly, so the library loaded without the runtime
// (its own tests) registers nothing. The classes are registered when the
// runtime asks, not while the library is being loaded: at that time the
// runtime's own tables are not initialised yet.
#include "maskwork.h"
#include "platform/user/winuser.h"

ATOM RegisterClassA(const WNDCLASSA* wc) __attribute__((weak));
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc) __attribute__((weak));

namespace {
const char* const MASKED_CLASSES[] = {"HEdit", "HEdit_SS"};
}  // namespace

extern "C" int32_t MaskworkRegisterClasses() {
  if (!RegisterClassA || !GetClassInfoA) return 0;
  int32_t ready = 1;
  for (const char* name : MASKED_CLASSES) {
    WNDCLASSA wc{};
    if (GetClassInfoA(0, name, &wc)) continue;   // registered before
    if (!GetClassInfoA(0, "edit", &wc)) return 0;
    wc.style |= CS_GLOBALCLASS;
    wc.hInstance = 0;
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) ready = 0;
  }
  return ready;
}
