// Stand-ins for libvxdraw.so: one without the table's entry
// (VX_STUB_NO_ENTRY), one whose table is of another build.
#include <cstdint>

#ifndef VX_STUB_NO_ENTRY
namespace {
const uint32_t OTHER_BUILD[2] = {4, 0};   // a table of four bytes
}
extern "C" __attribute__((visibility("default"))) const void* vxDrawEntries() { return OTHER_BUILD; }
#else
extern "C" __attribute__((visibility("default"))) int vxDrawSomethingElse() { return 0; }
#endif
