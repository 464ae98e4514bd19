// Streams over global memory and compound-file storages: trees written and
// read back, the gsf tool's view of the files, and damaged input.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comref.h"
#include "platform/com/ole/ole.h"
#include "platform/globalmem/globalmem.h"

namespace fs = std::filesystem;

namespace {

// With STGM_CREATE an element of the same name is replaced; RW below lacks that bit, so creating
// over an existing name fails. The exclusive share bit is part of all three modes because opening
// an element with a weaker one is refused.
const DWORD CREATE = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x1012
const DWORD RW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                     // 0x12
const DWORD RO = STGM_READ | STGM_SHARE_EXCLUSIVE;                          // 0x10

// Declare it before the storages that live in it: locals are destroyed in reverse order, so the
// files are closed before the directory is removed.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable string.
    std::string t = (fs::temp_directory_path() / "vxoleXXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
  // Widens byte by byte, one UTF-16 unit for each, which is right for ASCII paths.
  std::u16string wide(const char* name) const {
    std::string s = (path / name).string();
    return std::u16string(s.begin(), s.end());
  }
};

// Multiplying by 7 alone would repeat after 256 bytes and make 512-byte sectors look alike. The i
// >> 8 term shifts the pattern: with seed 1, v[0] is 1 and v[256] is 1 + 1792 + 1, which is 2 as a
// byte. Sectors read back in the wrong order therefore differ.
std::vector<uint8_t> bytesOf(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

// Returns void because the ASSERT macros need it; a failure leaves this helper but not the calling
// test. An existing stream of that name is replaced, and the stream is released on return, so the
// caller can open it again at once.
void putStream(IStorage* stg, const char16_t* name, const std::vector<uint8_t>& data) {
  ComRef<IStream> s;
  ASSERT_EQ(stg->CreateStream(name, CREATE, 0, 0, s.put()), S_OK);
  ULONG put = 0;
  ASSERT_EQ(s->Write(data.data(), ULONG(data.size()), &put), S_OK);
  ASSERT_EQ(put, data.size());
}

// It returns a value, so it can use only EXPECT and has to leave by hand when the open fails. The
// stream is opened exclusively: a caller still holding the same stream gets a failure here.
std::vector<uint8_t> getStream(IStorage* stg, const char16_t* name) {
  ComRef<IStream> s;
  EXPECT_EQ(stg->OpenStream(name, nullptr, RO, 0, s.put()), S_OK);
  if (!s) return {};
  STATSTG st;
  // Without the name there is no string to free afterwards.
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  std::vector<uint8_t> out(size_t(st.cbSize));
  ULONG got = 0;
  // An empty vector's data() may be null, so an empty stream skips the read; got stays 0 and the
  // check below still holds.
  if (!out.empty()) EXPECT_EQ(s->Read(out.data(), ULONG(out.size()), &got), S_OK);
  EXPECT_EQ(got, out.size());
  return out;
}

// The sample tree: streams "a" (small) and "b" (past the small-block
// cutoff), and sub/c.
const auto A = bytesOf(100, 1), B = bytesOf(5000, 2), C = bytesOf(777, 3);

// Callers must let the root go, or commit it, before they look at the file behind it. The two
// stream sizes sit on either side of the small-block cutoff, so both ways of storing data are
// used.
void writeSample(IStorage* root) {
  putStream(root, u"a", A);
  putStream(root, u"b", B);
  ComRef<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"sub", CREATE, 0, 0, sub.put()), S_OK);
  putStream(sub.get(), u"c", C);
}

// name -> (type, size) of every element below `stg`, paths with '/'.
void listTree(IStorage* stg, const std::string& prefix, std::map<std::string, std::pair<DWORD, uint64_t>>* out) {
  ComRef<IEnumSTATSTG> e;
  ASSERT_EQ(stg->EnumElements(0, nullptr, 0, e.put()), S_OK);
  STATSTG st;
  ULONG got = 0;
  // The loop ends at the first result other than S_OK, which is how the enumerator reports that no
  // element is left.
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    std::u16string w(st.pwcsName);
    // The enumerator hands over the name, so it is freed here. It is copied to w first because
    // OpenStorage below still needs it.
    CoTaskMemFree(st.pwcsName);
    std::string name = prefix + std::string(w.begin(), w.end());
    (*out)[name] = {st.type, st.cbSize};
    if (st.type == STGTY_STORAGE) {
      ComRef<IStorage> sub;
      // The open is exclusive, so the caller must not hold a substorage open while it lists the
      // tree. The recursion passes "sub/" as the prefix, which turns "c" into "sub/c".
      ASSERT_EQ(stg->OpenStorage(w.c_str(), nullptr, RO, nullptr, 0, sub.put()), S_OK);
      listTree(sub.get(), name + "/", out);
    }
  }
}

