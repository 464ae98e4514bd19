// The texts of the find statements, built from a table record made by hand
// (no server): WHERE conditions and their markers for each find mode,
// alternatives, NULL handling, the filter, ORDER BY, select list and FOR UPDATE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drvfind.h"
#include "sqlfixture.h"

namespace {

// Describes one column; its place in the list, counted from 1, becomes the field number that
// segments and markers refer to.
struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t nullable;
  const char* value;   // null: no value
  int32_t isNull;
};

// A table of columns and one index over the given segments; owns its texts.
struct HandTable {
  DRV_CONNECTION_T connection{};
  DRV_TABLE_T table{};
  std::vector<DRV_COLUMN_T> columns;
  std::vector<DRV_SEGMENT_T> segments;
  std::vector<DRV_HIDDEN_COLUMN_T> hidden;
  DRV_INDEX_T index{};
  std::vector<std::string> values;

  HandTable(std::vector<ColumnSpec> specs, std::vector<DRV_SEGMENT_T> segs) : segments(std::move(segs)) {
    values.reserve(specs.size());
    for (const ColumnSpec& s : specs) {
      DRV_COLUMN_T c{};
      c.field = static_cast<int32_t>(columns.size()) + 1;
      // Borrowed and not copied: the caller's name must outlive the table.
      c.columnName = const_cast<char*>(s.name);
      c.fieldType = s.type;
      c.nullable = static_cast<int16_t>(s.nullable);
      c.active = 1;
      values.emplace_back(s.value ? s.value : "");
      c.assigned = s.value != nullptr;
      c.isNull = s.isNull;
      columns.push_back(c);
    }
    // Taken in a second pass, when no more strings are added. A short string keeps its characters
    // inside the string object, so a pointer taken earlier could dangle once the vector grew.
    for (size_t i = 0; i < columns.size(); ++i) columns[i].value = values[i].data();
    connection.nullCollation = SQL_NC_HIGH;
    table.connection = &connection;
    table.tableName = const_cast<char*>("T");
    table.columnCount = static_cast<int32_t>(columns.size());
    table.columns = columns.data();
    // Stands for an active record; a test for a cleared buffer sets it to 0.
    table.status = 1;
    index.number = 1;
    index.segmentCount = static_cast<int32_t>(segments.size());
    index.segments = segments.data();
  }
  ~HandTable() {
    // These hang on the index and are not held by the vectors, so they are released by hand;
    // drvIndexSegmentsExpand fills the order texts.
    drvMemFree(&index.newSegments);
    for (char*& text : index.texts) drvMemFree(&text);
  }
  // Gives a column a hidden companion, which case-ignored segments use in its place.
  void shadow(int32_t field, const char* name) {
    hidden.push_back(DRV_HIDDEN_COLUMN_T{0, field, const_cast<char*>(name), 0, nullptr});
    // Set again on each call, since push_back may have moved the array.
    table.hidden = hidden.data();
    table.hiddenCount = static_cast<int32_t>(hidden.size());
    // Counted from 1: the first companion gets 1, and 0 from the zeroed column means none.
    columns[field - 1].hiddenCompanion = table.hiddenCount;
  }
};

// Lists the field behind each marker in binding order, with "u" where the upper flag is set and a
// blank after each: "1 2 1 " is A, B, A.
std::string fields(const DRV_PARAMS_T& p) {
  std::string out;
  for (int32_t i = 0; i < p.count; ++i) out += std::to_string(p.items[i].field) + (p.items[i].upper ? "u" : "") + " ";
  return out;
}

DRV_SEGMENT_T seg(int32_t field, int32_t descending = 0, int32_t caseIgnored = 0) {
  // The record holds caseIgnored before descending, the reverse of the parameter order here.
  return DRV_SEGMENT_T{field, caseIgnored, descending, nullptr, 0, nullptr, 0};
}

}  // namespace

