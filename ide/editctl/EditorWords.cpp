/*
 * Splits lines into words and uses them to match the language's block keywords. FindBlockEnd
 * blanks strings and comments with CodeOnly, splits the rest with LineWords and compares each
 * word's text with the BLOCKS table. Spans are column pairs on the original line, which works
 * because CodeOnly keeps every character's column. InTagBlock and WordAround scan the characters
 * directly.
 */
#include "ide/editctl/EditorWords.h"

#include <cstring>

namespace editctl {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Folds only A to Z, so the result doesn't depend on the locale; bytes above 127 must match
// exactly.
bool sameWord(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

// Blocks of the language: opening word, closing keyword, whether blocks of
// the kind nest, whether the opening counts only as the first word of its line.
struct BLOCK_T {
  const char* open;
  const char* close;
  // When false, openings met on the way are ignored and the first closing keyword ends the block.
  bool nests;
  // False for "Begin" alone, which may follow other words on its line, as in "If (x) Begin".
  bool firstWordOnly;
};
constexpr BLOCK_T BLOCKS[] = {
    {"Procedure", "End_Procedure", false, true},   {"Function", "End_Function", false, true},
    {"Object", "End_Object", true, true},          {"Class", "End_Class", false, true},
    {"Struct", "End_Struct", false, true},         {"Enum_List", "End_Enum_List", false, true},
    {"For", "Loop", true, true},                   {"While", "Loop", true, true},
    {"Begin", "End", true, false},                 {"Begin_Transaction", "End_Transaction", true, true},
    {"Begin_Row", "End_Row", true, true},          {"For_All", "End_For_All", true, true},
    {"Case Begin", "Case End", true, true},
};

const BLOCK_T* blockOpenedBy(const std::string& word) {
  for (const BLOCK_T& b : BLOCKS)
    if (sameWord(word, b.open)) return &b;
  return nullptr;
}

}  // namespace

bool IsIdentifierChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
         c == '#' || c == '$';
}

std::vector<WordSpan> LineWords(const std::string& text, size_t limit) {
  // Words are cut at the limit: "Loop" with limit 2 gives the span of "Lo", which matches no
  // keyword.
  if (limit > text.size()) limit = text.size();
  std::vector<WordSpan> words;
  for (size_t i = 0; i < limit;) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    // Any other character is a word by itself: "x=10" gives [0, 1), [1, 2) and [2, 4).
    size_t j = i + 1;
    if (IsIdentifierChar(static_cast<unsigned char>(text[i])))
      while (j < limit && IsIdentifierChar(static_cast<unsigned char>(text[j]))) ++j;
    words.push_back(WordSpan{int32_t(i), int32_t(j)});
    i = j;
  }
  // "Case Begin" and "Case End" are one word each.
  std::vector<WordSpan> out;
  out.reserve(words.size());
  for (size_t w = 0; w < words.size(); ++w) {
    // Joined here so that the "Begin" in "Case Begin" is not taken for a plain "Begin" block.
    // "Case  Begin" gives [0, 4) and [6, 11), joined to [0, 11).
    if (w + 1 < words.size() && sameWord(text.substr(size_t(words[w].start), 4), "case") &&
        words[w].end - words[w].start == 4 && words[w + 1].start > words[w].end) {
      std::string next = text.substr(size_t(words[w + 1].start), size_t(words[w + 1].end - words[w + 1].start));
      if (sameWord(next, "begin") || sameWord(next, "end")) {
        out.push_back(WordSpan{words[w].start, words[w + 1].end});
        ++w;
        continue;
      }
    }
    out.push_back(words[w]);
  }
  return out;
}

std::string WordText(const std::string& text, WordSpan word) {
  std::string out;
  bool blank = false;
  for (int32_t i = word.start; i < word.end; ++i) {
    if (isBlank(text[size_t(i)])) {
      blank = true;
      continue;
    }
    // A space is added only once another character follows, so a run of blanks becomes one space
    // and none is left at either end.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += text[size_t(i)];
  }
  if (out.empty()) out = text.substr(size_t(word.start), size_t(word.end - word.start));  // a blank word
  return out;
}

