// Owner names: the check at Open, read-only opens, Stat Extended's flags and
// what the file keeps of the name.
#include <fstream>
#include <sstream>

#include "rmtest.h"

namespace {

// Passed without a terminator, so the length given is 7. Case counts: "secret7" is refused at
// Open.
const std::string OWNER = "Secret7";

// Open with `owner` as the data buffer.
int16_t openAs(RmHandle& h, const std::string& path, const std::string& owner) {
  // The key buffer carries the path and must be zeroed first, or a longer path from an earlier
  // call would leave its tail behind the new one.
  std::memset(h.key, 0, sizeof h.key);
  std::memcpy(h.key, path.data(), path.size());
  std::memcpy(h.data.data(), owner.data(), owner.size());
  h.length = uint32_t(owner.size());
  // An empty owner goes as a null data pointer with length 0, just as RmHandle::open passes it, so
  // "" means that no name is given.
  return BTRCALLID(RM_OP_OPEN, h.block, owner.empty() ? nullptr : h.data.data(), &h.length, h.key, 255,
                   RM_OPEN_NORMAL, h.client);
}

// Set Owner takes the name twice, in the data and in the key buffer, and the mode in the place of
// the key number. The path that Open left in the key is overwritten.
int16_t setOwner(RmHandle& h, const std::string& name, int8_t mode) {
  std::memset(h.key, 0, sizeof h.key);
  std::memcpy(h.key, name.data(), name.size());
  std::memcpy(h.data.data(), name.data(), name.size());
  h.length = uint32_t(name.size());
  return BTRCALLID(RM_OP_SET_OWNER, h.block, h.data.data(), &h.length, h.key, 255, mode, h.client);
}

// Stat Extended subfunction 4: the flags byte, or -status.
int statFlags(RmHandle& h) {
  // Byte 4 carries the subfunction on the way in and the flags on the way out; byte 5 is left in
  // h.data for callers that want the mode.
  std::memset(h.data.data(), 0, 20);
  std::memcpy(h.data.data(), "ExSt\x04\0\0\0", 8);
  h.length = 20;
  const int16_t status = BTRCALLID(RM_OP_STAT_EXTENDED, h.block, h.data.data(), &h.length, h.key, 255, 0, h.client);
  // Negating a failing status keeps it apart from the flags: a closed handle gives -RM_NOT_OPEN.
  return status == RM_OK ? h.data[4] : -status;
}

// Reads the raw bytes past the record manager. A file that cannot be opened gives "".
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RmOwnerTest : public RmTest {
 protected:
  std::string path;
  void SetUp() override {
    RmTest::SetUp();
    path = file("owned.btr");
    ASSERT_EQ(create(path, rmSpec(16, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
    RmHandle w;
    ASSERT_EQ(w.open(path), RM_OK);
    ASSERT_EQ(w.write(RM_OP_INSERT, rmRecord(16, 0, "\x01"), 0), RM_OK);
    ASSERT_EQ(w.close(), RM_OK);
  }
  // Needs a file without an owner, since it opens without a name and expects flags of 0. It closes
  // again so that the caller's next open has to pass the owner check. A failed ASSERT in here
  // leaves only this helper, not the test.
  void own(int8_t mode) {
    RmHandle h;
    ASSERT_EQ(h.open(path), RM_OK);
    EXPECT_EQ(statFlags(h), 0);
    ASSERT_EQ(setOwner(h, OWNER, mode), RM_OK);
    EXPECT_EQ(setOwner(h, OWNER, mode), RM_OWNER_EXISTS);
    ASSERT_EQ(h.close(), RM_OK);
  }
};

TEST_F(RmOwnerTest, ModesThatNeedTheNameForEveryOpen) {
  for (int8_t mode : {RM_OWNER_ANY_OPEN, RM_OWNER_ANY_OPEN_2}) {
    own(mode);
    RmHandle h;
    EXPECT_EQ(openAs(h, path, ""), RM_OWNER_NAME) << int(mode);
    EXPECT_EQ(openAs(h, path, "secret7"), RM_OWNER_NAME) << int(mode);
    ASSERT_EQ(openAs(h, path, OWNER), RM_OK) << int(mode);
    EXPECT_EQ(statFlags(h), RM_EXST_HAS_OWNER);
    EXPECT_EQ(h.write(RM_OP_INSERT, rmRecord(16, 0, "\x02"), 0), RM_OK);
    ASSERT_EQ(BTRCALLID(RM_OP_CLEAR_OWNER, h.block, nullptr, &h.length, h.key, 255, 0, h.client), RM_OK);
    // The key buffer is not set here: the get relies on the earlier insert having left id 2 in it.
    // The record has to go because key 0 allows no duplicates, and the next mode inserts id 2
    // again.
    ASSERT_EQ(h.call(RM_OP_GET_EQUAL, 0), RM_OK);
    ASSERT_EQ(h.call(RM_OP_DELETE, 0), RM_OK);
    ASSERT_EQ(h.close(), RM_OK);
    // Opening without a name proves the clear reached the file, and the next pass of own() depends
    // on it.
    ASSERT_EQ(openAs(h, path, ""), RM_OK);
    EXPECT_EQ(statFlags(h), 0);
    ASSERT_EQ(h.close(), RM_OK);
  }
}

TEST_F(RmOwnerTest, ReadFreeModeOpensReadOnlyWithoutTheName) {
  own(RM_OWNER_READ_FREE);
  RmHandle h;
  // A wrong name is refused outright; it does not fall back to the read-only open that giving no
  // name allows.
  EXPECT_EQ(openAs(h, path, "wrong"), RM_OWNER_NAME);
  ASSERT_EQ(openAs(h, path, ""), RM_OK);
  EXPECT_EQ(statFlags(h), RM_EXST_READ_ONLY | RM_EXST_HAS_OWNER);
  // Update and Delete act on the current record, so one is set first; otherwise the refusals could
  // come from a missing position.
  ASSERT_EQ(h.call(RM_OP_GET_FIRST, 0), RM_OK);
  EXPECT_EQ(h.write(RM_OP_UPDATE, rmRecord(16, 0, "\x01x"), 0), RM_READ_ONLY);
  EXPECT_EQ(h.call(RM_OP_DELETE, 0), RM_READ_ONLY);
  EXPECT_EQ(h.write(RM_OP_INSERT, rmRecord(16, 0, "\x03"), 0), RM_READ_ONLY);
  // Clearing the owner is refused with the owner status here, not with RM_READ_ONLY as the writes
  // are.
  EXPECT_EQ(BTRCALLID(RM_OP_CLEAR_OWNER, h.block, nullptr, &h.length, h.key, 255, 0, h.client), RM_OWNER_NAME);
  EXPECT_EQ(h.recordCount(), 1u);
  ASSERT_EQ(h.close(), RM_OK);

  // With the name the open writes; the file keeps no clear name.
  ASSERT_EQ(openAs(h, path, OWNER), RM_OK);
  EXPECT_EQ(statFlags(h), RM_EXST_HAS_OWNER);
  EXPECT_EQ(h.write(RM_OP_INSERT, rmRecord(16, 0, "\x03"), 0), RM_OK);
  ASSERT_EQ(h.close(), RM_OK);
  // An unreadable file would pass this search as an empty string; the next check, which must find
  // something, rules that out.
  EXPECT_EQ(bytesOf(path).find(OWNER), std::string::npos);
  EXPECT_NE(bytesOf(path).find("$6$"), std::string::npos);
}

// Opened with the name, the four modes give the same flags, so only byte 5 tells them apart. Each
// pass clears the owner, since own() would fail on a file that still has one.
TEST_F(RmOwnerTest, StatExtendedAnswersTheOwnerMode) {
  for (int8_t mode : {RM_OWNER_ANY_OPEN, RM_OWNER_READ_FREE, RM_OWNER_ANY_OPEN_2, RM_OWNER_READ_FREE_2}) {
    own(mode);
    RmHandle h;
    ASSERT_EQ(openAs(h, path, OWNER), RM_OK) << int(mode);
    EXPECT_EQ(statFlags(h), RM_EXST_HAS_OWNER);
    EXPECT_EQ(h.data[5], mode);
    ASSERT_EQ(BTRCALLID(RM_OP_CLEAR_OWNER, h.block, nullptr, &h.length, h.key, 255, 0, h.client), RM_OK);
    EXPECT_EQ(statFlags(h), 0);
    // statFlags zeroes the buffer before each call, so this byte cannot be the mode left from the
    // earlier answer.
    EXPECT_EQ(h.data[5], 0);
    ASSERT_EQ(h.close(), RM_OK);
  }
}

TEST_F(RmOwnerTest, BadOwnerCalls) {
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(setOwner(h, OWNER, 4), RM_BAD_ARGUMENT);
  EXPECT_EQ(setOwner(h, "", 0), RM_BAD_ARGUMENT);
  // Data and key must carry the same name.
  std::memset(h.key, 0, sizeof h.key);
  std::memcpy(h.key, "other", 5);
  std::memcpy(h.data.data(), OWNER.data(), OWNER.size());
  h.length = uint32_t(OWNER.size());
  EXPECT_EQ(BTRCALLID(RM_OP_SET_OWNER, h.block, h.data.data(), &h.length, h.key, 255, 0, h.client), RM_BAD_ARGUMENT);
  std::memcpy(h.data.data(), "ExSt\x05\0\0\0", 8);
  h.length = 20;
  EXPECT_EQ(BTRCALLID(RM_OP_STAT_EXTENDED, h.block, h.data.data(), &h.length, h.key, 255, 0, h.client),
            RM_BAD_ARGUMENT);
  ASSERT_EQ(h.close(), RM_OK);
  // The block was closed just above, so the status comes back negated.
  EXPECT_EQ(statFlags(h), -RM_NOT_OPEN);
  EXPECT_EQ(openAs(h, path, ""), RM_OK);  // nothing was set
  ASSERT_EQ(h.close(), RM_OK);
}

}  // namespace

// RM_OWNER_ANY_OPEN asks later opens for the name, but the open that set it goes on writing and
// may clear it without giving the name again.
TEST_F(RmOwnerTest, TheOpenThatSetTheOwnerWritesAndClearsItAtOnce) {
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(setOwner(h, OWNER, RM_OWNER_ANY_OPEN), RM_OK);
  EXPECT_EQ(h.write(RM_OP_INSERT, rmRecord(16, 0, "\x05"), 0), RM_OK);
  EXPECT_EQ(BTRCALLID(RM_OP_CLEAR_OWNER, h.block, nullptr, &h.length, h.key, 255, 0, h.client), RM_OK);
  ASSERT_EQ(h.close(), RM_OK);
}
