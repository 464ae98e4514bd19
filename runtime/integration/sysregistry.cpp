// The runtime's registry location and its values, over the platform registry.
#include "sysregistry.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"
#include "sysui.h"

namespace {
// Keeps one process-wide place in the registry (root, base, product, section) and reads, writes
// and lists what lies there. A value call joins base, product and section into a path, opens or
// creates that key, does one operation and closes it; a key call joins only base and the caller's
// path and hands the open key over. Names and texts pass through toRegistry going in and
// fromRegistry coming out. Failures come back as false or 0.
const char* const DEFAULT_BASE = "SOFTWARE";
const char* const DEFAULT_PRODUCT = "Tellmarch Worldwide\\Visual Morvex\\12.0";
const char* const DEFAULT_SECTION = "DEFAULTS";

struct REG_LOCATION_T {
  uint32_t root = SYS_REG_ROOT_MACHINE;
  std::string base = DEFAULT_BASE;
  std::string product = DEFAULT_PRODUCT;
  std::string section = DEFAULT_SECTION;
  bool oem = false;
  int32_t access = SETTINGS_DEFAULT_ACCESS;
};
REG_LOCATION_T location;

// An empty part adds no backslash: "SOFTWARE" and "" give "SOFTWARE", "A" and "B" give "A\B".
std::string joinKey(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// A null section means the one in force; an empty one adds no level, so the path names the product
// key itself.
std::string sectionKey(const char* section) {
  return joinKey(joinKey(location.base, location.product), section ? section : location.section);
}

// Names and texts go to the registry in the ANSI set when the OEM flag is on.
std::string toRegistry(const char* text) {
  std::string s = text ? text : "";
  if (location.oem && !s.empty()) OemToCharBuffA(s.c_str(), s.data(), DWORD(s.size()));
  return s;
}

std::string fromRegistry(const char* text) {
  std::string s = text ? text : "";
  if (location.oem && !s.empty()) CharToOemBuffA(s.c_str(), s.data(), DWORD(s.size()));
  return s;
}

HKEY openKey(const std::string& path, REGSAM access) {
  HKEY key = 0;
  return RegOpenKeyExA(location.root, toRegistry(path.c_str()).c_str(), 0, access, &key) == ERROR_SUCCESS ? key : 0;
}

HKEY createKey(const std::string& path) {
  HKEY key = 0;
  DWORD disposition = 0;
  // An existing key is opened, a missing one is made with its parents. The rights are those in
  // force, unlike the value readers, which ask for KEY_READ.
  LSTATUS rc = RegCreateKeyExA(location.root, toRegistry(path.c_str()).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               REGSAM(sysGetRegistryAccess()), nullptr, &key, &disposition);
  return rc == ERROR_SUCCESS ? key : 0;
}
}  // namespace

// A first element longer than the registry allows is refused: the one in
// force stays.
void sysRegSetRoot(uint32_t root, const char* base) {
  location.root = root;
  // A null base clears the first element, so value paths then start at the product.
  if (base && std::strlen(base) <= SYS_REG_FIRST_MAX) location.base = base;
  else if (!base) location.base.clear();
}

void sysRegGetRoot(uint32_t* root, char* base, uint32_t size) {
  if (root) *root = location.root;
  if (base && size) {
    std::strncpy(base, location.base.c_str(), size - 1);
    base[size - 1] = 0;
  }
}

// Both parts are replaced at each call: naming only a section puts the default product back.
void sysRegSetLocation(const char* product, const char* section) {
  location.product = product && *product ? product : DEFAULT_PRODUCT;
  location.section = section && *section ? section : DEFAULT_SECTION;
}

void sysRegResetLocation() { sysRegSetLocation(nullptr, nullptr); }
void sysRegSetOemConversion(int32_t flag) { location.oem = flag != 0; }
// The access rights live in the settings frame in force; before the first
// frame the process-wide default serves.
void sysSetRegistryAccess(int32_t access) {
  if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->accessRights = access;
  else location.access = access;
}
int32_t sysGetRegistryAccess() {
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  return f ? f->accessRights : location.access;
}

bool sysRegReadString(const char* section, const char* name, char* buffer, uint32_t size) {
  if (!buffer || !size) return false;
  HKEY key = openKey(sectionKey(section), KEY_READ);
  if (!key) return false;
  std::vector<char> data(SYS_REG_TEXT_MAX + 1);
  // One byte of data is held back from the call, so a text stored without its terminator can still
  // be ended.
  DWORD type = 0, length = DWORD(SYS_REG_TEXT_MAX);
  LSTATUS rc = RegQueryValueExA(key, toRegistry(name).c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &length);
  RegCloseKey(key);
  // The buffer is written only on success: readText and sysRegReadSwitch put their default in it
  // beforehand and count on finding it after a failure.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  data[length < data.size() ? length : data.size() - 1] = 0;
  std::string text = fromRegistry(data.data());
  std::strncpy(buffer, text.c_str(), size - 1);
  buffer[size - 1] = 0;
  return true;
}

bool sysRegWriteString(const char* name, const char* text) {
  HKEY key = createKey(sectionKey(nullptr));
  if (!key) return false;
  std::string value = toRegistry(text);
  // The stored size counts the terminator: "ABC" goes out as 4 bytes, and a null text as an empty
  // one of 1 byte.
  LSTATUS rc = RegSetValueExA(key, toRegistry(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD(value.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool sysRegReadNumber(const char* section, const char* name, int32_t* value) {
  HKEY key = openKey(sectionKey(section), KEY_READ);
  if (!key) return false;
  int32_t v = 0;
  DWORD type = 0, length = sizeof v;
  LSTATUS rc = RegQueryValueExA(key, toRegistry(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &length);
  RegCloseKey(key);
  // On failure *value keeps what the caller put there, which sysReadSettings uses as the default.
  // A null value just tests that the number is there.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || length != sizeof v) return false;
  if (value) *value = v;
  return true;
}

bool sysRegWriteNumber(const char* section, const char* name, int32_t value) {
  HKEY key = createKey(sectionKey(section));
  if (!key) return false;
  LSTATUS rc = RegSetValueExA(key, toRegistry(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// The caller owns the key returned and ends it with sysRegCloseKey; 0 means it could not be made.
uint32_t sysRegCreateKey(const char* path) { return createKey(joinKey(location.base, path ? path : "")); }
uint32_t sysRegOpenKey(const char* path) {
  return openKey(joinKey(location.base, path ? path : ""), REGSAM(sysGetRegistryAccess()));
}
void sysRegCloseKey(uint32_t key) {
  if (key) RegCloseKey(key);
}

// Offers the key's own values first, when asked, then each subkey that opens. A 0 from the sink
// ends only the list being walked: after a 0 for a value the subkeys still follow, and a 0 inside
// a recursive call lets the outer loop go on.
int32_t sysRegEnumKey(uint32_t key, int32_t withValues, int32_t recursive, SYS_REG_SINK_T sink) {
  if (!key || !sink) return 0;
  if (withValues) {
    std::vector<char> name(REG_VALUE_NAME_MAX + 1), data(SYS_REG_TEXT_MAX + 1);
    for (DWORD i = 0;; ++i) {
      // The call overwrites both sizes with what it found, so they are set afresh for each value.
      DWORD nameSize = DWORD(name.size()), dataSize = DWORD(SYS_REG_TEXT_MAX), type = 0;
      LSTATUS rc = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &dataSize);
      if (rc == ERROR_MORE_DATA) continue;   // a value too long to offer is skipped
      if (rc != ERROR_SUCCESS) break;
      std::string n = fromRegistry(name.data());
      int32_t answer = 1;
      if (type == REG_SZ || type == REG_EXPAND_SZ) {
        data[dataSize < data.size() ? dataSize : data.size() - 1] = 0;
        answer = sink(SYS_REG_MSG_TEXT, n.c_str(), 0, 0, fromRegistry(data.data()).c_str());
      } else if (type == REG_DWORD && dataSize == 4) {
        int32_t v = 0;
        std::memcpy(&v, data.data(), 4);
        answer = sink(SYS_REG_MSG_NUMBER, n.c_str(), 0, v, nullptr);
      }
      if (answer == 0) break;
    }
  }
  int32_t visited = 0;
  char name[REG_KEY_NAME_MAX + 1];
  for (DWORD i = 0;; ++i) {
    if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    HKEY sub = 0;
    // A subkey that the rights in force do not open is neither offered nor counted.
    if (RegOpenKeyExA(key, name, 0, REGSAM(sysGetRegistryAccess()), &sub) != ERROR_SUCCESS) continue;
    ++visited;
    std::string n = fromRegistry(name);
    // The sink has the open key on loan: it is closed below, so the sink must neither close nor
    // keep it.
    int32_t answer = sink(SYS_REG_MSG_KEY, n.c_str(), sub, 0, nullptr);
    // The count covers subkeys at all levels walked: two subkeys, one of them holding three more,
    // answer 5.
    if (answer != 0 && recursive) visited += sysRegEnumKey(sub, withValues, recursive, sink);
    RegCloseKey(sub);
    if (answer == 0) break;
  }
  return visited;
}
