// The call layer: the gateway's lengths, client ids, engine statuses as
// errors, the work buffers, the text helpers, the progress callback, and the
// lock-wait rule against a record held by another process.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

#include "btrfixture.h"
#include "platform/clock/clock.h"
#include "platform/recmgr/recmgr.h"
#include "platform/recmgr/tests/rmpeer.h"

TEST_F(BtrTest, ClientIdIsMxAndTheSerial) {
  uint8_t id[BTR_CLIENT_ID];
  mxbtrClientIdMake(id, 0x1234);
  // The serial is stored low byte first, so 0x1234 ends the id as 0x34, 0x12, behind twelve zero
  // bytes and the letters M and X.
  const uint8_t expected[BTR_CLIENT_ID] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'X', 0x34, 0x12};
  EXPECT_EQ(std::memcmp(id, expected, sizeof id), 0);
}

TEST_F(BtrTest, GatewayPassesTheLengthBothWays) {
  uint8_t answer[32] = {};
  // The length goes in as the room in the buffer and comes back as the size of the answer, so it
  // has to be set again before it serves another call.
  uint16_t length = sizeof answer;
  uint8_t client[BTR_CLIENT_ID];
  mxbtrClientIdMake(client, 9);
  ASSERT_EQ(mxbtrCall(BOP_VERSION, nullptr, answer, &length, nullptr, 0, client), 0);
  EXPECT_EQ(length, BTR_VERSION_SIZE);
  // Too short a buffer: the engine says how long it must be.
  length = 4;
  EXPECT_EQ(mxbtrCall(BOP_VERSION, nullptr, answer, &length, nullptr, 0, client), BST_DATA_SHORT);
  EXPECT_EQ(length, BTR_VERSION_SIZE);
  // A path key buffer is read up to its 255 bytes.
  ASSERT_EQ(createFile(path("t.btr")), 0);
  uint8_t block[BTR_POSITION_BLOCK] = {};
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(key, sizeof key, "%s", path("t.btr").c_str());
  // The open takes its path from the key buffer and passes neither data nor length. The position
  // block it fills stands for the open file, so the close must get the same block.
  EXPECT_EQ(mxbtrCall(BOP_OPEN, block, nullptr, nullptr, key, BKEY_OPEN_NORMAL, client), 0);
  EXPECT_EQ(mxbtrCall(BOP_CLOSE, block, nullptr, nullptr, nullptr, 0, client), 0);
}

TEST_F(BtrTest, StatusesBecomeErrorsWithTheirTextAndName) {
  mxbtrStatusPost(175, "UriRename", "btrv://h/db?dbfile=A.BTR");
  // An engine status is posted as 21000 plus its number: 175 becomes 21175 and 4 becomes 21004.
  // The text is the operation, with the address in parentheses only when one is given.
  EXPECT_EQ(pending(), 21175);
  EXPECT_EQ(pendingText(), "UriRename (btrv://h/db?dbfile=A.BTR)");
  clearErrors();
  mxbtrStatusPost(4, "TransactionStart", nullptr);
  EXPECT_EQ(pending(), 21004);
  EXPECT_EQ(pendingText(), "TransactionStart");
}

TEST_F(BtrTest, WorkBuffersOnlyGrow) {
  // The buffer sizes are kept in the configuration block, so the block is built before the first
  // buffer is asked for.
  config();
  using BUFFER_FN = uint8_t* (*)(int32_t);
  const std::pair<BUFFER_FN, int32_t> buffers[] = {
      {mxbtrTrashBuffer, BTR_BUF_TRASH},   {mxbtrValueBuffer, BTR_BUF_VALUE},
      {mxbtrSortBuffer, BTR_BUF_SORT},     {mxbtrRecordBuffer, BTR_BUF_RECORD},
      {mxbtrKeyValBuffer, BTR_BUF_KEYVAL},
  };
  for (const auto& [get, which] : buffers) {
    uint8_t* first = get(64);
    ASSERT_NE(first, nullptr);
    std::memcpy(first, "kept", 5);
    // A smaller request returns the same memory and leaves the size alone: 16 after 64 still
    // reports 64. Only the request for 4096 enlarges the buffer, and from then on the old pointer
    // is no longer used, because growing may move the memory.
    EXPECT_EQ(get(16), first);
    EXPECT_STREQ(reinterpret_cast<char*>(get(64)), "kept");
    EXPECT_EQ(mxbtrConfig()->work[which].size, 64);
    ASSERT_NE(get(4096), nullptr);
    EXPECT_EQ(mxbtrConfig()->work[which].size, 4096);
  }
  // Released with the block: a fresh block starts without buffers.
  btrDeinitialize();
  for (const BTR_WORK_BUFFER_T& w : config()->work) EXPECT_EQ(w.size, 0);
}

