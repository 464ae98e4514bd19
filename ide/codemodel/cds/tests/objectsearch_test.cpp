// Finding object declarations of a tree by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cds/Nodes.h"
#include "cds/ObjectSearch.h"

namespace {

using namespace cds;

// Appends, so children stand in the order of the calls, which decides what a depth-first search
// meets first.
template <class T>
T* Add(NonLeafNode& parent, const std::string& name) {
  auto n = std::make_unique<T>();
  n->name = name;
  return static_cast<T*>(parent.InsertChild(nullptr, std::move(n)));
}

TEST(ObjectSearch, DepthFirstThroughObjectsOnly) {
  DocumentNode root;
  ObjectNode* panel = Add<ObjectNode>(root, "oPanel");
  ObjectNode* button = Add<ObjectNode>(*panel, "oButton");
  ObjectNode* inner = Add<ObjectNode>(*button, "oShared");  // depth first: found before the later sibling
  ObjectNode* later = Add<ObjectNode>(root, "oShared");
  ProcedureNode* procedure = Add<ProcedureNode>(*panel, "DoIt");
  Add<ObjectNode>(*procedure, "oInProcedure");
  ClassNode* cls = Add<ClassNode>(root, "cView");
  Add<ObjectNode>(*cls, "oInClass");
  Add<VariableDeclarationNode>(root, "oLeaf");

  struct Case {
    const char* name;
    const Node* from;
    const ObjectNode* found;
  };
  // From root, oshared is found by way of oPanel and oButton, so the search stops at inner before
  // it gets to later. oPanel searched from panel gives null because the starting node is not a
  // candidate itself. An empty name or a null start finds nothing.
  const Case cases[] = {
      {"oPanel", &root, panel},       {"OBUTTON", &root, button},     {"oshared", &root, inner},
      {"oShared", panel, inner},      {"oShared", later, nullptr},    {"oPanel", panel, nullptr},
      {"oInProcedure", &root, nullptr}, {"oInClass", &root, nullptr}, {"oLeaf", &root, nullptr},
      {"", &root, nullptr},           {"oPanel", nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindObjectNode(c.name, c.from), c.found) << c.name;
  EXPECT_EQ(FindObjectNode("oShared", procedure), nullptr);  // a procedure is searched only when asked to
}

TEST(ObjectSearch, DeepNestingReachesTheInnermostObject) {
  DocumentNode root;
  NonLeafNode* at = &root;
  // Each object becomes the parent of the next, so the chain runs from o0 down to o1999 and at
  // ends on the innermost. The miss for o2000 has to go through all 2000 levels.
  for (int i = 0; i < 2000; ++i) at = Add<ObjectNode>(*at, "o" + std::to_string(i));
  EXPECT_EQ(FindObjectNode("o1999", &root), at);
  EXPECT_EQ(FindObjectNode("o2000", &root), nullptr);
}

}  // namespace
