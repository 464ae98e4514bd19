// A business-process object that a page keeps beyond its ASP session (in
// application scope, say): once that session's object is gone it must never
// send over whatever the old context's memory holds now.
#include "endpoints/pagewell/comtests/comfixture.h"

using namespace comtest;

namespace {
class KeptObject : public PagewellTest {
 protected:
  std::unique_ptr<StandInServer> server;
  void SetUp() override {
    PagewellTest::SetUp();
    server = std::make_unique<StandInServer>(EndpointSocket());
  }
  void TearDown() override {
    server.reset();
    PagewellTest::TearDown();
  }
};
}  // namespace

TEST_F(KeptObject, AnObjectKeptBeyondItsSessionRefusesRequestsWhereNoSessionIsFound) {
  ComRef<IDispatch> kept;
  {
    asphost::Host first(u"11");
    ASSERT_EQ(first.StartSession(u"shop"), S_OK);
    auto page = first.NewPage();
    Page(first, page.get(), [&](IDispatch* bp) {
      EXPECT_EQ(Invoke(bp, u"DoProcess").hr, S_OK);
      kept = ComRef<IDispatch>::Share(bp);
    });
    first.EndSession();  // the first session's object is gone
  }
  ASSERT_TRUE(server->WaitFor(0, MSG_END_SESSION));
  // Another ASP session of the application lives on.
  asphost::Host second(u"12");
  ASSERT_EQ(second.StartSession(u"shop"), S_OK);
  // A page whose ASP session declares no session object: the kept object
  // finds no context there and refuses.
  asphost::Host bare(u"13");
  auto page = bare.NewPage();
  Outcome o;
  bare.RunPage(page.get(), {}, [&] { o = Invoke(kept.get(), u"RequestSave"); });
  EXPECT_EQ(o.hr, E_FAIL);
  EXPECT_EQ(server->Requests(1).size(), 0u);
  // In a page of the live session the kept object serves that session.
  auto live = second.NewPage();
  second.RunPage(live.get(), {second.SessionObject()}, [&] { o = Invoke(kept.get(), u"RequestSave"); });
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(server->Requests(1).size(), 1u);
  kept = ComRef<IDispatch>();
  second.EndSession();
}
