// The commands on one configured web application: whether it is enabled,
// start, stop (offering Retry while its sessions do not end), restart and
// the deletion of its configuration. Start and stop go through the web
// application calls of libhookwell; the web server's virtual directory of
// the application is never touched.
#pragma once
#include <cstdint>
#include <string>

#include "admin/helmdesk/core/CHelmdeskDoc.h"

namespace helm {
// StartWebApplication and StopWebApplication (1 done, 0 failed).
struct HELM_WEBAPP_T {
  int32_t (*start)(const char* name);
  int32_t (*stop)(const char* name);
};
// The library's calls, loaded once ("HOOKWELL.DLL"); null entries when it
// cannot be loaded.
const HELM_WEBAPP_T& helmHookwell();

// Enabled unless its key opens for reading and "Disable" reads as four
// nonzero bytes.
bool IsAppEnabled(const std::string& name);

class CAppCommands {
 public:
  CAppCommands(CHelmdeskDoc& doc, const HELM_WEBAPP_T& calls = helmHookwell()) : m_doc(doc), m_calls(calls) {}
  // Of the document's current application; nothing for none.
  void StartSelectedApp();
  // True once the application stopped (or there is none); false when the
  // user gave up retrying.
  bool StopSelectedApp();
  bool RestartSelectedApp() {
    bool stopped = StopSelectedApp();
    StartSelectedApp();
    return stopped;
  }
  // Asks first; deletes the application's key with everything below it and
  // refreshes the document. False when nothing was deleted.
  bool DeleteSelectedApp(const std::string& name);

 private:
  CHelmdeskDoc& m_doc;
  const HELM_WEBAPP_T& m_calls;
};
}  // namespace helm
