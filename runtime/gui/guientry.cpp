// The GUI entry context, without GUI form objects: there is none.
#include "runtime/gui/guientry.h"

bool guiHasEntryContext() { return false; }
int32_t guiEntryContextItemCount() { return 0; }
void guiSelectEntryContextItem(int32_t) {}
