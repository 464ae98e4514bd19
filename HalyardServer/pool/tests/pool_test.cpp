// The process pool of a web application, in process with the application
// that owns it: the pooled processes are real webchild processes (their
// pids are seen and killed here), the registry is the test's own, and the
// wall clock is held by the test, so no test waits for a purge.
#include <signal.h>

#include <atomic>
#include <future>
#include <new>
#include <set>

#include "HalyardServer/core/CLocalProcess.h"
#include "HalyardServer/core/ProcessFactory.h"
#include "HalyardServer/core/tests/coretest.h"
#include "platform/clock/clock.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"

using namespace coretest;

namespace {

pid_t pidOf(CProcess* p) {
  auto* local = dynamic_cast<CLocalProcess*>(p);
  return local ? pid_t(local->GetProcessId()) : -1;
}
// Ended and collected.
bool ended(pid_t pid) { return ::kill(pid, 0) != 0; }

// Seconds since 1970 of a local date and time under the current TZ.
int64_t localTime(int year, int month, int day, int hour, int minute, int second) {
  tzset();
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return int64_t(mktime(&t));
}

// Waits (bounded) until `done` holds.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < int(WAIT_MS / 5); i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A start that runs out of memory, for the borrower that gets it.
void outOfMemory(const CHalyardConfig&) { throw std::bad_alloc(); }

// A start during which the pool is purged (the first start only).
CProcessPool* purgedPool = nullptr;
std::atomic<int> purgingStarts{0};
void purgeWhileStarting(const CHalyardConfig&) {
  if (purgingStarts++ == 0) purgedPool->Reset();
}
// The purge's own refill fails: the start it overtook is all there is.
void purgeWhileStartingAndFailTheRefill(const CHalyardConfig&) {
  int start = purgingStarts++;
  if (start == 0) purgedPool->Reset();
  else if (start == 1) throw std::bad_alloc();
}
// A start during which MaxPool is lowered below the slots taken, and which
// then fails.
CHalyardApplication* loweredApp = nullptr;
void lowerMaxPoolAndFail(const CHalyardConfig&) {
  setValue(appKey(u"Shop"), u"MaxPool", 1);
  loweredApp->RefreshConfig();
  throw std::bad_alloc();
}

class Pool : public ServerTest {
 protected:
  void* library = nullptr;
  std::unique_ptr<CHalyardApplication> app;
  std::string savedTz;
  bool hadTz = false;

  void SetUp() override {
    ServerTest::SetUp();
    if (const char* tz = std::getenv("TZ")) hadTz = true, savedTz = tz;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
    std::ofstream(dir / "script.txt") << "DoProcess pid\n";
    Configure(u"Shop", buildDir() + "/bin/webchild",
              (dir / "script.txt").string() + " " + (dir / "events.log").string());
    Set(u"UseConnectorPool", 1);
  }
  void TearDown() override {
    // A test that failed with processes still lent would wait for ever in
    // the pool's destructor: it fails, and the application is left.
    if (app && app->GetPool().GetState().lent) {
      ADD_FAILURE() << "processes still lent at the end of the test";
      (void)app.release();
    }
    app.reset();
    SetProcessStartHook(nullptr);
    platWallClockSetManual(false);
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    if (library) platFreeModule(library);
    CoUninitialize();
    ServerTest::TearDown();
  }
  void Set(const std::u16string& name, DWORD value) { setValue(appKey(u"Shop"), name, value); }
  void Set(const std::u16string& name, const std::u16string& value) { setValue(appKey(u"Shop"), name, value); }
  // The application with its pool, filled on this thread.
  CProcessPool& Make(DWORD minPool, DWORD maxPool) {
    Set(u"MinPool", minPool);
    Set(u"MaxPool", maxPool);
    app = std::make_unique<CHalyardApplication>(u"Shop");
    app->SetStarted(true);
    return app->GetPool();
  }
  CProcessPool& pool() { return app->GetPool(); }
  CProcessPool::State state() { return pool().GetState(); }
  // A Get on a thread of its own, once it waits for a slot.
  std::future<CProcess*> Waiting() {
    size_t before = state().waiters;
    auto f = std::async(std::launch::async, [this] { return pool().Get(); });
    EXPECT_TRUE(waitFor([&] { return state().waiters == before + 1; }));
    return f;
  }
};

TEST(SlotSemaphore, UnitsGoToWaitersInTheirOrder) {
  CSlotSemaphore s(1);
  EXPECT_TRUE(s.TryAcquire());
  EXPECT_FALSE(s.TryAcquire());
  std::vector<int> order;
  std::mutex m;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; i++) {
    waiters.emplace_back([&, i] {
      s.Acquire();
      std::lock_guard<std::mutex> hold(m);
      order.push_back(i);
    });
    ASSERT_TRUE(waitFor([&] { return s.WaiterCount() == size_t(i + 1); }));
  }
  // A unit given back with waiters present is theirs: none is free to try.
  for (size_t k = 1; k <= 3; k++) {
    s.Release(1);
    EXPECT_FALSE(s.TryAcquire());
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard<std::mutex> hold(m);
      return order.size() == k;
    }));
  }
  s.Release(3);   // one to the last waiter, two free
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(s.FreeCount(), 2);
  s.Release(CSlotSemaphore::MAX_COUNT);
  EXPECT_EQ(s.FreeCount(), CSlotSemaphore::MAX_COUNT);
  EXPECT_EQ(CSlotSemaphore(int64_t(UINT32_MAX)).FreeCount(), CSlotSemaphore::MAX_COUNT);
}

