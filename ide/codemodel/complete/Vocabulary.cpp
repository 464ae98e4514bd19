/*
 * Builds owned strings from the constant rows, so a caller's edits never reach them.
 */
#include "complete/Vocabulary.h"

namespace codemere::vocabulary {

std::vector<std::string> BuiltInSourceExtensions() {
  std::span<const char* const> rows = SourceExtensionRows();
  return {rows.begin(), rows.end()};
}

}  // namespace codemere::vocabulary
