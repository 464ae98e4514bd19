// The document: the application list from the registry, the service's start
// and stop through a scripted service manager (and the platform's own for a
// service that is not installed), and the statistics object's lifetime.
#include "admin/helmdesk/core/CHelmdeskDoc.h"

#include "admin/helmdesk/core/tests/HelmTestSupport.h"

namespace {
using namespace helmtest;
using helm::CHelmdeskDoc;

TEST_F(HelmTest, TheApplicationListIsCreatedWhenMissingAndReadFromTheHighestIndexDown) {
  {
    CHelmdeskDoc doc(prompt);
    // Reading the list is enough to create the key, without a save or a refresh.
    EXPECT_TRUE(doc.GetApplicationList().empty());
    EXPECT_TRUE(keyExists(helm::APPLICATIONS_KEY));
  }
  for (const char* name : {"A", "B", "C"}) createKey(appKey(name));
  createKey(appKey("B") + "\\Nodes");  // deeper keys are no applications
  CHelmdeskDoc doc(prompt);
  // The keys are enumerated as A, B, C at indexes 0 to 2 and read from 2 down to 0, which turns
  // the order round.
  EXPECT_EQ(doc.GetApplicationList(), (std::vector<std::string>{"C", "B", "A"}));
  // Refresh reads the key again and tells the views.
  int updates = 0;
  doc.onUpdate = [&] { ++updates; };
  createKey(appKey("D"));
  doc.Refresh();
  EXPECT_EQ(doc.GetApplicationList(), (std::vector<std::string>{"D", "C", "B", "A"}));
  EXPECT_EQ(updates, 1);
}

TEST_F(HelmTest, NamesOfTheRegistrysFullLengthAreListed) {
  // 255 characters is the longest name a registry key may have. With the closing zero it needs a
  // buffer of 256, and a smaller one would lose this entry.
  const std::string longest(255, 'L');
  createKey(appKey(longest));
  createKey(appKey("S"));
  CHelmdeskDoc doc(prompt);
  EXPECT_EQ(doc.GetApplicationList(), (std::vector<std::string>{"S", longest}));
}

TEST_F(HelmTest, AServiceThatIsNotInstalledIsNotRunningAndStartAndStopSayNothing) {
  setenv("VX_SERVICE_DIR", (dir / "service").c_str(), 1);
  CHelmdeskDoc doc(prompt);  // the platform's service manager, an empty database
  int updates = 0;
  doc.onUpdate = [&] { ++updates; };
  EXPECT_FALSE(doc.IsServiceRunning());
  EXPECT_FALSE(doc.StartServerService());
  doc.StopServerService();
  EXPECT_TRUE(prompt.asked.empty());
  // With no service to act on, neither call refreshes the document.
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(doc.GetStatInfo());
  // The fixture knows nothing of this variable, so the test removes it.
  unsetenv("VX_SERVICE_DIR");
}

TEST_F(HelmTest, StartAndStopPollThePendingStateOnceAClockSecond) {
  struct CASE_T {
    const char* what;
    bool start;
    std::deque<DWORD> states;
    // Compared for the starts only; the row that stops the service does not use it.
    bool result;
    // One second for each pending answer, since the first query comes without a wait. Three times
    // SERVICE_START_PENDING before SERVICE_RUNNING gives 3000, and SERVICE_RUNNING at once gives
    // 0.
    uint64_t waitedMs;
  };
  const CASE_T cases[] = {
      {"start pending for three polls", true,
       {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING}, true, 3000},
      {"running at once", true, {SERVICE_RUNNING}, true, 0},
      {"stops while starting", true, {SERVICE_START_PENDING, SERVICE_STOPPED}, false, 1000},
      {"stop pending for two polls", false, {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED}, false, 2000},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    scm() = SCM_SCRIPT_T{};
    scm().states = c.states;
    prompt.asked.clear();
    CHelmdeskDoc doc(prompt, scriptedScm());
    int updates = 0;
    doc.onUpdate = [&] { ++updates; };
    // The manual clock begins at 1000 and moves only by what the document waits, so the test takes
    // no real seconds. After three waits it reads 4000, a difference of 3000.
    platClockSetManual(true, 1000);
    bool result = false;
    if (c.start) result = doc.StartServerService();
    else doc.StopServerService();
    EXPECT_EQ(platClockNow() - 1000, c.waitedMs);
    platClockSetManual(false);
    if (c.start) EXPECT_EQ(result, c.result);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(updates, 1);
    // Covers the manager's handle and the service's, also when the start ends in a stopped
    // service.
    EXPECT_EQ(scm().opened, scm().closed);
  }
}

TEST_F(HelmTest, ARefusalOfTheServiceManagerShowsTheSystemsText) {
  createKey(appKey("Shop"));
  // The service can still be opened here; it is the start and the control call that refuse.
  scm().startError = ERROR_SERVICE_ALREADY_RUNNING;
  scm().controlError = ERROR_SERVICE_NOT_ACTIVE;
  CHelmdeskDoc doc(prompt, scriptedScm());
  int updates = 0;
  doc.onUpdate = [&] { ++updates; };
  EXPECT_FALSE(doc.StartServerService());
  doc.StopServerService();
  ASSERT_EQ(prompt.asked.size(), 2u);
  EXPECT_EQ(prompt.asked[0].text, "An instance of the service is already running.");
  EXPECT_EQ(prompt.asked[0].caption, helm::TITLE);
  EXPECT_EQ(prompt.asked[0].style, uint32_t(MB_OK));
  EXPECT_EQ(prompt.asked[1].text, "The service has not been started.");
  // The document is refreshed all the same.
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(doc.GetApplicationList(), std::vector<std::string>{"Shop"});
}

TEST_F(HelmTest, TheStatisticsObjectLivesWhileTheServiceRunsAndOnceStoppedIsReleased) {
  scm().current = SERVICE_RUNNING;
  CHelmdeskDoc doc(prompt, scriptedScm());
  {
    ComRef<IDispatch> a = doc.GetStatInfo();
    ComRef<IDispatch> b = doc.GetStatInfo();
    ASSERT_TRUE(a);
    // The second request must return the kept object and not create another.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(stats().created, 1);
    // The factory's, the document's and the two callers' references.
    EXPECT_EQ(factory->last->refCount(), 4u);
  }
  // The callers' two references ended with the block, leaving the factory's and the document's.
  EXPECT_EQ(factory->last->refCount(), 2u);
  // A start or stop drops it too, and so does a stopped service.
  scm().states = {SERVICE_STOPPED};
  doc.StopServerService();
  EXPECT_EQ(factory->last->refCount(), 1u);
  EXPECT_FALSE(doc.GetStatInfo());
  scm().states = {SERVICE_RUNNING};
  EXPECT_TRUE(doc.GetStatInfo());
  scm().states = {SERVICE_STOPPED};
  // No stop was asked for in between: the request itself finds the service stopped and drops the
  // kept object.
  EXPECT_FALSE(doc.GetStatInfo());
  // The factory's last is the second object by now, so this count is not that of the first one.
  EXPECT_EQ(factory->last->refCount(), 1u);
  // One object for each time the service was found running; the requests made while it was stopped
  // created none.
  EXPECT_EQ(stats().created, 2);
}

TEST_F(HelmTest, NoStatisticsObjectWhenTheClassCannotBeCreated) {
  platComRegisterClass(CLSID_ServerStatInfo, nullptr);
  CHelmdeskDoc doc(prompt, scriptedScm());
  EXPECT_FALSE(doc.GetStatInfo());
  // Asked twice to show that a failed attempt leaves nothing behind that a later request would
  // return.
  EXPECT_FALSE(doc.GetStatInfo());
}
}  // namespace
