// Structures of native tables through the interface: new structures and
// their defaults, attribute changes with their checks, field and index
// editing, the restructure copy of an open file, writing structures, and
// copying structures and records.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dbstruct.h"
#include "e2e_fixture.h"

namespace {
using Strings = std::vector<std::string>;

// Each test edits a structure through the number that Structure_Start hands back. The changes live
// in memory until Structure_End writes them or Structure_Abort drops them, and openAs then opens a
// written table under a file number. field() leaves errors pending so that the caller can check
// them with take(), which also clears them. A test therefore has to call take() after each step
// whose error it wants to tell apart from the next one.
class Structure : public E2eTest {
 protected:
  // A new structure under the lowest free number.
  int32_t fresh() {
    // Zero asks for a new number, while a nonzero value would be taken as the file or structure
    // meant.
    int32_t h = 0;
    Structure_Start(&h, "MORVEX");
    // ASSERT_FALSE would not compile here, since the fatal checks of GoogleTest need a function
    // returning void.
    EXPECT_FALSE(errState.pending) << errState.number;
    return h;
  }
  // Appends a field of that type and length.
  static int32_t field(int32_t h, int32_t type, int32_t length) {
    // Position 0 appends, and any existing position would insert before that field.
    int32_t f = Create_Field(h, 0);
    // The type goes first because the length is checked and rounded by the rules of the type: 100
    // gives 112 for a text field.
    Set_Attribute(h, f, 0, MX_FIELD_TYPE, type);
    Set_Attribute(h, f, 0, MX_FIELD_LENGTH, length);
    return f;
  }
  // The order differs from Get_Attribute: the second number, used for index segments, comes last
  // so that it can be left out.
  static int32_t attr(int32_t h, int32_t a, int32_t id, int32_t b = 0) { return Get_Attribute(h, a, b, id); }
  static std::string name(int32_t h, int32_t f) {
    // Starts empty, so a call that fails without touching the buffer gives an empty name.
    char buffer[64] = "";
    Get_Attribute_String(h, f, 0, MX_FIELD_NAME, buffer, sizeof buffer);
    return buffer;
  }
  // Returns the number of the pending error, or 0 for none, and clears it. Without the clearing
  // one refused step would show up again in the next check.
  static uint16_t take() {
    uint16_t n = errState.pending ? errState.number : 0;
    apiClearErrors();
    return n;
  }
  // Finds the native file block behind a structure number. The restructure copy of open file 7 has
  // the number -16391, and the base of -16384 less -16391 gives 7 again. Such a positive number
  // leads to the copy hanging on the open file's record, so a restructure must be under way; a new
  // structure keeps its block in its own record.
  static DM_FILE_T* block(int32_t h) {
    int32_t number = h < API_RESTRUCTURE_BASE ? API_RESTRUCTURE_BASE - h : h;
    NATIVE_FILE_RECORD_T* r = natRecordFor(number);
    return number > 0 ? r->restructure->cfile : r->cfile;
  }
  // A failed ASSERT_FALSE leaves only this helper, and the calling test goes on with its next
  // line.
  void openAs(int32_t file, const char* table) {
    int32_t n = file;
    Open(root(table).c_str(), 0, &n);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
};

// Lengths are stored in bytes of two digits and precisions in a nibble counting digit pairs, so
// both read back as even numbers.
TEST_F(Structure, NumericLengthsAndPrecisionsKeepTheirNibblesInBounds) {
  int32_t h = fresh();
  int32_t f = field(h, NAT_NUMERIC, 22);
  // The steps build on each other, since all of them change the same field. Precision 3 at length
  // 22 shows the rounding: two pairs would leave 18 integer digits, more than 14, so four pairs
  // are kept and 8 is read back.
  struct Step { int32_t id, value, digits, precision; } steps[] = {
      {MX_FIELD_LENGTH, 22, 22, 8},     // integer part at most 14 digits: nibble raised to 4
      {MX_FIELD_PRECISION, 8, 22, 8},
      {MX_FIELD_LENGTH, 10, 10, 8},     // bytes 5, nibble 4 kept
      {MX_FIELD_PRECISION, 0, 10, 0},
      {MX_FIELD_LENGTH, 22, 22, 8},
      {MX_FIELD_PRECISION, 3, 22, 8},   // nibble 2 would leave 18 integer digits
      {MX_FIELD_LENGTH, 4, 4, 4},       // nibble cut to the length
  };
  for (const Step& s : steps) {
    Set_Attribute(h, f, 0, s.id, s.value);
    EXPECT_EQ(take(), 0) << s.id << "=" << s.value;
    EXPECT_EQ(attr(h, f, MX_FIELD_LENGTH), s.digits) << s.id << "=" << s.value;
    EXPECT_EQ(attr(h, f, MX_FIELD_PRECISION), s.precision) << s.id << "=" << s.value;
  }
  // Looks at the stored descriptor of the first field after the last step: 4 digits are 2 bytes,
  // and precision 4 is 2 pairs.
  const uint8_t* d = block(h)->header + HDR_FIELDS;
  EXPECT_EQ(d[3], 2);
  EXPECT_EQ(d[2] & 15, 2);
}

TEST_F(Structure, LengthChecksByType) {
  int32_t h = fresh();
  int32_t ascii = field(h, NAT_ASCII, 10), number = field(h, NAT_NUMERIC, 6), date = field(h, NAT_DATE, 6);
  int32_t text = field(h, NAT_TEXT, 100);
  // Text capacities are rounded up to a multiple of 16, so 100 becomes 112, and 1000 further down
  // becomes 1008.
  EXPECT_EQ(attr(h, text, MX_FIELD_LENGTH), 112);
  EXPECT_EQ(attr(h, text, MX_FIELD_NATIVE_LENGTH), 112);
  // The last column is the length read after the step. A refused value must leave the old length,
  // and the date row shows a value dropped without any error.
  struct Case { int32_t field, id, value; uint16_t error; int32_t length; } cases[] = {
      {ascii, MX_FIELD_LENGTH, 256, DBERR_BAD_VALUE, 10},
      {ascii, MX_FIELD_LENGTH, -1, DBERR_BAD_VALUE, 10},
      {ascii, MX_FIELD_PRECISION, 2, DBERR_BAD_VALUE, 10},
      {number, MX_FIELD_LENGTH, 23, DBERR_BAD_VALUE, 6},
      {number, MX_FIELD_PRECISION, 9, DBERR_BAD_VALUE, 6},
      {date, MX_FIELD_LENGTH, 8, 0, 6},      // ignored unless strict
      {text, MX_FIELD_LENGTH, 16385, DBERR_BAD_VALUE, 112},
      {text, MX_FIELD_LENGTH, 1000, 0, 1008},
      {ascii, MX_FIELD_TYPE, 4, DBERR_BAD_VALUE, 10},
  };
  for (const Case& c : cases) {
    Set_Attribute(h, c.field, 0, c.id, c.value);
    EXPECT_EQ(take(), c.error) << c.field << " " << c.id << "=" << c.value;
    EXPECT_EQ(attr(h, c.field, MX_FIELD_LENGTH), c.length) << c.field << " " << c.id << "=" << c.value;
  }
  // Strictness is set on number 0 and holds for every structure, so it has to be switched off
  // again before the next checks. With it on, the date length that was ignored above becomes an
  // error.
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 1);
  Set_Attribute(h, date, 0, MX_FIELD_LENGTH, 8);
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 0);
  // The structure has four fields, so the field number itself is refused before the length
  // matters.
  Set_Attribute(h, 9, 0, MX_FIELD_LENGTH, 1);
  EXPECT_EQ(take(), DBERR_BAD_FIELD);
}

