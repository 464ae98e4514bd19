// The server-wide options: time-outs, session limit and refresh interval
// (page General) and the load-balancing slave role with its port and the
// accepted master addresses (page Load balancing), over the server key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "admin/helmdesk/core/HelmPrompt.h"

namespace helm {
class COptionsPropertySheet {
 public:
  uint32_t m_refreshInterval = 0, m_messageTimeout = 0, m_transactionTimeout = 0, m_gracefulTerminate = 0,
           m_maxSessions = 0;
  bool m_enableSlaveNode = false;
  uint32_t m_listenPort = 8000, m_restrictRemote = 0;
  std::vector<std::string> m_remoteNodes;
  int m_selected = -1;

  // Missing values (and time-outs of 0) take their defaults.
  void Load();
  // Writes both pages, creating the server key when it is missing; false
  // when a value could not be written.
  bool Save();

  // The accepted-host list's Add, Edit and Remove. A duplicate shows its
  // message and changes nothing (false).
  bool AddHost(const std::string& address, IHelmPrompt& prompt);
  bool EditHost(int row, const std::string& address, IHelmPrompt& prompt);
  void RemoveHost(int row);
  int FindHost(const std::string& address) const;
};

std::string helmDuplicateHostText(const std::string& address);
}  // namespace helm
