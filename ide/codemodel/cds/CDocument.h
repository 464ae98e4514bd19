// The parse tree of one source file with the two things that make it usable
// from outside: the set of valid node handles and the line-id table that ties
// every node boundary (start, end of header, start of footer, end) to a line.
//
// A line id names one source line, not one boundary: every boundary on that
// line shares it. Ids are handed out from 1 upwards and never reused while
// the table lives. Lines are 0-based here; the parser's 1-based lines are
// converted by the handler slots.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cds/CLineDataMap.h"
#include "cds/Nodes.h"
#include "cds/parser/CParser.h"

namespace cds {

class CDocument : public parser::CParser::CEventHandler {
 public:
  // Kinds of line that use an id.
  enum : std::uint32_t { LINE_START = 1, LINE_END_HEADER = 2, LINE_START_FOOTER = 4, LINE_END = 8 };

  struct LineIdEntry {
    NodeHandle node;      // the node that created the id
    std::uint32_t flags;  // LINE_* kinds using it
  };

  // The map is not owned; its owner keeps it alive as long as the document.
  explicit CDocument(CLineDataMap* lineMap);
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;
  virtual ~CDocument();

  // A fresh empty tree over `lineMap`; the map's own entries stay.
  void Reset(CLineDataMap* lineMap);

  // The same tree over another map (the map's owner changed); nothing of
  // the tree or the line-id table changes.
  void SetLineMap(CLineDataMap* lineMap) { this->lineMap = lineMap; }

  DocumentNode* Root() const { return root.get(); }
  CLineDataMap* LineMap() const { return lineMap; }
  const std::vector<LineIdEntry>& LineIds() const { return lineIds; }

  // The live node of the handle; std::runtime_error "Invalid CDS node
  // handle" for 0 and every handle not live in this document.
  Node* GetNodeFromHandle(NodeHandle handle) const;
  // Makes a node's handle valid (nothing for null) and returns the node.
  Node* RegisterNode(Node* node);
  // Makes the handles of the node and everything under it invalid.
  void UnregisterSubtree(Node* node);
  bool IsLive(const Node* node) const;

  // Give the node the id of the 0-based line for the boundary; the header
  // and footer forms are for non-leaf nodes.
  void SetNodeStartLine(Node* node, std::int32_t line);
  void SetNodeEndHeaderLine(NonLeafNode* node, std::int32_t line);
  void SetNodeStartFooterLine(NonLeafNode* node, std::int32_t line);
  void SetNodeEndLine(Node* node, std::int32_t line);

  // The innermost node whose range encloses the 0-based line, or null.
  Node* GetNodeFromLine(std::int32_t line) const;

  // Moves the line ids of the node and everything under it to `target`,
  // each line shifted by `offset`.
  void TransferLineData(Node* node, CDocument& target, std::int32_t offset);
  // Relocates the node as the last child of `newParent` (or in front of
  // `reference`); with an offset of 0 or more its line data follows into
  // `target`.
  void MoveNode(Node* node, CDocument& target, NonLeafNode* newParent, std::int32_t offset);
  void MoveNodeBefore(Node* node, CDocument& target, Node* reference, std::int32_t offset);

  // Hands this (freshly parsed) document's tree, handles and ids to
  // `target` and copies this map into the target's map; this document is
  // left empty.
  void TakeOver(CDocument& target);

  // Handler slots: the parser's 1-based lines become 0-based.
  void OnNodeStartLine(Node* node, std::int32_t line) override;
  void OnNodeEndHeaderLine(Node* node, std::int32_t line) override;
  void OnNodeStartFooterLine(Node* node, std::int32_t line) override;
  void OnNodeEndLine(Node* node, std::int32_t line) override;
  void OnParseError(Node* node, std::int32_t line) override;
  void OnParseMessage(std::int32_t line, const std::string& message) override;

 private:
  void SetLine(Node* node, std::int32_t& member, std::uint32_t flag, std::int32_t line);
  void ReleaseId(std::int32_t& member, std::uint32_t flag);

  CLineDataMap* lineMap;
  std::unique_ptr<DocumentNode> root;
  std::map<NodeHandle, Node*> liveNodes;
  std::vector<LineIdEntry> lineIds;
};

// The node's line ids: start, end of header, start of footer and end for a
// non-leaf node; start and end for a leaf.
std::vector<std::int32_t> GetNodeLineData(const Node& node);

}  // namespace cds
