// Stand-ins for libvxdraw.so: one without the table's entry
// (VX_STUB_NO_ENTRY), one whose table is of another build's size, and one
// whose table has this build's size but none of its calls (VX_STUB_SAME_SIZE).
#include <cstdint>

#if defined(VX_STUB_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) int vxDrawSomethingElse() { return 0; }
#elif defined(VX_STUB_SAME_SIZE)
#include "platform/gdi/gdiengine.h"
namespace {
const VX_DRAW_T SAME_SIZE = [] {
  VX_DRAW_T t{};
  t.size = sizeof t;
  return t;
}();
}  // namespace
extern "C" __attribute__((visibility("default"))) const VX_DRAW_T* vxDrawEntries() { return &SAME_SIZE; }
#else
namespace {
const uint32_t OTHER_BUILD[2] = {4, 0};   // a table of four bytes
}
extern "C" __attribute__((visibility("default"))) const void* vxDrawEntries() { return OTHER_BUILD; }
#endif
