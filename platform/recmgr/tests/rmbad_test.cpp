// Bad input: files that are missing, foreign or damaged, position blocks that
// name no open file, unknown operations. Each answers its status, changes
// nothing and leaves nothing open.
#include <sqlite3.h>

#include <fstream>

#include "rmtest.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file of ours with enough records to span many pages, closed again.
void fill(const std::string& path, int records) {
  ASSERT_EQ(rmCreateFile(path, rmSpec(600, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  for (int i = 1; i <= records; ++i) {
    std::string r(600, char('a' + i % 26));
    std::memcpy(&r[0], &i, 4);
    ASSERT_EQ(h.write(RM_OP_INSERT, r, 0), RM_OK);
  }
  ASSERT_EQ(h.close(), RM_OK);
}

}  // namespace

TEST_F(RmTest, FilesThatAreNotOursOrDamaged) {
  const std::string ours = file("ours.btr");
  fill(ours, 200);
  const std::string good = readAll(ours);
  ASSERT_GT(good.size(), 100000u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file("other.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id = 1234; CREATE TABLE t(x);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string newer = good;
  newer[63] = 99;  // format version (user_version) from a later engine
  std::filesystem::create_directory(file("folder"));

  const struct {
    const char* what;
    std::string name;
    std::string bytes;  // the file's bytes, written when `write`
    bool write;
    int16_t status;
  } cases[] = {
      {"missing", "missing.btr", "", false, RM_NO_FILE},
      {"a directory", "folder", "", false, RM_NO_FILE},
      {"empty", "empty.btr", "", true, RM_NOT_OURS},
      {"text", "text.btr", "just some text that is not a database at all\n", true, RM_NOT_OURS},
      {"another application's database", "other.db", "", false, RM_NOT_OURS},
      {"a later format", "newer.btr", newer, true, RM_NOT_OURS},
      {"header cut short", "short.btr", good.substr(0, 60), true, RM_IO},
      {"cut in half", "half.btr", good.substr(0, good.size() / 2), true, RM_IO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file(c.name);
    if (c.write) writeAll(path, c.bytes);
    const std::vector<std::string> before = listing();
    const std::string bytes = std::filesystem::is_regular_file(path) ? readAll(path) : "";
    RmHandle h;
    EXPECT_EQ(h.open(path), c.status);
    EXPECT_EQ(h.call(RM_OP_STAT, -1), RM_NOT_OPEN);
    EXPECT_EQ(listing(), before);
    if (std::filesystem::is_regular_file(path)) {
      EXPECT_EQ(readAll(path), bytes);
    }
    EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_FILES, 0), 0);
  }
}

TEST_F(RmTest, DamagedPagesAnswerIoAndKeepTheError) {
  const std::string path = file("damaged.btr");
  fill(path, 200);
  // Scribble over the pages after the first few: the records' B-tree.
  std::string bytes = readAll(path);
  for (size_t i = 8 * 4096; i < bytes.size(); ++i) bytes[i] = char(0xA5 ^ (i * 131));
  writeAll(path, bytes);
  recmgrTestControl(RM_TEST_CLEAR, 0, 0);
  RmHandle h;
  int16_t status = h.open(path);
  if (status == RM_OK) {
    int steps = 0;
    for (status = h.call(RM_OP_STEP_FIRST, 0); status == RM_OK && steps < 1000; status = h.call(RM_OP_STEP_NEXT, 0))
      ++steps;
    h.close();
  }
  EXPECT_EQ(status, RM_IO);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_SQLITE_ERROR, 0) & 0xFF, SQLITE_CORRUPT);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_FILES, 0), 0);
}

TEST_F(RmTest, PositionBlocksThatNameNoOpenFile) {
  const std::string path = file("p.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, std::string(8, '\1'), 0), RM_OK);
  uint8_t stale[RM_POSITION_BLOCK];
  std::memcpy(stale, h.block, sizeof stale);
  ASSERT_EQ(h.close(), RM_OK);
  RmHandle reopened;
  ASSERT_EQ(reopened.open(path), RM_OK);  // takes the same slot anew

  uint8_t zero[RM_POSITION_BLOCK] = {};
  uint8_t noise[RM_POSITION_BLOCK];
  for (size_t i = 0; i < sizeof noise; ++i) noise[i] = uint8_t(i * 37 + 11);
  std::memcpy(noise, stale, 4);  // the right signature, a wrong slot and generation
  uint8_t* const blocks[] = {nullptr, zero, noise, stale};
  const uint16_t ops[] = {RM_OP_CLOSE, RM_OP_INSERT,       RM_OP_UPDATE,     RM_OP_DELETE,    RM_OP_GET_FIRST,
                          RM_OP_STAT,  RM_OP_GET_POSITION, RM_OP_GET_DIRECT, RM_OP_STEP_FIRST};
  for (uint8_t* block : blocks)
    for (uint16_t op : ops) {
      SCOPED_TRACE(testing::Message() << "op " << op);
      std::vector<uint8_t> data(64, 0);
      uint32_t len = uint32_t(data.size());
      EXPECT_EQ(BTRCALLID(op, block, data.data(), &len, h.key, 255, 0, h.client), RM_NOT_OPEN);
    }
  EXPECT_EQ(reopened.recordCount(), 1u);

  // Open needs a block, a known mode, and a block that holds no open file.
  uint32_t len = 0;
  EXPECT_EQ(BTRCALLID(RM_OP_OPEN, nullptr, nullptr, &len, h.key, 255, 0, h.client), RM_BAD_ARGUMENT);
  EXPECT_EQ(h.open(path, 7), RM_BAD_ARGUMENT);
  EXPECT_EQ(reopened.open(path), RM_BAD_ARGUMENT);
  EXPECT_EQ(h.open(""), RM_NO_FILE);
  EXPECT_EQ(reopened.close(), RM_OK);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}

TEST_F(RmTest, UnknownOperationsAndForcedStatuses) {
  const std::string path = file("f.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(h.call(50, 0), RM_BAD_OPERATION);
  EXPECT_EQ(h.call(99, 0), RM_BAD_OPERATION);

  // A forced status answers the next call of that operation only, and the
  // call does nothing else.
  const int32_t calls = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0);
  ASSERT_EQ(recmgrTestControl(RM_TEST_FORCE_STATUS, RM_OP_INSERT, 85), 0);
  EXPECT_EQ(h.write(RM_OP_INSERT, std::string(8, '\1'), 0), 85);
  EXPECT_EQ(h.recordCount(), 0u);
  EXPECT_EQ(h.write(RM_OP_INSERT + 400, std::string(8, '\1'), 0), RM_OK);  // with a lock bias
  EXPECT_EQ(h.recordCount(), 1u);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0), calls + 4);
  EXPECT_EQ(recmgrTestControl(RM_TEST_FORCE_STATUS, 100, 1), -1);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, 77, 0), -1);
  EXPECT_EQ(recmgrTestControl(42, 0, 0), -1);

  // No data length at all is a buffer of no bytes.
  EXPECT_EQ(BTRCALLID(RM_OP_INSERT, h.block, h.data.data(), nullptr, h.key, 255, 0, h.client), RM_DATA_SHORT);
  EXPECT_EQ(BTRCALLID(RM_OP_GET_FIRST, h.block, h.data.data(), nullptr, h.key, 255, 0, h.client), RM_DATA_SHORT);
  h.close();
}
