/*
 * Steps a cursor through the words of a live buffer and searches from the current word for the end
 * of its block. The cursor is either at a place (line_, column_) or on a word (word_ on line_);
 * setting a line or column drops the word, and a step that succeeds sets it. An optional end limit
 * hides the text behind it from steps and searches. Because the buffer can change between calls,
 * the methods check the stored line and word against it again before use.
 */
#include "ide/editctl/EditorWordCursor.h"

#include "ide/editctl/EditorControl.h"
#include "ide/editctl/EditorText.h"

namespace editctl {

EditorWordCursor::EditorWordCursor(EditorControl& editor) : editor_(editor) { editor_.AddRef(); }
EditorWordCursor::~EditorWordCursor() { editor_.Release(); }

const EditorBuffer& EditorWordCursor::buffer() const { return editor_.Buffer(); }

int32_t EditorWordCursor::lastLine() const {
  int32_t last = buffer().LineCount() - 1;
  return limit_ && limit_->line < last ? limit_->line : last;
}

// Only the limit's own line is cut, and only when the limit column lies inside it; other lines
// count in full.
size_t EditorWordCursor::visible(int32_t line) const {
  const std::string& t = buffer().Line(line);
  if (limit_ && line == limit_->line && size_t(limit_->column) < t.size()) return size_t(limit_->column);
  return t.size();
}

std::vector<WordSpan> EditorWordCursor::words(int32_t line) const {
  return LineWords(buffer().Line(line), visible(line));
}

// The column stays as it was, so line and column can be set in either order.
HRESULT EditorWordCursor::SetLine(int32_t line) {
  return ComBody([&]() -> HRESULT {
    if (line < 0 || line >= buffer().LineCount()) return E_INVALIDARG;
    line_ = line;
    word_.reset();
    placed_ = true;
    return S_OK;
  });
}

HRESULT EditorWordCursor::SetColumn(int32_t column) {
  return ComBody([&]() -> HRESULT {
    // No upper bound is checked here; the steps cope with a column past the end of the line.
    if (column < 0) return E_INVALIDARG;
    column_ = column;
    word_.reset();
    placed_ = true;
    return S_OK;
  });
}

// Counts from the end of the current word, or from the column when there is none; -1 removes the
// limit. With the word at [4, 7) and chars 5, the limit is column 12 of this line.
HRESULT EditorWordCursor::SetEndLimit(int32_t chars) {
  return ComBody([&]() -> HRESULT {
    if (chars < -1) return E_INVALIDARG;
    if (chars == -1) {
      limit_.reset();
    } else {
      int32_t from = word_ ? word_->end : column_;
      limit_ = EditorPos{line_, from + chars};
    }
    return S_OK;
  });
}

HRESULT EditorWordCursor::stepBack(bool lineOnly) {
  return ComBody([&]() -> HRESULT {
    // The buffer may have lost lines since the last call.
    if (line_ >= buffer().LineCount()) line_ = buffer().LineCount() - 1;
    const std::string& text = buffer().Line(line_);
    int32_t p = word_ ? word_->start : column_;
    if (p > int32_t(visible(line_))) p = int32_t(visible(line_));
    // Right after placing, a blank before the place is a word of its own. In "foo  bar" at column
    // 4 the first step back gives the blank [3, 4), the next one "foo".
    if (placed_ && p > 0 && (text[size_t(p - 1)] == ' ' || text[size_t(p - 1)] == '\t')) {
      word_ = WordSpan{p - 1, p};
      placed_ = false;
      return S_OK;
    }
    placed_ = false;
    std::vector<WordSpan> here = words(line_);
    // The nearest word that starts before p wins, so from column 2 inside "foo" the step gives
    // "foo" itself.
    for (auto it = here.rbegin(); it != here.rend(); ++it)
      if (it->start < p) {
        word_ = *it;
        return S_OK;
      }
    if (!lineOnly)
      for (int32_t l = line_ - 1; l >= 0; --l) {
        std::vector<WordSpan> above = words(l);
        if (!above.empty()) {
          line_ = l;
          word_ = above.back();
          return S_OK;
        }
      }
    // With no word left the cursor rests at the start of the buffer, or of the line for a
    // line-only step, and a forward step from there gives the first word again.
    if (!lineOnly) line_ = 0;
    column_ = 0;
    word_.reset();
    return E_FAIL;
  });
}

HRESULT EditorWordCursor::stepForward(bool lineOnly) {
  return ComBody([&]() -> HRESULT {
    if (line_ >= buffer().LineCount()) line_ = buffer().LineCount() - 1;
    placed_ = false;
    if (line_ <= lastLine()) {
      std::vector<WordSpan> here = words(line_);
      // From a word, the next one must start at or after its end. From a place, the first word
      // ending beyond the column counts: in "foo bar" column 2 gives "foo" and column 3 gives
      // "bar".
      for (const WordSpan& w : here)
        if (word_ ? w.start >= word_->end : w.end > column_) {
          word_ = w;
          return S_OK;
        }
      if (!lineOnly)
        for (int32_t l = line_ + 1; l <= lastLine(); ++l) {
          std::vector<WordSpan> below = words(l);
          if (!below.empty()) {
            line_ = l;
            word_ = below.front();
            return S_OK;
          }
        }
    }
    // The counterpart of the failed step back: the cursor rests behind the last visible character.
    if (!lineOnly) line_ = lastLine();
    column_ = int32_t(visible(line_));
    word_.reset();
    return E_FAIL;
  });
}

HRESULT EditorWordCursor::StepWord(int32_t backward, int32_t lineOnly) {
  return ComBody([&]() -> HRESULT {
    return backward ? stepBack(lineOnly != 0) : stepForward(lineOnly != 0);
  });
}

HRESULT EditorWordCursor::GetCursorText(BSTR* text) {
  return ComBody([&]() -> HRESULT {
    if (!text) return E_POINTER;
    std::string word;
    if (word_) {
      const std::string& t = buffer().Line(line_);
      // The line may have become shorter since the step; a word that no longer fits reads as
      // empty, as does having no word.
      word = size_t(word_->end) <= t.size() ? WordText(t, *word_) : std::string();
    }
    *text = ToBstr(word);
    return *text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT EditorWordCursor::FindBlockEnd(int32_t flags, int32_t lines, VARIANT_BOOL* found) {
  return ComBody([&]() -> HRESULT {
    if (!found) return E_POINTER;
    if (flags != 0 || lines < 0) return E_INVALIDARG;
    // The search needs a current word that still fits the line, so a step must have succeeded
    // since the last placing.
    if (!word_ || line_ >= buffer().LineCount() || size_t(word_->end) > buffer().Line(line_).size()) return E_FAIL;
    // Dropped before the search, so that after a search without result GetFoundLine and
    // GetFoundColumn fail instead of giving an older place.
    found_.reset();
    // A word below the visible part is no error: the search is skipped and the answer is
    // VARIANT_FALSE with S_OK.
    if (line_ <= lastLine())
      found_ = editctl::FindBlockEnd(buffer(), line_, *word_, lines, lastLine(), visible(lastLine()));
    *found = found_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT EditorWordCursor::GetFoundColumn(int32_t* column) {
  return ComBody([&]() -> HRESULT {
    if (!column) return E_POINTER;
    if (!found_) return E_FAIL;
    *column = found_->column;
    return S_OK;
  });
}

HRESULT EditorWordCursor::GetFoundLine(int32_t* line) {
  return ComBody([&]() -> HRESULT {
    if (!line) return E_POINTER;
    if (!found_) return E_FAIL;
    *line = found_->line;
    return S_OK;
  });
}

}  // namespace editctl
