// The application commands, the command-enabling table, the help requests
// and the registry helpers.
#include "admin/helmdesk/core/AppCommands.h"

#include "admin/helmdesk/core/CommandTable.h"
#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/tests/HelmTestSupport.h"
#include "platform/msgsink/msgsink.h"

namespace {
using namespace helmtest;
using helm::CAppCommands;
using helm::CHelmdeskDoc;

// The web application calls as a script.
struct WEBAPP_SCRIPT_T {
  std::vector<std::string> calls;
  int stopFailures = 0;  // failing stops before one succeeds
};
// The fixture does not reset this script, so a test that uses it has to clear it with webapp() =
// {}.
WEBAPP_SCRIPT_T& webapp() {
  static WEBAPP_SCRIPT_T s;
  return s;
}
// The entries are positional, start before stop. The functions take no context, which is why the
// script is static.
const helm::HELM_WEBAPP_T SCRIPTED_WEBAPP{
    [](const char* name) -> int32_t {
      webapp().calls.push_back(std::string("start ") + name);
      return 0;  // ignored
    },
    [](const char* name) -> int32_t {
      webapp().calls.push_back(std::string("stop ") + name);
      if (webapp().stopFailures > 0) {
        --webapp().stopFailures;
        // Zero stands for a failed stop. With stopFailures at 2 the first two calls answer 0 and
        // the third answers 1.
        return 0;
      }
      return 1;
    },
};
const char STOP_ERROR[] = "There was an error stopping the Web Application, one or more sessions appear unresponsive.";

// Disable counts only when it holds exactly four bytes that are not all zero, and the registry
// type is not considered. The binary bytes 0, 0, 1, 0 therefore disable the application, while two
// or five bytes leave it enabled.
TEST_F(HelmTest, IsAppEnabledReadsDisableAsFourNonzeroBytes) {
  struct CASE_T {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    bool enabled;
  };
  const CASE_T cases[] = {
      {"DWORD 1", REG_DWORD, {1, 0, 0, 0}, false},
      {"DWORD 0", REG_DWORD, {0, 0, 0, 0}, true},
      {"four binary bytes", REG_BINARY, {0, 0, 1, 0}, false},
      {"two bytes", REG_BINARY, {1, 0}, true},
      {"five bytes", REG_BINARY, {1, 0, 0, 0, 0}, true},
  };
  // Neither a missing key nor a missing value disables an application.
  EXPECT_TRUE(helm::IsAppEnabled("Missing"));
  createKey(appKey("Plain"));
  EXPECT_TRUE(helm::IsAppEnabled("Plain"));
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, appKey("Shop").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr), 0);
    // Each case replaces the same value, so type and length change along with the data and nothing
    // of the case before remains.
    RegSetValueExA(k, "Disable", 0, c.type, c.data.data(), DWORD(c.data.size()));
    RegCloseKey(k);
    EXPECT_EQ(helm::IsAppEnabled("Shop"), c.enabled);
  }
}

TEST_F(HelmTest, StopOffersRetryUntilTheApplicationStopsOrTheUserGivesUp) {
  CHelmdeskDoc doc(prompt, scriptedScm());
  CAppCommands apps(doc, SCRIPTED_WEBAPP);
  webapp() = {};
  apps.StopSelectedApp();  // no current application: nothing
  apps.StartSelectedApp();
  EXPECT_TRUE(webapp().calls.empty());

  doc.SetCurrentApp("Shop");
  webapp().stopFailures = 2;
  // Two failures meet two Retry answers: stop fails, asks, fails, asks and then succeeds, which
  // makes three calls and two questions.
  prompt.answers = {IDRETRY, IDRETRY};
  EXPECT_TRUE(apps.StopSelectedApp());
  EXPECT_EQ(webapp().calls, (std::vector<std::string>{"stop Shop", "stop Shop", "stop Shop"}));
  ASSERT_EQ(prompt.asked.size(), 2u);
  EXPECT_EQ(prompt.asked[0].text, STOP_ERROR);
  EXPECT_EQ(prompt.asked[0].caption, "Error stopping Web Application");
  EXPECT_EQ(prompt.asked[0].style, uint32_t(MB_RETRYCANCEL));

  webapp() = {};
  prompt.asked.clear();
  // The answers are used up by now, so the recording prompt gives IDCANCEL to a retry box and the
  // first failure ends the command.
  webapp().stopFailures = 5;
  EXPECT_FALSE(apps.StopSelectedApp());  // Cancel
  EXPECT_EQ(webapp().calls.size(), 1u);
  EXPECT_EQ(prompt.asked.size(), 1u);

  // Restart: stop, then start whatever the start answers.
  webapp() = {};
  EXPECT_TRUE(apps.RestartSelectedApp());
  EXPECT_EQ(webapp().calls, (std::vector<std::string>{"stop Shop", "start Shop"}));
}

