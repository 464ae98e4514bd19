#include "cds/ObjectSearch.h"

#include <vector>

#include "utils/stricmpless.h"

namespace cds {

// An explicit stack: a deep nesting of objects cannot exhaust the call stack.
ObjectNode* FindObjectNode(const std::string& name, const Node* node) {
  auto* start = dynamic_cast<const NonLeafNode*>(node);
  if (!start) return nullptr;
  std::vector<const Node*> pending;  // the next child to look at, per level
  pending.push_back(start->firstChild.get());
  while (!pending.empty()) {
    const Node* child = pending.back();
    if (!child) {
      pending.pop_back();
      continue;
    }
    pending.back() = child->nextSibling.get();
    if (child->GetNodeType() != cdsNodeType_Object) continue;
    auto* object = const_cast<ObjectNode*>(static_cast<const ObjectNode*>(child));
    if (utils::striequal(object->name, name)) return object;
    pending.push_back(object->firstChild.get());
  }
  return nullptr;
}

}  // namespace cds
