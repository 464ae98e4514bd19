// The reads of the program's memory over a byte map with holes.
#include <gtest/gtest.h>

#include <map>

#include "FakeMemory.h"
#include "expr/ResultType.h"

namespace {
TEST(Reads, AddressZeroReadsZeroOfEachKind) {
  FakeMemory m;
  // Bytes 0 to 31 are mapped and hold 0x7f, so a read that did go to address 0 would give a
  // non-zero value and fail one of the checks below.
  m.put(0, std::string(32, '\x7f'));
  using expr::ResultType;
  EXPECT_EQ(ResultType::Lvalue(3, 0, false).GetValue<TYPE_INTEGER>(), 0);
  EXPECT_EQ(ResultType::Lvalue(5, 0, false).GetValue<TYPE_REAL>(), 0.0);
  EXPECT_FALSE(ResultType::Lvalue(6, 0, false).GetValue<TYPE_LOGICAL>());
  EXPECT_EQ(ResultType::Lvalue(0, 0, false).GetValue<TYPE_STRING>(), "");
  EXPECT_EQ(ResultType::Lvalue(0, 0, true).GetValue<TYPE_STRING>(), "");
  expr::SUPERBCD_s d = ResultType::Lvalue(22, 0, false).GetValue<TYPE_DECIMAL>();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&d), 17), std::string(17, '\0'));
  expr::CMXDate date = ResultType::Lvalue(2, 0, false).GetValue<TYPE_DATE>();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&date), 12), std::string(12, '\0'));
  // The count shows that the zeros come from a test of the address and not from memory, even
  // though memory is readable there.
  EXPECT_EQ(m.reads, 0);
}

TEST(Reads, TextBuffersAndRecords) {
  struct Case {
    const char* name;
    int32_t capacity, length;
    std::string chars;
    int hole;          // index of an unreadable character, -1 none
    std::string want;
  } cases[] = {
      {"length above capacity", 3, 5, "abcde", -1, "abc"},
      {"length 0", 8, 0, "abc", -1, ""},
      {"length -1", 8, -1, "abc", -1, ""},
      {"fourth byte unreadable", 10, 6, "abcdef", 3, "abc"},
      {"embedded NUL", 10, 5, std::string("ab\0de", 5), -1, "ab"},
      {"OEM to ANSI", 4, 1, "\x81", -1, "\xfc"},
  };
  for (const Case& c : cases) {
    FakeMemory m;
    // The buffer starts with its capacity, then its length at +4 and the characters at +8. The
    // first case has capacity 3 and length 5, so the text is cut to "abc".
    m.put32(0x1000, uint32_t(c.capacity));
    m.put32(0x1004, uint32_t(c.length));
    m.put(0x1008, c.chars);
    // Taking one byte out of the map makes it unreadable. The text then ends before the hole: with
    // index 3, "abcdef" gives "abc" and not an empty text.
    if (c.hole >= 0) m.bytes.erase(0x1008 + uint32_t(c.hole));
    EXPECT_EQ(dbg::ReadStringBuffer(0x1000), c.want) << c.name;
    // The same characters as a text record behind a value slot.
    m.put32(0x2000, 0x3000);
    // The record has a single count and no capacity, so the smaller of the two is stored to get
    // the same text: 3 for the first case, -1 for the third.
    m.put32(0x3000, uint32_t(c.length < c.capacity ? c.length : c.capacity));
    m.put(0x3004, c.chars);
    if (c.hole >= 0) m.bytes.erase(0x3004 + uint32_t(c.hole));
    EXPECT_EQ(expr::ResultType::Lvalue(0, 0x2000, true).GetValue<TYPE_STRING>(), c.want) << c.name;
  }
}

TEST(Reads, HugeLengthStopsAtTheLimit) {
  FakeMemory m;
  // Both counts are the largest int32, but three characters are mapped. The call has to come back
  // with these three and must not fail because the rest is unreadable.
  m.put32(0x1000, 0x7fffffff);
  m.put32(0x1004, 0x7fffffff);
  m.put(0x1008, "xyz");
  EXPECT_EQ(dbg::ReadStringBuffer(0x1000), "xyz");
}

