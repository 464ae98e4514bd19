// Translating expression texts into icodes for the runtime.
#include "expr/IcodeTranslation.h"

#include <algorithm>
#include <mutex>

#include "engine/TextHelpers.h"
#include "expr/SymbolLookup.h"

namespace expr {
namespace {
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '#' || c == '!' || c == '?' || c == '$' ||
         c == '@' || c == '.';
}
bool endsReference(char c) { return c == ' ' || c == ',' || c == '[' || c == ']'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The character at 1-based `p`; '\0' outside the text.
char at(const std::string& t, size_t p) { return p >= 1 && p <= t.size() ? t[p - 1] : '\0'; }

// The longest name FindSymbolIcode can find: a longer part of a word names
// nothing.
size_t longestName(const dbg::ProgramSymbols& symbols) {
  // TranslateToIcode uses this length to skip lookups that cannot succeed.
  size_t n = 0;
  for (const dbg::SymbolTable* table : {&symbols.globalSymbols, &symbols.fieldSymbols, &symbols.localSymbols})
    for (const auto& entry : *table) n = std::max(n, entry.first.size());
  return n;
}

bool isStructIcode(const std::string& icode) {
  return icode.size() >= 3 && icode[0] == '|' && (icode[1] == 'S' || icode[1] == 'R' || icode[1] == 'V') &&
         icode[2] == 'K';
}
}  // namespace

int FindSymbolIcode(dbg::CDebuggerEngine& engine, const std::string& name, std::string* icode) {
  const dbg::ProgramSymbols& symbols = engine.Symbols();
  // Globals are tried before fields and fields before locals, so a global hides a local of the
  // same name. A global's "|GB" prefix is shortened to the bar alone: "|GB12" becomes "|12". The
  // result is 2 for a field, 1 for a global or local and 0 for none.
  if (const dbg::SymbolRecord* g = FindGlobalSymbol(symbols, name)) {
    *icode = g->icode.compare(0, 3, "|GB") == 0 ? "|" + g->icode.substr(3) : g->icode;
    return 1;
  }
  if (const dbg::SymbolRecord* f = FindFieldSymbol(symbols, name)) {
    *icode = f->icode;
    return 2;
  }
  if (std::optional<dbg::SymbolRecord> local = engine.FindLocalSymbol(name)) {
    *icode = local->icode;
    return 1;
  }
  icode->clear();
  return 0;
}

void NextToken(const std::string& text, size_t& position, std::string* token, size_t* start, size_t* length) {
  const size_t n = text.size();
  while (at(text, position) == ' ') position++;
  *start = position;
  token->clear();
  auto take = [&] { *token += text[position - 1], position++; };
  char c = at(text, position);
  if (c == '|') {
    if (isLetter(at(text, position + 1))) {
      char kind = at(text, position + 1);
      take(), take();
      if (position <= n) take();   // the type letter
      if (position <= n && at(text, position) != ' ') {
        // In a field reference the first comma or dot belongs to the token: "|FI12,34]" gives
        // "|FI12,34", whereas "|SI-2,X" ends before its comma.
        if (kind == 'F')
          while (position <= n && at(text, position) != ',' && at(text, position) != '.') take();
        if (position <= n) take();
        while (position <= n && !endsReference(at(text, position))) take();
      }
    } else {
      // A bar without a letter, as in "|12", runs to the next blank, comma or bracket.
      take();
      while (position <= n && !endsReference(at(text, position))) take();
    }
  } else if (c == '"' || c == '\'') {
    take();
    while (position <= n && at(text, position) != c) take();
    // A text without its closing quote runs to the end.
    if (position <= n) take();
  }
  *length = position - *start;
}

void NextWord(std::string& text, size_t& position, std::string* token, size_t* start, size_t* length) {
  const size_t n = text.size();
  while (at(text, position) == ' ') position++;
  // A bar directly before the word is covered by start and length but is not in the token: "|12"
  // gives the token "12" and length 3.
  bool passedBar = false;
  for (;; position++) {
    if (position > n) {
      token->clear();
      *start = position;
      *length = 0;
      return;
    }
    char c = at(text, position);
    if (isNameChar(c)) break;
    unsigned char next = static_cast<unsigned char>(at(text, position + 1));
    if ((c == '|' && next >= 'A' && next <= 127) || c == '"' || c == '\'')
      return NextToken(text, position, token, start, length);
    if (c == '|') passedBar = true;
  }
  size_t first = position;
  // The word is put in upper case in the caller's text itself, and stays so even if no symbol is
  // found.
  for (; position <= n && isNameChar(text[position - 1]); position++) text[position - 1] = upper(text[position - 1]);
  *token = text.substr(first - 1, position - first);
  *start = passedBar ? first - 1 : first;
  *length = position - *start;
}

void ReplaceTextRange(const std::string& replacement, std::string& text, size_t start, size_t length) {
  // The start is 0-based here, unlike the 1-based positions of the scanning functions, so callers
  // subtract one.
  if (start > text.size()) return;
  text.replace(start, length, replacement);
}

int ReplaceNameWithIcode(dbg::CDebuggerEngine& engine, int cut, std::string& text, size_t& position,
                         std::string* token) {
  size_t start = 0, length = 0;
  NextWord(text, position, token, &start, &length);
  if (token->empty()) return 0;
  size_t dropped = 0;
  // Each cut drops one dotted part from the end of the name. "CUST.NAME" with one cut looks up
  // "CUST": 5 characters are dropped and a range of 4 is replaced.
  for (int i = 0; i < cut; i++) {
    size_t dot = token->rfind('.');
    if (dot == std::string::npos) break;
    dropped += token->size() - dot;
    token->resize(dot);
  }
  size_t range = length - dropped;
  if (token->empty()) return 0;
  char first = (*token)[0];
  if (first == '|' || first == '"' || first == '\'' || first == '$') return 0;
  std::string icode;
  int found = FindSymbolIcode(engine, *token, &icode);
  if (found == 0) return 0;
  // What was cut off stays in the text as member access, which is accepted only behind a struct.
  if (cut > 0 && !isStructIcode(icode)) return 0;
  if (!icode.empty() && icode[0] == '|' && range > 0 && at(text, start + range) == ',') {
    // The reference and the comma stay apart.
    text[start + range - 2] = ' ';
    // The name's last character has become a blank and is left out of the replaced range: "AB,1"
    // with the icode "|VS120" becomes "|VS120 ,1".
    range--;
  }
  ReplaceTextRange(icode, text, start - 1, range);
  // The position also passes the dropped parts, so member names are not looked up as symbols of
  // their own.
  position = start + icode.size() + (cut > 0 ? dropped : 0);
  return found;
}

std::string TranslateToIcode(dbg::CDebuggerEngine& engine, const std::string& expression) {
  // The lock is held for the whole translation, so that the longest name and the lookups see the
  // same symbols.
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  std::string text = expression, token;
  size_t position = 1, longest = longestName(engine.Symbols());
  while (position <= text.size()) {
    size_t remembered = position;
    if (ReplaceNameWithIcode(engine, 0, text, position, &token) != 0 || token.find('.') == std::string::npos)
      continue;
    // The retries below move the position back. If none succeeds it is restored from here, so that
    // the scan goes on behind the whole word.
    size_t behind = position;
    bool done = false;
    // For "A.B.C" this tries "A.B" and then "A", so the longest struct name wins. The token gets
    // shorter on each turn, which ends the loop.
    for (int cut = 1; !done && token.rfind('.') != std::string::npos && token.size() >= 2; cut++) {
      // A part longer than every name names nothing: it is passed over
      // without reading the word again, so a long dotted word takes one pass.
      size_t dot = token.rfind('.');
      if (dot > longest) {
        token.resize(dot);
        // The cut count still rises here, as the next lookup reads the whole word again and must
        // drop every part passed over.
        continue;
      }
      // The word is read again from its start, since the cuts are counted from the full word.
      position = remembered;
      done = ReplaceNameWithIcode(engine, cut, text, position, &token) != 0;
    }
    if (!done) position = behind;
  }
  return text;
}

bool RuntimeExpressionText(dbg::CDebuggerEngine& engine, const std::string& expression, std::string* text) {
  std::string t = dbg::ToOemString(TranslateToIcode(engine, expression));
  size_t first = t.find_first_not_of(' ');
  if (first != std::string::npos) {
    // Only trailing blanks are removed; leading ones stay and count toward the limit.
    t.resize(t.find_last_not_of(' ') + 1);
    if (t[first] == '|')
      for (size_t i = first; i < t.size(); i++) t[i] = upper(t[i]);
  }
  *text = t;
  // The limit applies to the translated text in the OEM character set, not to what was typed. The
  // text is handed back even when it is too long.
  return t.size() <= RUNTIME_EXPRESSION_LIMIT;
}
}  // namespace expr
