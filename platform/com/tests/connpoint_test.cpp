/*
 * Checks in-process event delivery through connection points: a Source fires events by dispid, and
 * Sinks write what they get into a log shared by the test. The tests compare that log, and the
 * count each delivery returns, with the expected order. They cover cookies and enumeration, sinks
 * that unadvise or drop the source in the middle of an event, and delivery that stops at a
 * failure. References are counted by hand, so each test also settles who holds the last one when
 * an object goes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/connpoint.h"

// The event interface of the fixtures: a dispinterface.
struct ITickEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x3F2C5D10, 0x7A41, 0x4E0B, {0x8C, 0x51, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
};

namespace {
// Differs from the ITickEvents IID in the first field only. Source has no point for it, so looking
// it up must fail.
constexpr IID OTHER_EVENTS = {0x3F2C5D11, 0x7A41, 0x4E0B, {0x8C, 0x51, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// An event source with one point for ITickEvents.
struct Source final : ComObject<Source, IConnectionPointContainer> {
  ConnectionPoints points{this, {ITickEvents::IID_}};
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points.find(iid, out); }
  // Returns how many sinks were called. The event carries no arguments, which suits Sink, as it
  // looks at the dispid alone.
  uint32_t tick(DISPID id) { return points.point(ITickEvents::IID_)->fire(id, nullptr); }
};

// A sink noting each event as "name:dispid"; it may unadvise a cookie when
// it gets a given event.
struct Sink final : ComObject<Sink, ITickEvents> {
  // The log is borrowed and shared by several sinks, which is what makes their relative order
  // visible; it must outlive them.
  Sink(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  IConnectionPoint* point = nullptr;
  // Takes effect only when `point` is set too. The point is borrowed, so the test keeps its own
  // reference while events run.
  DISPID unadviseOn = 0;
  uint32_t unadviseCookie = 0;
  IUnknown* releaseOnEvent = nullptr;  // a reference this sink drops on its next event
  HRESULT answer = S_OK;                // what Invoke returns
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  // Unadvise may drop the last outside reference to this sink, and members are still read
  // afterwards. Whoever delivers the event must therefore hold a reference during the call.
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    log_->push_back(name_ + ":" + std::to_string(id));
    if (id == unadviseOn && point) point->Unadvise(unadviseCookie);
    if (IUnknown* r = releaseOnEvent) {
      // Cleared before the Release, which may destroy the source, so the reference is dropped once
      // only.
      releaseOnEvent = nullptr;
      r->Release();
    }
    return answer;
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// A sink without the event interface.
struct Deaf final : ComObject<Deaf, IUnknown> {};

// The caller owns the returned reference. It is null if the lookup failed, which is also recorded
// as a test failure.
IConnectionPoint* tickPoint(Source* s) {
  IConnectionPoint* p = nullptr;
  EXPECT_EQ(s->FindConnectionPoint(ITickEvents::IID_, &p), S_OK);
  return p;
}
}  // namespace

TEST(ConnectionPoint, SinksInAdviseOrderWithCookiesFromOne) {
  auto* source = new Source;
  std::vector<std::string> log;
  auto* a = new Sink("a", &log);
  auto* b = new Sink("b", &log);
  IConnectionPoint* point = tickPoint(source);
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(static_cast<ITickEvents*>(a), &ca), S_OK);
  ASSERT_EQ(point->Advise(static_cast<ITickEvents*>(b), &cb), S_OK);
  EXPECT_EQ(ca, 1u);
  EXPECT_EQ(cb, 2u);
  EXPECT_EQ(source->tick(5), 2u);
  EXPECT_EQ(source->tick(6), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a:5", "b:5", "a:6", "b:6"}));

  IEnumConnections* conns = nullptr;
  ASSERT_EQ(point->EnumConnections(&conns), S_OK);
  CONNECTDATA data[3];
  ULONG got = 0;
  // Three were asked for and two exist, so the call gives what it has and answers S_FALSE.
  EXPECT_EQ(conns->Next(3, data, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(data[0].dwCookie, 1u);
  EXPECT_EQ(data[1].dwCookie, 2u);
  // Each entry carries its own reference to the sink, to be released by the receiver.
  for (ULONG i = 0; i < got; ++i) data[i].pUnk->Release();
  conns->Release();

  EXPECT_EQ(point->Unadvise(99), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  uint32_t again = 0;
  ASSERT_EQ(point->Advise(static_cast<ITickEvents*>(a), &again), S_OK);
  EXPECT_EQ(again, 3u);  // cookies are not given twice

  auto* deaf = new Deaf;
  // A nonzero start shows that a refused Advise resets the cookie.
  uint32_t cd = 7;
  EXPECT_EQ(point->Advise(deaf, &cd), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cd, 0u);
  deaf->Release();

  // An invalid, non-null start value shows that the failed lookup writes null; it is never
  // dereferenced.
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(source->FindConnectionPoint(OTHER_EVENTS, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  IConnectionPointContainer* back = nullptr;
  ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
  EXPECT_EQ(back, static_cast<IConnectionPointContainer*>(source));
  back->Release();

  point->Release();
  a->Release();
  b->Release();
  source->Release();  // its point releases the sinks still advised
}

TEST(ConnectionPoint, SinksUnadvisedDuringAnEvent) {
  auto* source = new Source;
  std::vector<std::string> log;
  IConnectionPoint* point = tickPoint(source);
  auto* a = new Sink("a", &log);
  auto* b = new Sink("b", &log);
  auto* c = new Sink("c", &log);
  uint32_t ca = 0, cb = 0, cc = 0;
  point->Advise(static_cast<ITickEvents*>(a), &ca);
  point->Advise(static_cast<ITickEvents*>(b), &cb);
  point->Advise(static_cast<ITickEvents*>(c), &cc);
  // b unadvises itself on event 1, a unadvises c on event 2.
  b->point = point;
  b->unadviseOn = 1;
  b->unadviseCookie = cb;
  a->point = point;
  a->unadviseOn = 2;
  a->unadviseCookie = cc;
  b->Release();  // the point holds the only reference to b now
  c->Release();
  // b leaves during its own call, yet c still gets the event and all three are counted.
  EXPECT_EQ(source->tick(1), 3u);
  // b is gone, and a removes c before c's turn, so c must be skipped and a alone is counted.
  EXPECT_EQ(source->tick(2), 1u);
  EXPECT_EQ(source->tick(3), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "c:1", "a:2", "a:3"}));

  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(source->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* p[2] = {};
  ULONG got = 0;
  EXPECT_EQ(points->Next(2, p, &got), S_FALSE);
  ASSERT_EQ(got, 1u);
  // The enumerator hands out the same point object that FindConnectionPoint gave.
  EXPECT_EQ(p[0], point);
  p[0]->Release();
  points->Release();

  point->Release();
  a->Release();
  source->Release();
}

TEST(ConnectionPoint, ASinkLetsTheSourceGoDuringAnEvent) {
  auto* source = new Source;
  std::vector<std::string> log;
  auto* a = new Sink("a", &log);
  auto* b = new Sink("b", &log);
  IConnectionPoint* point = tickPoint(source);
  uint32_t cookie = 0;
  point->Advise(static_cast<ITickEvents*>(a), &cookie);
  point->Advise(static_cast<ITickEvents*>(b), &cookie);
  // The test's reference to the point has to go as well, so that the Release made by sink a can
  // end the source.
  point->Release();
  a->releaseOnEvent = static_cast<IConnectionPointContainer*>(source);  // the last reference to the source
  // The source loses its last reference inside a's Invoke, while this call is still running on it.
  // Delivery must go on to b all the same.
  EXPECT_EQ(source->tick(4), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a:4", "b:4"}));
  // Back to the test's own reference: the dying source and the finished delivery have let go of
  // theirs.
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(b->refCount(), 1u);
  a->Release();
  b->Release();
}

TEST(ConnectionPoint, DeliveryEndsAtTheFirstFailingSink) {
  auto* source = new Source;
  std::vector<std::string> log;
  auto* a = new Sink("a", &log);
  auto* b = new Sink("b", &log);
  IConnectionPoint* point = tickPoint(source);
  uint32_t cookie = 0;
  point->Advise(static_cast<ITickEvents*>(a), &cookie);
  point->Advise(static_cast<ITickEvents*>(b), &cookie);
  a->answer = DISP_E_EXCEPTION;
  ConnectionPointImpl* impl = source->points.point(ITickEvents::IID_);
  // The failing sink counts as called, so the result is 1, and b gets no event 7.
  EXPECT_EQ(impl->fireUntilFailure(7, nullptr), 1u);
  EXPECT_EQ(impl->fire(8, nullptr), 2u);  // the plain delivery goes on past a failure
  a->answer = S_FALSE;                    // a success code does not stop it
  EXPECT_EQ(impl->fireUntilFailure(9, nullptr), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a:7", "a:8", "b:8", "a:9", "b:9"}));
  point->Release();
  a->Release();
  b->Release();
  source->Release();
}
