// Random inserts, deletes and finds in all five modes against std::multimap,
// with the tree invariants checked along the way.
#include <map>
#include <random>

#include "btfixture.h"

namespace {

using bt::keyOf;
using Model = std::multimap<std::string, int32_t>;

// valueRange is kept below maxRecords in the configurations used here. Duplicates are refused, so
// the index can't hold more than valueRange keys and an insert doesn't fail for lack of room.
struct Config {
  const char* name;
  int keyLength;
  uint32_t maxRecords;
  int buffers;
  bool multiUser;
  uint32_t valueRange;
};

// The answer a find must give: error and, on success, key and number.
struct Answer {
  int error;
  std::string key;
  int32_t recno;
};

// The bound found is the first entry past the wanted one, so the less modes step back once. With
// keys 10 and 20, IS_LESS on 20 gets lower_bound 20 and steps to 10, while IS_LESS_EQUAL gets the
// end and steps to 20.
Answer expect(const Model& m, const std::string& key, int mode) {
  Model::const_iterator it;
  switch (mode) {
    case IS_LESS:
    case IS_LESS_EQUAL:
      it = mode == IS_LESS ? m.lower_bound(key) : m.upper_bound(key);
      // An empty index answers "nothing after" even to a less find; "nothing before" needs at
      // least one key in the index.
      if (it == m.begin()) return {m.empty() ? IS_ERR_NOTHING_AFTER : IS_ERR_NOTHING_BEFORE, "", 0};
      --it;
      return {0, it->first, it->second};
    case IS_EQUAL:
      it = m.find(key);
      if (it == m.end()) return {IS_ERR_NOT_FOUND, "", 0};
      return {0, it->first, it->second};
    default:
      it = mode == IS_GREATER_EQUAL ? m.lower_bound(key) : m.upper_bound(key);
      if (it == m.end()) return {IS_ERR_NOTHING_AFTER, "", 0};
      return {0, it->first, it->second};
  }
}

class IndexProperty : public bt::IndexTest, public ::testing::WithParamInterface<Config> {
 protected:
  std::vector<std::pair<std::string, int32_t>> flat(const Model& m) { return {m.begin(), m.end()}; }
};

TEST_P(IndexProperty, MatchesModel) {
  const Config& c = GetParam();
  createOpen("prop.k1", c.keyLength, c.maxRecords, c.buffers);
  isEnv.multiUser = c.multiUser;
  isEnv.transactionCount = c.multiUser ? 1 : 0;
  // The fixed seed gives the same sequence of operations on every run, so the "op" number in a
  // failure message can be reached again.
  std::mt19937 rng(20240611u);
  Model model;
  const int operations = 100000;
  int32_t nextRecno = 1;
  const std::string low(size_t(c.keyLength), '\0'), high(size_t(c.keyLength), '\xFF');

  for (int i = 0; i < operations; ++i) {
    const uint32_t v = rng() % c.valueRange;
    const std::string key = keyOf(v, c.keyLength);
    const int pick = int(rng() % 100);
    // Deletes outweigh inserts in the middle third so the tree shrinks too.
    const bool shrinking = i > operations / 3 && i < 2 * operations / 3;
    // Outside the middle third, 45 picks in 100 insert and 25 delete; inside it the shares are
    // swapped. The finds keep their 25 and the continued runs their 5.
    if (pick < (shrinking ? 25 : 45)) {
      // The number is used up even when the insert is refused as a duplicate, so record numbers
      // may have gaps but don't repeat.
      const int32_t recno = nextRecno++;
      const int rc = insert(v, recno);
      if (model.count(key)) {
        ASSERT_EQ(rc, IS_ERR_DUPLICATE) << "op " << i;
      } else {
        ASSERT_EQ(rc, 0) << "op " << i;
        model.emplace(key, recno);
      }
    } else if (pick < 70) {
      const int rc = remove(v);
      auto it = model.find(key);
      if (it == model.end()) {
        ASSERT_EQ(rc, IS_ERR_NOT_FOUND) << "op " << i;
      } else {
        ASSERT_EQ(rc, 0) << "op " << i;
        model.erase(it);
      }
    } else if (pick < 95) {
      const int mode = int(rng() % 5);
      // Picks 92 to 94 probe from the ends of the key range: the greater modes start at the
      // all-zero key and the less modes at the all-0xFF key.
      std::string probe = pick < 92 ? key : (mode >= IS_GREATER_EQUAL ? low : high);
      // The answer is worked out before the call because find writes the key it found back into
      // probe.
      const Answer want = expect(model, probe, mode);
      int32_t recno = -1;
      const int rc = find(&probe, &recno, mode);
      ASSERT_EQ(rc, want.error) << "op " << i << " mode " << mode;
      if (!rc) {
        ASSERT_EQ(probe, want.key) << "op " << i << " mode " << mode;
        ASSERT_EQ(recno, want.recno) << "op " << i;
      }
    } else {
      // A run of continued finds, greater or less, with a change now and then;
      // each step passes the key found by the one before.
      const int mode = (rng() & 1) ? IS_GREATER : IS_LESS;
      std::string probe = key;
      for (int step = 0; step < 30; ++step) {
        // The insert falls between two continued finds and may change the leaf the engine would go
        // on from. The expected answer is taken from the model after it, so a newly added
        // neighbour must be seen.
        if (rng() % 10 == 0) {
          const uint32_t w = rng() % c.valueRange;
          const std::string wk = keyOf(w, c.keyLength);
          if (!model.count(wk) && insert(w, nextRecno) == 0) model.emplace(wk, nextRecno++);
        }
        const Answer want = expect(model, probe, mode);
        int32_t recno = -1;
        const int rc = find(&probe, &recno, mode, step == 0 ? IS_OP_FIND : IS_OP_FIND_NEXT);
        ASSERT_EQ(rc, want.error) << "op " << i << " step " << step;
        if (rc) break;
        ASSERT_EQ(probe, want.key) << "op " << i << " step " << step;
        ASSERT_EQ(recno, want.recno);
      }
    }
    // The first check comes after operation 4999 and then every 5000, as walking the whole tree
    // after each operation would be slow.
    if (i % 5000 == 4999) {
      ASSERT_TRUE(bt::checkTree(file, flat(model))) << "after op " << i;
    }
  }
  ASSERT_TRUE(bt::checkTree(file, flat(model)));
  // Emptied completely, the index takes keys again.
  for (auto it = model.begin(); it != model.end(); it = model.erase(it)) {
    // The model holds finished key strings rather than the numbers that remove takes, so isam is
    // called directly, with a copy because map keys are const.
    int32_t recno = 0;
    std::string k = it->first;
    ASSERT_EQ(isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_DELETE, IS_EQUAL), 0);
  }
  ASSERT_TRUE(bt::checkTree(file, {}));
  ASSERT_EQ(insert(7, 70), 0);
  ASSERT_TRUE(bt::checkTree(file, {{keyOf(7, c.keyLength), 70}}));
}

// The lambda's result becomes part of the test name, so each Config name must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Configs, IndexProperty,
    ::testing::Values(Config{"ShortKeysAllCached", 8, 100000, IS_MAX_LEVELS, false, 60000},
                      Config{"LongKeysUncachedMultiUser", 40, 100000, 0, true, 60000},
                      Config{"DeepNarrowTwoCached", 120, 50000, 2, false, 20000}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