TEST_F(BtrTest, TextHelpers) {
  struct CASE_T {
    void (*apply)(char*);
    const char* in;
    const char* out;
  };
  // Quotes come off only as a matching pair. A mixed pair stays, and so does a lone quote
  // character, which cannot be both ends at once.
  const CASE_T cases[] = {
      {mxbtrStrTrim, "  a b  ", "a b"},          {mxbtrStrTrim, "   ", ""},
      {mxbtrStrUnquote, "\"abc\"", "abc"},       {mxbtrStrUnquote, "'abc'", "abc"},
      {mxbtrStrUnquote, "\"abc'", "\"abc'"},     {mxbtrStrUnquote, "\"", "\""},
      {mxbtrStrUnquote, "''", ""},               {mxbtrNameSanitize, "a?b*c<d>e", "a_b_c_d_e"},
      {mxbtrStrUpper, "Mixed-case 1", "MIXED-CASE 1"},
  };
  for (const CASE_T& c : cases) {
    // The helpers change the text in place, so each case works on a copy; writing to a string
    // literal is undefined.
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.in);
    c.apply(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  char padded[16] = "ab";
  // The number is the length to reach, not the count of characters to add: 5 puts three dots
  // behind \"ab\", and 3 then leaves the five characters uncut.
  mxbtrStrPad(padded, '.', 5);
  EXPECT_STREQ(padded, "ab...");
  mxbtrStrPad(padded, '.', 3);
  EXPECT_STREQ(padded, "ab...");
  // Case is ignored, and a name that is the beginning of a longer one sorts before it.
  EXPECT_EQ(mxbtrNameCompare("Srv/Sales", "SRV/sales"), 0);
  EXPECT_EQ(mxbtrNameCompare("srv", "srv2"), -1);
}

TEST_F(BtrTest, ProgressCallbackAnswersOrZero) {
  EXPECT_EQ(mxbtrCallback(nullptr, "Test Callback", 0), 0);
  // Being static, the string can be written by the lambda without a capture; a lambda with
  // captures would not convert to a plain function pointer.
  static std::string seen;
  BTR_CALLBACK_T cancel = [](const char* text, int16_t kind) -> int16_t {
    seen = std::string(text) + "/" + std::to_string(kind);
    return 1;
  };
  EXPECT_EQ(mxbtrCallback(cancel, "Copying", 7), 1);
  EXPECT_EQ(seen, "Copying/7");
}

namespace {
// A file whose record 1 another process holds with a lock bias inside its
// transaction until it is killed.
struct HELD_RECORD_T {
  uint8_t block[BTR_POSITION_BLOCK] = {};
  uint8_t client[BTR_CLIENT_ID] = {};
  // The leading 1 is the value getLocked puts into the key to find this record again.
  uint8_t record[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  char key[BTR_KEY_BUFFER] = {};
};

int16_t getLocked(HELD_RECORD_T& h) {
  // The key buffer still holds the file's path from the open, so it is cleared before the key
  // value 1 goes in. The result is 0 once the record is read and locked, and -1 when the wait is
  // given up.
  std::memset(h.key, 0, sizeof h.key);
  h.key[0] = 1;
  uint16_t length = sizeof h.record;
  return mxbtrCallRetry(BOP_GET_EQUAL + BTR_LOCK_BIAS, h.block, h.record, &length, h.key, 0, h.client);
}
}  // namespace

TEST_F(BtrTest, LockWaitEndsAfterTheTimeOutWith4106) {
  writeConfig("LOCK_TIMEOUT 1500\nLOCK_DELAY 50\n");
  config();
  const std::string file = path("held.btr");
  ASSERT_EQ(createFile(file), 0);
  HELD_RECORD_T h;
  mxbtrClientIdMake(h.client, 7);
  std::snprintf(h.key, sizeof h.key, "%s", file.c_str());
  ASSERT_EQ(mxbtrCall(BOP_OPEN, h.block, nullptr, nullptr, h.key, 0, h.client), 0);
  uint16_t length = sizeof h.record;
  ASSERT_EQ(mxbtrCall(BOP_INSERT, h.block, h.record, &length, h.key, -1, h.client), 0);
  // The record must exist before the holder starts, and the holder's answer is awaited before the
  // first try. Otherwise getLocked could win the lock and there would be nothing to wait for.
  Peer holder({file, "lock", "1"});
  ASSERT_EQ(holder.line(), "locked=0\n");
  // The driver's clock stands still but for the waits between tries: from
  // the start of a second, 1500 ms end one second later, after 20 waits of 50.
  platClockSetManual(true, 10000);
  const int32_t callsBefore = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0);
  EXPECT_EQ(getLocked(h), -1);
  const int32_t tries = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0) - callsBefore;
  // The time is read before the manual clock is switched off, as it would otherwise be the real
  // time.
  const uint64_t ended = platClockNow();
  platClockSetManual(false);
  EXPECT_EQ(pending(), BTRERR_LOCK_TIMEOUT);
  EXPECT_EQ(pendingText(), "Btrieve");
  // One first try and one more after each of the 20 waits make 21 calls; 20 waits of 50 ms move
  // the clock from 10000 to 11000.
  EXPECT_EQ(tries, 21);
  EXPECT_EQ(ended, 11000u);
  clearErrors();
  mxbtrCall(BOP_CLOSE, h.block, nullptr, nullptr, nullptr, 0, h.client);
}

