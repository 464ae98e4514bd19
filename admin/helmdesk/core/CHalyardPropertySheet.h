// The record of one configured web application as its property sheet edits
// it: page General (program, log file, disable), page Load Balancing
// (operation mode and slave nodes) and page Process Pooling, each with its
// load and save over the application's registry key. The list edits of the
// slave nodes answer through IHelmPrompt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "admin/helmdesk/core/HelmPrompt.h"
#include "platform/registry/registry.h"

namespace helm {
enum : int { MODE_LOCAL = 0, MODE_MASTER = 1, MODE_SLAVE = 2 };
enum : int { RELOAD_DAILY = 0, RELOAD_EVERY = 1, RELOAD_NEVER = 2 };

struct SLAVE_NODE_T {
  std::string address;
  uint32_t port = 8000;
  uint32_t weight = 1;
};

// "Local", "Master" or "Slave".
const char* helmModeText(int mode);
// The stored text read without regard to case; anything else is local.
int helmModeFromText(const std::string& text);
// A time of day (seconds after midnight) as the record stores it, "h:mm:ss
// AM"; and back (false when the text is no time of day).
std::string helmTimeOfDayText(uint32_t seconds);
bool helmParseTimeOfDay(const std::string& text, uint32_t* seconds);
// The log file proposed for a program: the path up to its last "." (or the
// whole path without one) followed by ".log".
std::string helmDefaultLogFile(const std::string& programPath);
// A dotted IPv4 address, each part 0 to 255.
bool helmIsDottedAddress(const std::string& text);
// An unsigned decimal as typed into a number field; false for anything
// else (the text PROMPT_POSITIVE_INTEGER is then shown).
bool helmParseUnsigned(const std::string& text, uint32_t* value);
inline constexpr char PROMPT_POSITIVE_INTEGER[] = "Please enter a positive integer.";

// The pooling values shared by the property sheet and the wizard.
class CProcessPoolPage {
 public:
  CProcessPoolPage();
  bool m_poolAllowed = true;
  bool m_useConnectorPool = false;
  int m_reloadMode = RELOAD_EVERY;
  uint32_t m_minPool = 2, m_maxPool = 10, m_reloadHours = 24;
  uint32_t m_reloadTime = 0;  // seconds after midnight; the local time at construction
  // Writes the pooling values into an open key: the pool sizes, both
  // purge values deleted, then the one of the reload mode.
  void SaveValues(HKEY key) const;
};

// An ordered list of slave nodes with its selected row, as the node lists
// of the property sheet and of the wizard edit it. A duplicate address
// (exact comparison) shows its message and changes nothing (false).
class CSlaveNodeList {
 public:
  std::vector<SLAVE_NODE_T> m_nodes;
  int m_selected = -1;
  bool Add(const SLAVE_NODE_T& node, IHelmPrompt& prompt);
  // Accepts the row's own address or one no other row has.
  bool Edit(int row, const SLAVE_NODE_T& node, IHelmPrompt& prompt);
  // Selects the row before, or the new first row.
  void Remove(int row);
  int Find(const std::string& address) const;
};

class CHalyardPropertySheet {
 public:
  // Page General.
  std::string m_programPath, m_programParameters, m_logFile;
  bool m_logAccess = true, m_disable = false;
  uint32_t m_maxLogEntries = 1000;
  bool m_logFileChanged = false;
  // Page Load Balancing.
  int m_mode = MODE_LOCAL;
  CSlaveNodeList m_nodes;
  // Page Process Pooling.
  CProcessPoolPage m_pool;
  bool m_poolAllowed = true;

  // Loads the three pages in order; a missing key leaves the defaults.
  void Load(const std::string& name);
  // Saves the three pages in order; false when the application's key could
  // be neither opened nor created.
  bool Save(const std::string& name);
  bool NeedsRestart() const { return m_logFileChanged; }
  void SetMode(int mode) {
    m_mode = mode;
    m_poolAllowed = mode != MODE_SLAVE;
  }
};

// The message of a slave node address listed twice.
std::string helmDuplicateNodeText(const std::string& address);

// The application's key below the applications' key.
std::string helmAppKey(const std::string& name);
}  // namespace helm
