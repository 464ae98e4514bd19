// The variable reference grammar.
#include "hintwise/CVariableReferenceParser.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_symbols.hpp>

#include "hintwise/CHintwiseParser.h"
#include "hintwise/ExprTokenGrammar.h"
#include "utils/StringCase.h"

namespace hintwise {

namespace sp = boost::spirit::classic;
typedef const char* Iter;
typedef sp::scanner<Iter> Scanner;
typedef sp::rule<Scanner> Rule;

// Lower-cased names to their position in `names` (the candidates' keys).
class VariableSymbols : public sp::symbols<std::size_t> {
 public:
  std::vector<std::string> names;
};

namespace {

// A candidate name, longest match in lower case: it becomes `current`.
struct VariableName {
  typedef sp::nil_t result_t;
  CVariableReferenceParser* p;
  std::ptrdiff_t operator()(const Scanner& scan, result_t&) const {
    auto m = sp::as_lower_d[*p->symbols].parse(scan);
    if (!m) return -1;
    // VariableReferenceFunctor: the candidate matched.
    p->current = p->result.at(p->symbols->names.at(m.value()));
    return m.length();
  }
};

// A closed pair of brackets takes one dimension of `current`.
struct ArrayIndexerFunctor {
  CVariableReferenceParser* p;
  void operator()(Iter, Iter) const {
    p->found = true;
    std::vector<std::string>& dims = p->current.dataType.arrayDims;
    if (dims.empty()) throw std::runtime_error("unexpected array indexer");
    dims.erase(dims.begin());
  }
};

// A period: the members of the struct `current` is of.
struct StructReferenceFunctor {
  CVariableReferenceParser* p;
  void operator()(char) const {
    p->found = true;
    if (!p->current.dataType.arrayDims.empty()) throw std::runtime_error("missing array indexer");
    cmd::CVMXCodeMetadataDatabase& db = p->metadata->GetDatabase();
    const std::string* file = p->metadata->GetAttachedFileName();
    db.Synchronize(file);
    const cmd::Scope* scope = file ? db.GetFileDependencies(*file, false) : nullptr;
    const std::string& type = p->current.dataType.name;
    cmd::StructMetadata* record = (file && !scope) ? nullptr : db.FindStruct(type, scope);
    if (!record) throw std::runtime_error("Struct not found: " + type);
    VariableMap members(record->members.begin(), record->members.end());
    p->result = std::move(members);
    p->RebuildSymbols();
  }
};

struct BadVariableReferenceFunctor {
  CVariableReferenceParser* p;
  void operator()(char) const { p->result.clear(); }
};

// The reference again after a member's period, refused past the nesting
// limit so a long chain of members cannot exhaust the stack.
struct NestedReference {
  typedef sp::nil_t result_t;
  CVariableReferenceParser* p;
  const Rule* reference;
  std::ptrdiff_t operator()(const Scanner& scan, result_t&) const {
    if (p->depth >= impl::HINTWISE_NESTING_LIMIT) return -1;
    ++p->depth;
    std::ptrdiff_t length = reference->parse(scan).length();
    --p->depth;
    return length;
  }
};

}  // namespace

CVariableReferenceParser::CVariableReferenceParser(cmd::CodeMetadataView* metadata) : metadata(metadata) {}
CVariableReferenceParser::~CVariableReferenceParser() = default;

void CVariableReferenceParser::RebuildSymbols() {
  auto table = std::make_unique<VariableSymbols>();
  for (const auto& [name, info] : result) {
    const std::string lower = utils::ToLower(name);
    if (lower.empty() || sp::find(*table, lower.c_str())) continue;
    table->add(lower.c_str(), table->names.size());
    table->names.push_back(name);
  }
  symbols = std::move(table);
}

const VariableMap& CVariableReferenceParser::Parse(const char* text, const VariableMap& variables) {
  using namespace sp;
  if (&variables != &result) result = variables;
  found = false;
  depth = 0;
  RebuildSymbols();
  if (!text) return result;
  ExprTokenGrammar exprToken;
  Rule reference;
  auto indexer = (ch_p('[') >> *(exprToken - ']') >> ']')[ArrayIndexerFunctor{this}];
  reference = (functor_parser<VariableName>(VariableName{this}) >> *(*space_p >> indexer) >>
               !(*space_p >> ch_p('.')[StructReferenceFunctor{this}] >>
                 !functor_parser<NestedReference>(NestedReference{this, &reference}))) |
              (*chset<>("a-zA-Z0-9_@#$.") >> space_p[BadVariableReferenceFunctor{this}]);
  // Whether the whole text matched is not looked at.
  parse(text, text + std::strlen(text), reference);
  return result;
}

}  // namespace hintwise
