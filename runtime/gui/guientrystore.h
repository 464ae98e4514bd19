// Storing an entry item's edited value: for a GUI object with the item's
// record (its data type, options and width), else through the text-mode
// form store of the selected window.
#pragma once
#include <cstdint>

struct OBJECT_T;

// Stores `text` for item `index` of the form, selected as window `window`,
// with the window's checks. A GUI object converts the text by the record's
// data type (`format`, the item's display byte, becomes the type when none
// was set), gives the selected window the record's settings, checks the
// value with the item's check word and runs the error trap on an error.
// Answers 1 when the value is refused or an error is pending; the caller
// stores the value when it is 0.
int32_t guiEntryStoreItem(OBJECT_T* form, int32_t index, int32_t window, const char* text, int32_t format);
