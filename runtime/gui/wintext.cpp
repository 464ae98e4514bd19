// Window texts between the runtime's OEM texts and the ANSI windows.
#include "runtime/gui/wintext.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"

namespace {
// An object without a flag counts as one whose texts are not converted.
bool oemOf(OBJECT_T* object) {
  int32_t* flag = guiOemFlag(object);
  return flag && *flag;
}

typedef BOOL (*CONVERT_T)(LPCSTR, LPSTR);
typedef BOOL (*CONVERT_N_T)(LPCSTR, LPSTR, DWORD);

// No length is checked: `target` needs room for the whole source and its zero. Source and target
// may be the same buffer.
int32_t textTo(OBJECT_T* object, const char* source, char* target, CONVERT_T convert) {
  if (!target) return 0;
  if (!source || !*source) {
    target[0] = 0;
    return 1;
  }
  if (oemOf(object)) return convert(source, target);
  // The buffers may overlap, hence memmove; the extra byte is the closing zero.
  if (source != target) std::memmove(target, source, std::strlen(source) + 1);
  return 1;
}

// The target is closed with a zero only if the text is shorter than `length`. With length 5, "abc"
// writes three characters and a zero, while "abcdef" writes "abcde" and no zero. A length of 0 or
// less writes nothing and still answers 1.
int32_t textToN(OBJECT_T* object, const char* source, char* target, int32_t length, CONVERT_N_T convert) {
  if (!target) return 0;
  if (length <= 0) return 1;
  // The source is never read past `length` characters, so it needs no terminator of its own when
  // it fills them.
  size_t n = source ? strnlen(source, size_t(length)) : 0;
  int32_t answer = 1;
  if (n && oemOf(object)) answer = convert(source, target, DWORD(n));
  else if (n && source != target) std::memmove(target, source, n);
  if (n < size_t(length)) target[n] = 0;
  return answer;
}
}  // namespace

LRESULT winSetText(HWND window, const char* text, int32_t oem) {
  if (!window || !IsWindow(window) || !text) return 0;
  if (!oem || !*text) return SendMessageA(window, WM_SETTEXT, 0, LPARAM(uintptr_t(text)));
  std::string ansi(text);
  // Converting in place is allowed for the ANSI form, which turns each byte into one byte, so the
  // copy's size fits.
  OemToCharA(ansi.c_str(), ansi.data());
  return SendMessageA(window, WM_SETTEXT, 0, LPARAM(uintptr_t(ansi.c_str())));
}

LRESULT winGetText(HWND window, char* buffer, int32_t size, int32_t oem) {
  if (!window || !IsWindow(window) || !buffer || size <= 0) return 0;
  LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  if (length < 0) length = 0;
  // For a text of 10 characters and a size of 4, room is 4 and at most 3 characters come back;
  // with a size of 50, room is 11.
  int32_t room = int32_t(length) + 1 < size ? int32_t(length) + 1 : size;
  LRESULT got = SendMessageA(window, WM_GETTEXT, WPARAM(room), LPARAM(uintptr_t(buffer)));
  if (got < 0) got = 0;
  // The window's answer is not relied on: cutting it to room - 1 keeps the closing zero inside the
  // buffer.
  if (got >= room) got = room - 1;
  buffer[got] = 0;
  if (oem && got > 0) CharToOemA(buffer, buffer);
  return got;
}

int32_t guiTextToOem(OBJECT_T* object, const char* source, char* target) {
  return textTo(object, source, target, CharToOemA);
}
int32_t guiTextToAnsi(OBJECT_T* object, const char* source, char* target) {
  return textTo(object, source, target, OemToCharA);
}
int32_t guiTextToOemN(OBJECT_T* object, const char* source, char* target, int32_t length) {
  return textToN(object, source, target, length, CharToOemBuffA);
}
int32_t guiTextToAnsiN(OBJECT_T* object, const char* source, char* target, int32_t length) {
  return textToN(object, source, target, length, OemToCharBuffA);
}