// Comparing whole maps catches extra elements as well as missing ones. Names and sizes come from
// the directory, the getStream calls then check the contents themselves.
void checkSample(IStorage* root) {
  std::map<std::string, std::pair<DWORD, uint64_t>> tree;
  listTree(root, "", &tree);
  std::map<std::string, std::pair<DWORD, uint64_t>> want = {
      {"a", {STGTY_STREAM, 100}}, {"b", {STGTY_STREAM, 5000}}, {"sub", {STGTY_STORAGE, 0}}, {"sub/c", {STGTY_STREAM, 777}}};
  EXPECT_EQ(tree, want);
  EXPECT_EQ(getStream(root, u"a"), A);
  EXPECT_EQ(getStream(root, u"b"), B);
  ComRef<IStorage> sub;
  ASSERT_EQ(root->OpenStorage(u"sub", nullptr, RO, nullptr, 0, sub.put()), S_OK);
  EXPECT_EQ(getStream(sub.get(), u"c"), C);
}

// Runs the gsf tool with an argument vector; its standard output.
std::string runGsf(const std::vector<std::string>& args, int* status) {
  // A build that did not find the tool may pass a path containing NOTFOUND, as CMake does. That
  // value, an empty one and an unset one fall back to the usual place.
  const char* tool = std::getenv("VX_GSF_TOOL");
  std::string path = tool && *tool && std::string(tool).find("NOTFOUND") == std::string::npos ? tool : "/usr/bin/gsf";
  int pipefd[2];
  // status is left untouched here. Callers set it to -1 beforehand, which WIFEXITED does not take
  // for a normal exit.
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // The pipe becomes standard output before both original descriptors are closed; standard error
    // still goes where the test's own does.
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("gsf"));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output copied from the
    // parent, which would otherwise run or print twice. 127 is the shell's code for a command not
    // found.
    _exit(127);
  }
  // While the parent keeps a write end open, read never reports the end of the data and the loop
  // below would hang.
  close(pipefd[1]);
  // The output is drained before waitpid. Waiting first could block both sides once the child
  // fills the pipe.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(pipefd[0]);
  waitpid(pid, status, 0);
  return out;
}

// Copies data into a fresh block, so the caller's vector can change or go away afterwards. TRUE
// gives the block to the byte array, which frees it with its last reference.
ComRef<ILockBytes> lockBytesOf(const std::vector<uint8_t>& data) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(data.size()));
  if (!data.empty()) {
    void* p = GlobalLock(mem);
    memcpy(p, data.data(), data.size());
    GlobalUnlock(mem);
  }
  ComRef<ILockBytes> lb;
  EXPECT_EQ(CreateILockBytesOnHGlobal(mem, TRUE, lb.put()), S_OK);
  return lb;
}

