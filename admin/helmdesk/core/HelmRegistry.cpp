/*
 * Reads and writes single registry values and lists the names below a key that the caller has
 * opened and will close. Failures are reported as false or as a shorter list, without the
 * registry's error code. The readers set their output only on success, so a default placed there
 * beforehand survives a missing value.
 */
#include "admin/helmdesk/core/HelmRegistry.h"

namespace helm {
bool helmReadText(HKEY key, const char* name, std::string* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::string data(size, '\0');
  // A value of zero length skips the second query and is returned as an empty text.
  if (size && RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;
  data.resize(size);
  // Cuts at the first NUL, so the stored bytes "ab" plus NUL come back as two characters.
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  *out = data;
  return true;
}

bool helmReadDword(HKEY key, const char* name, uint32_t* out) {
  DWORD type = 0, size = 4, v = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS || size != 4)
    return false;
  *out = v;
  return true;
}

bool helmWriteText(HKEY key, const char* name, const std::string& value) {
  // The extra byte is the terminator: "abc" is stored as 4 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1)) ==
         ERROR_SUCCESS;
}

bool helmWriteDword(HKEY key, const char* name, uint32_t value) {
  DWORD v = value;
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
}

std::vector<std::string> helmSubkeys(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites size with the name's length, so it must be reset each round or the next
    // name would be offered too little room.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

std::vector<std::string> helmValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}
}  // namespace helm