TEST_F(Structure, TypeChangesCarryTheSizeAndIndexedFieldsStayOutOfText) {
  int32_t h = fresh();
  int32_t a = field(h, NAT_ASCII, 20), t = field(h, NAT_TEXT, 32), k = field(h, NAT_ASCII, 5);
  int32_t i = Create_Index(h);
  // Makes field k a key field, which is what bars it from becoming text in the table below.
  Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_FIELD, k);
  // Field a is changed twice and the order of the rows counts. Its 20 characters become 7 bytes or
  // 14 digits, and as binary these 7 bytes and a prefix of 2 make 9, rounded up to 16.
  struct Case { int32_t field, type; uint16_t error; int32_t typeAfter, length; } cases[] = {
      {a, NAT_NUMERIC, 0, NAT_NUMERIC, 14},   // at most 7 bytes
      {t, NAT_ASCII, 0, NAT_ASCII, 30},       // capacity less the length prefix
      {k, NAT_TEXT, NAT_ERR_INDEXED_TEXT, NAT_ASCII, 5},
      {k, NAT_DATE, 0, NAT_DATE, 6},
      {a, NAT_BINARY, 0, NAT_BINARY, 16},     // 7 bytes and the prefix, rounded
  };
  for (const Case& c : cases) {
    Set_Attribute(h, c.field, 0, MX_FIELD_TYPE, c.type);
    EXPECT_EQ(take(), c.error) << c.field << "->" << c.type;
    EXPECT_EQ(attr(h, c.field, MX_FIELD_TYPE), c.typeAfter);
    EXPECT_EQ(attr(h, c.field, MX_FIELD_LENGTH), c.length) << c.field << "->" << c.type;
  }
}

TEST_F(Structure, RelatedFilesAboveTwoHundredFiftyFiveSwitchTheRevision) {
  int32_t h = fresh();
  for (int n = 0; n < 3; ++n) field(h, NAT_ASCII, 4);
  // 300 does not fit in one byte, so the header moves to revision 40. A small number later brings
  // it back to 30, which shows that the revision follows the present values and not the history.
  Set_Attribute(h, 3, 0, MX_FIELD_RELATED_FILE, 300);
  Set_Attribute(h, 3, 0, MX_FIELD_RELATED_FIELD, 2);
  EXPECT_EQ(block(h)->header[HDR_REVISION], 40);
  EXPECT_EQ(attr(h, 3, MX_FIELD_RELATED_FILE), 300);
  // Counts fields with a relation; it falls to 0 again once the relation is cleared below.
  EXPECT_EQ(attr(h, 0, MX_FILE_NUMBER_RELATED_FIELDS), 1);
  Set_Attribute(h, 3, 0, MX_FIELD_RELATED_FILE, 5);
  EXPECT_EQ(block(h)->header[HDR_REVISION], 30);
  EXPECT_EQ(attr(h, 3, MX_FIELD_RELATED_FILE), 5);
  Set_Attribute(h, 3, 0, MX_FIELD_RELATED_FILE, 4096);
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
  // Clearing the related file clears the related field with it, so no field number is left without
  // a file.
  Set_Attribute(h, 3, 0, MX_FIELD_RELATED_FILE, 0);
  EXPECT_EQ(attr(h, 3, MX_FIELD_RELATED_FIELD), 0);
  EXPECT_EQ(attr(h, 0, MX_FILE_NUMBER_RELATED_FIELDS), 0);
}

