// The node registry and the rotations over it, in process: probes are
// replaced so that no node is contacted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "HalyardServer/nodes/CRemoteProcess.h"
#include "HalyardServer/nodes/NodeRotation.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"

namespace {

// A configuration read from a fresh application key, then given the nodes.
CHalyardConfig master(std::list<CHalyardConfig::NodeConfig> nodes) {
  // The key must exist before the configuration is constructed by name. Mode and nodes are then
  // set on the object alone and are not written to the key.
  HKEY k = 0;
  std::u16string path = std::u16string(HALYARD_APPLICATIONS_KEY) + u"\\Master";
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &k, nullptr);
  RegCloseKey(k);
  CHalyardConfig c(u"Master");
  c.OperationMode = HALYARD_MODE_MASTER;
  c.Nodes = std::move(nodes);
  return c;
}

// Each test gets its own directory for events and registry keys. The node registry is not reset
// here, so tests that count its nodes take a baseline first and compare against that.
class Rotation : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/halyardnodes-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  }
  void TearDown() override {
    // Drops a probe installed by the test, so that it does not stay in place for the next one.
    SetNodeProbe(nullptr);
    unsetenv("VX_EVENTLOG_DIR");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  // Hands the node back at once, as a remote process that ended.
  static RemoteNode* take(NodeRotation& r) {
    // Acquiring counts a user on the node, and releasing it at once brings the count back. The
    // pointer stays usable because the rotation still refers to the node. Null means that no node
    // is online.
    RemoteNode* n = r.AcquireNextNode();
    if (n) ReleaseNodeUser(n);
    return n;
  }
};

}  // namespace

TEST_F(Rotation, EachRunBetweenReshufflesHandsOutEveryNodeItsWeight) {
  NodeRotation r(master({{u"127.0.0.1", 9001, 2}, {u"127.0.0.1", 9002, 1}}));
  ASSERT_EQ(r.Entries().size(), 3u);
  std::map<uint16_t, int> firsts;
  for (int run = 0; run < 40; ++run) {
    std::map<uint16_t, int> counts;
    // Weights 2 and 1 make three entries, so three takes are one full run. The exact counts below
    // hold only if a reshuffle falls between runs and not inside one.
    for (int i = 0; i < 3; ++i) counts[take(r)->port]++;
    EXPECT_EQ(counts[9001], 2);
    EXPECT_EQ(counts[9002], 1);
    // With every order equally likely, 9001 leads two times in three, so 40 runs all led by it
    // have a chance of about one in ten million.
    firsts[r.Entries()[0]->port]++;
  }
  // The order is shuffled: over 40 runs both nodes have led one.
  EXPECT_EQ(firsts.size(), 2u);
}

TEST_F(Rotation, OfflineNodesAreSkippedAndAllOfflineGivesNone) {
  NodeRotation r(master({{u"127.0.0.1", 9011, 2}, {u"127.0.0.1", 9012, 1}}));
  RemoteNode* a = nullptr;
  // The entries are shuffled, so the node is looked up by port and not by index.
  for (RemoteNode* n : r.Entries())
    if (n->port == 9011) a = n;
  ASSERT_NE(a, nullptr);
  MarkNodeOffline(a);
  // Six takes go round the three entries twice or more, so both entries of 9011 have to be passed
  // over.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(take(r)->port, 9012);
  for (RemoteNode* n : r.Entries()) MarkNodeOffline(n);
  EXPECT_EQ(r.AcquireNextNode(), nullptr);
  // Offline nodes keep their entries and are skipped only when a node is acquired. The failed
  // acquire must not leave a user counted either.
  EXPECT_EQ(r.Entries().size(), 3u);
  EXPECT_EQ(a->users, 0u);
}

