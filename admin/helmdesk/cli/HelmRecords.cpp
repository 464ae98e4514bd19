/*
 * Carries out the helmctl commands that show and change stored configuration: application records,
 * slave nodes, server options and accepted hosts, plus the wizard for a new application and two
 * lookups of web server data. A command line passes three stages: helmctlRecordOption tells
 * whether an option takes a value, helmctlRecordCheck judges the words and options, and
 * helmctlRecordRun picks the handler. The handlers index words and look up options without testing
 * them again, so the check must have returned 1 first. Changes to existing records follow one
 * pattern: load the whole property sheet, alter the fields named on the command line, and save
 * only if every value was accepted.
 */
#include "admin/helmdesk/cli/HelmRecords.h"

#include <cstdio>
#include <map>
#include <set>

#include "admin/helmdesk/cli/HelmCli.h"
#include "admin/helmdesk/core/CAppWizard.h"
#include "admin/helmdesk/core/CHalyardPropertySheet.h"
#include "admin/helmdesk/core/COptionsPropertySheet.h"
#include "admin/helmdesk/core/GlobalAsa.h"
#include "admin/helmdesk/core/HelmMetabase.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "admin/helmdesk/core/NewApplication.h"
#include "platform/msgsink/msgsink.h"

using namespace helm;

namespace {
// Options that stand alone. One added here or to VALUED is only recognised as an option; allowed()
// must list it too before a command accepts it.
const char* const FLAGS[] = {"--reload-never"};
const char* const VALUED[] = {"--program", "--parameters", "--log-file", "--log-access", "--max-log-entries",
                              "--disable", "--mode", "--pool", "--min-pool", "--max-pool", "--reload-daily",
                              "--reload-every", "--port", "--weight", "--address", "--refresh", "--message-timeout",
                              "--transaction-timeout", "--termination-timeout", "--max-sessions", "--slave-node",
                              "--listen", "--restrict", "--node", "--share-name", "--share-dir"};
// Kept as one set because "app set" and "app new" both accept all of these and both hand them to
// applyPool.
const std::set<std::string> POOL_OPTIONS = {"--pool", "--min-pool", "--max-pool", "--reload-daily", "--reload-every",
                                            "--reload-never"};

// The options each command takes.
std::set<std::string> allowed(const std::string& command) {
  // A command without a branch below, such as "app show" or "shares", gets the empty set, so
  // helmctlRecordCheck refuses every option given with it.
  std::set<std::string> s;
  if (command == "app set" || command == "app new") {
    s = {"--program", "--parameters", "--log-file", "--log-access", "--max-log-entries", "--mode"};
    s.insert(POOL_OPTIONS.begin(), POOL_OPTIONS.end());
    // --disable applies only to an existing record, while nodes and the web share are wizard input
    // and so belong to "app new" alone.
    if (command == "app set") s.insert("--disable");
    else s.insert({"--node", "--share-name", "--share-dir"});
  } else if (command == "node") {
    s = {"--port", "--weight", "--address"};
  } else if (command == "options set") {
    s = {"--refresh", "--message-timeout", "--transaction-timeout", "--termination-timeout", "--max-sessions",
         "--slave-node", "--listen", "--restrict"};
  } else if (command == "accepted-host") {
    s = {"--address"};
  }
  return s;
}

// The name becomes part of a registry key path, where a backslash would start another key level
// and a single key name may have at most 255 characters.
bool validAppName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name.find('\\') == std::string::npos;
}

// The text for a value that is not an unsigned decimal.
int notANumber(IHelmPrompt& prompt) {
  prompt.Ask(PROMPT_POSITIVE_INTEGER, TITLE, MB_OK | MB_ICONEXCLAMATION);
  return HELMCTL_FAILED;
}

// Accepts exactly "0" or "1"; for anything else it returns false and leaves *out as it was.
bool flag01(const std::string& v, bool* out) {
  if (v != "0" && v != "1") return false;
  *out = v == "1";
  return true;
}

// An application exists if its registry key opens for reading, so a key that cannot be opened is
// reported as no application. Handlers ask this before Load, so that a mistyped name is refused
// instead of being edited and saved as a new record.
bool appExists(const std::string& name) {
  CRegKey k;
  return k.Open(HKEY_LOCAL_MACHINE, helmAppKey(name), KEY_READ);
}

