// The scanner: one per process, driven by one parse at a time.
//
// It turns a source file, or a text buffer, into the tokens of Token.h,
// recognising only what the parse tree needs (declaration and block keywords,
// tag names inside tag sets, words, strings, bracketed and parenthesised
// text, line ends and continuations); everything else comes out as opaque
// text. Conditional sections (#IfDef, #If, #Else, #EndIf) are decided against
// the conditional-parse symbols, so the lines of a branch that is off never
// reach the parser; picture blocks and ActiveX resource data are skipped or
// delivered as data.
//
// Failures inside the scanner (no memory, a token longer than
// SCANNER_TOKEN_MAX) are thrown as std::runtime_error; the caller closes the
// input on the way out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cds/parser/CParserAssist.h"
#include "cds/parser/Token.h"

namespace cds::parser::scanner {

constexpr std::size_t SCANNER_TOKEN_MAX = 16u << 20;

// Takes the scanner for one parse: false when a parse on any thread holds
// it. A claim ends with CloseInput.
bool Claim();

// Both open for a claimed scanner. A file is read as text through the
// platform's name mapping and converted from the OEM to the ANSI code page;
// a buffer (no terminating zero needed) is scanned as it stands. False when
// the file cannot be opened or the stream cannot be made (nothing changes).
bool OpenInputFile(const std::string& path, const ConditionalSymbols* symbols);
bool OpenInputBuffer(const char* text, std::size_t length, const ConditionalSymbols* symbols);

// True while a parse holds the scanner.
bool IsInUse();

// Drops the input, both stacks, the symbols and the read buffer, and gives
// the scanner back: the next input starts at a line start in plain text.
void CloseInput();

// The next token into `token` (kind, code or tag, text; pendingLines only
// grows). False at the end of the input (the token is then a tkEndOfLine
// with empty text).
bool NextToken(Token& token);
// Drops the rest of the current line; the token is what ends it.
bool SkipRestOfLine(Token& token);
// Reads the argument of Use, #Include or Declare_DataFile: a quoted string
// with its quotes, or a run of text up to the next blank.
bool NextFileName(Token& token);

}  // namespace cds::parser::scanner