TEST_F(Rotation, TwoApplicationsShareOneNodeRecord) {
  NodeRotation one(master({{u"127.0.0.1", 9021, 1}}));
  NodeRotation two(master({{u"127.0.0.1", 9021, 3}, {u"127.0.0.1", 9022, 1}}));
  RemoteNode* shared = one.Entries()[0];
  // The two rotations hold four entries for this port, one and three, yet only two references: one
  // for each rotation.
  EXPECT_EQ(shared->references, 2u);
  MarkNodeOffline(shared);
  EXPECT_EQ(one.AcquireNextNode(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(take(two)->port, 9022);
}

TEST_F(Rotation, RefreshReplacesAChangedWeightAndKeepsAnUnchangedRotation) {
  NodeRotation r(master({{u"127.0.0.1", 9031, 2}, {u"127.0.0.1", 9032, 1}}));
  // Moves the rotation on first, so that a kept cursor can be told from one set back to 0.
  take(r);
  std::vector<RemoteNode*> before = r.Entries();
  size_t cursor = r.Cursor();
  EXPECT_FALSE(r.Refresh(master({{u"127.0.0.1", 9031, 2}, {u"127.0.0.1", 9032, 1}})));
  EXPECT_EQ(r.Entries(), before);
  EXPECT_EQ(r.Cursor(), cursor);

  // Raising 9031 from 2 to 3 rebuilds the entries, four in all, and starts again at the first.
  EXPECT_TRUE(r.Refresh(master({{u"127.0.0.1", 9031, 3}, {u"127.0.0.1", 9032, 1}})));
  std::map<uint16_t, int> counts;
  for (RemoteNode* n : r.Entries()) counts[n->port]++;
  EXPECT_EQ(counts[9031], 3);
  EXPECT_EQ(counts[9032], 1);
  EXPECT_EQ(r.Cursor(), 0u);
  // One reference per distinct node, whatever the weight.
  EXPECT_EQ(r.Entries()[0]->references, 1u);

  // A weight of 0 leaves the node without entries or reference; leaving
  // master mode empties the rotation.
  EXPECT_TRUE(r.Refresh(master({{u"127.0.0.1", 9031, 0}, {u"127.0.0.1", 9032, 1}})));
  ASSERT_EQ(r.Entries().size(), 1u);
  EXPECT_EQ(r.Entries()[0]->port, 9032);
  // The node list is still filled here, so the mode alone has to empty the rotation. The second
  // refresh then finds nothing to change and returns false.
  CHalyardConfig normal = master({{u"127.0.0.1", 9032, 1}});
  normal.OperationMode = HALYARD_MODE_NORMAL;
  EXPECT_TRUE(r.Refresh(normal));
  EXPECT_TRUE(r.Entries().empty());
  EXPECT_FALSE(r.Refresh(normal));
}

TEST_F(Rotation, ARemovedNodeInUseLivesUntilItsUserIsGivenBack) {
  size_t registered = RegisteredNodeCount();
  NodeRotation r(master({{u"127.0.0.1", 9041, 1}, {u"127.0.0.1", 9042, 1}}));
  EXPECT_EQ(RegisteredNodeCount(), registered + 2);
  RemoteNode* inUse = r.AcquireNextNode();
  ASSERT_NE(inUse, nullptr);
  // Copied because the node may be gone once its user is given back, while the port is needed
  // after that.
  uint16_t port = inUse->port;
  // The shuffle decides which node comes first, so the one to keep is worked out: if 9041 was
  // handed out, 9042 stays.
  uint16_t other = port == 9041 ? 9042 : 9041;
  EXPECT_TRUE(r.Refresh(master({{u"127.0.0.1", other, 1}})));
  // The removed node leaves the registry at once, although a user still holds it.
  EXPECT_EQ(RegisteredNodeCount(), registered + 1);
  // Still readable: the remote process holds it outside the registry.
  EXPECT_EQ(inUse->port, port);
  EXPECT_EQ(inUse->users, 1u);
  ReleaseNodeUser(inUse);
  // The same key registers anew as a fresh node.
  RemoteNode* again = AcquireNode(u"127.0.0.1", port);
  EXPECT_EQ(again->references, 1u);
  EXPECT_TRUE(again->online);
  // Matches the direct AcquireNode above. Without it the node would stay registered and the count
  // below would be one too high.
  ReleaseNode(again);
  EXPECT_EQ(RegisteredNodeCount(), registered + 1);
}

TEST_F(Rotation, HostsThatDoNotFitAreLeftOutAndLogged) {
  struct Case {
    std::u16string host;
    bool fits;
  } cases[] = {
      {u"127.0.0.1", true},
      {u"255.255.255.255", true},          // 15 characters
      {u"1234567890123456", false},        // 16
      {u"n\u00e9ud", true},                // in the code page
      {u"\u0443\u0437\u0435\u043b", false},  // outside it
  };
  for (const Case& c : cases) EXPECT_EQ(NodeHostFits(c.host), c.fits) << std::string(c.host.begin(), c.host.end());
  NodeRotation r(master({{u"1234567890123456", 9051, 1}, {u"127.0.0.1", 9052, 1}}));
  ASSERT_EQ(r.Entries().size(), 1u);
  std::vector<PLAT_EVENT_RECORD_T> events;
  platEventLogRead(std::string(SERVER_EVENT_SOURCE, SERVER_EVENT_SOURCE + std::char_traits<char16_t>::length(SERVER_EVENT_SOURCE)).c_str(), &events);
  bool named = false;
  for (const PLAT_EVENT_RECORD_T& e : events)
    if (e.eventId == EVT_REMOTE_NODE_FAILED && !e.strings.empty() && e.strings[0] == "1234567890123456") named = true;
  EXPECT_TRUE(named);
}

TEST_F(Rotation, ReconnectProbesOnlyOfflineNodesAndBringsThemBack) {
  // Static, so that the probe can reach them without a capture. They outlive the test body, hence
  // the clear before use.
  static std::vector<uint16_t> probed;
  static bool answer;
  probed.clear();
  SetNodeProbe([](RemoteNode* n) {
    probed.push_back(n->port);
    return answer;
  });
  NodeRotation r(master({{u"127.0.0.1", 9061, 1}, {u"127.0.0.1", 9062, 1}}));
  RemoteNode* down = r.Entries()[0];
  MarkNodeOffline(down);
  answer = false;
  ReconnectOfflineNodes();
  // Exactly one entry shows that the online node was not probed.
  EXPECT_EQ(probed, std::vector<uint16_t>{down->port});
  EXPECT_FALSE(down->online);
  answer = true;
  ReconnectOfflineNodes();
  EXPECT_TRUE(down->online);
  // A reconnect pass leaves no reference of its own behind, only that of the rotation.
  EXPECT_EQ(down->references, 1u);
}

// A weight the rotation cannot hold leaves that node out, logged, on build
// and on refresh alike; the other nodes and the registry stay sound.
TEST_F(Rotation, AWeightTooLargeToHoldLeavesThatNodeOut) {
  // One pointer per unit of weight would take about 32 GiB on a 64-bit build.
  const DWORD huge = 0xFFFFFFFF;
  // Counts the events that name the oversized node. The log starts empty for the test, so the
  // count goes from 1 after the build to 2 after the refused refresh.
  auto named = [] {
    std::vector<PLAT_EVENT_RECORD_T> events;
    platEventLogRead(std::string(SERVER_EVENT_SOURCE, SERVER_EVENT_SOURCE + std::char_traits<char16_t>::length(SERVER_EVENT_SOURCE)).c_str(), &events);
    size_t n = 0;
    for (const PLAT_EVENT_RECORD_T& e : events)
      n += e.eventId == EVT_REMOTE_NODE_FAILED && e.strings.size() == 2 && e.strings[0] == "127.0.0.7";
    return n;
  };
  size_t registered = RegisteredNodeCount();
  {
    // Held by pointer so that the construction can sit inside the no-throw check and the rotation
    // still lives on after it, until the block ends.
    std::unique_ptr<NodeRotation> r;
    ASSERT_NO_THROW(r = std::make_unique<NodeRotation>(master({{u"127.0.0.7", 9061, huge}, {u"127.0.0.1", 9062, 1}})));
    ASSERT_EQ(r->Entries().size(), 1u);
    EXPECT_EQ(r->Entries()[0]->port, 9062);
    EXPECT_EQ(named(), 1u);
    EXPECT_EQ(RegisteredNodeCount(), registered + 1);

    // A refresh that raises a held node's weight too far takes it out.
    EXPECT_TRUE(r->Refresh(master({{u"127.0.0.7", 9061, 1}, {u"127.0.0.1", 9062, 1}})));
    ASSERT_EQ(r->Entries().size(), 2u);
    bool changed = false;
    ASSERT_NO_THROW(changed = r->Refresh(master({{u"127.0.0.7", 9061, huge}, {u"127.0.0.1", 9062, 1}})));
    EXPECT_TRUE(changed);
    ASSERT_EQ(r->Entries().size(), 1u);
    EXPECT_EQ(r->Entries()[0]->port, 9062);
    EXPECT_EQ(named(), 2u);
    EXPECT_EQ(RegisteredNodeCount(), registered + 1);
  }
  // The block has destroyed the rotation, so a node left over from either refused weight would
  // show up here.
  EXPECT_EQ(RegisteredNodeCount(), registered);
}
