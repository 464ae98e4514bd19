// The walks of the edited tree that count what the user has just typed
// before the database has seen it: the names of its object declarations
// and the declarations of a word. Both visit a node's children in source
// order and descend only into objects: what a class, a method or any other
// block declares is never reached.
#include <exception>
#include <stdexcept>

#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"
#include "utils/stricmpless.h"

namespace codemere {

namespace {

void CollectObjectNames(const cds::Node& parent, cmd::NameSet& names) {
  auto* block = dynamic_cast<const cds::NonLeafNode*>(&parent);
  if (!block) return;
  for (const cds::Node* child = block->firstChild.get(); child; child = child->nextSibling.get()) {
    if (child->GetNodeType() != cds::cdsNodeType_Object) continue;
    names.insert(child->name);
    CollectObjectNames(*child, names);
  }
}

}  // namespace

cmd::NameSet CodeComplete::GetDocumentObjectNames() {
  cmd::NameSet names;
  cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure);
  if (document && document->Root()) CollectObjectNames(*document->Root(), names);
  return names;
}

// The edited file as the database names it (relative to the search
// directory that holds it); empty when it cannot be resolved.
std::string CodeComplete::DocumentFileKey(ICodeMetadata* metadata) {
  try {
    BSTR name = nullptr;
    if (!m_codeDataStructure || FAILED(m_codeDataStructure->get_FileName(&name)) || !name)
      throw std::runtime_error("no file");
    const std::string path = utils::ToString(name);
    SysFreeString(name);
    ComRef<IUnknown> holder;
    cmd::CodeMetadataView* view = CodeMetadataViewOf(metadata, holder.put());
    if (!view) throw std::runtime_error("no metadata");
    return view->GetDatabase().GetFullPath(path).second;
  } catch (const std::exception&) {
    return std::string();
  }
}

void CodeComplete::FindDocumentDefinitions(std::vector<hintwise::SymbolLocation>& locations, ICodeMetadata* metadata,
                                           const std::string& word, cds::CDocument& document,
                                           const cds::Node& start) {
  auto* parent = dynamic_cast<const cds::NonLeafNode*>(&start);
  if (!parent) return;
  const bool inObject = start.GetNodeType() == cds::cdsNodeType_Object;
  auto add = [&](const cds::Node& node, hintwise::SymbolLocation::Kind kind, std::string description) {
    hintwise::SymbolLocation& location = locations.emplace_back();
    location.kind = kind;
    location.file = DocumentFileKey(metadata);
    cds::CLineDataMap* lines = document.LineMap();
    const std::int32_t line = lines && node.startLineId ? lines->FindLine(node.startLineId) : 0;
    location.line = line < 0 ? 0 : line;
    location.description = std::move(description);
  };
  for (const cds::Node* child = parent->firstChild.get(); child; child = child->nextSibling.get()) {
    const cds::cdsNodeType kind = child->GetNodeType();
    if (kind == cds::cdsNodeType_Object) {
      if (utils::striequal(child->name, word)) add(*child, hintwise::SymbolLocation::kObject, "Object " + child->name);
      FindDocumentDefinitions(locations, metadata, word, document, *child);
      continue;
    }
    std::string description;
    if (kind == cds::cdsNodeType_Procedure)
      description = static_cast<const cds::ProcedureNode*>(child)->procedureSet ? "Procedure Set " : "Procedure ";
    else if (kind == cds::cdsNodeType_Function)
      description = "Function ";
    else if (kind == cds::cdsNodeType_Property)
      description = "Property ";
    else
      continue;
    if (!utils::striequal(child->name, word)) continue;
    description += child->name;
    if (inObject) description += " in object " + start.name;
    add(*child, hintwise::SymbolLocation::kMethod, std::move(description));
  }
}

}  // namespace codemere
