// Compound files: round trips checked by the independent reader, the
// format's directory order, the exclusive lock, damaged files and commits
// cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HalyardServer/cfb/CompoundFile.h"
#include "HalyardServer/cfb/tests/olefiledump.h"

namespace fs = std::filesystem;

namespace {
// The values step by 7 modulo 256, so shifted, swapped or missing sectors tend to show up as
// differences, and the seed sets streams apart.
std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 7);
  return v;
}

// Reads the raw file without going through CompoundFile, so tests can look at the header and
// sectors directly.
std::vector<uint8_t> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void putFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// The header takes the first 512 bytes, so sector 0 is at 512 and sector 3 at 2048.
size_t sectorAt(uint32_t s) { return 512 * (size_t(s) + 1); }

// Each test works in a fresh directory of its own, removed afterwards with whatever it left there.
class Cfb : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char tmpl[] = "/tmp/vxcfbXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }

  // A file with small, empty and large streams.
  void makeSample(const std::string& p, int streams = 6) {
    CompoundFile f;
    ASSERT_EQ(f.Create(p), S_OK);
    for (int i = 0; i < streams; i++) {
      // Gives EntryA, EntryBB, EntryCCC, EntryD and so on; from the 27th stream the letters start
      // again and an x is added, as in EntryAAAx.
      std::u16string name = u"Entry" + std::u16string(size_t(i % 3 + 1), char16_t(u'A' + i % 26));
      if (i >= 26) name += u"x";
      ASSERT_EQ(f.CreateStream(name), S_OK);
      // Stream 1 is empty, stream 2 takes 10 regular sectors, and the others stay in the mini
      // stream: the 40th has 90 + 37 * 39 = 1533 bytes.
      size_t size = i == 1 ? 0 : i == 2 ? 5000 : size_t(90 + 37 * i);
      ASSERT_EQ(f.WriteStream(name, bytes(size, uint8_t(i))), S_OK);
    }
    ASSERT_EQ(f.Commit(), S_OK);
  }
};

TEST_F(Cfb, RoundTripAgreesWithTheIndependentReader) {
  struct {
    const char* file;
    int streams;
  } cases[] = {{"empty.cfb", 0}, {"one.cfb", 1}, {"few.cfb", 6}, {"many.cfb", 40}};
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(path(c.file));
    makeSample(paths.back(), c.streams);
  }
  // Edited after the first commit: removed, rewritten, grown past the mini
  // stream's cutoff and shrunk below it.
  {
    CompoundFile f;
    ASSERT_EQ(f.Open(path("many.cfb")), S_OK);
    ASSERT_EQ(f.RemoveStream(u"EntryA"), S_OK);
    // EntryBB was empty and moves to regular sectors; EntryCCC had 5000 bytes and moves into the
    // mini stream.
    ASSERT_EQ(f.WriteStream(u"EntryBB", bytes(9000, 3)), S_OK);
    ASSERT_EQ(f.WriteStream(u"EntryCCC", bytes(10, 4)), S_OK);
    ASSERT_EQ(f.CreateStream(u"\u00c9t\u00e9"), S_OK);
    // Exactly one mini sector, with no padding after it.
    ASSERT_EQ(f.WriteStream(u"\u00c9t\u00e9", bytes(64, 9)), S_OK);
    ASSERT_EQ(f.Commit(), S_OK);
  }
  std::string ours = cfbtest::OurDump(paths);
  EXPECT_EQ(cfbtest::OleDump(paths), ours);
  // many.cfb is the last path dumped, so the text from its name onwards covers that file alone.
  std::string many = ours.substr(ours.find("many.cfb"));
  EXPECT_NE(many.find("EntryBB\t9000\t"), std::string::npos);
  // The tab is part of the search because EntryAAAx, still in the file, also begins with EntryA.
  EXPECT_EQ(many.find("EntryA\t"), std::string::npos);
}

