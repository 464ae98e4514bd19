// Runtime text and BSTRs: the runtime keeps its text in the OEM code page.
#include "comvalue.h"
#include "platform/codepage/codepage.h"

BSTR comOemToBstr(const char* text, int32_t length) {
  if (!text || length <= 0) return SysAllocStringLen(u"", 0);
  int units = MultiByteToWideChar(CP_OEMCP, 0, text, length, nullptr, 0);
  if (units <= 0) return SysAllocStringLen(u"", 0);
  BSTR s = SysAllocStringLen(nullptr, uint32_t(units));
  if (!s) return nullptr;
  MultiByteToWideChar(CP_OEMCP, 0, text, length, reinterpret_cast<LPWSTR>(s), units);
  return s;
}

int32_t comBstrToOem(BSTR text, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return 0;
  uint32_t length = SysStringLen(text);
  if (!text || !length) {
    buffer[0] = 0;
    return 0;
  }
  // A text that fits is converted with its terminator; a longer one is cut
  // to capacity - 1 characters and terminated here.
  uint32_t units = (length < uint32_t(capacity - 1) ? length : uint32_t(capacity - 1)) + 1;
  int written = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(text), int(units), buffer, capacity,
                                    nullptr, nullptr);
  if (written <= 0) {
    buffer[0] = 0;
    return 0;
  }
  buffer[written - 1] = 0;
  return written - 1;
}
