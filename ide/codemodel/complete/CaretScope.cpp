// Where the caret stands in the connected tree: its node, whether that lies
// in a class or object, and the tree's object declarations by name.
#include <exception>

#include "cds/ObjectSearch.h"
#include "complete/CodeComplete.h"
#include "complete/EditorText.h"

namespace codemere {

cds::Node* CodeComplete::GetCaretNode() {
  EditorSelection selection(m_editor);
  if (!selection.Valid()) return nullptr;
  try {
    cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure);
    return document ? document->GetNodeFromLine(selection.Line()) : nullptr;
  } catch (const std::exception&) {
    // A line id whose node is gone: the tree no longer matches the text.
    return nullptr;
  }
}

bool CodeComplete::IsCaretInClassOrObject() {
  for (const cds::Node* node = GetCaretNode(); node; node = node->parent) {
    const cds::cdsNodeType kind = node->GetNodeType();
    if (kind == cds::cdsNodeType_Object || kind == cds::cdsNodeType_Class) return true;
  }
  return false;
}

cds::ObjectNode* CodeComplete::FindDocumentObject(const std::string& name) {
  cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure);
  return document ? cds::FindObjectNode(name, document->Root()) : nullptr;
}

}  // namespace codemere