TEST_F(Cfb, LargeFileNeedsDifatSectors) {
  std::string p = path("large.cfb");
  {
    CompoundFile f;
    ASSERT_EQ(f.Create(p), S_OK);
    ASSERT_EQ(f.CreateStream(u"Big"), S_OK);
    // 110 * 128 sectors of content need 110 FAT sectors for themselves alone, and the header can
    // list 109.
    ASSERT_EQ(f.WriteStream(u"Big", bytes(110 * 128 * 512, 1)), S_OK);   // more FAT sectors than the header holds
    ASSERT_EQ(f.CreateStream(u"Small"), S_OK);
    ASSERT_EQ(f.WriteStream(u"Small", bytes(100, 2)), S_OK);
    ASSERT_EQ(f.Commit(), S_OK);
  }
  EXPECT_GT(u32(fileBytes(p), 72), 0u);   // DIFAT sectors in use
  CompoundFile f;
  ASSERT_EQ(f.Open(p), S_OK);
  std::vector<uint8_t> data;
  // The lower-case name must find the stream created as "Big".
  ASSERT_EQ(f.ReadStream(u"big", &data), S_OK);
  EXPECT_EQ(data, bytes(110 * 128 * 512, 1));
  f.Close();
  std::string ole = cfbtest::OleDump({p});
  // "Big" is shorter than "Small" and so comes first in the directory, leaving only the FILE line
  // before it.
  EXPECT_EQ(ole.substr(0, ole.find("Big\t")), "FILE " + p + "\n");
  EXPECT_NE(ole.find("Small\t100\t"), std::string::npos) << ole.substr(0, 300);
}

TEST_F(Cfb, NamesOrderAndRules) {
  std::string p = path("names.cfb");
  CompoundFile f;
  ASSERT_EQ(f.Create(p), S_OK);
  for (const char16_t* n : {u"bb", u"A", u"ccc", u"Ab", u"aC", u"B"}) ASSERT_EQ(f.CreateStream(n), S_OK);
  std::vector<std::u16string> want = {u"A", u"B", u"Ab", u"aC", u"bb", u"ccc"};   // length, then without case
  EXPECT_EQ(f.Elements(), want);
  EXPECT_EQ(f.CreateStream(u"BB"), STG_E_FILEALREADYEXISTS);
  EXPECT_TRUE(f.Exists(u"CCC"));
  // The last of these has 32 characters, one more than allowed.
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"0123456789012345678901234567890X"})
    EXPECT_EQ(f.CreateStream(bad), STG_E_INVALIDNAME);
  EXPECT_EQ(f.CreateStream(u"0123456789012345678901234567890"), S_OK);   // 31 characters
  EXPECT_EQ(f.RemoveStream(u"zz"), STG_E_FILENOTFOUND);
  ASSERT_EQ(f.Commit(), S_OK);
  f.Close();
  CompoundFile g;
  ASSERT_EQ(g.Open(p), S_OK);
  // Its length puts the 31-character name after all the others.
  want.push_back(u"0123456789012345678901234567890");
  EXPECT_EQ(g.Elements(), want);
}

