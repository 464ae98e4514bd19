// The call tree: how a named call and its answer travel in a blob. A node
// has an optional UTF-16 text and an ordered list of child nodes; a call's
// root text is the method name and its children are the parameters, an
// answer's root holds the result values as children.
//
// Blob layout (little-endian, every number a u32, offsets in bytes from the
// start of the blob): a node descriptor is its text offset (0: no text),
// its child count n and n child-descriptor offsets; a text is UTF-16 code
// units ended by a NUL code unit. The root descriptor lies at offset 0.
// The writer puts every descriptor first (root, then the parameters in
// depth-first pre-order) and the texts after them (the name always, then
// the non-empty texts of the parameters in the same order).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/wintypes.h"

struct CallTreeNode {
  std::u16string text;
  std::vector<CallTreeNode> items;
  bool operator==(const CallTreeNode&) const = default;
};

enum : uint32_t {
  CALL_TREE_MIN_BLOB = 8,         // a root descriptor without children
  CALL_TREE_MAX_DEPTH = 1024,     // deeper nesting is read as a damaged blob
};

// The blob of a call of `method` with `parameters` (each with its children
// to any depth). A parameter whose text is empty gets text offset 0.
std::vector<BYTE> EncodeCallTree(const std::u16string& method, const std::vector<CallTreeNode>& parameters);

// Fills `node` from the descriptor at offset 0 of the blob and everything
// below it. A blob shorter than 8 bytes is an empty node (true). A damaged
// blob (an offset, count or text outside the blob, a text without its NUL,
// a descriptor reached twice, texts that together hold more characters than
// half the blob's length, nesting deeper than CALL_TREE_MAX_DEPTH) leaves
// `node` empty and answers false; nothing is read past the blob, and the
// memory used stays in proportion to the blob's length.
bool DecodeCallTree(const BYTE* blob, size_t length, CallTreeNode& node);

// The root's text (a call's method name) without decoding the rest; empty
// when the blob is shorter than 8 bytes, the text offset is 0, or the text
// does not lie whole inside the blob.
std::u16string CallTreeRootText(const BYTE* blob, size_t length);
