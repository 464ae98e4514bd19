// Finding an object declaration of the tree by its name.
#pragma once
#include <string>

#include "cds/Nodes.h"

namespace cds {

// The first object node, depth first in source order, among the node's
// children and the children of the object nodes below them, whose name
// equals `name` without regard to case; null when none does. Only object
// nodes are searched: an object declared in a procedure or a class is not
// found.
ObjectNode* FindObjectNode(const std::string& name, const Node* node);

}  // namespace cds
