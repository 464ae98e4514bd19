// The metadata-tag grammar of the completion context parser: the context
// inside a tag set ("{ Visibility = Public ClassType = ..."). Only the last,
// unfinished pair decides the code: a known tag whose "=" has been typed
// asks for its values, a tag name being typed asks for the tag names, and
// complete pairs followed by a blank are passed over.
#pragma once
#include <type_traits>

#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

struct MetadataRules {
  explicit MetadataRules(CHintwiseParser& p);
  MetadataRules(const MetadataRules&) = delete;
  MetadataRules& operator=(const MetadataRules&) = delete;

  CHintwiseParser& parser;
  Rule metadataStart, tagList, tagName, tagValue;
  // One rule per known tag, in the order they are tried.
  Rule knownTags[18];
};

// The known tags with the code the "=" after them sets, in trial order.
struct KnownMetaTag {
  const char* name;
  int code;
};
extern const KnownMetaTag KNOWN_META_TAGS[18];

class MetadataGrammar : public sp::grammar<MetadataGrammar> {
 public:
  explicit MetadataGrammar(CHintwiseParser& p) : parser(p) {}
  CHintwiseParser& parser;

  template <typename ScannerT>
  struct definition : MetadataRules {
    static_assert(std::is_same_v<ScannerT, Scanner>, "the grammar parses plain character ranges only");
    explicit definition(const MetadataGrammar& g) : MetadataRules(g.parser) {}
    const Rule& start() const { return metadataStart; }
  };
};

}  // namespace impl
}  // namespace hintwise