TEST_F(Structure, IndexLevelsKeyLengthsAndSegmentChecks) {
  int32_t h = fresh();
  int32_t code = field(h, NAT_ASCII, 10), wide = field(h, NAT_ASCII, 250), num = field(h, NAT_NUMERIC, 4);
  int32_t i = Create_Index(h);
  EXPECT_EQ(i, 1);
  // Segment 1 can be set on a fresh index at once; a segment above the count is refused, as
  // segment 3 is below.
  Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_FIELD, code);
  EXPECT_EQ(attr(h, i, MX_INDEX_KEY_LENGTH), 10);
  // Two levels reach 51 * 51 = 2601 keys, too few for 10000 records, and three reach 132651.
  EXPECT_EQ(attr(h, i, MX_INDEX_LEVELS), 3);  // 51 keys a block, 10000 records
  // Nobody set this attribute: a field that becomes a key segment without having a main index gets
  // that index.
  EXPECT_EQ(attr(h, code, MX_FIELD_INDEX), 1);
  Set_Attribute(h, i, 0, MX_INDEX_NUMBER_SEGMENTS, 2);
  // Segment 2 stays empty until the third row fills it, so the first two refusals also must not
  // leave anything behind. Field 4 is refused because there are only three fields.
  struct Case { int32_t segment, id, value; uint16_t error; } cases[] = {
      {2, MX_INDEX_SEGMENT_FIELD, wide, NAT_ERR_KEY_TOO_LONG},  // 10 + 250 bytes
      {2, MX_INDEX_SEGMENT_FIELD, 4, DBERR_BAD_VALUE},
      {2, MX_INDEX_SEGMENT_FIELD, num, 0},
      {2, MX_INDEX_SEGMENT_CASE, 1, DBERR_BAD_ARGUMENT},       // not an ASCII field
      {1, MX_INDEX_SEGMENT_CASE, 1, 0},
      {1, MX_INDEX_SEGMENT_DIRECTION, 2, DBERR_BAD_VALUE},
      {3, MX_INDEX_SEGMENT_DIRECTION, 1, DBERR_BAD_ARGUMENT},  // no third segment
  };
  for (const Case& c : cases) {
    Set_Attribute(h, i, c.segment, c.id, c.value);
    EXPECT_EQ(take(), c.error) << c.segment << " " << c.id << "=" << c.value;
  }
  EXPECT_EQ(attr(h, i, MX_INDEX_SEGMENT_FIELD, 2), num);
  EXPECT_EQ(attr(h, i, MX_INDEX_SEGMENT_CASE, 1), 1);
  // 10 characters and the 2 bytes that hold 4 digits.
  EXPECT_EQ(attr(h, i, MX_INDEX_KEY_LENGTH), 12);
  Set_Attribute(h, i, 0, MX_INDEX_NUMBER_SEGMENTS, 17);
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
  Set_Attribute(h, 2, 0, MX_INDEX_TYPE, 1);  // no index 2
  EXPECT_EQ(take(), DBERR_BAD_ARGUMENT);
  // A main index has to exist, and only index 1 does.
  Set_Attribute(h, num, 0, MX_FIELD_INDEX, 2);
  EXPECT_EQ(take(), DBERR_BAD_ARGUMENT);
  // A wider field under a key is refused and the structure stays as it was.
  Set_Attribute(h, code, 0, MX_FIELD_LENGTH, 255);
  EXPECT_EQ(take(), NAT_ERR_KEY_TOO_LONG);
  EXPECT_EQ(attr(h, code, MX_FIELD_LENGTH), 10);
  // Offsets count from 1, so the second field starts right after 10 bytes. Had the refused length
  // of 255 been kept, it would start at 256.
  EXPECT_EQ(attr(h, wide, MX_FIELD_OFFSET), 11);
}

TEST_F(Structure, FieldNamesAreCheckedAndDefaultNamesFollowPositions) {
  int32_t h = fresh();
  // The fields get no names here, so they carry the default ones made from their positions.
  for (int n = 0; n < 5; ++n) Create_Field(h, 0);
  EXPECT_EQ(name(h, 5), "FIELD5");
  // All names are tried on field 2. Comparison ignores case, RECNUM counts as taken although no
  // field was given it, and 16 characters are one of the refused lengths.
  struct Case { const char* name; uint16_t error; } cases[] = {
      {"FIELD5", NAT_ERR_DUPLICATE_NAME}, {"field5", NAT_ERR_DUPLICATE_NAME}, {"RECNUM", NAT_ERR_DUPLICATE_NAME},
      {"2ND", DBERR_BAD_VALUE}, {"A-B", DBERR_BAD_VALUE}, {"", DBERR_BAD_VALUE},
      {"ABCDEFGHIJKLMNOP", DBERR_TEXT_TOO_LONG}, {"CODE_#@1", 0},
  };
  for (const Case& c : cases) {
    Set_Attribute_String(h, 2, 0, MX_FIELD_NAME, c.name);
    EXPECT_EQ(take(), c.error) << c.name;
  }
  EXPECT_EQ(name(h, 2), "CODE_#@1");
  // FIELDX does not end in a number, yet it is treated as a default name: the insert moves its
  // field to position 3, where it reads FIELD3.
  Set_Attribute_String(h, 2, 0, MX_FIELD_NAME, "FIELDX");
  Create_Field(h, 2);  // insert: every default name moves with its field
  EXPECT_EQ(take(), 0);
  // The extra parentheses keep the commas inside the braces from splitting the arguments of the
  // macro.
  EXPECT_EQ((Strings{name(h, 1), name(h, 2), name(h, 3), name(h, 4), name(h, 5), name(h, 6)}),
            (Strings{"FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5", "FIELD6"}));
  // Every field moves down by one, so the second field becomes FIELD1 and the fifth position is
  // the last.
  Delete_Field(h, 1);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(name(h, 1), "FIELD1");
  EXPECT_EQ(name(h, 5), "FIELD5");
  EXPECT_EQ(attr(h, 0, MX_FILE_NUMBER_FIELDS), 5);
}

