// The reader of the runtime's open-file snapshot over a block and field
// tables the test writes itself (what a runtime could leave there).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FakeMemory.h"
#include "engine/FileSnapshot.h"

namespace {
// A mapped block of the engine's part, zeroed, and the program's memory for
// the field tables.
struct FakeBlock {
  std::unique_ptr<DBG_SHARED_T> block{new DBG_SHARED_T()};
  dbg::DebuggeePart part;
  FakeMemory memory;
  FakeBlock() {
    part.view = block.get();
    // The context is shared by the whole process and keeps a pointer to this object's member, so
    // only one FakeBlock may be alive at a time and the destructor has to take the pointer back.
    dbg::CDebuggeeContext::Get().SetPart(&part);
  }
  ~FakeBlock() { dbg::CDebuggeeContext::Get().SetPart(nullptr); }
  // Fills one entry but leaves fileCount alone; a test sets that itself, which lets it make the
  // two disagree. The name must fit the array with its closing zero, as strcpy checks nothing.
  DBG_FILE_ENTRY_T& file(int i, const char* name, int32_t number) {
    DBG_FILE_ENTRY_T& e = block->files[i];
    std::strcpy(e.physicalName, name);
    e.fileNumber = number;
    return e;
  }
  // A field table at `address` of {name, value, type} entries.
  struct FIELD_T {
    const char* name;
    const char* value;
    int32_t type;
  };
  // Lays the entries end to end from `address` and sets the matching count. A test that wants a
  // wrong count changes it after this call.
  void fields(DBG_FILE_ENTRY_T& e, uint32_t address, std::initializer_list<FIELD_T> list) {
    e.fields = address;
    e.fieldCount = int32_t(list.size());
    int32_t i = 0;
    for (const FIELD_T& f : list) {
      // Zeroed first, so that the bytes behind each short text are defined when the whole struct
      // is copied out.
      DBG_FIELD_T d{};
      std::strcpy(d.name, f.name);
      std::strcpy(d.value, f.value);
      d.number = i;
      d.type = f.type;
      // The index moves on only here, after d.number took it, so entry i carries number i and lies
      // at address + i * sizeof d.
      memory.put(address + uint32_t(i++) * sizeof d, std::string(reinterpret_cast<char*>(&d), sizeof d));
    }
  }
};

TEST(FileSnapshot, CountWordIsHeldToTheBlock) {
  struct Case {
    int32_t word, count;
  } cases[] = {{0, 0}, {2, 2}, {4095, 4095}, {5000, 4095}, {-3, 0}, {INT32_MIN, 0}};
  FakeBlock b;
  for (const Case& c : cases) {
    // The word is clamped to 0..4095: 5000 gives 4095 and -3 gives 0.
    b.block->fileCount = c.word;
    EXPECT_EQ(dbg::FileSnapshotCount(), c.count) << c.word;
  }
  dbg::CDebuggeeContext::Get().SetPart(nullptr);
  EXPECT_EQ(dbg::FileSnapshotCount(), 0) << "no block";
}

TEST(FileSnapshot, IndexesOutOfRangeGiveNothing) {
  FakeBlock b;
  b.file(0, "people", 5);
  b.block->fileCount = 1;
  // With one file in the block, 1 is the first index past the count, and 5000 is past the largest
  // count as well.
  for (int32_t index : {-1, 1, 4095, 5000}) {
    dbg::FileSnapshotEntry e(index);
    EXPECT_EQ(e.Name(), "") << index;
    EXPECT_EQ(e.Caption(), " (id=-1)") << index;
    EXPECT_FALSE(e.IsActive());
    EXPECT_FALSE(e.IsChanged());
    EXPECT_FALSE(e.HasField(0));
    EXPECT_FALSE(e.IsOverlapField(0));
    // -1 tells a missing file from an open one without fields, which gives 0.
    EXPECT_EQ(e.FileSnapshotFieldCount(), -1);
    EXPECT_EQ(e.FileSnapshotFieldName(0), "");
    EXPECT_EQ(e.FileSnapshotFieldText(0), "");
  }
  // The entry for "people" is still filled in; the count alone decides that it is not there.
  b.block->fileCount = 0;
  EXPECT_EQ(dbg::FileSnapshotEntry(0).Caption(), " (id=-1)") << "no open files";
}

TEST(FileSnapshot, FilesAndTheirFields) {
  FakeBlock b;
  // An OEM name (0x82 is e acute) is shown in the ANSI code page.
  DBG_FILE_ENTRY_T& cafe = b.file(0, "caf\x82", 7);
  cafe.hasRecord = 1;
  cafe.statusTwo = 1;
  b.fields(cafe, 0x10000, {{"ID", "12", 1}, {"NAME", "Ren\x82", 0}, {"WHOLE", "hidden", 3}, {"CITY", "", 0},
                           {"DAY", "1/2/2026", 2}});
  DBG_FILE_ENTRY_T& bare = b.file(1, "bare", 8);
  // The table address beside it is not 0, so it is the negative count that must keep the reader
  // from the table.
  bare.fieldCount = -4;
  bare.fields = 0x20000;
  b.block->fileCount = 2;

  dbg::FileSnapshotEntry e(0);
  EXPECT_EQ(e.Name(), "caf\xe9");
  EXPECT_EQ(e.Caption(), "caf\xe9 (id=7)");
  EXPECT_TRUE(e.IsActive());
  EXPECT_TRUE(e.IsChanged());
  EXPECT_EQ(e.FileSnapshotFieldCount(), 4) << "the overlap field is not counted";
  // HasField includes the overlap entry at index 2, so a walk over the fields has to end on
  // HasField; ending on the count of 4 would miss the last entry.
  for (int32_t f = 0; f < 5; f++) EXPECT_TRUE(e.HasField(f)) << f;
  EXPECT_FALSE(e.HasField(5));
  EXPECT_FALSE(e.HasField(-1));
  EXPECT_TRUE(e.IsOverlapField(2));
  EXPECT_FALSE(e.IsOverlapField(1));
  EXPECT_EQ(e.FileSnapshotFieldName(2), "WHOLE");
  EXPECT_EQ(e.FileSnapshotFieldText(2), "") << "an overlap field has no value text";
  EXPECT_EQ(e.FileSnapshotFieldName(1), "NAME");
  EXPECT_EQ(e.FileSnapshotFieldText(1), "Ren\xe9");
  EXPECT_EQ(e.FileSnapshotFieldText(4), "1/2/2026");
  EXPECT_EQ(e.FileSnapshotFieldName(5), "");

  int readsBefore = b.memory.reads;
  dbg::FileSnapshotEntry n(1);
  EXPECT_EQ(n.Caption(), "bare (id=8)");
  EXPECT_FALSE(n.IsActive());
  EXPECT_EQ(n.FileSnapshotFieldCount(), 0) << "a count below 0 is no field";
  EXPECT_FALSE(n.HasField(0));
  EXPECT_EQ(b.memory.reads, readsBefore) << "no field entry is read for it";
}

TEST(FileSnapshot, AFieldEntryThatCannotBeReadIsEmpty) {
  FakeBlock b;
  DBG_FILE_ENTRY_T& e = b.file(0, "t", 3);
  b.fields(e, 0x10000, {{"A", "1", 0}, {"B", "2", 3}});
  e.fieldCount = 3;   // the third entry lies in no memory
  b.block->fileCount = 1;
  dbg::FileSnapshotEntry f(0);
  // HasField goes by the count and the address, not by whether the entry can be read.
  EXPECT_TRUE(f.HasField(2));
  EXPECT_FALSE(f.IsOverlapField(2));
  EXPECT_EQ(f.FileSnapshotFieldName(2), "");
  EXPECT_EQ(f.FileSnapshotFieldText(2), "");
  // Three entries less the overlap field "B" make 2. The unreadable one counts, since it does not
  // show itself to be an overlap field.
  EXPECT_EQ(f.FileSnapshotFieldCount(), 2);
}

TEST(FileSnapshot, AFieldTableNeverRunsPastTheTopOfMemory) {
  FakeBlock b;
  DBG_FILE_ENTRY_T& e = b.file(0, "t", 3);
  e.fields = 0xFFFFF000u;
  e.fieldCount = INT32_MAX;
  b.block->fileCount = 1;
  dbg::FileSnapshotEntry f(0);
  // From 0xFFFFF000 to the top there are 4096 bytes. Seven whole entries fit, indexes 0 to 6, and
  // the huge count is cut to that.
  EXPECT_TRUE(f.HasField(6));
  EXPECT_FALSE(f.HasField(7)) << "entry 7 would end past 4 GB";
  EXPECT_EQ(f.FileSnapshotFieldCount(), 7);
}
}  // namespace