TEST(Reads, LogicalRowIdFloatDecimal) {
  FakeMemory m;
  // A logical is true for a byte other than 1 too.
  m.bytes[0x10] = 2;
  expr::ResultType plain = expr::ResultType::Lvalue(6, 0x10, false), negated = plain;
  // The sign belongs to the result and not to the memory: both results read the same byte, and the
  // copy alone gives the opposite.
  negated.SetNegated(true);
  EXPECT_TRUE(plain.GetValue<TYPE_LOGICAL>());
  EXPECT_FALSE(negated.GetValue<TYPE_LOGICAL>());

  // A row id is a byte count followed by the address of the bytes. The text has two hex digits for
  // each byte, so the zero byte at the end shows as "00" and does not end it.
  m.put32(0x100, 3);
  m.put32(0x104, 0x200);
  m.put(0x200, std::string("\x01\xab\x00", 3));
  EXPECT_EQ(expr::ResultType::Lvalue(25, 0x100, false).GetValue<TYPE_ROWID>().text, "01ab00");
  // A count of 0 with a good address, and below it a count of 2 with address 0, both give an empty
  // text.
  m.put32(0x300, 0);
  m.put32(0x304, 0x200);
  EXPECT_EQ(dbg::ReadRowIdText(0x300), "");
  m.put32(0x400, 2);
  m.put32(0x404, 0);
  EXPECT_EQ(dbg::ReadRowIdText(0x400), "");
  // Unreadable FLOAT and DECIMAL.
  EXPECT_EQ(expr::ResultType::Lvalue(10, 0x5000, false).GetValue<TYPE_FLOAT>(), 0.0f);
  expr::SUPERBCD_s d = expr::ResultType::Lvalue(22, 0x5000, false).GetValue<TYPE_DECIMAL>();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&d), 17), std::string(17, '\0'));
}

TEST(Reads, CellReadsOnce) {
  FakeMemory m;
  m.put32(0x40, 7);
  dbg::CachedDebuggeeDword cell(0x40);
  EXPECT_EQ(cell.As<uint32_t>(), 7u);
  // The cell keeps what its first access read. The new 9 in memory must not show, and the read
  // count stays at 1.
  m.put32(0x40, 9);
  EXPECT_EQ(cell.As<uint32_t>(), 7u);
  EXPECT_EQ(m.reads, 1);
}

TEST(Reads, ObjectNames) {
  FakeMemory m;
  m.put32(0x80, 0);   // the object system has not filled the table yet
  EXPECT_EQ(dbg::ReadObjectNameAt(0x80, 1), "");
  m.put32(0x90, 0xa00);
  // The table holds 4-byte addresses indexed by the object number, so object 2 is at 0xa08. Its
  // record has the address of the name at offset 28, which makes the path 0x90, 0xa00, 0xb00,
  // 0xc00.
  m.put32(0xa00 + 4 * 2, 0xb00);
  m.put(0xb00, std::string(288, '\0'));
  m.put32(0xb00 + 28, 0xc00);
  m.put(0xc00, std::string("Customer\0", 9));
  EXPECT_EQ(dbg::ReadObjectNameAt(0x90, 2), "Customer");
  m.put32(0xa00 + 4 * 3, 0);
  EXPECT_EQ(dbg::ReadObjectNameAt(0x90, 3), "");
}

TEST(Reads, ALazyValueIsReadOnceAndWhole) {
  FakeMemory m;
  m.put32(0x40, 0x01020304);
  dbg::DebuggeeValue<uint32_t> word(0x40);
  EXPECT_FALSE(word.Loaded());
  EXPECT_EQ(word.Get(), 0x01020304u);
  m.put32(0x40, 9);
  EXPECT_EQ(word.Get(), 0x01020304u);
  EXPECT_EQ(m.reads, 1);
  // The low byte, 9, is still readable, so a value put together from the readable part would be 9.
  // The reads below must give 0.
  m.bytes.erase(0x43);   // three of the four bytes readable
  EXPECT_EQ(dbg::DebuggeeValue<uint32_t>(0x40).Get(), 0u);
  EXPECT_EQ(dbg::ReadDebuggeeDword(0x40), 0u);
  EXPECT_EQ(dbg::DebuggeeValue<uint64_t>(0).Get(), 0u);
  // One read each for the first value, the fresh value at 0x40 and the plain dword.
  EXPECT_EQ(m.reads, 3);   // address 0 is never read
}

TEST(Reads, ResultTypeErrors) {
  expr::ResultType none;
  // The inner catch checks the message and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          none.GetValue<TYPE_INTEGER>();
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "invalid use of uninitialized expression result");
          throw;
        }
      },
      std::logic_error);
  expr::ResultType text(0, std::string("abc"));
  EXPECT_EQ(text.GetValue<TYPE_STRING>(), "abc");
  EXPECT_THROW(
      {
        try {
          text.GetValue<TYPE_INTEGER>();
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "invalid use of wrong type with expr::ResultType::GetValue()");
          throw;
        }
      },
      std::logic_error);
}
}  // namespace
