/*
 * Decides with one Spirit grammar, run over the whole text without a skipper, whether a typed
 * statement is a method head ready for completion.
 */
#include "complete/DeclarationGrammar.h"

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>

namespace codemere {

namespace sp = BOOST_SPIRIT_CLASSIC_NS;

bool IsMethodDeclarationHead(const std::string& text) {
  using namespace sp;
  const chset<> blank(" \t\n\r\v\f");
  const auto nameStart = range_p('a', 'z') | range_p('A', 'Z') | chset<>("_@#$");
  const auto namePart = nameStart | range_p('0', '9') | ch_p('.');
  const auto keyword = (as_lower_d["procedure"] >> !(+blank >> as_lower_d["set"])) | as_lower_d["function"];
  // Spirit does not backtrack into a repetition, so the name part must exclude blanks for the
  // final blank to match.
  const auto head = *blank >> keyword >> +blank >> !(as_lower_d["overloaded"] >> +blank) >> nameStart >>
                    *namePart >> blank >> end_p;
  const char* first = text.data();
  return parse(first, first + text.size(), head).full;
}

}  // namespace codemere