int noApp(const std::string& name) {
  std::fprintf(stderr, "helmctl: no application '%s'\n", name.c_str());
  return HELMCTL_FAILED;
}

// Only the setting that belongs to the current reload mode is printed, for example "every 6
// hours"; the field of the other mode is left out.
void printPool(const CProcessPoolPage& p) {
  std::printf("UseConnectorPool\t%d\nMinPool\t%u\nMaxPool\t%u\n", p.m_useConnectorPool ? 1 : 0, p.m_minPool, p.m_maxPool);
  if (p.m_reloadMode == RELOAD_DAILY) std::printf("Reload\tdaily %s\n", helmTimeOfDayText(p.m_reloadTime).c_str());
  else if (p.m_reloadMode == RELOAD_EVERY) std::printf("Reload\tevery %u hours\n", p.m_reloadHours);
  else std::printf("Reload\tnever\n");
}

// Applies the pooling options to a pooling page; false (with the text
// shown) for a number that does not read.
bool applyPool(const HELMCTL_VALUES_T& values, CProcessPoolPage& pool, std::string* hoursBox, IHelmPrompt& prompt) {
  // Options of other kinds fall through untouched, so callers pass the full list. The three reload
  // options each set m_reloadMode, and the last one visited decides. A failure can leave the page
  // partly changed, so callers must give up without saving.
  for (const auto& [option, v] : values) {
    bool ok = true;
    if (option == "--pool") ok = flag01(v, &pool.m_useConnectorPool);
    else if (option == "--min-pool") ok = helmParseUnsigned(v, &pool.m_minPool);
    else if (option == "--max-pool") ok = helmParseUnsigned(v, &pool.m_maxPool);
    else if (option == "--reload-never") pool.m_reloadMode = RELOAD_NEVER;
    else if (option == "--reload-every") {
      pool.m_reloadMode = RELOAD_EVERY;
      // With a box, "--reload-every 6" stores the text "6" unparsed and ok stays true; a bad
      // number then surfaces at the wizard's Next. Without a box, as from appSet, the number is
      // parsed here.
      if (hoursBox) *hoursBox = v;  // the wizard's page checks the box itself
      else ok = helmParseUnsigned(v, &pool.m_reloadHours);
    } else if (option == "--reload-daily") {
      pool.m_reloadMode = RELOAD_DAILY;
      if (!helmParseTimeOfDay(v, &pool.m_reloadTime)) {
        std::fprintf(stderr, "helmctl: not a time of day: '%s'\n", v.c_str());
        return false;
      }
    }
    if (!ok) {
      if (option == "--pool") std::fprintf(stderr, "helmctl: --pool takes 0 or 1\n");
      else notANumber(prompt);
      return false;
    }
  }
  return true;
}

// Returns -1 for an unknown word. helmctlRecordCheck uses that to refuse the command, so the
// handlers pass the result on without testing it.
int modeOf(const std::string& v) {
  return v == "local" ? MODE_LOCAL : v == "master" ? MODE_MASTER : v == "slave" ? MODE_SLAVE : -1;
}

int appShow(const std::string& name) {
  if (!appExists(name)) return noApp(name);
  CHalyardPropertySheet s;
  s.Load(name);
  std::printf("ProgramPath\t%s\nProgramParameters\t%s\nLogFile\t%s\nLogAccess\t%d\nMaxLogEntries\t%u\nDisable\t%d\n"
              "OperationMode\t%s\n",
              s.m_programPath.c_str(), s.m_programParameters.c_str(), s.m_logFile.c_str(), s.m_logAccess ? 1 : 0,
              s.m_maxLogEntries, s.m_disable ? 1 : 0, helmModeText(s.m_mode));
  for (const SLAVE_NODE_T& n : s.m_nodes.m_nodes)
    std::printf("Node\t%s\t%u\t%u\n", n.address.c_str(), n.port, n.weight);
  printPool(s.m_pool);
  return HELMCTL_OK;
}

// The shared last step of appSet and nodeEdit. The restart notice comes only after a successful
// save and does not affect the exit code.
int saveRecord(CHalyardPropertySheet& s, const std::string& name, IHelmPrompt& prompt) {
  if (!s.Save(name)) {
    prompt.Ask("Failed to save the configuration of '" + name + "'", TITLE, MB_OK | MB_ICONEXCLAMATION);
    return HELMCTL_FAILED;
  }
  if (s.NeedsRestart())
    prompt.Ask("The new log file is used once the Visual Morvex Web Application Server service is restarted.", TITLE,
               MB_OK | MB_ICONASTERISK);
  return HELMCTL_OK;
}

