// What the service reads of the editor's text: the caret line up to the
// caret (through the editor's selection range) and the lines that a
// statement continues from.
#pragma once
#include <cstdint>
#include <string>

#include "ide/editctl/EditorInterfaces.h"
#include "platform/com/comref.h"

namespace codemere {

// The editor's selection (GetSelection with 0), released when it goes.
class EditorSelection {
 public:
  explicit EditorSelection(IEditorControl* editor);
  bool Valid() const { return bool(range_); }
  IEditorRange* Range() const { return range_.get(); }
  // The caret's line and column (the selection's end).
  std::int32_t Line() const { return line_; }
  std::int32_t Column() const { return column_; }
  // Spans the caret line from its first character to the caret; false when
  // there is no selection or the range refuses.
  bool ToLineStart();
  // The range's text; false when the editor does not answer.
  bool Text(std::string* text) const;

 private:
  IEditorControl* editor_;
  ComRef<IEditorRange> range_;
  std::int32_t line_ = 0, column_ = 0;
};

// Joins in front of `text`, going upward from line `first`, every line that
// ends in the continuation mark (the line splicer's rule), each followed by
// `separator`; answers the statement's first line.
std::int32_t JoinContinuedLines(IEditorControl* editor, std::int32_t first, const std::string& separator,
                                std::string* text);

}  // namespace codemere
