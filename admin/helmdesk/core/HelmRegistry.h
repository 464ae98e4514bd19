// Small registry helpers of the administration: a key closed on leaving
// scope, texts read whole, DWORDs, and text values written with their NUL.
#pragma once
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace helm {
class CRegKey {
 public:
  CRegKey() = default;
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  ~CRegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  bool Open(HKEY parent, const std::string& path, REGSAM access) {
    return RegOpenKeyExA(parent, path.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
  }
  bool Create(HKEY parent, const std::string& path, REGSAM access) {
    return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, access, nullptr, &m_key, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = 0;
};

// A text value read whole (without its NUL); false when missing or not text.
bool helmReadText(HKEY key, const char* name, std::string* out);
// A four-byte value; false when missing.
bool helmReadDword(HKEY key, const char* name, uint32_t* out);
bool helmWriteText(HKEY key, const char* name, const std::string& value);
bool helmWriteDword(HKEY key, const char* name, uint32_t value);
// The names of the subkeys or of the values, in the registry's order.
std::vector<std::string> helmSubkeys(HKEY key);
std::vector<std::string> helmValueNames(HKEY key);
}  // namespace helm
