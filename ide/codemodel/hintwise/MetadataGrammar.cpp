// The rules of the metadata-tag grammar.
#include "hintwise/MetadataGrammar.h"

namespace hintwise {
namespace impl {

const KnownMetaTag KNOWN_META_TAGS[18] = {
    {"classtype", 39},     {"classlibrary", 40},  {"columnbased", 45}, {"componenttype", 43},
    {"compositeclass", 7}, {"dataaware", 45},     {"databindable", 45}, {"ddclass", 45},
    {"ddohost", 45},       {"designerclass", 44}, {"designtime", 45},  {"foldedproperty", 45},
    {"ignoreerror", 45},   {"methodtype", 42},    {"nodoc", 45},       {"obsolete", 45},
    {"published", 45},     {"visibility", 41},
};

MetadataRules::MetadataRules(CHintwiseParser& p) : parser(p) {
  using namespace sp;
  auto set = [&](int code, bool autoList) { return ParserSetAction{&parser, code, autoList, true}; };

  tagName = nameFirst() >> *nameRest();

  tagValue = tagName | (ch_p('"') >> *(anychar_p - '"') >> '"') | (ch_p('\'') >> *(anychar_p - '\'') >> '\'') |
             (real_p >> !(*space_p >> ',' >> *space_p >> real_p));

  // The caret is in the tag's value: nothing but a partial name after "=".
  for (int i = 0; i < 18; ++i)
    knownTags[i] = as_lower_d[KNOWN_META_TAGS[i].name] >> *space_p >> ch_p('=')[set(KNOWN_META_TAGS[i].code, true)] >>
                   *space_p >> !tagName >> end_p;
  auto anyKnown = knownTags[0] | knownTags[1] | knownTags[2] | knownTags[3] | knownTags[4] | knownTags[5] |
                  knownTags[6] | knownTags[7] | knownTags[8] | knownTags[9] | knownTags[10] | knownTags[11] |
                  knownTags[12] | knownTags[13] | knownTags[14] | knownTags[15] | knownTags[16] | knownTags[17];
  auto last = anyKnown | (tagName >> end_p[set(38, false)]);
  auto pair = tagName >> *space_p >> (str_p("+=") | ch_p('=')) >> *space_p >> tagValue >> +space_p;

  // The list of pairs is read in a loop, not by recursion, so a long line
  // cannot exhaust the stack: at each pair the last-pair alternatives are
  // tried first (their actions fire as in a descent), and a complete pair
  // followed by blanks is passed over.
  tagList = *(~eps_p(last) >> pair) >> last;

  metadataStart = *space_p >> !(ch_p('{') >> *space_p) >> tagList;
}

}  // namespace impl
}  // namespace hintwise
