// The expression token grammar.
#include "hintwise/ExprTokenGrammar.h"

#include <vector>

namespace hintwise {
namespace {

// One past a quoted text that opens at `p` and closes on the line, or null.
const char* closedQuoteEnd(const char* p, const char* last) {
  for (const char* q = p + 1; q < last && *q != '\n'; ++q)
    if (*q == *p) return q + 1;
  return nullptr;
}
}  // namespace

const char* ExprTokenGrammar::GroupEnd(const char* open, const char* last) const {
  auto known = groupEnds.find(open);
  if (known != groupEnds.end()) return known->second;
  // The groups open at this point of the scan, innermost last. A group
  // inside that does not close means none around it closes either: the scan
  // of each would go on over the same tokens to the end.
  std::vector<const char*> opened{open};
  for (const char* k = open + 1; k < last;) {
    const char c = *k;
    if (c == '"' || c == '\'') {
      const char* after = closedQuoteEnd(k, last);
      k = after ? after : k + 1;
    } else if (c == '(') {
      auto inner = groupEnds.find(k);
      if (inner == groupEnds.end()) {
        opened.push_back(k++);
      } else if (inner->second) {
        k = inner->second + 1;
      } else {
        break;
      }
    } else if (c == ')') {
      groupEnds[opened.back()] = k;
      opened.pop_back();
      if (opened.empty()) return k;
      ++k;
    } else {
      ++k;
    }
  }
  for (const char* p : opened) groupEnds[p] = nullptr;
  return nullptr;
}

std::ptrdiff_t ExprTokenGrammar::GroupParser::operator()(const Scanner& scan, result_t&) const {
  if (scan.at_end() || *scan != '(') return -1;
  const char* open = scan.first;
  const char* close = grammar->GroupEnd(open, scan.last);
  if (!close) return -1;
  scan.first = close + 1;
  return close + 1 - open;
}

ExprTokenGrammar::Rules::Rules(const ExprTokenGrammar& g) {
  using namespace sp;
  token = (ch_p('"') >> *(anychar_p - '"' - '\n') >> '"') | (ch_p('\'') >> *(anychar_p - '\'' - '\n') >> '\'') |
          functor_parser<GroupParser>(GroupParser{&g}) | anychar_p;
}

}  // namespace hintwise
