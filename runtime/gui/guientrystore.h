// Storing an entry item's edited value: into its GUI control's window when
// the object has one, else through the text-mode form store.
#pragma once
#include <cstdint>

struct OBJECT_T;

// Stores `text` into window `window` of the form with the window's checks;
// 1 when the value is refused or an error is pending.
int32_t guiEntryStoreItem(OBJECT_T* form, int32_t index, int32_t window, const char* text, int32_t displayByte);