// Entries the runtime left damaged: texts without an end, field tables at
// address 0 or at the last byte of memory, field entries of junk.
TEST(FileSnapshot, DamagedEntriesGiveBoundedTexts) {
  FakeBlock b;
  // All bytes 0xFF leave no closing zero in the name and make the flags nonzero, which is why
  // IsActive is true below. The table address and count are overwritten afterwards.
  for (int i = 0; i < 3; i++) std::memset(&b.block->files[i], 0xFF, sizeof(DBG_FILE_ENTRY_T));
  struct Case {
    // An entry starting at the last byte cannot fit, so the first case has none. Address 0 still
    // has its 5 entries, though their texts are empty. The junk entries have a type of all ones,
    // which is not the overlap type 3, so both are counted.
    uint32_t fields;
    int32_t count, entries;
  } cases[] = {{0xFFFFFFFFu, 1, 0}, {0, 5, 5}, {0x10000, 2, 2}};
  std::string junk(sizeof(DBG_FIELD_T), '\xFF');
  b.memory.put(0x10000, junk + junk);
  for (int i = 0; i < 3; i++) {
    b.block->files[i].fields = cases[i].fields;
    b.block->files[i].fieldCount = cases[i].count;
  }
  b.block->fileCount = 3;
  for (int i = 0; i < 3; i++) {
    dbg::FileSnapshotEntry f(i);
    EXPECT_EQ(f.Name().size(), sizeof(DBG_FILE_ENTRY_T::physicalName)) << "up to the field's end";
    EXPECT_TRUE(f.IsActive());
    EXPECT_EQ(f.FileSnapshotFieldCount(), cases[i].entries) << i;
    int32_t k = 0;
    // The walk ends on HasField, and k then holds the number of entries it let through.
    for (; f.HasField(k); k++) {
      size_t expected = cases[i].fields == 0x10000 ? 256 : 0;   // address 0 reads as nothing
      EXPECT_EQ(f.FileSnapshotFieldName(k).size(), expected) << i;
      EXPECT_EQ(f.FileSnapshotFieldText(k).size(), expected) << i;
    }
    EXPECT_EQ(k, cases[i].entries) << i;
  }
}