TEST_F(Pool, AFullPoolMakesBorrowersWaitForTheProcessesThatComeBack) {
  Make(2, 2);
  ASSERT_EQ(state().idle, 2u);
  CProcess* a = pool().Get();
  CProcess* b = pool().Get();
  EXPECT_NE(pidOf(a), pidOf(b));
  EXPECT_EQ(state().freeSlots, 0);
  auto third = Waiting();
  auto fourth = Waiting();
  EXPECT_EQ(state().lent, 4u);   // waiters count as lent
  pool().Release(a, false);
  CProcess* c = third.get();
  EXPECT_EQ(pidOf(c), pidOf(a));   // the first waiter, the first process back
  pool().Release(b, false);
  CProcess* d = fourth.get();
  EXPECT_EQ(pidOf(d), pidOf(b));
  pool().Release(d, false);
  pool().Release(c, false);
  CProcessPool::State s = state();
  EXPECT_EQ(s.lent, 0u);
  EXPECT_EQ(s.processes, 2u);
  EXPECT_EQ(s.idle, 2u);
  EXPECT_EQ(s.freeSlots, 2);
  // The idle queue lends the process that has waited longest.
  CProcess* next = pool().Get();
  EXPECT_EQ(pidOf(next), pidOf(d));
  pool().Release(next, false);
  EXPECT_EQ(app->GetCounts().currentProcesses, 2u);
  EXPECT_EQ(app->GetCounts().totalProcesses, 2u);
}

TEST_F(Pool, ABorrowerStartsAProcessWhenNoneIsIdleAndTrimTakesItBack) {
  Make(1, 3);
  CProcess* a = pool().Get();
  CProcess* b = pool().Get();   // none idle: started for this borrower
  EXPECT_EQ(state().processes, 2u);
  EXPECT_EQ(state().idle, 0u);
  app->Maintain();   // lent processes are never trimmed
  EXPECT_EQ(state().processes, 2u);
  pool().Release(a, false);
  pool().Release(b, false);
  pid_t pa = pidOf(a), pb = pidOf(b);
  EXPECT_EQ(state().processes, 2u);
  app->Maintain();   // back to MinPool: the one idle longest goes
  EXPECT_EQ(state().processes, 1u);
  EXPECT_TRUE(ended(pa));
  EXPECT_FALSE(ended(pb));
  EXPECT_EQ(app->GetCounts().currentProcesses, 1u);
  EXPECT_EQ(app->GetCounts().totalProcesses, 2u);
}

