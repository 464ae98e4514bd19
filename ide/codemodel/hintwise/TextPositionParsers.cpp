// The line-splice parser and the three tests of where a text ends: in a
// comment, in a string literal, in an open parenthesis or bracket. Each
// reads the text as a sequence of tokens in a loop.
#include <cstring>
#include <type_traits>

#include <boost/spirit/include/classic_core.hpp>

#include "hintwise/AuxiliaryParsers.h"
#include "hintwise/ExprTokenGrammar.h"

namespace hintwise {
namespace impl {

namespace sp = boost::spirit::classic;
// The scanner is the plain one over char pointers with no skip parser, so blanks reach the rules
// as ordinary characters. A rule can only be used with the scanner type it was declared for.
typedef const char* Iter;
typedef sp::scanner<Iter> Scanner;
typedef sp::rule<Scanner> Rule;

namespace {

// Spirit calls an action on a single-character parser with the char and an action on a composite
// parser with the matched range, hence the two overloads. Actions are copied into the parser, so
// the target is held by pointer.
struct AppendResult {
  std::string* result;
  void operator()(char c) const { result->push_back(c); }
  void operator()(Iter first, Iter last) const { result->append(first, last); }
};

struct SetFlag {
  bool* flag;
  bool value;
  void operator()(char) const { *flag = value; }
  void operator()(Iter, Iter) const { *flag = value; }
};

// A quoted text to its closing quote or the end of the text.
auto quotedToEnd(char quote) { return sp::ch_p(quote) >> *(sp::anychar_p - quote) >> (sp::ch_p(quote) | sp::end_p); }

// A grammar whose one rule `tokens` a builder fills over a bool.
template <class Build>
class FlagGrammar : public sp::grammar<FlagGrammar<Build>> {
 public:
  explicit FlagGrammar(bool& flag) : flag(flag) {}
  bool& flag;
  template <typename ScannerT>
  struct definition {
    static_assert(std::is_same_v<ScannerT, Scanner>, "the grammar parses plain character ranges only");
    // The rule refers to exprToken rather than copying it, so both live in the same definition.
    explicit definition(const FlagGrammar& g) { Build()(g.flag, tokens, exprToken); }
    const Rule& start() const { return tokens; }
    Rule tokens;
    ExprTokenGrammar exprToken;
  };
};

struct BuildComment {
  void operator()(bool& flag, Rule& tokens, ExprTokenGrammar&) const {
    using namespace sp;
    // Quoted text is tried first, so the slashes in '//' are consumed with their quotes. After a
    // real "//" the rest is consumed too, and nothing later can matter.
    tokens = *(quotedToEnd('"') | quotedToEnd('\'') | (str_p("//")[SetFlag{&flag, true}] >> *anychar_p) | anychar_p);
  }
};

struct BuildStringLiteral {
  void operator()(bool& flag, Rule& tokens, ExprTokenGrammar&) const {
    using namespace sp;
    auto literal = [&](char quote) {
      // Once the opening quote matches, the remainder cannot fail: the loop stops only at the same
      // quote or at the end. The flag is therefore never left set by an abandoned alternative. In
      // "a'b the single quote is plain content, and the flag stays true.
      return ch_p(quote)[SetFlag{&flag, true}] >> *(anychar_p - quote) >> (ch_p(quote)[SetFlag{&flag, false}] | end_p);
    };
    tokens = *(literal('"') | literal('\'') | (str_p("//") >> *anychar_p) | anychar_p);
  }
};

struct BuildExpression {
  void operator()(bool& flag, Rule& tokens, ExprTokenGrammar& exprToken) const {
    using namespace sp;
    auto group = [&](char open, char close) {
      // An inner closed group is one exprToken, so its closing character does not end this group:
      // in f(a(b) the token (b) is swallowed, the end is reached and the flag stays true. The
      // difference rejects a token only where the closing character matches at least as much.
      return ch_p(open)[SetFlag{&flag, true}] >> *(exprToken - close) >> (ch_p(close)[SetFlag{&flag, false}] | end_p);
    };
    tokens = *(group('(', ')') | group('[', ']') | quotedToEnd('"') | quotedToEnd('\'') | (str_p("//") >> *anychar_p) |
               anychar_p);
  }
};

typedef FlagGrammar<BuildComment> CCommentParser;
typedef FlagGrammar<BuildStringLiteral> CStringLiteralParser;
typedef FlagGrammar<BuildExpression> CExpressionParser;

template <class G>
bool runFlagGrammar(const char* text) {
  bool flag = false;
  if (!text) return false;
  G grammar(flag);
  sp::parse(text, text + std::strlen(text), grammar);
  return flag;
}

}  // namespace

std::pair<std::string, bool> CSourceLineSpliceParser::Parse(const std::string& current, const std::string& previousLine,
                                                            const std::string& separator) {
  using namespace sp;
  // Both are members, so a parser used for several lines must start each one afresh.
  result.clear();
  spliced = false;
  AppendResult append{&result};
  // Quoted pieces are appended whole, so a ';' inside them is no mark. The first ';' outside
  // quotes and comments consumes the rest unappended: "Move x ; // more" leaves "Move x " in
  // result.
  Rule line = *((quotedToEnd('"'))[append] | (quotedToEnd('\''))[append] | (str_p("//") >> *anychar_p) |
                (ch_p(';') >> *anychar_p)[SetFlag{&spliced, true}] | anychar_p[append]);
  const char* text = previousLine.c_str();
  parse(text, text + std::strlen(text), line);
  // Without a mark the collected text is dropped, and the current line goes back unchanged.
  if (!spliced) return {current, false};
  return {result + separator + current, true};
}

bool IsInComment(const char* text) { return runFlagGrammar<CCommentParser>(text); }
bool IsInStringLiteral(const char* text) { return runFlagGrammar<CStringLiteralParser>(text); }
bool IsInExpression(const char* text) { return runFlagGrammar<CExpressionParser>(text); }

}  // namespace impl
}  // namespace hintwise