// Mode 4 is greater, 3 greater or equal, 2 equal, 1 less or equal and 0 less. With A = "a" and B =
// 5, mode 4 wants the rows of group "a" with B above 5, then the groups above "a"; A is therefore
// bound twice and the markers read 1 2 1.
TEST_F(SqlTest, FindWhereTwoSegmentsByMode) {
  struct Case {
    int32_t mode;
    int32_t descendingB;
    const char* where;
    const char* params;
  };
  const Case cases[] = {
      {4, 0, "WHERE (((A = ?) AND (B > ?)) OR ((A > ?)))", "1 2 1 "},
      {3, 0, "WHERE (((A = ?) AND (B >= ?)) OR ((A > ?)))", "1 2 1 "},
      {0, 0, "WHERE (((A = ?) AND (B < ?)) OR ((A < ?)))", "1 2 1 "},
      {1, 0, "WHERE (((A = ?) AND (B <= ?)) OR ((A < ?)))", "1 2 1 "},
      {2, 0, "WHERE (((A = ?) AND (B = ?)))", "1 2 "},
      // A descending segment flips the comparison.
      {4, 1, "WHERE (((A = ?) AND (B < ?)) OR ((A > ?)))", "1 2 1 "},
      {1, 1, "WHERE (((A = ?) AND (B >= ?)) OR ((A < ?)))", "1 2 1 "},
  };
  for (const Case& k : cases) {
    HandTable h({{"A", DRV_TYPE_ASCII, 0, "a", 0}, {"B", DRV_TYPE_NUMERIC, 0, "5", 0}},
                {seg(1), seg(2, k.descendingB)});
    DRV_WHERE_T w{};
    ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, k.mode, &w, true)) << pendingText();
    EXPECT_EQ(drvTextOf(&w.text), std::string(k.where)) << k.mode;
    EXPECT_EQ(fields(w.params), k.params) << k.mode;
    if (k.mode == 4 && !k.descendingB) {
      // Each alternative has its own WHERE and its own markers, so it can run as a statement by
      // itself: first the rest of the current group, then the groups after it.
      ASSERT_EQ(w.alternativeCount, 2);
      EXPECT_STREQ(drvTextOf(&w.alternatives[0].text), "WHERE ((A = ?) AND (B > ?))");
      EXPECT_EQ(fields(w.alternatives[0].params), "1 2 ");
      EXPECT_EQ(w.alternatives[0].segments, 2);
      EXPECT_STREQ(drvTextOf(&w.alternatives[1].text), "WHERE ((A > ?))");
      EXPECT_EQ(fields(w.alternatives[1].params), "1 ");
    }
    if (k.mode == 2) {
      // Equality has no following group to go on to.
      EXPECT_EQ(w.alternativeCount, 0);
    }
    drvWhereFree(&w);
  }
}

// One result record serves the whole series, so each build must replace the text and markers of
// the one before.
TEST_F(SqlTest, FindWhereNullsFilterOverrideAndClearedBuffer) {
  HandTable h({{"A", DRV_TYPE_ASCII, 0, "a", 0}, {"B", DRV_TYPE_NUMERIC, 1, nullptr, 1}}, {seg(1), seg(2)});
  DRV_WHERE_T w{};
  // Nullable NULL last segment, NULLs sort low, mode 4: every non-NULL B lies ahead.
  h.connection.nullCollation = SQL_NC_LOW;
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 4, &w, false));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (((A = ?) AND (B IS NOT NULL )) OR ((A > ?)))");
  // IS NOT NULL takes no marker, which leaves A bound once in each half.
  EXPECT_EQ(fields(w.params), "1 1 ");
  // NULLs sort high: the NULL group is left out and mode 4 falls back to 3.
  h.connection.nullCollation = SQL_NC_HIGH;
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 4, &w, false));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (((A >= ?)))");
  // The filter goes in front of the key condition.
  h.table.filter = const_cast<char*>("X > 1");
  h.table.filterActive = 1;
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 4, &w, true));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (X > 1) AND (((A >= ?)))");
  // A cleared buffer in mode 3: no key condition, only the filter; without it nothing.
  h.table.status = 0;
  h.values[0].clear();
  h.columns[0].assigned = 0;
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 3, &w, true));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (X > 1)");
  h.table.filterActive = 0;
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 3, &w, true));
  // With no key condition and no filter even the word WHERE is left out.
  EXPECT_STREQ(drvTextOf(&w.text), "");
  EXPECT_EQ(w.params.count, 0);
  // The override condition replaces the key condition and lists no marker.
  h.table.overrideCondition = const_cast<char*>("Q = 7");
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 4, &w, true));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (((Q = 7)))");
  EXPECT_EQ(w.params.count, 0);
  h.table.overrideCondition = nullptr;
  h.table.filter = nullptr;
  EXPECT_EQ(pending(), 0);
  drvWhereFree(&w);
}

// The condition and the order both use the companion U_NAME, while the marker still refers to
// field 1, whose value is bound. The quote and backslash in that value therefore do not appear in
// the text.
TEST_F(SqlTest, FindWhereCaseIgnoredSegmentIsBound) {
  struct Case {
    const char* function;
    const char* where;
    const char* params;
  };
  const Case cases[] = {
      {"UPPER", "WHERE (((\"U_NAME\" = UPPER(?))))", "1 "},
      {"{fn UCASE", "WHERE (((\"U_NAME\" = {fn UCASE(?)})))", "1 "},
      {nullptr, "WHERE (((\"U_NAME\" = ?)))", "1u "},
  };
  for (const Case& k : cases) {
    HandTable h({{"NAME", DRV_TYPE_ASCII, 0, "o'Brien\\", 0}}, {seg(1, 0, 1)});
    h.shadow(1, "U_NAME");
    h.connection.identifierQuote = const_cast<char*>("\"");
    h.connection.upperFunction = k.function;
    DRV_WHERE_T w{};
    ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 2, &w, false));
    EXPECT_STREQ(drvTextOf(&w.text), k.where);
    EXPECT_EQ(fields(w.params), k.params);
    ASSERT_TRUE(drvIndexSegmentsExpand(&h.table, &h.index));
    EXPECT_STREQ(h.index.texts[0], "ORDER BY \"U_NAME\" ASC");
    drvWhereFree(&w);
  }
}

