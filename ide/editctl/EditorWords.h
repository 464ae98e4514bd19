// What the editor knows of the language: identifier characters, the words
// of a line, the word around a place, metadata-tag blocks, and the blocks
// whose closing keyword the word cursor looks for.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ide/editctl/EditorBuffer.h"

namespace editctl {

// Letters, digits, "_", "@", "#", "$".
bool IsIdentifierChar(unsigned char c);

struct WordSpan {
  int32_t start = 0;  // [start, end) on the line
  int32_t end = 0;
};

// The words of text[0, limit): runs of identifier characters and single
// other non-blank characters; "Case" + blanks + "Begin"/"End" is one word.
std::vector<WordSpan> LineWords(const std::string& text, size_t limit);
// A word's text; the blanks inside "Case  Begin" read as one. A span of
// blanks alone (the cursor's blank word) reads as it stands.
std::string WordText(const std::string& text, WordSpan word);

// The identifier characters around `column` (clamped to the line): those
// before it with the extra characters `before`, those after it with `after`.
std::string WordAround(const std::string& text, int32_t column, const std::string& before,
                       const std::string& after);

// True when the place lies inside a metadata-tag block: after a "{" that is
// the first non-blank character of its line and before the "}" that closes
// it (quoted text inside does not close it).
bool InTagBlock(const EditorBuffer& buffer, EditorPos place);

// The text of a line with comment ("//" on) and quoted text blanked out.
std::string CodeOnly(const std::string& text);

struct BlockEnd {
  int32_t line;
  int32_t column;
};
// The keyword closing the block that the word opens (word's text compared
// without regard to case), looked for after the word on its line and on the
// `lines` lines below, none past `lastLine`. Blocks that nest are paired
// with the openings met on the way; for the others the first closing
// keyword counts. Nothing when the word opens no block or no end is there.
std::optional<BlockEnd> FindBlockEnd(const EditorBuffer& buffer, int32_t line, WordSpan word, int32_t lines,
                                     int32_t lastLine, size_t lastLineLimit);

}  // namespace editctl