std::string WordAround(const std::string& text, int32_t column, const std::string& before,
                       const std::string& after) {
  // A negative column counts as 0, one past the end as the end of the line.
  size_t c = column < 0 ? 0 : size_t(column) > text.size() ? text.size() : size_t(column);
  auto in = [](char ch, const std::string& extra) {
    return IsIdentifierChar(static_cast<unsigned char>(ch)) || extra.find(ch) != std::string::npos;
  };
  size_t start = c, end = c;
  while (start > 0 && in(text[start - 1], before)) --start;
  while (end < text.size() && in(text[end], after)) ++end;
  // In "a.b c" at column 3, with "." as an extra before and nothing after, this gives "a.b".
  return text.substr(start, end - start);
}

bool InTagBlock(const EditorBuffer& buffer, EditorPos place) {
  place = buffer.Clamp(place);
  int32_t open = place.line;
  size_t brace = 0;
  // Goes up from the place to the nearest line that starts with "{"; reaching the top of the
  // buffer means there is no block.
  for (;; --open) {
    if (open < 0) return false;
    const std::string& t = buffer.Line(open);
    brace = t.find_first_not_of(" \t");
    if (brace != std::string::npos && t[brace] == '{') break;
  }
  char quote = 0;
  for (int32_t l = open; l <= place.line; ++l) {
    const std::string& t = buffer.Line(l);
    size_t from = l == open ? brace + 1 : 0;
    size_t to = l == place.line ? size_t(place.column) : t.size();
    // On the opening line itself, a place at or before the brace is still outside; column == brace
    // is just in front of it.
    if (l == open && size_t(place.column) <= brace && l == place.line) return false;
    for (size_t i = from; i < to; ++i) {
      char c = t[i];
      // Inside quotes only the same quote character matters, so the "}" in "a}b" is passed over,
      // and so is a quote of the other kind.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '}') {
        return false;
      }
    }
    quote = 0;  // quoted text ends with its line
  }
  return true;
}

// Blanks are written over the text instead of removing it, so a column found in the result is
// valid in the original line. An unclosed quote blanks the rest of the line.
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  char quote = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    // Tested before the comment mark, so "//" inside quotes starts no comment.
    if (quote) {
      out[i] = ' ';
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (size_t j = i; j < out.size(); ++j) out[j] = ' ';
      break;
    }
  }
  return out;
}

std::optional<BlockEnd> FindBlockEnd(const EditorBuffer& buffer, int32_t line, WordSpan word, int32_t lines,
                                     int32_t lastLine, size_t lastLineLimit) {
  const BLOCK_T* block = blockOpenedBy(WordText(buffer.Line(line), word));
  if (!block) return std::nullopt;
  // Computed in 64 bits, since a large `lines` added to `line` could overflow 32; the cap at
  // lastLine brings it back into range.
  int64_t last = int64_t(line) + lines;
  if (last > lastLine) last = lastLine;
  // Counts inner blocks still open. From a "For" that holds a "While", the "While" makes it 1, the
  // first "Loop" takes it to 0 and the second "Loop" is the answer.
  int32_t depth = 0;
  for (int32_t l = line; l <= last; ++l) {
    std::string code = CodeOnly(buffer.Line(l));
    // The last line may be visible only in part, so keywords behind lastLineLimit are not seen.
    std::vector<WordSpan> words = LineWords(code, l == lastLine ? lastLineLimit : code.size());
    for (size_t w = 0; w < words.size(); ++w) {
      // On the opening line the search starts behind the opening word, so that word isn't counted
      // as an inner block.
      if (l == line && words[w].start < word.end) continue;
      std::string text = WordText(code, words[w]);
      if (sameWord(text, block->close)) {
        if (depth == 0) return BlockEnd{l, words[w].start};
        --depth;
      } else if (block->nests) {
        const BLOCK_T* inner = blockOpenedBy(text);
        // Inner blocks are matched by closing keyword, not by opening word, because "For" and
        // "While" share "Loop". An opening that must come first on its line counts only when w is
        // 0.
        if (inner && std::strcmp(inner->close, block->close) == 0 && (!inner->firstWordOnly || w == 0)) ++depth;
      }
    }
  }
  return std::nullopt;
}

}  // namespace editctl
