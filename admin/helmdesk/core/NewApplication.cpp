/*
 * Turns a finished wizard into the registry record of a web application and, unless it is a slave,
 * a web share on web site 1. The key comes first, and a failure there ends the work before any
 * value is written. The mode, paths and log settings follow, then a master's nodes and the pooling
 * values. The share and its script mapping come last: their failures are shown and change the
 * result but leave the record in place. The document is refreshed after that, so that it can take
 * in the new key.
 */
#include "admin/helmdesk/core/NewApplication.h"

#include "admin/helmdesk/core/HelmMetabase.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "admin/rootmaker/MetabaseOps.h"
#include "platform/msgsink/msgsink.h"
#include "platform/wintypes/lasterror.h"

namespace helm {
namespace {
constexpr DWORD WEB_SITE = 1, READ_AND_SCRIPT = 513;
}

int helmConfigureNewApplication(const CAppWizard& wizard, IHelmPrompt& prompt, CHelmdeskDoc* doc) {
  std::string name = wizard.GetDefaultAppName();
  CRegKey key;
  // The name may come from a Global.asa; a backslash in it would name a key
  // below another application's record.
  if (name.empty() || name.find('\\') != std::string::npos ||
      !key.Create(HKEY_LOCAL_MACHINE, helmAppKey(name), KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE)) {
    prompt.Ask("Error creating registry key for application '" + name + "'", "Error creating new application configuration",
               MB_OK | MB_ICONHAND);
    return NEWAPP_NO_KEY;
  }
  HKEY k = key.get();
  helmWriteText(k, "OperationMode", helmModeText(wizard.m_configType));
  helmWriteText(k, "ProgramPath", wizard.m_programPath);
  helmWriteText(k, "ProgramParameters", wizard.m_programParameters);
  helmWriteText(k, "LogFile", wizard.m_logFile);
  helmWriteDword(k, "LogAccess", wizard.m_logAccess ? 1 : 0);
  helmWriteDword(k, "Disable", 0);
  // Zero is stored when the wizard sets no limit, whatever number m_maxLogEntries still holds.
  helmWriteDword(k, "MaxLogEntries", wizard.m_limitLogEntries ? wizard.m_maxLogEntries : 0);
  if (wizard.m_configType == MODE_MASTER) {
    CRegKey nodes;
    if (nodes.Create(k, "Nodes", KEY_ALL_ACCESS))
      for (const SLAVE_NODE_T& n : wizard.m_slaveNodes.m_nodes) {
        // The subkey is named by the node's address, so two nodes with one address would share a
        // key and the later port and weight would stay.
        CRegKey sub;
        if (!sub.Create(nodes.get(), n.address, KEY_ALL_ACCESS)) continue;
        helmWriteDword(sub.get(), "Port", n.port);
        helmWriteDword(sub.get(), "Weight", n.weight);
      }
  }
  const CProcessPoolPage& pool = wizard.m_pool;
  helmWriteDword(k, "UseConnectorPool", pool.m_useConnectorPool ? 1 : 0);
  if (pool.m_useConnectorPool) {
    pool.SaveValues(k);
  } else {
    helmWriteDword(k, "MinPool", 0);
    helmWriteDword(k, "MaxPool", 0);
    // A daily time must not remain beside the zeroed values, which matters when the key already
    // held a record.
    RegDeleteValueA(k, "PurgePoolDaily");
    helmWriteDword(k, "PurgePoolInterval", 0);
  }

  int result = NEWAPP_WRITTEN;
  if (wizard.m_configType != MODE_SLAVE) {
    char text[WEBADMIN_TEXT_MAX] = {};
    const char* share = wizard.m_shareName.c_str();
    bool made = CreateVirtualRoot(share, wizard.m_shareDirectory.c_str(), READ_AND_SCRIPT, WEB_SITE, text, sizeof text) &&
                CreateApplication(share, TRUE, WEB_SITE, text, sizeof text);
    // The last error is read before the prompt or another call can change it. HELM_ALREADY_EXISTS
    // is accepted without a message.
    if (!made && GetLastError() != HELM_ALREADY_EXISTS) {
      prompt.Ask(std::string("The application configuration was created successfully.\nBut there was an error creating "
                             "the virtual directory: ") + text,
                 "Error creating web share: ", MB_OK | MB_ICONEXCLAMATION);
      result = NEWAPP_SHARE_FAILED;
    }
    // Emptied so that the next message cannot show text left by the share step.
    text[0] = '\0';
    if (!CreateWebServiceMapping(share, WEB_SITE, text, sizeof text)) {
      prompt.Ask(std::string("The application configuration was created successfully.\nBut there was an error enabling "
                             "Visual Morvex web services extension: ") + text,
                 "Error configuring Visual Morvex Web Service Extension: ", MB_OK | MB_ICONEXCLAMATION);
      result = NEWAPP_SHARE_FAILED;
    }
  }
  if (doc) doc->Refresh();
  return result;
}
}  // namespace helm
