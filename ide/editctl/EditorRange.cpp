/*
 * Reads a range through its interface in the order start line, start column, end line, end column;
 * a failure stops the reads and leaves the later fields as they were.
 */
#include "ide/editctl/EditorRange.h"

namespace editctl {

bool ReadRange(IEditorRange* range, EditorPos* start, EditorPos* end) {
  return SUCCEEDED(range->GetStartLine(&start->line)) && SUCCEEDED(range->GetStartColumn(&start->column)) &&
         SUCCEEDED(range->GetEndLine(&end->line)) && SUCCEEDED(range->GetEndColumn(&end->column));
}

}  // namespace editctl