TEST_F(Structure, RecordLengthsFollowTheFields) {
  // The expected lengths fit a unit of 512 bytes: 100 data bytes go in five times and 512 / 5 is
  // 102, while 200 go in twice, giving 256. Longer records take the next multiple of 128, so 300
  // becomes 384. Three bytes still give 8, and a field of length 0 adds nothing.
  struct Case { std::vector<int32_t> lengths; int32_t recordLength; } cases[] = {
      {{255, 45}, 384}, {{100}, 102}, {{60, 60, 80}, 256}, {{3}, 8}, {{200, 100}, 384}, {{2, 0, 1}, 8},
  };
  for (const Case& c : cases) {
    int32_t h = fresh();
    for (int32_t length : c.lengths) field(h, NAT_ASCII, length);
    EXPECT_EQ(attr(h, 0, MX_FILE_RECORD_LENGTH), c.recordLength) << c.lengths.size();
    Structure_Abort(h);
  }
  int32_t h = fresh();
  field(h, NAT_ASCII, 10);
  int32_t offsets = field(h, NAT_ASCII, 5);
  EXPECT_EQ(attr(h, offsets, MX_FIELD_OFFSET), 11);
  Set_Attribute(h, 0, 0, MX_FILE_RECORD_LENGTH, 300);  // raised to a multiple of 128
  EXPECT_EQ(attr(h, 0, MX_FILE_RECORD_LENGTH), 384);
  // The fields take 10 + 5 = 15 bytes, so 12 is raised to exactly 15, without an error and without
  // rounding.
  Set_Attribute(h, 0, 0, MX_FILE_RECORD_LENGTH, 12);  // kept as long as the fields need
  EXPECT_EQ(attr(h, 0, MX_FILE_RECORD_LENGTH), 15);
  // field() has created the field and set its type by the time the length is refused. The field
  // therefore stays, with the 16 bytes that came with its type, and 15 + 16 = 31 data bytes give a
  // record of 32.
  int32_t text = field(h, NAT_TEXT, 16384);
  EXPECT_EQ(take(), NAT_ERR_RECORD_TOO_LONG);
  EXPECT_EQ(attr(h, text, MX_FIELD_LENGTH), 16);  // the refused length left the structure as it was
  EXPECT_EQ(attr(h, 0, MX_FILE_RECORD_LENGTH), 32);
  Set_Attribute(h, 0, 0, MX_FILE_RECORD_LENGTH, 16385);
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
}

TEST_F(Structure, ANewStructureHasTheDefaultsOfANewFile) {
  int32_t h = fresh();
  // Nothing is open, so the first number below zero is free.
  EXPECT_EQ(h, -1);
  struct Case { int32_t id, value; } cases[] = {
      {MX_FILE_MAX_RECORDS, 10000}, {MX_FILE_INTEGRITY_CHECK, 1}, {MX_FILE_LOCK_TYPE, 1},
      {MX_FILE_MULTIUSER, 1}, {MX_FILE_REUSE_DELETED, 1}, {MX_FILE_TRANSACTION, 1},
      {MX_FILE_NUMBER_FIELDS, 0}, {MX_FILE_HANDLE_TYPE, HANDLE_RESTRUCTURE_NEW},
  };
  for (const Case& c : cases) EXPECT_EQ(attr(h, 0, c.id), c.value) << c.id;
  char physical[64] = "";
  Get_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
  EXPECT_STREQ(physical, "mxdeflt");
  // An error of 0 with a result other than the value means that the value was adjusted silently:
  // transaction 3 is stored as 2, and lock type 2 leaves 1. The rows share one structure, so the
  // second one still holds at the end of the loop.
  struct Set { int32_t id, value; uint16_t error; int32_t after; } sets[] = {
      {MX_FILE_MAX_RECORDS, 16711680, DBERR_BAD_VALUE, 10000},
      {MX_FILE_IS_SYSTEM_FILE, 1, 0, 1},
      {MX_FILE_TRANSACTION, 3, 0, 2},
      {MX_FILE_TRANSACTION, 0, 0, 0},
      {MX_FILE_LOCK_TYPE, 2, 0, 1},
      {MX_FILE_COMPRESSION, 4, DBERR_BAD_VALUE, 0},
      {MX_FILE_INTEGRITY_CHECK, 0, 0, 0},
      {MX_FILE_REUSE_DELETED, 2, DBERR_BAD_VALUE, 1},
  };
  for (const Set& s : sets) {
    Set_Attribute(h, 0, 0, s.id, s.value);
    EXPECT_EQ(take(), s.error) << s.id << "=" << s.value;
    EXPECT_EQ(attr(h, 0, s.id), s.after) << s.id << "=" << s.value;
  }
  // Marking the file as a system file brought the maximum down to one record, and taking the mark
  // away gives the default back.
  EXPECT_EQ(attr(h, 0, MX_FILE_MAX_RECORDS), 1);
  Set_Attribute(h, 0, 0, MX_FILE_IS_SYSTEM_FILE, 0);
  EXPECT_EQ(attr(h, 0, MX_FILE_MAX_RECORDS), 10000);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 1);
  // The value that was quietly lowered to 2 above is an error while strictness is on.
  Set_Attribute(h, 0, 0, MX_FILE_TRANSACTION, 3);
  EXPECT_EQ(take(), NAT_ERR_STRICT);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 0);
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, "");
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, std::string(261, 'a').c_str());
  EXPECT_EQ(take(), DBERR_TEXT_TOO_LONG);
}

