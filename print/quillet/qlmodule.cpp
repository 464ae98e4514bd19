// The library's start-up: the document is made when the library is loaded,
// and lives until the process ends.
#include "print/quillet/qldocument.h"

namespace {
__attribute__((constructor)) void quilletAttach() {
  // Nothing may leave a library's start-up: a printer that cannot be read
  // leaves the process without a document, and every export harmless.
  try {
    qlAttachDocument();
  } catch (...) {
  }
}
}  // namespace
