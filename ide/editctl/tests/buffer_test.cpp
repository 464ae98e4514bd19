// The buffer: line breaks, reads, replacements, and where markers go when
// lines are joined, split, inserted and removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/editctl/EditorBuffer.h"

using editctl::EditorBuffer;
using editctl::EditorPos;

namespace {

// Reads all lines out through the public calls, so that one comparison checks both their number
// and their text.
std::vector<std::string> lines(const EditorBuffer& b) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < b.LineCount(); ++i) out.push_back(b.Line(i));
  return out;
}
// One id for each line in order, 0 for a line without a marker.
std::vector<int32_t> markers(const EditorBuffer& b) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < b.LineCount(); ++i) out.push_back(b.Marker(i));
  return out;
}

TEST(EditorBuffer, BreaksAndReads) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // Empty text still gives one line, and a final break opens an empty last line, so there is
  // always one line more than breaks.
  const Case cases[] = {
      {"", {""}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n", {"a", ""}},
      {"a\rb\r\n\r\n", {"a\rb", "", ""}},  // a lone CR is text
  };
  for (const Case& c : cases) {
    EditorBuffer b;
    b.Load(c.text);
    EXPECT_EQ(lines(b), c.lines) << c.text;
  }
  EditorBuffer b;
  b.Load("one\r\ntwo\nthree");
  // Breaks read back as "\n", whichever form was loaded.
  EXPECT_EQ(b.Text(), "one\ntwo\nthree");
  // The end column is exclusive: the piece runs from column 1 of "one" up to, not including,
  // column 2 of "three".
  EXPECT_EQ(b.TextOf({0, 1}, {2, 2}), "ne\ntwo\nth");
  EXPECT_EQ(b.TextOf({1, 1}, {1, 3}), "wo");
  EXPECT_EQ(b.Clamp({7, 9}), (EditorPos{2, 5}));
  EXPECT_EQ(b.Clamp({-1, -1}), (EditorPos{0, 0}));
  // "two" has 3 characters: column 3, behind the last one, is a valid place and column 4 is not.
  EXPECT_FALSE(b.Valid({1, 4}));
  EXPECT_TRUE(b.Valid({1, 3}));
}

// Lines "a0".."a4" carrying markers 10..14; one replacement each.
TEST(EditorBuffer, MarkersStayWithTheTextOfTheirLines) {
  struct Case {
    const char* what;
    EditorPos from, to;
    const char* text;
    std::vector<std::string> lines;
    std::vector<int32_t> markers;
    EditorPos end;
  };
  // When a replacement takes in line breaks, the joined line keeps the first line's marker if the
  // range starts inside that line, and the last line's if it starts at column 0. So cutting (1, 1)
  // to (3, 1) keeps 11, while deleting everything from (0, 0) keeps 14. When text is inserted, the
  // marker stays with the old text: new lines put in at column 0 get 0 and push the marked line
  // down, while a break further in leaves the marker on the first part.
  const Case cases[] = {
      {"typing inside a line", {1, 1}, {1, 1}, "x", {"a0", "ax1", "a2", "a3", "a4"}, {10, 11, 12, 13, 14}, {1, 2}},
      {"two lines above line 3", {3, 0}, {3, 0}, "n\nm\n", {"a0", "a1", "a2", "n", "m", "a3", "a4"},
       {10, 11, 12, 0, 0, 13, 14}, {5, 0}},
      {"a break at a line's end", {2, 2}, {2, 2}, "\n", {"a0", "a1", "a2", "", "a3", "a4"},
       {10, 11, 12, 0, 13, 14}, {3, 0}},
      {"a break inside a line", {2, 1}, {2, 1}, "\n", {"a0", "a1", "a", "2", "a3", "a4"}, {10, 11, 12, 0, 13, 14},
       {3, 0}},
      {"line 2 deleted whole", {2, 0}, {3, 0}, "", {"a0", "a1", "a3", "a4"}, {10, 11, 13, 14}, {2, 0}},
      {"line 3 joined to line 2", {2, 2}, {3, 0}, "", {"a0", "a1", "a2a3", "a4"}, {10, 11, 12, 14}, {2, 2}},
      {"lines 1 to 3 cut from inside", {1, 1}, {3, 1}, "-", {"a0", "a-3", "a4"}, {10, 11, 14}, {1, 2}},
      {"the start of line 1 replaced", {1, 0}, {1, 1}, "b", {"a0", "b1", "a2", "a3", "a4"}, {10, 11, 12, 13, 14},
       {1, 1}},
      {"the last line deleted", {3, 2}, {4, 2}, "", {"a0", "a1", "a2", "a3"}, {10, 11, 12, 13}, {3, 2}},
      {"everything", {0, 0}, {4, 2}, "", {""}, {14}, {0, 0}},
  };
  for (const Case& c : cases) {
    EditorBuffer b;
    b.Load("a0\na1\na2\na3\na4");
    // Five different ids, so a marker that is lost or moved shows up by its number.
    for (int32_t i = 0; i < 5; ++i) b.SetMarker(i, 10 + i);
    EXPECT_EQ(b.Replace(c.from, c.to, c.text), c.end) << c.what;
    EXPECT_EQ(lines(b), c.lines) << c.what;
    EXPECT_EQ(markers(b), c.markers) << c.what;
    // Checks the lookup from id to line against the one from line to id: a dropped id must give
    // -1, a kept one the line that carries it.
    for (int32_t id = 10; id < 15; ++id) {
      int32_t line = b.FindMarker(id);
      EXPECT_TRUE(line == -1 || b.Marker(line) == id) << c.what << " id " << id;
    }
  }
}