TEST_F(Structure, HandlesOfStructureStart) {
  openAs(1, "orders");
  openAs(2, "counter");
  int32_t h = 0;
  Structure_Start(&h, "MORVEX");
  // Open files use up the negative numbers as well: 1 and 2 are open, so -1 and -2 are passed
  // over.
  EXPECT_EQ(h, -3);
  int32_t second = 0;  // -3 is taken by the first structure
  Structure_Start(&second, "MORVEX");
  EXPECT_EQ(second, -4);
  Structure_Abort(second);
  Structure_Abort(h);
  // After the abort the number has no record and can be given out again.
  EXPECT_EQ(apiGetFileRecord(-3), nullptr);
  // A negative number asks for that very number, and -2 is refused because file 2 is open. A
  // number of 0 needs a driver name, and a positive one has to be an open file.
  struct Case { int32_t handle; const char* driver; uint16_t error; } cases[] = {
      {-2, "MORVEX", STRUCT_ERR_NUMBER_OPEN}, {0, nullptr, OPS_ERR_DRIVER_NOT_FOUND},
      {0, "NOSUCH", DRVERR_CANT_LOAD}, {-4096, "MORVEX", DBERR_FILE_NOT_OPEN},
      {9, nullptr, DBERR_FILE_NOT_OPEN},
  };
  for (const Case& c : cases) {
    int32_t handle = c.handle;
    Structure_Start(&handle, c.driver);
    EXPECT_EQ(take(), c.error) << c.handle;
  }
  Close(1);  // the exclusive reopen needs the only open of the table
  openAs(7, "orders");
  h = 7;
  Structure_Start(&h, nullptr);
  ASSERT_EQ(take(), 0);
  // The copy of an open file is numbered from its file: -16384 - 7.
  EXPECT_EQ(h, -16391);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_HANDLE_TYPE), HANDLE_RESTRUCTURE_OPEN);
  // Starting the structure has reopened the file for exclusive use, which mode 1 reports.
  EXPECT_EQ(Get_Attribute(7, 0, 0, MX_FILE_OPEN_MODE), 1);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_NUMBER_FIELDS), 5);
  // The file number is not the structure number, even while its structure is being edited; only h
  // can be ended.
  Structure_End(7, 0, nullptr, nullptr);
  EXPECT_EQ(take(), STRUCT_ERR_NOT_STRUCTURE);
  Structure_Abort(h);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(Get_Attribute(7, 0, 0, MX_FILE_HANDLE_TYPE), HANDLE_OPEN_FILE);
  // The number stays bound to file 7 but has no structure behind it after the abort.
  Get_Attribute(h, 0, 0, MX_FILE_NUMBER_FIELDS);
  EXPECT_EQ(take(), NAT_ERR_NO_STRUCTURE);
  // The definition of an open file cannot be changed directly, only through a structure.
  Set_Attribute(7, 0, 0, MX_FILE_MAX_RECORDS, 5);
  EXPECT_EQ(take(), NAT_ERR_NO_STRUCTURE);
  // This file mode alone makes Structure_Start refuse a file that it accepted above.
  Set_Attribute(7, 0, 0, MX_FILE_MODE, FMODE_NO_EDIT);
  h = 7;
  Structure_Start(&h, nullptr);
  EXPECT_EQ(take(), OPS_ERR_EDIT_DENIED);
}

TEST_F(Structure, InsertingAFieldRemapsSegmentsAndTheOldNumbers) {
  openOrders();
  int32_t h = ORDERS;
  Structure_Start(&h, nullptr);
  ASSERT_EQ(take(), 0);
  EXPECT_EQ(Create_Field(h, 2), 2);
  EXPECT_EQ(attr(h, 1, MX_INDEX_SEGMENT_FIELD, 1), F_ORDNO);
  // Segments hold field numbers, so each one at or past the insert position has to go up by one,
  // or the index would point at the new field.
  EXPECT_EQ(attr(h, 2, MX_INDEX_SEGMENT_FIELD, 1), 3);  // CUSTOMER moved up
  EXPECT_EQ(attr(h, 2, MX_INDEX_SEGMENT_FIELD, 2), 0);  // the record number stays
  EXPECT_EQ(name(h, 2), "FIELD2");
  EXPECT_EQ(name(h, 3), "CUSTOMER");
  // Gives for each field of the copy the number it has in the open table, with 0 for a new field
  // and after the last one. The pointer is read again after later edits, so the test relies on the
  // array being changed in place.
  const uint32_t* old = natRecordFor(ORDERS)->oldNumbers;
  EXPECT_EQ((std::vector<uint32_t>(old, old + 7)), (std::vector<uint32_t>{1, 0, 2, 3, 4, 5, 0}));
  Delete_Field(h, 1);
  EXPECT_EQ((std::vector<uint32_t>(old, old + 6)), (std::vector<uint32_t>{0, 2, 3, 4, 5, 0}));
  EXPECT_EQ(attr(h, 1, MX_INDEX_NUMBER_SEGMENTS), 0);  // index 1 lost its only segment
  // Field 1 is the one inserted above and had 0 here; this ties it to old field 1, which was
  // deleted from the copy.
  Set_Attribute(h, 1, 0, MX_FIELD_OLD_NUMBER, 1);
  EXPECT_EQ(old[0], 1u);
  // The open table has five fields, so there is no old field 6.
  Set_Attribute(h, 1, 0, MX_FIELD_OLD_NUMBER, 6);
  EXPECT_EQ(take(), DBERR_BAD_VALUE);
  Create_Field(h, 9);
  EXPECT_EQ(take(), DBERR_BAD_ARGUMENT);
  // Number 0 stands for the record number, which cannot be deleted.
  Delete_Field(h, 0);
  EXPECT_EQ(take(), DBERR_BAD_FIELD);
  Structure_Abort(h);
}

TEST_F(Structure, DeletingAFieldTakesItsSegmentsAndIndexesComeAndGo) {
  int32_t h = fresh();
  for (int n = 0; n < 5; ++n) field(h, NAT_ASCII, 4);
  EXPECT_EQ(Create_Index(h), 1);
  EXPECT_EQ(Create_Index(h), 2);
  // Index 2 gets fields 3 and 5, so that deleting field 3 has to drop one segment and renumber the
  // other.
  Set_Attribute(h, 2, 0, MX_INDEX_NUMBER_SEGMENTS, 2);
  Set_Attribute(h, 2, 1, MX_INDEX_SEGMENT_FIELD, 3);
  Set_Attribute(h, 2, 2, MX_INDEX_SEGMENT_FIELD, 5);
  Set_Attribute(h, 5, 0, MX_FIELD_INDEX, 2);
  EXPECT_EQ(take(), 0);
  Delete_Field(h, 3);
  EXPECT_EQ(attr(h, 2, MX_INDEX_NUMBER_SEGMENTS), 1);
  EXPECT_EQ(attr(h, 2, MX_INDEX_SEGMENT_FIELD, 1), 4);
  // Old field 5 is field 4 now and keeps its main index, because the index itself survived.
  EXPECT_EQ(attr(h, 4, MX_FIELD_INDEX), 2);
  Delete_Index(h, 2);
  // With its index gone the field must not refer to it any longer.
  EXPECT_EQ(attr(h, 4, MX_FIELD_INDEX), 0);
  EXPECT_EQ(attr(h, 0, MX_FILE_LAST_INDEX_NUMBER), 1);
  Delete_Index(h, 2);
  EXPECT_EQ(take(), DBERR_BAD_ARGUMENT);
  // Index 1 is still there, so these calls fill the numbers 2 to 15. The next one finds none free
  // and returns 0.
  for (int n = 2; n <= 15; ++n) EXPECT_EQ(Create_Index(h), n);
  EXPECT_EQ(Create_Index(h), 0);
  EXPECT_EQ(take(), NAT_ERR_NO_FREE_INDEX);
  while (attr(h, 0, MX_FILE_NUMBER_FIELDS) < 255) Create_Field(h, 0);
  EXPECT_EQ(take(), 0);
  // 255 fields is the limit; a refused field returns 0 as well, with the error pending.
  EXPECT_EQ(Create_Field(h, 0), 0);
  EXPECT_EQ(take(), DBERR_BAD_FIELD);
}

