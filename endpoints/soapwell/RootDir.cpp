/*
 * Reads the product directory from the registry on each call, with one exception for every way the
 * read can fail.
 */
#include "endpoints/soapwell/RootDir.h"

#include "HalyardServer/wire/CHalyardServerException.h"
#include "platform/registry/registry.h"

namespace {
constexpr char16_t DEFAULTS_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";
constexpr char16_t ROOT_DIR_VALUE[] = u"VMXRootDir";
constexpr DWORD ROOT_DIR_CHARS = 260;  // with the NUL

[[noreturn]] void unreadable() {
  throw CHalyardServerInternalError(
      u"Unable to read HKLM\\SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults\\VMXRootDir", u"");
}

// Closes the key on every way out of GetRootDir, including a throw; zero means that none was
// opened.
struct OpenKey {
  HKEY key = 0;
  ~OpenKey() {
    if (key) RegCloseKey(key);
  }
};
}  // namespace

std::u16string GetRootDir() {
  OpenKey defaults;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DEFAULTS_KEY, 0, KEY_READ, &defaults.key) != 0) unreadable();
  WCHAR value[ROOT_DIR_CHARS];
  DWORD size = sizeof value;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(defaults.key, ROOT_DIR_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != 0)
    unreadable();
  // The size comes back in bytes: "C:\VMX\" with its NUL is 16 bytes, 8 characters. Zero is tested
  // before the last character is indexed, and the NUL required there keeps the string construction
  // below inside the buffer.
  DWORD chars = size / sizeof(WCHAR);
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || chars == 0 || value[chars - 1] != 0) unreadable();
  // The short (8.3) form of a directory is the directory itself here.
  return std::u16string(value);
}