TEST_F(Pool, ADiscardedProcessEndsAndItsSlotIsFree) {
  Make(0, 1);
  EXPECT_EQ(state().processes, 0u);
  CProcess* a = pool().Get();
  pid_t pa = pidOf(a);
  pool().Release(a, true);
  EXPECT_TRUE(ended(pa));
  CProcessPool::State s = state();
  EXPECT_EQ(s.processes, 0u);
  EXPECT_EQ(s.freeSlots, 1);
  CProcess* b = pool().Get();   // the freed slot: no wait
  EXPECT_NE(pidOf(b), pa);
  pool().Release(b, false);
  EXPECT_EQ(app->GetCounts().currentProcesses, 1u);
}

TEST_F(Pool, LoweringAndRaisingMaxPool) {
  Make(0, 4);
  CProcess* lent[3] = {pool().Get(), pool().Get(), pool().Get()};
  EXPECT_EQ(state().freeSlots, 1);
  Set(u"MaxPool", 2);
  app->RefreshConfig();
  CProcessPool::State s = state();
  EXPECT_EQ(s.freeSlots, 0);   // the free slot goes at once
  EXPECT_EQ(s.slotDeficit, -1);
  pid_t first = pidOf(lent[0]);
  pool().Release(lent[0], false);   // its slot is withdrawn, and the process with it
  EXPECT_TRUE(ended(first));
  EXPECT_EQ(state().slotDeficit, 0);
  EXPECT_EQ(state().freeSlots, 0);
  auto waiting = Waiting();   // at most 2 are lent now
  pool().Release(lent[1], false);
  CProcess* again = waiting.get();
  EXPECT_EQ(pidOf(again), pidOf(lent[1]));
  Set(u"MaxPool", 5);
  app->RefreshConfig();
  EXPECT_EQ(state().freeSlots, 3);   // 2 -> 5: three more at once
  pool().Release(again, false);
  pool().Release(lent[2], false);
  EXPECT_EQ(state().freeSlots, 5);
}

TEST_F(Pool, APendingWithdrawalCountsAgainstALaterRaise) {
  Make(0, 4);
  CProcess* lent[3] = {pool().Get(), pool().Get(), pool().Get()};
  Set(u"MaxPool", 2);
  app->RefreshConfig();   // one free slot withdrawn, one still to go
  Set(u"MaxPool", 3);
  app->RefreshConfig();   // the pending one is no longer to go
  CProcessPool::State s = state();
  EXPECT_EQ(s.freeSlots, 0);
  EXPECT_EQ(s.slotDeficit, 0);
  for (CProcess* p : lent) pool().Release(p, false);
  EXPECT_EQ(state().freeSlots, 3);   // as many slots as MaxPool
  EXPECT_EQ(state().idle, 3u);
  // Two lowerings in a row: the second adds to what the first still withdraws.
  CProcess* again[3] = {pool().Get(), pool().Get(), pool().Get()};
  Set(u"MaxPool", 2);
  app->RefreshConfig();
  Set(u"MaxPool", 1);
  app->RefreshConfig();
  EXPECT_EQ(state().slotDeficit, -2);
  for (CProcess* p : again) pool().Release(p, false);
  s = state();
  EXPECT_EQ(s.freeSlots, 1);
  EXPECT_EQ(s.slotDeficit, 0);
  EXPECT_EQ(s.idle, 1u);   // the two whose slots went are ended
}