// The second order text reverses each segment of the first, for walks backwards. C is inactive and
// appears only once all columns are selected; the overlap field O is in none of the lists, and the
// companion U_A is added only to FOR UPDATE.
TEST_F(SqlTest, FindTextsOrderBySelectAndForUpdate) {
  HandTable h({{"A", DRV_TYPE_ASCII, 0, "a", 0}, {"B", DRV_TYPE_NUMERIC, 0, "1", 0},
               {"C", DRV_TYPE_ASCII, 0, "c", 0}, {"O", DRV_TYPE_OVERLAP, 0, "", 0}},
              {seg(1), seg(2, 1)});
  h.columns[2].active = 0;
  h.shadow(1, "U_A");
  ASSERT_TRUE(drvIndexSegmentsExpand(&h.table, &h.index));
  EXPECT_STREQ(h.index.texts[0], "ORDER BY A ASC,B DESC");
  EXPECT_STREQ(h.index.texts[1], "ORDER BY A DESC,B ASC");
  DRV_TEXT_T text{};
  ASSERT_TRUE(drvSelectListBuild(&h.table, &text));
  EXPECT_STREQ(drvTextOf(&text), "A,  B");
  h.table.selectAllColumns = 1;
  drvTextClear(&text);
  ASSERT_TRUE(drvSelectListBuild(&h.table, &text));
  EXPECT_STREQ(drvTextOf(&text), "A,  B,  C");
  drvTextClear(&text);
  ASSERT_TRUE(drvForUpdateBuild(&h.table, &text));
  EXPECT_STREQ(drvTextOf(&text), "FOR UPDATE OF A,  B,  C,  U_A");
  drvTextFree(&text);
}

TEST_F(SqlTest, FindWhereOverlapSegmentAndLongKeys) {
  // An overlap segment spreads over the fields it covers.
  HandTable h({{"A", DRV_TYPE_ASCII, 0, "a", 0}, {"B", DRV_TYPE_ASCII, 0, "b", 0}, {"O", DRV_TYPE_OVERLAP, 0, "", 0}},
              {seg(3)});
  // The single segment on field 3 covers fields 1 to 2, so it yields two comparisons and two
  // markers.
  h.columns[2].overlapFirst = 1;
  h.columns[2].overlapLast = 2;
  DRV_WHERE_T w{};
  ASSERT_TRUE(drvFindWhereBuild(&h.table, &h.index, 2, &w, false));
  EXPECT_STREQ(drvTextOf(&w.text), "WHERE (((A = ?) AND (B = ?)))");
  drvWhereFree(&w);
  // Sixty segments with long names: the text grows past any fixed buffer.
  std::vector<std::string> names;
  std::vector<ColumnSpec> specs;
  std::vector<DRV_SEGMENT_T> segs;
  // Completed before the specs take pointers into it, and it has to outlive the table.
  for (int i = 0; i < 60; ++i) names.push_back(std::string(200, 'N') + std::to_string(i));
  for (int i = 0; i < 60; ++i) {
    specs.push_back({names[i].c_str(), DRV_TYPE_ASCII, 0, "x", 0});
    segs.push_back(seg(i + 1));
  }
  HandTable big(specs, segs);
  ASSERT_TRUE(drvFindWhereBuild(&big.table, &big.index, 4, &w, true)) << pendingText();
  // The alternatives hold 60, 59 and so on down to 1 comparisons, 1830 in total. Each name has at
  // least 201 characters, so the names alone take 367830, above the bound of 327675.
  EXPECT_GT(w.text.length, 65535u * 5);
  EXPECT_EQ(w.params.count, 60 * 61 / 2);
  EXPECT_EQ(w.alternativeCount, 60);
  // The last alternative compares the first segment only.
  EXPECT_EQ(w.alternatives[59].params.count, 1);
  drvWhereFree(&w);
}

// Each position in the modes text is one mode. With NULLs high and ascending order they come last,
// so the backward modes 0 and 1 give "-"; low collation or a descending segment mirrors this, and
// both together cancel out. Equality, mode 2, gives "+" in each row, as do the START and END
// collations in each mode.
TEST_F(SqlTest, NullDirectionOverEveryCollationDirectionAndMode) {
  // Per mode 0..4: "-" where NULLs lie behind the position in the find's direction.
  struct Case {
    int32_t collation, descending;
    const char* modes;
  };
  const Case cases[] = {
      {SQL_NC_HIGH, 0, "--+++"}, {SQL_NC_HIGH, 1, "+++--"}, {SQL_NC_LOW, 0, "+++--"}, {SQL_NC_LOW, 1, "--+++"},
      {SQL_NC_START, 0, "+++++"}, {SQL_NC_START, 1, "+++++"}, {SQL_NC_END, 0, "+++++"}, {SQL_NC_END, 1, "+++++"},
  };
  for (const Case& k : cases) {
    std::string got;
    for (int32_t mode = 0; mode <= 4; ++mode) got += drvNullDirection(k.descending, k.collation, mode) < 0 ? '-' : '+';
    EXPECT_EQ(got, k.modes) << k.collation << " " << k.descending;
  }
}