TEST_F(HelmTest, MissingWebApplicationCallsAreSaidAndNothingCountsAsDone) {
  CHelmdeskDoc doc(prompt, scriptedScm());
  // Both pointers are null, so the commands must test them before calling.
  const helm::HELM_WEBAPP_T none{nullptr, nullptr};
  CAppCommands apps(doc, none);
  doc.SetCurrentApp("Shop");
  struct CASE_T {
    const char* what;
    // A pointer to member lets one loop run the three commands under the same checks.
    bool (CAppCommands::*command)();
  };
  const CASE_T cases[] = {{"start", &CAppCommands::StartSelectedApp},
                          {"stop", &CAppCommands::StopSelectedApp},
                          {"restart", &CAppCommands::RestartSelectedApp}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    prompt.asked.clear();
    // Queued so that a command that did offer a retry would go round again and ask more than once.
    prompt.answers = {IDRETRY, IDRETRY};  // no Retry is offered
    EXPECT_FALSE((apps.*c.command)());
    // Restart covers a stop and a start, yet it too gives a single message.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, helm::WEBAPP_CALLS_MISSING);
    EXPECT_EQ(prompt.asked[0].caption, helm::TITLE);
  }
}

TEST_F(HelmTest, DeleteAsksAndRemovesEveryLevelOrSaysItFailed) {
  // The nodes make a tree of three levels: Shop, Nodes and the address. A plain registry delete
  // refuses a key that has subkeys, so the command has to work from the bottom up.
  createKey(appKey("Shop") + "\\Nodes\\10.0.0.1");
  createKey(appKey("Shop") + "\\Nodes\\10.0.0.2");
  setDword(appKey("Shop") + "\\Nodes\\10.0.0.2", "Port", 8000);
  // Begins with the other application's name, to show that a delete goes by the whole key name and
  // not by a prefix.
  createKey(appKey("Shop.Orders"));
  CHelmdeskDoc doc(prompt, scriptedScm());
  CAppCommands apps(doc);
  int updates = 0;
  doc.onUpdate = [&] { ++updates; };

  // No: nothing is deleted, nothing refreshed.
  EXPECT_FALSE(apps.DeleteSelectedApp("Shop"));
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text, "Are you sure you want to delete the Web Application configuration 'Shop'?");
  EXPECT_EQ(prompt.asked[0].caption, helm::ADMIN_CAPTION);
  // MB_DEFBUTTON2 makes No the default button, so pressing Enter by habit deletes nothing.
  EXPECT_EQ(prompt.asked[0].style, uint32_t(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_TRUE(keyExists(appKey("Shop") + "\\Nodes\\10.0.0.2"));
  EXPECT_EQ(updates, 0);

  prompt.answers = {IDYES};
  EXPECT_TRUE(apps.DeleteSelectedApp("Shop"));
  EXPECT_FALSE(keyExists(appKey("Shop")));
  EXPECT_TRUE(keyExists(appKey("Shop.Orders")));
  EXPECT_EQ(doc.GetApplicationList(), std::vector<std::string>{"Shop.Orders"});
  EXPECT_EQ(updates, 1);

  // A name that is not there: the failure is said, the list refreshed.
  prompt.asked.clear();
  prompt.answers = {IDYES};
  EXPECT_FALSE(apps.DeleteSelectedApp("Gone"));
  // The first entry is the confirmation and the second is the failure message.
  ASSERT_EQ(prompt.asked.size(), 2u);
  EXPECT_EQ(prompt.asked[1].text, "Failed to delete Web Application");
  EXPECT_EQ(prompt.asked[1].caption, helm::TITLE);
  EXPECT_EQ(updates, 2);
}

TEST_F(HelmTest, RegDeleteKeyRecursiveLeavesTheSiblingsAndReportsAMissingKey) {
  // Key a has a deep branch and a bare one, while ab merely shares its first letter and must
  // survive.
  createKey("SOFTWARE\\T\\a\\b\\c");
  createKey("SOFTWARE\\T\\a\\d");
  createKey("SOFTWARE\\T\\ab");
  HKEY t = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", 0, KEY_ALL_ACCESS, &t), 0);
  EXPECT_EQ(helm::RegDeleteKeyRecursive(t, "a"), LSTATUS(ERROR_SUCCESS));
  // The second delete finds nothing and must say so instead of reporting success.
  EXPECT_EQ(helm::RegDeleteKeyRecursive(t, "a"), LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(t);
  EXPECT_FALSE(keyExists("SOFTWARE\\T\\a"));
  EXPECT_TRUE(keyExists("SOFTWARE\\T\\ab"));
}

// Needs no fixture, since the state is worked out from the command and the context alone.
TEST(HelmCommands, TheEnablingTable) {
  struct CASE_T {
    uint32_t command;
    helm::COMMAND_CONTEXT_T context;  // running, app, enabled, selected, kind, terminate
    bool enabled;
    const char* reason;
  };
  using namespace helm;
  // Starting an application wants the service running and the application disabled, and stopping
  // one wants both on. Deleting needs just an application and works with the service stopped.
  // Clearing events is allowed with kind 4 and refused with kind 2, and ending a session hangs on
  // the last flag. An unknown command is refused rather than ignored.
  const CASE_T cases[] = {
      {CMD_START_SERVICE, {false, false, false, false, 0, false}, true, ""},
      {CMD_START_SERVICE, {true, false, false, false, 0, false}, false, "the service is running"},
      {CMD_STOP_SERVICE, {false, true, true, true, 1, false}, false, "the service is stopped"},
      {CMD_RESTART_SERVICE, {true, false, false, false, 0, false}, true, ""},
      {CMD_START_APP, {true, true, false, true, 1, false}, true, ""},
      {CMD_START_APP, {true, true, true, true, 1, false}, false, "the application is enabled"},
      {CMD_START_APP, {false, true, false, true, 1, false}, false, "the service is stopped"},
      {CMD_STOP_APP, {true, true, true, true, 1, false}, true, ""},
      {CMD_STOP_APP, {true, true, false, true, 1, false}, false, "the application is disabled"},
      {CMD_RESTART_APP, {true, false, true, false, 0, false}, false, "no application"},
      {CMD_DELETE_APP, {false, true, true, true, 2, false}, true, ""},
      {CMD_DELETE_APP, {true, false, true, false, 0, false}, false, "no application"},
      {CMD_CLEAR_EVENTS, {true, true, true, true, 4, false}, true, ""},
      {CMD_CLEAR_EVENTS, {true, true, true, true, 2, false}, false, "the event log is not shown"},
      {CMD_CLEAR_EVENTS, {false, true, true, true, 4, false}, false, "the service is stopped"},
      {CMD_TERMINATE_SESSION, {true, true, true, true, 2, true}, true, ""},
      {CMD_TERMINATE_SESSION, {true, true, true, true, 2, false}, false, "no session"},
      {CMD_REFRESH, {false, false, false, false, 0, false}, true, ""},
      {CMD_PROPERTIES, {false, false, false, false, 0, false}, true, ""},
      {CMD_HELP_CONTENTS, {false, false, false, false, 0, false}, true, ""},
      {12345, {true, true, true, true, 1, true}, false, "unknown command"},
  };
  for (const CASE_T& c : cases) {
    COMMAND_STATE_T s = helmCommandState(c.command, c.context);
    EXPECT_EQ(s.enabled, c.enabled) << c.command;
    // Compared by content, and a null pointer would fail against an empty text, so an enabled
    // command must still carry a string.
    EXPECT_STREQ(s.reason, c.reason) << c.command;
  }
}

TEST_F(HelmTest, HelpRecordsBothRequestsWithTheProductDirectory) {
  platMessageSetEcho(false);
  // The message log outlives a single test, so it is emptied first to count this test's requests
  // alone, and emptied again at the end.
  platMessageLogClear();
  // Asked before VMXRootDir exists, so the expected path is the relative Help\VisualMorvex.chm.
  // The later request finds the value, which shows that the directory is read anew each time.
  helm::ShowHelpTopic("/General_Properties.htm");
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, helm::DEFAULTS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  const char root[] = "C:\\Morvex\\";
  // sizeof counts the closing zero, which belongs to REG_SZ data. The directory ends in a
  // backslash, and the expected path has just one before Help.
  RegSetValueExA(k, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root), sizeof root);
  RegCloseKey(k);
  helm::ShowHelpContents();
  std::vector<std::string> got;
  for (const MSG_SINK_ENTRY_T& e : platMessageLog()) got.push_back(e.caption + ": " + e.text);
  EXPECT_EQ(got, (std::vector<std::string>{"Help: Help\\VisualMorvex.chm",
                                           "Help: Administrator.chm::/General_Properties.htm",
                                           "Help: C:\\Morvex\\Help\\VisualMorvex.chm", "Help: Administrator.chm"}));
  platMessageLogClear();
  platMessageSetEcho(true);
  // Topics are matched with regard to case, so the same name in small letters is unknown.
  EXPECT_TRUE(helm::helmKnownTopic("/Server_Properties.htm"));
  EXPECT_FALSE(helm::helmKnownTopic("/server_properties.htm"));
}

TEST_F(HelmTest, TheCurrentOleDateIsTheLocalWallClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  // OLE dates count days from 30 December 1899, which makes 1 January 1970 day 25569. One day and
  // six hours later is 25570.25.
  platWallClockSetManual(true, 86400 + 6 * 3600);  // 2 January 1970, 6:00
  EXPECT_DOUBLE_EQ(helm::CurrentOleDate(), 25570.25);
  // EST5 lies five hours behind UTC and has no summer time, so the same instant reads 5/24 of a
  // day less.
  setenv("TZ", "EST5", 1);
  // A changed TZ is sure to reach the C library's local time only through tzset.
  tzset();
  EXPECT_DOUBLE_EQ(helm::CurrentOleDate(), 25570.25 - 5.0 / 24);
  // The fixture does not put TZ back, so the test does it; the manual wall clock is left to
  // TearDown.
  unsetenv("TZ");
  tzset();
}
}  // namespace
