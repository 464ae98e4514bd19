// The parameters and local variables of the method being edited, which the
// metadata database does not know, read from the connected tree.
#include <exception>
#include <stdexcept>

#include "cmd/DataType.h"
#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"
#include "utils/stricmpless.h"

namespace codemere {

namespace {

// Under its name, replacing an entry of the same name in any case.
void Store(LocalSymbolMap& symbols, cmd::VariableInfo record) {
  symbols.erase(record.name);
  std::string name = record.name;
  symbols.emplace(std::move(name), std::move(record));
}

cmd::VariableInfo Symbol(std::int32_t line, const std::string& name, const cmd::DataType& type) {
  cmd::VariableInfo record;
  record.line = line;
  record.name = name;
  record.dataType = type;
  return record;
}

}  // namespace

LocalSymbolMap CodeComplete::GetLocalSymbols() {
  LocalSymbolMap symbols;
  const cds::Node* method = GetCaretNode();
  while (method && method->GetNodeType() != cds::cdsNodeType_Procedure &&
         method->GetNodeType() != cds::cdsNodeType_Function)
    method = method->parent;
  if (!method) return symbols;

  cds::CLineDataMap* lines = nullptr;
  if (cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure)) lines = document->LineMap();
  auto lineOf = [lines](std::int32_t id) {
    const std::int32_t line = lines && id ? lines->FindLine(id) : 0;
    return line < 0 ? 0 : line;
  };

  const std::vector<cmd::Parameter>& parameters =
      method->GetNodeType() == cds::cdsNodeType_Function
          ? static_cast<const cds::FunctionNode*>(method)->parameters
          : static_cast<const cds::ProcedureNode*>(method)->parameters;
  const std::int32_t methodLine = lineOf(method->startLineId);
  for (const cmd::Parameter& p : parameters) Store(symbols, Symbol(methodLine, p.name, p.parameterType));

  // Only the method's own statements: a declaration nested in a block of
  // its body is not a child of the method node.
  for (const cds::Node* child = static_cast<const cds::NonLeafNode*>(method)->firstChild.get(); child;
       child = child->nextSibling.get()) {
    if (child->GetNodeType() != cds::cdsNodeType_VariableDeclaration) continue;
    auto* declaration = static_cast<const cds::VariableDeclarationNode*>(child);
    const std::int32_t line = lineOf(declaration->startLineId);
    for (const std::string& name : declaration->variableNames)
      Store(symbols, Symbol(line, name, declaration->dataType));
  }
  return symbols;
}

void CodeComplete::FindLocalDefinitions(std::vector<hintwise::SymbolLocation>& locations, ICodeMetadata* metadata,
                                        const std::string& word) {
  const LocalSymbolMap symbols = GetLocalSymbols();
  auto found = symbols.find(word);
  if (found == symbols.end()) return;
  const cmd::VariableInfo& symbol = found->second;

  const std::string file = DocumentFileKey(metadata);

  hintwise::SymbolLocation& location = locations.emplace_back();
  location.kind = hintwise::SymbolLocation::kVariable;
  location.file = file;
  location.line = symbol.line;
  location.description = cmd::FormatDataType(symbol.dataType) + " " + symbol.name;
}

}  // namespace codemere
