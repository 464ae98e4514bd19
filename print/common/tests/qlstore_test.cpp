// The report page store: where pages land in the blocks, the limits and
// their messages, the checks on the shared directory, the block notice, and
// a second process that opens the store by the writer's pid.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/msgsink/msgsink.h"
#include "platform/process/winprocess.h"
#include "platform/shm/vxshm.h"
#include "platform/shm/winmapping.h"
#include "platform/handles/handles.h"
#include "print/common/qlreportdata.h"
#include "print/common/tests/qlpagepng.h"

// Handed on by runReader, so the reader process sees the VX_PROFILE_DIR that SetUp has set.
extern char** environ;

namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> bitsOf(HENHMETAFILE emf) {
  // The first call answers the size and the second copies the bytes, so two metafiles can be
  // compared exactly.
  std::vector<uint8_t> b(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(b.size()), b.data());
  return b;
}

// A page of pictures of the given sizes: each adds its record and its rows
// of 24-bit pixels, each row padded to 4 bytes.
HENHMETAFILE pictureMeta(const std::vector<std::pair<int, int>>& pictures) {
  // The caller owns the metafile that is answered and has to delete it. The pictures all lie at 0,
  // 0, one over the other, since only the size of the page matters.
  HDC dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  for (auto [w, h] : pictures) {
    std::vector<uint32_t> px(size_t(w) * h, 0x00336699u);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, px.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  }
  return CloseEnhMetaFile(dc);
}

// Takes the handle over: the metafile is deleted once it has been measured, so a temporary one can
// be passed straight in.
uint32_t sizeOf(HENHMETAFILE emf) {
  uint32_t s = GetEnhMetaFileBits(emf, 0, nullptr);
  DeleteEnhMetaFile(emf);
  return s;
}

// A page of exactly `bytes` bytes (a multiple of 4): a picture 1000 pixels
// wide and a one-pixel-wide one for the rest (only that one for a small page).
HENHMETAFILE pageOfSize(uint32_t bytes) {
  // Two probes measure the overhead. A 1 x 1 picture has one 4-byte row, so the second picture
  // adds `record` + 4 bytes, and what remains of the first probe is `base`, the page without
  // pictures. Nothing about the record layout is written down here, and the check at the end
  // proves the sum.
  uint32_t one = sizeOf(pictureMeta({{1, 1}})), two = sizeOf(pictureMeta({{1, 1}, {1, 1}}));
  uint32_t record = two - one - 4, base = one - record - 4;
  // What is left for pixel rows once both records are paid for. The arithmetic is unsigned, so
  // `bytes` must be at least the size of a page with two small pictures.
  uint32_t rest = bytes - base - 2 * record;
  // A row of 1000 pixels takes 3000 bytes. The 4 held back leave at least one row for the narrow
  // picture: with `rest` = 10000 there are 3 wide rows and 1000 / 4 = 250 narrow ones, and with
  // 9000 there are 2 and 750.
  int rows = int((rest - 4) / 3000);
  HENHMETAFILE emf = rows == 0 ? pictureMeta({{1, int((bytes - base - record) / 4)}})
                                : pictureMeta({{1000, rows}, {1, int((rest - 3000u * rows) / 4)}});
  EXPECT_EQ(GetEnhMetaFileBits(emf, 0, nullptr), bytes);
  return emf;
}

// A page with something to see: a frame, a filled ellipse and a line of text.
HENHMETAFILE drawnPage() {
  HDC dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
  HGDIOBJ old = SelectObject(dc, brush);
  Rectangle(dc, 20, 20, 400, 300);
  Ellipse(dc, 60, 60, 200, 160);
  // The old brush goes back first, because a brush that is still selected cannot be deleted.
  SelectObject(dc, old);
  DeleteObject(brush);
  TextOutA(dc, 40, 320, "Page two", 8);
  return CloseEnhMetaFile(dc);
}

bool mappingExists(const std::string& name) {
  // The handle is closed at once, so that the check itself does not keep the mapping alive.
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (h) CloseHandle(h);
  return h != 0;
}

// Rebuilds the names the store gives its mappings: prefix and process id, and for an output block
// also its number, as in "QLRO-<pid>-1". Block 0 stands for a name without a number.
std::string name(const char* prefix, int block = 0) {
  std::string s = std::string(prefix) + "-" + std::to_string(GetCurrentProcessId());
  return block ? s + "-" + std::to_string(block) : s;
}