// The directory as written: a search tree in the format's order whose
// colours keep the red-black rules, for every count of streams up to 40.
TEST_F(Cfb, DirectoryIsARedBlackSearchTree) {
  // The range includes the full trees of 1, 3, 7, 15 and 31 streams, where no node is red, as well
  // as the incomplete ones between them.
  for (int count = 0; count <= 40; count++) {
    std::string p = path("tree.cfb");
    // Create refuses a name that exists, so the previous round's file has to go first.
    fs::remove(p);
    makeSample(p, count);
    std::vector<uint8_t> b = fileBytes(p);
    std::vector<uint8_t> dirBytes;   // the directory's chain through the FAT
    // Looks only in the first FAT sector, which is enough while all sectors are below 128, as they
    // are for up to 40 of these streams.
    for (uint32_t s = u32(b, 48); s != 0xFFFFFFFEu; s = u32(b, sectorAt(u32(b, 76)) + 4 * s))
      dirBytes.insert(dirBytes.end(), b.begin() + long(sectorAt(s)), b.begin() + long(sectorAt(s) + 512));
    auto field = [&](uint32_t id, size_t at) { return u32(dirBytes, 128 * size_t(id) + at); };
    auto name = [&](uint32_t id) {
      std::u16string n;
      // The stored length includes the two-byte terminator, hence i + 2.
      for (size_t i = 0; i + 2 < size_t(dirBytes[128 * id + 64] | dirBytes[128 * id + 65] << 8); i += 2)
        n.push_back(char16_t(dirBytes[128 * id + i] | dirBytes[128 * id + i + 1] << 8));
      return n;
    };
    // A missing child counts as black, which also covers the empty directory, whose root has no
    // child.
    auto red = [&](uint32_t id) { return id != 0xFFFFFFFFu && dirBytes[128 * id + 67] == 0; };
    std::vector<std::u16string> inOrder;
    // Returns the number of black nodes on the way down, counting a missing child as 1. Both sides
    // of each node must agree. Visiting left, node, right collects the names in the order a search
    // would assume.
    std::function<int(uint32_t)> check = [&](uint32_t id) -> int {   // black height
      if (id == 0xFFFFFFFFu) return 1;
      uint32_t left = field(id, 68), right = field(id, 72);
      if (red(id)) {
        EXPECT_FALSE(red(left) || red(right)) << count << " red under red";
      }
      int l = check(left);
      inOrder.push_back(name(id));
      int r = check(right);
      EXPECT_EQ(l, r) << count << " black heights";
      return l + (red(id) ? 0 : 1);
    };
    uint32_t root = field(0, 76);
    EXPECT_FALSE(red(root));
    check(root);
    CompoundFile f;
    ASSERT_EQ(f.Open(p), S_OK);
    EXPECT_EQ(inOrder, f.Elements()) << count;
    EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end(), CfbNameOrder())) << count;
  }
}

TEST_F(Cfb, OpenAndCreateFailures) {
  std::string p = path("locked.cfb");
  CompoundFile missing;
  EXPECT_EQ(missing.Open(path("none.cfb")), STG_E_FILENOTFOUND);
  makeSample(p);
  CompoundFile first, second;
  ASSERT_EQ(first.Open(p), S_OK);
  EXPECT_EQ(second.Open(p), STG_E_SHAREVIOLATION);   // this process included
  // The child inherits a copy of first's descriptor, but its own open is a separate one, so the
  // lock refuses it.
  pid_t pid = fork();
  if (pid == 0) {
    CompoundFile other;
    // _exit leaves without running the test framework's or the fixture's cleanup in the child.
    _exit(other.Open(p) == STG_E_SHAREVIOLATION ? 0 : 1);
  }
  int status = 0;
  // The wait must come before first.Close: the child's inherited copy would keep the lock held
  // while the child lives.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.Close();
  EXPECT_EQ(second.Open(p), S_OK);
  CompoundFile again;
  // Create never opens the existing file, so the answer is that the name is taken, even though
  // second holds its lock.
  EXPECT_EQ(again.Create(p), STG_E_FILEALREADYEXISTS);
  // A failed Create leaves the object closed, so its stream calls are refused.
  EXPECT_EQ(again.CreateStream(u"x"), STG_E_REVERTED);
}