// Reads the raw bytes without going through the storage code. A file that cannot be opened gives
// an empty vector, so callers check the size or compare the contents.
std::vector<uint8_t> fileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A compound file made by hand: a root and `n` entries below it, either
// siblings chained one after another or each a storage holding the next;
// the last is a stream claiming `lastSize` bytes (stored nowhere).
std::vector<uint8_t> craftImage(uint32_t n, bool nested, uint32_t lastSize = 0) {
  const uint32_t FREE = 0xFFFFFFFF, EOC = 0xFFFFFFFE, FATSECT = 0xFFFFFFFD, DIFSECT = 0xFFFFFFFC;
  // A 512-byte sector holds four 128-byte entries, and the root takes one. With n = 3 that is (3 +
  // 1 + 3) / 4 = 1 sector, with n = 12000 it is 3001.
  uint32_t dirSectors = (n + 1 + 3) / 4, fat = 1, dif = 0;
  // The FAT has to describe its own sectors too, so its size is raised until it covers everything.
  // For n = 12000: with fat = 1, need is (1 + 3001 + 127) / 128 = 24; with 24 it is again 24 and
  // the loop ends. Past the 109 FAT sectors the header can list, the rest go into DIF sectors of
  // 127 numbers each.
  for (;;) {
    dif = fat > 109 ? (fat - 109 + 126) / 127 : 0;
    uint32_t need = (fat + dif + dirSectors + 127) / 128;
    if (need <= fat) break;
    fat = need;
  }
  // The sectors lie in the order FAT, DIF, directory, after the 512-byte header. For n = 3 that
  // makes 1536 bytes, with the directory at 1024; tests that patch an image rely on this.
  std::vector<uint8_t> img(512 + size_t(fat + dif + dirSectors) * 512, 0);
  // memcpy avoids unaligned stores. It writes host byte order, so the image is right on a
  // little-endian machine, the order the format uses.
  auto put32 = [&](size_t at, uint32_t x) { memcpy(&img[at], &x, 4); };
  auto put16 = [&](size_t at, uint16_t x) { memcpy(&img[at], &x, 2); };
  // Sector 0 starts after the header, so sector 1 is at 1024.
  auto sect = [](uint32_t s) { return 512 + size_t(s) * 512; };
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(&img[0], signature, 8);
  // Shift 9 gives 512-byte sectors and shift 6 gives 64-byte small ones. The reader takes its
  // sector arithmetic from these fields, so they must agree with sect above.
  put16(0x18, 0x3E), put16(0x1A, 3), put16(0x1C, 0xFFFE), put16(0x1E, 9), put16(0x20, 6);
  put32(0x2C, fat), put32(0x30, fat + dif), put32(0x38, 4096), put32(0x3C, EOC);
  // The DIF sectors come right after the FAT sectors, so the first has the number fat. With none,
  // the chain starts at its end mark.
  put32(0x44, dif ? fat : EOC), put32(0x48, dif);
  for (uint32_t i = 0; i < 109; ++i) put32(0x4C + i * 4, i < fat ? i : FREE);
  // The first 127 words of a DIF sector continue the header's list from index 109; the last word
  // links to the next DIF sector.
  for (uint32_t d = 0; d < dif; ++d) {
    for (uint32_t k = 0; k < 127; ++k) {
      uint32_t idx = 109 + d * 127 + k;
      put32(sect(fat + d) + k * 4, idx < fat ? idx : FREE);
    }
    put32(sect(fat + d) + 127 * 4, d + 1 < dif ? fat + d + 1 : EOC);
  }
  // One FAT sector covers 128 sectors: the entry for sector 130 is word 2 of FAT sector 1.
  auto setFat = [&](uint32_t s, uint32_t v) { put32(sect(s / 128) + (s % 128) * 4, v); };
  // This pass fills the whole FAT and must come before the directory chain, whose entries it would
  // otherwise reset to FREE.
  for (uint32_t s = 0; s < fat * 128; ++s) setFat(s, s < fat ? FATSECT : s < fat + dif ? DIFSECT : FREE);
  const uint32_t dir = fat + dif;
  for (uint32_t s = 0; s < dirSectors; ++s) setFat(dir + s, s + 1 < dirSectors ? dir + s + 1 : EOC);
  // Entry 5 is the second one in the second directory sector, 128 bytes in.
  auto entry = [&](uint32_t i) { return sect(dir + i / 4) + (i % 4) * 128; };
  // The image starts as zeros, and a link of 0 would name the root entry. The three links (left,
  // right, child) are cleared to FREE in the unused slots as well.
  for (uint32_t i = 0; i < dirSectors * 4; ++i)
    for (size_t link : {0x44, 0x48, 0x4C}) put32(entry(i) + link, FREE);
  for (uint32_t i = 0; i <= n; ++i) {
    size_t at = entry(i);
    std::string name = i == 0 ? "Root Entry" : "e" + std::to_string(i);
    for (size_t k = 0; k < name.size(); ++k) put16(at + k * 2, uint16_t(name[k]));
    // The length is in bytes and counts the terminator: "e1" gives (2 + 1) * 2 = 6.
    put16(at + 0x40, uint16_t((name.size() + 1) * 2));
    // 5 marks the root, 1 a storage and 2 a stream. The last entry stays a stream even when
    // nested.
    img[at + 0x42] = i == 0 ? 5 : nested && i < n ? 1 : 2;
    // The root reaches entry 1 through its child link. After that, a flat image goes on through
    // the right-sibling link at 0x48, a nested one through the child link at 0x4C.
    if (i < n) put32(at + (i == 0 || nested ? 0x4C : 0x48), i + 1);
    put32(at + 0x74, EOC);
    // No chain backs the last entry, so a nonzero lastSize contradicts its EOC start.
    put32(at + 0x78, i == n ? lastSize : 0);
  }
  return img;
}

// Opens an image from a thread of a small stack: the elements found at its
// top, or -1 when it does not open.
long long openOnSmallStack(const std::vector<uint8_t>& image) {
  // pthread_create passes a single pointer, so input and result travel together. The -1 stays in
  // place on either early return below.
  struct ARG_T {
    const std::vector<uint8_t>* image;
    long long found = -1;
  } arg{&image};
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // pthreads want.
  auto run = [](void* p) -> void* {
    auto* a = static_cast<ARG_T*>(p);
    auto lb = lockBytesOf(*a->image);
    ComRef<IStorage> root;
    if (StgOpenStorageOnILockBytes(lb.get(), nullptr, RO, nullptr, 0, root.put()) != S_OK) return nullptr;
    ComRef<IEnumSTATSTG> e;
    if (root->EnumElements(0, nullptr, 0, e.put()) != S_OK) return nullptr;
    STATSTG st;
    ULONG got = 0;
    // Set only after the storage has opened, so an empty storage (0) differs from a refused one
    // (-1).
    a->found = 0;
    while (e->Next(1, &st, &got) == S_OK && got == 1) CoTaskMemFree(st.pwcsName), ++a->found;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB shared by 20000 nested calls would leave about 13 bytes for each, so a reader that
  // recursed once per entry on a long chain would crash here instead of passing on a larger
  // default stack.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  EXPECT_EQ(pthread_create(&t, &attr, run, &arg), 0);
  pthread_attr_destroy(&attr);
  // arg lives on this function's stack and is written by the thread, so the join must come before
  // it is read or goes out of scope.
  pthread_join(t, nullptr);
  return arg.found;
}


}  // namespace

