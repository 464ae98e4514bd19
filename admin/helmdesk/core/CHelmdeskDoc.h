// The administration's document: the names of the configured web
// applications, the current selection (an application and the kind of list
// shown for it), the connection to the server's statistics object, and the
// start and stop of the server's service. Views are told of changes through
// the update hook.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "admin/helmdesk/core/HelmPrompt.h"
#include "platform/com/comref.h"
#include "platform/com/interfaces.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"

namespace helm {
// The service manager calls the document makes; the platform's by default,
// a script in tests.
struct HELM_SCM_T {
  SC_HANDLE (*openManager)(LPCWSTR machine, LPCWSTR database, DWORD access);
  SC_HANDLE (*openService)(SC_HANDLE manager, LPCWSTR name, DWORD access);
  BOOL (*close)(SC_HANDLE handle);
  BOOL (*start)(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
  BOOL (*control)(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
  BOOL (*query)(SC_HANDLE service, SERVICE_STATUS* status);
};
const HELM_SCM_T& helmPlatformScm();

// What the list pane shows.
enum HELM_VIEW_KIND : uint32_t {
  VIEW_NONE = 0, VIEW_STATISTICS = 1, VIEW_SESSIONS = 2, VIEW_PROCESSES = 3, VIEW_EVENT_LOG = 4,
};

// Whether the server's service is running (the manager asked each time).
bool IsServiceRunning(const HELM_SCM_T& scm = helmPlatformScm());

class CHelmdeskDoc {
 public:
  // Loads the application list.
  CHelmdeskDoc(IHelmPrompt& prompt, const HELM_SCM_T& scm = helmPlatformScm());
  ~CHelmdeskDoc();
  CHelmdeskDoc(const CHelmdeskDoc&) = delete;
  CHelmdeskDoc& operator=(const CHelmdeskDoc&) = delete;

  std::string GetCurrentApp() const { return m_currentApp; }
  void SetCurrentApp(const std::string& name) { m_currentApp = name; }
  uint32_t GetViewKind() const { return m_viewKind; }
  void SetViewKind(uint32_t kind) { m_viewKind = kind; }
  const std::vector<std::string>& GetApplicationList() const { return m_appList; }
  bool IsServiceRunning() const { return helm::IsServiceRunning(m_scm); }
  const HELM_SCM_T& Scm() const { return m_scm; }
  IHelmPrompt& Prompt() { return m_prompt; }

  // The subkeys of the "Web Applications" key (created when missing), from
  // the highest index down; names of up to 255 characters. A key that cannot
  // be opened leaves the list empty; LoadError tells the registry's code.
  void LoadApplicationList();
  LSTATUS LoadError() const { return m_loadError; }
  void FreeApplicationList() { m_appList.clear(); }

  // The statistics object with a reference for the caller, created on first
  // use; none while the service does not run (a held one is then released).
  ComRef<IDispatch> GetStatInfo();
  void ReleaseStatInfo();

  // List, statistics object and views anew.
  void Refresh();

  // Start and stop of the service: the pending state is polled once a second
  // on the platform clock; a refusal of the manager shows the system's text
  // of the error. Nothing happens for a service that is not installed. The
  // list is reloaded and the views updated afterwards.
  bool StartServerService();
  void StopServerService();

  // Called on every update of all views.
  std::function<void()> onUpdate;

 private:
  void UpdateAllViews() {
    if (onUpdate) onUpdate();
  }
  bool ControlServerService(bool start);

  IHelmPrompt& m_prompt;
  const HELM_SCM_T& m_scm;
  std::string m_currentApp;
  uint32_t m_viewKind = VIEW_NONE;
  std::vector<std::string> m_appList;
  LSTATUS m_loadError = 0;
  ComRef<IDispatch> m_statInfo;
};

// The system's message text of a Windows error code, without its line end;
// "Error N" for a code without one.
std::string helmErrorText(DWORD code);
}  // namespace helm
