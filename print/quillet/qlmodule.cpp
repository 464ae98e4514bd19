// The library's start-up: the document is made when the library is loaded,
// and lives until the process ends.
#include "print/quillet/qldocument.h"

namespace {
__attribute__((constructor)) void quilletAttach() { qlAttachDocument(); }
}  // namespace