TEST(OleStream, HGlobalStreamReadsWritesSeeksAndClones) {
  ComRef<IStream> s;
  // Handle 0 asks the stream to allocate its own block, and TRUE makes it free that block at the
  // end.
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, s.put()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  // Starts at a value Seek would not report here, so the check below proves that it was written.
  ULARGE_INTEGER_T pos = 99;
  ASSERT_EQ(s->Seek(6, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  ComRef<IStream> c;
  ASSERT_EQ(s->Clone(c.put()), S_OK);
  char buf[16] = {};
  // The clone takes over position 6, so 16 bytes asked for give the remaining 5. A short read is
  // still S_OK; the count tells the length.
  ASSERT_EQ(c->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  // Counted from the end: 11 - 5 = 6.
  EXPECT_EQ(s->Seek(-5, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(s->SetSize(5), S_OK);
  STATSTG st;
  ASSERT_EQ(c->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 5u);  // the clone shares the bytes

  HGLOBAL mem = 0;
  // The handle is borrowed: the stream still owns the block, so the test locks and unlocks it but
  // does not free it.
  ASSERT_EQ(GetHGlobalFromStream(s.get(), &mem), S_OK);
  ASSERT_NE(mem, 0u);
  auto* p = static_cast<char*>(GlobalLock(mem));
  EXPECT_EQ(std::string(p, 5), "hello");
  GlobalUnlock(mem);
}

// Uses one handle for two streams in turn. The first is made with FALSE and must leave the block
// alone; the second is made with TRUE and must free it on release.
TEST(OleStream, BlockOutlivesStreamUnlessDeletedOnRelease) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
  {
    ComRef<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(mem, FALSE, s.put()), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, 4u);
    ULONG n;
    // Eight bytes into a four-byte block force it to grow, and the caller's handle has to stay
    // valid through that.
    ASSERT_EQ(s->Write("abcdefgh", 8, &n), S_OK);
  }
  // A block may be larger than what was asked for, so only the lower bound is checked.
  EXPECT_GE(GlobalSize(mem), 8u);
  {
    ComRef<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(mem, TRUE, s.put()), S_OK);
  }
  EXPECT_EQ(GlobalFlags(mem), UINT(GMEM_INVALID_HANDLE));
  ComRef<IStream> other;
  // The handle is dead by now, and the stream has to refuse it rather than adopt it.
  EXPECT_EQ(CreateStreamOnHGlobal(mem, TRUE, other.put()), E_INVALIDARG);
}

// The largest 64-bit count means "up to the end". Added to a position it would wrap round, so the
// copy has to stop at the end of the data instead of computing an end from the count.
TEST(OleStream, CopyToWithTheLargestCountCopiesAll) {
  ComRef<IStream> from, to;
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, from.put()), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, to.put()), S_OK);
  auto data = bytesOf(70000, 9);
  ULONG n;
  ASSERT_EQ(from->Write(data.data(), ULONG(data.size()), &n), S_OK);
  ASSERT_EQ(from->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER_T read = 0, written = 0;
  ASSERT_EQ(from->CopyTo(to.get(), ~ULARGE_INTEGER_T(0), &read, &written), S_OK);
  EXPECT_EQ(read, data.size());
  EXPECT_EQ(written, data.size());
  std::vector<uint8_t> back(data.size());
  // CopyTo left the target's position after the copied bytes; without going back, the read would
  // find nothing.
  ASSERT_EQ(to->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(to->Read(back.data(), ULONG(back.size()), &n), S_OK);
  EXPECT_EQ(back, data);
  // A count copies that many.
  ASSERT_EQ(from->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(from->CopyTo(to.get(), 5, &read, &written), S_OK);
  EXPECT_EQ(read, 5u);
}

TEST(OleStorage, TreeWrittenToFileReopensIntactAndGsfAgrees) {
  TempDir dir;
  auto name = dir.wide("doc.stg");
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), CREATE, 0, root.put()), S_OK);
    writeSample(root.get());
  }  // the last Release writes the file
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), S_OK);
    checkSample(root.get());
  }
  EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK);
  int status = -1;
  std::string out = runGsf({"list", (dir.path / "doc.stg").string()}, &status);
  // A missing tool ends the child with 127 and fails here, with whatever it printed as the
  // message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  for (const char* want : {" a", " b", "sub", "sub/c"}) EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_NE(out.find("5000"), std::string::npos) << out;
  EXPECT_NE(out.find("777"), std::string::npos) << out;
}

// The root is still open when the file is looked at, so Commit alone has to have written it.
// Reading the raw bytes into a separate byte array avoids opening a name that root holds
// exclusively.
TEST(OleStorage, CommitWritesWhileOpen) {
  TempDir dir;
  auto name = dir.wide("c.stg");
  ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(name.c_str(), CREATE | STGM_TRANSACTED, 0, root.put()), S_OK);
  putStream(root.get(), u"a", A);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  auto lb = lockBytesOf(fileBytes(dir.path / "c.stg"));
  ComRef<IStorage> copy;
  ASSERT_EQ(StgOpenStorageOnILockBytes(lb.get(), nullptr, RO, nullptr, 0, copy.put()), S_OK);
  EXPECT_EQ(getStream(copy.get(), u"a"), A);
}

