/*
 * Reads settings from the registry afresh at each call and converts text between UTF-16 and UTF-8.
 * Missing or unsuitable values become a default or an empty text, so callers get no error to
 * handle.
 */
#include "HalyardServer/core/ServerSettings.h"

#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
const char16_t PRODUCT_DEFAULTS_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";
}

std::string ToUtf8(const std::u16string& text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures, the second fills. Lengths are explicit, so no terminator is
  // counted: the single unit U+00E9 gives n = 2. A failed measurement gives an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(text.data()), int(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(text.data()), int(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string out(n > 0 ? size_t(n) : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}

DWORD GetGracefulTerminateTimeout() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(HALYARD_SERVER_KEY), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return DEFAULT_GRACEFUL_TERMINATE;
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS s = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"GracefulTerminate"), nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // The type is checked as well as the size, since other registry types can also hold four bytes.
  if (s != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value == 0) return DEFAULT_GRACEFUL_TERMINATE;
  return value;
}

std::u16string GetProductBinDirectory() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(PRODUCT_DEFAULTS_KEY), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  DWORD type = 0, size = 0;
  std::u16string root;
  LPCWSTR name = reinterpret_cast<LPCWSTR>(u"VMXRootDir");
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size >= 2) {
    // The size is in bytes: "C:\VMX\" with its terminator takes 16, which makes 9 units. The extra
    // zero unit ends the text even if it was stored without a terminator.
    std::vector<char16_t> buffer(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
        ERROR_SUCCESS)
      root.assign(buffer.data());
  }
  RegCloseKey(key);
  // An empty root stays empty and does not become a bare "Bin"; CLocalProcess::Start then passes
  // no directory at all.
  return root.empty() ? std::u16string() : root + u"Bin";
}
