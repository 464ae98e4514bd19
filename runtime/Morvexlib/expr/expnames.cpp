// Names in expression texts: the character classes of the scanner, name
// scanning with the program-message lookup ("GET_" symbols, with the "@n"
// arity suffix), symbol texts, type names and form-field variable offsets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbapi.h"
#include "dbneeds.h"
#include "expparsepriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "number.h"
#include "progimage.h"
#include "sysstubs.h"
#include "vmstate.h"

// Reads names, integers and blanks at the shared cursor expScan.cursor and resolves names against
// symbols, program messages and types. expScanWord collects an upper-cased word in expScan.token;
// expScanName then tries it as a message, working on a separate copy in expParser.lookup so that
// the token keeps the plain name. Message lookups run through expFindGetMessage to
// expLookupSymbol, whose answer sits in one reused buffer. Scanning errors are posted and scanning
// returns normally, so callers have to test expParseStopped before they use a result.
EXP_PARSER_T expParser;

namespace {
enum : uint32_t { SYMBOL_BUFFER_SIZE = 256, GET_PREFIX_LENGTH = 4 };
enum : uint32_t { FIELD_OFFSET_WORD = 4, FIELD_KIND_BYTE = 8, FIELD_KIND_MASK = 3, FIELD_KIND_VARIABLE = 1 };
const char GET_PREFIX[] = "GET_";

// Fetched on first use after expParseText has cleared the pointer, so one parse works with one
// table.
const uint16_t* classTable() {
  if (!expParser.classes) expParser.classes = apiDefaultClassTable();
  return expParser.classes;
}
const uint8_t* upperTable() {
  if (!expParser.upper) expParser.upper = apiDefaultUpperTable();
  return expParser.upper;
}

// Appends text to the lookup copy; false (54 posted) when it does not fit.
bool appendLookup(const char* text) {
  size_t n = std::strlen(text);
  if (size_t(expParser.lookupLength) + n > size_t(EXP_TOKEN_MAX)) {
    errorWithText(EXP_ERR_NAME, expScan.token);
    return false;
  }
  std::memcpy(expParser.lookup + expParser.lookupLength, text, n + 1);
  expParser.lookupLength += int32_t(n);
  return true;
}

// Needs digits at the end and an "@" right before them: "ADD@2" passes, "ADD2" and "ADD@" do not.
bool endsInArity(const char* name, int32_t length) {
  int32_t i = length;
  while (i > 0 && expIsDigit(name[i - 1])) --i;
  return i < length && i > 0 && name[i - 1] == '@';
}

// Arguments in the parentheses at p, counted without parsing them.
int32_t countArguments(const char* p) {
  if (*p != '(') return 0;
  ++p;
  if (*p == ')') return 0;
  int32_t count = 1, depth = 1;
  // Only commas at depth 1 count: "(a, f(b, c))" gives 2, because the second comma is met at depth
  // 2. Quoted texts are jumped over whole, so commas and parentheses in them change nothing.
  for (; *p && depth > 0; ++p) {
    char c = *p;
    if (c == '\'' || c == '"') {
      const char* close = std::strchr(p + 1, c);
      if (!close) break;
      p = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 1) {
      ++count;
    }
  }
  return count;
}
}  // namespace

bool expParseStopped() { return errState.pending || expParser.refused; }

void expRefuse() {
  if (!expParser.refused) errQuiet(VAL_ERR_NOT_CONVERTIBLE);
  expParser.refused = 1;
}

bool expIsLetter(char c) { return (classTable()[uint8_t(c)] & CC_ALPHA) != 0; }
bool expIsDigit(char c) { return c >= '0' && c <= '9'; }
bool expIsNameChar(char c) {
  uint8_t u = uint8_t(c);
  // The terminator is ruled out before the table and the separator are asked; if it passed as a
  // name character, expScanWord would run past the end of the text.
  if (u == 0) return false;
  return (classTable()[u] & (CC_ALPHA | CC_DIGIT)) != 0 || c == '_' || c == '#' || c == '.' ||
         c == numGetDecimalSeparator();
}
char expUpper(char c) { return char(upperTable()[uint8_t(c)]); }

// Control characters such as tabs and line ends count as blanks; the lower bound stops the loop at
// the terminator.
void expSkipBlanks() {
  while (*expScan.cursor >= 1 && *expScan.cursor <= ' ') ++expScan.cursor;
}

void expScanWord() {
  int32_t n = 0;
  bool tooLong = false;
  while (expIsNameChar(expCurrent())) {
    if (n < int32_t(EXP_TOKEN_MAX))
      expScan.token[n++] = expUpper(expCurrent());
    else
      tooLong = true;
    ++expScan.cursor;
  }
  expScan.token[n] = 0;
  expScan.tokenLength = n;
  // A name longer than the token buffer is refused rather than cut.
  if (tooLong) errorWithText(EXP_ERR_NAME, expScan.token);
}

