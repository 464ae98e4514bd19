/*
 * Runs a thread that refreshes the applications when the server's registry key changes and
 * maintains them after each change or quiet period. One event, wake_, serves both registry
 * notifications and Stop, so stop_ tells the two apart. Start and Stop are called in pairs by the
 * owner.
 */
#include "HalyardServer/server/CMaintenanceThread.h"

#include <cstdlib>

#include "HalyardServer/config/CHalyardConfig.h"
#include "platform/event/winevent.h"
#include "platform/handles/handles.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
enum : DWORD { MAINTENANCE_PERIOD = 30000 };
LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
}  // namespace

DWORD MaintenancePeriod() {
  // Test hook: a shorter period, so that tests see a pass without waiting.
  if (const char* p = std::getenv("VX_HALYARD_MAINTENANCE_MS")) {
    // Text that is no number gives 0 and, like a negative value, falls back to 30000.
    long v = std::strtol(p, nullptr, 10);
    if (v > 0) return DWORD(v);
  }
  return MAINTENANCE_PERIOD;
}

bool CMaintenanceThread::Start() {
  // Manual reset: the event stays set until Run resets it.
  wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!wake_) return false;
  stop_ = false;
  try {
    thread_ = std::thread(&CMaintenanceThread::Run, this);
  } catch (const std::system_error&) {
    CloseHandle(wake_);
    wake_ = 0;
    return false;
  }
  return true;
}

void CMaintenanceThread::Run() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(HALYARD_SERVER_KEY), 0, KEY_READ | KEY_NOTIFY, &key) != ERROR_SUCCESS)
    key = 0;
  auto watch = [&] {
    const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                         REG_NOTIFY_CHANGE_SECURITY;
    if (key && RegNotifyChangeKeyValue(key, TRUE, filter, wake_, TRUE) != ERROR_SUCCESS) {
      RegCloseKey(key);
      key = 0;   // no notification: the periodic pass still runs
    }
  };
  // Watching starts before the first refresh, so a change made during the refresh still wakes the
  // loop.
  watch();
  applications_.RefreshApplications();
  applications_.MaintainApplications();
  const DWORD period = MaintenancePeriod();
  for (;;) {
    DWORD r = WaitForSingleObject(wake_, period);
    if (stop_) break;
    if (r == WAIT_OBJECT_0) {
      ResetEvent(wake_);
      // A stop that came while the notification was being taken shares
      // the event: the reset must not swallow it.
      if (stop_) break;
      // A notification fires once and must be requested again, after the reset, which would
      // otherwise erase its signal.
      watch();
      applications_.RefreshApplications();
    }
    applications_.MaintainApplications();
  }
  if (key) RegCloseKey(key);
}

void CMaintenanceThread::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  SetEvent(wake_);
  // Run waits on wake_, so the handle is closed after the join.
  thread_.join();
  CloseHandle(wake_);
  wake_ = 0;
}
