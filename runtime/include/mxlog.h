// The diagnostic log. `MXLOG` names the categories to log and, in a word
// "-FILE", the log file (standard error without one). Lines read
// "LOG category : [name=NAME : ][at TIME : ]message".
#pragma once

enum : int { LOG_WORD_SIZE = 39 };  // longest category word; longer words split

// True when the category is selected: "all" always; with the word "all" or
// "*" every category not beginning with "$"; else a listed word that equals
// the category's beginning (up to the word's first "*"). Case-insensitive.
bool logIsEnabled(const char* category);
// Writes one line when the category is selected: 1 when written, else 0.
int logPrintf(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Adds the categories (and log file) of a text; its first call also reads
// `MXLOG`.
void logSetCategories(const char* text);
// Forgets categories, log file and start time (the next use reads `MXLOG`).
void logReset();
