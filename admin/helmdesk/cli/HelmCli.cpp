/*
 * Runs the helmctl command line: it parses options and words, checks the whole command before
 * touching the registry or COM, then carries it out through the same document, list and command
 * objects that the core offers. Commands pick an application in the document first and ask the
 * shared command table whether the action is available, so the selection has to precede that
 * question. The core's message boxes are answered by a prompt object, whose count of shown
 * messages also serves to detect failures. Commands that keep records, such as those with option
 * values, are handed to helper functions that get the first look at every command.
 */
#include "admin/helmdesk/cli/HelmCli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "admin/helmdesk/cli/HelmRecords.h"
#include "admin/helmdesk/core/AppCommands.h"
#include "admin/helmdesk/core/CHelmdeskDoc.h"
#include "admin/helmdesk/core/CStatList.h"
#include "admin/helmdesk/core/CommandTable.h"
#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/HelmMetabase.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/com/comclass.h"
#include "platform/msgsink/msgsink.h"
#include "platform/wintypes/winerror.h"

// Printed on stdout for --help and on stderr after a wrong command line. The forms listed here
// have to agree with what validCommand and the record commands accept.
const char HELMCTL_USAGE_TEXT[] =
    "usage: helmctl [--yes] [--retry N] COMMAND ...\n"
    "  apps\n"
    "  service status|start|stop|restart\n"
    "  app start|stop|restart|delete NAME\n"
    "  stats NAME\n"
    "  sessions|processes|events NAME [--sort COLUMN [--desc]]\n"
    "  terminate NAME SESSION\n"
    "  clear-events NAME\n"
    "  refresh-interval\n"
    "  help [TOPIC]\n"
    "  app show NAME\n"
    "  app set NAME [--program P] [--parameters T] [--log-file F] [--log-access 0|1]\n"
    "      [--max-log-entries N] [--disable 0|1] [--mode local|master|slave] [POOL]\n"
    "  app new [NAME] [--mode local|master|slave] [--node ADDRESS[:PORT[:WEIGHT]]]...\n"
    "      [--program P] [--parameters T] [--log-file F] [--log-access 0|1]\n"
    "      [--max-log-entries N] [POOL] [--share-name S] [--share-dir D]\n"
    "  node add|edit|remove NAME ADDRESS [--port N] [--weight N] [--address NEW]\n"
    "  options show\n"
    "  options set [--refresh N] [--message-timeout N] [--transaction-timeout N]\n"
    "      [--termination-timeout N] [--max-sessions N] [--slave-node 0|1] [--listen N] [--restrict 0|1]\n"
    "  accepted-host add|edit|remove ADDRESS [--address NEW]\n"
    "  shares\n"
    "  global-asa DIR\n"
    "POOL: [--pool 0|1] [--min-pool N] [--max-pool N]\n"
    "      [--reload-daily TIME | --reload-every HOURS | --reload-never]\n";

namespace {
using namespace helm;

// The command line's answers to the core's questions.
class CCliPrompt final : public IHelmPrompt {
 public:
  // Set by --yes; answers yes/no questions alone, so other kinds of question are not confirmed by
  // it.
  bool yes = false;
  // How many retry/cancel questions may still be answered with retry. The count covers the whole
  // run, not each question.
  int retries = 0;
  int shown = 0;  // messages shown
  int Ask(const std::string& text, const std::string& caption, uint32_t style) override {
    ++shown;
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    // The low four bits of the style select the buttons, the higher ones the icon. MB_OK |
    // MB_ICONEXCLAMATION leaves 0 here and so ends in the default, IDOK.
    switch (style & 0xF) {
      case MB_YESNO: return yes ? IDYES : IDNO;
      case MB_RETRYCANCEL:
        // With --retry 2 the first two such questions are retried and the third is cancelled, so a
        // lasting failure cannot loop forever.
        if (retries > 0) {
          --retries;
          return IDRETRY;
        }
        return IDCANCEL;
      // Cancelled even with --yes.
      case MB_OKCANCEL: return IDCANCEL;
      default: return IDOK;
    }
  }
};

struct OPTIONS_T {
  std::vector<std::string> words;
  std::string sort;
  bool desc = false;
  HELMCTL_VALUES_T values;  // the record commands' options, in order
};

// For commands that are wrong in themselves. An empty reason prints the usage text alone, which is
// what validCommand relies on when it returns false without one.
int usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "helmctl: %s\n", why.c_str());
  std::fputs(HELMCTL_USAGE_TEXT, stderr);
  return HELMCTL_USAGE;
}

