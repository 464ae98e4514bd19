// Whether writing a structure over its table converts the records and which
// indexes it rebuilds or deletes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "builtin.h"
#include "mxerror.h"
#include "natfile.h"

namespace {
// A: ASCII 4, B: ASCII 4, O: overlap over both; index 1 on O, index 2 on B.
DM_FILE_T* table() {
  DM_FILE_T* cf = natNewStructureBlock();
  cf->header[HDR_FIELD_COUNT] = 3;
  // A and B carry offset 0 because natApplyLayout places them; the overlap names its own start,
  // byte 1, and covers the 8 bytes of both.
  NAT_FIELD_T a{0, 4, NAT_ASCII, 0, 0, 0, 0}, b{0, 4, NAT_ASCII, 0, 0, 0, 0}, o{1, 8, NAT_OVERLAP, 0, 0, 0, 0};
  dmSetField(cf, 1, &a);
  dmSetField(cf, 2, &b);
  dmSetField(cf, 3, &o);
  NAT_INDEX_T byO{}, byB{};
  byO.segments = byB.segments = 1;
  byO.field[0] = 3;
  byB.field[0] = 2;
  dmSetIndex(cf, 1, &byO);
  dmSetIndex(cf, 2, &byB);
  // Records must be in use, or no change would ask for a conversion.
  natPut32(cf->header, HDR_USED, 5);
  natPut32(cf->header, HDR_MAX_RECORDS, 100);
  natApplyLayout(cf);
  return cf;
}

// Reads, changes and stores the field and then lays the record out again, since a new length can
// move the fields behind it and alter the record length.
void setField(DM_FILE_T* cf, uint32_t f, const std::function<void(NAT_FIELD_T&)>& change) {
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  change(d);
  dmSetField(cf, f, &d);
  natApplyLayout(cf);
}

// The rebuild and deleted values are bit masks in which index n has bit n - 1: 1 is index 1, 2 is
// index 2 and 3 is both. The change function gets the new structure and the old-number table, and
// may alter either.
struct Case {
  const char* what;
  std::function<void(DM_FILE_T*, uint32_t*)> change;
  bool convert;
  uint16_t rebuild, deleted;
};

// Each case alters one thing in an otherwise equal pair. Moving the overlap rebuilds index 1
// without converting, as no stored byte moves, while widening B converts the records and rebuilds
// both indexes.
TEST(CompareStructure, RecordsAndKeysThatChange) {
  const Case cases[] = {
      {"nothing", [](DM_FILE_T*, uint32_t*) {}, false, 0, 0},
      {"a wider B", [](DM_FILE_T* cf, uint32_t*) { setField(cf, 2, [](NAT_FIELD_T& d) { d.length = 5; }); }, true, 3, 0},
      {"the overlap one byte on",
       [](DM_FILE_T* cf, uint32_t*) { setField(cf, 3, [](NAT_FIELD_T& d) { d.offset = 2; d.length = 7; }); }, false, 1, 0},
      {"B takes A's data", [](DM_FILE_T*, uint32_t* old) { old[1] = 1; }, true, 3, 0},
      {"index 2 gone",
       [](DM_FILE_T* cf, uint32_t*) {
         // An index with no segments stands for a deleted one.
         NAT_INDEX_T none{};
         dmSetIndex(cf, 2, &none);
       },
       false, 0, 2},
      {"a second segment",
       [](DM_FILE_T* cf, uint32_t*) {
         NAT_INDEX_T x;
         // Starting from the stored index keeps its first segment, so the added segment is the one
         // difference.
         dmGetIndex(cf, 2, &x);
         x.segments = 2;
         dmSetIndex(cf, 2, &x);
       },
       false, 2, 0},
      {"descending", [](DM_FILE_T* cf, uint32_t*) {
         NAT_INDEX_T x;
         dmGetIndex(cf, 1, &x);
         x.flags[0] = NAT_SEGMENT_DESCENDING;
         dmSetIndex(cf, 1, &x);
       }, false, 1, 0},
      {"another maximum", [](DM_FILE_T* cf, uint32_t*) { natPut32(cf->header, HDR_MAX_RECORDS, 50); }, false, 3, 0},
      {"reuse switched off", [](DM_FILE_T* cf, uint32_t*) { cf->header[HDR_REUSE] = 0; }, true, 0, 0},
  };
  for (const Case& c : cases) {
    DM_FILE_T* old = table();
    old->header[HDR_REUSE] = 1;
    DM_FILE_T* fresh = table();
    fresh->header[HDR_REUSE] = 1;
    // Entry f - 1 holds the old number of new field f. Setting entry 1 to 1, as one case does,
    // fills new field 2 from old field 1.
    uint32_t oldNumbers[NAT_MAX_FIELDS] = {1, 2, 3};
    c.change(fresh, oldNumbers);
    NAT_STRUCTURE_CHANGE_T change;
    natCompareStructure(old, fresh, oldNumbers, &change);
    EXPECT_EQ(change.convert, c.convert) << c.what;
    EXPECT_EQ(change.rebuild, c.rebuild) << c.what;
    EXPECT_EQ(change.deleted, c.deleted) << c.what;
    // Without records in use nothing needs converting.
    natPut32(old->header, HDR_USED, 0);
    // The second run reuses the result block, so convert has to be written as false even where the
    // first run set it.
    natCompareStructure(old, fresh, oldNumbers, &change);
    EXPECT_FALSE(change.convert) << c.what;
    dmFreeFile(old);
    dmFreeFile(fresh);
  }
}

// Lengths are rounded up to the next allowed one: 256 stays, while 257 goes to 384.
TEST(CompareStructure, RecordLengthsOfTheLayout) {
  struct Length { uint32_t needed, length; } lengths[] = {
      {8, 8}, {100, 102}, {200, 256}, {256, 256}, {257, 384}, {300, 384}, {384, 384}, {1000, 1024},
  };
  for (const Length& l : lengths) EXPECT_EQ(natRoundRecordLength(l.needed), l.length) << l.needed;
}
}  // namespace