int appSet(const std::string& name, const HELMCTL_VALUES_T& values, IHelmPrompt& prompt) {
  if (!appExists(name)) return noApp(name);
  CHalyardPropertySheet s;
  s.Load(name);
  // Remembers that --program was given, because the log file proposal must wait until all options
  // are read: --log-file may come after --program, and a path given there has to win.
  bool programTyped = false;
  for (const auto& [option, v] : values) {
    bool ok = true;
    if (option == "--program") {
      s.m_programPath = v;
      programTyped = true;
    } else if (option == "--parameters") s.m_programParameters = v;
    else if (option == "--log-file") s.m_logFile = v;
    else if (option == "--log-access") ok = flag01(v, &s.m_logAccess);
    else if (option == "--disable") ok = flag01(v, &s.m_disable);
    else if (option == "--max-log-entries") {
      // A number that does not parse ends the command before saveRecord, so options already
      // applied to the sheet in memory are not saved.
      if (!helmParseUnsigned(v, &s.m_maxLogEntries)) return notANumber(prompt);
    } else if (option == "--mode") s.SetMode(modeOf(v));
    if (!ok) {
      std::fprintf(stderr, "helmctl: %s takes 0 or 1\n", option.c_str());
      return HELMCTL_USAGE;
    }
  }
  // The program box left with an empty log box proposes the log file.
  if (programTyped && s.m_logFile.empty() && !s.m_programPath.empty()) s.m_logFile = helmDefaultLogFile(s.m_programPath);
  // Copied only after the loop, once a --mode option has gone through SetMode, and before the
  // sheet is saved.
  s.m_pool.m_poolAllowed = s.m_poolAllowed;
  if (!applyPool(values, s.m_pool, nullptr, prompt)) return HELMCTL_FAILED;
  return saveRecord(s, name, prompt);
}

int nodeEdit(const std::string& what, const std::string& name, const std::string& address,
             const HELMCTL_VALUES_T& values, IHelmPrompt& prompt) {
  if (!appExists(name)) return noApp(name);
  CHalyardPropertySheet s;
  s.Load(name);
  // Find gives a negative row for an address not in the list. Edit and remove need a real row; for
  // add the row is not used and Add decides whether the node is accepted.
  int row = s.m_nodes.Find(address);
  if (what != "add" && row < 0) {
    std::fprintf(stderr, "helmctl: no slave node '%s'\n", address.c_str());
    return HELMCTL_FAILED;
  }
  if (what == "remove") {
    s.m_nodes.Remove(row);
    return saveRecord(s, name, prompt);
  }
  SLAVE_NODE_T node = what == "add" ? SLAVE_NODE_T{address, 8000, 1} : s.m_nodes.m_nodes[size_t(row)];
  for (const auto& [option, v] : values) {
    // Whatever is neither --address nor --port is taken as the weight, which holds because
    // helmctlRecordCheck lets only those three options through.
    if (option == "--address") node.address = v;
    else if (!helmParseUnsigned(v, option == "--port" ? &node.port : &node.weight)) return notANumber(prompt);
  }
  bool ok = what == "add" ? s.m_nodes.Add(node, prompt) : s.m_nodes.Edit(row, node, prompt);
  return ok ? saveRecord(s, name, prompt) : HELMCTL_FAILED;
}

int saveOptions(COptionsPropertySheet& o, IHelmPrompt& prompt) {
  if (o.Save()) return HELMCTL_OK;
  prompt.Ask("Failed to save the server options", TITLE, MB_OK | MB_ICONEXCLAMATION);
  return HELMCTL_FAILED;
}

