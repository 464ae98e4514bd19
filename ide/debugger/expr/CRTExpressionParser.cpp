// The scan for calls and table fields.
#include "expr/CRTExpressionParser.h"

#include <cstring>
#include <mutex>

#include "engine/DebuggeeContext.h"
#include "expr/SymbolLookup.h"

namespace expr {
namespace {
const char* const KEYWORDS[] = {"and", "or", "eq", "ne", "le", "ge", "lt", "gt",
                                "min", "max", "contains", "matches", "iand", "ior"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameFirst(char c) { return isLetter(c) || c == '_' || c == '@' || c == '#'; }
bool isCallNext(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '#' || c == '$' || c == '.'; }
bool isPrefixNext(char c) { return isNameFirst(c) || isDigit(c) || c == '$'; }
bool isSuffix(char c) { return isPrefixNext(c) || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The length of the keyword at `at`, or 0.
size_t keywordAt(const std::string& t, size_t at) {
  for (const char* k : KEYWORDS) {
    size_t n = std::strlen(k), i = 0;
    if (t.size() - at < n) continue;
    while (i < n && lower(t[at + i]) == k[i]) i++;
    if (i == n && (at + n == t.size() || !isSuffix(t[at + n]))) return n;
  }
  return 0;
}

// The ends of the name runs scanned last. Every position inside a run sees
// the run end at the same place, with the same characters after it, so a
// long word is scanned once and not once for each of its positions.
struct Runs {
  size_t callEnd = 0;     // end of the call-name run
  bool call = false;      // blanks and "(" follow it
  size_t prefixEnd = 0;   // end of the field-prefix run
  size_t dottedEnd = 0;   // end of the dotted name behind it; 0 none
};

// Whether a call starts at `at`.
bool callAt(const std::string& t, size_t at, Runs& r) {
  if (!isNameFirst(t[at])) return false;
  if (at >= r.callEnd) {
    size_t p = at + 1;
    while (p < t.size() && isCallNext(t[p])) p++;
    r.callEnd = p;
    while (p < t.size() && isSpace(t[p])) p++;
    r.call = p < t.size() && t[p] == '(';
  }
  return r.call;
}

// The length of the dotted name at `at`, or 0.
size_t dottedNameAt(const std::string& t, size_t at, Runs& r) {
  if (!isNameFirst(t[at])) return 0;
  if (at >= r.prefixEnd) {
    size_t p = at + 1;
    while (p < t.size() && isPrefixNext(t[p])) p++;
    r.prefixEnd = p;
    r.dottedEnd = 0;
    if (p < t.size() && t[p] == '.') {
      size_t suffix = ++p;
      while (p < t.size() && isSuffix(t[p])) p++;
      if (p > suffix) r.dottedEnd = p;
    }
  }
  return r.dottedEnd ? r.dottedEnd - at : 0;
}
}  // namespace

void CRTExpressionParser::SetRuntimeIfField(const std::string& name) {
  if (FindFieldSymbol(symbols_, name)) runtime_ = true;
}

bool CRTExpressionParser::Parse(const std::string& text) {
  runtime_ = false;
  Runs runs;
  for (size_t at = 0; at < text.size();) {
    char c = text[at];
    if (c == '"' || c == '\'') {
      size_t close = text.find(c, at + 1);
      at = close == std::string::npos ? text.size() : close + 1;
      continue;
    }
    if (size_t n = keywordAt(text, at)) {
      at += n;
      continue;
    }
    if (callAt(text, at, runs)) {
      SetRuntime();
      break;
    }
    if (size_t n = dottedNameAt(text, at, runs)) {
      SetRuntimeIfField(text.substr(at, n));
      break;
    }
    at++;
  }
  return runtime_;
}

bool IsRuntimeExpression(const dbg::ProgramSymbols& symbols, const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  CRTExpressionParser parser(symbols);
  return parser.Parse(text);
}
}  // namespace expr
