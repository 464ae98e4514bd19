// libvxdraw.so: the drawing engine's calls as one table (see gdiengine.h).
// cairo comes from its static archive (image and PDF surfaces only, no Xlib),
// linked with FreeType, fontconfig, pixman, libpng and zlib.
#include "platform/gdi/gdiengine.h"

namespace {
const VX_DRAW_T TABLE = {
    sizeof(VX_DRAW_T),
    VX_DRAW_SIGNATURE,
#define VX_DRAW_ENTRY(name) &::name,
    VX_DRAW_CALLS(VX_DRAW_ENTRY)
#undef VX_DRAW_ENTRY
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const VX_DRAW_T* vxDrawEntries() { return &TABLE; }
