// The GUI entry context: the entry item of a GUI form object that window
// number 0 stands for. This system shows no GUI forms, so there is never a
// context: window 0 is refused and has no items.
#pragma once
#include <cstdint>

// True while a GUI form object's entry item is current.
bool guiHasEntryContext();
// Items of the current entry context (0 without one).
int32_t guiEntryContextItemCount();
// Fills the scratch window record 0 with the context's item; nothing without one.
void guiSelectEntryContextItem(int32_t item);
