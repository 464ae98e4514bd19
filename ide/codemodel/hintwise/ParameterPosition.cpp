// The parameter-position parser: walks a declaration ("Function Foo Integer
// iA Returns Integer", "Procedure Set Foo ...", "Property Integer piX",
// "Foo(Integer iA, String sB) Returns Integer") and marks the parameters
// the call's argument covers.
#include <cstring>
#include <type_traits>

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include "hintwise/AuxiliaryParsers.h"

namespace hintwise {
namespace impl {

namespace sp = boost::spirit::classic;
typedef const char* Iter;
typedef sp::scanner<Iter> Scanner;
typedef sp::rule<Scanner> Rule;

namespace {

// The method name and each parameter: the first slots are passed over,
// then `span` parameters are covered.
struct ParameterPos {
  CParameterPositionParser* p;
  void operator()(Iter first, Iter last) const {
    if (!p->found) {
      // The method name takes the first slot, so index 0 starts with remaining at 1: the name
      // brings it to 0 and the first parameter is marked. With index 1 and count 2 the second and
      // third are covered. Index -2 starts at -1 and enters neither branch.
      if (p->remaining > 0) {
        --p->remaining;
      } else if (p->remaining == 0 && p->span > 0) {
        p->found = true;
        --p->span;
        p->begin = first;
        p->end = last;
      }
    } else if (p->span > 0) {
      --p->span;
      // Only the end moves, so the range includes the text between parameters; if fewer than span
      // follow, it ends at the last one matched.
      p->end = last;
    }
  }
};

// The "Returns" part, for index -2.
struct ReturnPos {
  CParameterPositionParser* p;
  void operator()(Iter first, Iter last) const {
    if (p->found || p->remaining != -1) return;
    p->found = true;
    p->begin = first;
    p->end = last;
  }
};

// A property's type and name, for index 0 or -2.
struct PropertyTypePos {
  CParameterPositionParser* p;
  void operator()(Iter first, Iter last) const {
    // No slot is counted off for a property, so remaining is still what Find set: 1 for index 0,
    // -1 for index -2. The count plays no part.
    if (p->found || (p->remaining != 1 && p->remaining != -1)) return;
    p->found = true;
    p->begin = first;
    p->end = last;
  }
};

}  // namespace

struct ParameterPositionRules {
  explicit ParameterPositionRules(CParameterPositionParser& p) {
    using namespace sp;
    // The input is lowered before it is compared, so the text passed here must be lower case.
    auto k = [](const char* text) { return as_lower_d[text]; };
    name = chset<>("a-zA-Z_@#$") >> *chset<>("a-zA-Z0-9_@#$.-");
    // Returns is refused as a type; otherwise "Returns Integer" would be read as one more
    // parameter and returnPart would never see it.
    type = (name - k("returns")) >> *(ch_p('[') >> *space_p >> ']');
    param = type >> +space_p >> !(k("byref") >> +space_p) >> name;
    paramInParens = type >> !(+space_p >> k("byref")) >> !(+space_p >> name);
    returnPart = (k("returns") >> +space_p >> type)[ReturnPos{&p}];
    // The difference refuses a name only if the keyword matches all of it: Function fails,
    // Functional passes.
    keywordName = name - (k("function") | k("procedure") | k("property"));

    // Actions run during the match, so marks remain even when the blank required after the last
    // parameter is not there.
    auto rest = name[ParameterPos{&p}] >> *(+space_p >> param[ParameterPos{&p}]) >> +space_p >> !returnPart;
    declaration = (k("function") >> +space_p >> rest) |
                  (k("procedure") >> +space_p >> !(k("set") >> +space_p) >> rest) |
                  (k("property") >> +space_p >> param[PropertyTypePos{&p}]) |
                  (keywordName[ParameterPos{&p}] >> *space_p >> '(' >>
                   !((*space_p >> paramInParens[ParameterPos{&p}]) % (*space_p >> ',')) >> *space_p >> ')' >>
                   *space_p >> !returnPart);
  }
  Rule declaration, name, type, param, paramInParens, returnPart, keywordName;
};

class ParameterPositionGrammar : public sp::grammar<ParameterPositionGrammar> {
 public:
  explicit ParameterPositionGrammar(CParameterPositionParser& p) : parser(p) {}
  CParameterPositionParser& parser;
  template <typename ScannerT>
  struct definition : ParameterPositionRules {
    static_assert(std::is_same_v<ScannerT, Scanner>, "the grammar parses plain character ranges only");
    explicit definition(const ParameterPositionGrammar& g) : ParameterPositionRules(g.parser) {}
    const Rule& start() const { return declaration; }
  };
};

// Defined after the grammar class, because destroying the grammar that Find creates needs the
// complete type.
CParameterPositionParser::CParameterPositionParser() = default;
CParameterPositionParser::~CParameterPositionParser() = default;

std::pair<int, int> CParameterPositionParser::Find(const char* text, int index, int count) {
  if (!grammar) grammar = std::make_unique<ParameterPositionGrammar>(*this);
  // For "Function Foo Integer iA Returns Integer", index 0 with count 1 gives {13, 23} and index
  // -2 gives {24, 39}, the end being exclusive. Index -1 covers the method name.
  remaining = index + 1;
  span = count;
  begin = end = nullptr;
  found = false;
  if (!text) return {-1, -1};
  // Whether the whole text matched is not looked at.
  sp::parse(text, text + std::strlen(text), *grammar);
  if (!found) return {-1, -1};
  return {static_cast<int>(begin - text), static_cast<int>(end - text)};
}

std::pair<int, int> FindParameterPosition(const std::string& text, int index, int count) {
  CParameterPositionParser parser;
  return parser.Find(text.c_str(), index, count);
}

}  // namespace impl
}  // namespace hintwise
