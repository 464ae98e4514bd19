// The new-web-application wizard without windows: its six pages (by their
// template numbers), the page sequence, the buttons of each page, the values
// it collects with their proposals, and the check of every page. A face
// sets the values of the current page, then calls Next, Back or Finish;
// each check that fails tells its text through IHelmPrompt and keeps the
// page. Nothing is written while the wizard runs.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "admin/helmdesk/core/CHalyardPropertySheet.h"
#include "admin/helmdesk/core/HelmPrompt.h"

namespace helm {
enum : int {
  WIZ_CONFIG_TYPE = 144,
  WIZ_SLAVE_NODES = 156,
  WIZ_PROGRAM = 143,
  WIZ_PROCESS_POOL = 146,
  WIZ_WEB_SHARE = 158,
  WIZ_FINISH = 157,
};
enum : uint32_t { WIZ_BACK = 1, WIZ_NEXT = 2, WIZ_FINISH_BUTTON = 4 };

inline constexpr char WIZARD_CAPTION[] = "Configure New Web Application";

// The directory the standard structure of a workspace gives a program: its
// path without the file name and the program folder, then "\AppHtml".
// Empty for an empty path.
std::string helmStandardShareDirectory(const std::string& programPath);

class CAppWizard {
 public:
  CAppWizard();

  // Page 144.
  int m_configType = MODE_LOCAL;
  // Page 156.
  CSlaveNodeList m_slaveNodes;
  // Page 143.
  std::string m_programPath, m_programParameters, m_logFile;
  uint32_t m_maxLogEntries = 0;
  bool m_limitLogEntries = false, m_logAccess = true;
  // Page 146; the hours box as typed.
  CProcessPoolPage m_pool;
  std::string m_reloadHoursBox = "24";
  // Page 158.
  std::string m_shareName, m_shareDirectory;
  bool m_directoryLocked = false;
  std::map<std::string, std::string> m_existingShares;
  // Page 157.
  std::string m_appName;

  int Page() const { return m_page; }
  uint32_t Buttons() const;
  // The checks of the page, then the next page; false when it stays. Next
  // on the last page is false: the last page finishes.
  bool Next(IHelmPrompt& prompt);
  bool Back();
  // The checks of the summary page; true when the wizard finished.
  bool Finish(IHelmPrompt& prompt);
  bool Finished() const { return m_finished; }

  // The application name proposed: the typed one, else the Global.asa of
  // the web share directory (not for a slave), else the share name.
  std::string GetDefaultAppName() const;

  // Page 143: the program box left (a log file proposed when the log box is
  // empty and the type is not slave).
  void ProgramLeft();
  // Page 158.
  std::string GetStandardShareDirectory() const { return helmStandardShareDirectory(m_programPath); }
  void ProposeShareDirectory();
  void ProposeShareNameFromGlobalAsa();
  // An existing share picked from the list: its directory shown, the box
  // locked.
  void SelectShare(const std::string& name);
  // A name typed: the directory box unlocked again.
  void TypeShareName(const std::string& name);
  // The directory box left.
  void DirectoryLeft();
  // The existing shares the page lists; read once, on its first activation,
  // unless given before.
  void SetExistingShares(const std::map<std::string, std::string>& shares);

  // The summary page's fields: program, log file, load balancing, pooling,
  // web share.
  struct SUMMARY_T {
    std::string program, logFile, loadBalancing, pooling, webShare;
  };
  SUMMARY_T Summary() const;

 private:
  void Activate();
  bool CheckPage(IHelmPrompt& prompt);
  int DefaultNext() const;
  int DefaultBack() const;
  const std::map<std::string, std::string>::const_iterator FindShare(const std::string& name) const;

  int m_page = WIZ_CONFIG_TYPE;
  bool m_sharesRead = false;
  bool m_finished = false;
};
}  // namespace helm