// Each damage to a sample file: open fails with one of the expected codes
// (or succeeds where the damage only changes data), and returns.
TEST_F(Cfb, DamagedFilesFailCleanly) {
  std::string p = path("sample.cfb");
  makeSample(p);
  const std::vector<uint8_t> good = fileBytes(p);
  ASSERT_GE(good.size(), 2048u);
  // Header offsets: 76 is the first FAT sector's id, 48 the directory's start and 60 the mini
  // FAT's. The root is entry 0 of the directory, and its start field at 116 locates the mini
  // stream.
  uint32_t fatSector = u32(good, 76), dirSector = u32(good, 48), miniFatSector = u32(good, 60);
  uint32_t miniStart = u32(good, sectorAt(dirSector) + 116);
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    bool mayOpen;   // only data changed
  };
  // Entry 1, 128 bytes into the directory, is EntryA: 90 bytes in mini sectors 0 and 1. Pointing
  // mini FAT entry 1 back to 0 makes its chain go round, and a size of 4000 asks for 63 mini
  // sectors where the chain has 2. Within an entry, 68 and 72 are the sibling links, 116 the start
  // and 120 the size.
  std::vector<Damage> damages = {
      {"empty", [](auto& b) { b.clear(); }, false},
      {"header only half", [](auto& b) { b.resize(300); }, false},
      {"signature", [](auto& b) { b[0] ^= 1; }, false},
      {"version 4 sector shift", [](auto& b) { b[30] = 12; }, false},
      {"FAT sector count huge", [](auto& b) { set32(b, 44, 0x10000000u); }, false},
      {"FAT sector past the end", [](auto& b) { set32(b, 76, 5000); }, false},
      {"directory past the end", [](auto& b) { set32(b, 48, 0x7FFFFF); }, false},
      {"FAT loop on the directory", [&](auto& b) { set32(b, sectorAt(fatSector) + 4 * dirSector, dirSector); }, false},
      {"mini FAT cycle", [&](auto& b) { set32(b, sectorAt(miniFatSector) + 4, 0); }, false},
      {"mini stream start past the end", [&](auto& b) { set32(b, sectorAt(dirSector) + 116, 9999); }, false},
      {"entry start past the end",
       [&](auto& b) { set32(b, sectorAt(dirSector) + 128 + 116, 0x00FFFFFF); }, false},
      {"entry size past its chain", [&](auto& b) { set32(b, sectorAt(dirSector) + 128 + 120, 4000); }, false},
      {"sibling loop", [&](auto& b) { set32(b, sectorAt(dirSector) + 128 + 68, 1); }, false},
      {"sibling past the directory", [&](auto& b) { set32(b, sectorAt(dirSector) + 128 + 72, 77); }, false},
      {"root not a root", [&](auto& b) { b[sectorAt(dirSector) + 66] = 1; }, false},
      {"truncated to the directory", [&](auto& b) { b.resize(sectorAt(dirSector) + 100); }, false},
      {"mini stream data", [&](auto& b) { b[sectorAt(miniStart) + 10] ^= 0xFF; }, true},
  };
  // Bit flips in every byte position class of every sector.
  for (size_t s = 0; s < good.size() / 512; s++)
    for (size_t at : {0, 1, 44, 60, 64, 66, 68, 76, 116, 120, 200, 511})
      for (uint8_t bit : {uint8_t(0x01), uint8_t(0x80)})
        damages.push_back({"bit flip", [=](auto& b) { b[s * 512 + at] ^= bit; }, true});
  for (const Damage& d : damages) {
    std::vector<uint8_t> b = good;
    d.apply(b);
    putFile(p, b);
    CompoundFile f;
    HRESULT hr = f.Open(p);
    if (!d.mayOpen) {
      EXPECT_TRUE(hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT) << d.what << " " << hr;
    }
    // A flip may change a name, a size or a link and still leave a readable file; the commit must
    // then produce a file that Load accepts.
    if (SUCCEEDED(hr)) {   // what opens can be committed and read again
      EXPECT_EQ(f.Commit(), S_OK) << d.what;
      f.Close();
      EXPECT_EQ(f.Open(p), S_OK) << d.what;
    }
  }
}

