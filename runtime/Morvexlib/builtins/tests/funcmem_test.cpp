// Memory built-ins: reads and writes of 8, 16 and 32 bits, copy, fill,
// compare and C-text length over the guarded path (unmapped and read-only
// pages give the failure answers), and the program's own blocks.
#include <sys/mman.h>

#include <cstring>

#include "exptestenv.h"
#include "mxheap.h"

namespace {
// Three adjoining pages, writable, without access and read-only, let a range start in one and run
// into the next.
class MemFunc : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    // The sizes assume pages of 4096 bytes, as mprotect works on whole pages. A fresh anonymous
    // mapping is filled with zeros, which the read-only cases rely on.
    page = static_cast<uint8_t*>(mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(page, MAP_FAILED);
    // Page 1 is unmapped after mprotect: nothing can be read or written there.
    ASSERT_EQ(mprotect(page + 4096, 4096, PROT_NONE), 0);
    ASSERT_EQ(mprotect(page + 8192, 4096, PROT_READ), 0);
  }
  void TearDown() override {
    munmap(page, 3 * 4096);
    ExprTest::TearDown();
  }
  // An ADDRESS has 32 bits, so the pointer must fit in them for the operation to reach the same
  // byte. The text ends in a separator, so pieces can simply be joined.
  static std::string addr(const void* p) {
    return "CONST ADDRESS " + std::to_string(uint32_t(reinterpret_cast<uintptr_t>(p))) + "; ";
  }
  static std::string num(int32_t v) { return "CONST INTEGER " + std::to_string(v) + "; "; }
  // Requires that no error is pending, even for failing accesses: these built-ins report failure
  // through their answer alone.
  int32_t intOf(const std::string& text) {
    uint32_t top = expEngine.top;
    run(text + "OUTPUT INTEGER");
    EXPECT_FALSE(errState.pending) << text;
    EXPECT_EQ(expEngine.top, top) << text;
    return valReg.integer;
  }
  uint32_t addressOf(const std::string& text) {
    run(text + "OUTPUT ADDRESS");
    EXPECT_FALSE(errState.pending) << text;
    return valReg.address;
  }
  uint8_t* page = nullptr;
  uint8_t* unmapped() const { return page + 4096; }
  uint8_t* readOnly() const { return page + 8192; }
};

