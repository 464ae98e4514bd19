// EditorRange: a plain pair of positions (start, end), as the editor hands
// out for its selection and takes for text operations.
#pragma once
#include "ide/editctl/EditorBuffer.h"
#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comobject.h"

namespace editctl {

class EditorRange final : public ComObject<EditorRange, IEditorRange> {
 public:
  EditorRange() = default;
  EditorRange(EditorPos start, EditorPos end) : start_(start), end_(end) {}

  HRESULT SetStartLine(int32_t line) override { return set(&start_.line, line); }
  HRESULT GetStartLine(int32_t* line) override { return get(start_.line, line); }
  HRESULT SetStartColumn(int32_t column) override { return set(&start_.column, column); }
  HRESULT GetStartColumn(int32_t* column) override { return get(start_.column, column); }
  HRESULT SetEndLine(int32_t line) override { return set(&end_.line, line); }
  HRESULT GetEndLine(int32_t* line) override { return get(end_.line, line); }
  HRESULT SetEndColumn(int32_t column) override { return set(&end_.column, column); }
  HRESULT GetEndColumn(int32_t* column) override { return get(end_.column, column); }

 private:
  friend class ComObject<EditorRange, IEditorRange>;
  ~EditorRange() = default;
  static HRESULT set(int32_t* field, int32_t value) {
    if (value < 0) return E_INVALIDARG;
    *field = value;
    return S_OK;
  }
  static HRESULT get(int32_t field, int32_t* out) {
    if (!out) return E_POINTER;
    *out = field;
    return S_OK;
  }
  EditorPos start_, end_;
  ModuleLockHolder lock_;
};

// The two ends of any range object, read through its interface; false when
// a read fails.
bool ReadRange(IEditorRange* range, EditorPos* start, EditorPos* end);

}  // namespace editctl
