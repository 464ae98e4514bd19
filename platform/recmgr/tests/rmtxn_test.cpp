// Transactions and locks between clients of this process and towards a
// second process started by argument vector.
#include "rmpeer.h"

namespace {

// Builds the four bytes from a list of chars, so zero bytes are kept: 258 gives 02 01 00 00. A C
// string would end at the first zero.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// A 16-byte record: the id (key 0, unique) and a text.
std::string rec(uint32_t id, const std::string& text) { return rmRecord(16, 0, le32(id) + text); }

// Begin, End and Abort take no position block. The client id alone names the transaction, so it
// covers each open made under the same serial, whichever handle is passed here.
int16_t txn(RmHandle& h, uint16_t op) {
  uint32_t len = 0;
  return BTRCALLID(op, nullptr, nullptr, &len, nullptr, 0, 0, h.client);
}
const uint16_t BEGIN_EXCLUSIVE = RM_OP_BEGIN_TRANSACTION;
const uint16_t BEGIN_CONCURRENT = RM_OP_BEGIN_TRANSACTION + 1500;
// Added to the code of a get or step to lock the record it reads, as in RM_OP_GET_EQUAL + LOCK.
const uint16_t LOCK = 400;

class RmTxnTest : public RmTest {
 protected:
  // The serial decides who a handle is: another RmHandle{2} is a second open of the same client as
  // a, with its own position.
  RmHandle a{2}, b{3};

  // A file holding records 1 and 2, open for clients a and b.
  std::string makeFile(const std::string& name) {
    // EXPECT is used throughout because ASSERT needs a function that returns void. Client 9 fills
    // the file and closes it, so neither a nor b starts with a position or a lock.
    const std::string path = file(name);
    EXPECT_EQ(create(path, rmSpec(16, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
    RmHandle w{9};
    EXPECT_EQ(w.open(path), RM_OK);
    EXPECT_EQ(w.write(RM_OP_INSERT, rec(1, "one"), 0), RM_OK);
    EXPECT_EQ(w.write(RM_OP_INSERT, rec(2, "two"), 0), RM_OK);
    EXPECT_EQ(w.close(), RM_OK);
    return path;
  }
  // Several tests end with files open or a transaction running. Reset works by client id, so it
  // also covers extra handles with serial 2 or 3, and it must come before the base class removes
  // the directory.
  void TearDown() override {
    for (RmHandle* h : {&a, &b}) {
      uint32_t len = 0;
      BTRCALLID(RM_OP_RESET, nullptr, nullptr, &len, nullptr, 0, 0, h->client);
    }
    RmTest::TearDown();
  }
};

// The text of record `id` as `h` reads it now ("" when it reads none).
std::string textOf(RmHandle& h, uint32_t id) {
  // Moves the position of h and overwrites its data. Any failing status gives "", a lock as much
  // as a missing record.
  if (h.find(RM_OP_GET_EQUAL, 0, le32(id)) != RM_OK) return "";
  // The text starts after the 4-byte id, and c_str() ends it at the first padding zero, so a
  // 16-byte record holding "one" gives "one".
  return std::string(h.record().c_str() + 4);
}

TEST_F(RmTxnTest, ConcurrentTransactionHoldsOnlyTheRecordsItRead) {
  const std::string path = makeFile("c.btr");
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  // Begin alone holds nothing; this locked read takes record 1 for as long as the transaction
  // lasts.
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL + LOCK, 0, le32(1)), RM_OK);

  // A plain read passes; a locked read, an update or a delete of record 1 do not.
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(b.write(RM_OP_UPDATE, rec(1, "b"), 0), RM_RECORD_LOCKED);
  EXPECT_EQ(b.call(RM_OP_DELETE, 0), RM_RECORD_LOCKED);
  EXPECT_EQ(b.find(RM_OP_GET_EQUAL + LOCK, 0, le32(1)), RM_RECORD_LOCKED);
  // Step First needs no key and goes by the order in the file, where record 1 is met first, so the
  // lock holds on this path as well.
  EXPECT_EQ(b.find(RM_OP_STEP_FIRST + LOCK, 0, ""), RM_RECORD_LOCKED);
  // Record 2 is free.
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(2)), RM_OK);
  EXPECT_EQ(b.write(RM_OP_UPDATE, rec(2, "b2"), 0), RM_OK);

  ASSERT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_OK);
  // b still stands on record 2, so it has to read record 1 again before the update.
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(b.write(RM_OP_UPDATE, rec(1, "b1"), 0), RM_OK);
  EXPECT_EQ(textOf(a, 1), "b1");
}

