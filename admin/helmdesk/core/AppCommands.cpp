/*
 * Carries out start, stop, restart and deletion of a configured web application, and reads whether
 * a named one is enabled. Start and stop go through two function pointers looked up in a library
 * on first use, and either can stay null. The commands check a pointer before calling through it,
 * with one helper that tells the user when it is null. Questions and failures go to the document's
 * prompt, and an attempted deletion ends by refreshing the document.
 */
#include "admin/helmdesk/core/AppCommands.h"

#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace helm {
const HELM_WEBAPP_T& helmHookwell() {
  // The initializer runs once, on the first call. The library is not unloaded here, as the stored
  // pointers lead into its code.
  static const HELM_WEBAPP_T calls = [] {
    HELM_WEBAPP_T c{nullptr, nullptr};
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

bool CAppCommands::CallsMissing(int32_t (*call)(const char*)) {
  if (call) return false;
  m_doc.Prompt().Ask(WEBAPP_CALLS_MISSING, TITLE, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

bool CAppCommands::StartSelectedApp() {
  std::string name = m_doc.GetCurrentApp();
  if (name.empty()) return true;
  if (CallsMissing(m_calls.start)) return false;
  m_calls.start(name.c_str());  // a failed start is not reported
  return true;
}

bool CAppCommands::StopSelectedApp() {
  std::string name = m_doc.GetCurrentApp();
  if (name.empty()) return true;
  if (CallsMissing(m_calls.stop)) return false;
  // A result of 0 counts as a failed stop. Retry calls stop again without limit; any other answer
  // ends the command.
  while (!m_calls.stop(name.c_str()))
    if (m_doc.Prompt().Ask("There was an error stopping the Web Application, one or more sessions appear unresponsive.",
                           "Error stopping Web Application", MB_RETRYCANCEL) != IDRETRY)
      return false;
  return true;
}

bool CAppCommands::RestartSelectedApp() {
  // Both pointers are checked before anything is stopped, so an application is not taken down when
  // it could not be started again. If stop is null the helper gets null whatever start is, so one
  // message covers both.
  if (!m_doc.GetCurrentApp().empty() && CallsMissing(m_calls.stop ? m_calls.start : nullptr)) return false;
  bool stopped = StopSelectedApp();
  bool started = StartSelectedApp();
  return stopped && started;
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
  // Also after a failure, which may already have removed some of the subkeys.
  m_doc.Refresh();
  return deleted;
}
}  // namespace helm
