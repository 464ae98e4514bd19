/*
 * Passes the line-id calls of a document on to an editor control, which keeps the ids as line
 * markers. The only state is the counted editor reference.
 */
#include "com/CEditorLineDataMap.h"

#include <stdexcept>

namespace impl {

CEditorLineDataMap::CEditorLineDataMap(IEditorControl* editor) : editor_(editor) {
  // Checked before AddRef, so a null pointer is not called.
  if (!editor_) throw std::invalid_argument("CEditorLineDataMap needs an editor control");
  editor_->AddRef();
}

CEditorLineDataMap::~CEditorLineDataMap() { editor_->Release(); }

std::int32_t CEditorLineDataMap::FindId(std::int32_t line) {
  std::int32_t id = 0;
  editor_->GetLineMarker(line, &id);
  return id;
}

void CEditorLineDataMap::SetId(std::int32_t line, std::int32_t id) { editor_->SetLineMarker(line, id); }

std::int32_t CEditorLineDataMap::FindLine(std::int32_t id) {
  std::int32_t line = -1;
  editor_->FindLineMarker(id, &line);
  return line;
}

// Setting the id 0 removes the marker, as 0 is also what FindId reports for none.
std::int32_t CEditorLineDataMap::RemoveLine(std::int32_t line) { return editor_->SetLineMarker(line, 0); }

void CEditorLineDataMap::Clear() { editor_->ClearLineMarkers(); }

void CEditorLineDataMap::CopyTo(cds::CLineDataMap&) {
  throw std::logic_error("CEditorLineDataMap::CopyTo() is not implemented");
}

}  // namespace impl
