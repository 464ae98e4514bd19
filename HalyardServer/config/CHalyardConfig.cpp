// Reading a web application's record.
#include "HalyardServer/config/CHalyardConfig.h"

#include <algorithm>

#include "HalyardServer/config/TimeOfDayText.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

const char16_t HALYARD_SERVER_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
const char16_t HALYARD_APPLICATIONS_KEY[] =
    u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications";

namespace {
const DWORD TEXT_CHARS = 260;       // a text's room, its NUL included
const DWORD NODE_NAME_CHARS = 255;  // a node's name, its NUL included

// An open key, closed when it goes.
class RegKey {
 public:
  RegKey(HKEY parent, const std::u16string& path) {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = 0;
  }
  ~RegKey() {
    if (key_) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  explicit operator bool() const { return key_ != 0; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = 0;
};

// A text value that counts: of a text type, an even byte length, ending in
// its NUL and fitting the room. False otherwise.
bool readText(HKEY key, const char16_t* name, std::u16string* out) {
  WCHAR buffer[TEXT_CHARS];
  DWORD type = 0, size = sizeof buffer;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;   // an expandable text is used unexpanded
  if (size % 2 || size < 2 || buffer[size / 2 - 1] != 0) return false;
  *out = std::u16string(buffer);   // up to the first NUL
  return true;
}

// A DWORD value that counts: the query succeeds and its type is DWORD.
uint32_t readDword(HKEY key, const char16_t* name, uint32_t fallback) {
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return fallback;
  return type == REG_DWORD && size == sizeof value ? value : fallback;
}

std::u16string textOr(HKEY key, const char16_t* name) {
  std::u16string s;
  return readText(key, name, &s) ? s : std::u16string();
}
}  // namespace

CHalyardConfig::CHalyardConfig(const std::u16string& applicationName) : Name(applicationName) {
  // An application is one subkey: a name that is empty or holds a separator
  // would reach another key.
  bool oneKey = !applicationName.empty() && applicationName.find(u'\\') == std::u16string::npos;
  RegKey app(HKEY_LOCAL_MACHINE, std::u16string(HALYARD_APPLICATIONS_KEY) + u"\\" + applicationName);
  if (!oneKey || !app) throw CReadConfigException(u"Unable to read configuration for " + applicationName);
  HKEY k = app.get();

  ProgramPath = textOr(k, u"ProgramPath");
  ProgramParameters = textOr(k, u"ProgramParameters");
  LogFile = textOr(k, u"LogFile");
  UseConnectorPool = readDword(k, u"UseConnectorPool", 0) != 0;
  LogAccess = readDword(k, u"LogAccess", 1) != 0;
  MaxLogEntries = readDword(k, u"MaxLogEntries", 0);
  Enabled = readDword(k, u"Disable", 0) == 0;
  std::u16string mode;
  if (readText(k, u"OperationMode", &mode)) {
    if (mode == u"Master") OperationMode = HALYARD_MODE_MASTER;
    else if (mode == u"Slave") OperationMode = HALYARD_MODE_SLAVE;
  }
  MinPool = readDword(k, u"MinPool", 0);
  MaxPool = readDword(k, u"MaxPool", 0);
  if (MaxPool < MinPool) MaxPool = MinPool;
  if (MaxPool == 0) MaxPool = 1;
  // Hours to seconds; an interval too long for its 32 bits is the longest.
  PurgePoolInterval = uint32_t(std::min<uint64_t>(uint64_t(readDword(k, u"PurgePoolInterval", 0)) * 3600u, UINT32_MAX));

  std::u16string daily;
  TIME_OF_DAY_T t;
  if (readText(k, u"PurgePoolDaily", &daily) && ParseTimeOfDay(daily, &t)) {
    PurgePoolDaily = true;
    PurgeHour = t.hour;
    PurgeMinute = t.minute;
    PurgeSecond = t.second;
  }

  if (RegKey nodes(k, u"Nodes"); nodes) {
    for (DWORD index = 0;; index++) {
      WCHAR name[NODE_NAME_CHARS];
      DWORD size = NODE_NAME_CHARS;
      if (RegEnumKeyExW(nodes.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      RegKey node(nodes.get(), name);
      if (!node) continue;
      NodeConfig c;
      c.Name = name;
      c.Port = uint16_t(readDword(node.get(), u"Port", 8000) & 0xFFFFu);
      c.Weight = readDword(node.get(), u"Weight", 1);
      Nodes.push_back(c);
    }
  }

  if (RegKey server(HKEY_LOCAL_MACHINE, HALYARD_SERVER_KEY); server) {
    MessageTimeout = readDword(server.get(), u"MessageTimeout", MessageTimeout);
    TransactionTimeout = readDword(server.get(), u"TransactionTimeout", TransactionTimeout);
  }
}
