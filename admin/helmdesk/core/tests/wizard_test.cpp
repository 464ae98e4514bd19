// The new-application wizard as a model: the page sequence and buttons,
// each page's checks and texts, the proposals, and the record it writes.
#include <fstream>

#include "HalyardServer/config/CHalyardConfig.h"
#include "admin/helmdesk/core/CAppWizard.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "admin/helmdesk/core/NewApplication.h"
#include "admin/helmdesk/core/tests/HelmTestSupport.h"

using namespace helm;
using helmtest::HelmTest;
namespace fs = std::filesystem;

namespace {
// Drives the wizard without any window: a test sets the public fields as the page's controls
// would, then calls Next, Back or Finish with the scripted prompt and looks at the page, the
// fields and the messages asked.
class Wizard : public HelmTest {
 protected:
  CAppWizard w;
  void SetUp() override {
    HelmTest::SetUp();
    // Gives the wizard an empty list of shares, so that no name or directory counts as existing
    // unless a test supplies it.
    w.SetExistingShares({});
  }
  std::string lastText() const { return prompt.asked.empty() ? std::string() : prompt.asked.back().text; }
  // Next, expecting to stay with `text`.
  void refused(const std::string& text) {
    // Page and message count are taken before the call, so the helper proves that the page did not
    // change and that exactly one message appeared. It serves for questions too, as long as the
    // test has queued no IDYES: the unanswered question keeps the wizard on its page.
    int page = w.Page();
    size_t before = prompt.asked.size();
    EXPECT_FALSE(w.Next(prompt));
    EXPECT_EQ(w.Page(), page);
    ASSERT_EQ(prompt.asked.size(), before + 1);
    EXPECT_EQ(lastText(), text);
  }
  // Makes a real directory under the test's own folder, since the share page checks that the
  // location exists.
  std::string share(const std::string& name) {
    fs::create_directories(dir / name);
    return (dir / name).string();
  }
};
}  // namespace

TEST_F(Wizard, PageSequenceAndButtonsByConfigurationType) {
  // A master gets the slave nodes page in addition; a slave has neither the pool page nor the web
  // share page.
  const struct {
    int type;
    std::vector<int> pages;
  } cases[] = {
      {MODE_LOCAL, {WIZ_CONFIG_TYPE, WIZ_PROGRAM, WIZ_PROCESS_POOL, WIZ_WEB_SHARE, WIZ_FINISH}},
      {MODE_MASTER, {WIZ_CONFIG_TYPE, WIZ_SLAVE_NODES, WIZ_PROGRAM, WIZ_PROCESS_POOL, WIZ_WEB_SHARE, WIZ_FINISH}},
      {MODE_SLAVE, {WIZ_CONFIG_TYPE, WIZ_PROGRAM, WIZ_FINISH}},
  };
  std::string web = share("web");
  for (const auto& c : cases) {
    CAppWizard x;
    x.SetExistingShares({});
    x.m_configType = c.type;
    // Only the master's nodes page needs this entry, but it does no harm to the other types.
    x.m_slaveNodes.m_nodes.push_back({"10.0.0.1", 8000, 1});
    std::vector<int> seen{x.Page()};
    EXPECT_EQ(x.Buttons(), uint32_t(WIZ_NEXT));
    while (x.Page() != WIZ_FINISH) {
      // Filled in on arrival and not before the loop, because coming to this page clears the
      // program for a master and the log file for a slave.
      if (x.Page() == WIZ_PROGRAM) {
        x.m_programPath = "prog";
        x.m_logFile = "log";
      }
      if (x.Page() == WIZ_WEB_SHARE) {
        x.m_shareName = "s";
        x.m_shareDirectory = web;
        // The directory is not the standard one for the program "prog", so the page asks, and the
        // queued answer lets Next go on.
        prompt.answers.push_back(IDYES);
      }
      ASSERT_TRUE(x.Next(prompt)) << c.type << " at " << x.Page() << ": " << lastText();
      seen.push_back(x.Page());
      EXPECT_EQ(x.Buttons(), x.Page() == WIZ_FINISH ? uint32_t(WIZ_BACK | WIZ_FINISH_BUTTON) : uint32_t(WIZ_BACK | WIZ_NEXT));
    }
    EXPECT_EQ(seen, c.pages) << c.type;
    EXPECT_FALSE(x.Next(prompt)) << "the last page finishes";
    // Starts from the last page, which the refused Next has not left. Back returns false on the
    // first page, which ends the loop, and the reversed walk must equal the way forward.
    std::vector<int> back{x.Page()};
    while (x.Back()) back.push_back(x.Page());
    EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), c.pages) << c.type;
  }
}

