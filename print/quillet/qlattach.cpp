// The document of the process.
#include "platform/print/print.h"
#include "print/quillet/qldocument.h"

namespace {
TQLDocument* document = nullptr;
}

TQLDocument* qlDocument() { return document; }

bool qlAttachDocument() {
  if (document) return true;
  if (platPrinterList().empty()) return false;
  document = new TQLDocument;
  return true;
}

void qlDetachDocument() {
  delete document;
  document = nullptr;
}
