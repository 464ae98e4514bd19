// The context query (event 500) and the argument range query (event 501)
// that the editor's parameter tip rests on.
#include <string>

#include "complete/CodeComplete.h"
#include "complete/EditorText.h"
#include "hintwise/AuxiliaryParsers.h"
#include "hintwise/CHintwiseParser.h"
#include "utils/bstrconv.h"

namespace codemere {

// Every return is S_OK, so the caller learns from kind alone whether there is an answer. On the
// exits before the parse m_context keeps the value of an earlier query.
HRESULT CodeComplete::OnQueryCompletionContext(std::int32_t* line, std::int32_t* column, std::int32_t* argumentIndex,
                                               std::int32_t* argumentStep, std::int32_t* kind) {
  // A caller may pass null for a result it does not need.
  auto answer = [](std::int32_t* place, std::int32_t value) {
    if (place) *place = value;
  };
  try {
    if (!m_editor) {
      answer(kind, EDITOR_ANSWER_NONE);
      return S_OK;
    }
    // The statement that ends at the caret: the caret line up to the caret,
    // with the lines it continues joined in front of it.
    EditorSelection selection(m_editor);
    std::string text;
    if (!selection.ToLineStart() || !selection.Text(&text)) {
      answer(kind, EDITOR_ANSWER_NONE);
      return S_OK;
    }
    std::int32_t first = selection.Line();
    answer(line, first);
    first = JoinContinuedLines(m_editor, first, "\n", &text);
    answer(line, first);
    if (hintwise::impl::IsInComment(text.c_str())) {
      answer(kind, EDITOR_ANSWER_NONE);
      return S_OK;
    }
    m_context = hintwise::impl::ParseContext(text.c_str());
    if (m_context.hasBlock) {
      answer(line, first + m_context.lineOffset);
      answer(column, m_context.column);
      answer(argumentIndex, m_context.argument);
      answer(argumentStep, m_context.argumentSpan);
      answer(kind, EDITOR_ANSWER_GIVEN);
    } else {
      // Overwrites the statement line answered above, so that no position is left behind when the
      // caret is in no block.
      answer(line, 0);
      answer(column, 0);
      answer(argumentIndex, 0);
      answer(argumentStep, 0);
      answer(kind, EDITOR_ANSWER_NONE);
    }
  } catch (const std::exception&) {
    // The line may already have been written when something throws, so kind has to be checked
    // before the other results are read.
    answer(kind, EDITOR_ANSWER_NONE);
  }
  return S_OK;
}

HRESULT CodeComplete::OnQueryParameterPosition(BSTR text, std::int32_t argumentIndex, std::int32_t argumentCount,
                                               std::int32_t* start, std::int32_t* end, std::int32_t* kind) {
  try {
    const std::string signature = utils::ToString(text);
    auto [first, last] = hintwise::impl::FindParameterPosition(signature, argumentIndex, argumentCount);
    // A negative start means that no range was found. Then start and end stay unwritten, and kind
    // tells the caller not to read them.
    if (first < 0) {
      if (kind) *kind = EDITOR_ANSWER_NONE;
      return S_OK;
    }
    if (start) *start = first;
    if (end) *end = last;
    if (kind) *kind = EDITOR_ANSWER_GIVEN;
  } catch (const std::exception&) {
    if (kind) *kind = EDITOR_ANSWER_NONE;
  }
  return S_OK;
}

}  // namespace codemere
