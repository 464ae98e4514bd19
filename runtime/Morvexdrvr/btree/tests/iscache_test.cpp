// The read cache: what a read answers after any mix of the engine's own
// transfers and the rest of the process's, and that nothing is kept while
// another process may change the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "btfixture.h"

namespace {
bool othersShare = false;
bool sharedUse() { return othersShare; }

class ReadCacheTest : public bt::IndexTest {
 protected:
  FIO_FILE_T f{};
  std::string name;
  void SetUp() override {
    bt::IndexTest::SetUp();
    othersShare = false;
    isEnv.sharedUse = sharedUse;
    isDropCache();
    name = path("cache.dat");
    open(&f);
  }
  void TearDown() override {
    uint8_t err = FIO_OK;
    fioClose(&f, &err);
    isDropCache();
    ::unsetenv("NT_SHARED");
    bt::IndexTest::TearDown();
  }
  void open(FIO_FILE_T* r) {
    uint8_t err = FIO_OK;
    fioInitRecord(r, name.c_str());
    ASSERT_EQ(fioCreate(r, name.c_str(), &err), FIO_OK);
  }
  // The read through the cache: the bytes, the count and the error flag.
  std::string read(uint32_t count, int64_t at, int32_t* got = nullptr, uint8_t* errOut = nullptr) {
    std::string out(count, '?');
    uint8_t err = FIO_OK;
    int32_t n = isCachedReadAt(&f, out.data(), &err, count, at);
    if (got) *got = n;
    if (errOut) *errOut = err;
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
  }
};
}  // namespace

// A model of the file beside seeded random transfers: reads in order and at
// random across page bounds and past the end, the engine's writes (whole
// pages, parts of pages, past the end), writes of the process that do not go
// through the cache, and a truncating open of the same file by another
// record. Every read answers what the model holds, with the file layer's
// count and error flag.
TEST_F(ReadCacheTest, ReadsAnswerWhatTheFileHoldsUnderAnyMixOfTransfers) {
  std::mt19937 rng(20261228u);
  std::string model;
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto bytes = [&](uint32_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char('A' + pick(26));
    return s;
  };
  auto modelWrite = [&](const std::string& s, int64_t at) {
    if (model.size() < size_t(at) + s.size()) model.resize(size_t(at) + s.size(), '\0');
    model.replace(size_t(at), s.size(), s);
  };
  int64_t sequentialAt = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t kind = pick(100);
    if (kind < 55) {
      const bool inOrder = kind < 20;
      const uint32_t count = 1 + pick(inOrder ? 300 : 9000);
      const int64_t at = inOrder ? sequentialAt : int64_t(pick(uint32_t(model.size()) + 5000));
      sequentialAt = model.empty() ? 0 : (at + count) % int64_t(model.size() + 1);
      int32_t got = 0;
      uint8_t err = FIO_OK;
      const std::string seen = read(count, at, &got, &err);
      const size_t avail = size_t(at) < model.size() ? std::min<size_t>(count, model.size() - size_t(at)) : 0;
      ASSERT_EQ(got, int32_t(avail)) << "step " << step << " read " << count << " at " << at;
      ASSERT_EQ(err, avail == count ? FIO_OK : FIO_FAILED) << "step " << step;
      ASSERT_EQ(seen, model.substr(size_t(std::min<int64_t>(at, int64_t(model.size()))), avail)) << "step " << step;
    } else if (kind < 85) {
      // The engine's writes: a whole aligned page now and then.
      const bool whole = kind < 62;
      const uint32_t count = whole ? 4096 * (1 + pick(3)) : 1 + pick(3000);
      const int64_t at = whole ? int64_t(pick(uint32_t(model.size() / 4096 + 2))) * 4096
                               : int64_t(pick(uint32_t(model.size()) + 3000));
      const std::string s = bytes(count);
      uint8_t err = FIO_OK;
      ASSERT_EQ(isCachedWriteAt(&f, s.data(), &err, count, at), int32_t(count));
      modelWrite(s, at);
    } else if (kind < 99) {
      const std::string s = bytes(1 + pick(200));
      const int64_t at = int64_t(pick(uint32_t(model.size()) + 100));
      uint8_t err = FIO_OK;
      ASSERT_EQ(fioWriteAt(&f, s.data(), &err, uint32_t(s.size()), at), int32_t(s.size()));
      modelWrite(s, at);
    } else {
      FIO_FILE_T other{};
      open(&other);  // truncates the file under the first record
      uint8_t err = FIO_OK;
      fioClose(&other, &err);
      model.clear();
    }
  }
}