int options(const std::string& what, const HELMCTL_VALUES_T& values, IHelmPrompt& prompt) {
  COptionsPropertySheet o;
  o.Load();
  if (what == "show") {
    std::printf("RefreshInterval\t%u\nMessageTimeout\t%u\nTransactionTimeout\t%u\nGracefulTerminate\t%u\n"
                "MaxSessions\t%u\nEnableSlaveNode\t%d\nListen\t%u\nRestrictRemoteConnections\t%u\n",
                o.m_refreshInterval, o.m_messageTimeout, o.m_transactionTimeout, o.m_gracefulTerminate,
                o.m_maxSessions, o.m_enableSlaveNode ? 1 : 0, o.m_listenPort, o.m_restrictRemote);
    for (const std::string& a : o.m_remoteNodes) std::printf("AcceptedHost\t%s\n", a.c_str());
    return HELMCTL_OK;
  }
  // Ties each numeric option to the field it fills. An option accepted by allowed() for "options
  // set" must be listed here or handled as a 0/1 switch in the loop, since numbers.at throws for a
  // missing key.
  const std::map<std::string, uint32_t*> numbers = {
      {"--refresh", &o.m_refreshInterval},          {"--message-timeout", &o.m_messageTimeout},
      {"--transaction-timeout", &o.m_transactionTimeout}, {"--termination-timeout", &o.m_gracefulTerminate},
      {"--max-sessions", &o.m_maxSessions},         {"--listen", &o.m_listenPort}};
  for (const auto& [option, v] : values) {
    if (option == "--slave-node" || option == "--restrict") {
      bool b = false;
      if (!flag01(v, &b)) {
        std::fprintf(stderr, "helmctl: %s takes 0 or 1\n", option.c_str());
        return HELMCTL_USAGE;
      }
      // m_restrictRemote is a number rather than a bool, hence the explicit 1 or 0.
      if (option == "--slave-node") o.m_enableSlaveNode = b;
      else o.m_restrictRemote = b ? 1 : 0;
    } else if (!helmParseUnsigned(v, numbers.at(option))) {
      return notANumber(prompt);
    }
  }
  return saveOptions(o, prompt);
}

int acceptedHost(const std::string& what, const std::string& address, const HELMCTL_VALUES_T& values,
                 IHelmPrompt& prompt) {
  COptionsPropertySheet o;
  o.Load();
  // As with nodes, a negative row means the host is not listed, which matters only to edit and
  // remove.
  int row = o.FindHost(address);
  if (what != "add" && row < 0) {
    std::fprintf(stderr, "helmctl: no accepted host '%s'\n", address.c_str());
    return HELMCTL_FAILED;
  }
  bool ok = true;
  if (what == "add") ok = o.AddHost(address, prompt);
  else if (what == "remove") o.RemoveHost(row);
  else {
    // Without --address an edit keeps the same host, and EditHost is still called with it.
    std::string to = address;
    for (const auto& [option, v] : values)
      if (option == "--address") to = v;
    ok = o.EditHost(row, to, prompt);
  }
  return ok ? saveOptions(o, prompt) : HELMCTL_FAILED;
}

int shares() {
  // The path is the root of web site number 1 in the IIS metabase; other sites are not read. The
  // map sorts the output by name, and a site without virtual directories prints nothing and still
  // succeeds.
  std::map<std::string, std::string> map;
  if (!EnumVirtualDirectories("/LM/W3SVC/1/ROOT", map)) {
    std::fprintf(stderr, "helmctl: the web server's virtual directories cannot be read\n");
    return HELMCTL_FAILED;
  }
  for (const auto& [name, dir] : map) std::printf("%s\t%s\n", name.c_str(), dir.c_str());
  return HELMCTL_OK;
}

int globalAsa(const std::string& dir) {
  // An empty name is the failure signal. The separator is added here, so dir is expected without a
  // trailing backslash.
  std::string name = GetAppNameFromGlobalAsa(dir + "\\Global.asa");
  if (name.empty()) {
    std::fprintf(stderr, "helmctl: no application name in %s\\Global.asa\n", dir.c_str());
    return HELMCTL_FAILED;
  }
  std::printf("%s\n", name.c_str());
  return HELMCTL_OK;
}