TEST(OleStorage, SameTreeInLockBytesOpensAgain) {
  ComRef<ILockBytes> lb;
  // The byte array is declared outside the block because it must outlive the storage that writes
  // to it when released.
  ASSERT_EQ(CreateILockBytesOnHGlobal(0, TRUE, lb.put()), S_OK);
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.get(), CREATE, 0, root.put()), S_OK);
    writeSample(root.get());
  }
  EXPECT_EQ(StgIsStorageILockBytes(lb.get()), S_OK);
  ComRef<IStorage> root;
  ASSERT_EQ(StgOpenStorageOnILockBytes(lb.get(), nullptr, RO, nullptr, 0, root.put()), S_OK);
  checkSample(root.get());
  // CopyTo into a storage of another medium keeps the tree.
  ComRef<IStorage> temp;
  ASSERT_EQ(StgCreateDocfile(nullptr, CREATE | STGM_DELETEONRELEASE, 0, temp.put()), S_OK);
  // Zero exclusions and null lists mean nothing is left out, substorages included.
  ASSERT_EQ(root->CopyTo(0, nullptr, nullptr, temp.get()), S_OK);
  checkSample(temp.get());
}

TEST(OleStorage, GsfMadeFileOpensAndReadsBack) {
  TempDir dir;
  auto one = bytesOf(3000, 5), two = bytesOf(40, 6);
  {
    // The temporary stream is closed at the end of the statement, so the data is on disk before
    // the tool starts.
    std::ofstream((dir.path / "one").string(), std::ios::binary).write(reinterpret_cast<const char*>(one.data()), one.size());
    std::ofstream((dir.path / "two").string(), std::ios::binary).write(reinterpret_cast<const char*>(two.data()), two.size());
  }
  int status = -1;
  std::string out = runGsf({"createole", (dir.path / "made.ole").string(), (dir.path / "one").string(),
                            (dir.path / "two").string()},
                           &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  auto name = dir.wide("made.ole");
  ComRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), S_OK);
  EXPECT_EQ(getStream(root.get(), u"one"), one);
  EXPECT_EQ(getStream(root.get(), u"two"), two);
}

TEST(OleStorage, TemporaryDocfileVanishesAfterLastRelease) {
  TempDir dir;
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  std::string keep = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", dir.path.c_str(), 1);
  ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(nullptr, CREATE, 0, root.put()), S_OK);
  if (keep.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", keep.c_str(), 1);
  STATSTG st;
  // The default flag asks for the name as well; that is the way to learn which file was picked.
  // The string is the caller's to free.
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  std::u16string w(st.pwcsName);
  CoTaskMemFree(st.pwcsName);
  fs::path file(std::string(w.begin(), w.end()));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(file.parent_path(), dir.path);
  putStream(root.get(), u"x", A);
  ComRef<IStorage> extra = root;  // a second reference keeps it
  // Dropping the first reference must not delete the file while extra still refers to the same
  // storage.
  root.reset();
  EXPECT_TRUE(fs::exists(file));
  extra.reset();
  EXPECT_FALSE(fs::exists(file));
  // An empty directory also proves that no helper file was left beside the storage.
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(OleStorage, ElementEditing) {
  ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(nullptr, CREATE | STGM_DELETEONRELEASE, 0, root.put()), S_OK);
  writeSample(root.get());
  ComRef<IStream> s;
  // Without STGM_CREATE an existing name is an error, and the old stream stays.
  EXPECT_EQ(root->CreateStream(u"a", RW, 0, 0, s.put()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root->OpenStream(u"missing", nullptr, RO, 0, s.put()), STG_E_FILENOTFOUND);
  // Elements inside a storage must be opened exclusively, so a share mode that denies nothing is
  // rejected.
  EXPECT_EQ(root->OpenStream(u"a", nullptr, STGM_READ | STGM_SHARE_DENY_NONE, 0, s.put()), STG_E_INVALIDFLAG);
  ASSERT_EQ(root->OpenStream(u"a", nullptr, RO, 0, s.put()), S_OK);
  ComRef<IStream> twice;
  EXPECT_EQ(root->OpenStream(u"A", nullptr, RO, 0, twice.put()), STG_E_ACCESSDENIED);  // names ignore case
  // The open stream is let go first, so the renames below act on an element nobody holds.
  s.reset();
  EXPECT_EQ(root->RenameElement(u"a", u"b"), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(root->RenameElement(u"a", u"renamed"), S_OK);
  EXPECT_EQ(getStream(root.get(), u"renamed"), A);
  // Destroying a storage takes its contents along: of the sample tree, "renamed" and "b" remain.
  ASSERT_EQ(root->DestroyElement(u"sub"), S_OK);
  EXPECT_EQ(root->DestroyElement(u"sub"), STG_E_FILENOTFOUND);
  std::map<std::string, std::pair<DWORD, uint64_t>> tree;
  listTree(root.get(), "", &tree);
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_TRUE(tree.count("renamed") && tree.count("b"));
  // Names: 31 characters at most, no separators.
  std::u16string n31(31, u'x'), n32(32, u'x');
  // A directory entry has 64 bytes for the name, which is 32 UTF-16 units with the terminator and
  // leaves 31 for characters.
  ASSERT_EQ(root->CreateStream(n31.c_str(), CREATE, 0, 0, s.put()), S_OK);
  s.reset();
  ComRef<IStorage> sub;
  for (const char16_t* bad : {n32.c_str(), u"", u"a/b", u"a\\b", u"a:b", u"a!b"}) {
    EXPECT_EQ(root->CreateStream(bad, CREATE, 0, 0, s.put()), STG_E_INVALIDNAME);
    EXPECT_EQ(root->CreateStorage(bad, CREATE, 0, 0, sub.put()), STG_E_INVALIDNAME);
    // The error is about the name and not "file not found", so names are checked before they are
    // looked up.
    EXPECT_EQ(root->OpenStream(bad, nullptr, RO, 0, s.put()), STG_E_INVALIDNAME);
  }
}

TEST(OleStorage, ReadOnlyStorageRefusesWrites) {
  TempDir dir;
  auto name = dir.wide("ro.stg");
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), CREATE, 0, root.put()), S_OK);
    writeSample(root.get());
  }
  // Kept to prove at the end that neither the refused calls nor the closing of the storage touched
  // the file.
  auto before = fileBytes(dir.path / "ro.stg");
  ComRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), S_OK);
  ComRef<IStream> s;
  ComRef<IStorage> sub;
  EXPECT_EQ(root->CreateStream(u"new", CREATE, 0, 0, s.put()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStorage(u"new", CREATE, 0, 0, sub.put()), STG_E_ACCESSDENIED);
  // An element cannot be opened with more access than its storage was.
  EXPECT_EQ(root->OpenStream(u"a", nullptr, RW, 0, s.put()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"a"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->RenameElement(u"a", u"z"), STG_E_ACCESSDENIED);
  ASSERT_EQ(root->OpenStream(u"a", nullptr, RO, 0, s.put()), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("x", 1, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->SetSize(0), STG_E_ACCESSDENIED);
  s.reset();
  // A second open that wants to write is refused while this one denies it.
  ComRef<IStorage> writer;
  EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, RW, nullptr, 0, writer.put()), STG_E_SHAREVIOLATION);
  // Letting the reader go ends its share lock, which is why the same writing open succeeds two
  // lines later.
  root.reset();
  EXPECT_EQ(fileBytes(dir.path / "ro.stg"), before);
  ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, RW, nullptr, 0, writer.put()), S_OK);
}

