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

// Whether a call starts at `at`.
bool callAt(const std::string& t, size_t at) {
  if (!isNameFirst(t[at])) return false;
  size_t p = at + 1;
  while (p < t.size() && isCallNext(t[p])) p++;
  while (p < t.size() && isSpace(t[p])) p++;
  return p < t.size() && t[p] == '(';
}

// The length of the dotted name at `at`, or 0.
size_t dottedNameAt(const std::string& t, size_t at) {
  if (!isNameFirst(t[at])) return 0;
  size_t p = at + 1;
  while (p < t.size() && isPrefixNext(t[p])) p++;
  if (p >= t.size() || t[p] != '.') return 0;
  size_t suffix = ++p;
  while (p < t.size() && isSuffix(t[p])) p++;
  return p > suffix ? p - at : 0;
}
}  // namespace

void CRTExpressionParser::SetRuntimeIfField(const std::string& name) {
  if (FindFieldSymbol(symbols_, name)) runtime_ = true;
}

bool CRTExpressionParser::Parse(const std::string& text) {
  runtime_ = false;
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
    if (callAt(text, at)) {
      SetRuntime();
      break;
    }
    if (size_t n = dottedNameAt(text, at)) {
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
