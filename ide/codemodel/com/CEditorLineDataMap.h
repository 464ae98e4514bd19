// The line-data map of a document whose lines live in an editor control:
// line ids are the editor's line markers, so they move with the text as the
// user edits. The map holds one counted reference to the editor from its
// creation to its destruction and keeps nothing else; the editor's result
// codes are not looked at (a failing read answers "none").
#pragma once
#include "cds/CLineDataMap.h"
#include "ide/editctl/EditorInterfaces.h"

namespace impl {

class CEditorLineDataMap final : public cds::CLineDataMap {
 public:
  // Takes a reference to the editor; std::invalid_argument for none.
  explicit CEditorLineDataMap(IEditorControl* editor);
  ~CEditorLineDataMap() override;
  CEditorLineDataMap(const CEditorLineDataMap&) = delete;
  CEditorLineDataMap& operator=(const CEditorLineDataMap&) = delete;

  // The line's marker (GetLineMarker over a preset 0).
  std::int32_t FindId(std::int32_t line) override;
  // SetLineMarker(line, id).
  void SetId(std::int32_t line, std::int32_t id) override;
  // The marker's line (FindLineMarker over a preset -1).
  std::int32_t FindLine(std::int32_t id) override;
  // SetLineMarker(line, 0); answers the editor's result code, which the
  // document does not read.
  std::int32_t RemoveLine(std::int32_t line) override;
  // ClearLineMarkers.
  void Clear() override;
  // Never needed (only scratch static maps are copied): throws
  // std::logic_error.
  void CopyTo(cds::CLineDataMap& target) override;

 private:
  IEditorControl* editor_;
};

}  // namespace impl
