// EditorPosition: one place of the buffer, which callers hand to the
// editor's word and syntax questions.
#pragma once
#include "ide/editctl/EditorBuffer.h"
#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comobject.h"

namespace editctl {

class EditorPosition final : public ComObject<EditorPosition, IEditorPosition> {
 public:
  EditorPosition() = default;

  HRESULT SetLine(int32_t line) override { return set(&place_.line, line); }
  HRESULT GetLine(int32_t* line) override { return get(place_.line, line); }
  HRESULT SetColumn(int32_t column) override { return set(&place_.column, column); }
  HRESULT GetColumn(int32_t* column) override { return get(place_.column, column); }

 private:
  friend class ComObject<EditorPosition, IEditorPosition>;
  ~EditorPosition() = default;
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
  EditorPos place_;
  ModuleLockHolder lock_;
};

// The place of any position object; false when a read fails.
bool ReadPosition(IEditorPosition* position, EditorPos* place);

}  // namespace editctl