TEST(OleStorage, CreateAndOpenErrors) {
  TempDir dir;
  auto name = dir.wide("e.stg");
  ComRef<IStorage> root;
  EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), STG_E_FILENOTFOUND);
  std::ofstream((dir.path / "e.stg").string()) << "plain text, not a compound file";
  // Without STGM_CREATE the existing file is not replaced.
  EXPECT_EQ(StgCreateDocfile(name.c_str(), RW, 0, root.put()), STG_E_FILEALREADYEXISTS);
  // Opening a file that is not a compound file gives the same code as creating over an existing
  // one, while StgIsStorageFile answers S_FALSE, which is not a failure code.
  EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(StgIsStorageFile(name.c_str()), S_FALSE);
  // Read, write and read-write are 0, 1 and 2, so an access value of 3 names no mode.
  EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, 3, nullptr, 0, root.put()), STG_E_INVALIDFLAG);
  EXPECT_EQ(StgCreateDocfile(name.c_str(), 0x80000000u | CREATE, 0, root.put()), STG_E_INVALIDFLAG);
}

TEST(OleStorage, DamagedBytesFailCleanly) {
  // A good image to damage.
  ComRef<ILockBytes> good;
  ASSERT_EQ(CreateILockBytesOnHGlobal(0, TRUE, good.put()), S_OK);
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(good.get(), CREATE, 0, root.put()), S_OK);
    writeSample(root.get());
  }
  HGLOBAL mem;
  ASSERT_EQ(GetHGlobalFromILockBytes(good.get(), &mem), S_OK);
  STATSTG st;
  ASSERT_EQ(good->Stat(&st, STATFLAG_NONAME), S_OK);
  // Sized by Stat and not by GlobalSize, since the block may be larger than the data in it.
  std::vector<uint8_t> image(size_t(st.cbSize));
  memcpy(image.data(), GlobalLock(mem), image.size());
  GlobalUnlock(mem);
  // The header and two more sectors at least, so the cuts and patches below stay inside the image.
  ASSERT_GE(image.size(), 1536u);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  // A fixed seed gives the same damaged images on each run, so a failure can be repeated by its
  // label.
  std::mt19937 rng(1234);
  std::vector<uint8_t> random(4096);
  for (auto& b : random) b = uint8_t(rng());
  cases.push_back({"random", random});
  // The header still names FAT and directory sectors that are no longer there.
  cases.push_back({"header only", std::vector<uint8_t>(image.begin(), image.begin() + 512)});
  cases.push_back({"truncated", std::vector<uint8_t>(image.begin(), image.begin() + long(image.size() / 2))});
  cases.push_back({"one byte short", std::vector<uint8_t>(image.begin(), image.end() - 1)});
  {
    // The first FAT sector (after the header) made to chain to itself.
    auto loop = image;
    // The header's list of FAT sectors starts at 0x4C; its first number leads to the sector to
    // damage. A sector number s lies at 512 + s * 512.
    uint32_t fatSector = *reinterpret_cast<const uint32_t*>(&image[0x4C]);
    size_t at = 512 + size_t(fatSector) * 512;
    // Entry i is set to i, so a chain entering one of these sectors stays on it for ever. The
    // reader has to notice that instead of looping.
    for (size_t i = 0; i < 128 && at + i * 4 + 4 <= loop.size(); ++i)
      *reinterpret_cast<uint32_t*>(&loop[at + i * 4]) = uint32_t(i);
    cases.push_back({"looping chain", loop});
  }
  {
    auto past = image;
    *reinterpret_cast<uint32_t*>(&past[0x30]) = 0x00FFFFF0u;  // the directory's first sector
    cases.push_back({"directory past the end", past});
  }
  {
    auto past = image;
    *reinterpret_cast<uint32_t*>(&past[0x4C]) = 0x7FFFFFF0u;  // the first FAT sector
    cases.push_back({"FAT past the end", past});
  }
  for (int i = 0; i < 64; ++i) {  // bytes flipped at random
    auto f = image;
    // The mask runs from 1 to 255 and is never 0, so each XOR does change the byte it hits.
    for (int k = 0; k < 8; ++k) f[rng() % f.size()] ^= uint8_t(1 + rng() % 255);
    cases.push_back({"flipped " + std::to_string(i), f});
  }
  for (auto& [label, data] : cases) {
    SCOPED_TRACE(label);
    auto lb = lockBytesOf(data);
    ComRef<IStorage> root;
    HRESULT hr = StgOpenStorageOnILockBytes(lb.get(), nullptr, RO, nullptr, 0, root.put());
    HRESULT is = StgIsStorageILockBytes(lb.get());
    // For flipped images the result is not fixed, but opening and the quick check must agree.
    // Listing the tree then shows that whatever did open can be walked to its end.
    if (label.rfind("flipped", 0) == 0) {
      // A flip may land in bytes nobody reads: then the file still opens.
      EXPECT_EQ(SUCCEEDED(hr), is == S_OK);
      if (root) {
        std::map<std::string, std::pair<DWORD, uint64_t>> tree;
        listTree(root.get(), "", &tree);
      }
      continue;
    }
    EXPECT_EQ(hr, STG_E_FILEALREADYEXISTS);
    // A failed open must leave the out pointer null, or the holder would release something it does
    // not own.
    EXPECT_EQ(root.get(), nullptr);
    EXPECT_EQ(is, S_FALSE);
  }
}