TEST(EditorBuffer, MarkerIdsAndInsertedLines) {
  EditorBuffer b;
  b.Load("a\nb\nc\nd");
  EXPECT_TRUE(b.SetMarker(1, 7));
  EXPECT_TRUE(b.SetMarker(2, 7));  // an id names one line
  EXPECT_EQ(b.Marker(1), 0);
  EXPECT_EQ(b.FindMarker(7), 2);
  EXPECT_TRUE(b.SetMarker(2, 8));  // a line carries one id
  EXPECT_EQ(b.FindMarker(7), -1);
  // Negative ids are refused and 0 stands for no marker, so neither can be found.
  EXPECT_FALSE(b.SetMarker(0, -3));
  EXPECT_EQ(b.FindMarker(-3), -1);
  EXPECT_EQ(b.FindMarker(0), -1);
  b.InsertLine(0, "top");
  b.InsertLine(5, "end");
  EXPECT_EQ(b.FindMarker(8), 3);
  EXPECT_EQ(b.Line(5), "end");
  // Setting 0 takes the marker off the line.
  EXPECT_TRUE(b.SetMarker(3, 0));
  EXPECT_EQ(b.FindMarker(8), -1);
  b.SetMarker(1, 5);
  b.ClearMarkers();
  EXPECT_EQ(b.FindMarker(5), -1);
}

TEST(EditorBuffer, PlacesMoveWithTheText) {
  struct Case {
    EditorPos p, expected;
  };
  // Replacing [1,2)-(3,1) by text ending at (2,4).
  const Case cases[] = {{{0, 5}, {0, 5}}, {{1, 2}, {1, 2}}, {{2, 0}, {1, 2}}, {{3, 1}, {2, 4}},
                        {{3, 6}, {2, 9}}, {{5, 2}, {4, 2}}};
  // Places up to the start stay, and one inside the replaced text goes to its start. Behind it,
  // (3, 6) is 5 columns past the old end and lands 5 past the new one, at (2, 9); (5, 2) only
  // moves up by the one line lost.
  for (const Case& c : cases)
    EXPECT_EQ(EditorBuffer::Moved(c.p, {1, 2}, {3, 1}, {2, 4}), c.expected) << c.p.line << ":" << c.p.column;
}

}  // namespace
