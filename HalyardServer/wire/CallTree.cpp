#include "HalyardServer/wire/CallTree.h"

#include <cstring>
#include <unordered_set>

namespace {

void putU32(std::vector<BYTE>& blob, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) blob[at + size_t(i)] = BYTE(v >> (8 * i));
}

uint32_t getU32(const BYTE* blob, size_t at) {
  return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16 |
         uint32_t(blob[at + 3]) << 24;
}

size_t countNodes(const std::vector<CallTreeNode>& nodes) {
  size_t n = nodes.size();
  for (const CallTreeNode& c : nodes) n += countNodes(c.items);
  return n;
}

size_t textSpace(const std::vector<CallTreeNode>& nodes) {
  size_t n = 0;
  for (const CallTreeNode& c : nodes) {
    if (!c.text.empty()) n += 2 * (c.text.size() + 1);
    n += textSpace(c.items);
  }
  return n;
}

struct Writer {
  std::vector<BYTE>& blob;
  size_t descriptor;  // where the next descriptor goes
  size_t text;        // where the next text goes

  size_t putText(const std::u16string& t) {
    size_t at = text;
    for (size_t i = 0; i < t.size(); ++i) {
      blob[at + 2 * i] = BYTE(t[i]);
      blob[at + 2 * i + 1] = BYTE(t[i] >> 8);
    }
    text += 2 * (t.size() + 1);  // the NUL is already zero
    return at;
  }

  size_t putNode(const CallTreeNode& node) {
    size_t at = descriptor;
    descriptor += 8 + 4 * node.items.size();
    putU32(blob, at + 4, uint32_t(node.items.size()));
    putU32(blob, at, node.text.empty() ? 0 : uint32_t(putText(node.text)));
    for (size_t i = 0; i < node.items.size(); ++i) putU32(blob, at + 8 + 4 * i, uint32_t(putNode(node.items[i])));
    return at;
  }
};

// A NUL-terminated text lying whole inside the blob; false when it does not.
bool readText(const BYTE* blob, size_t length, size_t at, std::u16string* out) {
  out->clear();
  if (at >= length) return false;
  for (size_t p = at; p + 1 < length; p += 2) {
    char16_t c = char16_t(blob[p] | blob[p + 1] << 8);
    if (c == 0) return true;
    out->push_back(c);
  }
  out->clear();
  return false;
}

// Memory stays in proportion to the blob: each descriptor is decoded once,
// a child is added only when it is reached (never the whole claimed count
// at once), and all texts together may hold no more characters than the
// blob has room for (a text that many descriptors share would let a small
// blob decode to any amount of text).
struct Reader {
  const BYTE* blob;
  size_t length;
  size_t textLeft;  // characters the blob can hold
  std::unordered_set<uint32_t> seen;

  bool node(uint32_t at, CallTreeNode& out, uint32_t depth) {
    if (depth > CALL_TREE_MAX_DEPTH) return false;
    // compared without a sum, which would wrap for offsets near 2^32
    if (at > length || length - at < 8 || !seen.insert(at).second) return false;
    uint32_t textAt = getU32(blob, at);
    uint32_t count = getU32(blob, at + 4);
    if (count > (length - at - 8) / 4) return false;
    if (textAt != 0) {
      if (!readText(blob, length, textAt, &out.text) || out.text.size() > textLeft) return false;
      textLeft -= out.text.size();
    }
    for (uint32_t i = 0; i < count; ++i) {
      out.items.emplace_back();
      if (!node(getU32(blob, at + 8 + 4 * size_t(i)), out.items.back(), depth + 1)) return false;
    }
    return true;
  }
};

}  // namespace

std::vector<BYTE> EncodeCallTree(const std::u16string& method, const std::vector<CallTreeNode>& parameters) {
  const size_t n = countNodes(parameters);
  const size_t names = 12 * n + 8;
  std::vector<BYTE> blob(names + 2 * (method.size() + 1) + textSpace(parameters), 0);
  Writer w{blob, 8 + 4 * parameters.size(), names};
  putU32(blob, 0, uint32_t(w.putText(method)));
  putU32(blob, 4, uint32_t(parameters.size()));
  for (size_t i = 0; i < parameters.size(); ++i) putU32(blob, 8 + 4 * i, uint32_t(w.putNode(parameters[i])));
  return blob;
}

bool DecodeCallTree(const BYTE* blob, size_t length, CallTreeNode& node) {
  node = CallTreeNode{};
  if (!blob || length < CALL_TREE_MIN_BLOB) return true;
  Reader r{blob, length, length / 2, {}};
  if (r.node(0, node, 0)) return true;
  node = CallTreeNode{};
  return false;
}

std::u16string CallTreeRootText(const BYTE* blob, size_t length) {
  std::u16string text;
  if (!blob || length < CALL_TREE_MIN_BLOB) return text;
  uint32_t at = getU32(blob, 0);
  if (at != 0) readText(blob, length, at, &text);
  return text;
}
