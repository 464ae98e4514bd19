/*
 * Checks the syntax tree's child lists, kind table, tag sets and resource blocks. Small trees are
 * built through Add, which hands a new node to InsertChild and keeps a plain pointer to it. They
 * are read back through ChildNames, which checks the parent, sibling and last-child links while it
 * collects names, so comparing names also shows that a list is still linked correctly in both
 * directions. ProbeNode makes destruction visible by writing to a log that the test owns, which
 * must therefore outlive the tree.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cds/Nodes.h"

namespace {

using namespace cds;

// A leaf that writes its name into a log when it is destroyed.
class ProbeNode final : public Node {
 public:
  ProbeNode(std::vector<std::string>* log, std::string n) : log(log) { name = std::move(n); }
  ~ProbeNode() override {
    // A null log turns the recording off.
    if (log) log->push_back(name);
  }
  // Borrows a kind that the table below lists as having no children.
  cdsNodeType GetNodeType() const override { return cdsNodeType_EntryItem; }
  std::vector<std::string>* log;
};

// The links are checked with EXPECT, which does not stop the test, so the names still come back
// after a broken link.
std::vector<std::string> ChildNames(const NonLeafNode& list) {
  std::vector<std::string> names;
  const Node* prev = nullptr;
  for (const Node* c = list.firstChild.get(); c; c = c->nextSibling.get()) {
    EXPECT_EQ(c->parent, &list);
    EXPECT_EQ(c->previousSibling, prev);
    names.push_back(c->name);
    prev = c;
  }
  // prev is now the last node visited, or null for an empty list, so an empty list must also have
  // a null lastChild.
  EXPECT_EQ(list.lastChild, prev);
  return names;
}

// Leaving out before appends the node. The parent owns it, so the returned pointer is good only
// while the node is alive.
template <class T>
T* Add(NonLeafNode& parent, const std::string& name, Node* before = nullptr) {
  auto n = std::make_unique<T>();
  n->name = name;
  return static_cast<T*>(parent.InsertChild(before, std::move(n)));
}

// Pins the numeric values because the kinds are also combined as bits in masks.
TEST(Nodes, KindValuesNamesAndBases) {
  struct Kind {
    std::unique_ptr<Node> node;
    cdsNodeType value;
    const char* name;
    bool hasChildren;
  };
  // Rows stand in ascending order of value, which the running expected value in the loop depends
  // on. A new kind has to go in at its place and raise the count below.
  Kind kinds[] = {
      {std::make_unique<DocumentNode>(), cdsNodeType_Document, "Document", true},
      {std::make_unique<ClassNode>(), cdsNodeType_Class, "Class", true},
      {std::make_unique<ObjectNode>(), cdsNodeType_Object, "Object", true},
      {std::make_unique<FunctionNode>(), cdsNodeType_Function, "Function", true},
      {std::make_unique<ProcedureNode>(), cdsNodeType_Procedure, "Procedure", true},
      {std::make_unique<SetNode>(), cdsNodeType_Set, "Set", false},
      {std::make_unique<UseNode>(), cdsNodeType_Use, "Use", false},
      {std::make_unique<IncludeNode>(), cdsNodeType_Include, "Include", false},
      {std::make_unique<MetaTagSetNode>(), cdsNodeType_MetaTagSet, "MetaTagSet", false},
      {std::make_unique<PropertyNode>(), cdsNodeType_Property, "Property", false},
      {std::make_unique<ImportClassProtocolNode>(), cdsNodeType_ImportClassProtocol, "ImportClassProtocol", false},
      {std::make_unique<ActiveXResourceNode>(), cdsNodeType_ActiveXResource, "ActiveXResource", false},
      {std::make_unique<EntryItemNode>(), cdsNodeType_EntryItem, "EntryItem", false},
      {std::make_unique<EntryItemListNode>(), cdsNodeType_EntryItemList, "EntryItemList", true},
      {std::make_unique<VariableDeclarationNode>(), cdsNodeType_VariableDeclaration, "VariableDeclaration", false},
      {std::make_unique<StructDeclarationNode>(), cdsNodeType_StructDeclaration, "StructDeclaration", true},
      {std::make_unique<OpenNode>(), cdsNodeType_Open, "Open", false},
      {std::make_unique<DeclareDataFileNode>(), cdsNodeType_DeclareDataFile, "DeclareDataFile", false},
      {std::make_unique<ReplaceNode>(), cdsNodeType_Replace, "Replace", false},
      {std::make_unique<DefineNode>(), cdsNodeType_Define, "Define", false},
      {std::make_unique<ExternalFunctionNode>(), cdsNodeType_ExternalFunction, "ExternalFunction", false},
      {std::make_unique<MenuItemNode>(), cdsNodeType_MenuItem, "MenuItem", false},
      {std::make_unique<MenuNode>(), cdsNodeType_Menu, "Menu", true},
  };
  ASSERT_EQ(std::size(kinds), 23u);
  // Document is 0 and each later kind is a single bit: 0, 1, 2, 4 and so on, up to 2097152 for
  // Menu in the 23rd row.
  std::int32_t expected = 0;
  for (auto& k : kinds) {
    EXPECT_EQ(k.node->GetNodeType(), k.value) << k.name;
    EXPECT_EQ(k.value, expected) << k.name;
    EXPECT_STREQ(NodeKindName(k.value), k.name);
    EXPECT_EQ(dynamic_cast<NonLeafNode*>(k.node.get()) != nullptr, k.hasChildren) << k.name;
    expected = expected == 0 ? 1 : expected * 2;
  }
  // 3 has two bits set, so it is no single kind and has no name.
  EXPECT_EQ(NodeKindName(static_cast<cdsNodeType>(3)), nullptr);
}

TEST(Nodes, HandlesAreDistinctNonZeroAndNeverReused) {
  std::set<NodeHandle> seen;
  NodeHandle last = 0;
  for (int i = 0; i < 100; ++i) {
    auto n = std::make_unique<UseNode>();  // freed each round: the address comes back, the handle does not
    EXPECT_NE(n->handle(), 0u);
    // Handles must rise from node to node, which is stricter than being distinct.
    EXPECT_GT(n->handle(), last);
    last = n->handle();
    EXPECT_TRUE(seen.insert(n->handle()).second);
  }
}

TEST(Nodes, InsertChildPlacesNodes) {
  DocumentNode root;
  Node* b = Add<UseNode>(root, "b");  // empty list: first and last
  EXPECT_EQ(root.firstChild.get(), b);
  EXPECT_EQ(root.lastChild, b);
  Add<UseNode>(root, "a", b);  // before the first child: new first
  Add<UseNode>(root, "d");
  Node* d = root.lastChild;
  Add<UseNode>(root, "c", d);  // in the middle
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c", "d"}));

  DocumentNode other;
  // b belongs to root, so it cannot mark a place in the list of other. The call must throw and
  // leave other empty.
  EXPECT_THROW(other.InsertChild(b, std::make_unique<UseNode>()), std::logic_error);
  EXPECT_EQ(other.firstChild, nullptr);
}

TEST(Nodes, ListIsDestroyedLastToFirstWithoutDeepRecursion) {
  // Declared outside the block so that it is still there when the probes write to it.
  std::vector<std::string> log;
  {
    DocumentNode root;
    for (const char* n : {"1", "2", "3"}) root.InsertChild(nullptr, std::make_unique<ProbeNode>(&log, n));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"3", "2", "1"}));

  // A long list would overflow the stack if siblings destroyed each other.
  auto root = std::make_unique<DocumentNode>();
  auto* cls = Add<ClassNode>(*root, "c");
  // All 50000 nodes are siblings in one list, so recursion from sibling to sibling would go 50000
  // calls deep, while recursion from parent to child stays at a few levels.
  for (int i = 0; i < 50000; ++i) cls->InsertChild(nullptr, std::make_unique<UseNode>());
  root.reset();
  // Getting here is the check: a stack overflow would have ended the process.
  SUCCEED();
}

TEST(Nodes, RelocateMovesOrDestroys) {
  // Declared before root and so destroyed after it: y and z are still in the tree when the test
  // ends and write to this log.
  std::vector<std::string> log;
  DocumentNode root;
  auto* a = Add<ClassNode>(root, "A");
  auto* b = Add<ClassNode>(root, "B");
  Node* x = a->InsertChild(nullptr, std::make_unique<ProbeNode>(&log, "x"));
  Node* y = a->InsertChild(nullptr, std::make_unique<ProbeNode>(&log, "y"));
  Node* z = a->InsertChild(nullptr, std::make_unique<ProbeNode>(&log, "z"));

  y->Relocate(b, nullptr);  // out of the middle
  EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(ChildNames(*b), (std::vector<std::string>{"y"}));
  // Taking out z has to move the lastChild of a back to x, which ChildNames checks.
  z->Relocate(b, y);  // the last child, in front of another
  EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"x"}));
  EXPECT_EQ(ChildNames(*b), (std::vector<std::string>{"z", "y"}));
  // A move hands over the same node, so no destructor may have run yet.
  EXPECT_TRUE(log.empty());

  x->Relocate(nullptr, nullptr);  // destroyed
  EXPECT_EQ(log, (std::vector<std::string>{"x"}));
  // x was the one child left in a, so both ends of the list must become null.
  EXPECT_EQ(a->firstChild, nullptr);
  EXPECT_EQ(a->lastChild, nullptr);
}

TEST(Nodes, RelocateRefusalsChangeNothing) {
  DocumentNode root;
  auto* a = Add<ClassNode>(root, "A");
  auto* inner = Add<ObjectNode>(*a, "inner");
  Add<UseNode>(root, "u");

  try {
    // A null parent asks for deletion, which a document refuses with this exact text.
    root.Relocate(nullptr, nullptr);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to delete CDS document node");
  }
  EXPECT_THROW(a->Relocate(inner, nullptr), std::logic_error);  // into its own subtree
  EXPECT_THROW(a->Relocate(a, nullptr), std::logic_error);
  EXPECT_THROW(inner->Relocate(&root, inner), std::logic_error);  // before a node of another list
  // Both lists must read as before the failed calls, links included.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "u"}));
  EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"inner"}));
}

TEST(Nodes, TagSetKeepsTheFirstValueOfATag) {
  MetaTagSetNode set;
  EXPECT_TRUE(set.AddTag(Meta_Visibility, {false, "Private"}));
  EXPECT_TRUE(set.AddTag(Meta_Category, {true, "x"}));
  // The second Visibility is refused and not merged, so value and appendValue both stay as first
  // given.
  EXPECT_FALSE(set.AddTag(Meta_Visibility, {true, "Public"}));
  ASSERT_EQ(set.metadataTags.size(), 2u);
  EXPECT_EQ(set.metadataTags.begin()->first, Meta_Visibility);  // ascending tag value
  EXPECT_EQ(set.metadataTags.at(Meta_Visibility).value, "Private");
  EXPECT_FALSE(set.metadataTags.at(Meta_Visibility).appendValue);
  EXPECT_STREQ(MetaTagName(Meta_Published), "Published");
  EXPECT_STREQ(MetaTagName(Meta_DDOHost), "DDOHost");
  EXPECT_EQ(MetaTagName(static_cast<MetaTagID>(3)), nullptr);
}

TEST(Nodes, ResourceBlockIsZeroTerminatedAndReplaced) {
  ActiveXResourceNode n;
  EXPECT_EQ(n.dataPtr, nullptr);
  // The explicit length keeps the zero byte inside the data; without it the string would end after
  // AB.
  n.SetData(std::string("AB\0C", 4));
  // Four data bytes and the added terminator make the five bytes compared.
  EXPECT_EQ(std::string(n.dataPtr.get(), 5), std::string("AB\0C\0", 5));
  // Empty data still gives a block that holds just the terminator, not a null pointer.
  n.SetData("");
  EXPECT_STREQ(n.dataPtr.get(), "");
}

TEST(Nodes, ResourceBlocksAreKnownByIdAndCopiedOut) {
  // Later counts are compared with this starting value, so blocks held elsewhere in the process do
  // not matter.
  size_t before = DataBlockCount();
  DataBlockId id = 0, copyId = 0;
  {
    ActiveXResourceNode a;
    a.SetData(std::string("x\0y", 3));
    id = DataBlockIdOf(a.dataPtr.get());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(DataBlockCount(), before + 1);
    ActiveXResourceNode b;
    b.dataPtr.reset(DataBlockCopy(id));  // a copy of its own, under another id
    ASSERT_NE(b.dataPtr, nullptr);
    EXPECT_NE(b.dataPtr.get(), a.dataPtr.get());
    EXPECT_EQ(std::string(b.dataPtr.get(), 4), std::string("x\0y\0", 4));
    copyId = DataBlockIdOf(b.dataPtr.get());
    EXPECT_NE(copyId, id);
    a.SetData("new");  // the old block leaves the table when it is freed
    EXPECT_EQ(DataBlockCopy(id), nullptr);
    // One block for the new data of a and one for the copy in b; the block with the first id is
    // gone.
    EXPECT_EQ(DataBlockCount(), before + 2);
  }
  // Both nodes have been destroyed, so their blocks must have left the table too.
  EXPECT_EQ(DataBlockCount(), before);
  EXPECT_EQ(DataBlockCopy(copyId), nullptr);
  EXPECT_EQ(DataBlockCopy(0), nullptr);
  EXPECT_EQ(DataBlockIdOf(nullptr), 0u);
  char local[4] = "abc";
  EXPECT_EQ(DataBlockIdOf(local), 0u);  // memory the table never gave out
}

}  // namespace
