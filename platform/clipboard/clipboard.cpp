// The in-process clipboard text store.
#include "platform/clipboard/clipboard.h"

namespace {
std::string& store() {
  static std::string text;
  return text;
}
}  // namespace

std::string platClipboardGetText() { return store(); }
void platClipboardSetText(const char* text, size_t length) { store().assign(text ? text : "", text ? length : 0); }