TEST_F(BtrTest, LockWaitWithTimeOutZeroTriesUntilTheOtherProcessLetsGo) {
  writeConfig("LOCK_TIMEOUT 0\nLOCK_DELAY 20\n");
  config();
  const std::string file = path("held.btr");
  ASSERT_EQ(createFile(file), 0);
  HELD_RECORD_T h;
  mxbtrClientIdMake(h.client, 8);
  std::snprintf(h.key, sizeof h.key, "%s", file.c_str());
  ASSERT_EQ(mxbtrCall(BOP_OPEN, h.block, nullptr, nullptr, h.key, 0, h.client), 0);
  uint16_t length = sizeof h.record;
  ASSERT_EQ(mxbtrCall(BOP_INSERT, h.block, h.record, &length, h.key, -1, h.client), 0);
  Peer holder({file, "lock", "1"});
  ASSERT_EQ(holder.line(), "locked=0\n");
  // The holder goes after a while; its locks go with it.
  pid_t pid = holder.pid;
  // getLocked keeps this thread busy until the lock is free, so the kill has to come from a second
  // one. With 20 ms between tries, some 35 waits fit into the 700 ms.
  std::thread release([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(getLocked(h), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  // A thread that is still joinable when destroyed ends the program. The checks above are EXPECTs,
  // which do not leave the test, so the join is reached even when they fail.
  release.join();
  mxbtrCall(BOP_CLOSE, h.block, nullptr, nullptr, nullptr, 0, h.client);
}

TEST_F(BtrTest, LockWaitReadsTheDatabaseAttributesWhenTheSettingsAreNegative) {
  config();
  Set_Attribute(0, 0, 0, MX_LOCK_TIMEOUT, 0);
  Set_Attribute(0, 0, 0, MX_LOCK_DELAY, 0);
  // The odd start value shows that the first call, with 0 as its second argument, writes the
  // deadline itself. The later calls pass 1 and leave it as it is.
  int32_t deadline = 123;
  EXPECT_EQ(mxbtrLockWait(&deadline, 0), 0);
  EXPECT_EQ(deadline, 0);
  // A time-out of 0 never expires.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mxbtrLockWait(&deadline, 1), 0);
  EXPECT_EQ(deadline, 0);
  EXPECT_EQ(pending(), 0);
}