std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (const MSG_SINK_ENTRY_T& m : platMessageLog()) out.push_back(m.text);
  return out;
}

// Each test starts with an empty message log, a printer profile of its own and no mappings under
// this process's names. The names depend on the process id alone, so the tests share them, and
// each has to let go of its stores before the next begins.
class QlStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    char tmpl[] = "/tmp/qlstoreXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    // Defines the printer "Pages" on port FILE:, which the last test prints to by name.
    std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Pages,vxpng,FILE:\r\n"
                                                           "[devices]\r\nPages=vxpng,FILE:\r\n";
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    // Blocks an ended process of the same id left behind are not this test's.
    for (const char* prefix : {"QLVH", "QLRP"}) platShmRemove(name(prefix).c_str());
    // Goes beyond the nine blocks a store can have, so no block number used here can meet an old
    // mapping.
    for (int block = 1; block <= 16; ++block) platShmRemove(name("QLRO", block).c_str());
  }
  void TearDown() override {
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(QlStoreTest, PagesLieBackToBackFromOffsetZeroOfBlockOneAndReadBackExactly) {
  TQLReportData store(GetCurrentProcessId(), 0);
  EXPECT_EQ(store.BlockCount(), 0);
  EXPECT_FALSE(mappingExists(name("QLRO", 1))) << "block 1 comes with the first page";
  EXPECT_EQ(store.ViewerWindow(), 0u);

  HENHMETAFILE one = drawnPage(), two = pageOfSize(4000);
  ASSERT_TRUE(store.WritePage(one, 1));
  EXPECT_TRUE(mappingExists(name("QLRO", 1)));
  ASSERT_TRUE(store.WritePage(two, 2));
  uint32_t s1 = GetEnhMetaFileBits(one, 0, nullptr);
  TQLPageEntry e1 = store.Entry(1), e2 = store.Entry(2);
  EXPECT_EQ(e1.block, 1);
  EXPECT_EQ(e1.offset, 0);
  EXPECT_EQ(uint32_t(e1.size), s1);
  EXPECT_EQ(e2.block, 1);
  EXPECT_EQ(uint32_t(e2.offset), s1);
  EXPECT_EQ(e2.size, 4000);

  // The entry as the other side sees it: little-endian, padding 0.
  store.SetHasPictures(2, true);
  // The bytes of page 2's entry: block 1, the offset `s1`, the size 4000 (0x0FA0, stored as A0
  // 0F), then the picture flag and three bytes of padding. The fourth byte of the offset is
  // written as 0, which holds while page 1 is under 16 MB.
  const uint8_t golden[16] = {1, 0, 0, 0, uint8_t(s1), uint8_t(s1 >> 8), uint8_t(s1 >> 16), 0,
                              0xA0, 0x0F, 0, 0, 1, 0, 0, 0};
  // The directory counts from 0, so page 2 has index 1.
  EXPECT_EQ(std::memcmp(&store.Directory()[1], golden, 16), 0);
  EXPECT_TRUE(store.HasPictures(2));
  EXPECT_FALSE(store.HasPictures(1));
  store.SetHasPictures(25001, true);   // outside the pages: nothing written
  // Index 25000 would be the entry of page 25001, one past the last page.
  EXPECT_EQ(store.Directory()[25000].hasPictures, 0);

  for (auto [page, emf] : {std::pair{1, one}, std::pair{2, two}}) {
    HENHMETAFILE back = 0;
    ASSERT_TRUE(store.ReadPage(&back, page));
    EXPECT_EQ(bitsOf(back), bitsOf(emf)) << "page " << page;
    DeleteEnhMetaFile(back);
  }
  store.SetViewerWindow(0x1234);
  EXPECT_EQ(store.ViewerWindow(), 0x1234u);
  DeleteEnhMetaFile(one);
  DeleteEnhMetaFile(two);
}

TEST_F(QlStoreTest, APageThatDoesNotFitStartsTheNextBlockAtZero) {
  {
    TQLReportData store(GetCurrentProcessId(), 0);
    // Larger than the 1,000,000 bytes of block 1. That block is still made, since blocks come in
    // order, but it stays empty and the page starts block 2.
    HENHMETAFILE big = pageOfSize(1500000);
    ASSERT_TRUE(store.WritePage(big, 1));
    TQLPageEntry e = store.Entry(1);
    EXPECT_EQ(e.block, 2);
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.size, 1500000);
    EXPECT_EQ(store.BlockCount(), 2);
    DeleteEnhMetaFile(big);
  }
  // The first store has gone with its scope, so this one starts again from no blocks under the
  // same names.
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE part = pageOfSize(600000), small = pageOfSize(1000);
  ASSERT_TRUE(store.WritePage(part, 1));
  ASSERT_TRUE(store.WritePage(part, 2));   // 1,200,000 would pass the end of block 1
  ASSERT_TRUE(store.WritePage(small, 3));
  // Page 3 goes after page 2 in block 2, although block 1 still has 400,000 bytes free: the store
  // does not go back to an earlier block.
  struct { int page, block, offset, size; } rows[] = {{1, 1, 0, 600000}, {2, 2, 0, 600000}, {3, 2, 600000, 1000}};
  for (auto r : rows) {
    TQLPageEntry e = store.Entry(r.page);
    EXPECT_EQ(e.block, r.block) << "page " << r.page;
    EXPECT_EQ(e.offset, r.offset) << "page " << r.page;
    EXPECT_EQ(e.size, r.size) << "page " << r.page;
  }
  DeleteEnhMetaFile(part);
  DeleteEnhMetaFile(small);
}