TEST_F(Structure, EndingANewStructureCreatesTheTable) {
  int32_t h = fresh();
  int32_t code = field(h, NAT_ASCII, 8), amount = field(h, NAT_NUMERIC, 8);
  Set_Attribute(h, amount, 0, MX_FIELD_PRECISION, 2);
  Set_Attribute_String(h, code, 0, MX_FIELD_NAME, "CODE");
  Set_Attribute_String(h, amount, 0, MX_FIELD_NAME, "AMOUNT");
  int32_t i = Create_Index(h);
  Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_FIELD, code);
  // Has to come before Structure_End, since a new structure otherwise carries the default name
  // mxdeflt.
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, root("items").c_str());
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0);
  // Ending frees the structure number, so the new table has to be opened under a number of its
  // own.
  EXPECT_EQ(apiGetFileRecord(h), nullptr);
  openAs(8, "items");
  EXPECT_EQ(Get_Attribute(8, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
  EXPECT_EQ(Field_Map(8, "AMOUNT"), amount);
  EXPECT_EQ(Get_Attribute(8, amount, 0, MX_FIELD_PRECISION), 2);
  EXPECT_EQ(Get_Attribute(8, 1, 1, MX_INDEX_SEGMENT_FIELD), code);
  // Saved in falling order, so that finding A first proves that the index sorts and does not just
  // follow the record numbers.
  for (const char* c : {"B", "A"}) {
    Clear(8);
    setText(8, code, c);
    Save(8);
  }
  Clear(8);
  Find(8, 1, FIND_GE);
  ASSERT_EQ(take(), 0);
  EXPECT_EQ(text(8, code), "A");
}

TEST_F(Structure, AChangeThatKeepsRecordsAndKeysRewritesOnlyTheHeader) {
  openOrders();
  addOrder(1, "ADAMS");
  addOrder(2, "BAKER");
  int32_t h = ORDERS;
  Structure_Start(&h, nullptr);
  ASSERT_EQ(take(), 0);
  // The value is 0 when writing the header is enough and 2 when indexes have to be rebuilt; its
  // lowest bit says that records have to be rewritten.
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 0);
  Set_Attribute_String(h, F_CUSTOMER, 0, MX_FIELD_NAME, "CLIENT");
  Set_Attribute(h, F_AMOUNT, 0, MX_FIELD_RELATED_FILE, 9);
  Set_Attribute(h, 2, 0, MX_INDEX_NUMBER_SEGMENTS, 1);  // a key changes: index 2 is rebuilt
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 2);
  // Undoing a change brings the value back down, so it comes from comparing the copy with the open
  // table and is not collected from the edits.
  Set_Attribute(h, 2, 0, MX_INDEX_NUMBER_SEGMENTS, 2);
  Set_Attribute(h, 0, 0, MX_FILE_MAX_RECORDS, 500);  // every index is rebuilt
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 2);
  Set_Attribute(h, 0, 0, MX_FILE_MAX_RECORDS, 10000);
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 0);
  EXPECT_EQ(Get_Attribute(ORDERS, F_AMOUNT, 0, MX_FIELD_RELATED_FILE), 0);  // the open file keeps its own
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0);
  // Structure_End closes the open file too; the test has to open it again before reading it.
  EXPECT_EQ(apiGetFileRecord(ORDERS), nullptr);
  EXPECT_EQ(drvAt(1)->openCount, 0);
  openOrders();
  EXPECT_EQ(Field_Map(ORDERS, "CLIENT"), F_CUSTOMER);
  EXPECT_EQ(Get_Attribute(ORDERS, F_AMOUNT, 0, MX_FIELD_RELATED_FILE), 9);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 2);
  Clear(ORDERS);
  // Index 2 was changed and restored, so its old keys must still serve: ADAMS sorts before BAKER.
  Find(ORDERS, 2, FIND_GE);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "ADAMS");
}

TEST_F(Structure, DeletedIndexesLoseTheirFilesAndLayoutChangesAreSeen) {
  openOrders();
  addOrder(1, "ADAMS");
  int32_t h = ORDERS;
  Structure_Start(&h, nullptr);
  Create_Field(h, 2);  // an empty field moves no data
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 0);
  // The new field 2 has had length 0 so far; 5 bytes there shift the fields behind it, and the
  // record on file no longer fits the layout.
  Set_Attribute(h, 2, 0, MX_FIELD_LENGTH, 5);  // now every later field moves
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE) & 1, 1);
  // Dropping the copy leaves the table as it was, so the next structure starts without the
  // inserted field.
  Structure_Abort(h);
  h = ORDERS;
  Structure_Start(&h, nullptr);
  Delete_Index(h, 2);
  // Removing an index touches no record and no other key, hence 0, though its file has to go at
  // the end.
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 0);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0);
  EXPECT_EQ(fioFindFile(root("orders.k2").c_str()), nullptr);
  EXPECT_NE(fioFindFile(root("orders.k1").c_str()), nullptr);
  openOrders();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_LAST_INDEX_NUMBER), 1);
}

