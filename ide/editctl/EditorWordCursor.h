// EditorWordCursor: a walker over the words of its editor's buffer (see
// IEditorWordCursor). It reads the buffer live and keeps its editor alive.
#pragma once
#include <optional>

#include "ide/editctl/EditorBuffer.h"
#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorModule.h"
#include "ide/editctl/EditorWords.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"

namespace editctl {

class EditorControl;

class EditorWordCursor final : public ComObject<EditorWordCursor, IEditorWordCursor> {
 public:
  explicit EditorWordCursor(EditorControl& editor);

  HRESULT SetLine(int32_t line) override;
  HRESULT SetColumn(int32_t column) override;
  HRESULT SetEndLimit(int32_t chars) override;
  HRESULT StepWord(int32_t backward, int32_t lineOnly) override;
  HRESULT GetCursorText(BSTR* text) override;
  HRESULT FindBlockEnd(int32_t flags, int32_t lines, VARIANT_BOOL* found) override;
  HRESULT GetFoundColumn(int32_t* column) override;
  HRESULT GetFoundLine(int32_t* line) override;

 private:
  friend class ComObject<EditorWordCursor, IEditorWordCursor>;
  ~EditorWordCursor();
  const EditorBuffer& buffer() const;
  // The last visible line and, on it, how many characters are visible.
  int32_t lastLine() const;
  size_t visible(int32_t line) const;
  std::vector<WordSpan> words(int32_t line) const;
  HRESULT stepBack(bool lineOnly);
  HRESULT stepForward(bool lineOnly);

  EditorControl& editor_;
  int32_t line_ = 0, column_ = 0;
  std::optional<WordSpan> word_;
  bool placed_ = true;  // placed and not stepped since: a blank before the place is a word
  std::optional<EditorPos> limit_;
  std::optional<BlockEnd> found_;
  ModuleLockHolder lock_;
};

}  // namespace editctl
