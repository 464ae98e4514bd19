// The collating sequence: built-in weights, the collating file and comparison.
#include "collate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio.h"
#include "mxerror.h"
#include "mxheap.h"
#include "seqdev.h"

namespace {
// Keeps one table that gives each of the 256 character codes a weight, and compares characters and
// strings by these weights. The table starts with the built-in sequence; collateInit looks for a
// collating file once and, if there is one, has its statements hand out weights 0, 1, 2 and so on
// in the order the codes are named. A file is accepted only when it names each code exactly once.
// The comparisons fetch the table through weights(), so they also work before collateInit has run.
struct COLLATE_STATE_T {
  uint8_t weights[256];
  bool inForce;            // the table holds a sequence (the built-in one at first)
  uint8_t collateFileRead;
  bool initialised;
};
// Zero at program start, so inForce is false until weights() or collateUseBuiltIn fills the table.
COLLATE_STATE_T collate;

void builtIn(uint8_t* w);

// The built-in sequence is in force from the start.
const uint8_t* weights() {
  if (!collate.inForce) {
    builtIn(collate.weights);
    collate.inForce = true;
  }
  return collate.weights;
}

// Tried in this order; the first one that opens is read and the other ignored.
const char* const COLLATE_FILES[] = {"mx_collate.cfg", "collate.cfg"};

// Gives each code a different weight from 0 to 255. Control and punctuation codes come first,
// closed up over the gaps left by digits, letters and "@": 58 follows 47 with weight 48. Codes 128
// to 255 get 65 to 192, the digits 193 to 202.
void builtIn(uint8_t* w) {
  for (int c = 0; c <= 47; ++c) w[c] = static_cast<uint8_t>(c);
  for (int c = 58; c <= 63; ++c) w[c] = static_cast<uint8_t>(c - 10);
  for (int c = 91; c <= 96; ++c) w[c] = static_cast<uint8_t>(c - 37);
  for (int c = 123; c <= 127; ++c) w[c] = static_cast<uint8_t>(c - 63);
  for (int c = 128; c <= 255; ++c) w[c] = static_cast<uint8_t>(c - 63);
  for (int c = 48; c <= 57; ++c) w[c] = static_cast<uint8_t>(c + 145);
  w[64] = 203;
  // Upper and lower case alternate: A is 204, a 205, B 206, up to z with 255.
  for (int k = 0; k < 26; ++k) {
    w['A' + k] = static_cast<uint8_t>(204 + 2 * k);
    w['a' + k] = static_cast<uint8_t>(205 + 2 * k);
  }
}

// Skips anything before the first digit or minus sign, so "#65" gives 65; false when there is
// neither.
bool readNumber(const std::string& word, long* out) {
  size_t i = 0;
  while (i < word.size() && !std::isdigit(static_cast<unsigned char>(word[i])) && word[i] != '-') ++i;
  if (i == word.size()) return false;
  *out = std::strtol(word.c_str() + i, nullptr, 10);
  return true;
}

struct READER_T {
  uint8_t* assigned;
  int next;       // next weight
};

// Gives the code the next free weight. As a code can be named only once, there are at most 256
// weights and the last is 255, which still fits the table.
bool assign(READER_T* r, long code) {
  if (code < 0 || code > 255) {
    error(ERR_COLLATE_SYNTAX);
    return false;
  }
  if (r->assigned[code]) {
    error(ERR_COLLATE_TWICE);
    return false;
  }
  r->assigned[code] = 1;
  // Makes sure the built-in table is filled before the first weight is written; if it were filled
  // later, it would overwrite the file's weights.
  weights();
  collate.weights[code] = static_cast<uint8_t>(r->next++);
  return true;
}

std::vector<std::string> splitBlanks(const char* line) {
  std::vector<std::string> words;
  std::string w;
  for (const char* p = line;; ++p) {
    // The terminating zero is handled like a blank so that the last word is added too, and "\r" is
    // one so that lines ending in CR LF work.
    if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\r') {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (*p == 0) break;
    } else {
      w += *p;
    }
  }
  return words;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One statement; false when it recorded an error.
bool statement(READER_T* r, const char* line) {
  std::vector<std::string> words = splitBlanks(line);
  // Blank lines and lines starting with "//" are accepted and assign nothing.
  if (words.empty() || words[0].compare(0, 2, "//") == 0) return true;
  std::string key = upper(words[0]);
  if (key == "RANGE") {
    long first, last;
    // Both ends are included and may be equal. "RANGE 65 67" as the first statement gives 65
    // weight 0, 66 weight 1 and 67 weight 2.
    if (words.size() != 3 || !readNumber(words[1], &first) || !readNumber(words[2], &last) || first > last) {
      error(ERR_COLLATE_SYNTAX);
      return false;
    }
    for (long c = first; c <= last; ++c)
      if (!assign(r, c)) return false;
    return true;
  }
  if (key == "SINGLE") {
    long code;
    if (words.size() != 2 || !readNumber(words[1], &code)) {
      error(ERR_COLLATE_SYNTAX);
      return false;
    }
    return assign(r, code);
  }
  if (key == "TEXT") {
    // One word, bare or between double quotes.
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // Steps over the four letters of the keyword; the word is read from the line itself so that
    // its quotes can be checked.
    p += 4;
    while (*p == ' ' || *p == '\t') ++p;
    std::string word;
    bool quoted = *p == '"';
    if (quoted) ++p;
    while (*p && *p != '"' && *p != ' ' && *p != '\t' && *p != '\r') word += *p++;
    if (quoted) {
      // A blank ends the word even between quotes, so a quoted text with a blank in it is a syntax
      // error.
      if (*p != '"') {
        error(ERR_COLLATE_SYNTAX);
        return false;
      }
      ++p;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (word.empty() || *p) {
      error(ERR_COLLATE_SYNTAX);
      return false;
    }
    // Unsigned, so characters above 127 stay within the 0 to 255 that assign accepts.
    for (unsigned char c : word)
      if (!assign(r, c)) return false;
    return true;
  }
  error(ERR_COLLATE_SYNTAX);
  return false;
}

}  // namespace

void collateUseBuiltIn() {
  builtIn(collate.weights);
  collate.inForce = true;
}

// Returns true on failure, false when the file was accepted.
bool collateReadFile() {
  static sfcbtype channel;
  bool opened = false;
  for (const char* name : COLLATE_FILES) {
    seqOpen(&channel, name, SEQ_INPUT);
    // End of file right after opening means that the file could not be opened.
    if (!seqState.eof) {
      opened = true;
      break;
    }
    seqClose(&channel);
  }
  if (!opened) {
    // "0" stands where the line number goes, as no line has been read.
    errorWithText(ERR_COLLATE_FAILED, "0");
    return true;
  }
  char* line = nullptr;
  uint8_t* marks = nullptr;
  if (!mx_new(&line, SEQ_LINE_MAX + 1) || !mx_newzero(&marks, 256)) {
    mx_free(&line);
    seqClose(&channel);
    return true;
  }
  READER_T r{marks, 0};
  int lines = 0;
  for (;;) {
    seqReadLine(&channel, line);
    if (seqState.eof) break;
    // Counted before the statement runs, so an error carries the number of its own line, starting
    // at 1.
    ++lines;
    if (!statement(&r, line)) break;
  }
  if (errState.pending) {
    char extra[16];
    std::snprintf(extra, sizeof extra, "%d", lines);
    std::strncpy(errState.extra, extra, ERR_EXTRA_SIZE);
  } else {
    // Duplicates were refused during reading, so with no code left out the weights are a complete
    // order of all 256 codes. One missing code is enough to report.
    for (int c = 0; c < 256; ++c)
      if (!marks[c]) {
        error(ERR_COLLATE_MISSING);
        break;
      }
    if (!errState.pending) {
      collate.collateFileRead = 1;
      collate.inForce = true;
    }
  }
  seqClose(&channel);
  mx_free(&line);
  mx_free(&marks);
  return errState.pending;
}

void collateInit() {
  if (collate.initialised) return;
  // Set before any work, so the file is looked for only once, even if reading it fails.
  collate.initialised = true;
  fioStart();
  collateUseBuiltIn();
  // Without a collating file the built-in sequence stays in force.
  bool exists = false;
  for (const char* name : COLLATE_FILES)
    if (fioFindFile(name)) exists = true;
  if (!exists) return;
  if (collateReadFile()) {
    char extra[ERR_EXTRA_SIZE + 1];
    // Saved first because errClear resets the error state; the line number is then reported again
    // under the general error code.
    std::strcpy(extra, errState.extra);
    errClear();
    errorWithText(ERR_COLLATE_FAILED, extra);
  }
}

const uint8_t* collateGetTable() { return weights(); }
bool collateIsLoaded() { return collate.collateFileRead != 0; }

int collateOrder(int c) { return weights()[static_cast<uint8_t>(c)]; }

// Returns the difference of the weights, not one of the COLLATE_ results: with the built-in table
// "a" against "A" gives 1.
int collateCompareChars(int a, int b) {
  const uint8_t* w = weights();
  return w[static_cast<uint8_t>(a)] - w[static_cast<uint8_t>(b)];
}

// Compares as if the shorter string were padded with blanks, so "ab" equals "ab ".
int collateCompare(const char* a, const char* b, int32_t lengthA, int32_t lengthB) {
  const uint8_t* w = weights();
  int32_t n = lengthA < lengthB ? lengthA : lengthB;
  for (int32_t i = 0; i < n; ++i) {
    int d = w[static_cast<uint8_t>(a[i])] - w[static_cast<uint8_t>(b[i])];
    if (d) return d < 0 ? COLLATE_LT : COLLATE_GT;
  }
  if (lengthA == lengthB) return COLLATE_EQ;
  // Only the longer string's tail is left, and its first character that differs in weight from a
  // blank decides. With the built-in table a tab weighs 9 and a blank 32, so "ab" is greater than
  // "ab" followed by a tab.
  int blank = w[' '];
  if (lengthA > lengthB) {
    for (int32_t i = n; i < lengthA; ++i)
      if (w[static_cast<uint8_t>(a[i])] != blank) return w[static_cast<uint8_t>(a[i])] < blank ? COLLATE_LT : COLLATE_GT;
  } else {
    for (int32_t i = n; i < lengthB; ++i)
      if (w[static_cast<uint8_t>(b[i])] != blank) return blank < w[static_cast<uint8_t>(b[i])] ? COLLATE_LT : COLLATE_GT;
  }
  return COLLATE_EQ;
}