// For well-formed commands that the present state does not allow; the exit code is that of a
// failure, not of wrong usage.
int refused(const char* reason) {
  std::fprintf(stderr, "Not available now: %s\n", reason);
  return HELMCTL_FAILED;
}

// Compares without regard to case, so --sort accepts a column title in any spelling. The casts
// matter: tolower is undefined for a negative char.
bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A name that can be a registry subkey of the applications' key.
bool validName(const std::string& name) {
  // A backslash separates registry keys, so a name with one would reach a deeper key; 255
  // characters is the limit for a key name.
  return !name.empty() && name.size() <= 255 && name.find('\\') == std::string::npos;
}

// A cell as one field of a line: the texts come from the server and its
// clients, so a tab, a line end or another control character in them is
// written as an escape (and the backslash itself doubled), never raw.
std::string field(const std::string& text) {
  std::string out;
  for (char c : text) {
    // As a plain char, a byte from 0x80 up may be negative and would count as less than 0x20.
    // Unsigned, such bytes pass through unchanged and multi-byte text stays whole.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      // The byte 0x1B becomes the four characters \x1B; with the NUL that needs 5 of the 8 bytes.
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else out += c;
  }
  return out;
}

void printRows(const CStatList& list) {
  std::string line;
  // The titles come from the program's own column table and are written as they are, while the
  // cells below pass through field. One row thus stays one line with a fixed number of tabs.
  for (size_t i = 0; i < list.Columns().size(); ++i) line += (i ? "\t" : "") + list.Columns()[i].title;
  std::printf("%s\n", line.c_str());
  for (const ROW_T& r : list.Rows()) {
    line.clear();
    for (size_t i = 0; i < r.cells.size(); ++i) line += (i ? "\t" : "") + field(r.cells[i]);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

class CHelmCli {
 public:
  // The options are kept by reference and must outlive this object. The prompt goes to the
  // document, and the document to the list and the commands.
  explicit CHelmCli(const OPTIONS_T& o) : opts_(o), doc_(prompt_), list_(doc_), apps_(doc_) {}
  CCliPrompt& prompt() { return prompt_; }

  int run() {
    const std::vector<std::string>& w = opts_.words;
    // There is at least one word, as helmctlRun turns an empty list away before it gets here.
    const std::string& cmd = w[0];
    // Without the application list no other command could do its work; help and the refresh
    // interval do not need it.
    if (doc_.LoadError() != ERROR_SUCCESS && cmd != "help" && cmd != "refresh-interval") {
      prompt_.Ask("The Web Applications cannot be read from the registry: " + helmErrorText(DWORD(doc_.LoadError())),
                  TITLE, MB_OK | MB_ICONEXCLAMATION);
      return HELMCTL_FAILED;
    }
    // validCommand has already reported the reason for a bad record command, so it is of no use
    // here.
    std::string ignored;
    // Tested first because record commands share their first word with others: "app show NAME" has
    // three words too and would otherwise end in app, which does not know "show".
    if (helmctlRecordCheck(w, opts_.values, &ignored) == 1) return helmctlRecordRun(w, opts_.values, prompt_, doc_);
    if (cmd == "apps" && w.size() == 1) return apps();
    if (cmd == "service" && w.size() == 2) return service(w[1]);
    if (cmd == "app" && w.size() == 3) return app(w[1], w[2]);
    if (cmd == "stats" && w.size() == 2) return showList(w[1], VIEW_STATISTICS);
    if (cmd == "sessions" && w.size() == 2) return showList(w[1], VIEW_SESSIONS);
    if (cmd == "processes" && w.size() == 2) return showList(w[1], VIEW_PROCESSES);
    if (cmd == "events" && w.size() == 2) return showList(w[1], VIEW_EVENT_LOG);
    if (cmd == "terminate" && w.size() == 3) return terminate(w[1], w[2]);
    if (cmd == "clear-events" && w.size() == 2) return clearEvents(w[1]);
    if (cmd == "refresh-interval" && w.size() == 1) {
      std::printf("%u\n", CStatList::ReadRefreshInterval());
      return HELMCTL_OK;
    }
    if (cmd == "help" && w.size() <= 2) return help(w.size() == 2 ? w[1] : std::string());
    return usage();
  }

 private:
  bool configured(const std::string& name) const {
    const auto& list = doc_.GetApplicationList();
    // The comparison is exact, so a name in another case does not count as configured.
    return std::find(list.begin(), list.end(), name) != list.end();
  }
  // The selection of a configured application (none for another name).
  void select(const std::string& name, uint32_t kind) {
    // An unknown name clears the selection and the view. The callers then need no check of their
    // own for it: an empty current application is what state and fill look at.
    doc_.SetCurrentApp(configured(name) ? name : std::string());
    doc_.SetViewKind(doc_.GetCurrentApp().empty() ? VIEW_NONE : kind);
  }
  COMMAND_STATE_T state(uint32_t command) {
    std::string app = doc_.GetCurrentApp();
    // Gathers the present state for the shared command table. It reads the document's selection
    // and the list's selected row, so both must be set before the call. IsAppEnabled is not asked
    // when no application is selected.
    COMMAND_CONTEXT_T c{doc_.IsServiceRunning(), !app.empty(), !app.empty() && IsAppEnabled(app), !app.empty(),
                        doc_.GetViewKind(), list_.CanTerminateSession()};
    return helmCommandState(command, c);
  }

  int apps() {
    for (const std::string& name : doc_.GetApplicationList())
      std::printf("%s\t%s\n", field(name).c_str(), IsAppEnabled(name) ? "enabled" : "disabled");
    return HELMCTL_OK;
  }

  int service(const std::string& what) {
    if (what == "status") {
      std::printf("%s\n", doc_.IsServiceRunning() ? "running" : "stopped");
      return HELMCTL_OK;
    }
    uint32_t command = what == "start" ? CMD_START_SERVICE : what == "stop" ? CMD_STOP_SERVICE
                       : what == "restart"                  ? CMD_RESTART_SERVICE
                                                            : 0;
    // Zero marks a word that matched none of the verbs.
    if (!command) return usage();
    COMMAND_STATE_T s = state(command);
    if (!s.enabled) return refused(s.reason);
    // A restart is a stop followed by a start. The result of the stop is not looked at; for a
    // restart the start decides, for a stop the service's state is asked afterwards.
    if (command != CMD_START_SERVICE) doc_.StopServerService();
    if (command == CMD_STOP_SERVICE) return doc_.IsServiceRunning() ? HELMCTL_FAILED : HELMCTL_OK;
    if (doc_.StartServerService()) return HELMCTL_OK;
    // A failed first start is reported through the prompt, a failed restart by a plain line; both
    // end with the same exit code.
    if (command == CMD_START_SERVICE)
      prompt_.Ask("There was an error starting the service.\nPlease see the Windows event log for further information.",
                  "Error starting Visual Morvex Web Application Server service", MB_OK | MB_ICONEXCLAMATION);
    else
      std::fprintf(stderr, "helmctl: the service did not start again\n");
    return HELMCTL_FAILED;
  }

  int app(const std::string& what, const std::string& name) {
    uint32_t command = what == "start" ? CMD_START_APP : what == "stop" ? CMD_STOP_APP
                       : what == "restart"                  ? CMD_RESTART_APP
                       : what == "delete"                   ? CMD_DELETE_APP
                                                            : 0;
    if (!command) return usage();
    // The selection comes before the state, which is computed from it. With an unknown name the
    // command table sees no application.
    select(name, VIEW_STATISTICS);
    COMMAND_STATE_T s = state(command);
    if (!s.enabled) return refused(s.reason);
    switch (command) {
      case CMD_START_APP: return apps_.StartSelectedApp() ? HELMCTL_OK : HELMCTL_FAILED;
      case CMD_STOP_APP: return apps_.StopSelectedApp() ? HELMCTL_OK : HELMCTL_FAILED;
      case CMD_RESTART_APP: return apps_.RestartSelectedApp() ? HELMCTL_OK : HELMCTL_FAILED;
      // Delete is the one command left here, since a word without a command has returned above.
      default: return apps_.DeleteSelectedApp(name) ? HELMCTL_OK : HELMCTL_FAILED;
    }
  }

  // The list of `kind` for the application, refreshed as an update does.
  int fill(const std::string& name, uint32_t kind) {
    // Returns -1 once the list is filled. Any other value is an exit code with its message already
    // printed, and the callers pass it on at once; this works because exit codes are not negative.
    select(name, kind);
    if (doc_.GetCurrentApp().empty()) return refused("no application");
    if (!doc_.IsServiceRunning()) return refused("the service is stopped");
    // Asked after the service check, because the statistics come from the running server.
    if (!doc_.GetStatInfo()) {
      std::fprintf(stderr, "helmctl: the server's statistics object cannot be created\n");
      return HELMCTL_FAILED;
    }
    list_.InitialUpdate(nullptr);
    // The update itself returns nothing here, so a failed call is found by the list's failure
    // count.
    if (list_.Failures()) {
      std::fprintf(stderr, "helmctl: the server's statistics call failed\n");
      return HELMCTL_FAILED;
    }
    return -1;
  }

  int showList(const std::string& name, uint32_t kind) {
    int rc = fill(name, kind);
    if (rc >= 0) return rc;
    if (!opts_.sort.empty()) {
      // validCommand has checked the title against the same kind of column set, so a match is
      // expected; column 0 is the fallback.
      int column = 0;
      for (size_t i = 0; i < list_.Columns().size(); ++i)
        if (sameText(list_.Columns()[i].title, opts_.sort)) column = int(i);
      list_.ColumnClick(column);
      // Sorting goes through the list's own column clicks. The first click picks the column; if
      // the direction it leaves differs from --desc, a second click on the same column turns it
      // round.
      if (list_.SortDescending(list_.ColumnSet()) != opts_.desc) list_.ColumnClick(column);
    }
    printRows(list_);
    return HELMCTL_OK;
  }

  int terminate(const std::string& name, const std::string& session) {
    int rc = fill(name, VIEW_SESSIONS);
    if (rc >= 0) return rc;
    // The session id is the first cell of a row. If nothing matches, no row is selected and the
    // state below decides.
    for (size_t i = 0; i < list_.Rows().size(); ++i)
      if (list_.Rows()[i].cells[0] == session) list_.SelectRow(int(i));
    COMMAND_STATE_T s = state(CMD_TERMINATE_SESSION);
    if (!s.enabled) return refused(("no session '" + session + "'").c_str());
    // The call gives no result, so a message shown while it runs counts as failure: with 0 before
    // and 1 after, the command returns HELMCTL_FAILED.
    int before = prompt_.shown;
    list_.TerminateSelectedSession();
    return prompt_.shown == before ? HELMCTL_OK : HELMCTL_FAILED;
  }

  int clearEvents(const std::string& name) {
    select(name, VIEW_EVENT_LOG);
    if (doc_.GetCurrentApp().empty()) return refused("no application");
    // Asked before fill, so a refused command makes no call to the server.
    COMMAND_STATE_T s = state(CMD_CLEAR_EVENTS);
    if (!s.enabled) return refused(s.reason);
    int rc = fill(name, VIEW_EVENT_LOG);
    if (rc >= 0) return rc;
    int before = prompt_.shown;
    list_.ClearEventLog();
    // Clearing can fail with a message or just raise the failure count, so both are tested.
    return prompt_.shown == before && !list_.Failures() ? HELMCTL_OK : HELMCTL_FAILED;
  }

  int help(const std::string& topic) {
    ShowHelpTopic(topic);
    return HELMCTL_OK;
  }

  const OPTIONS_T& opts_;
  // Members are built in the order of declaration, so the prompt exists before the document that
  // takes it, and the document before the list and the commands. Destruction runs the other way;
  // keep this order.
  CCliPrompt prompt_;
  CHelmdeskDoc doc_;
  CStatList list_;
  CAppCommands apps_;
};
// Whether the words make a command this program knows, with valid names,
// sort column and help topic; the reason when not.
bool validCommand(const OPTIONS_T& o, std::string* why) {
  const std::vector<std::string>& w = o.words;
  const std::string& cmd = w[0];
  size_t n = w.size();
  // A negative result means that this is no record command and the checks below apply. 1 accepts
  // it, and 0 refuses it with the reason in why.
  int record = helmctlRecordCheck(w, o.values, why);
  if (record >= 0) return record == 1;
  // Options of the record commands are collected before the command is known, so a stray one is
  // caught here. The first is named.
  if (!o.values.empty()) {
    *why = o.values[0].first + " is not an option of " + cmd;
    return false;
  }
  auto named = [&](size_t count) {
    if (n != count) return false;
    // The name is the third word of "app stop Shop" but the second of "terminate Shop S1", though
    // both have three words; hence the test on the command.
    if (!validName(w[count == 3 && cmd == "app" ? 2 : 1])) {
      *why = "not an application name: '" + w[count == 3 && cmd == "app" ? 2 : 1] + "'";
      return false;
    }
    return true;
  };
  bool listed = cmd == "sessions" || cmd == "processes" || cmd == "events";
  if (!o.sort.empty() && !listed) {
    *why = "--sort is for sessions, processes and events";
    return false;
  }
  // If the name is bad, named has set the reason and control falls to the line after this block,
  // which repeats the test and returns false.
  if (listed && named(2) && !o.sort.empty()) {
    uint32_t set = cmd == "sessions" ? SET_SESSIONS : cmd == "processes" ? SET_PROCESSES : SET_EVENT_LOG;
    // The title is looked up in the static column set, so a wrong column is refused before the
    // server is asked for a single row.
    for (const COLUMN_T& c : helmColumnSet(set))
      if (sameText(c.title, o.sort)) return true;
    *why = "no column '" + o.sort + "'";
    return false;
  }
  if (listed) return named(2);
  if (cmd == "apps" || cmd == "refresh-interval") return n == 1;
  if (cmd == "service")
    return n == 2 && (w[1] == "status" || w[1] == "start" || w[1] == "stop" || w[1] == "restart");
  if (cmd == "app")
    return n == 3 && (w[1] == "start" || w[1] == "stop" || w[1] == "restart" || w[1] == "delete") && named(3);
  if (cmd == "stats" || cmd == "clear-events") return named(2);
  if (cmd == "terminate") return named(3) && !w[2].empty();
  if (cmd == "help") {
    if (n == 1) return true;
    if (n == 2 && helmKnownTopic(w[1])) return true;
    if (n == 2) {
      *why = "no help topic '" + w[1] + "'; the topics:";
      // The list of topics becomes part of the reason, one on each line, and is printed ahead of
      // the usage text.
      for (const HELP_TOPIC_T& t : HELP_TOPICS) *why += std::string("\n  ") + t.topic;
    }
    return false;
  }
  return false;
}
}  // namespace

int helmctlRun(const std::vector<std::string>& args) {
  OPTIONS_T o;
  bool yes = false;
  int retries = 0;
  // Options may stand before, between or after the words. The words keep their order, and that
  // order alone decides their meaning.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes") yes = true;
    else if (a == "--desc") o.desc = true;
    else if (a == "--retry" || a == "--sort") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      // The next argument is taken whatever it looks like: "--sort --yes" looks for a column
      // called --yes and does not set the flag.
      const std::string& v = args[++i];
      if (a == "--sort") o.sort = v;
      else {
        // At most six digits, so atoi stays within an int: the largest count is 999999. A sign is
        // refused as well.
        if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
          return usage("--retry needs a count");
        retries = std::atoi(v.c_str());
      }
    } else if (bool takes = false; helmctlRecordOption(a, &takes)) {
      if (takes && i + 1 >= args.size()) return usage(a + " needs a value");
      // An option without a value is stored with an empty text, so that the pairs stay in the
      // order of the command line.
      o.values.emplace_back(a, takes ? args[++i] : std::string());
    } else if (a == "--help" || a == "-h") {
      std::fputs(HELMCTL_USAGE_TEXT, stdout);
      return HELMCTL_OK;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') return usage("unknown option " + a);
    else o.words.push_back(a);
  }
  if (o.words.empty()) return usage();
  if (o.desc && o.sort.empty()) return usage("--desc needs --sort");
  std::string why;
  // From here on the command is known to be well formed, and nothing outside the program has been
  // touched before this point.
  if (!validCommand(o, &why)) return usage(why);
  // S_FALSE, given when COM was already initialised on this thread, counts as success too and
  // needs its own CoUninitialize.
  bool com = SUCCEEDED(CoInitialize(nullptr));
  int rc;
  // The web server's administration objects, for the commands that use them.
  bool web = o.words[0] == "shares" || (o.words[0] == "app" && o.words.size() > 1 && o.words[1] == "new");
  if (web) CreateMetabaseObjects();
  {
    // The block ends the life of cli, with its document and the objects that holds, before the
    // administration objects and COM are released below.
    CHelmCli cli(o);
    cli.prompt().yes = yes;
    cli.prompt().retries = retries;
    rc = cli.run();
  }
  if (web) ReleaseMetabaseObjects();
  if (com) CoUninitialize();
  return rc;
}
