/*
 * Converts in two passes each way: a call without an output buffer measures the result, and a
 * second call fills a buffer of that size.
 */
#include "ide/editctl/EditorText.h"

#include "platform/codepage/codepage.h"

namespace editctl {

BSTR ToBstr(const std::string& text) {
  // The converter rejects a length of zero, so empty text gets its own empty BSTR; null stays the
  // sign of failure.
  if (text.empty()) return SysAllocStringLen(nullptr, 0);
  int units = MultiByteToWideChar(CP_WESTERN_ANSI, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR out = units > 0 ? SysAllocStringLen(nullptr, uint32_t(units)) : nullptr;
  if (out && MultiByteToWideChar(CP_WESTERN_ANSI, 0, text.data(), int(text.size()), out, units) != units) {
    SysFreeString(out);
    return nullptr;
  }
  return out;
}

std::string FromBstr(BSTR text) {
  uint32_t units = SysStringLen(text);
  if (!units) return std::string();
  int bytes = WideCharToMultiByte(CP_WESTERN_ANSI, 0, text, int(units), nullptr, 0, nullptr, nullptr);
  // A failed measurement gives size 0, so the caller gets an empty string.
  std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_WESTERN_ANSI, 0, text, int(units), out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace editctl