// Another process's write (straight to the file here) is read at once while
// the multi-user option is on, also when it came on after pages were kept,
// and for a file opened with NT_SHARED.
TEST_F(ReadCacheTest, NothingIsKeptWhileOtherProcessesMayChangeTheFile) {
  struct CASE {
    const char* what;
    bool sharedFirst, sharedAfter, ntShared;
  } cases[] = {
      {"multi-user option", true, true, false},
      {"option turned on after pages were kept", false, true, false},
      {"NT_SHARED", false, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t err = FIO_OK;
    fioClose(&f, &err);
    if (c.ntShared) ::setenv("NT_SHARED", "1", 1);
    else ::unsetenv("NT_SHARED");
    open(&f);
    const std::string start(10000, 'a');
    ASSERT_EQ(isCachedWriteAt(&f, start.data(), &err, uint32_t(start.size()), 0), 10000);
    othersShare = c.sharedFirst;
    ASSERT_EQ(read(4, 5000), "aaaa");
    othersShare = c.sharedAfter;
    bt::writeBytes(name, 5001, "BC", 2);
    EXPECT_EQ(read(4, 5000), "aBCa");
  }
}

// A file open through a second record, here under a second name (a hard
// link), has the same pages: a write through either is read through the
// other.
TEST_F(ReadCacheTest, TwoRecordsOfOneFileReadEachOthersWrites) {
  uint8_t err = FIO_OK;
  const std::string start(9000, 'a');
  ASSERT_EQ(isCachedWriteAt(&f, start.data(), &err, uint32_t(start.size()), 0), 9000);
  const std::string alias = path("alias.dat");
  ASSERT_EQ(::link(name.c_str(), alias.c_str()), 0);
  FIO_FILE_T g{};
  fioInitRecord(&g, alias.c_str());
  ASSERT_EQ(fioOpen(&g, alias.c_str(), &err), FIO_OK);
  ASSERT_EQ(read(4, 4094), "aaaa");
  ASSERT_EQ(isCachedWriteAt(&g, "XY", &err, 2, 4095), 2);
  EXPECT_EQ(read(4, 4094), "aXYa");
  std::string viaAlias(4, '?');
  ASSERT_EQ(isCachedReadAt(&g, viaAlias.data(), &err, 4, 4094), 4);
  EXPECT_EQ(viaAlias, "aXYa");
  fioClose(&g, &err);
}

// At the memory bound the oldest pages give way. A page dropped by a write
// (one that began past the page's bytes at the file's end) leaves its place
// in that order behind; when the page is read again, in order with the pages
// after it, and the bound is reached part-way, that place must not cost the
// page the read is answering.
TEST_F(ReadCacheTest, PagesGivingWayAtTheMemoryBoundNeverCostTheReadItsPage) {
  enum : uint32_t { PAGE = 4096, BOUND = (64u << 20) / PAGE };
  uint8_t err = FIO_OK;
  // Another file, to fill the cache to one page short of the bound.
  const std::string bigName = path("big.dat");
  FIO_FILE_T big{};
  fioInitRecord(&big, bigName.c_str());
  ASSERT_EQ(fioCreate(&big, bigName.c_str(), &err), FIO_OK);
  const uint32_t bigPages = BOUND - 2;
  const std::string chunk(64 * PAGE, 'b');
  for (uint32_t p = 0; p < bigPages; p += 64) {
    const uint32_t n = std::min(64u, bigPages - p) * PAGE;
    ASSERT_EQ(fioWriteAt(&big, chunk.data(), &err, n, int64_t(p) * PAGE), int32_t(n));
  }
  const std::string head(PAGE, 'h'), tail(100, 't');
  ASSERT_EQ(fioWriteAt(&f, head.data(), &err, PAGE, 0), int32_t(PAGE));
  ASSERT_EQ(fioWriteAt(&f, tail.data(), &err, 100, PAGE), 100);
  ASSERT_EQ(read(4, PAGE), "tttt");  // the short page at the end, first in the order
  ASSERT_EQ(read(4, 0), "hhhh");     // the page before it: the short page is next in order
  // A write that starts past the short page's bytes and ends in the next page.
  const std::string more(4000, 'm');
  ASSERT_EQ(isCachedWriteAt(&f, more.data(), &err, uint32_t(more.size()), PAGE + 200), int32_t(more.size()));
  std::string scratch(16 * PAGE, '?');
  for (uint32_t p = 0; p < bigPages; p += 16) {
    const uint32_t n = std::min(16u, bigPages - p) * PAGE;
    ASSERT_EQ(isCachedReadAt(&big, scratch.data(), &err, n, int64_t(p) * PAGE), int32_t(n));
  }
  EXPECT_EQ(read(4, PAGE + 50), "tttt");
  const std::string expect = std::string(100, 't') + std::string(100, '\0') + more;
  EXPECT_EQ(read(uint32_t(expect.size()), PAGE), expect);
  fioClose(&big, &err);
}

// The pages go when an engine file is closed (its held pages written first),
// not at the next read of some file after it.
TEST_F(ReadCacheTest, ClosingAFileFreesThePages) {
  uint8_t err = FIO_OK;
  const std::string bytes(1 << 20, 'c');
  ASSERT_EQ(fioWriteAt(&f, bytes.data(), &err, uint32_t(bytes.size()), 0), int32_t(bytes.size()));
  std::string back(bytes.size(), '?');
  ASSERT_EQ(isCachedReadAt(&f, back.data(), &err, uint32_t(back.size()), 0), int32_t(back.size()));
  ASSERT_EQ(isCachedPages(), uint32_t(bytes.size() / 4096));
  EXPECT_TRUE(isReleaseFile(&f));
  EXPECT_EQ(isCachedPages(), 0u);
}

// A read the pages answer leaves the file layer's last result (which a
// program reads as a system value) as the file's read would: success, also
// after an earlier transfer failed.
TEST_F(ReadCacheTest, AnsweredReadLeavesTheLastResultOfASuccessfulRead) {
  uint8_t err = FIO_OK;
  const std::string bytes(5000, 'r');
  ASSERT_EQ(fioWriteAt(&f, bytes.data(), &err, uint32_t(bytes.size()), 0), int32_t(bytes.size()));
  ASSERT_EQ(read(10, 100), std::string(10, 'r'));  // from the file: the pages are kept
  for (int64_t at : {int64_t(6000), int64_t(100)}) {  // past the end (the file answers), then from the pages
    fioState.lastResult = FIO_FAILED;
    uint8_t e = FIO_FAILED;
    read(10, at, nullptr, &e);
    EXPECT_EQ(fioState.lastResult, e) << at;
  }
  EXPECT_EQ(fioState.lastResult, FIO_OK);
}
