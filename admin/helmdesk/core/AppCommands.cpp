#include "admin/helmdesk/core/AppCommands.h"

#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace helm {
namespace {
int32_t missing(const char*) { return 0; }
}  // namespace

const HELM_WEBAPP_T& helmHookwell() {
  static const HELM_WEBAPP_T calls = [] {
    HELM_WEBAPP_T c{missing, missing};
    if (void* library = platLoadModule("HOOKWELL.DLL")) {
      if (void* s = platModuleSymbol(library, "StartWebApplication")) c.start = reinterpret_cast<int32_t (*)(const char*)>(s);
      if (void* s = platModuleSymbol(library, "StopWebApplication")) c.stop = reinterpret_cast<int32_t (*)(const char*)>(s);
    }
    return c;
  }();
  return calls;
}

bool IsAppEnabled(const std::string& name) {
  std::string path = std::string(APPLICATIONS_KEY) + "\\" + name;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  DWORD value = 0, type = 0, size = sizeof value;
  LSTATUS rc = RegQueryValueExA(key, "Disable", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return !(rc == ERROR_SUCCESS && size == sizeof value && value != 0);
}

void CAppCommands::StartSelectedApp() {
  std::string name = m_doc.GetCurrentApp();
  if (!name.empty()) m_calls.start(name.c_str());  // a failed start is not reported
}

bool CAppCommands::StopSelectedApp() {
  std::string name = m_doc.GetCurrentApp();
  if (name.empty()) return true;
  while (!m_calls.stop(name.c_str()))
    if (m_doc.Prompt().Ask("There was an error stopping the Web Application, one or more sessions appear unresponsive.",
                           "Error stopping Web Application", MB_RETRYCANCEL) != IDRETRY)
      return false;
  return true;
}

bool CAppCommands::DeleteSelectedApp(const std::string& name) {
  if (name.empty()) return false;
  if (m_doc.Prompt().Ask("Are you sure you want to delete the Web Application configuration '" + name + "'?",
                         ADMIN_CAPTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return false;
  bool deleted = false;
  HKEY parent = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, APPLICATIONS_KEY, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &parent) ==
      ERROR_SUCCESS) {
    deleted = RegDeleteKeyRecursive(parent, name.c_str()) == ERROR_SUCCESS;
    RegCloseKey(parent);
  }
  if (!deleted) m_doc.Prompt().Ask("Failed to delete Web Application", TITLE, MB_OK);
  m_doc.Refresh();
  return deleted;
}
}  // namespace helm