TEST_F(RmTxnTest, ExclusiveTransactionHoldsEveryFileItTouches) {
  const std::string path = makeFile("x.btr"), other = makeFile("y.btr");
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  // The same client as b on another file, to show that the lock belongs to the file and not to the
  // client that is refused.
  RmHandle b2{3};
  ASSERT_EQ(b2.open(other), RM_OK);
  ASSERT_EQ(txn(a, BEGIN_EXCLUSIVE), RM_OK);
  // The first access is what takes the file. From here even plain reads and Stat by others fail,
  // while a concurrent transaction would let them pass.
  ASSERT_EQ(a.call(RM_OP_GET_FIRST, 0), RM_OK);
  for (uint16_t op : {RM_OP_GET_FIRST, RM_OP_STEP_FIRST, RM_OP_STAT}) EXPECT_EQ(b.call(op, 0), RM_FILE_LOCKED) << op;
  EXPECT_EQ(b.write(RM_OP_INSERT, rec(5, "b"), 0), RM_FILE_LOCKED);
  EXPECT_EQ(b2.call(RM_OP_GET_FIRST, 0), RM_OK);  // a file the transaction did not touch
  // Another client cannot take a file held by the transaction into its own.
  ASSERT_EQ(txn(b, BEGIN_EXCLUSIVE), RM_OK);
  EXPECT_EQ(b.call(RM_OP_GET_FIRST, 0), RM_FILE_LOCKED);
  // Ends b's own transaction, so that its read after a's abort runs outside any.
  ASSERT_EQ(txn(b, RM_OP_ABORT_TRANSACTION), RM_OK);

  ASSERT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_OK);
  EXPECT_EQ(b.call(RM_OP_GET_FIRST, 0), RM_OK);
  EXPECT_EQ(b2.close(), RM_OK);
}

TEST_F(RmTxnTest, AbortUndoesAndEndPublishesTheWritesOnEveryFile) {
  const std::string paths[2] = {makeFile("p.btr"), makeFile("q.btr")};
  // Handle a opens no file in this test. It shares serial 2 with both handles in mine, so txn(a,
  // ...) drives one transaction across the two files.
  RmHandle mine[2] = {RmHandle{2}, RmHandle{2}}, theirs[2] = {RmHandle{3}, RmHandle{3}};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(mine[i].open(paths[i]), RM_OK);
    ASSERT_EQ(theirs[i].open(paths[i]), RM_OK);
  }
  // Per file this inserts 3, changes 1 and deletes 2. The count stays 2 + 1 - 1 = 2, the same as
  // outside the transaction, so the texts have to tell the two views apart. Update and Delete work
  // on the current record, hence the get before each.
  auto change = [&] {
    ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
    for (auto& h : mine) {
      ASSERT_EQ(h.write(RM_OP_INSERT, rec(3, "new"), 0), RM_OK);
      ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
      ASSERT_EQ(h.write(RM_OP_UPDATE, rec(1, "changed"), 0), RM_OK);
      ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(2)), RM_OK);
      ASSERT_EQ(h.call(RM_OP_DELETE, 0), RM_OK);
      // The client sees its own writes; no other client does.
      EXPECT_EQ(h.recordCount(), 2u);
      EXPECT_EQ(textOf(h, 1), "changed");
    }
    for (auto& h : theirs) {
      EXPECT_EQ(h.recordCount(), 2u);
      EXPECT_EQ(textOf(h, 1), "one");
      EXPECT_EQ(textOf(h, 2), "two");
      EXPECT_EQ(textOf(h, 3), "");
    }
  };
  change();
  ASSERT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_OK);
  for (auto& h : mine) {
    EXPECT_EQ(textOf(h, 1), "one");
    EXPECT_EQ(textOf(h, 2), "two");
    EXPECT_EQ(textOf(h, 3), "");
  }
  // Running the same changes again also tests the abort: had record 3 survived it, this insert
  // would fail as a duplicate.
  change();
  ASSERT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_OK);
  for (auto& h : theirs) {
    EXPECT_EQ(textOf(h, 1), "changed");
    EXPECT_EQ(textOf(h, 2), "");
    EXPECT_EQ(textOf(h, 3), "new");
  }
  // A separate process sees only what has reached the shared file, so its count shows that End
  // committed both files and not just the view inside this process.
  for (const auto& path : paths) {
    Peer p({path, "count"});
    EXPECT_EQ(p.line(), "records=2 walked=2\n");
  }
  for (auto& h : mine) EXPECT_EQ(h.close(), RM_OK);
  for (auto& h : theirs) EXPECT_EQ(h.close(), RM_OK);
}

TEST_F(RmTxnTest, FailedWriteInsideATransactionUndoesOnlyItself) {
  const std::string path = makeFile("f.btr");
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  ASSERT_EQ(a.write(RM_OP_INSERT, rec(3, "three"), 0), RM_OK);
  // The duplicate id fails this one call. The transaction stays open with the first insert intact,
  // so End leaves 2 + 1 = 3 records and the text "three".
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(3, "again"), 0), RM_DUPLICATE_KEY);
  ASSERT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  EXPECT_EQ(b.recordCount(), 3u);
  EXPECT_EQ(textOf(b, 3), "three");
}

