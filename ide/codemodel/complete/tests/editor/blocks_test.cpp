// Block completion on the editor's line feed (event 18) and after a typed
// blank (event 15, command 1001).
#include <gtest/gtest.h>

#include <string>

#include "ServiceFixture.h"

namespace completetest {
namespace {

enum Trigger { LineFeed, Blank };

std::string Lines(const std::string& head, int count, const std::string& line, const std::string& tail) {
  std::string text = head;
  for (int i = 0; i < count; ++i) text += line;
  return text + tail;
}

TEST_F(Service, BlockEndsGoOnTheNextLineWithTheCaretLinesIndentation) {
  Wire();
  struct Case {
    std::string text;
    int32_t caretLine;  // the caret stands at the end of this line
    Trigger trigger;
    std::string after;  // the text once the event is handled ("=" the same)
  };
  const std::string far900 = Lines("Procedure \n", 900, "  Move 1 to x\n", "End_Procedure");
  const std::string far1100 = Lines("Procedure \n", 1100, "  Move 1 to x\n", "End_Procedure");
  const Case cases[] = {
      // A blank after the keyword at the start of a statement, any case.
      {"procedure ", 0, Blank, "procedure \nEnd_Procedure"},
      {"    FUNCTION ", 0, Blank, "    FUNCTION \n    End_Function"},
      {"Move 1 to x\n  Procedure \nMove 2 to y", 1, Blank, "Move 1 to x\n  Procedure \n  End_Procedure\nMove 2 to y"},
      // After the procedure's name the word before the blank is the name.
      {"Procedure DoIt ", 0, Blank, "="},
      // Begin counts after other words; For only as the first word.
      {"If x Begin", 0, LineFeed, "If x Begin\nEnd"},
      {"x For ", 0, Blank, "="},
      {"For ", 0, Blank, "For \nLoop"},
      {"Case Begin", 0, LineFeed, "Case Begin\nCase End"},
      {"procedure", 0, LineFeed, "procedure\nEnd_Procedure"},
      // In line-feed mode the word before the caret is looked up, in command
      // mode the word before the blank.
      {"Procedure ", 0, LineFeed, "="},
      {"Procedure", 0, Blank, "="},
      // A continued line above: content before its ";" means the keyword
      // does not begin its statement; blanks only, or a ";" in a string, do not.
      {"Move 1 to ;\nFor ", 1, Blank, "="},
      {"   ;\nFor ", 1, Blank, "   ;\nFor \nLoop"},
      {"Move 'a;b' to x\nFor ", 1, Blank, "Move 'a;b' to x\nFor \nLoop"},
      {"Move 1 to x // a;\nFor ", 1, Blank, "Move 1 to x // a;\nFor \nLoop"},
      // An existing end within 1000 lines closes the block; beyond, it does not.
      {far900, 0, Blank, "="},
      {far1100, 0, Blank, "Procedure \nEnd_Procedure\n" + far1100.substr(11)},
      // Ends of a nestable kind count only at the caret line's indentation.
      {"Object \nEnd_Object", 0, Blank, "="},
      {"  Object \nEnd_Object", 0, Blank, "  Object \n  End_Object\nEnd_Object"},
      // Tabs count one blank each.
      {"\t\tWhile ", 0, Blank, "\t\tWhile \n  Loop"},
      {"\t Object", 0, LineFeed, "\t Object\n  End_Object"},
      // Nothing to complete.
      {"// Procedure ", 0, Blank, "="},
      {"Move x ", 0, Blank, "="},
      {"", 0, LineFeed, "="},
      {"", 0, Blank, "="},
      {" ", 0, Blank, "="},
  };
  for (const Case& c : cases) {
    host.LoadText(c.text);
    ASSERT_TRUE(host.SetCaret(c.caretLine, int32_t(host.Line(c.caretLine).size())));
    if (c.trigger == LineFeed) host.Editor().FireKey(EDITOR_KEY_LINE_FEED, 0);
    else host.Editor().FireCommand(EDITOR_CMD_BLANK_TYPED);
    const std::string label = c.text.substr(0, 40);
    EXPECT_EQ(host.Text(), c.after == "=" ? c.text : c.after) << label;
    // The caret stays where it was.
    EXPECT_EQ(host.Caret().line, c.caretLine) << label;
  }
}

TEST_F(Service, OtherKeysAndCommandsChangeNothing) {
  Wire();
  host.LoadText("procedure ");
  ASSERT_TRUE(host.SetCaret(0, 10));
  host.Editor().FireKey(13, 0);
  host.Editor().FireKey(32, 0);
  host.Editor().FireCommand(1000);
  host.Editor().FireCommand(262);
  EXPECT_EQ(host.Text(), "procedure ");
}

// Typing as the editor takes keys: the line feed fires before the break
// goes in, the blank after it is in.
TEST_F(Service, TypedKeywordsGetTheirEnds) {
  Wire();
  host.LoadText("");
  ASSERT_TRUE(host.SetCaret(0, 0));
  host.Type("Procedure DoIt\n  For ");
  EXPECT_EQ(host.Text(), "Procedure DoIt\n  For \n  Loop\nEnd_Procedure");
  host.LoadText("");
  ASSERT_TRUE(host.SetCaret(0, 0));
  host.Type("procedure \n");
  EXPECT_EQ(host.Text(), "procedure \n\nEnd_Procedure");
}

}  // namespace
}  // namespace completetest