// The wizard run page by page with the values of the options, each page's
// values set as a user would type them before its Next.
int appNew(const std::string& typedName, const HELMCTL_VALUES_T& values, IHelmPrompt& prompt, CHelmdeskDoc& doc) {
  // The wizard decides which pages appear, so options for a page it skips have no effect. Every
  // refused Next, Add or Finish ends the run before helmConfigureNewApplication is reached.
  CAppWizard w;
  auto value = [&](const char* option, std::string* out) {
    // Returns whether the option was given. If it is repeated the last value wins; if absent, *out
    // is untouched, so the wizard's own default stays in place.
    bool given = false;
    for (const auto& [o, v] : values)
      if (o == option) {
        *out = v;
        given = true;
      }
    return given;
  };
  std::string v;
  if (value("--mode", &v)) w.m_configType = modeOf(v);
  if (!w.Next(prompt)) return HELMCTL_FAILED;
  if (w.Page() == WIZ_SLAVE_NODES) {
    for (const auto& [o, text] : values) {
      // --node may be repeated, one node each, which is why this loop does not use value().
      if (o != "--node") continue;
      SLAVE_NODE_T node;
      size_t colon = text.find(':');
      node.address = text.substr(0, colon);
      if (colon != std::string::npos) {
        std::string rest = text.substr(colon + 1);
        size_t second = rest.find(':');
        if (!helmParseUnsigned(rest.substr(0, second), &node.port) ||
            (second != std::string::npos && !helmParseUnsigned(rest.substr(second + 1), &node.weight)))
          return notANumber(prompt);
      }
      if (!w.m_slaveNodes.Add(node, prompt)) return HELMCTL_FAILED;
    }
    if (!w.Next(prompt)) return HELMCTL_FAILED;
  }
  // The program page.
  if (w.m_configType != MODE_SLAVE && value("--log-file", &v)) w.m_logFile = v;
  // A master has no program of its own here, so its program options are not applied. ProgramLeft
  // runs even without --program, and after --log-file is set, so that it sees the given log file.
  if (w.m_configType != MODE_MASTER) {
    if (value("--program", &v)) w.m_programPath = v;
    if (value("--parameters", &v)) w.m_programParameters = v;
    w.ProgramLeft();
  }
  // A slave's page keeps its log boxes disabled.
  bool logBoxes = w.m_configType != MODE_SLAVE;
  if (logBoxes && value("--log-access", &v) && !flag01(v, &w.m_logAccess)) {
    std::fprintf(stderr, "helmctl: --log-access takes 0 or 1\n");
    return HELMCTL_USAGE;
  }
  if (logBoxes && value("--max-log-entries", &v)) {
    // Giving a number also switches the limit on, as the two are separate fields in the wizard.
    w.m_limitLogEntries = true;
    if (!helmParseUnsigned(v, &w.m_maxLogEntries)) return notANumber(prompt);
  }
  if (!w.Next(prompt)) return HELMCTL_FAILED;
  if (w.Page() == WIZ_PROCESS_POOL) {
    // Passes the hours box, so the text of --reload-every is checked by the Next below.
    if (!applyPool(values, w.m_pool, &w.m_reloadHoursBox, prompt)) return HELMCTL_FAILED;
    if (!w.Next(prompt)) return HELMCTL_FAILED;
    // The web share page, its proposals made on activation.
    std::string name, dir;
    bool nameGiven = value("--share-name", &name), dirGiven = value("--share-dir", &dir);
    if (nameGiven) {
      bool listed = false;
      // Naming an existing share without a directory selects that share. With --share-dir, or for
      // an unlisted name, the name is entered as typed instead.
      for (const auto& share : w.m_existingShares) listed = listed || share.first == name;
      if (listed && !dirGiven) w.SelectShare(name);
      else w.TypeShareName(name);
    }
    if (dirGiven) {
      // Set after the name step, so that the given directory replaces whatever that step put in
      // the box.
      w.m_shareDirectory = dir;
      w.DirectoryLeft();
    }
    if (!w.Next(prompt)) return HELMCTL_FAILED;
  }
  // Without a NAME argument the name already held by the wizard is kept.
  if (!typedName.empty()) w.m_appName = typedName;
  if (!w.Finish(prompt)) return HELMCTL_FAILED;
  int rc = helmConfigureNewApplication(w, prompt, &doc);
  if (rc == NEWAPP_WRITTEN) std::printf("%s\n", w.GetDefaultAppName().c_str());
  return rc == NEWAPP_WRITTEN ? HELMCTL_OK : HELMCTL_FAILED;
}
}  // namespace

// Tells the argument reader whether the next word belongs to this option. False means the option
// is unknown here, and *takesValue is then left unset.
bool helmctlRecordOption(const std::string& option, bool* takesValue) {
  for (const char* f : FLAGS)
    if (option == f) {
      *takesValue = false;
      return true;
    }
  for (const char* f : VALUED)
    if (option == f) {
      *takesValue = true;
      return true;
    }
  return false;
}