TEST_F(RmTxnTest, TransactionCallsOutOfTurn) {
  const std::string path = makeFile("t.btr");
  ASSERT_EQ(a.open(path), RM_OK);
  EXPECT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_NO_TXN);
  EXPECT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_NO_TXN);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  EXPECT_EQ(txn(a, BEGIN_CONCURRENT), RM_TXN_ACTIVE);
  EXPECT_EQ(txn(a, BEGIN_EXCLUSIVE), RM_TXN_ACTIVE);
  ASSERT_EQ(a.write(RM_OP_INSERT, rec(3, "three"), 0), RM_OK);
  // The refused close leaves the handle usable: the same call succeeds once End has settled the
  // writes.
  EXPECT_EQ(a.close(), RM_TXN_WRITES);
  // A second open of the same client cannot write beside the open holding the writes.
  RmHandle a2{2};
  ASSERT_EQ(a2.open(path), RM_OK);
  // Pending writes belong to one open, not to the client. a2 shares the serial of a and is still
  // refused, as another client would be; having written nothing, it can close at once.
  EXPECT_EQ(a2.write(RM_OP_INSERT, rec(4, "four"), 0), RM_FILE_LOCKED);
  EXPECT_EQ(a2.close(), RM_OK);
  ASSERT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_OK);
  EXPECT_EQ(a.close(), RM_OK);
}

TEST_F(RmTxnTest, ResetUndoesTheTransactionAndReleasesEveryLock) {
  const std::string path = makeFile("r.btr"), other = makeFile("s.btr");
  RmHandle a2{2};
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(a2.open(other), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL + LOCK, 0, le32(1)), RM_OK);
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL + LOCK, 0, le32(2)), RM_OK);
  // Gives Reset something to undo on a second file, besides the two locks on the first.
  ASSERT_EQ(a2.write(RM_OP_INSERT, rec(3, "three"), 0), RM_OK);
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(2)), RM_OK);
  EXPECT_EQ(b.write(RM_OP_UPDATE, rec(2, "b"), 0), RM_RECORD_LOCKED);

  uint32_t len = 0;
  // Only the client id is passed, so Reset reaches a and a2 alike.
  ASSERT_EQ(BTRCALLID(RM_OP_RESET, nullptr, nullptr, &len, nullptr, 0, 0, a.client), RM_OK);
  // Three files were open, and makeFile closed its own handles. Reset closes a and a2, so only b
  // is left.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 1);
  for (uint32_t id : {1u, 2u}) {
    ASSERT_EQ(b.find(RM_OP_GET_EQUAL + LOCK, 0, le32(id)), RM_OK);
    EXPECT_EQ(b.write(RM_OP_UPDATE, rec(id, "b"), 0), RM_OK);
  }
  RmHandle check{3};
  ASSERT_EQ(check.open(other), RM_OK);
  // Two records mean the insert through a2 was undone; the insert of id 3 below then meets neither
  // a duplicate nor a lock.
  EXPECT_EQ(check.recordCount(), 2u);
  EXPECT_EQ(check.write(RM_OP_INSERT, rec(3, "b"), 0), RM_OK);
  EXPECT_EQ(check.close(), RM_OK);
  // The client can begin again.
  EXPECT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
}

TEST_F(RmTxnTest, AnotherProcessesRecordLockHoldsUntilItIsKilled) {
  const std::string path = makeFile("k.btr");
  Peer holder({path, "lock", "1"});
  // Waits for the peer to report its lock. Without this, a could reach record 1 first and the
  // refusals below would depend on timing.
  ASSERT_EQ(holder.line(), "locked=0\n");
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(a.write(RM_OP_UPDATE, rec(1, "a"), 0), RM_RECORD_LOCKED);
  EXPECT_EQ(a.find(RM_OP_GET_EQUAL + LOCK, 0, le32(1)), RM_RECORD_LOCKED);
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL, 0, le32(2)), RM_OK);
  EXPECT_EQ(a.write(RM_OP_UPDATE, rec(2, "a"), 0), RM_OK);
  // killNow also waits for the process to end, so its lock is gone by the next call and no retry
  // is needed.
  holder.killNow();
  ASSERT_EQ(a.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(a.write(RM_OP_UPDATE, rec(1, "a"), 0), RM_OK);
}

