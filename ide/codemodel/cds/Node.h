// Parse-tree nodes: the base of every node kind and the child lists.
//
// A child list is a chain: the parent owns its first child and every child
// owns its next sibling; `previousSibling`, `lastChild` and `parent` are plain
// back pointers. Nodes carry line ids, never lines (see CDocument).
//
// Every node gets a handle once, when it is made: a 32-bit number that is
// never 0 and never given to another node, so a handle kept after its node
// is gone can never name a later node.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace cds {

class NonLeafNode;

using NodeHandle = std::uint32_t;

// Kind values of the node kinds (GetNodeType); 0 is always the document root.
enum cdsNodeType : std::int32_t {
  cdsNodeType_Document = 0,
  cdsNodeType_Class = 1,
  cdsNodeType_Object = 2,
  cdsNodeType_Function = 4,
  cdsNodeType_Procedure = 8,
  cdsNodeType_Set = 16,
  cdsNodeType_Use = 32,
  cdsNodeType_Include = 64,
  cdsNodeType_MetaTagSet = 128,
  cdsNodeType_Property = 256,
  cdsNodeType_ImportClassProtocol = 512,
  cdsNodeType_ActiveXResource = 1024,
  cdsNodeType_EntryItem = 2048,
  cdsNodeType_EntryItemList = 4096,
  cdsNodeType_VariableDeclaration = 8192,
  cdsNodeType_StructDeclaration = 16384,
  cdsNodeType_Open = 32768,
  cdsNodeType_DeclareDataFile = 65536,
  cdsNodeType_Replace = 131072,
  cdsNodeType_Define = 262144,
  cdsNodeType_ExternalFunction = 524288,
  cdsNodeType_MenuItem = 1048576,
  cdsNodeType_Menu = 2097152,
};

class Node {
 public:
  Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Destroys the kind's members, then the owned `nextSibling` chain.
  virtual ~Node();
  virtual cdsNodeType GetNodeType() const = 0;

  // Unlinks the node from its parent's list, then inserts it into
  // `newParent` (in front of `before`, or last) or, with no new parent,
  // destroys it and everything under it. A node in no list belongs to the
  // caller until then. Throws std::runtime_error for the root ("Unable to
  // delete CDS document node") and std::logic_error for a move into the
  // node's own subtree or before a node that is not a child of `newParent`;
  // nothing changes when it throws.
  void Relocate(NonLeafNode* newParent, Node* before);

  NodeHandle handle() const { return handle_; }

  NonLeafNode* parent = nullptr;
  Node* previousSibling = nullptr;
  std::unique_ptr<Node> nextSibling;
  std::int32_t startLineId = 0;
  std::int32_t endLineId = 0;
  std::string name;

 private:
  // Takes the node out of its parent's list and hands back the owning
  // pointer that held it (null for a node in no list).
  std::unique_ptr<Node> Unlink();

  NodeHandle handle_;
  friend class NonLeafNode;
};

class NonLeafNode : public Node {
 public:
  // Destroys the children from the last to the first, so no destruction
  // recurses along a sibling chain however long the list.
  ~NonLeafNode() override;

  // Links an unlinked node into this list in front of `before` (which must
  // be a child of this node; std::logic_error otherwise) or, with no
  // `before`, as the last child. Returns the node.
  Node* InsertChild(Node* before, std::unique_ptr<Node> node);

  std::unique_ptr<Node> firstChild;
  Node* lastChild = nullptr;
  std::int32_t endHeaderLineId = 0;
  std::int32_t startFooterLineId = 0;
};

}  // namespace cds
