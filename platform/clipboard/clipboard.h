// The clipboard's text: one process-wide store that the "CLIPBOARD" device
// reads when a channel opens and replaces when a writing channel closes.
#pragma once
#include <cstddef>
#include <string>

// A copy of the stored text ("" when nothing was stored).
std::string platClipboardGetText();
// Replaces the stored text.
void platClipboardSetText(const char* text, size_t length);
