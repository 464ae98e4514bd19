// Block completion: the line feed after a block keyword (event 18), or the
// blank typed after it (editor command 1001, through the command handler),
// writes the closing keyword on the next line.
#include <exception>
#include <string>

#include "complete/BlockPairs.h"
#include "complete/CodeComplete.h"
#include "complete/EditorText.h"
#include "hintwise/AuxiliaryParsers.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"

namespace codemere {

const BlockPairRow BLOCK_PAIR_ROWS[BLOCK_PAIR_COUNT] = {
    {"Procedure", {"End_Procedure", false, true}},
    {"Function", {"End_Function", false, true}},
    {"Object", {"End_Object", true, true}},
    {"Class", {"End_Class", false, true}},
    {"Struct", {"End_Struct", false, true}},
    {"Enum_List", {"End_Enum_List", false, true}},
    {"For", {"Loop", true, true}},
    {"While", {"Loop", true, true}},
    {"Begin", {"End", true, false}},
    {"Begin_Transaction", {"End_Transaction", true, true}},
    {"Begin_Row", {"End_Row", true, true}},
    {"For_All", {"End_For_All", true, true}},
    {"Case Begin", {"Case End", true, true}},
};

namespace {

BlockPairMap MakeBlockPairs() {
  BlockPairMap pairs;
  for (const BlockPairRow& row : BLOCK_PAIR_ROWS) pairs.emplace(row.keyword, row.pair);
  return pairs;
}

struct Bstr {
  BSTR b = nullptr;
  Bstr() = default;
  explicit Bstr(const std::string& text) : b(utils::ToBSTR(text)) {}
  ~Bstr() { SysFreeString(b); }
};

std::string CursorWord(IEditorWordCursor* cursor) {
  Bstr word;
  if (FAILED(cursor->GetCursorText(&word.b))) return {};
  return utils::ToString(word.b);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A continued line above with anything before its ";" means the keyword
// does not begin its statement.
bool BeginsStatement(IEditorControl* editor, std::int32_t line) {
  hintwise::impl::CSourceLineSpliceParser splicer;
  for (std::int32_t above = line - 1; above >= 0; --above) {
    Bstr text;
    if (FAILED(editor->GetLineText(above, &text.b))) return false;
    auto [joined, spliced] = splicer.Parse("", utils::ToString(text.b), " ");
    if (!spliced) return true;
    joined.pop_back();  // the separator
    for (char c : joined)
      if (!IsBlank(c)) return false;
  }
  return true;
}

}  // namespace

const BlockPairMap BlockPairs = MakeBlockPairs();

HRESULT CodeComplete::OnEditorKey(std::int32_t key, std::int32_t) {
  if (key == EDITOR_KEY_LINE_FEED) CompleteBlock(true);
  return S_OK;
}

void CodeComplete::CompleteBlock(bool byLineFeed) {
  try {
    if (!m_editor) return;
    ComRef<IEditorWordCursor> cursor;
    if (FAILED(m_editor->CreateWordCursor(cursor.put())) || !cursor) return;
    EditorSelection selection(m_editor);
    if (!selection.Valid()) return;
    const std::int32_t line = selection.Line();
    if (FAILED(cursor->SetLine(line)) || FAILED(cursor->SetColumn(selection.Column())) ||
        FAILED(cursor->SetEndLimit(0)) || FAILED(cursor->StepWord(1, 0)))
      return;
    if (!byLineFeed) {
      // The blank just typed, then the word before it.
      if (CursorWord(cursor.get()) != " " || FAILED(cursor->StepWord(1, 0))) return;
    }
    auto row = BlockPairs.find(CursorWord(cursor.get()));
    if (row == BlockPairs.end()) return;
    const BlockPair& pair = row->second;
    if (pair.firstWordOnly) {
      // Nothing before the keyword on its line; then back onto it.
      if (SUCCEEDED(cursor->StepWord(1, 1)) || FAILED(cursor->StepWord(0, 1))) return;
      if (!BeginsStatement(m_editor, line)) return;
    }

    Bstr text;
    if (FAILED(m_editor->GetLineText(line, &text.b))) return;
    const std::string caretLine = utils::ToString(text.b);
    std::size_t indent = 0;
    while (indent < caretLine.size() && IsBlank(caretLine[indent])) ++indent;

    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(cursor->SetEndLimit(-1)) || FAILED(cursor->FindBlockEnd(0, 1000, &found))) return;
    if (found != VARIANT_FALSE) {
      if (!pair.nestable) return;
      std::int32_t column = -1;
      if (FAILED(cursor->GetFoundColumn(&column)) || column == std::int32_t(indent)) return;
    }
    m_editor->InsertLine(line + 1, Bstr(std::string(indent, ' ') + pair.endKeyword).b);
  } catch (const std::exception&) {
    // A failed conversion: nothing is inserted.
  }
}

}  // namespace codemere