TEST_F(Wizard, TheChecksOfTheProgramNodesAndPoolPages) {
  // A program typed on a local visit of the program page...
  ASSERT_TRUE(w.Next(prompt));
  // Typed for a local application, then the type is changed behind it. The test follows what
  // becomes of this value.
  w.m_programPath = "C:\\x.exe";
  w.m_programParameters = "-p";
  ASSERT_TRUE(w.Back());
  w.m_configType = MODE_MASTER;
  ASSERT_TRUE(w.Next(prompt));
  refused("Please specify at least one slave node.");
  ASSERT_TRUE(w.m_slaveNodes.Add({"10.0.0.1", 8000, 1}, prompt));
  ASSERT_TRUE(w.Next(prompt));
  // ...is cleared for a master, which needs no program but a log file.
  EXPECT_EQ(w.m_programPath, "");
  // The complaint is about the log file although the program is empty too, so the program check
  // does not apply to a master.
  refused("Please specify the log file.");
  // Back to local: the program stays empty.
  ASSERT_TRUE(w.Back());
  ASSERT_TRUE(w.Back());
  w.m_configType = MODE_LOCAL;
  ASSERT_TRUE(w.Next(prompt));
  EXPECT_EQ(w.Page(), WIZ_PROGRAM);
  EXPECT_EQ(w.m_programPath, "");
  EXPECT_EQ(w.m_programParameters, "");
  refused("Please specify the program file.");
  w.m_programPath = "C:\\Apps\\Orders\\Order.exe";
  // Leaving the program box proposes a log file beside the program, with the extension changed to
  // .log.
  w.ProgramLeft();
  EXPECT_EQ(w.m_logFile, "C:\\Apps\\Orders\\Order.log");
  ASSERT_TRUE(w.Next(prompt));
  w.m_pool.m_useConnectorPool = true;
  w.m_pool.m_reloadMode = RELOAD_EVERY;
  // The hours are kept as the text of the box and matter here because reloading is set to an
  // interval. Empty text and text that is no number are refused with different messages, and the
  // numeric field is set from "6" once the page passes.
  w.m_reloadHoursBox = "";
  refused("Please specify the auto reload interval.");
  w.m_reloadHoursBox = "x";
  refused("Please enter a positive integer.");
  w.m_reloadHoursBox = "6";
  ASSERT_TRUE(w.Next(prompt));
  EXPECT_EQ(w.m_pool.m_reloadHours, 6u);
  // Proposed from the program path: its folder's parent.
  EXPECT_EQ(w.m_shareDirectory, "C:\\Apps\\AppHtml");
  // Values survive going back and forth.
  ASSERT_TRUE(w.Back());
  // Two steps back lead from the web share page over the pool page to the program page.
  ASSERT_TRUE(w.Back());
  EXPECT_EQ(w.m_logFile, "C:\\Apps\\Orders\\Order.log");
  EXPECT_EQ(w.m_programPath, "C:\\Apps\\Orders\\Order.exe");
}

TEST_F(Wizard, ASlaveSummaryAndItsName) {
  w.m_configType = MODE_SLAVE;
  ASSERT_TRUE(w.Next(prompt));
  w.m_programPath = "C:\\p.exe";
  // Set after the page was reached, so only a second arrival can clear it; hence the Back and Next
  // that follow.
  w.m_logFile = "kept?";
  ASSERT_TRUE(w.Back());
  ASSERT_TRUE(w.Next(prompt));
  EXPECT_EQ(w.m_logFile, "") << "a slave's log file is cleared";
  w.ProgramLeft();
  EXPECT_EQ(w.m_logFile, "") << "nothing proposed for a slave";
  ASSERT_TRUE(w.Next(prompt));
  // An empty log file does not stop a slave, and the next page is already the last.
  ASSERT_EQ(w.Page(), WIZ_FINISH);
  CAppWizard::SUMMARY_T s = w.Summary();
  EXPECT_EQ(s.program, "C:\\p.exe");
  EXPECT_EQ(s.logFile, "N/A");
  EXPECT_EQ(s.loadBalancing, "Slave node");
  EXPECT_EQ(s.pooling, "N/A");
  EXPECT_EQ(s.webShare, "N/A");
  // A slave has passed no share page, so there is no name to propose, and Finish insists on one.
  EXPECT_EQ(w.m_appName, "");
  EXPECT_FALSE(w.Finish(prompt));
  EXPECT_EQ(lastText(), "Please specify the application name.");
  w.m_appName = "Node";
  EXPECT_TRUE(w.Finish(prompt));
}

