// The header sections of a new page.
#include "print/quillet/qlheaders.h"

#include "print/quillet/qldocument.h"

bool TQLHeaders::WriteAllHeaders(TQLDocument& doc) {
  // No sections are kept yet: the global items follow where the first
  // section would end.
  doc.DrawGlobalItems();
  return true;
}
