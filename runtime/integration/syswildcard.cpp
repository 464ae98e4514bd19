// Wildcard patterns of file lists: one compiled pattern per process.
#include <cstring>

#include "dbapi.h"
#include "sysfile.h"

namespace {
enum : uint8_t { OP_CHAR = 0, OP_ANY_ONE = 1, OP_ANY_RUN = 2, OP_END = 3 };
const char ESCAPE = '~';

struct WILDCARD_STATE_T {
  uint8_t ops[SYS_WILDCARD_SIZE];
  uint8_t ignoreCase = 1;
};
WILDCARD_STATE_T wildcard = {{OP_END, 0}, 1};

uint8_t fold(uint8_t c) { return wildcard.ignoreCase ? apiUpperChar(0, c) : c; }
}  // namespace

int sysWildcardCompile(const char* pattern) {
  uint8_t* out = wildcard.ops;
  uint32_t n = 0;
  // Room for an operation of `size` bytes and the closing 3 and 0.
  auto fits = [&n](uint32_t size) { return n + size + 2 <= SYS_WILDCARD_SIZE; };
  for (const char* p = pattern ? pattern : ""; *p; ++p) {
    char c = *p;
    if (c == '^' || (c == '.' && p[1] == '*')) continue;
    if (c == '*' || c == '?') {
      if (!fits(1)) return -1;
      out[n++] = c == '*' ? OP_ANY_RUN : OP_ANY_ONE;
      continue;
    }
    if (c == ESCAPE && p[1]) c = *++p;
    if (!fits(2)) return -1;
    out[n++] = OP_CHAR;
    out[n++] = fold(static_cast<uint8_t>(c));
  }
  out[n++] = OP_END;
  out[n] = 0;
  return 0;
}

// Whether some choice of runs matches, which is what a search trying each
// run longest first answers. After a failure only the last run met grows by
// one character (an earlier run's other lengths are covered by it), so the
// work is bounded by the name's length times the pattern's.
int sysWildcardMatch(const char* name) {
  const uint8_t* ops = wildcard.ops;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(name ? name : "");
  size_t op = 0, pos = 0;
  size_t runOp = SIZE_MAX, runPos = 0;   // the operation behind the last run, and where it resumes
  for (;;) {
    bool ok;
    switch (ops[op]) {
      case OP_ANY_RUN:
        runOp = ++op;
        runPos = pos;
        continue;
      case OP_END:
        if (!s[pos]) return 1;
        ok = false;
        break;
      case OP_ANY_ONE:
        ok = s[pos] != 0;
        if (ok) ++op, ++pos;
        break;
      default:
        ok = s[pos] != 0 && fold(s[pos]) == ops[op + 1];
        if (ok) op += 2, ++pos;
        break;
    }
    if (ok) continue;
    if (runOp == SIZE_MAX || !s[runPos]) return 0;
    op = runOp;
    pos = ++runPos;
  }
}

void sysWildcardCaseSet(uint8_t ignoreCase) { wildcard.ignoreCase = ignoreCase; }
uint8_t sysWildcardCaseGet() { return wildcard.ignoreCase; }
