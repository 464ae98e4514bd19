// The core of the statement grammar: the start rule, names, operands,
// strings, bar constants and variable references.
#include <cctype>
#include <vector>

#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {
namespace {
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// The characters of "a-zA-Z_@#$" and "a-zA-Z0-9_@#$".
bool nameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '#' || c == '$';
}
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// A variable reference with its chain of indexers and members ("a[1][2].b.c[")
// matched by a loop over an explicit stack rather than a recursion per link,
// so that a long chain on one line cannot exhaust the stack. The actions run
// in the grammar's order: a link's action after its own match runs when the
// rest of the chain it opened has matched, innermost first. The only
// recursion left is an indexer's expression, bounded by the nesting limit.
struct ReferenceChain {
  typedef sp::nil_t result_t;
  StatementRules* r;

  // Links whose end is still to come.
  enum Pending : uint8_t {
    MEMBER_OF_NAME,      // memberAccess after a name: autoList on at its end
    MEMBER_OF_INDEXER,   // memberAccess after an indexer: code 2 with autoList at its end
    INDEXER_OF_INDEXER,  // an indexer after an indexer: then the outer one's member
  };
  enum Step { AFTER_NAME, AFTER_PERIOD, INDEXER_TAIL, INDEXER_MEMBER, LINK_DONE };

  static void skipBlanks(Iter& at, Iter end) {
    while (at != end && blank(*at)) ++at;
  }
  static bool name(Iter& at, Iter end) {
    if (at == end || !nameStart(*at)) return false;
    for (++at; at != end && nameChar(*at);) ++at;
    return true;
  }
  // "[" blanks, an optional expression, then the end of the text or "]".
  template <typename ScannerT>
  bool indexer(const ScannerT& scan) const {
    Iter& at = scan.first;
    Iter end = scan.last, open = at;
    if (at == end || *at != '[') return false;
    ++at;
    skipBlanks(at, end);
    r->set(6)(open, at);
    Iter body = at;
    if (!r->expressionBody.parse(scan)) at = body;
    if (at == end) {
      ParserSetBrokenVariableRef{&r->parser}(at, at);
      return true;
    }
    if (*at != ']') return false;
    ++at;
    r->clear()(at - 1, at);
    return true;
  }

  template <typename ScannerT>
  std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const {
    Iter& at = scan.first;
    const Iter begin = at, end = scan.last;
    if (!name(at, end)) return -1;
    std::vector<uint8_t> pending;
    Step step = AFTER_NAME;
    for (;;) {
      switch (step) {
        case AFTER_NAME: {   // !(blanks (arrayIndexer | memberAccess))
          Iter before = at;
          skipBlanks(at, end);
          Iter link = at;
          if (indexer(scan)) {
            step = INDEXER_TAIL;
            break;
          }
          at = link;
          if (at != end && *at == '.') {
            ++at;
            pending.push_back(MEMBER_OF_NAME);
            step = AFTER_PERIOD;
            break;
          }
          at = before;
          step = LINK_DONE;
          break;
        }
        case AFTER_PERIOD:   // "." !variableReference
          step = name(at, end) ? AFTER_NAME : LINK_DONE;
          break;
        case INDEXER_TAIL: {   // !(blanks arrayIndexer)
          Iter before = at;
          skipBlanks(at, end);
          if (indexer(scan)) {
            pending.push_back(INDEXER_OF_INDEXER);
            break;
          }
          at = before;
          step = INDEXER_MEMBER;
          break;
        }
        case INDEXER_MEMBER: {   // !(blanks memberAccess)
          Iter before = at;
          skipBlanks(at, end);
          if (at != end && *at == '.') {
            ++at;
            pending.push_back(MEMBER_OF_INDEXER);
            step = AFTER_PERIOD;
            break;
          }
          at = before;
          step = LINK_DONE;
          break;
        }
        case LINK_DONE:
          if (pending.empty()) return at - begin;
          switch (pending.back()) {
            case MEMBER_OF_NAME: ParserEnableAutoList{&r->parser, true}(at, at); break;
            case MEMBER_OF_INDEXER: r->set(2, true, true)(at, at); break;
            case INDEXER_OF_INDEXER: step = INDEXER_MEMBER; break;
          }
          pending.pop_back();
          break;
      }
    }
  }
};
}  // namespace

StatementRules::StatementRules(CHintwiseParser& p) : parser(p) {
  BuildCoreRules(*this);
  BuildExpressionRules(*this);
  BuildCalculationRules(*this);
  BuildFlowRules(*this);
  BuildMessageRules(*this);
  BuildSystemRules(*this);
  BuildChannelRules(*this);
  BuildReportRules(*this);
  BuildDeclarationRules(*this);
  BuildDatabaseRules(*this);
}

void BuildCoreRules(StatementRules& r) {
  using namespace sp;

  // An empty line or a first word still being typed asks for the command
  // list with the data types.
  r.startRule = (*space_p >> r.statement) | (*space_p >> !r.word >> end_p[r.set(29)]);

  // Each family fills its group rule in a file of its own.
  r.statement = r.declarationStatements | r.calculationStatements | r.flowStatements | r.messageStatements |
                r.databaseStatements | r.channelStatements | r.systemStatements | r.reportStatements;

  r.word = nameFirst() >> *nameRest();

  r.valueText = (ch_p('"') >> (*(anychar_p - '"'))[r.setValue()] >> (ch_p('"') | end_p)) |
                (ch_p('\'') >> (*(anychar_p - '\''))[r.setValue()] >> (ch_p('\'') | end_p)) |
                (+(anychar_p - space_p))[r.setValue()];

  r.operand = r.variableReference[r.setValue()] | real_p[r.clear()] | r.stringLiteral | r.barConstant |
              r.parenthesizedExpression;

  // Closed on the line; the opening quote clears the context.
  r.stringLiteral = (ch_p('"')[r.clear()] >> *(anychar_p - '"' - '\n') >> '"') |
                    (ch_p('\'')[r.clear()] >> *(anychar_p - '\'' - '\n') >> '\'');

  r.barConstant = ch_p('|')[r.clear()] >> *graph_p;

  // variableReference = a name, then optionally any blanks and either
  // arrayIndexer, or memberAccess (autoList on when it has matched);
  // arrayIndexer = ("[" blanks)[code 6] !expressionBody (end[broken] | "]"[clear]),
  //   then optionally blanks and arrayIndexer, then optionally blanks and
  //   memberAccess[code 2, autoList];
  // memberAccess = "." !variableReference.
  // Matched by one loop (ReferenceChain below), not by a recursion per link.
  r.variableReference = functor_parser<ReferenceChain>(ReferenceChain{&r});
}

}  // namespace impl
}  // namespace hintwise