TEST(OleStorage, FileIsACompoundFileOf512ByteSectors) {
  TempDir dir;
  auto name = dir.wide("h.stg");
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), CREATE, 0, root.put()), S_OK);
    writeSample(root.get());
  }
  auto bytes = fileBytes(dir.path / "h.stg");
  ASSERT_GE(bytes.size(), 512u);
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_EQ(memcmp(bytes.data(), signature, 8), 0);
  // The shift binds tighter than the OR, so this joins two bytes, low one first, into 9; 1 << 9 is
  // 512.
  EXPECT_EQ(bytes[0x1E] | bytes[0x1F] << 8, 9);  // sector shift: 512 bytes
  EXPECT_EQ(bytes.size() % 512, 0u);
}

TEST(OleStorage, StreamHeldPastTheRootIsWrittenWhenItGoes) {
  TempDir dir;
  auto name = dir.wide("late.stg");
  ComRef<IStream> late;
  {
    ComRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), CREATE, 0, root.put()), S_OK);
    // The stream outlives the root's last outside reference, so it must keep alive what it needs
    // to write the file.
    ASSERT_EQ(root->CreateStream(u"late", CREATE, 0, 0, late.put()), S_OK);
  }
  ULONG n = 0;
  ASSERT_EQ(late->Write(A.data(), ULONG(A.size()), &n), S_OK);
  // Releasing the stream writes the file and ends its exclusive hold; the open below depends on
  // both.
  late.reset();
  ComRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, RO, nullptr, 0, root.put()), S_OK);
  EXPECT_EQ(getStream(root.get(), u"late"), A);
}

TEST(OleStorage, DirectoryShapesAreReadOrRefusedWithoutOverrunningTheStack) {
  // libgsf itself writes a storage's elements as one chain of siblings.
  EXPECT_EQ(openOnSmallStack(craftImage(3, false)), 3);
  // A long flat chain is legal and has to open within the small stack.
  EXPECT_EQ(openOnSmallStack(craftImage(12000, false)), 12000);
  // Forty nested storages are accepted, and the top level shows just the outermost one.
  EXPECT_EQ(openOnSmallStack(craftImage(40, true)), 1);
  struct CASE_T {
    const char* label;
    std::vector<uint8_t> image;
  };
  auto cycle = craftImage(3, false);
  const uint32_t one = 1;
  // With n = 3 the directory follows the header and one FAT sector, at 1024. Entry 3 is 384 bytes
  // in and its right link 0x48 further, at 1480. Pointing it to entry 1 makes the loop 1, 2, 3, 1.
  memcpy(&cycle[512 + 512 + 3 * 128 + 0x48], &one, 4);  // the last sibling links back to the first
  auto lostTail = craftImage(3, false);
  const uint32_t huge = 0x7FFFFFF0u;
  // Entry 1's size field, at 1024 + 128 + 0x78 = 1272. The bad entry comes first in the chain, so
  // the refusal cannot depend on its being the last one read.
  memcpy(&lostTail[512 + 512 + 1 * 128 + 0x78], &huge, 4);  // the first claims more than the file
  std::vector<CASE_T> refused = {
      {"siblings past the depth bound", craftImage(20000, false)},
      {"storages nested past the depth bound", craftImage(20000, true)},
      {"storages nested deeper than a tree is read", craftImage(100, true)},
      {"a sibling link that loops", cycle},
      {"a stream larger than the file, siblings after it", lostTail},
      {"a stream larger than the file", craftImage(2, false, 5000)},
  };
  // Each image is tried on the normal stack for its exact error code, then on the small one, where
  // a crash would show recursion without a bound.
  for (auto& c : refused) {
    SCOPED_TRACE(c.label);
    auto lb = lockBytesOf(c.image);
    ComRef<IStorage> root;
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb.get(), nullptr, RO, nullptr, 0, root.put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgIsStorageILockBytes(lb.get()), S_FALSE);
    EXPECT_EQ(openOnSmallStack(c.image), -1);
  }
}

