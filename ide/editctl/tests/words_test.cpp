// The editor's reading of the language: words, the word around a place,
// metadata-tag blocks and block ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/editctl/EditorWords.h"

using namespace editctl;

namespace {

// `limit` counts characters from the start of the line, and npos stands for the whole line.
std::vector<std::string> wordsOf(const std::string& text, size_t limit = std::string::npos) {
  std::vector<std::string> out;
  for (const WordSpan& w : LineWords(text, limit == std::string::npos ? text.size() : limit))
    out.push_back(WordText(text, w));
  return out;
}

TEST(EditorWords, WordsOfALine) {
  using V = std::vector<std::string>;
  // Letters, digits and @ # $ _ form words; any other visible character, such as "." or ";", is a
  // word by itself.
  EXPECT_EQ(wordsOf("  Move x.y to @a#$_1;"), (V{"Move", "x", ".", "y", "to", "@a#$_1", ";"}));
  // "Case" and "Begin" join across blanks and tabs and are written with one blank. At this level
  // "//" is just two words, since comments are dealt with by CodeOnly.
  EXPECT_EQ(wordsOf("Case  \tBegin // x"), (V{"Case Begin", "/", "/", "x"}));
  EXPECT_EQ(wordsOf("case end"), (V{"case end"}));
  // "Begin_Row" is a longer word than "Begin", so it does not join, and the last "Case" has
  // nothing to join with.
  EXPECT_EQ(wordsOf("Case Begin_Row Case"), (V{"Case", "Begin_Row", "Case"}));
  EXPECT_EQ(wordsOf("procedure OnClick", 7), (V{"procedu"}));  // the limit cuts
  EXPECT_EQ(wordsOf("\t \t"), V{});
}

TEST(EditorWords, WordAroundAPlace) {
  struct Case {
    const char* text;
    int32_t column;
    const char* before;
    const char* after;
    const char* word;
  };
  // A place touches a word at either edge: column 3 right after "Get" finds it, and column 4 finds
  // "oPanel" and grows right. Column 2 of "a  b" touches neither letter, so the result is empty.
  const Case cases[] = {
      {"Get oPanel.oButton.Value", 15, ".", "", "oPanel.oButton"},
      {"Get oPanel.oButton.Value", 15, ".", ".", "oPanel.oButton.Value"},
      {"Get oPanel.oButton.Value", 15, "", "", "oButton"},
      {"Get oPanel.oButton.Value", 4, ".", ".", "oPanel.oButton.Value"},
      {"Get oPanel.oButton.Value", 3, "", "", "Get"},
      {"a  b", 2, "", "", ""},
      {"x_1@#$", 99, "", "", "x_1@#$"},  // clamped to the line's end
      {"", 0, ".", ".", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WordAround(c.text, c.column, c.before, c.after), c.word) << c.text << " @" << c.column;
}

TEST(EditorWords, MetadataTagBlocks) {
  EditorBuffer b;
  b.Load("{ Visibility=Private }\n"
         "Procedure Foo { x }\n"
         "  { Description=\"a } b\"\n"
         "    ClassType=Mixin\n"
         "  }\n"
         "Class cX is a cY");
  struct Case {
    EditorPos place;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0}, false}, {{0, 1}, true},  {{0, 21}, true}, {{0, 22}, false},
      {{1, 16}, false},                                  // "{" not first on its line
      {{2, 2}, false}, {{2, 3}, true},  {{2, 20}, true},  // "}" inside quotes does not close
      {{3, 4}, true},  {{4, 2}, true},  {{4, 3}, false}, {{5, 5}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InTagBlock(b, c.place), c.inside) << c.place.line << ":" << c.place.column;
}

TEST(EditorWords, CommentsAndQuotesAreBlankedForBlockEnds) {
  // Comments turn into blanks instead of being cut, so the length is kept and a column found in
  // the result is also valid in the original line.
  EXPECT_EQ(CodeOnly("Loop // End_Procedure"), "Loop                 ");
  // The slashes sit inside quotes and start no comment, so the "End" after them survives.
  EXPECT_EQ(CodeOnly("x = \"//\" + 'End' End"), "x =      +       End");
}

struct BlockCase {
  const char* what;
  std::vector<std::string> lines;  // the opening word is the first word of line 0
  int32_t lines_below;
  int32_t line, column;  // -1: none
};

TEST(EditorWords, BlockEnds) {
  // Objects, loops and Begin are counted: two openings need two ends. A procedure is closed by the
  // first end of its kind, even past another opening. A loop opening counts when it leads its
  // line, so "x For y" adds nothing, while Begin counts at the end of "If x Begin" too.
  const BlockCase cases[] = {
      {"procedure", {"Procedure Foo", "  Move 1 to x", "End_Procedure"}, 1000, 2, 0},
      {"not within the lines given", {"Procedure Foo", "", "End_Procedure"}, 1, -1, -1},
      {"any end of a kind that does not nest", {"Procedure A", "Procedure B", "  end_procedure"}, 10, 2, 2},
      {"in a comment or a string", {"Function F", "// End_Function", "x = 'End_Function'"}, 10, -1, -1},
      {"nested objects pair up", {"Object o1", "  Object o2", "  End_Object", "End_Object"}, 10, 3, 0},
      {"an inner object closed, the outer not", {"Object o1", "  Object o2", "  End_Object"}, 10, -1, -1},
      {"loops of both openings", {"While x", "  For i", "  Loop", "Loop"}, 10, 3, 0},
      {"an opening later on a line does not count", {"For i", "  x For y", "  Loop"}, 10, 2, 2},
      {"begin anywhere", {"Begin", "If x Begin", "End", "End"}, 10, 3, 0},
      {"case begin", {"Case Begin", "  Case  End"}, 10, 1, 2},
      {"a word that opens nothing", {"Move x", "End"}, 10, -1, -1},
  };
  for (const BlockCase& c : cases) {
    EditorBuffer b;
    std::string text;
    // Every line gets a break, so the buffer ends in an extra empty line. The search is allowed up
    // to the end of that line, which leaves `lines_below` as the one restriction.
    for (const std::string& l : c.lines) text += l + "\n";
    b.Load(text);
    std::vector<WordSpan> first = LineWords(b.Line(0), b.Line(0).size());
    auto end = FindBlockEnd(b, 0, first[0], c.lines_below, b.LineCount() - 1, b.Line(b.LineCount() - 1).size());
    EXPECT_EQ(end ? end->line : -1, c.line) << c.what;
    EXPECT_EQ(end ? end->column : -1, c.column) << c.what;
  }
}

}  // namespace
