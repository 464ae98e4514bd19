// The translation of an expression for the runtime: the program names in
// the text become the icodes the runtime knows them by, the rest of the
// text stays as it is (names that name nothing in upper case). Positions
// in the text count from 1. Callers hold the engine lock.
#pragma once
#include <cstddef>
#include <string>

#include "engine/CDebuggerEngine.h"

namespace expr {
// The icode of `name` for the runtime: a global's (an indicator's "|GB" and
// digits sent as "|" and the digits), answer 1; else a table field's,
// answer 2; else the local visible at the selected call level, answer 1;
// else 0.
int FindSymbolIcode(dbg::CDebuggerEngine& engine, const std::string& name, std::string* icode);

// The next word of `text` from `position` on: blanks skipped, then the
// first run of name characters ("A-Za-z0-9_#!?$@."), turned into upper
// case in the text itself; a reference ("|" and a character from "A" to
// code 127) or a quoted text is taken whole by NextToken. `start` is the
// word's first position (one earlier when a "|" was passed over), `length`
// runs to the new position behind it. An empty token at the end.
void NextWord(std::string& text, size_t& position, std::string* token, size_t* start, size_t* length);
// A reference or a quoted text at `position` (after blanks): "|", the class
// and type letters and the rest up to a blank, ",", "[" or "]" (a field
// reference keeps its "," or "." and second number); a quoted text to its
// closing quote or the end.
void NextToken(const std::string& text, size_t& position, std::string* token, size_t* start, size_t* length);
// Replaces `length` characters of `text` from the 0-based `start` with
// `replacement`.
void ReplaceTextRange(const std::string& replacement, std::string& text, size_t start, size_t length);
// Translates the next word, shortened first by `cut` parts at its last dots
// (then only a struct's icode counts): the word's range is replaced by the
// icode, a comma directly after it kept apart by a blank; the position
// moves behind the icode and the parts cut off. The answer of
// FindSymbolIcode, or 0 with the text unchanged (references, quoted
// texts, "$" numbers and unknown names).
int ReplaceNameWithIcode(dbg::CDebuggerEngine& engine, int cut, std::string& text, size_t& position,
                         std::string* token);
// The whole translation: each word as it stands, else (a dotted word) as
// the struct named by ever shorter leading parts followed by its members:
// A.B.C becomes the icode of A.B.C, of A.B then .C, or of A then .B.C.
std::string TranslateToIcode(dbg::CDebuggerEngine& engine, const std::string& expression);

// The longest text the runtime's expression field holds.
enum : size_t { RUNTIME_EXPRESSION_LIMIT = 1023 };
// The text posted to the runtime for `expression`: translated, in the OEM
// code page, blanks after the last non-blank removed, and in upper case
// from the first non-blank on when that is "|". False (with the whole text
// in `text`) when the text is longer than RUNTIME_EXPRESSION_LIMIT: such a
// text is not cut, it is not posted.
bool RuntimeExpressionText(dbg::CDebuggerEngine& engine, const std::string& expression, std::string* text);
}  // namespace expr