TEST_F(Structure, ATableWithoutRecordsTakesNewIndexesAndLengths) {
  openOrders();
  addOrder(1, "ADAMS");
  // The test needs a table that has been used but holds no live record.
  Delete(ORDERS);  // record 1 stays behind as a deleted record
  ASSERT_EQ(take(), 0);
  int32_t h = ORDERS;
  Structure_Start(&h, nullptr);
  int32_t i = Create_Index(h);
  EXPECT_EQ(i, 3);
  Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_FIELD, F_AMOUNT);
  int32_t wide = Create_Field(h, 0);
  Set_Attribute(h, wide, 0, MX_FIELD_LENGTH, 200);
  // A field of 200 bytes would normally mean rewriting records. With none to carry over, only the
  // index bit is set.
  EXPECT_EQ(attr(h, 0, MX_FILE_RESTRUCTURE), 2);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0);
  openOrders();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORD_LENGTH), 256);
  // The amounts are 7, 9 and 8, so the smallest key of new index 3 belongs to order 3, which
  // neither of the old orderings by number would give.
  for (int32_t n : {3, 1, 2}) {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, n);
    setNumber(ORDERS, F_AMOUNT, 10 - n);
    setText(ORDERS, wide, "X");
    Save(ORDERS);
  }
  ASSERT_EQ(take(), 0);
  // Field 0 is the record number. The third save got number 3, so the deleted record no longer
  // takes up a number.
  EXPECT_EQ(number(ORDERS, 0), 3);  // numbering started afresh
  Clear(ORDERS);
  Find(ORDERS, 3, FIND_GE);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 3);
  char first[8] = "";
  // Asks for one character only, as the field is 200 long and the buffer 8; the zeros in the
  // buffer end the string.
  Get_Field_Value(ORDERS, wide, first, 0, 1);
  EXPECT_STREQ(first, "X");
}

// The exclusive reopen of Structure_Start fails while another process has
// the file open: the program keeps the file as it was, with the error.
TEST_F(Structure, AFailedExclusiveReopenKeepsTheFileOpen) {
  // The option holds for the whole process, so the old value is put back at the end.
  uint8_t savedPin = iniOptions.pinExclusive;
  iniOptions.pinExclusive = 1;
  openOrders();
  addOrder(1, "ADAMS");
  // The first pipe tells the parent that the child has the file open, the second tells the child
  // to finish. The order of events then does not depend on timing.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    FIO_FILE_T other;
    // The child opens the file through a record of its own, not through the copies it inherited
    // from the parent.
    std::string path = root("orders.dat");
    fioInitRecord(&other, path.c_str());
    uint8_t err = FIO_OK;
    // Denying nothing lets this open succeed beside the parent's, so the conflict arises only at
    // the exclusive reopen.
    fioSetShareMode(FIO_DENY_NONE);
    char answer = fioOpen(&other, path.c_str(), &err) == FIO_OK ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(3);
    char c;
    // Waits here with the file open until the parent has made its checks.
    if (read(go[0], &c, 1) != 1) _exit(4);
    // _exit ends the child without the exit handlers and buffered output it shares with the test
    // program.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has answered; starting the structure earlier could succeed before the
  // file is taken.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  int32_t h = ORDERS;
  Structure_Start(&h, nullptr);
  EXPECT_TRUE(errState.pending);
  // The number passed in must stay, since no structure number was made.
  EXPECT_EQ(h, ORDERS);
  apiClearErrors();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_HANDLE_TYPE), HANDLE_OPEN_FILE);
  // The file is back in its former mode and not left closed between the two opens.
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_OPEN_MODE), 0);
  EXPECT_EQ(natRecordFor(ORDERS)->restructure, nullptr);
  Clear(ORDERS);
  Find(ORDERS, 1, FIND_GE);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "ADAMS");
  char g = 'g';
  ASSERT_EQ(write(go[1], &g, 1), 1);
  int status = 0;
  // The child never closes the file itself, so the second attempt has to wait for its end.
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  h = ORDERS;  // with the other process gone the reopen succeeds
  Structure_Start(&h, nullptr);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_OPEN_MODE), 1);
  Structure_Abort(h);
  iniOptions.pinExclusive = savedPin;
}

// Kept outside the test because the progress callback is a plain function and has no other place
// to store what it gets.
Strings steps;
int16_t record(const char* text, int32_t kind) {
  steps.push_back(std::string(text) + "/" + std::to_string(kind));
  // With 0 returned each time, the copy runs through to its limit.
  return 0;
}

TEST_F(Structure, ACopiedStructureTakesCopiedRecords) {
  openOrders();
  for (int32_t n = 1; n <= 100; ++n) {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, n);
    setText(ORDERS, F_CUSTOMER, "C" + std::to_string(n));
    Save(ORDERS);
  }
  ASSERT_EQ(take(), 0);
  int32_t h = 0;
  Structure_Start(&h, "MORVEX");
  Structure_Copy(ORDERS, h);
  ASSERT_EQ(take(), 0);
  EXPECT_EQ(attr(h, 0, MX_FILE_NUMBER_FIELDS), 5);
  EXPECT_EQ(name(h, F_NOTE), "NOTE");
  EXPECT_EQ(attr(h, F_NOTE, MX_FIELD_LENGTH), 32);
  EXPECT_EQ(attr(h, F_AMOUNT, MX_FIELD_PRECISION), 2);
  EXPECT_EQ(attr(h, 2, MX_INDEX_NUMBER_SEGMENTS), 2);
  EXPECT_EQ(attr(h, F_CUSTOMER, MX_FIELD_INDEX), 2);
  // Set after the copy, so that the new table is written beside orders and under its own name.
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, root("orders2").c_str());
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0);
  openAs(9, "orders2");
  steps.clear();
  Clear(ORDERS);
  // 100 records are there, and the limit of 10 ends the copy.
  EXPECT_EQ(Copy_Records(ORDERS, 9, 10, 1, record), 10);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(Get_Attribute(9, 0, 0, MX_FILE_RECORDS_USED), 10);
  // One opening call with kind 7 and ten more, the last with kind 8.
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_EQ(steps.front(), "Records Copied/7");
  EXPECT_EQ(steps.back(), "10,10/8");
  Clear(9);
  Find(9, 2, FIND_GE);
  // C1 sorts before C10, and finding it through index 2 shows that the copied records were entered
  // in the copied index.
  EXPECT_EQ(text(9, F_CUSTOMER), "C1");
  // A file with records takes no other definition.
  h = 9;
  Structure_Start(&h, nullptr);
  Structure_Copy(COUNTER, h);
  EXPECT_EQ(take(), STRUCT_ERR_TARGET_HAS_DATA);
  Structure_Abort(h);
}
}  // namespace