TEST_F(Pool, NextPurgeTimes) {
  CHalyardConfig base = [&] {
    Set(u"MinPool", 0);
    return CHalyardConfig(u"Shop");
  }();
  struct Case {
    const char* tz;
    int nowHour, nowMinute, nowSecond;   // local, on 28 December 2026 (or 1 July in summer)
    bool summer;
    bool daily;
    int hour, minute, second;
    uint32_t interval;
    // Expected: local time on day + dayOffset, or now + interval, or 0.
    int dayOffset, wantHour, wantMinute, wantSecond;
    enum { AT, NOW_PLUS, NONE } want;
  } cases[] = {
      {"CET-1", 2, 59, 40, false, true, 3, 0, 0, 0, 0, 3, 0, 0, Case::AT},       // later today
      {"CET-1", 3, 0, 0, false, true, 3, 0, 0, 0, 0, 3, 0, 0, Case::AT},         // this very second: today
      {"CET-1", 3, 0, 1, false, true, 3, 0, 0, 0, 1, 3, 0, 0, Case::AT},         // passed: tomorrow
      {"CET-1", 23, 59, 59, false, true, 0, 0, 0, 0, 1, 0, 0, 0, Case::AT},      // midnight next
      {"UTC0", 2, 59, 40, false, true, 3, 0, 0, 7200, 0, 3, 0, 0, Case::AT},     // daily before interval
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 0, 0, true, true, 3, 0, 0, 0, 0, 3, 0, 0, Case::AT},   // summer time
      {"CET-1", 10, 0, 0, false, false, 0, 0, 0, 7200, 0, 0, 0, 0, Case::NOW_PLUS},
      {"CET-1", 10, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0, Case::NONE},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    int month = c.summer ? 7 : 12, day = c.summer ? 1 : 28;
    int64_t now = localTime(2026, month, day, c.nowHour, c.nowMinute, c.nowSecond);
    CHalyardConfig config = base;
    config.PurgePoolDaily = c.daily;
    config.PurgeHour = c.hour;
    config.PurgeMinute = c.minute;
    config.PurgeSecond = c.second;
    config.PurgePoolInterval = c.interval;
    int64_t want = c.want == Case::NONE ? 0
                   : c.want == Case::NOW_PLUS
                       ? now + c.interval
                       : localTime(2026, month, day + c.dayOffset, c.wantHour, c.wantMinute, c.wantSecond);
    EXPECT_EQ(CProcessPool::NextPurgeTime(config, now), want)
        << c.tz << " " << c.nowHour << ":" << c.nowMinute << ":" << c.nowSecond;
  }
  // The local time is the zone's: 03:00 in CET is 02:00 UTC, in CEST 01:00.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  CHalyardConfig daily = base;
  daily.PurgePoolDaily = true;
  daily.PurgeHour = 3;
  EXPECT_EQ(CProcessPool::NextPurgeTime(daily, 1798416000 /* 2026-12-28 00:00 UTC */), 1798416000 + 2 * 3600);
  EXPECT_EQ(CProcessPool::NextPurgeTime(daily, 1782864000 /* 2026-07-01 00:00 UTC */), 1782864000 + 1 * 3600);
}

TEST_F(Pool, ADailyPurgeRunsAtTheFirstPassAfterItsTime) {
  setenv("TZ", "CET-1", 1);
  int64_t start = localTime(2026, 12, 28, 2, 59, 40);
  platWallClockSetManual(true, start);
  Set(u"PurgePoolDaily", u"3:00:00");
  Make(2, 3);
  EXPECT_EQ(state().nextPurgeTime, localTime(2026, 12, 28, 3, 0, 0));
  CProcess* lent = pool().Get();
  CProcess* idle = pool().Get();
  pool().Release(idle, false);
  pid_t pl = pidOf(lent), pi = pidOf(idle);
  app->Maintain();
  platWallClockAdvance(20);   // 03:00:00: not yet later than the purge time
  app->Maintain();
  EXPECT_EQ(state().generation, 1u);
  EXPECT_FALSE(ended(pi));
  platWallClockAdvance(1);   // 03:00:01
  app->Maintain();
  CProcessPool::State s = state();
  EXPECT_EQ(s.generation, 2u);
  EXPECT_EQ(s.nextPurgeTime, localTime(2026, 12, 29, 3, 0, 0));
  EXPECT_TRUE(ended(pi));        // idle: ended at once
  EXPECT_FALSE(ended(pl));       // lent: still with its borrower
  EXPECT_EQ(s.processes, 2u);    // refilled to MinPool at once, the lent one counted
  EXPECT_EQ(s.idle, 1u);
  pool().Release(lent, false);   // outdated: ended as it comes back
  EXPECT_TRUE(ended(pl));
  EXPECT_EQ(state().processes, 1u);
  app->Maintain();
  EXPECT_EQ(state().processes, 2u);
  EXPECT_EQ(state().generation, 2u);   // no second purge the same day
}

