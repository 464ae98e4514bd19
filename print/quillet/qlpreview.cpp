// The preview program's side of a document.
#include "print/quillet/qldocument.h"

void TQLDocument::startPreview() {
  // The preview program is not started yet: it comes with the preview hand-over.
}
void TQLDocument::previewPageCount() {
  // No preview program is told of pages yet: that comes with the preview hand-over.
}
void TQLDocument::previewDocumentComplete() {
  // No preview program is told the document is complete yet: that comes with the preview hand-over.
}
void TQLDocument::closePreview() {
  // No preview program is closed yet: that comes with the preview hand-over.
}