TEST_F(MemFunc, ReadsSignExtendAndFaultsAnswerZero) {
  // The byte 0xFF must read as -1. The bytes 0x34 0x12 at the odd offset 1 give 0x1234, which is
  // 4660, so the low byte comes first and alignment does not matter.
  page[0] = 0xFF;
  page[1] = 0x34;
  page[2] = 0x12;
  std::memcpy(page + 4, "\x78\x56\x34\x82", 4);
  // The read at 4094 takes two bytes from the first page and two from the one without access; the
  // whole answer is then 0, not a partial value. The read-only page can be read and holds zeros.
  struct Case {
    const char* op;
    const void* base;
    int32_t offset, want;
  } cases[] = {
      {"DEREFC", page, 0, -1},       {"DEREFW", page, 1, 4660},   {"DEREFDW", page, 4, int32_t(0x82345678u)},
      {"DEREFDW", nullptr, 0, 0},    {"DEREFC", unmapped(), 0, 0}, {"DEREFDW", page + 4094, 0, 0},
      {"DEREFW", readOnly(), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(intOf(addr(c.base) + num(c.offset) + "OP " + c.op + "; "), c.want) << c.op;
}

TEST_F(MemFunc, WritesReportWhetherTheyHappened) {
  // Just the low 16 bits of the value are stored, so 0x1234ABCD leaves 0xABCD. In the same way
  // STOREC turns -2 into 0xFE.
  EXPECT_EQ(intOf(addr(page) + num(8) + num(0x1234ABCD) + "OP STOREW; "), 1);
  uint16_t w;
  std::memcpy(&w, page + 8, 2);
  EXPECT_EQ(w, 0xABCD);
  EXPECT_EQ(intOf(addr(page) + num(10) + num(-2) + "OP STOREC; "), 1);
  EXPECT_EQ(page[10], 0xFE);
  EXPECT_EQ(intOf(addr(page) + num(12) + num(-7) + "OP STOREDW; "), 1);
  EXPECT_EQ(intOf(addr(page) + num(12) + "OP DEREFDW; "), -7);
  EXPECT_EQ(intOf(addr(nullptr) + num(0) + num(1) + "OP STOREDW; "), 0);
  EXPECT_EQ(intOf(addr(unmapped()) + num(0) + num(1) + "OP STOREC; "), 0);
  EXPECT_EQ(intOf(addr(readOnly()) + num(0) + num(1) + "OP STOREDW; "), 0);
  // Read directly, to show that the refused write changed nothing.
  EXPECT_EQ(readOnly()[0], 0);
}

TEST_F(MemFunc, CopyFillAndCompare) {
  std::memcpy(page, "abcdef", 6);
  // The destination is pushed first. The ranges overlap by design: copying byte by byte from the
  // front carries the first a forward into all four places, where memmove would give aabcdf.
  EXPECT_EQ(intOf(addr(page + 1) + addr(page) + num(4) + "OP MEMCOPY; "), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page), 6), "aaaaaf");   // front to back
  EXPECT_EQ(intOf(addr(page + 100) + addr(unmapped()) + num(4) + "OP MEMCOPY; "), 0);
  EXPECT_EQ(intOf(addr(nullptr) + addr(page) + num(4) + "OP MEMCOPY; "), 0);
  // The fill value is cut to its low byte: 0x141 becomes 0x41, the letter A.
  EXPECT_EQ(intOf(addr(page + 200) + num(0x141) + num(3) + "OP MEMSET; "), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page + 200), 3), "AAA");
  // 96 bytes are left before the page ends at 4096, so a fill of 200 cannot complete and answers
  // 0.
  EXPECT_EQ(intOf(addr(page + 4000) + num(1) + num(200) + "OP MEMSET; "), 0);   // runs into the unmapped page

  std::memcpy(page + 300, "abcd", 4);
  std::memcpy(page + 400, "abce", 4);
  // The texts differ in their fourth byte, so three bytes compare equal and four do not. A length
  // of 0 is equal. An address that cannot be read answers -1, the same as less, so callers cannot
  // tell the two apart.
  struct Case {
    const void *a, *b;
    int32_t n, want;
  } cases[] = {
      {page + 300, page + 400, 0, 0},  {nullptr, page + 400, 4, -1},     {page + 300, page + 400, 3, 0},
      {page + 300, page + 400, 4, -1}, {page + 400, page + 300, 4, 1},   {page + 300, unmapped(), 4, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(intOf(addr(c.a) + addr(c.b) + num(c.n) + "OP MEMCOMPARE; "), c.want) << c.n;
}

TEST_F(MemFunc, TextLengthStopsAtTheFirstUnreadableByte) {
  // Six bytes, so that the closing NUL is copied as well.
  std::memcpy(page, "hello", 6);
  EXPECT_EQ(intOf(addr(page) + "OP CSTRINGLENGTH; "), 5);
  EXPECT_EQ(intOf(addr(nullptr) + "OP CSTRINGLENGTH; "), 0);
  // The six letters fill the page up to its last byte. The count ends there with 6 instead of
  // failing, and a text with no readable byte has length 0.
  std::memset(page + 4090, 'x', 6);   // no NUL before the unmapped page
  EXPECT_EQ(intOf(addr(page + 4090) + "OP CSTRINGLENGTH; "), 6);
  EXPECT_EQ(intOf(addr(unmapped()) + "OP CSTRINGLENGTH; "), 0);
}

TEST_F(MemFunc, ProgramBlocksAreRecordedUntilFreed) {
  uint32_t a = addressOf(num(16) + "OP ALLOC; ");
  ASSERT_NE(a, 0u);
  void* block = reinterpret_cast<void*>(uintptr_t(a));
  EXPECT_EQ(heapBlockSize(block), 16u);
  // REALLOC may move the block, so neither a nor block is used after this.
  uint32_t grown = addressOf("CONST ADDRESS " + std::to_string(a) + "; " + num(64) + "OP REALLOC; ");
  ASSERT_NE(grown, 0u);
  EXPECT_EQ(heapBlockSize(reinterpret_cast<void*>(uintptr_t(grown))), 64u);
  // A new size of 0 frees the block and answers a null address; heapBlockSize then gives 0, as it
  // does when no block is recorded.
  EXPECT_EQ(addressOf("CONST ADDRESS " + std::to_string(grown) + "; " + num(0) + "OP REALLOC; "), 0u);
  EXPECT_EQ(heapBlockSize(reinterpret_cast<void*>(uintptr_t(grown))), 0u);   // REALLOC(a, 0) freed it
  // With a null address REALLOC works as an allocation.
  uint32_t fresh = addressOf(addr(nullptr) + num(16) + "OP REALLOC; ");
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(heapBlockSize(reinterpret_cast<void*>(uintptr_t(fresh))), 16u);
  EXPECT_EQ(intOf("CONST ADDRESS " + std::to_string(fresh) + "; OP FREE; "), 1);
  // FREE answers 0 for a block already freed, for memory that is not from the heap and for null,
  // and posts no error.
  EXPECT_EQ(intOf("CONST ADDRESS " + std::to_string(fresh) + "; OP FREE; "), 0);   // not a block any more
  EXPECT_EQ(intOf(addr(page) + "OP FREE; "), 0);                                    // never one
  EXPECT_EQ(intOf(addr(nullptr) + "OP FREE; "), 0);
}
}  // namespace