TEST_F(Pool, AnIntervalPurgeIsComputedAfreshAtEachRefresh) {
  platWallClockSetManual(true, 1798416000);
  Set(u"PurgePoolInterval", 2);
  Make(1, 1);
  EXPECT_EQ(state().nextPurgeTime, 1798416000 + 7200);
  platWallClockAdvance(100);
  app->RefreshConfig();
  EXPECT_EQ(state().nextPurgeTime, 1798416000 + 100 + 7200);
  CProcess* p = pool().Get();
  pid_t before = pidOf(p);
  pool().Release(p, false);
  platWallClockAdvance(7201);
  app->Maintain();
  EXPECT_TRUE(ended(before));
  EXPECT_EQ(state().processes, 1u);
  EXPECT_EQ(state().nextPurgeTime, 1798416000 + 100 + 7201 + 7200);
}

TEST_F(Pool, ARefreshLeavesAPurgeThatFellDueForThePassAfterIt) {
  // A refresh that comes between the purge time and the next pass (the
  // maintenance thread refreshes, then passes) does not put it off.
  struct Case {
    const char* what;
    bool daily;
    int64_t afterStart;   // seconds from 02:59:40 UTC to the refresh
    uint32_t wantGeneration;
  } cases[] = {
      {"daily, refreshed after 03:00:00", true, 25, 2},
      {"daily, refreshed before", true, 10, 1},
      {"interval, refreshed after its end", false, 7201, 2},
      {"interval, refreshed before", false, 7000, 1},
  };
  setenv("TZ", "UTC0", 1);
  for (const Case& c : cases) {
    const int64_t start = 1798426780;   // 2026-12-28 02:59:40 UTC
    platWallClockSetManual(true, start);
    Set(u"PurgePoolDaily", c.daily ? u"3:00:00" : u"");
    Set(u"PurgePoolInterval", c.daily ? 0 : 2);
    Make(1, 1);
    platWallClockAdvance(c.afterStart);
    app->RefreshConfig();
    app->Maintain();
    EXPECT_EQ(state().generation, c.wantGeneration) << c.what;
    // Run or not, the next one is computed from now.
    int64_t now = start + c.afterStart;
    int64_t next = !c.daily ? now + 7200 : c.wantGeneration == 2 ? start + 20 + 86400 : start + 20;
    EXPECT_EQ(state().nextPurgeTime, next) << c.what;
    app.reset();
  }
}

TEST_F(Pool, AProcessStartedAcrossAPurgeIsNotReused) {
  Make(0, 2);
  purgedPool = &pool();
  purgingStarts = 0;
  SetProcessStartHook(purgeWhileStarting);
  CProcess* p = pool().Get();   // started by the borrower; the purge comes meanwhile
  pid_t pp = pidOf(p);
  EXPECT_EQ(state().generation, 2u);
  pool().Release(p, false);
  EXPECT_TRUE(ended(pp));   // started with what the purge replaced
  EXPECT_EQ(state().processes, 0u);
  CProcess* q = pool().Get();   // a start after the purge is kept
  pool().Release(q, false);
  EXPECT_EQ(state().idle, 1u);
}

TEST_F(Pool, AFillStartOvertakenByAPurgeIsNotKept) {
  Make(0, 2);
  Set(u"MinPool", 1);
  app->RefreshConfig();
  purgedPool = &pool();
  purgingStarts = 0;
  SetProcessStartHook(purgeWhileStartingAndFailTheRefill);
  app->Maintain();
  // The overtaken start is ended, and the fill goes on with a fresh one.
  CProcessPool::State s = state();
  EXPECT_EQ(s.generation, 2u);
  EXPECT_EQ(s.idle, 1u);
  EXPECT_EQ(app->GetCounts().currentProcesses, 1u);
  EXPECT_EQ(app->GetCounts().totalProcesses, 2u);
  CProcess* p = pool().Get();
  EXPECT_EQ(p->poolGeneration, 2u);
  pool().Release(p, false);
  EXPECT_EQ(state().idle, 1u);
}

