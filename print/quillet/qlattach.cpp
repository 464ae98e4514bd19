// The document of the process.
#include <cstdlib>

#include "platform/print/print.h"
#include "print/quillet/qldocument.h"

namespace {
TQLDocument* document = nullptr;

// The document lives until the program ends; a program that ends without
// clearing it must not leave its page store's names behind.
void removeStoreNamesAtExit() {
  if (document && document->ReportData()) document->ReportData()->RemoveNames();
}
}  // namespace

TQLDocument* qlDocument() { return document; }

bool qlAttachDocument() {
  if (document) return true;
  if (platPrinterList().empty()) return false;
  document = new TQLDocument;
  static const bool registered = std::atexit(removeStoreNamesAtExit) == 0;
  (void)registered;
  return true;
}

void qlDetachDocument() {
  delete document;
  document = nullptr;
}
