// What the form, entry-form and combo handlers share.
#pragma once
#include <cstdint>
#include <string>

#include "objects.h"
#include "runtime/gui/classes/menus.h"

// Entry-form state bits (guiEntryFormFlags).
enum : uint32_t { GUI_ENTRY_READ_BACK = 1u << 0, GUI_ENTRY_CONVERSION_ERROR = 1u << 1 };
// The entry form's read-back and conversion-error flags; dropped at 204
// and at the run's end.
uint32_t* guiEntryFormFlags(OBJECT_T* object);
void guiDropEntryFormFlags(OBJECT_T* object);

// The record of item n (-99 the current item); null outside the records.
ITEM_WINDOW_T* guiFormRecord(OBJECT_T* object, int32_t n);
// n, or the current item's index for -99.
int32_t guiFormIndex(OBJECT_T* object, int32_t n);
// Sets item n's value text with `inner` (the list handler or the entry
// class) and shows it in its control, formatted for entry families.
int32_t guiFormSetValue(OBJECT_T* object, int32_t n, const char* text, CLASS_HANDLER inner);
// The typed text of item n's control becomes the item's value text.
void guiFormTakeTypedText(OBJECT_T* object, int32_t n);
// Moves the current item from `from` to `to` with `inner`; a target
// outside the visible items moves with the displayed state off.
int32_t guiFormMove(OBJECT_T* object, int32_t from, int32_t to, CLASS_HANDLER inner);
// The key filter of the current item: whether key `key` goes on.
bool guiFormKeyPasses(OBJECT_T* object, int32_t key);
// What the user typed into an item's control (OEM as the form is flagged):
// the typed text of a plain entry field, else the window text.
std::string guiFormControlText(OBJECT_T* object, const ITEM_WINDOW_T* record);