TEST_F(QlStoreTest, PageNumbersOutsideOneTo25000AreRefused) {
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE emf = drawnPage();
  // The highest number is accepted with no page written before it, and its data still goes into
  // block 1.
  EXPECT_TRUE(store.WritePage(emf, 25000));
  EXPECT_EQ(store.Entry(25000).block, 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(store.WritePage(emf, 25001));
  EXPECT_FALSE(store.WritePage(emf, 0));
  EXPECT_FALSE(store.WritePage(emf, -1));
  EXPECT_EQ(store.Entry(25001).block, 0);
  HENHMETAFILE back = 0;
  EXPECT_FALSE(store.ReadPage(&back, 25001));
  EXPECT_FALSE(store.ReadPage(&back, 0));
  // A refused read leaves the caller's handle as it was.
  EXPECT_EQ(back, 0u);
  // Two messages come from three refused writes and two refused reads, so not every refusal is
  // reported.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Maximum pages (25000) exceeded.", "Maximum pages (25000) exceeded."}));
  ASSERT_TRUE(store.ReadPage(&back, 25000));
  DeleteEnhMetaFile(back);
  DeleteEnhMetaFile(emf);
}

TEST_F(QlStoreTest, ATenthBlockIsRefusedAndTheStoredPagesStayReadable) {
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE first = drawnPage();
  ASSERT_TRUE(store.WritePage(first, 1));
  // More than the largest block: every block is tried, the tenth refused.
  HENHMETAFILE huge = pictureMeta(std::vector<std::pair<int, int>>(6, {4096, 4096}));
  // Six pictures of 4096 x 4096 pixels at 3 bytes each make 301,989,888 bytes, more than the
  // 256,000,000 of block 9.
  ASSERT_GT(GetEnhMetaFileBits(huge, 0, nullptr), 256000000u);
  EXPECT_FALSE(store.WritePage(huge, 2));
  DeleteEnhMetaFile(huge);
  EXPECT_EQ(store.BlockCount(), 9);
  EXPECT_EQ(messages(), std::vector<std::string>{"Maximum number of ReportOutput memory blocks exceeded"});
  // The refused page leaves no entry behind, so the directory does not point to data that was not
  // written.
  EXPECT_EQ(store.Entry(2).block, 0);
  HENHMETAFILE back = 0;
  ASSERT_TRUE(store.ReadPage(&back, 1));
  EXPECT_EQ(bitsOf(back), bitsOf(first));
  DeleteEnhMetaFile(back);
  // The next page goes after page 1, never over it.
  ASSERT_TRUE(store.WritePage(first, 2));
  // The failed attempt has made all nine blocks, and the store goes on from the last of them, not
  // from the room left in block 1.
  EXPECT_EQ(store.Entry(2).block, 9);
  EXPECT_EQ(store.Entry(2).offset, 0);
  ASSERT_TRUE(store.ReadPage(&back, 1));
  DeleteEnhMetaFile(back);
  DeleteEnhMetaFile(first);
}

TEST_F(QlStoreTest, BlockSizesAndBrokenRulesOfTheStore) {
  const uint32_t sizes[] = {1000000, 2000000, 4000000, 8000000, 16000000, 32000000, 64000000, 128000000, 256000000};
  // Each block is twice as large as the one before, from 1,000,000 bytes up: block 4 has
  // 8,000,000.
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(TQLReportData::ReportBlockSize(n), sizes[n - 1]) << n;

  TQLReportData store(GetCurrentProcessId(), 0);
  // A typed null pointer, so that the call passes no place for the handle rather than a handle of
  // 0.
  HENHMETAFILE* noPicture = nullptr;
  // The texts are compared whole, so the class name and the line number inside them are fixed
  // wording and do not follow the source when it moves.
  struct { const char* what; std::function<void()> call; const char* text; } rows[] = {
      {"block 0", [&] { store.AllocateReportBlock(0); },
       "Assertion failure: Block No < 1 in AllocateReportBlock (Class_TQLReportData, line 192)"},
      {"block 2 first", [&] { store.AllocateReportBlock(2); },
       "Assertion failure: BlockCount not synchronized in AllocateReportBlock (Class_TQLReportData, line 193)"},
      {"size of block 0", [&] { TQLReportData::ReportBlockSize(0); },
       "Assertion failure: Block No < 1 in ReportBlockSize (Class_TQLReportData, line 238)"},
      {"no metafile", [&] { store.WritePage(0, 1); }, "AMetafile not assigned in WritePage. (Class_TQLReportData, line 311)"},
      {"no picture", [&] { store.ReadPage(noPicture, 1); },
       "AMetafile not assigned in WritePage. (Class_TQLReportData, line 263)"},
  };
  for (auto& r : rows) {
    try {
      r.call();
      // Reached when the call returns normally, which would otherwise go unnoticed.
      ADD_FAILURE() << r.what << ": no exception";
    } catch (const EQLReportData& e) {
      EXPECT_STREQ(e.what(), r.text) << r.what;
    }
  }
  // None of the failed calls has made a block, not even the one that asked for block 2 first.
  EXPECT_EQ(store.BlockCount(), 0);
}

TEST_F(QlStoreTest, AMappingOfTheWrongSizeUnderAStoreNameIsRefusedWithItsText) {
  struct { const char* prefix; int block; const char* text; } rows[] = {
      {"QLVH", 0, "Failed to map view of global memory for viewer window handle."},
      {"QLRP", 0, "Failed to map view of global memory for report pages."},
      {"QLRO", 1, "Failed to map view of global memory for report output."},
  };
  for (auto& r : rows) {
    // Something else made the name first, too small for what the store maps.
    uint32_t size = r.prefix[2] == 'V' ? 2 : 4096;
    HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name(r.prefix, r.block).c_str());
    ASSERT_NE(other, 0u);
    try {
      TQLReportData store(GetCurrentProcessId(), 0);
      // Block 1 is made on request, so its row needs this call; it stands in the same try block as
      // the constructor.
      store.AllocateReportBlock(1);
      ADD_FAILURE() << r.prefix << ": no exception";
    } catch (const EQLReportData& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
    CloseHandle(other);
    // With the other handle closed the name must be gone. If it were still there, the failed store
    // would have kept a handle of its own open.
    EXPECT_FALSE(mappingExists(name(r.prefix, r.block)));
  }
}

// The notify window's answer is taken before the page is written.
struct NOTICE_T {
  WPARAM wParam;
  LPARAM lParam;
  int blockCount;
  int entryBlock;
  bool blockExists;
};
std::vector<NOTICE_T> notices;
// The window procedure gets no pointer to the store, so the test sets this one while the store
// lives and clears it before the store goes.
TQLReportData* noticeStore = nullptr;
LRESULT noticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) {
    // Takes down the state of the store at the moment of the notice. Looking at it after WritePage
    // could not show which came first, the notice or the page.
    notices.push_back({wParam, lParam, noticeStore->BlockCount(), noticeStore->Entry(1).block,
                       mappingExists(name("QLRO", int(lParam)))});
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(QlStoreTest, TheNotifyWindowHearsOfEachBlockBeforeAPageIsWrittenIntoIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = noticeProc;
  wc.lpszClassName = "QlStoreNotice";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "QlStoreNotice", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  notices.clear();
  {
    TQLReportData store(GetCurrentProcessId(), window);
    // Set after the constructor, which is early enough: a new store has no blocks, so the first
    // notice comes with WritePage.
    noticeStore = &store;
    // Too large for block 1, so a single page brings two blocks and with them two notices.
    HENHMETAFILE big = pageOfSize(1500000);
    ASSERT_TRUE(store.WritePage(big, 1));
    DeleteEnhMetaFile(big);
    noticeStore = nullptr;
  }
  DestroyWindow(window);
  ASSERT_EQ(notices.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(notices[i].wParam, 16u);
    EXPECT_EQ(notices[i].lParam, i + 1);
    // At the time of each notice its own block is counted already and the next one is not yet
    // made.
    EXPECT_EQ(notices[i].blockCount, i + 1);
    EXPECT_EQ(notices[i].entryBlock, 0) << "the page is written after the notice";
    EXPECT_TRUE(notices[i].blockExists);
  }
}

TEST_F(QlStoreTest, DamagedDirectoryEntriesAreNeverRead) {
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE emf = drawnPage();
  // A good page 1 makes block 1 and gives a true size to build the damaged entries from. They are
  // put in the place of page 2, so page 1 itself stays whole.
  ASSERT_TRUE(store.WritePage(emf, 1));   // block 1 only
  int32_t size = store.Entry(1).size;
  // The near misses are the telling ones. "end past the block" ends 4 bytes after the 1,000,000 of
  // block 1. In "sum wraps" offset and size add up to -32 in 32 bits, which a plain comparison
  // with the block's end would let through. "not a metafile" lies wholly inside page 1 but starts
  // 4 bytes into it, where no metafile header begins.
  struct { const char* what; int32_t block, offset, size; } rows[] = {
      {"block 0", 0, 0, size},
      {"block not mapped", 2, 0, size},
      {"negative block", -1, 0, size},
      {"block past 9", 10, 0, size},
      {"negative offset", 1, -16, size},
      {"offset past the block", 1, 1000000, size},
      {"end past the block", 1, 1000000 - size + 4, size},
      {"sum wraps", 1, 0x7FFFFFF0, 0x7FFFFFF0},
      {"shorter than a header", 1, 0, 40},
      {"negative size", 1, 0, -1},
      {"not a metafile", 1, 4, size - 4},
  };
  for (auto& r : rows) {
    store.Directory()[1] = TQLPageEntry{r.block, r.offset, r.size, 0, {0, 0, 0}};
    // A marker that is no real handle, to show that a failed read does not touch the caller's
    // variable.
    HENHMETAFILE back = 0x77;   // stays as it was
    EXPECT_FALSE(store.ReadPage(&back, 2)) << r.what;
    EXPECT_EQ(back, 0x77u) << r.what;
  }
  // Damaged entries are refused without a message in the log.
  EXPECT_TRUE(messages().empty());
  DeleteEnhMetaFile(emf);
}

TEST_F(QlStoreTest, TheNextPageFollowsTheLastOneWrittenWhateverTheDirectorySays) {
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE emf = drawnPage();
  ASSERT_TRUE(store.WritePage(emf, 1));
  const TQLPageEntry first = store.Entry(1);
  // The directory is shared memory: the last page's entry overwritten from
  // outside before each next page is written.
  struct { int page; TQLPageEntry damaged; } rows[] = {
      {2, {1, -5000, 100, 0, {}}},          // would write before the block
      {3, {1, 999990, 0x7FFFFFF0, 0, {}}},   // would wrap past it
      {4, {0, 0, 0, 0, {}}},                 // would start again at 0, over page 1
  };
  for (auto& r : rows) {
    // Index `page` - 2 is the entry of the page before the one about to be written.
    store.Directory()[r.page - 2] = r.damaged;
    ASSERT_TRUE(store.WritePage(emf, r.page)) << r.page;
    EXPECT_EQ(store.Entry(r.page).block, 1) << r.page;
    // All pages are copies of one metafile, so page 3 must begin at twice its size, whatever the
    // damaged entry says.
    EXPECT_EQ(store.Entry(r.page).offset, (r.page - 1) * first.size) << r.page;
  }
  // Reading does go by the directory, so page 1 gets its entry back. Pages 2 and 3 keep their
  // damaged ones and are left out below; the entry of page 4 was not touched.
  store.Directory()[0] = first;
  for (int page : {1, 4}) {
    HENHMETAFILE back = 0;
    ASSERT_TRUE(store.ReadPage(&back, page));
    EXPECT_EQ(bitsOf(back), bitsOf(emf)) << "page " << page << " is whole";
    DeleteEnhMetaFile(back);
  }
  DeleteEnhMetaFile(emf);
}

TEST_F(QlStoreTest, APreviewKeepsItsViewsAfterTheClientClearsItsStore) {
  HENHMETAFILE emf = drawnPage();
  // Held by pointer so that the client can be destroyed while the viewer lives on.
  auto client = std::make_unique<TQLReportData>(GetCurrentProcessId(), 0, TQLReportData::CLIENT);
  ASSERT_TRUE(client->WritePage(emf, 1));
  TQLReportData viewer(GetCurrentProcessId(), 0, TQLReportData::VIEWER);
  // The viewer has to open block 1 while the client still holds it; once the client has gone the
  // name can no longer be opened.
  ASSERT_TRUE(viewer.AllocateReportBlock(1));
  viewer.SetViewerWindow(77);
  EXPECT_EQ(client->ViewerWindow(), 77u);
  client.reset();
  // The names are gone although the viewer still has its views. A mapped view keeps its memory
  // without the name, so the page can be read below.
  for (const char* prefix : {"QLVH", "QLRP"}) EXPECT_FALSE(mappingExists(name(prefix))) << prefix;
  EXPECT_FALSE(mappingExists(name("QLRO", 1)));
  HENHMETAFILE back = 0;
  ASSERT_TRUE(viewer.ReadPage(&back, 1));
  EXPECT_EQ(bitsOf(back), bitsOf(emf));
  DeleteEnhMetaFile(back);
  DeleteEnhMetaFile(emf);
}

// Runs the reader program and waits for it. Answers its exit code, or -1 if it could not be
// started or did not end by itself, so a crash cannot be taken for the code 1 of a refused page.
int runReader(const std::vector<std::string>& args, const std::string& errFile) {
  std::vector<std::string> all{std::string(getenv("VX_BUILD_DIR")) + "/bin/qlstoreread"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not change from here until the program
  // has been started.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Error output goes to a file the test can search, emptied at each run; normal output is thrown
  // away.
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  // A missing file reads as an empty string, so callers check for that before they compare two
  // files.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(QlStoreTest, AReaderProcessOpensTheStoreByThePidAndPrintsAPage) {
  // runReader makes a string from this variable, which must not be done with a null pointer, so
  // the test stops here if it is not set.
  ASSERT_NE(getenv("VX_BUILD_DIR"), nullptr);
  TQLReportData store(GetCurrentProcessId(), 0);
  HENHMETAFILE big = pageOfSize(1500000), two = drawnPage();
  ASSERT_TRUE(store.WritePage(big, 1));   // block 2 (block 1 stays empty)
  ASSERT_TRUE(store.WritePage(two, 2));   // after it in block 2
  // A second 1,500,000 bytes do not fit into the 2,000,000 of block 2, so page 2 lies in a middle
  // block and behind another page: the reader has to use both the block number and the offset.
  ASSERT_TRUE(store.WritePage(big, 3));   // block 3
  ASSERT_EQ(store.BlockCount(), 3);
  ASSERT_EQ(store.Entry(2).block, 2);

  // The same page printed in this process, as the picture the reader's output must match byte for
  // byte.
  std::string here = qlPrintPagePng(two, "Pages", dir_ + "/here.png");
  ASSERT_FALSE(here.empty());
  std::string pid = std::to_string(GetCurrentProcessId());
  std::string err = dir_ + "/err.txt";
  ASSERT_EQ(runReader({pid, "3", "2", dir_ + "/there.png"}, err), 0) << slurp(err);
  std::string there = slurp(dir_ + "/there-1.png");
  ASSERT_FALSE(there.empty());
  EXPECT_EQ(there, slurp(here)) << "the reader's picture of page 2 is the one drawn here";
  // Guards the comparison above: two empty pages would be equal as well, so the picture must also
  // differ from that of a page with nothing on it.
  HENHMETAFILE empty = CloseEnhMetaFile(CreateEnhMetaFileA(0, nullptr, nullptr, nullptr));
  std::string blank = qlPrintPagePng(empty, "Pages", dir_ + "/blank.png");
  DeleteEnhMetaFile(empty);
  EXPECT_NE(there, slurp(blank)) << "the page shows what was drawn";

  // An entry that points past its block: nothing is read.
  store.Directory()[1].offset = 2000000;
  EXPECT_EQ(runReader({pid, "3", "2", dir_ + "/bad.png"}, err), 1);
  EXPECT_NE(slurp(err).find("page 2 of process " + pid + " cannot be read"), std::string::npos) << slurp(err);
  // The refusal comes before any printing, so no page file is left behind.
  EXPECT_FALSE(fs::exists(dir_ + "/bad-1.png"));
  DeleteEnhMetaFile(big);
  DeleteEnhMetaFile(two);
}
}  // namespace