TEST(OleStorage, StreamGrowthBeyondTheMemoryLeftFailsAsAResult) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ends the process where memory runs out";
#endif
  ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(nullptr, CREATE, 0, root.put()), S_OK);
  ComRef<IStream> s;
  ASSERT_EQ(root->CreateStream(u"big", CREATE, 0, 0, s.put()), S_OK);
  // The address space taken (reserved, never touched) until no block of a
  // gigabyte is left.
  std::vector<std::pair<void*, size_t>> held;
  // Takes 256 MiB pieces until one is refused, then halves down to 16 MiB, so the gaps left are
  // smaller than that. PROT_NONE and MAP_NORESERVE use up address space without using memory.
  for (size_t chunk = size_t(256) << 20; chunk >= (size_t(16) << 20);) {
    void* p = mmap(nullptr, chunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) chunk /= 2;
    else held.emplace_back(p, chunk);
  }
  // The write starts 16 bytes short of a gigabyte and ends 6 short of it. The seek past the
  // current end is expected to succeed; if it did not, E_FAIL would tell that apart from a failed
  // write.
  const ULARGE_INTEGER_T gigabyte = ULARGE_INTEGER_T(1) << 30;
  HRESULT grown = s->SetSize(gigabyte - 16);
  // Starts at 1 so that the 0 checked below must have come from Write.
  ULONG put = 1;
  HRESULT written = s->Seek(LARGE_INTEGER_T(gigabyte - 16), STREAM_SEEK_SET, nullptr) == S_OK
                        ? s->Write("0123456789", 10, &put)
                        : E_FAIL;
  // The address space is given back before the checks, since reporting a failure needs memory
  // itself. That is why the results are kept in variables.
  for (auto& [p, n] : held) munmap(p, n);
  EXPECT_EQ(grown, STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(written, STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(put, 0u);
  // Afterwards the stream grows as asked.
  EXPECT_EQ(s->SetSize(4096), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 4096u);
}

TEST(OleStorage, ByteArrayReadWhileItsStorageIsOpenHoldsWhatWasWritten) {
  // A container saving an object into a compound file in memory reads the
  // bytes back before it lets the storage go.
  ComRef<ILockBytes> bytes;
  ASSERT_EQ(CreateILockBytesOnHGlobal(0, TRUE, bytes.put()), S_OK);
  ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), CREATE, 0, root.put()), S_OK);
  writeSample(root.get());
  STATSTG st;
  // No Commit comes before this, so asking the array for its size has to bring in what the open
  // storage still holds.
  ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
  std::vector<uint8_t> image(size_t(st.cbSize));
  ULONG got = 0;
  ASSERT_EQ(bytes->ReadAt(0, image.data(), ULONG(image.size()), &got), S_OK);
  ASSERT_EQ(got, image.size());
  {
    // A separate array is opened because root is still using the first one.
    auto copy = lockBytesOf(image);
    ComRef<IStorage> back;
    ASSERT_EQ(StgOpenStorageOnILockBytes(copy.get(), nullptr, RO, nullptr, 0, back.put()), S_OK);
    checkSample(back.get());
  }
  // So is the memory handed out, after a change.
  putStream(root.get(), u"a", B);
  HGLOBAL mem;
  // The second way to the bytes: the handle itself. Stream "a" has grown from 100 to 5000 bytes
  // since the last look, so stale memory would show the old contents.
  ASSERT_EQ(GetHGlobalFromILockBytes(bytes.get(), &mem), S_OK);
  ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
  std::vector<uint8_t> later(size_t(st.cbSize));
  memcpy(later.data(), GlobalLock(mem), later.size());
  GlobalUnlock(mem);
  auto copy = lockBytesOf(later);
  ComRef<IStorage> back;
  ASSERT_EQ(StgOpenStorageOnILockBytes(copy.get(), nullptr, RO, nullptr, 0, back.put()), S_OK);
  EXPECT_EQ(getStream(back.get(), u"a"), B);
  // The storage gone, the array is plain memory again.
  root.reset();
  back.reset();
  // The array must not go on referring to the released storage when it is asked again.
  ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
}
