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
// What is said when the library's calls are missing.
inline constexpr char WEBAPP_CALLS_MISSING[] = "The Web Application commands cannot be loaded from HOOKWELL.DLL";

// Enabled unless its key opens for reading and "Disable" reads as four
// nonzero bytes.
bool IsAppEnabled(const std::string& name);

class CAppCommands {
 public:
  CAppCommands(CHelmdeskDoc& doc, const HELM_WEBAPP_T& calls = helmHookwell()) : m_doc(doc), m_calls(calls) {}
  // Of the document's current application; nothing for none. The start's
  // own result is not reported; false only when the library's calls are
  // missing (which is said).
  bool StartSelectedApp();
  // True once the application stopped (or there is none); false when the
  // user gave up retrying or the library's calls are missing (said).
  bool StopSelectedApp();
  // Stop, then start (also when the user gave up stopping); true when both
  // went through.
  bool RestartSelectedApp();
  // Asks first; deletes the application's key with everything below it and
  // refreshes the document. False when nothing was deleted.
  bool DeleteSelectedApp(const std::string& name);

 private:
  bool CallsMissing(int32_t (*call)(const char*));

  CHelmdeskDoc& m_doc;
  const HELM_WEBAPP_T& m_calls;
};
}  // namespace helm
