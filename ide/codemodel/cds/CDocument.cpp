/*
 * Ties a tree of nodes to source lines through numeric ids. The line map translates between lines
 * and ids, lineIds[id - 1] holds the handle and the flags for an id, and liveNodes leads from the
 * handle to the node. Parser callbacks feed lines in through SetLine, and GetNodeFromLine follows
 * the same chain back. Moving nodes or handing over the whole document has to keep these tables in
 * step with the tree. The line map belongs to the caller and must outlive its use here.
 */
#include "cds/CDocument.h"

#include <stdexcept>
#include <utility>

namespace cds {

CDocument::CDocument(CLineDataMap* lineMap) : lineMap(lineMap), root(std::make_unique<DocumentNode>()) {}

CDocument::~CDocument() {
  lineIds.clear();
  liveNodes.clear();
  root.reset();
}

// Ids start again at 1, so newMap should not carry ids from an earlier tree: SetLine would take a
// small leftover id for one of its own.
void CDocument::Reset(CLineDataMap* newMap) {
  lineMap = newMap;
  root = std::make_unique<DocumentNode>();
  liveNodes.clear();
  lineIds.clear();
}

Node* CDocument::GetNodeFromHandle(NodeHandle handle) const {
  auto it = liveNodes.find(handle);
  if (it == liveNodes.end()) throw std::runtime_error("Invalid CDS node handle");
  return it->second;
}

Node* CDocument::RegisterNode(Node* node) {
  if (node) liveNodes.emplace(node->handle(), node);
  return node;
}

// Removes the entries but destroys nothing. It reads the handles and child links, so it has to run
// while the subtree still exists.
void CDocument::UnregisterSubtree(Node* node) {
  if (auto* list = dynamic_cast<NonLeafNode*>(node)) {
    for (Node* c = list->firstChild.get(); c; c = c->nextSibling.get()) UnregisterSubtree(c);
  }
  liveNodes.erase(node->handle());
}

// Comparing the pointer as well as the handle rejects a different node that has the same handle.
// The node is dereferenced, so it must still exist.
bool CDocument::IsLive(const Node* node) const {
  auto it = liveNodes.find(node->handle());
  return it != liveNodes.end() && it->second == node;
}

void CDocument::SetLine(Node* node, std::int32_t& member, std::uint32_t flag, std::int32_t line) {
  std::int32_t id = lineMap->FindId(line);
  // One line has one id, shared by whatever begins or ends there; the flags record which roles it
  // plays. The entry keeps the handle of the node that claimed the line first. An id outside the
  // table is not from this document and is replaced by a new one.
  if (id > 0 && static_cast<std::size_t>(id) <= lineIds.size()) {
    lineIds[id - 1].flags |= flag;
    member = id;
    return;
  }
  RegisterNode(node);
  lineIds.push_back({node->handle(), flag});
  // Ids are the position plus one, which leaves 0 free to mean "no line".
  id = static_cast<std::int32_t>(lineIds.size());
  member = id;
  lineMap->SetId(line, id);
}

void CDocument::SetNodeStartLine(Node* node, std::int32_t line) {
  SetLine(node, node->startLineId, LINE_START, line);
}

void CDocument::SetNodeEndHeaderLine(NonLeafNode* node, std::int32_t line) {
  SetLine(node, node->endHeaderLineId, LINE_END_HEADER, line);
}

void CDocument::SetNodeStartFooterLine(NonLeafNode* node, std::int32_t line) {
  SetLine(node, node->startFooterLineId, LINE_START_FOOTER, line);
}

void CDocument::SetNodeEndLine(Node* node, std::int32_t line) {
  SetLine(node, node->endLineId, LINE_END, line);
}

Node* CDocument::GetNodeFromLine(std::int32_t line) const {
  std::int32_t id = 0;
  for (std::int32_t l = line; l >= 0 && id == 0; --l) id = lineMap->FindId(l);
  if (id == 0) return nullptr;
  if (id < 0 || static_cast<std::size_t>(id) > lineIds.size())
    throw std::runtime_error("Invalid CDS node handle");
  Node* node = GetNodeFromHandle(lineIds[id - 1].node);
  while (node && (node->endLineId == 0 ? -1 : lineMap->FindLine(node->endLineId)) < line) node = node->parent;
  return node;
}

void CDocument::ReleaseId(std::int32_t& member, std::uint32_t flag) {
  std::int32_t id = member;
  member = 0;
  // An id this document did not hand out (a node moved here without its
  // line data) has nothing to release.
  if (id <= 0 || static_cast<std::size_t>(id) > lineIds.size()) return;
  LineIdEntry& entry = lineIds[id - 1];
  entry.flags &= ~flag;
  // The line leaves the map only when its last role is gone. The table entry stays, because
  // erasing it would shift the ids after it.
  if (entry.flags == 0) {
    std::int32_t l = lineMap->FindLine(id);
    if (l != -1) lineMap->RemoveLine(l);
  }
}

void CDocument::TransferLineData(Node* node, CDocument& target, std::int32_t offset) {
  auto lineOf = [this](std::int32_t id) { return id == 0 ? -1 : lineMap->FindLine(id); };
  // Both lines are read before either id is released: a release zeroes the member and may drop the
  // line from the map, and a one-line node uses one id for both.
  std::int32_t start = lineOf(node->startLineId);
  std::int32_t end = lineOf(node->endLineId);
  ReleaseId(node->startLineId, LINE_START);
  ReleaseId(node->endLineId, LINE_END);
  if (start >= 0) target.SetNodeStartLine(node, start + offset);
  if (end >= 0) target.SetNodeEndLine(node, end + offset);
  auto* list = dynamic_cast<NonLeafNode*>(node);
  if (!list) return;
  std::int32_t header = lineOf(list->endHeaderLineId);
  std::int32_t footer = lineOf(list->startFooterLineId);
  ReleaseId(list->endHeaderLineId, LINE_END_HEADER);
  ReleaseId(list->startFooterLineId, LINE_START_FOOTER);
  if (header >= 0) target.SetNodeEndHeaderLine(list, header + offset);
  if (footer >= 0) target.SetNodeStartFooterLine(list, footer + offset);
  for (Node* c = list->firstChild.get(); c; c = c->nextSibling.get()) TransferLineData(c, target, offset);
}

void CDocument::MoveNode(Node* node, CDocument& target, NonLeafNode* newParent, std::int32_t offset) {
  // Without a parent a relocation would destroy the node.
  if (!newParent) throw std::logic_error("No CDS node to move the node to");
  node->Relocate(newParent, nullptr);
  if (offset >= 0) TransferLineData(node, target, offset);
}

void CDocument::MoveNodeBefore(Node* node, CDocument& target, Node* reference, std::int32_t offset) {
  if (!reference->parent) throw std::logic_error("No CDS node to move the node to");
  node->Relocate(reference->parent, reference);
  if (offset >= 0) TransferLineData(node, target, offset);
}

// The content goes from this document to the target, and this one is left empty. The target's old
// tree arrives here by the swap and is destroyed when root is replaced.
void CDocument::TakeOver(CDocument& target) {
  // Without this check a document handed to itself would lose its tree.
  if (&target == this) return;
  std::swap(root, target.root);
  std::swap(liveNodes, target.liveNodes);
  std::swap(lineIds, target.lineIds);
  root = std::make_unique<DocumentNode>();
  liveNodes.clear();
  lineIds.clear();
  lineMap->CopyTo(*target.lineMap);
}

void CDocument::OnNodeStartLine(Node* node, std::int32_t line) { SetNodeStartLine(node, line - 1); }

void CDocument::OnNodeEndHeaderLine(Node* node, std::int32_t line) {
  if (auto* list = dynamic_cast<NonLeafNode*>(node)) SetNodeEndHeaderLine(list, line - 1);
}

void CDocument::OnNodeStartFooterLine(Node* node, std::int32_t line) {
  if (auto* list = dynamic_cast<NonLeafNode*>(node)) SetNodeStartFooterLine(list, line - 1);
}

void CDocument::OnNodeEndLine(Node* node, std::int32_t line) { SetNodeEndLine(node, line - 1); }

void CDocument::OnParseError(Node*, std::int32_t) {}

void CDocument::OnParseMessage(std::int32_t, const std::string&) {}

// Returns ids, not line numbers, with 0 for a line never set. Callers can tell the node kinds
// apart by the size: four for a node with children, two for a leaf.
std::vector<std::int32_t> GetNodeLineData(const Node& node) {
  if (auto* list = dynamic_cast<const NonLeafNode*>(&node))
    return {node.startLineId, list->endHeaderLineId, list->startFooterLineId, node.endLineId};
  return {node.startLineId, node.endLineId};
}

}  // namespace cds