// Returns -1 if the command is not handled here, 0 if it is refused and 1 if it may run; w must
// hold at least one word. "app" with other verbs, such as start or stop, also gives -1, so the
// caller can try it elsewhere.
int helmctlRecordCheck(const std::vector<std::string>& w, const HELMCTL_VALUES_T& values, std::string* why) {
  const std::string& cmd = w[0];
  size_t n = w.size();
  std::string key;
  bool shape = false;
  if (cmd == "app" && n >= 2 && (w[1] == "show" || w[1] == "set" || w[1] == "new")) {
    key = w[1] == "set" ? "app set" : w[1] == "new" ? "app new" : "app show";
    // The name is optional for "app new", so two or three words fit, while show and set need
    // exactly three.
    shape = w[1] == "new" ? n <= 3 : n == 3;
    if (shape && n == 3 && !validAppName(w[2])) {
      *why = "not an application name: '" + w[2] + "'";
      return 0;
    }
  } else if (cmd == "node") {
    key = "node";
    shape = n == 4 && (w[1] == "add" || w[1] == "edit" || w[1] == "remove") && validAppName(w[2]);
  } else if (cmd == "options") {
    key = n == 2 && w[1] == "set" ? "options set" : "options show";
    shape = n == 2 && (w[1] == "show" || w[1] == "set");
  } else if (cmd == "accepted-host") {
    key = "accepted-host";
    shape = n == 3 && (w[1] == "add" || w[1] == "edit" || w[1] == "remove");
  } else if (cmd == "shares") {
    key = cmd;
    shape = n == 1;
  } else if (cmd == "global-asa") {
    key = cmd;
    shape = n == 2 && !w[1].empty();
  } else {
    return -1;
  }
  // Wrong words or a wrong count leave *why untouched, so a refusal can come back without a
  // reason.
  if (!shape) return 0;
  std::set<std::string> ok = allowed(key);
  // allowed() knows only "node" and "accepted-host" as a whole; these lines narrow the set by
  // verb. A new address makes sense only for edit, and remove takes no options.
  if (cmd == "node" && w[1] != "edit") ok.erase("--address");
  if (cmd == "node" && w[1] == "remove") ok.clear();
  if (cmd == "accepted-host" && w[1] != "edit") ok.clear();
  for (const auto& [option, v] : values) {
    if (!ok.count(option)) {
      *why = option + " is not an option of " + key;
      return 0;
    }
    if (option == "--mode" && modeOf(v) < 0) {
      *why = "--mode takes local, master or slave";
      return 0;
    }
    // Addresses name registry keys and values: the dotted form only.
    std::string address = option == "--address" ? v : option == "--node" ? v.substr(0, v.find(':')) : std::string("1.1.1.1");
    if (!helmIsDottedAddress(address)) {
      *why = "not a dotted IPv4 address: '" + address + "'";
      return 0;
    }
  }
  // The shape test fixed the word count, so the last word is the address for both commands: w[3]
  // for node, w[2] for accepted-host.
  if ((cmd == "node" || cmd == "accepted-host") && !helmIsDottedAddress(w[n - 1])) {
    *why = "not a dotted IPv4 address: '" + w[n - 1] + "'";
    return 0;
  }
  return 1;
}

// Call only after helmctlRecordCheck returned 1 for the same words and values: the words are
// indexed without a size test, and whatever matches no branch is taken to be global-asa.
int helmctlRecordRun(const std::vector<std::string>& w, const HELMCTL_VALUES_T& values, IHelmPrompt& prompt,
                     CHelmdeskDoc& doc) {
  const std::string& cmd = w[0];
  if (cmd == "app" && w[1] == "show") return appShow(w[2]);
  if (cmd == "app" && w[1] == "set") return appSet(w[2], values, prompt);
  if (cmd == "app") return appNew(w.size() == 3 ? w[2] : std::string(), values, prompt, doc);
  if (cmd == "node") return nodeEdit(w[1], w[2], w[3], values, prompt);
  if (cmd == "options") return options(w[1], values, prompt);
  if (cmd == "accepted-host") return acceptedHost(w[1], w[2], values, prompt);
  if (cmd == "shares") return shares();
  return globalAsa(w[1]);
}
