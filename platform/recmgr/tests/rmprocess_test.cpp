// Positions per open and client, and what another process sees: a second
// process started by argument vector opens the same file.
#include <unistd.h>

#include <map>
#include <thread>

#include "rmpeer.h"

namespace {

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
uint32_t idOf(const RmHandle& h) { return rmGet32(h.data.data()); }

std::string peerSays(const std::vector<std::string>& args) {
  Peer p(args);
  const std::string text = p.line();
  EXPECT_EQ(p.wait(), 0);
  return text;
}

}  // namespace

TEST_F(RmTest, TwoClientsKeepTheirOwnPositions) {
  const std::string path = file("two.btr");
  ASSERT_EQ(create(path, rmSpec(4, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle a(2), b(3);
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  for (uint32_t id = 1; id <= 5; ++id) ASSERT_EQ(a.write(RM_OP_INSERT, le32(id), 0), RM_OK);
  ASSERT_EQ(a.call(RM_OP_GET_FIRST, 0), RM_OK);
  ASSERT_EQ(b.call(RM_OP_GET_LAST, 0), RM_OK);
  const uint32_t expectA[] = {2, 3, 4}, expectB[] = {4, 3, 2};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(a.call(RM_OP_GET_NEXT, 0), RM_OK);
    ASSERT_EQ(b.call(RM_OP_GET_PREVIOUS, 0), RM_OK);
    EXPECT_EQ(idOf(a), expectA[i]);
    EXPECT_EQ(idOf(b), expectB[i]);
    EXPECT_EQ(a.blockPosition(), a.position());
    EXPECT_EQ(b.blockPosition(), b.position());
  }
  // A record inserted by one shows in the other's walk at once.
  ASSERT_EQ(b.write(RM_OP_INSERT, le32(9), 0), RM_OK);
  ASSERT_EQ(a.call(RM_OP_GET_NEXT, 0), RM_OK);
  ASSERT_EQ(a.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(idOf(a), 9u);
  a.close();
  b.close();
}

TEST_F(RmTest, AnotherProcessSeesCommittedInserts) {
  const std::string path = file("shared.btr");
  ASSERT_EQ(create(path, rmSpec(4, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(h.write(RM_OP_INSERT, le32(id), 0), RM_OK);
  EXPECT_EQ(peerSays({path, "count"}), "records=3 walked=3\n");
  for (uint32_t id = 4; id <= 5; ++id) ASSERT_EQ(h.write(RM_OP_INSERT, le32(id), 0), RM_OK);
  EXPECT_EQ(peerSays({path, "count"}), "records=5 walked=5\n");
  h.close();
}

TEST_F(RmTest, ExclusiveOpensAcrossProcesses) {
  const std::string path = file("excl.btr");
  ASSERT_EQ(create(path, rmSpec(4, {})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path, RM_OPEN_EXCLUSIVE), RM_OK);
  EXPECT_EQ(peerSays({path, "open", "0"}), "status=88\n");
  h.close();
  EXPECT_EQ(peerSays({path, "open", "0"}), "status=0\n");
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(peerSays({path, "open", "-4"}), "status=88\n");
  // Creating over a file another process holds open is refused.
  Peer holder({path, "fill", "1"});
  EXPECT_EQ(holder.line(), "inserted=1\n");
  h.close();
  EXPECT_EQ(create(path, rmSpec(4, {}), 0), RM_INCOMPATIBLE_OPEN);
}

TEST_F(RmTest, OpensWhileAnotherProcessWrites) {
  // The writer's checkpoints copy pages into the file as it goes; an open
  // meanwhile must not take the file for a damaged one.
  const std::string path = file("busy.btr");
  ASSERT_EQ(create(path, rmSpec(2000, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  Peer writer({path, "fill", "20000"});
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  for (int i = 0; i < 2000 && h.recordCount() < 1000; ++i) usleep(10000);
  ASSERT_EQ(h.close(), RM_OK);
  std::map<int, int> failed;  // status -> opens that answered it
  for (int i = 0; i < 400; ++i) {
    RmHandle other(3);
    const int16_t status = other.open(path);
    if (status != RM_OK) ++failed[status];
    if (status == RM_OK && other.call(RM_OP_GET_LAST, 0) != RM_OK) ++failed[-1];
    other.close();
  }
  EXPECT_TRUE(failed.empty()) << failed.begin()->first << " x" << failed.begin()->second;
}

TEST_F(RmTest, AKilledProcessLeavesItsCommits) {
  const std::string path = file("killed.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  {
    Peer p({path, "fill", "50"});
    ASSERT_EQ(p.line(), "inserted=50\n");
    p.killNow();  // with the file still open
  }
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(h.recordCount(), 50u);
  ASSERT_EQ(h.call(RM_OP_GET_LAST, 0), RM_OK);
  EXPECT_EQ(idOf(h), 50u);
  ASSERT_EQ(h.write(RM_OP_INSERT, le32(51) + le32(0), 0), RM_OK);
  h.close();
}

TEST_F(RmTest, ANewFileMeetsNoLogOfAGoneOne) {
  // A killed process leaves its log beside the file; the file is then removed
  // and a new one created under its name.
  const std::string path = file("again.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  {
    Peer p({path, "fill", "50"});
    ASSERT_EQ(p.line(), "inserted=50\n");
    p.killNow();
  }
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(create(path, rmSpec(20, {{{1, 10, RM_TYPE_STRING}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(h.recordCount(), 0u);
  ASSERT_EQ(h.call(RM_OP_STAT, -1), RM_OK);
  EXPECT_EQ(rmGet16(h.data.data()), 20u);
  EXPECT_EQ(rmGet16(h.data.data() + 16 + 2), 10u);
  h.close();
}

TEST_F(RmTest, CallsFromManyThreadsAreSerialised) {
  const std::string path = file("threads.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}, {{5, 4, RM_TYPE_INTEGER, RM_KEY_DUPLICATES}}})), RM_OK);
  enum : int { THREADS = 4, EACH = 100 };
  std::vector<std::thread> threads;
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      RmHandle h(uint16_t(10 + t));
      if (h.open(path) != RM_OK) {
        failures[size_t(t)] = -1;
        return;
      }
      for (uint32_t i = 0; i < EACH; ++i) {
        // ids interleave across threads; the second key is the thread
        failures[size_t(t)] += h.write(RM_OP_INSERT, le32(i * THREADS + uint32_t(t)) + le32(uint32_t(t)), 1) != RM_OK;
        failures[size_t(t)] += h.call(RM_OP_GET_PREVIOUS, 1) == RM_NOT_OPEN;
      }
      h.close();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(h.recordCount(), uint32_t(THREADS * EACH));
  uint32_t expected = 0;
  for (int16_t s = h.call(RM_OP_GET_FIRST, 0); s == RM_OK; s = h.call(RM_OP_GET_NEXT, 0), ++expected)
    ASSERT_EQ(idOf(h), expected);
  EXPECT_EQ(expected, uint32_t(THREADS * EACH));
  h.close();
}

TEST_F(RmTest, WindowsStyleNamesReachTheSameFile) {
  // "C:" is the root; backslashes separate; a name that does not exist as
  // written is found without regard to case.
  std::string windows = "C:" + dir + "\\Data.BTR";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  ASSERT_EQ(create(windows, rmSpec(4, {})), RM_OK);
  EXPECT_EQ(listing(), std::vector<std::string>{"Data.BTR"});
  RmHandle h;
  ASSERT_EQ(h.open(file("DATA.btr")), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, le32(1), -1), RM_OK);
  h.close();
  ASSERT_EQ(h.open(windows + "   "), RM_OK);  // trailing blanks of a key buffer
  EXPECT_EQ(h.recordCount(), 1u);
  h.close();
}