TEST_F(Pool, AFailedBorrowWhileSlotsAreWithdrawnGivesItsSlotUp) {
  Make(0, 2);
  CProcess* a = pool().Get();
  loweredApp = app.get();
  SetProcessStartHook(lowerMaxPoolAndFail);
  EXPECT_THROW(pool().Get(), std::bad_alloc);   // MaxPool went to 1 while it started
  SetProcessStartHook(nullptr);
  CProcessPool::State s = state();
  EXPECT_EQ(s.lent, 1u);
  EXPECT_EQ(s.freeSlots, 0);   // one lent, MaxPool 1: none free
  EXPECT_EQ(s.slotDeficit, 0);
  pool().Release(a, false);
  EXPECT_EQ(state().freeSlots, 1);
  EXPECT_EQ(state().idle, 1u);
}

TEST_F(Pool, DisableEndsTheIdleProcessesAndStartsNone) {
  Make(2, 2);
  CProcess* lent = pool().Get();
  CProcess* idle = pool().Get();
  pool().Release(idle, false);
  pid_t pl = pidOf(lent), pi = pidOf(idle);
  Set(u"Disable", 1);
  app->RefreshConfig();
  app->Maintain();
  EXPECT_TRUE(ended(pi));
  EXPECT_EQ(state().processes, 1u);
  pool().Release(lent, false);   // kept for now: the pool is still on
  EXPECT_FALSE(ended(pl));
  EXPECT_EQ(state().idle, 1u);
  app->Maintain();               // the pass after ends it, and starts none
  EXPECT_TRUE(ended(pl));
  EXPECT_EQ(state().processes, 0u);
  Set(u"Disable", 0);
  app->RefreshConfig();
  app->Maintain();
  EXPECT_EQ(state().processes, 2u);
}

TEST_F(Pool, SwitchingThePoolOffRefusesBorrowersAndEndsWhatComesBack) {
  Make(1, 2);
  CProcess* lent = pool().Get();
  CProcess* other = pool().Get();
  pool().Release(other, false);
  pid_t pl = pidOf(lent), po = pidOf(other);
  Set(u"UseConnectorPool", 0);
  app->RefreshConfig();
  EXPECT_THROW(pool().Get(), CProcessPool::CNotPooledException);
  EXPECT_EQ(state().lent, 1u);
  pool().Release(lent, false);
  EXPECT_TRUE(ended(pl));
  EXPECT_FALSE(ended(po));
  app->Maintain();   // Trim ends the idle ones; Fill starts none
  EXPECT_TRUE(ended(po));
  EXPECT_EQ(state().processes, 0u);
  EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
}

TEST_F(Pool, AChangedNodeSetResetsThePool) {
  Make(2, 3);
  CProcess* lent = pool().Get();
  CProcess* idle = pool().Get();
  pool().Release(idle, false);
  pid_t pl = pidOf(lent), pi = pidOf(idle);
  app->RefreshConfig();   // nothing changed: the processes stay
  EXPECT_FALSE(ended(pi));
  EXPECT_EQ(state().generation, 1u);
  // Master mode with a node: its processes would run there, not here.
  Set(u"OperationMode", u"Master");
  setValue(appKey(u"Shop") + u"\\Nodes\\10.0.0.5", u"Port", 8000);
  app->RefreshConfig();
  EXPECT_EQ(state().generation, 2u);
  EXPECT_TRUE(ended(pi));
  EXPECT_EQ(state().processes, 1u);   // the master's processes cannot start here
  EXPECT_FALSE(Events(EVT_NO_REMOTE_NODE).empty());
  pool().Release(lent, false);
  EXPECT_TRUE(ended(pl));   // started before the reset: not reused
  EXPECT_EQ(state().processes, 0u);
}