namespace {
// A driver whose structures only record the attributes set on them and
// refuse chosen ones.
struct RECORDING_T {
  // This record is what gets registered under a structure number; its table pointer leads the
  // calls to the functions below.
  FILE_RECORD_T record;
  int32_t fields = 0, indexes = 0;
  std::map<int32_t, int32_t> segments;
  // One text for each accepted set, in the order of the calls: "a.b.id=value" for numbers and
  // "a.id=text" for strings.
  Strings sets;
  std::map<int32_t, uint16_t> refuse;  // attribute id -> error posted
};
// Global because the driver functions receive numbers only and have no pointer to a test object.
RECORDING_T recording;

int32_t recGet(int32_t, int32_t a, int32_t, int32_t id, int32_t) {
  if (id == MX_FILE_NUMBER_FIELDS) return recording.fields;
  if (id == MX_FILE_LAST_INDEX_NUMBER) return recording.indexes;
  // An index without an entry reads as 0 segments, since the map creates missing values as zero.
  if (id == MX_INDEX_NUMBER_SEGMENTS) return recording.segments[a];
  // Other attributes read as 0 even after they were set; the tests look at the list of sets
  // instead.
  return 0;
}
void recSet(int32_t, int32_t a, int32_t b, int32_t id, int32_t value, int32_t) {
  // A refused value posts its error and is not listed, so the list holds only what the target
  // took.
  auto refused = recording.refuse.find(id);
  if (refused != recording.refuse.end()) {
    apiPostError(refused->second, nullptr);
    return;
  }
  if (id == MX_INDEX_NUMBER_SEGMENTS) recording.segments[a] = value;
  recording.sets.push_back(std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(id) + "=" +
                           std::to_string(value));
}
void recGetString(int32_t, int32_t, int32_t, int32_t, char* buffer, int32_t size, int32_t) {
  // Every text reads as empty, and a buffer of size 0 is left alone.
  if (size > 0) buffer[0] = 0;
}
void recSetString(int32_t, int32_t a, int32_t, int32_t id, const char* text, int32_t) {
  recording.sets.push_back(std::to_string(a) + "." + std::to_string(id) + "=" + text);
}
// Ignores the position asked for: each new field gets the next number, as if appended.
int32_t recFieldCreate(int32_t, int32_t) { return ++recording.fields; }
int32_t recIndexCreate(int32_t) { return ++recording.indexes; }

// Filled once by a function called on the spot, before any test runs. Slots not named here stay
// zero.
DRIVER_TABLE_T recordingTable = [] {
  DRIVER_TABLE_T t{};
  std::strcpy(t.name, "RECORDING");
  t.AttributeGetNumeric = recGet;
  t.AttributeSetNumeric = recSet;
  t.AttributeGetString = recGetString;
  t.AttributeSetString = recSetString;
  t.FieldCreate = drvSlot(recFieldCreate);
  t.IndexCreate = drvSlot(recIndexCreate);
  return t;
}();

bool has(const Strings& all, const std::string& one) {
  for (const std::string& s : all)
    if (s == one) return true;
  return false;
}

class CopyAcrossDrivers : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // Wipes counts, refusals and the list left by an earlier test. It also overwrites the record,
    // so the table pointer has to be set after it and before registering.
    recording = RECORDING_T{};
    recording.record.table = &recordingTable;
    apiRegisterFile(-3, &recording.record);
    openOrders();
  }
  void TearDown() override {
    // The record belongs to the test program, so it is taken out of the file list before the
    // common cleanup runs.
    apiUnregisterFile(-3);
    E2eTest::TearDown();
  }
};

TEST_F(CopyAcrossDrivers, AValueTheTargetDoesNotSupportIsSkipped) {
  // Both refusals post the bad value error, the one that the copy passes over for single
  // attributes.
  recording.refuse[MX_FILE_COMPRESSION] = DBERR_BAD_VALUE;
  recording.refuse[MX_FIELD_PRECISION] = DBERR_BAD_VALUE;
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  Structure_Copy(ORDERS, -3);
  // Reporting was switched on above, yet no error may be left: the copy has to silence it for its
  // own calls and then restore the setting.
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES), 1);  // restored
  EXPECT_EQ(recording.fields, 5);
  EXPECT_EQ(recording.indexes, 2);
  // In "3.0.203=6" field 3, segment 0 gets value 6 for attribute 203. The entry "2.2.403=0" is
  // segment 2 of index 2, whose field 0 is the record number.
  for (const char* set : {"0.0.127=0", "3.0.203=6", "5.207=SHIPPED", "2.0.301=2", "2.2.403=0", "2.0.208=2"})
    EXPECT_TRUE(has(recording.sets, set)) << set;
  EXPECT_FALSE(has(recording.sets, "5.0.203=6"));  // dates take no length
}

TEST_F(CopyAcrossDrivers, AnyOtherErrorEndsTheCopy) {
  // The same kind of refusal with another error number must not be passed over.
  recording.refuse[MX_FIELD_TYPE] = DBERR_BAD_ARGUMENT;
  Structure_Copy(ORDERS, -3);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  // The first field had been created when its type was refused. Its name is missing from the list,
  // so the copy stopped there and did not go on with the other attributes.
  EXPECT_EQ(recording.fields, 1);
  EXPECT_FALSE(has(recording.sets, "1.207=ORDNO"));
  apiClearErrors();
}
}  // namespace
