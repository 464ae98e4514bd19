// The token grammar with which the expression and variable-reference
// grammars pass over balanced text: a token is a quoted text closed on the
// line, a parenthesised group of tokens, or any single character. A group
// that does not close is no token; its "(" is then a single character.
#pragma once
#include <type_traits>
#include <unordered_map>

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>

namespace hintwise {

namespace sp = boost::spirit::classic;

class ExprTokenGrammar : public sp::grammar<ExprTokenGrammar> {
 public:
  typedef sp::scanner<const char*> Scanner;
  typedef sp::rule<Scanner> Rule;

  // One grammar object serves one text: what it learns of the groups is
  // kept by position.
  // The closing ")" of the group that opens at `open`, or null when the
  // group does not close before `last`. Found by one scan with a stack, not
  // by descent, and remembered for every group the scan passes, so deep or
  // unclosed nesting costs linear time and no stack.
  const char* GroupEnd(const char* open, const char* last) const;

  struct GroupParser {
    typedef sp::nil_t result_t;
    const ExprTokenGrammar* grammar;
    std::ptrdiff_t operator()(const Scanner& scan, result_t&) const;
  };

  struct Rules {
    explicit Rules(const ExprTokenGrammar& g);
    Rule token;
  };

  template <typename ScannerT>
  struct definition : Rules {
    static_assert(std::is_same_v<ScannerT, Scanner>, "the grammar parses plain character ranges only");
    explicit definition(const ExprTokenGrammar& g) : Rules(g) {}
    const Rule& start() const { return token; }
  };

 private:
  mutable std::unordered_map<const char*, const char*> groupEnds;  // "(" -> ")" or null
};

}  // namespace hintwise