TEST_F(Pool, NodeSetChangesThatCount) {
  const CHalyardConfig base(u"Shop");
  auto config = [&](uint32_t mode, std::list<CHalyardConfig::NodeConfig> nodes) {
    CHalyardConfig c = base;
    c.OperationMode = mode;
    c.Nodes = std::move(nodes);
    return c;
  };
  using N = CHalyardConfig::NodeConfig;
  const uint32_t M = HALYARD_MODE_MASTER, L = HALYARD_MODE_NORMAL;
  struct Case {
    const char* what;
    CHalyardConfig before, after;
    bool changed;
  } cases[] = {
      {"the same nodes", config(M, {N{u"10.0.0.5", 8000, 1}}), config(M, {N{u"10.0.0.5", 8000, 1}}), false},
      {"another order", config(M, {N{u"a", 1, 1}, N{u"b", 2, 2}}), config(M, {N{u"b", 2, 2}, N{u"a", 1, 1}}), false},
      {"a node more", config(M, {N{u"a", 1, 1}}), config(M, {N{u"a", 1, 1}, N{u"b", 1, 1}}), true},
      {"a node less", config(M, {N{u"a", 1, 1}, N{u"b", 1, 1}}), config(M, {N{u"a", 1, 1}}), true},
      {"another port", config(M, {N{u"a", 1, 1}}), config(M, {N{u"a", 2, 1}}), true},
      {"another weight", config(M, {N{u"a", 1, 1}}), config(M, {N{u"a", 1, 3}}), true},
      {"weight 0 is no node", config(M, {N{u"a", 1, 1}, N{u"b", 1, 0}}), config(M, {N{u"a", 1, 1}}), false},
      {"to weight 0", config(M, {N{u"a", 1, 1}}), config(M, {N{u"a", 1, 0}}), true},
      {"nodes outside master mode", config(L, {N{u"a", 1, 1}}), config(L, {N{u"b", 1, 1}}), false},
      {"master to local", config(M, {N{u"a", 1, 1}}), config(L, {N{u"a", 1, 1}}), true},
      {"local to master", config(L, {N{u"a", 1, 1}}), config(M, {N{u"a", 1, 1}}), true},
      {"master without nodes", config(L, {}), config(M, {}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CHalyardApplication::NodesChanged(c.before, c.after), c.changed) << c.what;
}

TEST_F(Pool, AProgramThatDoesNotStartIsLoggedOncePerPassAndAnsweredToEachBorrower) {
  Configure(u"Shop", (dir / "missing.exe").string());
  Make(2, 2);
  EXPECT_EQ(Events(EVT_CREATE_CHILD_FAILED).size(), 1u);   // the first start ends the fill
  app->Maintain();
  EXPECT_EQ(Events(EVT_CREATE_CHILD_FAILED).size(), 2u);
  for (int i = 0; i < 3; i++) {   // more than MaxPool: no slot is lost
    try {
      pool().Get();
      ADD_FAILURE() << "a process started";
    } catch (const CHalyardServerCreateChildError& e) {
      EXPECT_EQ(n(e.GetApplication()), "Shop");
      EXPECT_EQ(n(e.GetSessionId()), "N/A");
    }
    ASSERT_EQ(state().freeSlots, 2);   // else the next Get would wait for ever
  }
  CProcessPool::State s = state();
  EXPECT_EQ(s.lent, 0u);
  EXPECT_EQ(s.freeSlots, 2);
  EXPECT_EQ(s.processes, 0u);
  std::vector<std::string> logged = Events(EVT_CREATE_CHILD_FAILED).at(0);
  ASSERT_GE(logged.size(), 4u);
  EXPECT_EQ(logged[0], "Shop");
}

TEST_F(Pool, AStartThatRunsOutOfMemoryGivesBackItsSlot) {
  Make(0, 2);
  SetProcessStartHook(outOfMemory);
  for (int i = 0; i < 3; i++) {   // more than MaxPool: no slot is lost
    EXPECT_THROW(pool().Get(), std::bad_alloc);
    CProcessPool::State s = state();
    EXPECT_EQ(s.lent, 0u);
    ASSERT_EQ(s.freeSlots, 2);   // else the next Get would wait for ever
  }
  // Filling logs it and goes on serving.
  Set(u"MinPool", 1);
  app->RefreshConfig();
  app->Maintain();
  EXPECT_EQ(Events(EVT_INTERNAL_ERROR).size(), 1u);
  SetProcessStartHook(nullptr);
  CProcess* a = pool().Get();
  CProcess* b = pool().Get();
  pool().Release(a, false);
  pool().Release(b, false);
  EXPECT_EQ(state().processes, 2u);
}

TEST_F(Pool, ASessionWhoseBorrowRunsOutOfMemoryEndsLikeAnyFailedOne) {
  Make(0, 1);
  SetProcessStartHook(outOfMemory);
  {
    Endpoint e(*app, u"S1");
    ASSERT_TRUE(e.Read().ok());
    Received r = e.Ask(MSG_ATTACH_SESSION);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text(), "An error occurred during processing.");
    e.WaitEnd();
  }
  EXPECT_EQ(app->GetCounts().currentSessions, 0u);
  EXPECT_EQ(Events(EVT_INTERNAL_ERROR).size(), 1u);
  EXPECT_EQ(state().lent, 0u);
  EXPECT_EQ(state().freeSlots, 1);
  SetProcessStartHook(nullptr);
  Endpoint e(*app, u"S1");   // the same id again: the first is out of the table
  ASSERT_TRUE(e.Read().ok());
  EXPECT_TRUE(e.Ask(MSG_ATTACH_SESSION).ok());
  EXPECT_TRUE(e.Ask(MSG_DETACH_SESSION).ok());
  e.End();
  e.WaitEnd();
}

TEST_F(Pool, ADestroyedApplicationEndsEveryPooledProcess) {
  Make(2, 3);
  CProcess* a = pool().Get();
  CProcess* b = pool().Get();
  CProcess* c = pool().Get();
  pid_t pids[3] = {pidOf(a), pidOf(b), pidOf(c)};
  pool().Release(a, false);
  pool().Release(b, false);
  pool().Release(c, true);
  app.reset();
  for (pid_t p : pids) EXPECT_TRUE(ended(p)) << p;
  EXPECT_TRUE(Events(EVT_CHILD_NOT_RESPONDING).empty());   // each ended on its MSG_END_SESSION
}

TEST_F(Pool, PooledSessionsAndTheProcessStatistics) {
  Make(2, 2);
  constexpr int SESSIONS = 4, ROUNDS = 50;
  std::vector<int> served(SESSIONS, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < SESSIONS; i++)
    threads.emplace_back([&, i] {
      Endpoint e(*app, u"S" + w(std::to_string(i)));
      if (!e.Read().ok()) return;
      std::vector<BYTE> doProcess = request(MSG_DO_PROCESS);
      for (int k = 0; k < ROUNDS; k++) {
        if (!e.Ask(MSG_ATTACH_SESSION).ok()) break;
        if (!e.Exchange(doProcess).back().ok()) break;
        if (!e.Ask(MSG_DETACH_SESSION).ok()) break;
        served[i]++;
      }
      e.End();
      e.WaitEnd();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < SESSIONS; i++) EXPECT_EQ(served[i], ROUNDS) << "session " << i;
  CHalyardApplication::Counts counts = app->GetCounts();
  EXPECT_EQ(counts.currentProcesses, 2u);
  EXPECT_EQ(counts.peakProcesses, 2u);
  EXPECT_EQ(counts.totalProcesses, 2u);
  EXPECT_EQ(state().lent, 0u);
  EXPECT_EQ(state().idle, 2u);
  // Each process counts what it received while attached: every message of
  // the runtime, and every endpoint message but the attaches and the ends
  // that come while no process is attached.
  uint64_t client = 0, server = 0;
  int listed = 0;
  CHalyardApplication::ProcessInfo info;
  for (uintptr_t cursor = 0; app->GetNextProcessInfo(cursor, info); listed++) {
    client += info.clientMessages;
    server += info.serverMessages;
  }
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(client, counts.childMessages);
  EXPECT_EQ(server, counts.endPointMessages - uint32_t(SESSIONS * (ROUNDS + 1)));
  EXPECT_GE(server, uint64_t(2 * SESSIONS * ROUNDS));
}

}  // namespace
