/*
 * Runs the wizard as a state machine over one current page number and the values typed so far.
 * Next checks the current page, picks the following one from the configuration type and activates
 * it; Back does the same without a check. Activation clears fields the type has no use for and
 * fills empty ones with proposals: the program path gives the share directory, and the Global.asa
 * in that directory gives the share and application names. Finish makes the last checks and only
 * sets a flag.
 */
#include "admin/helmdesk/core/CAppWizard.h"

#include <cctype>

#include "admin/helmdesk/core/GlobalAsa.h"
#include "admin/helmdesk/core/HelmMetabase.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/fileio/platfile.h"
#include "platform/msgsink/msgsink.h"

namespace helm {
namespace {
// The order counts here, not the numbers: neighbour() steps through this array, and its count of 6
// must follow any change.
const int SHEET_ORDER[] = {WIZ_CONFIG_TYPE, WIZ_SLAVE_NODES, WIZ_PROGRAM, WIZ_PROCESS_POOL, WIZ_WEB_SHARE, WIZ_FINISH};
const char SHARES_PATH[] = "/LM/W3SVC/1/ROOT";

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
bool startsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && sameNoCase(text.substr(0, prefix.size()), prefix);
}
// A step past either end, or a page not in the list, gives the page itself back. From
// WIZ_PROCESS_POOL a step of 1 gives WIZ_WEB_SHARE and a step of -1 gives WIZ_PROGRAM.
int neighbour(int page, int step) {
  for (int i = 0; i < 6; ++i)
    if (SHEET_ORDER[i] == page) return i + step >= 0 && i + step < 6 ? SHEET_ORDER[i + step] : page;
  return page;
}
void tell(IHelmPrompt& prompt, const std::string& text) { prompt.Ask(text, TITLE, MB_OK); }
}  // namespace

// Cuts at the last backslash twice: "C:\Work\Bin\app.exe" becomes "C:\Work\Bin", then "C:\Work",
// and the result is "C:\Work\AppHtml". With one backslash, as in "C:\app.exe", the second cut
// finds nothing and "C:\AppHtml" results.
std::string helmStandardShareDirectory(const std::string& programPath) {
  if (programPath.empty()) return {};
  std::string path = programPath;
  size_t cut = path.rfind('\\');
  if (cut != std::string::npos) {
    path.resize(cut);
    cut = path.rfind('\\');
    if (cut != std::string::npos) path.resize(cut);
  }
  return path + "\\AppHtml";
}

CAppWizard::CAppWizard() { m_reloadHoursBox = std::to_string(m_pool.m_reloadHours); }

uint32_t CAppWizard::Buttons() const {
  if (m_page == WIZ_CONFIG_TYPE) return WIZ_NEXT;
  if (m_page == WIZ_FINISH) return WIZ_BACK | WIZ_FINISH_BUTTON;
  return WIZ_BACK | WIZ_NEXT;
}

// Only a master is led to the slave node page, and a slave goes from the program page straight to
// the last one. DefaultBack must mirror each branch, or Back would land on a page the type skips.
int CAppWizard::DefaultNext() const {
  switch (m_page) {
    case WIZ_CONFIG_TYPE: return m_configType == MODE_MASTER ? WIZ_SLAVE_NODES : WIZ_PROGRAM;
    case WIZ_PROGRAM: return m_configType == MODE_SLAVE ? WIZ_FINISH : WIZ_PROCESS_POOL;
    default: return neighbour(m_page, 1);
  }
}

int CAppWizard::DefaultBack() const {
  switch (m_page) {
    case WIZ_PROGRAM: return m_configType == MODE_MASTER ? WIZ_SLAVE_NODES : WIZ_CONFIG_TYPE;
    case WIZ_FINISH: return m_configType == MODE_SLAVE ? WIZ_PROGRAM : WIZ_WEB_SHARE;
    default: return neighbour(m_page, -1);
  }
}