TEST_F(RmTxnTest, WritersInTwoProcessesTakeTurns) {
  const std::string path = makeFile("w.btr");
  Peer writer({path, "write", "7"});
  // The peer has written record 7 and not committed it once this line arrives.
  ASSERT_EQ(writer.line(), "writing=0\n");
  ASSERT_EQ(a.open(path), RM_OK);
  EXPECT_EQ(a.recordCount(), 2u);  // the other process's write is not committed
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(3, "a"), 0), RM_FILE_LOCKED);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  // The refusal does not end a's transaction: the same insert passes inside it once the writer is
  // dead.
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(3, "a"), 0), RM_FILE_LOCKED);
  writer.killNow();  // its transaction is undone with it
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(3, "a"), 0), RM_OK);
  ASSERT_EQ(txn(a, RM_OP_END_TRANSACTION), RM_OK);
  // The two starting records and a's own make 3; the killed writer's record 7 is not among them.
  EXPECT_EQ(a.recordCount(), 3u);
  EXPECT_EQ(textOf(a, 7), "");
}

TEST_F(RmTxnTest, AbortForgetsKeysAndOwnersChangedInside) {
  const std::string path = makeFile("k.btr");
  ASSERT_EQ(a.open(path), RM_OK);
  std::vector<uint8_t> textKey(RM_KEY_DEF, 0);  // the text, bytes 5 to 12
  rmPut16(&textKey[0], 5);
  rmPut16(&textKey[2], 8);
  textKey[10] = RM_TYPE_STRING;
  // Add and drop share one buffer and one key number, 0x81; the key is later walked as number 1.
  // The length covers just the definition, while the buffer grows back to 4096 bytes because the
  // assignment shrinks it and later calls need the room.
  auto keyCall = [&](uint16_t op) {
    a.data = textKey;
    a.data.resize(4096);
    a.length = uint32_t(textKey.size());
    return BTRCALLID(op, a.block, a.data.data(), &a.length, a.key, 255, int8_t(0x81), a.client);
  };
  auto keyCount = [&] {
    a.data.assign(4096, 0);
    EXPECT_EQ(a.call(RM_OP_STAT, -1), RM_OK);
    return a.data[4];
  };
  // call() passes the whole buffer size as the length, so the buffer is cut to the 20 bytes of
  // this request. It stays that small until something enlarges it again.
  auto ownerFlags = [&] {
    a.data.assign(20, 0);
    std::memcpy(a.data.data(), "ExSt\x04", 5);
    EXPECT_EQ(a.call(RM_OP_STAT_EXTENDED, 0), RM_OK);
    return a.data[4];
  };

  // A key added inside an aborted transaction is gone, and the next write passes.
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  ASSERT_EQ(keyCall(RM_OP_ADD_INDEX), RM_OK);
  ASSERT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_OK);
  // Only the key from Create is left. The insert that follows would go wrong if writes still tried
  // to keep up the key that was undone.
  EXPECT_EQ(keyCount(), 1);
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(3, "three"), 0), RM_OK);

  // A key dropped inside an aborted transaction stays and keeps up with writes.
  ASSERT_EQ(keyCall(RM_OP_ADD_INDEX), RM_OK);
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  ASSERT_EQ(keyCall(RM_OP_DROP_INDEX), RM_OK);
  ASSERT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_OK);
  EXPECT_EQ(keyCount(), 2);
  EXPECT_EQ(a.write(RM_OP_INSERT, rec(4, "four"), 0), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  std::string ids;
  // The walk starts with Get First, goes on with Get Next and stops at the first failing status.
  // Byte 0 is the low byte of the id, which makes one digit for ids up to 9. Record 4 was inserted
  // after the aborted drop, so finding it here shows that the key is still maintained.
  for (uint16_t op = RM_OP_GET_FIRST; b.call(op, 1) == RM_OK; op = RM_OP_GET_NEXT) ids += char('0' + b.data[0]);
  EXPECT_EQ(ids, "4132");  // four, one, three, two

  // An owner set inside an aborted transaction is not reported.
  ASSERT_EQ(txn(a, BEGIN_CONCURRENT), RM_OK);
  a.data.assign(4096, 0);
  // Seven bytes take the terminator along, in the data, the key and the length alike, since both
  // copies of the name must agree.
  std::memcpy(a.data.data(), "Sesame", 7);
  std::memset(a.key, 0, sizeof a.key);
  std::memcpy(a.key, "Sesame", 7);
  a.length = 7;
  ASSERT_EQ(BTRCALLID(RM_OP_SET_OWNER, a.block, a.data.data(), &a.length, a.key, 255, 0, a.client), RM_OK);
  // Inside its own transaction the client already sees the owner; after the abort the same
  // question must answer 0.
  EXPECT_EQ(ownerFlags(), RM_EXST_HAS_OWNER);
  ASSERT_EQ(txn(a, RM_OP_ABORT_TRANSACTION), RM_OK);
  EXPECT_EQ(ownerFlags(), 0);
}

}  // namespace
