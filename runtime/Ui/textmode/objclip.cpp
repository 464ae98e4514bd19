// CLIP_HANDLER: the clipboard object, an edit window whose text is written
// to the clipboard (593) and loaded from it (594) through the "CLIPBOARD:"
// device.
#include "editint.h"
#include "objects.h"
#include "sysui.h"

namespace {
enum : int32_t { MSG_CLEAR = 59, MSG_LOAD = 140, MSG_WRITE = 141, MSG_WRITE_CLIPBOARD = 593, MSG_LOAD_CLIPBOARD = 594 };
const char CLIPBOARD_DEVICE[] = "CLIPBOARD:";
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
}  // namespace

int32_t CLIP_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  switch (m) {
    case MSG_WRITE_CLIPBOARD:
      sysRegisterClipboardDevice();
      return WORD_HANDLER(o, MSG_WRITE, word(CLIPBOARD_DEVICE), 0);
    case MSG_LOAD_CLIPBOARD:
      sysRegisterClipboardDevice();
      return WORD_HANDLER(o, MSG_LOAD, word(CLIPBOARD_DEVICE), 0);
    case MSG_CLEAR: return 0;
    case MSG_SET_COLOURS: {
      int32_t pair = o ? clsGetColours(o->classNumber) : 0;
      int32_t c1 = int32_t(uint32_t(pair) >> 16), c2 = pair & 0xFFFF;
      return WORD_HANDLER(o, m, c1 ? c1 : 1, c2 ? c2 : 2);
    }
    default: return WORD_HANDLER(o, m, a1, a2);
  }
}