bool CAppWizard::CheckPage(IHelmPrompt& prompt) {
  switch (m_page) {
    case WIZ_SLAVE_NODES:
      if (m_slaveNodes.m_nodes.empty()) {
        tell(prompt, "Please specify at least one slave node.");
        return false;
      }
      return true;
    case WIZ_PROGRAM:
      // A master needs only a log file, a slave only a program, a local application both.
      if (m_configType != MODE_MASTER && m_programPath.empty()) {
        tell(prompt, "Please specify the program file.");
        return false;
      }
      if (m_configType != MODE_SLAVE && m_logFile.empty()) {
        tell(prompt, "Please specify the log file.");
        return false;
      }
      return true;
    case WIZ_PROCESS_POOL:
      // The typed hours reach m_reloadHours only here. With pooling off or another reload mode the
      // box is not read, so odd text in it does not hold up the page.
      if (m_pool.m_useConnectorPool && m_pool.m_reloadMode == RELOAD_EVERY) {
        if (m_reloadHoursBox.empty()) {
          tell(prompt, "Please specify the auto reload interval.");
          return false;
        }
        if (!helmParseUnsigned(m_reloadHoursBox, &m_pool.m_reloadHours)) {
          tell(prompt, PROMPT_POSITIVE_INTEGER);
          return false;
        }
      }
      return true;
    case WIZ_WEB_SHARE: {
      if (m_shareName.empty()) {
        tell(prompt, "Please select an existing web share, or specify the information to create a new web share");
        return false;
      }
      if (m_shareDirectory.empty()) {
        tell(prompt, "Please specify the web share location");
        return false;
      }
      if (platFileKind(m_shareDirectory.c_str()) != PLAT_KIND_DIR) {
        tell(prompt, "The specified web share location '" + m_shareDirectory +
                         "' is not a valid directory. Please specify a valid web share location.");
        return false;
      }
      // Share names are matched without regard to case. An existing name may be used again only
      // with its own directory, since the name already leads there.
      auto found = FindShare(m_shareName);
      if (found != m_existingShares.end() && !sameNoCase(found->second, m_shareDirectory)) {
        tell(prompt, "The specified web share name '" + m_shareName + "' already exists, but the location specified '" +
                         m_shareDirectory + "' is different from the existing web share location '" + found->second +
                         "'. Please select an existing web share or specify a new web share with a different name.");
        return false;
      }
      // Another directory than the standard one is accepted after a Yes. The comparison is exact,
      // so a path that differs only in case is asked about as well. Without a program path there
      // is no standard and no question.
      std::string standard = GetStandardShareDirectory();
      if (!standard.empty() && standard != m_shareDirectory &&
          prompt.Ask("The specified web share location '" + m_shareDirectory +
                         "' is different from the standard structure '" + standard + "'. Is this information correct?",
                     TITLE, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
      return true;
    }
    default: return true;
  }
}

// Runs after each page change, forwards and backwards, so its proposals go only into empty fields
// and keep what was typed.
void CAppWizard::Activate() {
  switch (m_page) {
    case WIZ_PROGRAM:
      if (m_configType == MODE_SLAVE) m_logFile.clear();
      if (m_configType == MODE_MASTER) {
        m_programPath.clear();
        m_programParameters.clear();
      }
      break;
    case WIZ_PROCESS_POOL: m_pool.m_poolAllowed = true; break;
    case WIZ_WEB_SHARE:
      if (!m_sharesRead) {
        m_sharesRead = true;
        EnumVirtualDirectories(SHARES_PATH, m_existingShares);
      }
      // The directory comes first because the name is looked up in that directory's Global.asa.
      if (m_shareDirectory.empty()) ProposeShareDirectory();
      if (m_shareName.empty()) ProposeShareNameFromGlobalAsa();
      break;
    case WIZ_FINISH: m_appName = GetDefaultAppName(); break;
    default: break;
  }
}

bool CAppWizard::Next(IHelmPrompt& prompt) {
  if (m_page == WIZ_FINISH || !CheckPage(prompt)) return false;
  m_page = DefaultNext();
  Activate();
  return true;
}

bool CAppWizard::Back() {
  if (m_page == WIZ_CONFIG_TYPE) return false;
  m_page = DefaultBack();
  Activate();
  return true;
}

bool CAppWizard::Finish(IHelmPrompt& prompt) {
  if (m_page != WIZ_FINISH) return false;
  if (m_appName.empty()) {
    tell(prompt, "Please specify the application name.");
    return false;
  }
  if (m_configType != MODE_SLAVE && !m_shareDirectory.empty()) {
    std::string found = GetAppNameFromGlobalAsa(m_shareDirectory + "\\Global.asa");
    if (!found.empty() && found != m_appName &&
        prompt.Ask("The application name '" + m_appName + "' does not match the name found in " + m_shareDirectory +
                       "\\Global.asa, '" + found + "'.\nDo you wish to continue anyway?",
                   "Warning", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return false;
  }
  m_finished = true;
  return true;
}

std::string CAppWizard::GetDefaultAppName() const {
  if (!m_appName.empty()) return m_appName;
  if (m_configType != MODE_SLAVE && !m_shareDirectory.empty()) {
    std::string name = GetAppNameFromGlobalAsa(m_shareDirectory + "\\Global.asa");
    if (!name.empty()) return name;
  }
  return m_configType == MODE_SLAVE ? std::string() : m_shareName;
}

void CAppWizard::ProgramLeft() {
  if (m_logFile.empty() && m_configType != MODE_SLAVE && !m_programPath.empty())
    m_logFile = helmDefaultLogFile(m_programPath);
}

void CAppWizard::ProposeShareDirectory() {
  if (m_shareDirectory.empty()) m_shareDirectory = GetStandardShareDirectory();
}

void CAppWizard::ProposeShareNameFromGlobalAsa() {
  if (m_shareDirectory.empty()) return;
  std::string name = GetAppNameFromGlobalAsa(m_shareDirectory + "\\global.asa");
  if (name.empty()) return;
  std::string cleaned;
  // Blanks, dots and slashes of both kinds are dropped, so "My App 1.0" is proposed as "MyApp10".
  for (char c : name)
    if (c != ' ' && c != '.' && c != '\\' && c != '/') cleaned += c;
  m_shareName = cleaned;
  bool listed = false;
  for (const auto& share : m_existingShares)
    if (startsNoCase(share.first, cleaned)) listed = true;
  // The directory is locked only when a share of this very name, case included, already leads to
  // it.
  auto exact = m_existingShares.find(cleaned);
  if (listed && exact != m_existingShares.end() && sameNoCase(exact->second, m_shareDirectory)) m_directoryLocked = true;
}

// Walks the map entry by entry, since its own find() tells upper from lower case. Callers must
// compare the result with end() before using it.
const std::map<std::string, std::string>::const_iterator CAppWizard::FindShare(const std::string& name) const {
  for (auto it = m_existingShares.begin(); it != m_existingShares.end(); ++it)
    if (sameNoCase(it->first, name)) return it;
  return m_existingShares.end();
}

void CAppWizard::SelectShare(const std::string& name) {
  m_shareName = name;
  auto found = FindShare(name);
  if (found == m_existingShares.end()) return;
  m_shareDirectory = found->second;
  m_directoryLocked = true;
}

void CAppWizard::TypeShareName(const std::string& name) {
  m_shareName = name;
  if (m_directoryLocked) {
    ProposeShareDirectory();
    m_directoryLocked = false;
  }
}

void CAppWizard::DirectoryLeft() {
  if (m_shareName.empty()) ProposeShareNameFromGlobalAsa();
}

// Marks the shares as read, even when the map is empty, so Activate does not read others over the
// given ones.
void CAppWizard::SetExistingShares(const std::map<std::string, std::string>& shares) {
  m_existingShares = shares;
  m_sharesRead = true;
}

CAppWizard::SUMMARY_T CAppWizard::Summary() const {
  // "N/A" stands where the type has no such value: the program of a master, and the log file,
  // pooling and web share of a slave.
  bool slave = m_configType == MODE_SLAVE;
  return {m_configType == MODE_MASTER ? "N/A" : m_programPath, slave ? "N/A" : m_logFile,
          m_configType == MODE_LOCAL ? "No" : m_configType == MODE_MASTER ? "Master node" : "Slave node",
          slave ? "N/A" : (m_pool.m_useConnectorPool ? "Yes" : "No"), slave ? "N/A" : m_shareDirectory};
}
}  // namespace helm
