/*
 * Holds the server-wide options in memory between Load, which fills the members from the registry,
 * and Save, which writes them back. The host edits change just the address list and the selected
 * row, so nothing reaches the registry before Save. The selection is -1 for an empty list.
 */
#include "admin/helmdesk/core/COptionsPropertySheet.h"

#include "admin/helmdesk/core/HelmNames.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "platform/msgsink/msgsink.h"

namespace helm {
namespace {
const char REMOTE_NODES[] = "Remote Nodes";

// With zeroIsMissing a stored 0 also gives the fallback: a MessageTimeout of 0 loads as 20000,
// while a MaxSessions of 0 stays 0.
uint32_t readOr(HKEY key, const char* name, uint32_t fallback, bool zeroIsMissing = false) {
  uint32_t v = 0;
  if (!key || !helmReadDword(key, name, &v) || (zeroIsMissing && v == 0)) return fallback;
  return v;
}
}  // namespace

std::string helmDuplicateHostText(const std::string& address) {
  return address + " is already in the list of accepted IP addresses.";
}

void COptionsPropertySheet::Load() {
  CRegKey key;
  key.Open(HKEY_LOCAL_MACHINE, SERVER_KEY, KEY_READ);
  // A null key is accepted by the steps below: the numbers take their fallbacks and the host list
  // stays empty.
  HKEY k = key.get();
  m_refreshInterval = readOr(k, "RefreshInterval", 0);
  m_messageTimeout = readOr(k, "MessageTimeout", 20000, true);
  m_transactionTimeout = readOr(k, "TransactionTimeout", 120000, true);
  m_gracefulTerminate = readOr(k, "GracefulTerminate", 5000, true);
  m_maxSessions = readOr(k, "MaxSessions", 0);
  m_enableSlaveNode = readOr(k, "EnableSlaveNode", 0) != 0;
  m_listenPort = readOr(k, "Listen", 8000);
  m_restrictRemote = readOr(k, "RestrictRemoteConnections", 0);
  m_remoteNodes.clear();
  CRegKey remote;
  if (k && remote.Open(k, REMOTE_NODES, KEY_READ)) m_remoteNodes = helmValueNames(remote.get());
  m_selected = m_remoteNodes.empty() ? -1 : 0;
}

bool COptionsPropertySheet::Save() {
  // The server key is created as "Remote Nodes" below it would be.
  CRegKey key;
  if (!key.Create(HKEY_LOCAL_MACHINE, SERVER_KEY, KEY_ALL_ACCESS)) return false;
  HKEY k = key.get();
  // The chain stops at the first failed write and leaves the later values as they were, but the
  // host list below is still written.
  bool ok = helmWriteDword(k, "RefreshInterval", m_refreshInterval) &&
            helmWriteDword(k, "MessageTimeout", m_messageTimeout) &&
            helmWriteDword(k, "TransactionTimeout", m_transactionTimeout) &&
            helmWriteDword(k, "GracefulTerminate", m_gracefulTerminate) &&
            helmWriteDword(k, "MaxSessions", m_maxSessions) &&
            helmWriteDword(k, "EnableSlaveNode", m_enableSlaveNode ? 1 : 0) &&
            helmWriteDword(k, "Listen", m_listenPort) &&
            helmWriteDword(k, "RestrictRemoteConnections", m_restrictRemote);
  CRegKey remote;
  if (!remote.Create(k, REMOTE_NODES, KEY_ALL_ACCESS)) return false;
  // An address is stored as the name of a value without data. The call stands before "&& ok" so
  // that it runs even after an earlier failure.
  for (const std::string& a : m_remoteNodes)
    ok = RegSetValueExA(remote.get(), a.c_str(), 0, REG_SZ, nullptr, 0) == ERROR_SUCCESS && ok;
  // The names are gathered before the first deletion, because deleting during an enumeration would
  // shift the indexes.
  for (const std::string& name : helmValueNames(remote.get()))
    if (FindHost(name) < 0) ok = RegDeleteValueA(remote.get(), name.c_str()) == ERROR_SUCCESS && ok;
  return ok;
}

int COptionsPropertySheet::FindHost(const std::string& address) const {
  for (size_t i = 0; i < m_remoteNodes.size(); ++i)
    if (m_remoteNodes[i] == address) return int(i);
  return -1;
}

bool COptionsPropertySheet::AddHost(const std::string& address, IHelmPrompt& prompt) {
  if (FindHost(address) >= 0) {
    prompt.Ask(helmDuplicateHostText(address), TITLE, MB_OK);
    return false;
  }
  m_remoteNodes.push_back(address);
  m_selected = int(m_remoteNodes.size()) - 1;
  return true;
}

bool COptionsPropertySheet::EditHost(int row, const std::string& address, IHelmPrompt& prompt) {
  if (row < 0 || row >= int(m_remoteNodes.size())) return false;
  // A row may keep its own address; only a different text that is already in the list counts as a
  // duplicate.
  if (address != m_remoteNodes[size_t(row)] && FindHost(address) >= 0) {
    prompt.Ask(helmDuplicateHostText(address), TITLE, MB_OK);
    return false;
  }
  m_remoteNodes[size_t(row)] = address;
  m_selected = row;
  return true;
}

void COptionsPropertySheet::RemoveHost(int row) {
  if (row < 0 || row >= int(m_remoteNodes.size())) return;
  m_remoteNodes.erase(m_remoteNodes.begin() + row);
  int n = int(m_remoteNodes.size());
  // The row that moves up is selected, or the new last one: removing row 2 of three selects row 1,
  // removing row 0 selects row 0.
  m_selected = n == 0 ? -1 : (row < n ? row : n - 1);
}
}  // namespace helm
