// Texts between the administration (ANSI code page) and COM (BSTR).
#pragma once
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace helm {
// Converts twice, first for the length and then for the text. Empty input returns early because
// the conversion treats a length of 0 as an error.
inline std::u16string helmWide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}
// The length is explicit, so the input needs no terminator and NULs inside it are carried over.
inline std::string helmNarrow(const OLECHAR* s, uint32_t length) {
  if (!s || length == 0) return {};
  LPCWSTR w = reinterpret_cast<LPCWSTR>(s);
  int n = WideCharToMultiByte(CP_ACP, 0, w, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w, int(length), out.data(), n, nullptr, nullptr);
  return out;
}
// A null BSTR counts as an empty text, as is usual in COM.
inline std::string helmNarrow(BSTR s) { return s ? helmNarrow(s, SysStringLen(s)) : std::string(); }
// The variant owns a newly allocated BSTR, which whoever receives it must free with VariantClear.
inline VARIANT helmBstrVariant(const std::string& s) {
  std::u16string w = helmWide(s);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(w.data(), uint32_t(w.size()));
  return v;
}
}  // namespace helm
