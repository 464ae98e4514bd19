// The table reference grammar.
#include "hintwise/CTableReferenceParser.h"

#include <cstring>
#include <stdexcept>

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_symbols.hpp>

#include "cmd/MetadataQuery.h"
#include "utils/StringCase.h"

namespace hintwise {

namespace sp = boost::spirit::classic;
typedef const char* Iter;
// No skipper is given, so blanks reach the grammar, which relies on matching them itself.
typedef sp::scanner<Iter> Scanner;
typedef sp::rule<Scanner> Rule;

// Lower-cased names to their position in the candidate list.
class TableSymbols : public sp::symbols<std::size_t> {};

namespace {

// A table name of the current search table, longest match, in lower case.
struct TableName {
  typedef sp::nil_t result_t;
  CTableReferenceParser* p;
  // Returns the matched length, or -1 for no match, as functor_parser expects. The input is
  // lowered for the lookup, so the symbols must be stored in lower case.
  std::ptrdiff_t operator()(const Scanner& scan, result_t&) const {
    auto m = sp::as_lower_d[*p->symbols].parse(scan);
    if (!m) return -1;
    p->currentTable = m.value();
    return m.length();
  }
};

// The period after a table name: the table's columns.
struct TableReferenceFunctor {
  CTableReferenceParser* p;
  void operator()(char) const {
    // At the period, result still holds the candidate tables, so currentTable is a valid index;
    // the name is copied before result is replaced by the columns.
    const std::string table = p->result.at(p->currentTable);
    cmd::CNameListQuery query(p->metadata->GetDatabase(), p->metadata->GetAttachedFileName(), true);
    std::vector<std::string>* columns = query.database.FindTable(table, query.GetScope());
    if (!columns) throw std::runtime_error("Table not found: " + table);
    p->result = *columns;
    p->result.push_back("File_Number");
    p->found = true;
  }
};

// A blank that ends a reference: nothing to offer.
struct BadTableReferenceFunctor {
  CTableReferenceParser* p;
  void operator()(char) const { p->result.clear(); }
};

}  // namespace

CTableReferenceParser::CTableReferenceParser(cmd::CodeMetadataView* metadata) : metadata(metadata) {}
CTableReferenceParser::~CTableReferenceParser() = default;

const std::vector<std::string>& CTableReferenceParser::Parse(const char* text, const std::vector<std::string>& tables) {
  using namespace sp;
  result = tables;
  found = false;
  symbols = std::make_unique<TableSymbols>();
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::string lower = utils::ToLower(result[i]);
    // Of names that differ only in case the first keeps its position: "Orders" and "ORDERS" both
    // lead to the former.
    if (!lower.empty() && !find(*symbols, lower.c_str())) symbols->add(lower.c_str(), i);
  }
  if (!text) return result;
  chset<> word("a-zA-Z0-9_@#$");
  // "orders.na" offers the columns of orders. "ord" matches no table and has no closing blank, so
  // the tables stay; "ord " clears the list.
  Rule reference = (functor_parser<TableName>(TableName{this}) >>
                    !((ch_p('.')[TableReferenceFunctor{this}] >> *word) | space_p[BadTableReferenceFunctor{this}])) |
                   (*(word | '.') >> space_p[BadTableReferenceFunctor{this}]);
  const char* end = text + std::strlen(text);
  // Text left over after a column, as in "orders.na+", clears the columns; without a period
  // reached, the list stays as it is.
  if (!parse(text, end, reference).full && found) result.clear();
  return result;
}

}  // namespace hintwise
