// The GUI entry context: the GUI list or entry object that screen window 0
// stands for while the text-mode entry machinery works on its behalf. Its
// item n (1-based, modulo the object's rows x columns) is selected as
// window 0: the scratch window record 0 takes the item's binding (width,
// kind, check record, window options), and the window's cells are the
// item's text, so reading window 0 reads the item and showing into it sets
// the item's text.
#pragma once
#include <cstdint>

struct OBJECT_T;

// True while a GUI object acts as window 0.
bool guiHasEntryContext();
// The object acting as window 0 (0: none); a new one answers the previous.
int32_t guiEntryContext();
int32_t guiSetEntryContext(int32_t objectId);
// The context and its selected item, saved around a nested one.
struct GUI_ENTRY_CONTEXT_SAVE_T {
  int32_t objectId, item;
};
GUI_ENTRY_CONTEXT_SAVE_T guiEnterEntryContext(int32_t objectId);
void guiLeaveEntryContext(GUI_ENTRY_CONTEXT_SAVE_T saved);
// Items of the current entry context: its rows x columns (0 without one).
int32_t guiEntryContextItemCount();
// Makes item ((n - 1) mod count) of the context window 0 and the current
// window: the scratch window record 0 takes its binding. Nothing without a
// context.
void guiSelectEntryContextItem(int32_t n);
// The item of the context window 0 stands for (-1: none).
int32_t guiEntryContextItem();
// The cells of window 0: the selected item's text padded with blanks to
// `width`; null without a context item.
uint8_t* guiEntryContextCells(int32_t width);
// The cells of window 0 were written: their text, without trailing blanks,
// becomes the selected item's text (message 18 to the context object).
void guiEntryContextShown(int32_t width);
