/*
 * Moves one application's settings between the registry and an object that a property sheet edits,
 * with the text conversions this needs. Load resets the object and reads the key over the
 * defaults; Save writes the fields back and creates the key when needed. Slave nodes are stored as
 * subkeys named by address, and the list edits refuse a second node with the same address, as both
 * would share one subkey. Load and Save both switch connector pooling off where it is not allowed,
 * as for a slave.
 */
#include "admin/helmdesk/core/CHalyardPropertySheet.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "platform/clock/clock.h"
#include "platform/msgsink/msgsink.h"

namespace helm {
namespace {
bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

const char* helmModeText(int mode) { return mode == MODE_MASTER ? "Master" : mode == MODE_SLAVE ? "Slave" : "Local"; }

int helmModeFromText(const std::string& text) {
  if (sameNoCase(text, "Master")) return MODE_MASTER;
  if (sameNoCase(text, "Slave")) return MODE_SLAVE;
  return MODE_LOCAL;
}

std::string helmTimeOfDayText(uint32_t seconds) {
  seconds %= 86400;
  unsigned h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  char text[32];
  // Hour 0 and hour 12 both show as 12: 45296 seconds are 12 hours, 34 minutes and 56 seconds and
  // give "12:34:56 PM", while 0 gives "12:00:00 AM".
  std::snprintf(text, sizeof text, "%u:%02u:%02u %s", h % 12 == 0 ? 12 : h % 12, m, s, h < 12 ? "AM" : "PM");
  return text;
}

// Leaves *seconds alone when it fails. "1:05 PM" gives the parts 1 and 5, the suffix turns hour 1
// into 13, and the result is 13 * 3600 + 5 * 60 = 47100.
bool helmParseTimeOfDay(const std::string& text, uint32_t* seconds) {
  // "H:MM" or "H:MM:SS", an optional "AM" or "PM" after blanks or none.
  size_t at = 0;
  unsigned part[3] = {0, 0, 0};
  int parts = 0;
  while (parts < 3) {
    size_t digits = 0;
    unsigned v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 2) {
      v = v * 10 + unsigned(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || (parts > 0 && digits != 2)) return false;
    part[parts++] = v;
    if (at < text.size() && text[at] == ':') ++at;
    else break;
  }
  if (parts < 2) return false;
  while (at < text.size() && text[at] == ' ') ++at;
  std::string suffix = text.substr(at);
  unsigned h = part[0];
  if (!suffix.empty()) {
    bool am = sameNoCase(suffix, "AM"), pm = sameNoCase(suffix, "PM");
    if ((!am && !pm) || h < 1 || h > 12) return false;
    // Hour 12 becomes 0 first, so 12 AM is midnight and 12 PM is noon.
    h = h % 12 + (pm ? 12 : 0);
  } else if (h > 23) {
    return false;
  }
  if (part[1] > 59 || part[2] > 59) return false;
  *seconds = h * 3600 + part[1] * 60 + part[2];
  return true;
}

std::string helmDefaultLogFile(const std::string& programPath) {
  size_t dot = programPath.rfind('.');
  return (dot == std::string::npos ? programPath : programPath.substr(0, dot)) + ".log";
}

bool helmIsDottedAddress(const std::string& text) {
  int parts = 0;
  size_t at = 0;
  while (true) {
    size_t end = text.find('.', at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Limiting a part to three digits also keeps std::stoi in range. The test for an empty part
    // refuses "1..2.3" and a dot at the end.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoi(part) > 255) return false;
    ++parts;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts == 4;
}

bool helmParseUnsigned(const std::string& text, uint32_t* value) {
  // Ten digits are enough for 4294967295 and cannot overflow std::stoull; the check below then
  // refuses larger values such as 4294967296. Signs and blanks fail the digit test.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::stoull(text);
  if (v > 0xFFFFFFFFull) return false;
  *value = uint32_t(v);
  return true;
}

std::string helmAppKey(const std::string& name) { return std::string(APPLICATIONS_KEY) + "\\" + name; }

std::string helmDuplicateNodeText(const std::string& address) {
  return address + " is already configured as a slave node for this Web Application.";
}

CProcessPoolPage::CProcessPoolPage() {
  time_t now = time_t(platWallClockNow());
  tm local{};
  // The remainder turns a leap second, which tm_sec gives as 60, into 0. If localtime_r fails the
  // time stays at midnight.
  if (localtime_r(&now, &local)) m_reloadTime = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec % 60);
}

// The two purge values exclude each other, and Load lets a daily time win, so a leftover one would
// override the interval. RELOAD_NEVER is stored as an interval of 0, which Load turns back into
// that mode.
void CProcessPoolPage::SaveValues(HKEY key) const {
  helmWriteDword(key, "MinPool", m_minPool);
  helmWriteDword(key, "MaxPool", m_maxPool);
  RegDeleteValueA(key, "PurgePoolDaily");
  RegDeleteValueA(key, "PurgePoolInterval");
  if (m_reloadMode == RELOAD_DAILY) helmWriteText(key, "PurgePoolDaily", helmTimeOfDayText(m_reloadTime));
  else helmWriteDword(key, "PurgePoolInterval", m_reloadMode == RELOAD_EVERY ? m_reloadHours : 0);
}

void CHalyardPropertySheet::Load(const std::string& name) {
  *this = CHalyardPropertySheet();
  CRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, helmAppKey(name), KEY_READ | KEY_WRITE)) {
    // Page General: texts are read whole, so a save never shortens them.
    helmReadText(key.get(), "ProgramPath", &m_programPath);
    helmReadText(key.get(), "ProgramParameters", &m_programParameters);
    helmReadText(key.get(), "LogFile", &m_logFile);
    uint32_t v = 0;
    if (helmReadDword(key.get(), "LogAccess", &v)) m_logAccess = v != 0;
    if (helmReadDword(key.get(), "Disable", &v)) m_disable = v != 0;
    helmReadDword(key.get(), "MaxLogEntries", &m_maxLogEntries);
    // Page Load Balancing.
    std::string mode;
    if (helmReadText(key.get(), "OperationMode", &mode)) m_mode = helmModeFromText(mode);
    CRegKey nodes;
    if (nodes.Open(key.get(), "Nodes", KEY_READ))
      for (const std::string& address : helmSubkeys(nodes.get())) {
        SLAVE_NODE_T node{address, 0, 0};
        CRegKey sub;
        if (sub.Open(nodes.get(), address, KEY_READ)) {
          helmReadDword(sub.get(), "Port", &node.port);
          helmReadDword(sub.get(), "Weight", &node.weight);
        }
        m_nodes.m_nodes.push_back(node);
      }
    if (!m_nodes.m_nodes.empty()) m_nodes.m_selected = 0;
    // Page Process Pooling.
    if (helmReadDword(key.get(), "UseConnectorPool", &v)) m_pool.m_useConnectorPool = v != 0;
    helmReadDword(key.get(), "MinPool", &m_pool.m_minPool);
    helmReadDword(key.get(), "MaxPool", &m_pool.m_maxPool);
    // Cleared so that the 24 hours of a new page are not taken for a stored interval when the
    // value is missing.
    m_pool.m_reloadHours = 0;
    helmReadDword(key.get(), "PurgePoolInterval", &m_pool.m_reloadHours);
    std::string daily;
    if (helmReadText(key.get(), "PurgePoolDaily", &daily) && !daily.empty()) {
      m_pool.m_reloadMode = RELOAD_DAILY;
      // A daily text that cannot be parsed keeps the daily mode, at midnight.
      if (!helmParseTimeOfDay(daily, &m_pool.m_reloadTime)) m_pool.m_reloadTime = 0;
    } else {
      m_pool.m_reloadMode = m_pool.m_reloadHours == 0 ? RELOAD_NEVER : RELOAD_EVERY;
    }
  }
  // Done also when the key did not open. A slave loses pooling in the object even if the key says
  // otherwise.
  m_poolAllowed = m_mode != MODE_SLAVE;
  m_pool.m_poolAllowed = m_poolAllowed;
  if (!m_poolAllowed) m_pool.m_useConnectorPool = false;
}

bool CHalyardPropertySheet::Save(const std::string& name) {
  CRegKey key;
  if (!key.Create(HKEY_LOCAL_MACHINE, helmAppKey(name), KEY_ALL_ACCESS)) return false;
  HKEY k = key.get();
  // Page General.
  std::string stored;
  // Compared before the new text is written, or the change would go unseen. The flag is set but
  // not cleared here, so NeedsRestart stays true until the next Load.
  helmReadText(k, "LogFile", &stored);
  if (stored != m_logFile) m_logFileChanged = true;
  helmWriteText(k, "ProgramPath", m_programPath);
  helmWriteText(k, "ProgramParameters", m_programParameters);
  helmWriteText(k, "LogFile", m_logFile);
  helmWriteDword(k, "LogAccess", m_logAccess ? 1 : 0);
  helmWriteDword(k, "Disable", m_disable ? 1 : 0);
  helmWriteDword(k, "MaxLogEntries", m_maxLogEntries);
  // Page Load Balancing: the nodes are kept whatever the mode.
  helmWriteText(k, "OperationMode", helmModeText(m_mode));
  CRegKey nodes;
  if (nodes.Create(k, "Nodes", KEY_ALL_ACCESS)) {
    for (const SLAVE_NODE_T& n : m_nodes.m_nodes) {
      CRegKey sub;
      if (!sub.Create(nodes.get(), n.address, KEY_ALL_ACCESS)) continue;
      helmWriteDword(sub.get(), "Port", n.port);
      helmWriteDword(sub.get(), "Weight", n.weight);
    }
    // The old subkey goes here after a node was removed or its address edited; the loop above has
    // already written the current ones.
    for (const std::string& address : helmSubkeys(nodes.get()))
      if (m_nodes.Find(address) < 0) RegDeleteKeyRecursive(nodes.get(), address.c_str());
  }
  // Page Process Pooling.
  m_pool.m_poolAllowed = m_poolAllowed;
  // SetMode changes only the sheet's own flag, so the pool is brought into line before its values
  // are written.
  if (!m_poolAllowed) m_pool.m_useConnectorPool = false;
  helmWriteDword(k, "UseConnectorPool", m_pool.m_useConnectorPool ? 1 : 0);
  m_pool.SaveValues(k);
  return true;
}

int CSlaveNodeList::Find(const std::string& address) const {
  for (size_t i = 0; i < m_nodes.size(); ++i)
    if (m_nodes[i].address == address) return int(i);
  return -1;
}

bool CSlaveNodeList::Add(const SLAVE_NODE_T& node, IHelmPrompt& prompt) {
  if (Find(node.address) >= 0) {
    prompt.Ask(helmDuplicateNodeText(node.address), TITLE, MB_OK);
    return false;
  }
  m_nodes.push_back(node);
  m_selected = int(m_nodes.size()) - 1;
  return true;
}

bool CSlaveNodeList::Edit(int row, const SLAVE_NODE_T& node, IHelmPrompt& prompt) {
  if (row < 0 || row >= int(m_nodes.size())) return false;
  int found = Find(node.address);
  // A row that keeps its address is no duplicate of itself, so port and weight alone can be
  // changed.
  if (node.address != m_nodes[size_t(row)].address && found >= 0) {
    prompt.Ask(helmDuplicateNodeText(node.address), TITLE, MB_OK);
    return false;
  }
  m_nodes[size_t(row)] = node;
  return true;
}

void CSlaveNodeList::Remove(int row) {
  if (row < 0 || row >= int(m_nodes.size())) return;
  m_nodes.erase(m_nodes.begin() + row);
  // With three rows, removing row 2 selects row 1, and removing row 0 selects the new row 0; an
  // emptied list selects -1.
  m_selected = m_nodes.empty() ? -1 : (row > 0 ? row - 1 : 0);
}
}  // namespace helm
