#include "HalyardServer/core/CApplicationTable.h"

#include <set>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
enum : DWORD { APPLICATION_NAME_CHARS = 256 };   // 255 characters and the NUL

LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// Whether the application's subkey opens with "Disable" 0 (or missing, or
// of another type than DWORD).
bool isEnabled(HKEY applications, const std::u16string& name) {
  HKEY key = 0;
  if (RegOpenKeyExW(applications, wide(name.c_str()), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS s = RegQueryValueExW(key, wide(u"Disable"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return true;
  return value == 0;
}
}  // namespace

CApplicationTable::~CApplicationTable() { StopApplications(); }

CHalyardApplication* CApplicationTable::FindApplication(const std::u16string& name) {
  std::lock_guard<std::mutex> hold(applicationsLock_);
  if (stopping_) throw CHalyardServerTerminatingException();
  auto it = applications_.find(name);
  if (it == applications_.end()) throw CInvalidWebApplicationException(name);
  it->second->AddRef();
  return it->second.get();
}

void CApplicationTable::SyncApplications() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(HALYARD_APPLICATIONS_KEY), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::set<std::u16string> names;
  for (DWORD index = 0;; index++) {
    char16_t name[APPLICATION_NAME_CHARS];
    DWORD size = APPLICATION_NAME_CHARS;
    LSTATUS s = RegEnumKeyExW(key, index, reinterpret_cast<LPWSTR>(name), &size, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    if (s == ERROR_SUCCESS) names.emplace(name, size);
    else if (s != ERROR_MORE_DATA) break;
  }
  // A removed application is destroyed once out of the table and the lock:
  // it stops, waits for its users and ends its pool's processes.
  std::vector<std::unique_ptr<CHalyardApplication>> removed;
  {
    std::lock_guard<std::mutex> hold(applicationsLock_);
    for (auto it = applications_.begin(); it != applications_.end();) {
      if (!names.count(it->first)) {
        it->second->SetStarted(false);
        removed.push_back(std::move(it->second));
        it = applications_.erase(it);
        continue;
      }
      it->second->SetStarted(isEnabled(key, it->first));
      ++it;
    }
  }
  removed.clear();
  // New applications are made outside the lock: filling a pool starts its
  // processes, and sessions of the others find theirs meanwhile. Only this
  // thread changes the table.
  for (const std::u16string& name : names) {
    if (applications_.count(name)) continue;
    std::unique_ptr<CHalyardApplication> application;
    try {
      application = std::make_unique<CHalyardApplication>(name, this);
    } catch (const CHalyardConfig::CReadConfigException&) {
      continue;   // tried again at the next sync
    }
    if (isEnabled(key, name)) application->SetStarted(true);
    std::lock_guard<std::mutex> hold(applicationsLock_);
    if (stopping_) break;   // the table is emptied: the new one goes at once
    applications_.emplace(name, std::move(application));
  }
  RegCloseKey(key);
}

void CApplicationTable::RefreshApplications() {
  SyncApplications();
  // Only this thread changes the table.
  for (auto& [name, application] : applications_) application->RefreshConfig();
}

void CApplicationTable::MaintainApplications() {
  for (auto& [name, application] : applications_) application->Maintain();
}

void CApplicationTable::StopApplications() {
  std::lock_guard<std::mutex> hold(applicationsLock_);
  stopping_ = true;
  for (auto& [name, application] : applications_) application->SetStarted(false);
  applications_.clear();
}

void CApplicationTable::SetMaxSessions(uint32_t maxSessions) {
  std::lock_guard<std::mutex> hold(serverLock_);
  maxSessions_ = maxSessions;
}

void CApplicationTable::AdmitSession() {
  std::lock_guard<std::mutex> hold(serverLock_);
  if (maxSessions_ && sessions_ >= maxSessions_)
    throw CHalyardServerSessionDeniedException(
        u"Maximum concurrent sessions reached. Check the 'Max concurrent sessions' option in Visual Morvex Web "
        u"Application Server Administrator");
  sessions_++;
}

void CApplicationTable::ReleaseSession() {
  std::lock_guard<std::mutex> hold(serverLock_);
  if (sessions_) sessions_--;
}

uint32_t CApplicationTable::GetSessionCount() const {
  std::lock_guard<std::mutex> hold(serverLock_);
  return sessions_;
}