TEST_F(Wizard, StandardDirectoryAndShareProposals) {
  // The file name and its folder are cut off before AppHtml is added. Where only the drive is
  // left, as for C:\Order.exe, the cutting stops there, and an empty program gives an empty
  // proposal.
  const struct {
    const char* program;
    const char* standard;
  } cases[] = {{"C:\\Apps\\Orders\\Programs\\Order.exe", "C:\\Apps\\Orders\\AppHtml"},
               {"C:\\Apps\\Orders\\Order.exe", "C:\\Apps\\AppHtml"},
               {"C:\\Order.exe", "C:\\AppHtml"},
               {"Order.exe", "Order.exe\\AppHtml"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(helmStandardShareDirectory(c.program), c.standard) << c.program;

  std::string web = share("web");
  std::ofstream(dir / "web" / "Global.asa") << "HalyardServerSession.Initialize \"Sales. Or/ders\\\"\n";
  w.m_shareDirectory = web;
  w.ProposeShareNameFromGlobalAsa();
  EXPECT_EQ(w.m_shareName, "SalesOrders");
  // No existing share has this name, so the directory box stays open for editing.
  EXPECT_FALSE(w.m_directoryLocked);
  // An existing share of the name with the same directory is used as it is.
  CAppWizard x;
  x.SetExistingShares({{"SalesOrders", web}});
  x.m_shareDirectory = web;
  x.ProposeShareNameFromGlobalAsa();
  EXPECT_TRUE(x.m_directoryLocked);
  // Selecting locks the box; typing another name unlocks it, keeping the directory.
  CAppWizard y;
  y.SetExistingShares({{"Shop", "/srv/shop"}});
  // The share is found although the case differs from "Shop".
  y.SelectShare("shop");
  EXPECT_EQ(y.m_shareDirectory, "/srv/shop");
  EXPECT_TRUE(y.m_directoryLocked);
  y.TypeShareName("Other");
  EXPECT_FALSE(y.m_directoryLocked);
  EXPECT_EQ(y.m_shareDirectory, "/srv/shop");
  // The application name from the Global.asa, then the share name.
  EXPECT_EQ(w.GetDefaultAppName(), "Sales. Or/ders\\");
  CAppWizard z;
  z.m_shareName = "Plain";
  // With no directory given there is no Global.asa to read, so the share name is the fallback.
  EXPECT_EQ(z.GetDefaultAppName(), "Plain");
}

TEST_F(Wizard, TheWebSharePageChecks) {
  std::string web = share("Web"), other = share("Other");
  std::ofstream(dir / "file") << "x";
  CAppWizard x;
  x.SetExistingShares({{"Orders", web}});
  x.m_programPath = web + "\\bin\\p.exe";
  x.m_logFile = "l";
  ASSERT_TRUE(x.Next(prompt));
  ASSERT_TRUE(x.Next(prompt));
  ASSERT_TRUE(x.Next(prompt));
  ASSERT_EQ(x.Page(), WIZ_WEB_SHARE);
  // Reaching the page fills in proposals; they are emptied so that the checks can be met one after
  // the other, starting with the missing name.
  x.m_shareName.clear();
  x.m_shareDirectory.clear();
  // The helper `refused` works on the fixture's wizard, so the prepared one is copied there with
  // its page and shares.
  w = x;
  refused("Please select an existing web share, or specify the information to create a new web share");
  // From here on the name matches the existing share "Orders" in spite of its case. The message
  // for a wrong location quotes the name as typed.
  w.m_shareName = "orders";
  refused("Please specify the web share location");
  w.m_shareDirectory = (dir / "file").string();
  refused("The specified web share location '" + w.m_shareDirectory +
          "' is not a valid directory. Please specify a valid web share location.");
  w.m_shareDirectory = other;
  refused("The specified web share name 'orders' already exists, but the location specified '" + other +
          "' is different from the existing web share location '" + web +
          "'. Please select an existing web share or specify a new web share with a different name.");
  // The same directory in other letter case is the existing share.
  w.m_programPath.clear();
  w.m_shareDirectory = (dir / "WEB").string();
  EXPECT_TRUE(w.Next(prompt)) << lastText();
  // A directory differing from the standard one only in case asks.
  ASSERT_TRUE(w.Back());
  fs::create_directories(dir / "ws" / "AppHtml");
  w.m_programPath = dir.string() + "\\ws\\bin\\p.exe";
  std::string standard = w.GetStandardShareDirectory();
  EXPECT_EQ(standard, dir.string() + "\\ws\\AppHtml");
  // A name no share has, which takes the comparison with existing shares out of play. Unlike that
  // comparison, the one with the standard directory minds the case: apphtml against AppHtml is
  // enough to ask.
  w.m_shareName = "New";
  w.m_shareDirectory = dir.string() + "\\ws\\apphtml";
  refused("The specified web share location '" + w.m_shareDirectory + "' is different from the standard structure '" +
          standard + "'. Is this information correct?");
  // No is the default button, so pressing Enter without reading does not accept the unusual
  // location.
  EXPECT_EQ(prompt.asked.back().style, uint32_t(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  prompt.answers.push_back(IDYES);
  EXPECT_TRUE(w.Next(prompt));
}

TEST_F(Wizard, FinishWarnsWhenTheGlobalAsaNameDiffers) {
  std::string web = share("web");
  std::ofstream(dir / "web" / "Global.asa") << "HalyardServerSession.Initialize \"orders\"\n";
  w.m_programPath = "p";
  w.m_logFile = "l";
  ASSERT_TRUE(w.Next(prompt));
  ASSERT_TRUE(w.Next(prompt));
  ASSERT_TRUE(w.Next(prompt));
  // Set only after the share page is reached, since arriving there makes proposals for these
  // fields.
  w.m_shareDirectory = web;
  w.m_shareName = "Orders";
  prompt.answers.push_back(IDYES);  // not the standard structure
  ASSERT_TRUE(w.Next(prompt));
  // The share is called "Orders", so the lower-case name shows that the Global.asa takes
  // precedence over the share name.
  EXPECT_EQ(w.m_appName, "orders") << "proposed from the Global.asa";
  w.m_appName = "Orders";
  // No answer is queued, so the question counts as declined and Finish returns false. The same
  // call succeeds below once IDYES is waiting.
  EXPECT_FALSE(w.Finish(prompt)) << "a name in other case still asks";
  EXPECT_EQ(lastText(), "The application name 'Orders' does not match the name found in " + web +
                            "\\Global.asa, 'orders'.\nDo you wish to continue anyway?");
  EXPECT_EQ(prompt.asked.back().caption, "Warning");
  prompt.answers.push_back(IDYES);
  EXPECT_TRUE(w.Finish(prompt));
}

TEST_F(Wizard, TheNewRecordOfAMasterAndOfASlave) {
  w.m_configType = MODE_MASTER;
  // The fields are set directly and no page is walked: writing the record depends on the model's
  // values, not on the page it stands on.
  w.m_slaveNodes.m_nodes = {{"10.0.0.1", 8001, 2}, {"10.0.0.2", 8002, 3}};
  w.m_logFile = "C:\\lb.log";
  w.m_limitLogEntries = false;
  // The number stays in the model while the limit is switched off. The record must then hold 0 and
  // not 40.
  w.m_maxLogEntries = 40;
  w.m_pool.m_useConnectorPool = true;
  w.m_pool.m_reloadMode = RELOAD_NEVER;
  w.m_appName = "Lb";
  // No web server objects: the record stays, the message says so.
  EXPECT_EQ(helmConfigureNewApplication(w, prompt, nullptr), NEWAPP_SHARE_FAILED);
  ASSERT_GE(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text,
            "The application configuration was created successfully.\nBut there was an error creating the virtual "
            "directory: ");
  EXPECT_EQ(prompt.asked[0].caption, "Error creating web share: ");
  CHalyardConfig c(u"Lb");
  EXPECT_EQ(c.OperationMode, uint32_t(HALYARD_MODE_MASTER));
  EXPECT_EQ(c.Nodes.size(), 2u);
  EXPECT_EQ(c.MaxLogEntries, 0u) << "no limit asked";
  EXPECT_TRUE(c.UseConnectorPool);
  // Never reloading is stored as an interval of 0.
  EXPECT_EQ(c.PurgePoolInterval, 0u);

  CAppWizard s;
  s.m_configType = MODE_SLAVE;
  s.m_programPath = "C:\\node.exe";
  s.m_appName = "Node";
  // Drops the master's message, so that the check for silence concerns the slave alone.
  prompt.asked.clear();
  EXPECT_EQ(helmConfigureNewApplication(s, prompt, nullptr), NEWAPP_WRITTEN);
  EXPECT_TRUE(prompt.asked.empty()) << "a slave touches no web server";
  CHalyardConfig n(u"Node");
  EXPECT_EQ(n.OperationMode, uint32_t(HALYARD_MODE_SLAVE));
  EXPECT_FALSE(n.UseConnectorPool);
  // Read straight from the registry to see what was really stored; a value the configuration class
  // fills in by default would look the same through that class.
  CRegKey k;
  ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, appKey("Node"), KEY_READ));
  // Starts at 9 so that a read that leaves the variable alone cannot pass for the stored 0.
  uint32_t v = 9;
  EXPECT_TRUE(helmReadDword(k.get(), "MaxPool", &v));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(keyExists(appKey("Node") + "\\Nodes"));
}
