/*
 * Fetches the caret line through the editor's selection range, which ToLineStart must widen before
 * Text reads it, and then climbs line by line to the start of the statement.
 */
#include "complete/EditorText.h"

#include "hintwise/AuxiliaryParsers.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {
struct Bstr {
  BSTR b = nullptr;
  ~Bstr() { SysFreeString(b); }
};
}  // namespace

EditorSelection::EditorSelection(IEditorControl* editor) : editor_(editor) {
  if (!editor_ || FAILED(editor_->GetSelection(0, range_.put())) || !range_) {
    range_.reset();
    return;
  }
  // A range whose end cannot be read is dropped as well, so a held range means that line_ and
  // column_ were both read.
  if (FAILED(range_->GetEndLine(&line_)) || FAILED(range_->GetEndColumn(&column_))) range_.reset();
}

bool EditorSelection::ToLineStart() {
  return range_ && SUCCEEDED(range_->SetStartLine(line_)) && SUCCEEDED(range_->SetStartColumn(0));
}

bool EditorSelection::Text(std::string* text) const {
  Bstr b;
  if (!range_ || FAILED(editor_->GetText(range_.get(), &b.b))) return false;
  *text = utils::ToString(b.b);
  return true;
}

std::int32_t JoinContinuedLines(IEditorControl* editor, std::int32_t first, const std::string& separator,
                                std::string* text) {
  hintwise::impl::CSourceLineSpliceParser splicer;
  while (first >= 1) {
    Bstr previous;
    if (FAILED(editor->GetLineText(first - 1, &previous.b))) break;
    auto [joined, spliced] = splicer.Parse(*text, utils::ToString(previous.b), separator);
    if (!spliced) break;
    *text = std::move(joined);
    --first;
  }
  return first;
}

}  // namespace codemere