int32_t expScanName() {
  if (expCurrent() == '~') {
    expScan.token[0] = '~';
    expScan.token[1] = 0;
    expScan.tokenLength = 1;
    ++expScan.cursor;
  } else {
    expScanWord();
  }
  std::memcpy(expParser.lookup, expScan.token, size_t(expScan.tokenLength) + 1);
  expParser.lookupLength = expScan.tokenLength;
  if (expScan.tokenLength == 0 || errState.pending) return 0;
  int32_t m = expFindGetMessage(expParser.lookup);
  if (m != 0) return m;
  const char* p = expScan.cursor;
  while (*p >= 1 && *p <= ' ') ++p;
  if (*p != '(') return 0;
  if (!endsInArity(expParser.lookup, expParser.lookupLength)) {
    char suffix[16];
    // The suffix is one less than the argument count, so NAME(a, b, c) is retried as "NAME@2". The
    // arguments are only looked at here; the cursor stays behind the name.
    std::snprintf(suffix, sizeof suffix, "@%d", int(countArguments(p) - 1));
    if (!appendLookup(suffix)) return 0;
  }
  return expFindGetMessage(expParser.lookup);
}

const char* expLookupSymbol(const char* name) {
  if (!name || !*name) return nullptr;
  if (!expParser.symbolBuffer) {
    mx_new(&expParser.symbolBuffer, SYMBOL_BUFFER_SIZE);
    if (!expParser.symbolBuffer) sysFatalError("Expparse", __LINE__, "symbuf != ((void *)0)");
    if (!expParser.symbolBuffer) return nullptr;
  }
  // Each lookup overwrites the buffer: a caller that needs the text across another lookup must
  // copy it first, as parseSymbolText does.
  if (!progSymbolFind(name, expParser.symbolBuffer, SYMBOL_BUFFER_SIZE)) return nullptr;
  expParser.symbolBuffer[SYMBOL_BUFFER_SIZE - 1] = 0;
  return expParser.symbolBuffer;
}

int32_t expFindGetMessage(const char* name) {
  char symbol[size_t(GET_PREFIX_LENGTH) + size_t(EXP_TOKEN_MAX) + 1];
  size_t n = name ? std::strlen(name) : 0;
  if (n == 0 || n > size_t(EXP_TOKEN_MAX)) return 0;
  std::memcpy(symbol, GET_PREFIX, GET_PREFIX_LENGTH);
  std::memcpy(symbol + GET_PREFIX_LENGTH, name, n + 1);
  const char* text = expLookupSymbol(symbol);
  if (!text) return 0;
  // Digits after a "$" are read as hexadecimal, so "$1F" gives 31; without one the text is
  // decimal. A text that yields 0 cannot be told from a missing symbol.
  const char* hex = std::strchr(text, '$');
  if (hex) return int32_t(uint32_t(std::strtoul(hex + 1, nullptr, 16)));
  return int32_t(std::strtol(text, nullptr, 10));
}

int32_t expTypeFromName(const char* name) {
  if (!name) return -1;
  for (const VALTYPE_NAME_T* t = valTypeNames; t->name; ++t)
    if (std::strcmp(t->name, name) == 0) return t->id;
  return -1;
}

int32_t progVarOffset(int32_t n) {
  if (!prog.fields || n < 0 || uint32_t(n) >= prog.fieldCount) {
    error(EXP_ERR_NOT_VARIABLE);
    return 0;
  }
  const uint8_t* entry = prog.fields + size_t(n) * PROG_FORM_FIELD_SIZE;
  int32_t offset;
  std::memcpy(&offset, entry + FIELD_OFFSET_WORD, sizeof offset);
  // The offset is returned even after this error, so only the pending error shows that the field
  // is no variable.
  if ((entry[FIELD_KIND_BYTE] & FIELD_KIND_MASK) != FIELD_KIND_VARIABLE) error(EXP_ERR_NOT_VARIABLE);
  return offset;
}

int32_t expScanHex() {
  uint32_t v = 0;
  int n = 0;
  // All hexadecimal digits are consumed, even past the eighth, before the count is judged. "1F"
  // goes from 1 to 1 * 16 + 15 = 31.
  for (;; ++n, ++expScan.cursor) {
    char c = expCurrent();
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v << 4 | uint32_t(d);
  }
  if (n == 0 || n > 8) error(EXP_ERR_MISSING);
  return expParser.lastInteger = int32_t(v);
}

int32_t expScanInteger() {
  if (expCurrent() == '$') {
    ++expScan.cursor;
    return expScanHex();
  }
  bool negative = expCurrent() == '-';
  if (negative) ++expScan.cursor;
  // Unsigned arithmetic wraps on overflow instead of being undefined, and lets -2147483648 be read
  // although its digits alone exceed int32_t.
  uint32_t v = 0;
  while (expIsDigit(expCurrent())) {
    v = v * 10 + uint32_t(expCurrent() - '0');
    ++expScan.cursor;
  }
  return expParser.lastInteger = int32_t(negative ? 0 - v : v);
}
