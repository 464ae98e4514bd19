/*
 * Reads a position through its interface, line first, and stops at the first failure, so a false
 * result can leave the place half written.
 */
#include "ide/editctl/EditorPosition.h"

namespace editctl {

bool ReadPosition(IEditorPosition* position, EditorPos* place) {
  return SUCCEEDED(position->GetLine(&place->line)) && SUCCEEDED(position->GetColumn(&place->column));
}

}  // namespace editctl
