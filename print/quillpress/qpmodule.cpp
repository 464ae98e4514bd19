// The library's start-up and end: the document and the settings live from
// the library's load to its unload, which comes when the process ends.
#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpsettings.h"

namespace {
__attribute__((constructor)) void quillpressAttach() {
  qpDocumentCreate();
  qpSettingsLoad();
}
__attribute__((destructor)) void quillpressDetach() {
  qpDocumentDestroy();
  qpSettingsFree();
}
}  // namespace