// A damaged file whose streams all start one mini stream chain far longer
// than any of them: the open fails as damaged, within a little memory (an
// open that took the whole chain for each stream would need gigabytes for
// this file of about a megabyte).
TEST_F(Cfb, StreamsOnALongSharedMiniChainFailWithinLittleMemory) {
  const int count = 6000;
  std::string p = path("shared.cfb");
  {
    CompoundFile f;
    ASSERT_EQ(f.Create(p), S_OK);
    for (int i = 0; i < count; i++) {
      // All names have six characters, so the directory's order is the numeric one and stream i,
      // with its 60 bytes, sits in mini sector i.
      std::string n = "S" + std::to_string(10000 + i);
      std::u16string name(n.begin(), n.end());
      ASSERT_EQ(f.CreateStream(name), S_OK);
      ASSERT_EQ(f.WriteStream(name, bytes(60, uint8_t(i))), S_OK);
    }
    ASSERT_EQ(f.Commit(), S_OK);
  }
  std::vector<uint8_t> b = fileBytes(p);
  auto chainOf = [&b](uint32_t s) {   // a chain through the FAT
    std::vector<uint32_t> c;
    // The FAT sector for s is looked up in the header's list, which suffices for a file this
    // small. The cap ends the walk if the chain were to loop.
    for (; s != 0xFFFFFFFEu && c.size() < 100000; s = u32(b, sectorAt(u32(b, 76 + 4 * (s / 128))) + 4 * (s % 128)))
      c.push_back(s);
    return c;
  };
  std::vector<uint32_t> miniFat = chainOf(u32(b, 60)), directory = chainOf(u32(b, 48));
  // One chain of 6000 mini sectors, 384000 bytes; copied once for each of the 6000 streams it
  // would come to about 2.3 GB.
  for (int i = 0; i < count; i++)   // mini sector i leads to i + 1
    set32(b, sectorAt(miniFat[size_t(i) / 128]) + 4 * (size_t(i) % 128), i + 1 < count ? uint32_t(i + 1) : 0xFFFFFFFEu);
  for (uint32_t id = 1; id <= uint32_t(count); id++) {   // every stream starts at 0 and is 4095 bytes long
    // Entries start at id 1 because 0 is the root, and a directory sector holds four of them. 4095
    // is the largest size still kept in the mini stream: it asks for 64 mini sectors, and the
    // chain goes on past them, so the open must fail.
    size_t entry = sectorAt(directory[id / 4]) + 128 * (id % 4);
    set32(b, entry + 116, 0);
    set32(b, entry + 120, 4095);
  }
  putFile(p, b);
  ASSERT_LT(b.size(), 1500000u);
  // The memory limit is set in a child so that it doesn't bind the test process.
  pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;   // the address space in use, plus 256 MB
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      // The first number in statm is the process's total size in pages; limiting from there leaves
      // the same headroom however large the test program is.
      if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
      fclose(statm);
    }
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
    CompoundFile f;
    HRESULT hr = f.Open(p);
    // Tells the parent what happened: 0 for the expected failure, 1 for running out of memory, 2
    // for anything else; 5 above means the limit could not be set.
    _exit(hr == STG_E_DOCFILECORRUPT ? 0 : hr == STG_E_INSUFFICIENTMEMORY ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A writer killed before any one sector of a commit leaves the previous
// state: the file opens with the old streams.
int64_t killAfter;
void killHook(int64_t) {
  // Counts down once per write, so 0 kills before the first sector. SIGKILL can't be caught, so no
  // destructor or later write runs. What was already written stays visible to the next opener, so
  // this exercises the order of the writes.
  if (killAfter-- == 0) raise(SIGKILL);
}

TEST_F(Cfb, CommitCutShortKeepsThePreviousState) {
  std::string p = path("crash.cfb");
  makeSample(p);
  std::string before = cfbtest::OurDump({p});
  // Each round kills one write later than the last, until a commit gets through. The last kill
  // falls on the header's own call, after all new sectors are written and synced.
  for (int64_t cut = 0;; cut++) {
    pid_t pid = fork();
    if (pid == 0) {
      CompoundFile f;
      if (FAILED(f.Open(p))) _exit(3);
      f.RemoveStream(u"EntryA");
      f.WriteStream(u"EntryBB", bytes(300, 7));
      f.CreateStream(u"Late");
      f.WriteStream(u"Late", bytes(6000, 8));
      killAfter = cut;
      // Set only in the child, so the parent's dumps run without the hook.
      CfbSetWriteHook(killHook);
      _exit(f.Commit() == S_OK ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {   // the commit ran to its end
      ASSERT_EQ(WEXITSTATUS(status), 0);
      std::string after = cfbtest::OurDump({p});
      EXPECT_NE(after, before);
      EXPECT_NE(after.find("Late\t6000"), std::string::npos);
      // Guards against a pass without real coverage: the 6000-byte stream alone takes 12 sectors,
      // so more than ten cuts must have been tried.
      EXPECT_GT(cut, 10);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(cfbtest::OurDump({p}), before) << "cut before write " << cut;
    // Stops the test if the commit never gets to its end.
    ASSERT_LT(cut, 200);
  }
}
}  // namespace
