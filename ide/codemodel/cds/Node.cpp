/*
 * Hands out node handles and keeps the child lists linked. A move goes through Relocate, which
 * checks everything first, then takes the owning pointer out with Unlink and passes it to
 * InsertChild, or deletes the node when there is no new parent.
 */
#include "cds/Node.h"

#include <atomic>
#include <limits>
#include <stdexcept>

namespace cds {

namespace {

std::atomic<NodeHandle> lastHandle{0};

NodeHandle NewHandle() {
  NodeHandle cur = lastHandle.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the limit is checked again on each try. Relaxed order is
  // enough, since only the uniqueness of the number matters.
  do {
    if (cur == std::numeric_limits<NodeHandle>::max())
      throw std::runtime_error("Out of CDS node handles");
  } while (!lastHandle.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed));
  return cur + 1;
}

}  // namespace

Node::Node() : handle_(NewHandle()) {}

Node::~Node() = default;

std::unique_ptr<Node> Node::Unlink() {
  NonLeafNode* p = parent;
  if (!p) return nullptr;
  // The slot is the pointer that owns this node: the previous sibling's, or the parent's for a
  // first child.
  std::unique_ptr<Node>& slot = previousSibling ? previousSibling->nextSibling : p->firstChild;
  std::unique_ptr<Node> self = std::move(slot);
  // Closes the gap and also empties nextSibling, so the node leaves without its followers.
  slot = std::move(nextSibling);
  if (slot)
    slot->previousSibling = previousSibling;
  else
    p->lastChild = previousSibling;
  parent = nullptr;
  previousSibling = nullptr;
  return self;
}

void Node::Relocate(NonLeafNode* newParent, Node* before) {
  if (GetNodeType() == cdsNodeType_Document)
    throw std::runtime_error("Unable to delete CDS document node");
  if (newParent) {
    // Starts at newParent itself, so moving a node directly into itself is refused too.
    for (const Node* p = newParent; p; p = p->parent)
      if (p == this) throw std::logic_error("Unable to move CDS node into its own subtree");
    if (before && before->parent != newParent)
      throw std::logic_error("CDS node to insert before is not a child of the new parent");
    // Must return before Unlink, which would clear the parent that InsertChild checks on `before`.
    if (before == this) return;  // in front of itself: already there
  }
  std::unique_ptr<Node> owned = Unlink();
  Node* self = owned ? owned.release() : this;
  if (newParent)
    newParent->InsertChild(before, std::unique_ptr<Node>(self));
  else
    delete self;
}

NonLeafNode::~NonLeafNode() {
  if (lastChild) {
    // With children A, B, C this frees C from B, then B from A, and the reset below frees A; each
    // node has an empty nextSibling when it dies.
    for (Node* c = lastChild->previousSibling; c; c = c->previousSibling) c->nextSibling.reset();
  }
  firstChild.reset();
}

Node* NonLeafNode::InsertChild(Node* before, std::unique_ptr<Node> node) {
  if (before && before->parent != this)
    throw std::logic_error("CDS node to insert before is not a child of the new parent");
  Node* n = node.get();
  n->parent = this;
  if (!before) {
    n->previousSibling = lastChild;
    if (lastChild)
      lastChild->nextSibling = std::move(node);
    else
      firstChild = std::move(node);
    lastChild = n;
  } else {
    n->previousSibling = before->previousSibling;
    std::unique_ptr<Node>& slot = before->previousSibling ? before->previousSibling->nextSibling : firstChild;
    // The new node takes over `before` and its followers before the slot takes the new node; the
    // other way round, the slot would destroy them.
    n->nextSibling = std::move(slot);
    slot = std::move(node);
    before->previousSibling = n;
  }
  return n;
}

}  // namespace cds
